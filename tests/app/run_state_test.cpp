// The run state: run.json's reader and writer, the manager's picture, and the changes to the flags.
#include "app/run_state.hpp"

#include <ostream>

#include <gtest/gtest.h>

#include "base/persist.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "sysmon/sysmon.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {

// Lives in the namespace of RunBook, outside the unnamed one, because GoogleTest finds PrintTo
// through the argument's own namespace. Without it a failed comparison would show raw bytes
// instead of the flags.
void PrintTo(const RunBook& b, std::ostream* os) {
  *os << "{paused " << b.paused << ", hidden " << b.hidden << ", dnd_until " << b.dnd_until << ", asked_access "
      << b.asked_access << ", tray_tip_closed " << b.tray_tip_closed << ", told_compositor " << b.told_compositor
      << "}";
}

namespace {

using testing::FakeApp;
using testing::read_file;
using testing::TempHome;

// Both forms go through parse_run_file: an object by field name, in whatever order, and an array
// by position. A field that is missing keeps its default, and an unknown one such as "extra" is
// passed over.
TEST(RunBook, ReaderTakesObjectsAndArraysAndRefusesWhatIsNotItsType) {
  struct Case {
    const char* text;
    RunBook book;       // when error is empty
    const char* error;  // how the error begins; empty when the text reads
  };
  // The positions in each RunBook are paused, hidden, dnd_until, asked_access, tray_tip_closed,
  // told_compositor, the same as in the array form. 18446744073709551615 is the largest 64-bit
  // value and reads exactly; one more no longer fits and is refused as a floating point number.
  // 5.0 and 5e0 are refused too, although they are whole. In "{} x" the stray x is the fourth
  // character, hence column 4.
  const Case cases[] = {
      {R"( {"told_compositor":true,"extra":{"a":[1,"x",null]},"paused":true,"dnd_until":18446744073709551615} )",
       {true, false, 18446744073709551615u, false, false, true},
       ""},
      {R"({"hidden":true,"tray_tip_closed":true})", {false, true, 0, false, true, false}, ""},
      {R"({"asked_access":true,"asked_access":true})", {}, "duplicate field `asked_access`"},
      {R"({"dnd_until":-1})", {}, "invalid value: integer `-1`, expected u64"},
      {R"({"dnd_until":5.0})", {}, "invalid type: floating point `5`, expected u64"},
      {R"({"dnd_until":5e0})", {}, "invalid type: floating point `5`, expected u64"},
      {R"({"dnd_until":18446744073709551616})",
       {},
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"dnd_until":"5"})", {}, "invalid type: string \"5\", expected u64"},
      {R"({"paused":1})", {}, "invalid type: integer `1`, expected a boolean"},
      {R"({"hidden":0})", {}, "invalid type: integer `0`, expected a boolean"},
      {"[true, false, 5]", {true, false, 5, false, false, false}, ""},
      {"[false,false,0,true,true,true]", {false, false, 0, true, true, true}, ""},
      {"[false,false,0,false,false,false,false]", {}, "invalid length 7, expected at most 6 elements"},
      {"[1]", {}, "invalid type: integer `1`, expected a boolean"},
      {"5", {}, "invalid type: integer `5`, expected struct RunBook"},
      {"{} x", {}, "parse error at line 1, column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<RunBook> r = parse_run_file(c.text);
    // The view compares the text; comparing the bare pointers would not.
    if (std::string_view(c.error).empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.book);
    } else {
      ASSERT_FALSE(r.ok());
      // Matching the beginning leaves whatever the parser adds after it, such as a position, out
      // of the test.
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

class RunStateChanges : public ::testing::Test {
 protected:
  // The state is handed to the app as well as kept here, so a flag set directly by a test is seen
  // by functions that are given only the app.
  void SetUp() override {
    state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
    app.manage(state);
  }
  // The run.json on disk once every queued save is written; nullopt when none was.
  std::optional<RunBook> saved() {
    // Saves are queued and written elsewhere, so looking for the file before the wait could miss
    // one that is still on its way.
    EXPECT_TRUE(persist::wait_for_saver());
    if (!std::filesystem::exists(state->paths.run)) return std::nullopt;
    Result<RunBook> book = parse_run_file(read_file(state->paths.run));
    EXPECT_TRUE(book.ok());
    // An unreadable file also gives nullopt, but the check above has failed the test by then, so
    // it can't pass for "nothing saved".
    return book.ok() ? std::optional(*book) : std::nullopt;
  }
  std::vector<testing::SentEvent> sent() { return app.events_named("run-state-changed"); }
  // A pet out with its window; ready once its page has drawn.
  std::shared_ptr<testing::FakeWindow> pet(const std::string& id, bool ready = true) {
    // The map key and the window's label must both be "pet-" plus the id, since that label is what
    // ties a PetWindow to its window. With ready false the pet stands for one whose page is still
    // loading.
    PetWindow w;
    w.instance = Instance{id, "l_cat"};
    w.ready = ready;
    state->pet_windows.lock()->emplace("pet-" + id, std::move(w));
    return app.add_window("pet-" + id);
  }

  // Declared first, so it is made before the state whose paths lie in it and is destroyed after
  // it.
  TempHome home;
  FakeApp app;
  std::shared_ptr<AppState> state;
};

// The raw text is compared, so the order of keys, the two-space indent, the fields still at false
// and the lack of a final newline are all part of the format.
TEST_F(RunStateChanges, SavesTheStoredFlagsAsPrettySnakeCaseJson) {
  state->hidden = true;
  state->dnd_until = 18446744073709551615u;
  state->asked_access = true;
  state->told_compositor = true;
  state->energy_saver = true;  // not stored
  save_run_state(*state);
  ASSERT_TRUE(persist::wait_for_saver());
  EXPECT_EQ(read_file(state->paths.run),
            "{\n"
            "  \"paused\": false,\n"
            "  \"hidden\": true,\n"
            "  \"dnd_until\": 18446744073709551615,\n"
            "  \"asked_access\": true,\n"
            "  \"tray_tip_closed\": false,\n"
            "  \"told_compositor\": true\n"
            "}");
}

// The manager's names are camelCase and its set of fields differs from run.json: the hotkey errors
// and the energy saver are in, the one-off flags such as told_compositor are not. An unset error
// is sent as null rather than left out.
TEST_F(RunStateChanges, ManagerGetsTheFlagsAndHotkeyErrorsCompactly) {
  state->hidden = true;
  state->energy_saver = true;
  state->dnd_until = 1800003600;
  *state->hotkey_error.lock() = "Ctrl+Alt+H is \"taken\"";
  emit_run_state_changed(app);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].to, "manager");
  EXPECT_EQ(sent()[0].payload,
            R"({"paused":false,"hidden":true,"hotkeyError":"Ctrl+Alt+H is \"taken\"","captureHotkeyError":null,)"
            R"("saver":true,"away":false,"inCall":false,"dndUntil":1800003600})");
  // The event and a snapshot written directly must give the same text, so a page that asks and a
  // page that listens see the same picture.
  EXPECT_EQ(write_run_state_json(snapshot_run_state(*state)).dump(), sent()[0].payload);
}

// The end itself counts as due: with an end of 1000, second 999 changes nothing and second 1000
// resets it. The repeat at 1000 finds 0, which means no end is set, and returns false, so three
// calls make one event.
TEST_F(RunStateChanges, DndEndingThisSecondIsResetOnceAndSaved) {
  state->dnd_until = 1000;
  EXPECT_FALSE(expire_dnd_if_due(app, 999));
  EXPECT_TRUE(expire_dnd_if_due(app, 1000));
  EXPECT_FALSE(expire_dnd_if_due(app, 1000));
  EXPECT_EQ(state->dnd_until, 0u);
  // An all-default book still proves a save, because saved() would give nullopt had no file been
  // written.
  EXPECT_EQ(saved(), RunBook{});
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_TRUE(sent()[0].payload.ends_with(R"("dndUntil":0})"));
}

// expire_dnd takes the end its caller read earlier. Here 1000 is due at second 1000, but the
// stored end has since become 4600, so the two differ and the newer end must survive.
TEST_F(RunStateChanges, DndEndSetAfterTheBuddyReadItIsKept) {
  state->dnd_until = 1000;
  std::uint64_t seen = state->dnd_until;
  set_dnd_until(app, 4600);
  EXPECT_FALSE(expire_dnd(app, seen, 1000));
  EXPECT_EQ(state->dnd_until, 4600u);
  EXPECT_EQ(saved()->dnd_until, 4600u);
  EXPECT_EQ(sent().size(), 1u);  // the one of setting it
}

TEST_F(RunStateChanges, BringingAPetOutShowsThePetsOnlyWhenHidden) {
  // The local variable hides the fixture's method of the same name, so the call needs this->.
  auto pet = this->pet("0a1b2c3d");
  auto manager = app.add_window("manager");
  // The pets aren't hidden yet, so this call must leave no file, no event and no shown window
  // behind.
  unhide_for_summon(app);
  EXPECT_FALSE(saved());
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(pet->visible);

  state->hidden = true;
  unhide_for_summon(app);
  EXPECT_FALSE(state->hidden);
  EXPECT_TRUE(pet->visible);
  // The manager's window has no pet label and is left as it was.
  EXPECT_FALSE(manager->visible);
  EXPECT_EQ(saved(), RunBook{});
  ASSERT_EQ(sent().size(), 1u);
}

TEST_F(RunStateChanges, TogglingHideSavesAndSendsEvenWithNoPets) {
  // There is no pet window to change here, so the save and the event can't depend on finding one.
  toggle_hidden(app);
  EXPECT_TRUE(saved()->hidden);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_NE(sent()[0].payload.find(R"("hidden":true)"), std::string::npos);

  auto pet = this->pet("0a1b2c3d");
  toggle_hidden(app);
  EXPECT_TRUE(pet->visible);
  EXPECT_FALSE(saved()->hidden);
  EXPECT_EQ(sent().size(), 2u);
}

// Being shown takes a drawn page and no hide mark of the pet's own; being hidden takes neither.
// The three pets differ in just these two points.
TEST_F(RunStateChanges, ShowingPetsShowsOnlyDrawnPagesRaisedAndHidingHidesEveryOne) {
  auto drawn = pet("0000000a");
  auto loading = pet("0000000b", false);
  auto marked = pet("0000000c");
  // This mark belongs to the one pet and is separate from state->hidden, which covers them all.
  state->pet_windows.lock()->at("pet-0000000c").hidden = true;
  loading->visible = true;  // as if shown by someone else: hiding must reach it too

  show_or_hide_pet_windows(app, false);
  EXPECT_FALSE(drawn->visible);
  EXPECT_FALSE(loading->visible);
  // Reading the flag also clears it, so the check at the end can pass only if showing sets it
  // again.
  EXPECT_TRUE(std::exchange(state->cursor_wake.pending, false)) << "the watcher hears of hidden pets too";

  show_or_hide_pet_windows(app, true);
  EXPECT_TRUE(drawn->visible);
  EXPECT_EQ(drawn->raises, 1) << "nobody else keeps an override-redirect window above";
  EXPECT_FALSE(loading->visible) << "an empty window until its page has drawn";
  EXPECT_FALSE(marked->visible) << "its own hide mark";
  EXPECT_TRUE(state->cursor_wake.pending);
}

// The first call that sets told_compositor returns true and later ones false, so a caller can act
// on it once. Neither flag is in the manager's picture, so no event is due.
TEST_F(RunStateChanges, StoredOneOffFlagsSaveWithoutAnEvent) {
  EXPECT_TRUE(set_told_compositor_once(app));
  EXPECT_FALSE(set_told_compositor_once(app));
  close_tray_tip(app);
  // The parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(saved(), (RunBook{false, false, 0, false, true, true}));
  EXPECT_TRUE(sent().empty());
}

TEST_F(RunStateChanges, EnergySaverAnnouncesEachFlipOnceAndIsNeverSaved) {
  pet("a");
  // The pet needs a channel, because the saver message goes to its page through that and not as an
  // event.
  state->pet_windows.lock()->at("pet-a").channel = app.channel("pet-a", 1);
  auto sysmon_wake = std::make_shared<sysmon::SysmonWake>();
  app.manage(sysmon_wake);
  sysmon::PowerSource source = sysmon::PowerSource::Battery;
  // The source is captured by reference, so changing the variable changes what the next check
  // reads.
  auto read = [&] {
    sysmon::PowerReading r;
    r.source = source;
    return r;
  };
  // Every post wraps its content in "message"; posts of other types are left out so that they
  // can't upset the counts.
  auto saver_posts = [&] {
    std::vector<json::Json> out;
    for (const auto& p : app.channel_posts()) {
      const json::Json m = json::Json::parse(p.payload)["message"];
      if (m.value("type", "") == "saver") out.push_back(m);
    }
    return out;
  };

  check_energy_saver(app, read);
  EXPECT_TRUE(state->energy_saver);
  EXPECT_EQ(saver_posts(), std::vector<json::Json>{json::Json::parse(R"({"type":"saver","on":true})")});
  EXPECT_TRUE(sysmon_wake->wake);
  EXPECT_FALSE(sysmon_wake->release) << "no force bits";
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(json::Json::parse(sent()[0].payload).value("saver", false), true);

  // Cleared by hand, so that a wake from the next check would show.
  sysmon_wake->wake = false;
  check_energy_saver(app, read);  // nothing changed: nothing sent
  EXPECT_EQ(saver_posts().size(), 1u);
  EXPECT_FALSE(sysmon_wake->wake);
  EXPECT_EQ(sent().size(), 1u);

  source = sysmon::PowerSource::Ac;
  check_energy_saver(app, read);
  EXPECT_FALSE(state->energy_saver);
  EXPECT_EQ(saver_posts().back(), json::Json::parse(R"({"type":"saver","on":false})"));
  EXPECT_TRUE(sysmon_wake->wake);
  EXPECT_EQ(sent().size(), 2u);
  // Two flips and still no run.json: the flag is read afresh from the power source, not restored
  // from disk.
  EXPECT_FALSE(saved());
}

}  // namespace
}  // namespace tumbleden
