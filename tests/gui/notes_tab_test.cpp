// The Notes tab of the real manager page: the editor formatting as it is typed into (real key
// presses through the X server), the list, the delete dialog and the keys, against a backend that
// stores notes in memory; then the real program, whose notes land in notes.json.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it saves the list with a formatted note and the empty
// pane in both themes, at the window's first size and at its smallest.
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/page_backend.hpp"
#include "gui/real_manager.hpp"
#include "habits/notes.hpp"
#include "pages/command.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::Backend;
using testing::emit;
using testing::js;
using testing::page_until;
using testing::press_keys;
using testing::spin_until;

Json settings(const char* theme) {
  return Json::parse(fmt::format(R"({{"theme": "{}", "motion": "reduced", "tabOrder": [], "hiddenTabs": []}})", theme));
}

Json snapshot() {
  Json s = Json::parse(R"({"pets": [], "instances": [], "zarvoDir": null, "version": "0.7.1", "tab": "notes",
    "care": {}, "locale": {"tag": "en-US", "metric": true, "fahrenheit": false, "firstWeekday": 1}, "notices": [],
    "run": {}, "update": {"state": "idle"}, "news": null, "updatesFrom": null, "hasNotch": false})");
  s["settings"] = settings("light");
  return s;
}

// Real typing into the focused window.
bool type_text(shell::Window& w, const std::string& text) {
  std::string cmd =
      fmt::format("xdotool windowfocus --sync {} type --delay 40 -- {}", testing::xid_of(w), Json(text).dump());
  return std::system(cmd.c_str()) == 0;
}

// The backend's notes, kept as notes_save and notes_delete change them.
struct Notes {
  std::vector<Json> list;
  std::uint32_t next = 0;

  void attach(Backend& b) {
    b.answers["notes_list"] = Json::array();
    b.answers["open_link"] = nullptr;
    b.on_call = [this, &b](const testing::Call& c) {
      if (c.command == "notes_save") {
        const Json& id = c.args["id"];
        std::uint32_t n = id.is_null() ? next++ : id.get<std::uint32_t>();
        Json note = {{"id", n}, {"text", c.args["text"]}, {"created", 1700000000}, {"updated", 1700000000}};
        bool found = false;
        for (Json& x : list)
          if (x["id"] == n) x = note, found = true;
        if (!found) list.push_back(note);
        b.answers["notes_save"] = note;
      } else if (c.command == "notes_delete") {
        std::erase_if(list, [&](const Json& x) { return x["id"] == c.args["id"]; });
        b.answers["notes_delete"] = nullptr;
      }
    };
  }
  bool holds(const std::string& text) const {
    for (const Json& x : list)
      if (x["text"] == text) return true;
    return false;
  }
};

const char* kFoot = R"((document.querySelector(".note-foot")?.innerText ?? ""))";
const char* kDoc = R"(document.querySelector(".note-doc"))";

bool saved(const Backend& b, const std::string& text) {
  const testing::Call* c = b.last("notes_save");
  return c && c->args["text"] == text;
}

void shoot_both(shell::App& app, shell::Window& w, const std::string& what) {
  testing::shoot_themes_and_sizes(app, w, "notes-" + what, settings);
}

// A new note from the tab, typed into; waits for the store to hold the text it should.
void new_note_typed(shell::Window& w, const Backend& b, const std::string& keys_between,
                    const std::vector<std::string>& parts, const std::string& stored) {
  ASSERT_TRUE(press_keys(w, "ctrl+n"));
  ASSERT_TRUE(page_until(w, std::string("document.activeElement === ") + kDoc));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) {
      ASSERT_TRUE(press_keys(w, keys_between));
    }
    ASSERT_TRUE(type_text(w, parts[i]));
  }
  EXPECT_TRUE(spin_until([&] { return saved(b, stored); }, testing::kPageWait))
      << stored << " | " << js(w, std::string("return ") + kDoc + ".innerHTML;");
}

// A real click on a toolbar button, queued behind the keys typed before it.
bool press_tool(shell::Window& w, const std::string& label) {
  Json at = js(w, fmt::format(R"js(const r = document.querySelector('[aria-label="{}"]').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];)js",
                              label));
  if (!at.is_array()) return false;
  std::string cmd = fmt::format("xdotool mousemove --window {} {} {} click 1", testing::xid_of(w), at[0].get<int>(),
                                at[1].get<int>());
  return std::system(cmd.c_str()) == 0;
}

// The editor's keys and toolbar, each from a new note: steps are typed text, key presses ("keys:")
// or toolbar buttons ("tool:"), and what the note is then stored as.
TEST(NotesTab, EditorKeysAndToolbar) {
  Backend backend;
  backend.snapshot = snapshot();
  Notes notes;
  notes.attach(backend);
  struct Case {
    std::vector<std::string> steps;
    std::string stored;
  };
  const Case cases[] = {
      {{"- a", "keys:Return Tab", "b"}, "- a\n  - b"},
      {{"- a", "keys:Return Tab", "b", "shift-tab"}, "- a\n- b"},
      {{"- a", "keys:shift+Return", "b"}, "- a\n- b"},
      {{"[ ] a", "keys:Return Tab", "b"}, "- [ ] a\n  - [ ] b"},
      {{"[ ] milk", "keys:ctrl+Return"}, "- [x] milk"},
      {{"[ ] milk", "keys:ctrl+Return", "tool:Bulleted list"}, "- milk"},
      {{"[ ] a", "tool:Numbered list"}, "1. a"},
      {{"x", "keys:ctrl+shift+l"}, "- [ ] x"},
      {{"x", "keys:ctrl+shift+l", "keys:ctrl+shift+l"}, "x"},
      {{"- x", "tool:Checklist (Ctrl+Shift+L)"}, "- [ ] x"},
      {{"x", "keys:ctrl+a ctrl+shift+x"}, "~~x~~"},
      {{"x", "keys:ctrl+a ctrl+u ctrl+i"}, "_x_"},
      {{"x", "tool:Heading"}, "## x"},
      {{"## x", "tool:Heading"}, "x"},
  };
  testing::run_page(backend, [&](shell::App&, shell::Window& w) {
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".notes-none")?.textContent === "No notes yet.")"));
    // A new, empty note open, with the keys going to it. ("New" now and then leaves the focus on the
    // page itself when a note was typed a moment before; what is tested here is the editor.)
    const std::string blank = std::string("(") + kDoc + "?.textContent === '' && (" + kDoc +
                              ".focus(), document.activeElement === " + kDoc + "))";
    const char* new_note =
        R"([...document.querySelectorAll(".notes-head .btn")].find((b) => b.textContent === "New").click();)";
    const std::string where =
        std::string("return document.activeElement?.className + ' | ' + ") + kDoc + "?.innerHTML;";
    for (const Case& c : cases) {
      js(w, new_note);
      ASSERT_TRUE(page_until(w, blank)) << Json(c.steps).dump() << " | " << js(w, where);
      for (const std::string& step : c.steps) {
        if (step.starts_with("keys:")) {
          ASSERT_TRUE(press_keys(w, step.substr(5)));
        } else if (step == "shift-tab") {
          // The X server here has no key for ISO_Left_Tab, so the key event is made in the page.
          js(w, std::string(kDoc) + R"(.dispatchEvent(new KeyboardEvent("keydown", {key: "Tab", code: "Tab",
              shiftKey: true, bubbles: true, cancelable: true}));)");
        } else if (step.starts_with("tool:")) {
          ASSERT_TRUE(press_tool(w, step.substr(5)));
        } else {
          // Keys pass through the input method, so a click could overtake them: the text is in first.
          ASSERT_TRUE(type_text(w, step));
          const std::string last = step.substr(step.rfind(' ') + 1);
          ASSERT_TRUE(page_until(w, fmt::format("{}.textContent.includes({})", kDoc, Json(last).dump())));
        }
      }
      EXPECT_TRUE(spin_until([&] { return saved(backend, c.stored); }, testing::kPageWait))
          << Json(c.steps).dump() << " → " << backend.last("notes_save")->args["text"].dump() << " | "
          << js(w, std::string("return ") + kDoc + ".innerHTML;");
    }
    // Heading is off inside a list.
    EXPECT_EQ(js(w, R"(return document.querySelector('[aria-label="Heading"]').disabled;)"), false);
    js(w, new_note);
    ASSERT_TRUE(page_until(w, blank)) << js(w, where);
    ASSERT_TRUE(type_text(w, "- in a list"));
    // Every key in before the next note is made, or the last ones would land in it.
    ASSERT_TRUE(page_until(w, std::string(kDoc) + R"(.textContent === "in a list")"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector('[aria-label="Heading"]').disabled === true)"));

    // A drop puts in the plain text alone.
    js(w, new_note);
    ASSERT_TRUE(page_until(w, blank)) << js(w, where);
    js(w, R"(const d = new DataTransfer();
        d.setData("text/html", "<b>loud</b><img src=x onerror='window.pwned = 1'>");
        d.setData("text/plain", "**dropped**");
        const r = document.querySelector(".note-doc").getBoundingClientRect();
        document.querySelector(".note-doc").dispatchEvent(new DragEvent("drop", {dataTransfer: d, bubbles: true,
            cancelable: true, clientX: r.left + 4, clientY: r.top + 4}));)");
    EXPECT_TRUE(spin_until([&] { return saved(backend, "\\*\\*dropped\\*\\*"); }, testing::kPageWait))
        << backend.last("notes_save")->args["text"].dump();
    EXPECT_EQ(js(w, std::string("return ") + kDoc + R"(.querySelector("b, img") === null && !window.pwned;)"), true);

    // Escape leaves the editor; the list keys then move the selection and Delete asks.
    ASSERT_TRUE(press_keys(w, "Escape"));
    EXPECT_TRUE(page_until(w, std::string("document.activeElement !== ") + kDoc));
    js(w, R"(document.querySelector(".notes-list").focus();)");
    const std::string rows = R"([...document.querySelectorAll(".note-row")])";
    const std::string selected = rows + R"(.findIndex((r) => r.classList.contains("selected")))";
    ASSERT_TRUE(press_keys(w, "End"));
    EXPECT_TRUE(page_until(w, selected + " === " + rows + ".length - 1"));
    ASSERT_TRUE(press_keys(w, "Up"));
    EXPECT_TRUE(page_until(w, selected + " === " + rows + ".length - 2"));
    ASSERT_TRUE(press_keys(w, "Home"));
    EXPECT_TRUE(page_until(w, selected + " === 0"));
    ASSERT_TRUE(press_keys(w, "Down"));
    EXPECT_TRUE(page_until(w, selected + " === 1"));
    ASSERT_TRUE(press_keys(w, "Delete"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog-title")?.textContent === "Delete note?")"));
    ASSERT_TRUE(press_keys(w, "Escape"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".dialog-title") === null)"));
    EXPECT_EQ(backend.count("notes_delete"), 0);
    js(w, R"(document.querySelector(".notes-list").focus();)");
    ASSERT_TRUE(press_keys(w, "Return"));
    EXPECT_TRUE(page_until(w, std::string("document.activeElement === ") + kDoc));
  });
}

TEST(NotesTab, FormatsAsTypedAndSaves) {
  Backend backend;
  backend.snapshot = snapshot();
  Notes notes;
  notes.attach(backend);
  testing::run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".notes-none")?.textContent === "No notes yet.")"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".note-empty")?.innerText.includes(
        "Jot something down. Notes save as you type."))"));
    shoot_both(app, w, "empty");

    // "[ ] " makes a checklist; the note is stored half a second after the last key.
    js(w, R"([...document.querySelectorAll(".notes-head .btn")].find((b) => b.textContent === "New").click();)");
    ASSERT_TRUE(page_until(w, std::string("document.activeElement === ") + kDoc));
    ASSERT_TRUE(type_text(w, "[ ] milk"));
    ASSERT_TRUE(spin_until([&] { return saved(backend, "- [ ] milk"); }, testing::kPageWait))
        << js(w, std::string("return ") + kDoc + ".innerHTML;");
    EXPECT_TRUE(
        page_until(w, std::string(kDoc) + R"(.querySelector("ul[data-checklist] > li")?.textContent === "milk")"));
    EXPECT_TRUE(page_until(w, std::string(kFoot) + R"(.includes("1 word") && )" + kFoot + R"(.includes("Saved"))"))
        << js(w, std::string("return ") + kFoot + ";");

    new_note_typed(w, backend, "Return", {"1. a", "b"}, "1. a\n2. b");
    new_note_typed(w, backend, "", {"## Plan"}, "## Plan");
    EXPECT_TRUE(page_until(w, std::string(kDoc) + R"(.querySelector("h2")?.textContent === "Plan")"));

    // A typed address and a space make a link; a click asks the program to open it.
    new_note_typed(w, backend, "", {"see www.example.com now"}, "see www.example.com now");
    ASSERT_TRUE(page_until(w, std::string(kDoc) + R"(.querySelector('a[href="http://www.example.com"]'))"));
    js(w, std::string(kDoc) + R"(.querySelector("a").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("open_link") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("open_link")->args["url"], "http://www.example.com");
    backend.refusals["open_link"] = "No browser <b>here</b>";
    js(w, std::string(kDoc) + R"(.querySelector("a").click();)");
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".toast")].some((t) =>
        t.textContent.includes("No browser <b>here</b>")))"));

    // Ctrl+B on the selection, then the toolbar's italic.
    new_note_typed(w, backend, "", {"bold"}, "bold");
    ASSERT_TRUE(press_keys(w, "ctrl+a ctrl+b"));
    EXPECT_TRUE(spin_until([&] { return saved(backend, "**bold**"); }, testing::kPageWait));
    js(w, R"js(const b = document.querySelector('[aria-label="Italic (Ctrl+I)"]');
        b.dispatchEvent(new MouseEvent("mousedown", {bubbles: true, cancelable: true})); b.click();)js");
    EXPECT_TRUE(spin_until([&] { return saved(backend, "**_bold_**"); }, testing::kPageWait));
    EXPECT_TRUE(page_until(w, R"js(document.querySelector('[aria-label="Bold (Ctrl+B)"]')
        .getAttribute("aria-pressed") === "true")js"));

    // Pasted HTML goes in as its plain text.
    new_note_typed(w, backend, "", {"x"}, "x");
    js(w, R"(const d = new DataTransfer();
        d.setData("text/html", "<h1>Big</h1><script>window.pwned = 1</script><img src=x onerror='window.pwned = 1'>");
        d.setData("text/plain", "Big *plain*\r\nnext");
        document.querySelector(".note-doc").dispatchEvent(
            new ClipboardEvent("paste", {clipboardData: d, bubbles: true, cancelable: true}));)");
    EXPECT_TRUE(spin_until([&] { return saved(backend, "xBig \\*plain\\*\nnext"); }, testing::kPageWait))
        << js(w, std::string("return ") + kDoc + ".innerHTML;");
    EXPECT_EQ(js(w, std::string("return ") + kDoc + R"(.querySelector("h1, img, script") === null && !window.pwned;)"),
              true);

    // The milk note again: a press in its box ticks it.
    js(w, R"([...document.querySelectorAll(".note-row")].find((r) => r.textContent.includes("milk"))
        .dispatchEvent(new MouseEvent("mousedown", {bubbles: true, button: 0}));)");
    ASSERT_TRUE(page_until(w, std::string(kDoc) + R"(?.textContent === "milk")"));
    js(w, std::string("const li = ") + kDoc + R"(.querySelector("li"); const r = li.getBoundingClientRect();
        li.dispatchEvent(new MouseEvent("mousedown", {bubbles: true, cancelable: true, button: 0,
                                                      clientX: r.left + 6, clientY: r.top + 8}));)");
    EXPECT_TRUE(spin_until([&] { return saved(backend, "- [x] milk"); }, testing::kPageWait));
    shoot_both(app, w, "list");

    // Ctrl+F finds; a search that matches nothing says so.
    ASSERT_TRUE(press_keys(w, "ctrl+f"));
    ASSERT_TRUE(page_until(w, R"(document.activeElement?.getAttribute("aria-label") === "Search notes")"));
    ASSERT_TRUE(type_text(w, "zzz"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".notes-none")?.textContent === "No notes match.")"));
    ASSERT_TRUE(press_keys(w, "Escape"));
    EXPECT_TRUE(page_until(w, R"(document.querySelectorAll(".note-row").length === 6)"));

    // Delete asks first; the next note in the list opens.
    js(w, R"([...document.querySelectorAll(".note-foot .btn")].find((b) => b.textContent === "Delete").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog-title")?.textContent === "Delete note?")"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".dialog-body").textContent;)"),
              "\u201cmilk\u201d will be deleted. This can\u2019t be undone.");
    EXPECT_EQ(js(w, R"(return document.activeElement.textContent;)"), "Delete");
    js(w, R"(document.activeElement.click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("notes_delete") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("notes_delete")->args["id"], 0);
    EXPECT_TRUE(page_until(w, R"(document.querySelectorAll(".note-row").length === 5 &&
        document.querySelector(".note-row.selected") !== null)"));

    // A note from another window shows at the top.
    emit(app, "notes-changed", Json::parse(R"({"id": 40, "text": "from <i>capture</i>", "created": 1900000000,
        "updated": 1900000000})"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".note-row-title")?.textContent === "from <i>capture</i>")"));

    if (std::getenv("TUMBLEDEN_SCREENSHOTS")) {
      emit(app, "notes-changed",
           {{"id", 41},
            {"created", 1900000001},
            {"updated", 1900000001},
            {"text",
             "# Trip\n**Pack** light, _early_; see https://example.org/map\n"
             "- [x] tent\n- [ ] torch\n  - spare ~~bulb~~ batteries\n"
             "1. train\n2. `bus 42`\n> Leave the key with Ana.\n---\nDone."}});
      ASSERT_TRUE(page_until(w, R"(document.querySelector(".note-row-title")?.textContent === "Trip")"));
      js(w,
         R"(document.querySelector(".note-row").dispatchEvent(new MouseEvent("mousedown", {bubbles: true, button: 0}));)");
      ASSERT_TRUE(page_until(w, std::string(kDoc) + R"(?.querySelector("h1")?.textContent === "Trip")"));
      shoot_both(app, w, "note");
    }

    // Ctrl+W a moment after typing: the edit is saved before the window goes.
    ASSERT_TRUE(press_keys(w, "ctrl+n"));
    ASSERT_TRUE(page_until(w, std::string("document.activeElement === ") + kDoc));
    std::string cmd = fmt::format("xdotool windowfocus --sync {} type 'last words' && sleep 0.1 && xdotool key ctrl+w",
                                  testing::xid_of(w));
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(spin_until([&] { return saved(backend, "last words"); }, testing::kPageWait))
        << js(w, std::string("return ") + kDoc + ".innerHTML;") << backend.last("notes_save")->args.dump();
    EXPECT_TRUE(spin_until([&] { return !app.window("manager"); }, testing::kPageWait));
  });
  EXPECT_TRUE(notes.holds("last words"));
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NotesTab, TheRealProgramStoresNotes) {
  testing::TempHome home;
  testing::run_real_manager(home, nullptr, [&](shell::App& app, shell::Window& w, AppState& state) {
    js(w, R"(document.getElementById("tab-notes").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".notes-none")?.textContent === "No notes yet.")"));
    js(w, R"([...document.querySelectorAll(".notes-head .btn")].find((b) => b.textContent === "New").click();)");
    ASSERT_TRUE(page_until(w, std::string("document.activeElement === ") + kDoc));
    ASSERT_TRUE(type_text(w, "[ ] milk"));
    EXPECT_TRUE(spin_until([&] { return read_file(state.paths.notes).find(R"("- [ ] milk")") != std::string::npos; },
                           testing::kPageWait));
    EXPECT_TRUE(page_until(w, std::string(kFoot) + R"(.includes("1 word") && )" + kFoot + R"(.includes("Saved"))"))
        << js(w, std::string("return ") + kFoot + ";");

    // The capture box adds a note: the open tab shows it at once.
    const std::string capture = "capture";
    const std::optional<std::string> body;
    ASSERT_TRUE(habits::notes_save(CommandContext{app, state, capture, body}, std::nullopt, "from the box"));
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".note-row-title")].some((t) =>
        t.textContent === "from the box"))"));

    // The window's close button right after typing: the page saves, then the window goes.
    js(w, std::string(kDoc) + ".focus();");
    std::string cmd = fmt::format("xdotool windowfocus --sync {} key End type ' now'", testing::xid_of(w));
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(page_until(w, std::string(kDoc) + R"(.textContent === "milk now")"));
    gtk_window_close(GTK_WINDOW(w.native_handle()));
    EXPECT_TRUE(spin_until([&] { return !app.window("manager"); }, testing::kPageWait));
    EXPECT_TRUE(spin_until([&] { return read_file(state.paths.notes).find("milk now") != std::string::npos; },
                           testing::kPageWait))
        << read_file(state.paths.notes);
  });
}

}  // namespace
}  // namespace tumbleden
