// The pets tab of the real manager page against a backend that answers from a fixture and records
// every command: collections and Unsorted, folding and renaming, dragging rows onto collections,
// the native menus and the bulk bar, the pet sheet's edits, the remove dialogs, the welcome, the
// import conflicts and the preview.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it also saves the tab in both themes at its first
// size and at the window's minimum size (run it with GDK_SCALE=2 for the 2x pictures).
#include <glib.h>

#include "gui/page_backend.hpp"
#include "support/pet_sheets.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::Backend;
using testing::choose;
using testing::choose_in;
using testing::emit;
using testing::js;
using testing::menu_labels;
using testing::open_menu_items;
using testing::page_until;
using testing::run_page;
using testing::spin_until;
using testing::submenu_labels;
using Labels = std::vector<std::string>;

// The encoder returns a buffer the caller owns. It is copied into the string before g_free, so the
// URL doesn't depend on it afterwards.
std::string data_url(const std::string& png) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  std::string url = std::string("data:image/png;base64,") + b64;
  g_free(b64);
  return url;
}

// A four-frame animation of 32×32 cells: a block that moves one step right each frame.
std::string animation_sheet() {
  // 128 pixels are four cells of 32. The x passed to paint is the cell's start plus 4, plus 4 more
  // for each frame: 4, 40, 76 and 112. The frames therefore differ, and a preview that plays them
  // shows movement.
  library::RgbaImage img(128, 32);
  for (std::uint32_t f = 0; f < 4; ++f) testing::paint(img, f * 32 + 4 + f * 4, 8, 12, 20, 255);
  return data_url(testing::png(img));
}

// Builds the first rows of a grid sheet, with the same figure bounds in each and the frame count
// from the table. The table has 11 entries, so count must not go above 11; grid_pet asks for 9 or
// 11.
Json grid_rows(int count) {
  const int frames[] = {6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8};
  Json rows = Json::array();
  for (int r = 0; r < count; ++r)
    rows.push_back({{"frames", frames[r]}, {"bottom", 180}, {"top", 50}, {"left", 81}, {"right", 111}});
  return rows;
}

// A pet as the backend lists it, laid out as a grid sheet. The key must start with a two-character
// prefix such as "l_" or "z_", because the id is what follows it: "l_ada" gives "ada". Version 2
// gets 11 rows, other versions 9. Callers overwrite fields for pets that differ.
Json grid_pet(const std::string& key, const std::string& name, const std::string& source, int version,
              const Json& run_facing, const std::string& sheet) {
  return {{"key", key},
          {"id", key.substr(2)},
          {"displayName", name},
          {"description", ""},
          {"kind", nullptr},
          {"version", version},
          {"source", source},
          {"layout", {{"kind", "zarvo"}}},
          {"rows", grid_rows(version == 2 ? 11 : 9)},
          {"runFacing", run_facing},
          {"sheetUrl", sheet},
          {"thumbUrl", "tumbleden://localhost/thumb/" + key + "?v=0"},  // answered by nobody: a broken thumbnail
          {"masksUrl", ""},
          {"dir", "/pets/" + key},
          {"added", 100}};
}

// Four pets, each there for a case: one with markup in its name and description, one animation,
// one plain grid pet and one whose source is "zarvo". The tests use these names and keys
// throughout, and count four rows before they begin.
Json fixture_pets() {
  const std::string sheet = data_url(testing::png(testing::zarvo_sheet(2)));
  Json ada = grid_pet("l_ada", "<b>Ada</b>", "library", 2, {{"row1", "left"}, {"row2", "right"}, {"base", 1}}, sheet);
  ada["kind"] = "cat";
  ada["description"] = "A cat who <i>naps</i>.";
  // Made as a grid pet for the common fields; its layout and rows are then replaced by those of an
  // animation, which has a single row of four frames.
  Json bo = grid_pet("l_bo", "Bo", "library", 1, nullptr, animation_sheet());
  bo["layout"] = {{"kind", "animation"},    {"cellW", 32},      {"cellH", 32},      {"cols", 4},
                  {"delays", {80, 80, 80}}, {"faces", "right"}, {"pixelated", true}};
  bo["rows"] = Json::array({{{"frames", 4}, {"bottom", 28}, {"top", 8}, {"left", 4}, {"right", 40}}});
  Json cy = grid_pet("l_cy", "Cy", "library", 1, nullptr, sheet);
  Json zed = grid_pet("z_0123456789ab", "Zed", "zarvo", 1, nullptr, sheet);
  return Json::array({ada, bo, cy, zed});
}

// The first collection lists a key no pet has and one pet twice, so its three entries must show as
// one pet. Bo and Cy are in no collection and so fall under Unsorted. Care is on and the sort and
// filter are at "name" and "all", the state in which a short list shows no search or sort bar.
Json fixture_settings() {
  return Json::parse(R"({"theme": "light", "motion": "system", "tabOrder": [], "hiddenTabs": [], "quest": true,
    "care": true, "rosterSort": "name", "rosterFilter": "all", "runFlipped": [], "hiddenZarvo": [],
    "petScales": {}, "unsortedCollapsed": false,
    "collections": [{"id": "c1", "name": "Cats", "collapsed": false, "pets": ["l_gone", "l_ada", "l_ada"]},
                    {"id": "c2", "name": "Dogs", "collapsed": false, "pets": ["z_0123456789ab"]}]})");
}

// What the page gets when it starts. No pet is out, none has needs and the program can remove
// pets; a test that needs something else overwrites those keys before it runs the page.
Json fixture_snapshot(Json pets) {
  return {{"pets", std::move(pets)},
          {"instances", Json::array()},
          {"settings", fixture_settings()},
          {"zarvoDir", "/srv/zarvo/pets"},
          {"version", "0.7.1"},
          {"tab", nullptr},
          {"care", Json::object()},
          {"locale", {{"tag", "en-US"}, {"metric", true}, {"fahrenheit", false}, {"firstWeekday", 1}}},
          {"notices", Json::array()},
          {"run", Json::object()},
          {"update", {{"state", "idle"}}},
          {"news", nullptr},
          {"updatesFrom", nullptr},
          {"hasNotch", false},
          {"canRemove", true}};
}

// Helpers the page keeps for the test: rows and headers by their text, pointer presses and drags at
// their middles, the toasts.
constexpr const char* kHelpers = R"(
  const center = (el) => { const r = el.getBoundingClientRect(); return {x: r.left + r.width / 2, y: r.top + r.height / 2}; };
  const at = (p, extra = {}) => ({bubbles: true, cancelable: true, pointerId: 1, button: 0, clientX: p.x, clientY: p.y, ...extra});
  window.__t = {
    row: (name) => [...document.querySelectorAll(".pet-row")].find((r) => r.querySelector(".pet-row-name").textContent === name),
    head: (name) => [...document.querySelectorAll(".group-head")].find((h) => h.querySelector(".group-name")?.textContent === name),
    button: (text) => [...document.querySelectorAll("button")].find((b) => b.textContent === text),
    press(el, extra = {}) {
      const p = center(el);
      el.dispatchEvent(new PointerEvent("pointerdown", at(p, extra)));
      window.dispatchEvent(new PointerEvent("pointerup", at(p, extra)));
    },
    dragStart(el, to) {
      const p = center(el), q = center(to);
      el.dispatchEvent(new PointerEvent("pointerdown", at(p)));
      window.dispatchEvent(new PointerEvent("pointermove", at({x: p.x + 3, y: p.y})));
      window.dispatchEvent(new PointerEvent("pointermove", at(q)));
      window.__to = q;
    },
    dragEnd() { window.dispatchEvent(new PointerEvent("pointerup", at(window.__to))); },
    key(k, extra = {}) {
      document.querySelector(".roster-list").dispatchEvent(new KeyboardEvent("keydown", {key: k, bubbles: true, cancelable: true, ...extra}));
    },
    toasts: () => [...document.querySelectorAll(".toast")].map((t) => t.textContent),
    rows: () => [...document.querySelectorAll(".pet-row-name")].map((n) => n.textContent),
    heads: () => [...document.querySelectorAll(".group-head")].map((h) => [h.querySelector(".group-name")?.textContent ?? null, h.querySelector(".group-count").textContent]),
    type(field, text) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
      field.dispatchEvent(new Event("input", {bubbles: true}));
    },
    enter: (field) => field.dispatchEvent(new KeyboardEvent("keydown", {key: "Enter", bubbles: true})),
  };
  return true;)";

// The page's answer to a script that returns what it finds.
Json page(shell::Window& w, const std::string& body) { return js(w, body); }

// The edit_collections actions the page sent, in order.
Json collection_actions(const Backend& b) {
  // The list is gathered afresh from the calls recorded since the test began, so its indexes keep
  // counting up through a test. A step waits for the size to grow by its own action and then reads
  // the entry at the end.
  Json all = Json::array();
  for (const testing::Call& c : b.calls)
    if (c.command == "edit_collections") all.push_back(c.args["action"]);
  return all;
}

bool settled(shell::Window& w, const std::string& expression) { return page_until(w, expression); }

// The condition can't come true, so the wait runs its full length. It is for checks that something
// did not happen: a count read at once would pass before a late command had time to arrive.
void wait_ms(int ms) {
  spin_until([] { return false; }, std::chrono::milliseconds(ms));
}

// To be called after the action that opens a menu and before its labels are read or an entry is
// chosen; until the menu has items there is nothing to compare.
bool menu_open() {
  return spin_until([] { return !open_menu_items().empty(); }, testing::kPageWait);
}

// Does nothing unless the folder is set. Otherwise it saves four pictures, two themes at two
// sizes, such as "pets-roster-light-940x620". The theme is switched by sending settings to the
// page, so the caller passes as restore the settings the page should have meanwhile and
// afterwards; the default is the plain fixture.
void shoot_tab(shell::App& app, shell::Window& w, const std::string& name, const Json& restore = fixture_settings()) {
  const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS");
  if (!folder) return;
  js(w, R"(document.querySelectorAll(".toast").forEach((t) => t.click());)");
  for (const char* theme : {"light", "dark"}) {
    // A copy for each theme, so that the theme is the one difference and restore can be sent back
    // unchanged at the end.
    Json settings = restore;
    settings["theme"] = theme;
    emit(app, "settings-changed", settings);
    for (auto [width, height] : {std::pair{940, 620}, std::pair{820, 520}}) {
      w.set_size(width, height);
      testing::shoot(&w, folder, fmt::format("pets-{}-{}-{}x{}", name, theme, width, height));
    }
  }
  // Back to the first size and the caller's settings; the steps that follow would otherwise go on
  // at the minimum size and in the dark theme.
  w.set_size(940, 620);
  emit(app, "settings-changed", restore);
}

// One page lives through the whole test, and each step starts from what the one before left. The
// backend records commands but doesn't carry them out: a fold or a rename that was sent leaves the
// page's collections as they are until the test emits "settings-changed". That is why "Cats" is
// still found by that name after it was renamed to "Kittens".
TEST(PetsTab, RosterCollectionsMenusSheetAndDialogs) {
  Backend backend;
  backend.snapshot = fixture_snapshot(fixture_pets());
  backend.answers["edit_collections"] = nullptr;
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    // The helpers go in first, as nearly every later script goes through __t. Their script returns
    // true, which shows that it ran to its end.
    ASSERT_EQ(page(w, kHelpers), true);
    ASSERT_TRUE(settled(w, "document.querySelectorAll('.pet-row').length === 4"));

    // Collections in their order, each pet only in the first that lists it, gone keys not counted,
    // Unsorted last; names are text.
    EXPECT_EQ(page(w, "return __t.heads();"), Json::parse(R"([["Cats","1"],["Dogs","1"],["Unsorted","2"]])"));
    // The rows follow the headers: Ada in Cats, Zed in Dogs, then Bo and Cy under Unsorted. Ada's
    // name comes back with its tags as written.
    EXPECT_EQ(page(w, "return __t.rows();"), Json::parse(R"(["<b>Ada</b>","Zed","Bo","Cy"])"));
    // Had the name or the description been set as HTML, there would be a b or i element in the
    // list or the sheet.
    EXPECT_EQ(page(w, "return document.querySelector('.roster b, .sheet b, .roster i, .sheet i') === null;"), true);
    EXPECT_TRUE(settled(w, "document.querySelectorAll('.pet-row .thumb-tile').length === 4"))
        << "thumbnails that do not load give way to a tile";
    EXPECT_EQ(page(w, "return document.querySelector('.pet-row').title;"),
              "Double-click to summon · drag onto a collection to file it · Ctrl-click to select several");
    // Nothing has been clicked yet: the first row is selected from the start, and its pet fills
    // the sheet.
    EXPECT_EQ(page(w, "return document.querySelector('.sheet-name').textContent;"), "<b>Ada</b>");
    // Seven pets or fewer with the default sort and filter: no search, no bar.
    EXPECT_EQ(page(w, "return [!!document.querySelector('.search'), !!document.querySelector('.roster-bar')];"),
              Json::parse("[false,false]"));
    // The preview plays the selected pet.
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.preview-rows .seg')].map((b) => b.textContent);"),
              Json::parse(R"(["Idle","Run right","Run left","Waving","Jumping","Failed","Waiting","Running","Review",
                              "Look 1","Look 2"])"));
    shoot_tab(app, w, "roster");

    // A click on a collection's name folds it after a moment; a double-click renames instead.
    page(
        w,
        R"(__t.head("Cats").querySelector(".group-name").dispatchEvent(new MouseEvent("click", {bubbles: true, detail: 1}));)");
    // The fold is sent after a delay, so the test waits for the command and doesn't count straight
    // after the click.
    ASSERT_TRUE(spin_until([&] { return collection_actions(backend).size() == 1; }));
    EXPECT_EQ(collection_actions(backend)[0], Json::parse(R"({"type":"setCollapsed","id":"c1","collapsed":true})"));
    // The events a browser sends for a double-click, in their order: two clicks with a rising
    // detail, then dblclick. The first click alone would fold, so the page has to drop that
    // pending fold when the second comes.
    page(w, R"(const n = __t.head("Cats").querySelector(".group-name");
               n.dispatchEvent(new MouseEvent("click", {bubbles: true, detail: 1}));
               n.dispatchEvent(new MouseEvent("click", {bubbles: true, detail: 2}));
               n.dispatchEvent(new MouseEvent("dblclick", {bubbles: true, detail: 2}));)");
    ASSERT_TRUE(settled(w, "document.activeElement?.getAttribute('aria-label') === 'Collection name'"));
    // Gives a fold that was wrongly left pending the time to be sent. The count must still be 1,
    // the fold from the single click before.
    wait_ms(400);
    EXPECT_EQ(collection_actions(backend).size(), 1u) << "a double-click must not fold";
    // A selection of 4 characters is the whole of "Cats", so typing replaces the old name.
    EXPECT_EQ(page(w,
                   "return [document.activeElement.value, document.activeElement.maxLength, "
                   "document.activeElement.selectionEnd - document.activeElement.selectionStart];"),
              Json::parse(R"(["Cats",40,4])"));
    // The spaces around the name are there to be trimmed: "  Kittens " has to reach the backend as
    // "Kittens".
    page(w, "__t.type(document.activeElement, '  Kittens '); __t.enter(document.activeElement);");
    ASSERT_TRUE(spin_until([&] { return collection_actions(backend).size() == 2; }));
    EXPECT_EQ(collection_actions(backend)[1], Json::parse(R"({"type":"rename","id":"c1","name":"Kittens"})"));
    // The arrow folds at once; the Unsorted header too, with a null id.
    page(w, R"(__t.head("Dogs").querySelector(".fold").click(); __t.head("Unsorted").click();)");
    // One script clicks both, so two actions are awaited together, from 2 to 4. They are then
    // checked in the order of the clicks.
    ASSERT_TRUE(spin_until([&] { return collection_actions(backend).size() == 4; }));
    EXPECT_EQ(collection_actions(backend)[2], Json::parse(R"({"type":"setCollapsed","id":"c2","collapsed":true})"));
    EXPECT_EQ(collection_actions(backend)[3], Json::parse(R"({"type":"setCollapsed","id":null,"collapsed":true})"));

    // A row dragged onto a header files it there; the tooltip names it and the header lights up.
    page(w, R"(__t.dragStart(__t.row("Cy"), __t.head("Dogs"));)");
    // dragStart presses, moves 3 pixels, moves on to the target and leaves the button down. That
    // allows a look at the page in mid-drag; dragEnd releases at the point that dragStart stored.
    ASSERT_TRUE(settled(w, R"(__t.head("Dogs").classList.contains("drop-here"))"));
    EXPECT_EQ(page(w, "return document.querySelector('.drag-tip').textContent;"), "Cy");
    page(w, "__t.dragEnd();");
    ASSERT_TRUE(spin_until([&] { return collection_actions(backend).size() == 5; }));
    EXPECT_EQ(collection_actions(backend)[4], Json::parse(R"({"type":"assign","petKey":"l_cy","collectionId":"c2"})"));
    // The tooltip belongs to the drag and has to go with it, or it would stay on the page after
    // the drop.
    EXPECT_EQ(page(w, "return document.querySelector('.drag-tip') === null;"), true);
    // Onto "New collection": a new collection with that pet, whose name then opens for editing.
    backend.answers["edit_collections"] = "c3";
    // The answer was set to "c3" before the drop, because the page learns the new collection's id
    // from it. It needs that id to know which header to open for editing once the settings arrive.
    page(w, R"(__t.dragStart(__t.row("Bo"), document.querySelector(".new-collection"));)");
    ASSERT_TRUE(settled(w, R"(document.querySelector(".new-collection").classList.contains("drop-here"))"));
    page(w, "__t.dragEnd();");
    ASSERT_TRUE(spin_until([&] { return collection_actions(backend).size() == 6; }));
    EXPECT_EQ(collection_actions(backend)[5],
              Json::parse(R"({"type":"create","name":"New collection","petKey":"l_bo"})"));
    // The backend doesn't make the collection, so the test builds the settings that would follow:
    // the id is the one just answered, and Bo is in it. This object also serves as the page's
    // state for the steps below.
    Json settings = fixture_settings();
    settings["collections"].push_back(
        {{"id", "c3"}, {"name", "New collection"}, {"collapsed", false}, {"pets", {"l_bo"}}});
    // A list scrolled away from the end: the new collection's name field is brought into view.
    page(w, R"(const l = document.querySelector(".roster-list"); l.style.maxHeight = "48px"; l.style.overflowY = "auto";
               l.scrollTop = 0;)");
    // The name field can open only now, when a collection with the answered id is in the page's
    // settings.
    emit(app, "settings-changed", settings);
    ASSERT_TRUE(settled(w, "document.activeElement?.value === 'New collection'"));
    // The list was cut to 48 pixels and scrolled to the top, so a field at the end lies outside it
    // unless the page scrolls. Both edges of the field must be within the list's box.
    EXPECT_EQ(page(w, R"(const l = document.querySelector(".roster-list").getBoundingClientRect();
                         const f = document.activeElement.getBoundingClientRect();
                         return f.top >= l.top && f.bottom <= l.bottom;)"),
              true)
        << "the name field is in view";
    // Gives the list its height back before the later steps work with its rows.
    page(w, R"(document.querySelector(".roster-list").style.maxHeight = "";)");
    page(w, R"(document.activeElement.dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));)");
    ASSERT_TRUE(settled(w, "!document.querySelector('.group-head input')"));
    backend.answers["edit_collections"] = nullptr;
    // The count is still the 6 from before the field opened: leaving it with Escape keeps the name
    // and sends nothing.
    EXPECT_EQ(collection_actions(backend).size(), 6u) << "Escape renames nothing";
    // An empty collection's "Drag pets here" box takes a dropped row as its header does.
    Json with_empty = settings;
    // Birds goes into a copy. Sending the unchanged settings afterwards removes the collection
    // again, and with it the box that would otherwise remain for the later steps.
    with_empty["collections"].push_back({{"id", "c4"}, {"name", "Birds"}, {"collapsed", false}, {"pets", Json::array()}});
    emit(app, "settings-changed", with_empty);
    ASSERT_TRUE(settled(w, "!!document.querySelector('.drag-here')"));
    page(w, R"(__t.dragStart(__t.row("Cy"), document.querySelector(".drag-here"));)");
    ASSERT_TRUE(settled(w, R"(document.querySelector(".drag-here").classList.contains("drop-here"))"));
    page(w, "__t.dragEnd();");
    ASSERT_TRUE(spin_until([&] { return collection_actions(backend).size() == 7; }));
    EXPECT_EQ(collection_actions(backend)[6], Json::parse(R"({"type":"assign","petKey":"l_cy","collectionId":"c4"})"));
    emit(app, "settings-changed", settings);
    ASSERT_TRUE(settled(w, "!document.querySelector('.drag-here')"));
    // A press without a move is a click: it selects.
    page(w, R"(__t.press(__t.row("Cy"));)");
    // The press helper sends pointerdown and pointerup at the same point with no move between
    // them, so no drag can start. The sheet changing to Cy shows that the row took it as a
    // selection.
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === 'Cy'"));

    // The native row menu; a failure of its command shows as an error toast.
    backend.refusals["reveal_pet"] = "no file manager could show it";
    page(w,
         R"(__t.row("<b>Ada</b>").dispatchEvent(new MouseEvent("contextmenu", {bubbles: true, cancelable: true}));)");
    ASSERT_TRUE(menu_open());
    // No pet is out in this fixture, so there is nothing to send home and that entry reads as off;
    // "-" stands for a separator.
    EXPECT_EQ(menu_labels(),
              (Labels{"Summon", "Send Home (off)", "-", "Move to", "-", "Show in file manager", "-", "Delete…"}));
    // Two entries look alike: "New collection" is the collection c3 from the step above, and "New
    // Collection…" is the entry for making another. "Cats" still has its old name since the rename
    // was recorded but not carried out.
    EXPECT_EQ(submenu_labels("Move to"),
              (Labels{"Cats", "Dogs", "New collection", "-", "Unsorted", "New Collection…"}));
    ASSERT_TRUE(choose("Show in file manager"));
    // The command has to have been sent before its arguments can be read; last() is used only once
    // the count says there is a call.
    ASSERT_TRUE(spin_until([&] { return backend.count("reveal_pet") == 1; }));
    EXPECT_EQ(backend.last("reveal_pet")->args, Json::parse(R"({"key":"l_ada"})"));
    EXPECT_TRUE(settled(
        w,
        R"([...document.querySelectorAll(".toast.error")].some((t) => t.textContent === "no file manager could show it"))"));

    // Ticking two rows shows the bulk bar; its menu files both.
    page(w, R"(__t.press(__t.row("Bo"));)");
    // The first press, without a key held, selects Bo alone; the press with Ctrl adds Cy to it.
    // Two pets are then ticked, which is what brings up the bar.
    page(w, R"(__t.press(__t.row("Cy"), {ctrlKey: true});)");
    ASSERT_TRUE(settled(w, "document.querySelector('.bulk-count')?.textContent === '2 selected'"));
    page(w, R"(document.querySelector("[aria-label='More actions']").click();)");
    ASSERT_TRUE(menu_open());
    EXPECT_EQ(menu_labels(), (Labels{"Send home", "Move to", "-", "Delete…"}));
    ASSERT_TRUE(choose_in("Move to", "Cats"));
    // Both pets travel in one assignMany action, so the list grows by one and not by two.
    ASSERT_TRUE(spin_until([&] { return collection_actions(backend).size() == 8; }));
    EXPECT_EQ(collection_actions(backend)[7],
              Json::parse(R"({"type":"assignMany","petKeys":["l_bo","l_cy"],"collectionId":"c1"})"));
    // The menu of a ticked row acts on both.
    page(w, R"(__t.row("Cy").dispatchEvent(new MouseEvent("contextmenu", {bubbles: true, cancelable: true}));)");
    ASSERT_TRUE(menu_open());
    // A ticked row gets the short menu for several pets, without "Show in file manager", which
    // would apply to one pet. Send home is off because neither of the two is out.
    EXPECT_EQ(menu_labels(), (Labels{"Summon", "Send home (off)", "Move to", "Delete…"}));
    ASSERT_TRUE(choose("Summon"));
    ASSERT_TRUE(spin_until([&] { return backend.count("summon_many") == 1; }));
    EXPECT_EQ(backend.last("summon_many")->args, Json::parse(R"({"keys":["l_bo","l_cy"]})"));
    // Several pets to remove: one dialog counts them.
    page(w, "__t.key('Delete');");
    // Both ticked pets are from the library, so the text speaks of deleting alone; the mixed case
    // comes further down.
    ASSERT_TRUE(settled(w, "document.querySelector('.dialog-title')?.textContent === 'Remove 2 pets?'"));
    EXPECT_EQ(page(w, "return document.querySelector('.dialog-body p').textContent;"),
              "Delete 2 pets from Tumbleden. They wait in the Trash for 7 days before they're gone for good.");
    // The focus starts on the answer that changes nothing, so a key pressed too soon removes no
    // pet.
    EXPECT_EQ(page(w, "return document.activeElement.textContent;"), "Cancel");
    page(w, R"(__t.button("Remove").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("remove_many") == 1; }));
    // The call is recorded but the pets stay, as no "library-changed" follows. The steps below
    // still find Bo and Cy in the list.
    EXPECT_EQ(backend.last("remove_many")->args, Json::parse(R"({"keys":["l_bo","l_cy"]})"));
    // Escape clears the ticks, so that the keys tried next start from one selected pet.
    page(w, "__t.key('Escape');");
    ASSERT_TRUE(settled(w, "!document.querySelector('.bulk-bar')"));

    // The keys: Up from Cy selects Bo alone, Shift+Up ticks up to Zed, Delete asks about both.
    page(w, "__t.key('ArrowUp');");
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === 'Bo'"));
    // The rows now run Ada, Zed, Bo, Cy, with Bo in the new collection. From Bo, one step up with
    // Shift therefore adds Zed, which crosses from one collection into another.
    page(w, "__t.key('ArrowUp', {shiftKey: true});");
    ASSERT_TRUE(settled(w, "document.querySelector('.bulk-count')?.textContent === '2 selected'"));
    page(w, "__t.key('Delete');");
    ASSERT_TRUE(settled(w, "document.querySelector('.dialog-title')?.textContent === 'Remove 2 pets?'"));
    // Bo comes from the library and Zed from the zarvo folder. The dialog counts them apart
    // because they meet different ends: one is deleted, the other hidden with its files left in
    // place.
    EXPECT_EQ(page(w, "return document.querySelector('.dialog-body p').textContent;"),
              "Delete 1 pet from Tumbleden and hide 1 Zarvo pet (their files in ~/.zarvo/pets are left alone). "
              "They wait in the Trash for 7 days before they're gone for good.");
    shoot_tab(app, w, "remove-many");
    page(w, R"(__t.button("Cancel").click();)");
    ASSERT_TRUE(settled(w, "!document.querySelector('.dialog')"));
    // One zarvo pet: the hide dialog.
    page(w, R"(__t.press(__t.row("Zed"));)");
    // The plain press also ends the double selection, so the next Delete concerns Zed alone and
    // brings up the dialog for a single pet.
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === 'Zed'"));
    page(w, R"(__t.key("Delete");)");
    ASSERT_TRUE(settled(w, "document.querySelector('.dialog-title')?.textContent === 'Hide pet?'"));
    EXPECT_EQ(page(w, "return document.querySelector('.dialog-body p').textContent;"),
              "Hide “Zed” from Tumbleden? Its files in ~/.zarvo/pets are left alone, and it waits in the Trash for 7 "
              "days.");
    page(w, R"(__t.button("Hide").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("remove_pet") == 1; }));
    // Hiding goes out under the same command as removing; the page sends the key and nothing else,
    // so it is the dialog's wording that differs for a zarvo pet.
    EXPECT_EQ(backend.last("remove_pet")->args, Json::parse(R"({"key":"z_0123456789ab"})"));
    EXPECT_EQ(page(w, "return !!__t.button('Rename');"), false) << "zarvo pets keep their names";

    // The sheet: a rename through the name field; the same name or spaces send nothing.
    page(w, R"(__t.press(__t.row("Cy")); )");
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === 'Cy'"));
    // The first two names must close the field without a command: one is the name the pet has, the
    // other is empty once trimmed. Only "Cyrus" is a real change, so three rounds may lead to just
    // one call.
    for (const char* name : {"Cy", "   ", "Cyrus"}) {
      page(w, R"(__t.button("Rename").click();)");
      ASSERT_TRUE(settled(w, "document.activeElement?.getAttribute('aria-label') === 'Pet name'"));
      EXPECT_EQ(page(w, "return document.activeElement.maxLength;"), 64);
      // dump() writes the name as a quoted string with its escapes, which is valid in the script
      // as it stands.
      page(w, std::string("__t.type(document.activeElement, ") + Json(name).dump() +
                  "); __t.enter(document.activeElement);");
      ASSERT_TRUE(settled(w, "!document.querySelector('.pet-name-field')"));
    }
    // First at least one call, then a pause, then exactly one. Checking for exactly one straight
    // away would miss a second command still on its way from the earlier rounds.
    ASSERT_TRUE(spin_until([&] { return backend.count("rename_pet") >= 1; }));
    wait_ms(200);
    EXPECT_EQ(backend.count("rename_pet"), 1u);
    EXPECT_EQ(backend.last("rename_pet")->args, Json::parse(R"({"key":"l_cy","name":"Cyrus"})"));

    // The run flip of a grid pet, with the note of its run facing.
    page(w, R"(__t.press(__t.row("<b>Ada</b>")); __t.button("Desktop").click();)");
    // Ada's run facing has row 1 to the left and row 2 to the right, which is what the note about
    // swapped rows tells the user.
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === '<b>Ada</b>'"));
    EXPECT_EQ(page(w, "return document.querySelector('.sheet-panel .sheet-note').textContent;"),
              "Run rows were swapped; fixed.");
    page(w, R"(document.querySelector(".sheet-panel input[type=checkbox]").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("set_run_flipped") == 1; }));
    // The fixture's list of flipped pets is empty, so the box starts unticked and one click must
    // ask for true.
    EXPECT_EQ(backend.last("set_run_flipped")->args, Json::parse(R"({"key":"l_ada","flipped":true})"));
    // Its facts.
    page(w, R"(__t.button("Info").click();)");
    ASSERT_TRUE(settled(w, "!!document.querySelector('.facts')"));
    // 2288 is 11 rows of 208 pixels, in line with the V2 sheet. The collection is named once
    // although it lists Ada twice, and the ID is the key without its prefix.
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.facts dt, .facts dd')].map((e) => e.textContent);"),
              Json::parse(R"(["Collection","Cats","Format","Zarvo sheet, V2","Sheet","1536×2288 · 11 rows","Kind","cat",
                              "From","Tumbleden library","ID","ada"])"));
    EXPECT_EQ(page(w, "return document.querySelector('.sheet-description').textContent;"), "A cat who <i>naps</i>.");
    shoot_tab(app, w, "info");

    // The facing of an animation pet, and its preview playing.
    page(w, R"(__t.press(__t.row("Bo")); __t.button("Desktop").click();)");
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === 'Bo'"));
    // The facing buttons are awaited before the click, as the sheet has to be drawn anew for Bo,
    // whose layout offers a facing where a grid pet has the run flip.
    ASSERT_TRUE(settled(w, R"(!!__t.button("◀ Left"))"));
    page(w, R"(__t.button("◀ Left").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("set_pet_facing") == 1; }));
    EXPECT_EQ(backend.last("set_pet_facing")->args, Json::parse(R"({"key":"l_bo","faces":"left"})"));
    EXPECT_EQ(page(w, "return document.querySelector('.preview-row-name').textContent;"), "Animation");
    // One button for each of the four frames in Bo's single row.
    EXPECT_EQ(page(w, "return document.querySelectorAll('.frame-btn').length;"), 4);
    // The cell the stage shows: the sheet moves one 32-pixel cell left each frame.
    const std::string cell = "return document.querySelector('.stage-sprite img').style.transform;";
    // One reading can't tell a playing preview from a stopped one. Positions are gathered in a set
    // until three different ones have been seen, out of the four a sheet of four cells can give.
    std::set<std::string> seen;
    spin_until([&] {
      seen.insert(page(w, cell).get<std::string>());
      return seen.size() >= 3;
    });
    EXPECT_GE(seen.size(), 3u) << "the preview does not play";
    // A frame button holds that frame.
    page(w, R"(document.querySelector("[aria-label='Hold frame 2']").click();)");
    // The button offers to play, so holding a frame has stopped the preview.
    ASSERT_TRUE(settled(w, "document.querySelector('.play').textContent === 'Play'"));
    // A frame lasts 80 ms, so a preview that went on playing would have moved at least three
    // frames in this time and the position below would no longer be frame 2.
    wait_ms(300);
    EXPECT_EQ(page(w, "return document.querySelector('.frame-pos').getAttribute('aria-label');"), "2 / 4");
    // Frame 2 has index 1, so the sheet is moved left by one cell of 32 pixels. The number strip
    // moves by one line of 20 pixels in the same way.
    EXPECT_EQ(page(w, cell), "translate(-32px, 0px)");
    EXPECT_EQ(page(w, "return document.querySelector('.frame-pos-strip').style.transform;"), "translateY(-20px)");
  });
}

// The Care panel: hearts, mood and meters, the buttons with their changes, tooltips and preview,
// what a refusal shows, a pet not out, one without needs, care off; and the pet list's bubble.
TEST(PetsTab, CarePanelFeedsPlaysAndSaysWhyNot) {
  Backend backend;
  Json snapshot = fixture_snapshot(fixture_pets());
  // Ada is the one pet out. Bo has needs but isn't out, and Cy has neither, so the three cases the
  // panel tells apart are there from the start.
  snapshot["instances"] = Json::parse(
      R"([{"id": "0a0b0c0d", "petKey": "l_ada", "scale": 1, "x": null, "y": null, "stay": false, "lane": "bottom"}])");
  snapshot["care"] = Json::parse(R"({"l_ada": {"food": 62, "energy": 40, "fun": 20, "bond": 45, "asleep": false},
                                      "l_bo": {"food": 90, "energy": 90, "fun": 90, "bond": 150, "asleep": true}})");
  backend.snapshot = snapshot;
  // Care commands succeed but change no numbers here. The meters stay at the snapshot's values
  // until the test emits "care-changed", which keeps the sums below fixed.
  backend.answers["care_action"] = nullptr;
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_EQ(page(w, kHelpers), true);
    ASSERT_TRUE(settled(w, "document.querySelectorAll('.pet-row').length === 4"));
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care-bubble')].map((b) => b.textContent);"),
              Json::parse(R"(["Bored"])")) << "only the pet out, by its lowest need";

    page(w, R"(__t.press(__t.row("<b>Ada</b>"));)");
    ASSERT_TRUE(settled(w, "!!document.querySelector('.care-buttons')")) << "the sheet opens on Care";
    // A bond of 45 shows as 1.5 hearts, so 30 points make a heart and 150 fill all five.
    EXPECT_EQ(page(w, "return document.querySelector('.care .hearts').title;"), "Bond: 1.5 of 5 hearts");
    EXPECT_EQ(page(w, "return document.querySelector('.care .mood').textContent;"), "Bored");
    // Fun at 20 is marked low and energy at 40 is not, so the limit lies between them. The same
    // low fun gives the mood "Bored".
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care .meter')].map((m) => [m.title, m.classList.contains('low')]);"),
              Json::parse(R"([["Food: 62",false],["Energy: 40",false],["Fun: 20",true]])"));
    // The titles state what each action changes. Losses are written with the minus sign U+2212 and
    // not a hyphen; the raw string leaves the escape as it is for the JSON parser to turn into the
    // character.
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care-button')].map((b) => [b.querySelector('.care-label').textContent, b.title, b.disabled]);"),
              Json::parse(R"([["Snack","Food +15, Fun +3",false],["Meal","Food +40, Energy +5",false],
                              ["Treat","Food +10, Fun +15",false],["Play","Food \u22123, Energy \u22128, Fun +20",false],
                              ["Nap","Energy refills while it sleeps",false]])"));
    // The helper finds a button by its whole text, and the label and the changes follow one
    // another without spaces. "Meal", "Food +40" and "Energy +5" therefore make "MealFood
    // +40Energy +5", and a changed amount breaks the lookup as well.
    EXPECT_EQ(page(w, "return [...__t.button('MealFood +40Energy +5').querySelectorAll('.care-changes span')].map((s) => s.textContent);"),
              Json::parse(R"(["Food +40","Energy +5"])"));

    // Pointing at Meal previews it: food to 100, energy to 45.
    page(w, R"(__t.button("MealFood +40Energy +5").dispatchEvent(new PointerEvent("pointerover", {bubbles: true}));)");
    ASSERT_TRUE(settled(w, "document.querySelectorAll('.care .meter-gain').length === 2"));
    // The gain is what the meter can still take. Food at 62 plus 40 would be 102, so it is cut at
    // 100 and the bar shows 38; energy goes from 40 to 45 and shows the full 5.
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care .meter-gain')].map((g) => g.style.width);"),
              Json::parse(R"(["38%","5%"])"));
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care .heart')].map((h) => h.getBoundingClientRect().width);"),
              Json::parse("[14,14,14,14,14]")) << "no other rule of the page reaches the hearts";
    page(w, "document.querySelector('.care-buttons').scrollIntoView({block: 'end'});");
    shoot_tab(app, w, "care");
    // The preview has to leave with the pointer. Waiting for it also ensures that the click below
    // starts from the plain meters.
    page(w, R"(__t.button("MealFood +40Energy +5").dispatchEvent(new PointerEvent("pointerout", {bubbles: true}));)");
    ASSERT_TRUE(settled(w, "document.querySelectorAll('.care .meter-gain').length === 0"));

    page(w, R"(__t.button("MealFood +40Energy +5").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("care_action") == 1; }));
    // The page sends the kind of food and no amounts; what a meal adds is for the backend to
    // apply.
    EXPECT_EQ(backend.last("care_action")->args, Json::parse(R"({"key":"l_ada","action":{"type":"feed","food":"meal"}})"));
    page(w, R"(__t.button("Nap").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("care_action") == 2; }));
    EXPECT_EQ(backend.last("care_action")->args["action"], Json::parse(R"({"type":"sleep"})"));

    // A refusal is an error toast with its sentence.
    backend.answers.erase("care_action");
    // The null answer from before is taken away first, so that the refusal is the one reply set
    // for this command.
    backend.refusals["care_action"] = "Not hungry right now.";
    page(w, R"(__t.button("SnackFood +15Fun +3").click();)");
    ASSERT_TRUE(settled(w, "__t.toasts().includes('Not hungry right now.')"));
    EXPECT_EQ(page(w, "return document.querySelector('.toast').classList.contains('error');"), true);

    // The needs follow "care-changed": asleep, feed and play are off; waking tells what it costs.
    emit(app, "care-changed", Json::parse(R"({"l_ada": {"food": 62, "energy": 40, "fun": 20, "bond": 45, "asleep": true}})"));
    ASSERT_TRUE(settled(w, "document.querySelector('.care .mood').textContent === 'Sleeping'"));
    // The four ways to feed and play are off with the reason as their title. The fifth button
    // stays on, as it is now the one that wakes the pet, and its title names the price because
    // energy is at 40 and not yet refilled.
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care-button')].map((b) => [b.title, b.disabled]);"),
              Json::parse(R"([["It's asleep",true],["It's asleep",true],["It's asleep",true],["It's asleep",true],
                              ["Not rested yet: Fun \u22125",false]])"));
    EXPECT_EQ(page(w, "return document.querySelector('.care .sheet-note').textContent;"),
              "Sleeping it off; it wakes up once it's rested.");
    // The bubble in the list follows the same event as the panel: sleep now takes the place of
    // "Bored", although fun is still 20.
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care-bubble')].map((b) => b.textContent);"),
              Json::parse(R"(["Asleep"])"));
    page(w, "document.querySelector('.care-buttons').scrollIntoView({block: 'end'});");
    shoot_tab(app, w, "care-asleep");

    // A pet with needs that is not out; one without needs.
    page(w, R"(__t.press(__t.row("Cy"));)");
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === 'Cy'"));
    // There is no care entry for Cy, so the panel has no meters or buttons to show and says how to
    // begin.
    EXPECT_EQ(page(w, "return document.querySelector('.sheet-panel .sheet-note').textContent;"),
              "Summon Cy to start looking after it.");
    emit(app, "care-changed", Json::parse(R"({"l_cy": {"food": 50, "energy": 60, "fun": 70, "bond": 0, "asleep": false}})"));
    ASSERT_TRUE(settled(w, "!!document.querySelector('.care-buttons')"));
    // The needs alone don't turn the buttons on: Cy has them now but is still not out. Each button
    // is off and names the step that is missing, even though its energy and food leave room for
    // more.
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care-button')].every((b) => b.disabled && b.title === 'Summon Cy first');"),
              true);
    EXPECT_EQ(page(w, "return [...document.querySelectorAll('.care .sheet-note')].map((n) => n.textContent);"),
              Json::parse(R"(["Summon Cy to feed it and play."])"));

    // Care off: what it would give, and the way to turn it on.
    Json off = fixture_settings();
    off["care"] = false;
    emit(app, "settings-changed", off);
    ASSERT_TRUE(settled(w, "!!document.querySelector('.care-off')"));
    // The text is that of the heading, the paragraph and the button read together, which is why
    // there is no space where they meet.
    EXPECT_EQ(page(w, "return document.querySelector('.care-off').textContent;"),
              "Pet care is offTurn it on to feed your pets, play with them and earn their hearts. Well-cared-for "
              "heroes fight harder in the Quest.Open Settings");
    EXPECT_EQ(page(w, "return document.querySelectorAll('.care-bubble').length;"), 0);
    page(w, R"(__t.button("Open Settings").click();)");
    // The button leads past the start of the settings to the section where care is turned on.
    EXPECT_TRUE(settled(w, "document.querySelector('.settings-page h1')?.textContent === 'Pets'"));
  });
}

// Starts with an empty library, so that the welcome shows, and then grows it through
// "library-changed" events. As in the roster test, the later steps rest on the pets and settings
// the earlier ones left.
TEST(PetsTab, WelcomeSearchSortAndConflicts) {
  Backend backend;
  backend.snapshot = fixture_snapshot(Json::array());
  // Both answers report that nothing was found, so the two buttons of the welcome must explain
  // themselves with a toast and not appear dead.
  backend.answers["add_starters"] = Json::parse(R"({"imported": [], "errors": [], "conflicts": []})");
  backend.answers["rescan"] = 0;
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_EQ(page(w, kHelpers), true);
    ASSERT_TRUE(settled(w, "document.querySelector('.empty-title')?.textContent === 'No pets yet'"));
    emit(app, "trash-changed", Json::array({{{"id", "t1"}}, {{"id", "t2"}}}));
    // The raw string needs a delimiter of its own, since the script contains a closing bracket
    // followed by a quote, which would end a plain one too early.
    ASSERT_TRUE(settled(w, R"js(!!__t.button("Trash (2)"))js"));
    shoot_tab(app, w, "welcome");

    // Starters already there; nothing in the Zarvo folder.
    page(w, R"(__t.button("Add the starter pets").click();)");
    ASSERT_TRUE(settled(w, "__t.toasts().includes('The starter pets are already in your roster.')"));
    page(w, R"(__t.button("Look in ~/.zarvo/pets").click();)");
    // The toast names the folder from the snapshot's zarvoDir, while the button's own text has a
    // fixed path.
    ASSERT_TRUE(settled(w, "__t.toasts().includes('No pets found in /srv/zarvo/pets.')"));

    // A second press while the starters are on their way only says so; the report selects the
    // last pet and the first comes out.
    backend.hold.insert("add_starters");
    page(w, R"(__t.button("Add the starter pets").click(); __t.button("Add the starter pets").click();)");
    ASSERT_TRUE(settled(w, "__t.toasts().includes('Adding the starter pets…')"));
    // One call is from the first try and one from the first of the two new presses. The command is
    // held without an answer, so the second press finds it under way and must not send a third.
    EXPECT_EQ(backend.count("add_starters"), 2u);
    // The pets are in the page's list before the report arrives, so that the keys in the report
    // can be found when the page selects one and summons the other.
    emit(app, "library-changed", fixture_pets());
    // Waits until the backend holds the request, as there must be an entry before the next line
    // answers it.
    ASSERT_TRUE(spin_until([&] { return backend.held["add_starters"].size() == 1; }));
    backend.held["add_starters"][0].ok(
        Json::parse(R"({"imported": ["l_ada", "l_cy"], "errors": [], "conflicts": []})"));
    // The report lists l_ada and then l_cy: the last is selected, the first is summoned.
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent === 'Cy'"));
    ASSERT_TRUE(spin_until([&] { return backend.count("summon") == 1; }));
    EXPECT_EQ(backend.last("summon")->args, Json::parse(R"({"key":"l_ada"})"));
    EXPECT_TRUE(settled(w, "__t.toasts().includes('Imported 2 pets')"));

    // Eight pets bring the search and the sort bar.
    Json pets = fixture_pets();
    // Three here and the odd one below make eight with the four of the fixture, one more than the
    // seven that do without search and sort bar.
    for (const char* name : {"Eel", "Fig", "Gus"})
      pets.push_back(grid_pet(std::string("l_") + name, name, "library", 1, nullptr, ""));
    // A key with the characters URLs and selectors care about, a name of one long word behind a
    // right-to-left override, a sheet that does not load.
    pets.push_back(grid_pet("l_a?#%\"'", "\u202e" + std::string(400, 'W'), "library", 1, nullptr, "data:image/png,x"));
    emit(app, "library-changed", pets);
    ASSERT_TRUE(settled(w, "!!document.querySelector('.search') && !!document.querySelector('.roster-bar')"));
    // Found by a part of its text: the full name begins with an invisible character and is too
    // long to spell out for the row helper, which compares whole names.
    page(w, R"(__t.press([...document.querySelectorAll(".pet-row")].find((r) => r.textContent.includes("WWWW")));)");
    // The override counts as one character and the letters as 400, so the name has reached the
    // sheet uncut.
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent.length === 401"));
    // The sheet's URL holds no picture, and the stage has to say so in place of playing it.
    ASSERT_TRUE(settled(w, "!!document.querySelector('.stage-note')"));
    // A word with no place to break would push the layout wide. The tab must not scroll sideways
    // and the list must keep within 340 pixels.
    EXPECT_EQ(page(w, R"(const tab = document.querySelector(".pets-tab"), roster = document.querySelector(".roster");
                         return [tab.scrollWidth <= tab.clientWidth, roster.getBoundingClientRect().width <= 340];)"),
              Json::parse("[true,true]"));
    // Shows that the keys still find the neighbouring row from this key, whose characters would
    // break a selector built from it without escaping.
    page(w, "__t.key('ArrowUp');");
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-name')?.textContent.length < 401"));
    page(w, "__t.type(document.querySelector('.search'), 'zz');");
    ASSERT_TRUE(settled(w, "document.querySelector('.roster-empty')?.textContent === 'No pet called “zz”.'"));
    // The query is trimmed and its case ignored: " FIG " finds Fig and nothing else.
    page(w, "__t.type(document.querySelector('.search'), ' FIG ');");
    ASSERT_TRUE(settled(w, "JSON.stringify(__t.rows()) === '[\"Fig\"]'"));
    // Results are shown as one flat list, without the collections' headers.
    EXPECT_EQ(page(w, "return document.querySelectorAll('.group-head').length;"), 0);
    page(
        w,
        R"(document.querySelector('.search').dispatchEvent(new KeyboardEvent("keydown", {key: "Escape", bubbles: true}));)");
    // Escape empties the search, and the full list of eight returns.
    ASSERT_TRUE(settled(w, "__t.rows().length === 8"));
    shoot_tab(app, w, "eight");

    // A refused sort change goes back and says why.
    backend.refuse_settings = "Tumbleden couldn't save your settings.";
    // The refusal is set before the choice. The page shows a new order at once or not, but after
    // the refusal it must be back at the old one.
    page(w, R"(document.querySelector(".sort-btn").click();)");
    ASSERT_TRUE(menu_open());
    EXPECT_EQ(menu_labels(), (Labels{"Name", "Recently added", "Out first"}));
    ASSERT_TRUE(choose("Recently added"));
    ASSERT_TRUE(spin_until([&] { return backend.count("update_settings") == 1; }));
    // The whole settings object is sent, with the new sort in it, so the command is tried before
    // it is refused.
    EXPECT_EQ(backend.last("update_settings")->args["settings"]["rosterSort"], "added");
    ASSERT_TRUE(settled(w, "__t.toasts().includes('Tumbleden couldn\\'t save your settings.')"));
    EXPECT_TRUE(settled(w, "document.querySelector('.sort-btn').getAttribute('aria-label') === 'Sort: Name'"));
    // An accepted filter change stays.
    backend.refuse_settings.clear();
    // With the refusal cleared the same kind of change goes through, and the second call brings
    // the total to 2. The button staying checked shows that the going back belongs to failures
    // alone.
    page(w, R"(__t.button("Home").click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("update_settings") == 2; }));
    EXPECT_TRUE(settled(w, R"(__t.button("Home").getAttribute("aria-checked") === "true")"));

    // The conflict dialog's three answers, from a dropped file.
    const Json conflict = Json::parse(R"({"path": "/tmp/in/ada.zarvo-pet.zip", "id": "ada", "displayName": "Ada 2",
        "existingName": "Ada", "existingSource": "library", "existingKey": "l_ada", "existingThumbUrl": null})");
    // Three conflicts with the same pet that differ in their file, so that each dialog can be told
    // from the others by the file name in its text.
    Json three = Json::array();
    for (const char* file : {"/tmp/in/a.zip", "/tmp/in/b.zip", "/tmp/in/c.zip"}) {
      Json c = conflict;
      c["path"] = file;
      three.push_back(c);
    }
    backend.answers["import_paths"] = {{"imported", Json::array()}, {"errors", Json::array()}, {"conflicts", three}};
    // The first import asks and gets the three conflicts. An import sent again with a decision
    // must not report them once more, or the dialogs would go round without end, so from then on
    // the answer is an empty report.
    backend.on_call = [&](const testing::Call& c) {
      if (c.command == "import_paths" && c.args["policy"] != "ask")
        backend.answers["import_paths"] = Json::parse(R"({"imported": [], "errors": [], "conflicts": []})");
    };
    emit(app, "shell:drag-drop", Json::parse(R"({"paths": ["/tmp/in/three"], "position": {"x": 10, "y": 10}})"));
    ASSERT_TRUE(settled(w, "document.querySelector('.dialog-title')?.textContent === 'Replace pet?'"));
    // The text shows the file's name without its folder, and the name of the pet already there,
    // not "Ada 2" from the file.
    EXPECT_EQ(page(w, "return document.querySelector('.dialog .lead').textContent;"),
              "“Ada” is already in your library with the same id (ada) as a.zip.");
    // The dialogs come one after another: the text ending in b.zip shows that the first is settled
    // and the next has taken its place. Each answer is given only after that change, or it could
    // land on the dialog before.
    page(w, R"(__t.button("Skip").click();)");
    ASSERT_TRUE(settled(w, "document.querySelector('.dialog .lead')?.textContent.endsWith('b.zip.')"));
    page(w, R"(__t.button("Keep both").click();)");
    ASSERT_TRUE(settled(w, "document.querySelector('.dialog .lead')?.textContent.endsWith('c.zip.')"));
    page(w, R"(__t.button("Replace").click();)");
    ASSERT_TRUE(settled(w, "!document.querySelector('.dialog')"));
    Json imports = Json::array();
    for (const testing::Call& c : backend.calls)
      if (c.command == "import_paths") imports.push_back(c.args);
    // Two of the three answers lead to a new import, each for its own file with its own policy.
    // Skip sends nothing, so a.zip doesn't appear again after the first call.
    EXPECT_EQ(imports, Json::parse(R"([{"paths":["/tmp/in/three"],"policy":"ask"},
                                       {"paths":["/tmp/in/b.zip"],"policy":"keepboth"},
                                       {"paths":["/tmp/in/c.zip"],"policy":"replace"}])"));
  });
}

// Pictures only: the states a new user met, in both themes, for looking at. Without
// TUMBLEDEN_SCREENSHOTS there is nothing to look at.
TEST(PetsTab, PicturesOfAPetOutAnEmptyCollectionAndNoRemoval) {
  if (!std::getenv("TUMBLEDEN_SCREENSHOTS")) GTEST_SKIP() << "set TUMBLEDEN_SCREENSHOTS to a folder";
  Backend backend;
  backend.snapshot = fixture_snapshot(fixture_pets());
  // With removal not possible, Delete still opens a dialog, and that dialog is one of the states
  // to be pictured.
  backend.snapshot["canRemove"] = false;
  // The scale of 0.85 is what the slider must show as 85%; Cy has to be out for its size on the
  // desktop to count.
  backend.snapshot["instances"] = Json::array({{{"id", 1}, {"petKey", "l_cy"}, {"scale", 0.85}}});
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_EQ(page(w, kHelpers), true);
    ASSERT_TRUE(settled(w, "document.querySelectorAll('.pet-row').length === 4"));
    // The Size slider of a pet out shows its size on the desktop.
    page(w, R"(__t.press(__t.row("Cy"));)");
    ASSERT_TRUE(settled(w, "document.querySelector('.sheet-slider output')?.textContent === '85%'"));
    shoot_tab(app, w, "size-of-a-pet-out");
    // Removing while the program can't.
    page(w, "__t.key('Delete');");
    ASSERT_TRUE(settled(w, "!!document.querySelector('.dialog')"));
    shoot_tab(app, w, "cannot-remove");
    // Closes the dialog with its first button, so it doesn't cover the tab in the pictures that
    // follow.
    page(w, R"(document.querySelector(".dialog button").click();)");
    ASSERT_TRUE(settled(w, "!document.querySelector('.dialog')"));
    // An empty collection's drop box.
    Json with_empty = fixture_settings();
    with_empty["collections"].push_back({{"id", "c4"}, {"name", "Birds"}, {"collapsed", false}, {"pets", Json::array()}});
    emit(app, "settings-changed", with_empty);
    ASSERT_TRUE(settled(w, "!!document.querySelector('.drag-here')"));
    // The settings with Birds are passed along because shoot_tab sends settings of its own for
    // each theme. With the default ones the empty collection, and its box, would be gone before
    // the first picture.
    shoot_tab(app, w, "drag-pets-here", with_empty);
  });
}

}  // namespace
}  // namespace tumbleden
