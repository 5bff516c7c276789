// The command dispatcher: the table, reading arguments, and the two ways a command runs.
#include "app/dispatch.hpp"

#include <set>

#include <gtest/gtest.h>

#include "app/acl.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using testing::FakeApp;
using testing::TempHome;

// What a call answered: "ok <json>", "err <json>", or "" while unanswered.
struct Answer {
  // The string is shared, not owned by this struct alone: the reply's callback keeps its own
  // pointer, so a reply that comes late still writes to a live string.
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
  // The lambda takes a copy of the pointer, not of the text, so whoever holds the Answer sees the
  // reply as soon as it is given. Text that is still empty means no reply yet, since both kinds of
  // answer start with a prefix.
  shell::Reply reply() const {
    return shell::Reply([t = text](bool ok, std::string v) { *t = (ok ? "ok " : "err ") + v; });
  }
};

// Builds the call as a page in the manager window would send it. The window name matters to
// takes_channel, which answers with it. A byte body is not set here; tests that need one set it
// afterwards.
shell::Invoke make_call(std::string command, const char* args_json, const Answer& answer) {
  shell::Invoke call;
  call.command = std::move(command);
  call.args = json::Json::parse(args_json);
  call.window = "manager";
  call.reply = answer.reply();
  return call;
}

// Handlers of every kind of parameter; each records what it was given.
std::vector<std::string> seen;

// Returns nothing, which the page receives as null. It is the handler that writes to seen, so the
// length of seen tells how many of its calls got past argument reading.
void takes_text(const CommandContext&, std::string key) { seen.push_back(key); }
// Returns the double it was given, so a whole number in the arguments comes back as a floating
// one: 2 is answered as 2.0.
json::Json takes_number(const CommandContext&, std::string key, double scale) { return scale; }
// Two widths side by side: stage must fit 32 bits and stat 64, so 4294967296 is refused for stage
// while stat still takes 18446744073709551615.
json::Json takes_integers(const CommandContext&, std::uint32_t stage, std::uint64_t stat) {
  return json::Json::array({stage, stat});
}
// Answers null when id holds no value, which lets the cases show that a missing key and an
// explicit null read the same. The text parameter stays required.
json::Json takes_optional(const CommandContext&, std::optional<std::uint32_t> id, std::string text) {
  return id ? json::Json(*id) : json::Json(nullptr);
}
json::Json takes_list(const CommandContext&, std::vector<std::string> keys) { return keys; }
json::Json takes_lane(const CommandContext&, Lane lane) { return std::string(lane_name(lane)); }
json::Json takes_flag(const CommandContext&, bool on) { return on; }
json::Json takes_record(const CommandContext&, json::Json action) { return action; }
// Sends through the channel before answering, so a test can check both the message posted and the
// window the channel belongs to.
json::Json takes_channel(const CommandContext&, std::shared_ptr<shell::Channel> channel) {
  channel->send(json::Json("hello"));
  return channel->window();
}
// The other way to fail: an error value instead of an exception. Its sentence reaches the page
// unchanged.
Result<void> fails(const CommandContext&) { return make_error("That pet isn't in the Trash any more."); }
json::Json throws(const CommandContext&) { throw std::runtime_error("broken"); }
// Takes no arguments by key and looks at the raw body instead. A call without a body gives 0.
json::Json body_size(const CommandContext& ctx) { return ctx.body ? ctx.body->size() : 0; }

// Gives each test its own home, app and state. Most tests pass a hand-made command to run_command;
// the one on names goes through dispatch_command and the real table.
class Dispatch : public ::testing::Test {
 protected:
  // seen is shared by the whole file, so it is emptied before each test. The state is also handed
  // to the app, because dispatch_command receives the app and no state.
  void SetUp() override {
    seen.clear();
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
  }
  // Runs one command to its end and returns the answer. The Answer is declared outside the inner
  // block so that it outlives the call, and the text is read after the block because a reply
  // nobody used gives its answer when the call is destroyed.
  std::string run(const Command& command, std::string name, const char* args) {
    Answer answer;
    {
      shell::Invoke call = make_call(std::move(name), args, answer);
      run_command(command, app, state, call);
    }  // an unanswered reply answers when the call goes
    return *answer.text;
  }
  // Members are destroyed in reverse order, so the home goes last, after the app and the state
  // whose paths lie inside it.
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
};

TEST_F(Dispatch, ArgumentsAreReadByKeyOrRefusedWithThePagesText) {
  // One call and its exact answer. The real command names appear here with stand-alone test
  // handlers, so the cases check reading and error texts, not what those commands do.
  struct Case {
    Command command;
    const char* args;
    const char* answer;
  };
  // The keys are listed in the order of the handler's parameters after the context: for
  // takes_number, "key" feeds the string and "scale" the double.
  const Case cases[] = {
      {sync("set_pet_scale", takes_number, {"key", "scale"}), R"({"key":"l_cat","scale":2})", "ok 2.0"},
      {sync("set_pet_scale", takes_number, {"key", "scale"}), R"({"key":"l_cat","scale":"2"})",
       R"(err "invalid args `scale` for command `set_pet_scale`: invalid type: string \"2\", expected f64")"},
      // The first argument that does not read is the one named.
      {sync("set_pet_scale", takes_number, {"key", "scale"}), R"({"key":5,"scale":"2"})",
       R"(err "invalid args `key` for command `set_pet_scale`: invalid type: integer `5`, expected a string")"},
      {sync("summon", takes_text, {"key"}), R"({})",
       R"(err "invalid args `key` for command `summon`: command summon missing required key key")"},
      {sync("summon", takes_text, {"key"}), R"({"key":null})",
       R"(err "invalid args `key` for command `summon`: invalid type: null, expected a string")"},
      // Keys no parameter names are ignored.
      {sync("summon", takes_text, {"key"}), R"({"key":"l_cat","petKey":"l_dog"})", "ok null"},
      {sync("game_battle", takes_integers, {"stage", "stat"}), R"({"stage":4294967295,"stat":18446744073709551615})",
       "ok [4294967295,18446744073709551615]"},
      {sync("game_battle", takes_integers, {"stage", "stat"}), R"({"stage":4294967296,"stat":1})",
       R"(err "invalid args `stage` for command `game_battle`: invalid value: integer `4294967296`, expected u32")"},
      {sync("game_battle", takes_integers, {"stage", "stat"}), R"({"stage":-1,"stat":1})",
       R"(err "invalid args `stage` for command `game_battle`: invalid value: integer `-1`, expected u32")"},
      {sync("game_battle", takes_integers, {"stage", "stat"}), R"({"stage":1.5,"stat":1})",
       R"(err "invalid args `stage` for command `game_battle`: invalid type: floating point `1.5`, expected u32")"},
      {sync("notes_save", takes_optional, {"id", "text"}), R"({"text":"hi"})", "ok null"},
      {sync("notes_save", takes_optional, {"id", "text"}), R"({"id":null,"text":"hi"})", "ok null"},
      {sync("notes_save", takes_optional, {"id", "text"}), R"({"id":7,"text":"hi"})", "ok 7"},
      {sync("notes_save", takes_optional, {"id", "text"}), R"({"id":"7","text":"hi"})",
       R"(err "invalid args `id` for command `notes_save`: invalid type: string \"7\", expected u32")"},
      {sync("summon_many", takes_list, {"keys"}), R"({"keys":["l_a","l_b"]})", R"(ok ["l_a","l_b"])"},
      {sync("summon_many", takes_list, {"keys"}), R"({"keys":["l_a",3]})",
       R"(err "invalid args `keys` for command `summon_many`: invalid type: integer `3`, expected a string")"},
      {sync("summon_many", takes_list, {"keys"}), R"({"keys":"l_a"})",
       R"(err "invalid args `keys` for command `summon_many`: invalid type: string \"l_a\", expected a sequence")"},
      {sync("set_pet_lane", takes_lane, {"lane"}), R"({"lane":"notch"})", R"(ok "notch")"},
      {sync("set_pet_lane", takes_lane, {"lane"}), R"({"lane":"Top"})",
       "err \"invalid args `lane` for command `set_pet_lane`: unknown variant `Top`, expected one of `bottom`, "
       "`top`, `notch`\""},
      {sync("pet_set_interactive", takes_flag, {"interactive"}), R"({"interactive":1})",
       R"(err "invalid args `interactive` for command `pet_set_interactive`: invalid type: integer `1`, expected a boolean")"},
      {sync("game_act", takes_record, {"action"}), R"({"action":{"type":"shop"}})", R"(ok {"type":"shop"})"},
      {sync("pet_init", takes_channel, {"channel"}), R"({"channel":"__CHANNEL__:12"})", R"(ok "manager")"},
      {sync("pet_init", takes_channel, {"channel"}), R"({"channel":12})",
       R"(err "invalid args `channel` for command `pet_init`: invalid type: integer `12`, expected a channel reference")"},
      // Arguments that are not an object hold no keys.
      {sync("summon", takes_text, {"key"}), R"(["l_cat"])",
       R"(err "invalid args `key` for command `summon`: command summon missing required key key")"},
  };
  for (const Case& c : cases) {
    // Many cases share a command name, so a failure is traced by its arguments.
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.command, std::string(c.command.name), c.args), c.answer);
  }
  // Only the calls whose arguments all read reached their handler.
  EXPECT_EQ(seen, std::vector<std::string>{"l_cat"});
  // Two cases use takes_channel, and the one with the number 12 is refused before the handler
  // runs, so one post remains. The assertion stops the test before an empty list is indexed.
  ASSERT_EQ(app.channel_posts().size(), 1u);
  EXPECT_EQ(app.channel_posts()[0].to, "manager");
  // The number after the "__CHANNEL__:" prefix identifies the channel, so "__CHANNEL__:12" posts
  // under "12".
  EXPECT_EQ(app.channel_posts()[0].event, "12");
}

TEST_F(Dispatch, AByteBodyReachesOnlyTheCommandsThatTakeOne) {
  Answer a, b;
  shell::Invoke call = make_call("summon", "{}", a);
  // Four bytes: 0x89 and the letters PNG. With the same empty arguments but no body, the refusal
  // would be the one about a missing required key.
  call.bytes = std::string("\x89PNG", 4);
  run_command(sync("summon", takes_text, {"key"}), app, state, call);
  EXPECT_EQ(
      *a.text,
      R"(err "invalid args `key` for command `summon`: command summon expected a value for key key but the IPC call used a bytes payload")");

  shell::Invoke share = make_call("habits_share_copy", "{}", b);
  share.bytes = std::string("\x89PNG", 4);
  // body_size names no keys, so nothing is looked up in the arguments and the body causes no
  // refusal. The 4 answered is its length.
  run_command(sync("habits_share_copy", body_size), app, state, share);
  EXPECT_EQ(*b.text, "ok 4");
}

TEST_F(Dispatch, FailuresAreTheHandlersOwnSentenceAndAThrowDoesNotEndTheProgram) {
  EXPECT_EQ(run(sync("trash_restore", fails), "trash_restore", "{}"), R"(err "That pet isn't in the Trash any more.")");
  testing::LogCapture log;
  // The exception's own text goes to the log and the page gets a general sentence, so details such
  // as "broken" stay out of the answer.
  EXPECT_EQ(run(sync("game_view", throws), "game_view", "{}"), R"(err "the command ended without an answer")");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR command game_view failed: broken"});
}

TEST_F(Dispatch, AnAsyncCommandReadsItsArgumentsInItsTask) {
  // Holds background work back until run_deferred, which makes the moment between dispatch and
  // execution visible to the test.
  app.defer_blocking = true;
  const Command summon = async("summon", takes_text, {"key"});
  // Three separate answers, so that two identical calls can be told apart: if the later were
  // folded into the earlier, its own text would stay empty or differ.
  Answer missing, first, second;
  shell::Invoke a = make_call("summon", "{}", missing);
  shell::Invoke b = make_call("summon", R"({"key":"l_cat"})", first);
  shell::Invoke c = make_call("summon", R"({"key":"l_cat"})", second);
  // Goes through pointers so that run_command works on a, b and c themselves and not on copies.
  for (shell::Invoke* call : {&a, &b, &c}) run_command(summon, app, state, *call);
  // Nothing was read or answered within the dispatcher's call.
  EXPECT_EQ(*missing.text, "");
  EXPECT_EQ(*first.text, "");
  EXPECT_TRUE(seen.empty());

  // Argument errors appear here too, since reading happens inside the task. The bad first call
  // does not stop the two after it.
  app.run_deferred();
  EXPECT_EQ(*missing.text, R"(err "invalid args `key` for command `summon`: command summon missing required key key")");
  EXPECT_EQ(*first.text, "ok null");
  EXPECT_EQ(*second.text, "ok null");
  EXPECT_EQ(seen, (std::vector<std::string>{"l_cat", "l_cat"}));  // neither merged nor dropped
}

TEST_F(Dispatch, NamesOutsideTheTableAreLeftToTheShell) {
  // Near misses: a capital, a trailing space, an unknown name, no name, and one of 20 bytes, a
  // byte past the longest length that the table test below allows.
  for (const char* name : {"Get_snapshot", "get_snapshot ", "summon_pet", "", "pet_set_interactive_"}) {
    Answer answer;
    shell::Invoke call = make_call(name, "{}", answer);
    EXPECT_FALSE(dispatch_command(app, call)) << name;
    // Read while the call is still alive. Once it is destroyed, its unused reply would answer by
    // itself and hide whether the dispatcher had touched it.
    EXPECT_EQ(*answer.text, "") << name;
  }
  Answer answer;
  shell::Invoke call = make_call("dismiss_notices", "{}", answer);
  // A real table entry this time. Its answer is there as soon as dispatch_command returns, so the
  // command ran within the call.
  EXPECT_TRUE(dispatch_command(app, call));
  EXPECT_EQ(*answer.text, "ok null");
}

// Needs no app or state, because it compares two static descriptions: the command table and the
// access list.
TEST(DispatchTable, EveryCommandIsGrantedAndEveryKeyIsOneLowerCaseWord) {
  const Acl acl = build_acl();
  const Catalogue& app_catalogue = acl.catalogues.at(std::string(kAppCatalogue));
  std::set<std::string> allowed;
  // Collects the command behind each "allow-" permission. An entry that lists no command makes
  // at(0) throw, which fails the test.
  for (const Permission& p : app_catalogue.permissions)
    if (p.identifier.starts_with("allow-")) allowed.insert(p.allow.at(0));
  // The table can only be a part of what some window may call, and names outside 6..19 bytes are none.
  for (const std::string& name : allowed) {
    EXPECT_GE(name.size(), 6u) << name;
    EXPECT_LE(name.size(), 19u) << name;
  }
  std::set<std::string_view> names;
  for (const Command& c : command_table()) {
    // insert reports false in second when the name was already there, which is how a duplicate row
    // shows.
    EXPECT_TRUE(names.insert(c.name).second) << "twice: " << c.name;
    // Two different conditions: a permission for the command must exist in the catalogue, and the
    // command must also be among those the built access list really allows. A row that meets just
    // the first would be defined but not granted.
    EXPECT_TRUE(allowed.count(std::string(c.name))) << "no window may call " << c.name;
    EXPECT_TRUE(acl.allowed.count(std::string(c.name))) << "not granted: " << c.name;
    for (std::string_view key : c.keys) {
      EXPECT_FALSE(key.empty()) << c.name;
      // npos means no character outside a to z was found. A key like "petKey" would give 3, the
      // position of the K. An empty key would also give npos, hence the separate check before it.
      EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos) << c.name << " " << key;
    }
  }
}

}  // namespace
}  // namespace tumbleden
