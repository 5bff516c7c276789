// notes_save: ids, the size and count limits, unchanged saves and the manager's event.
#include "habits/notes.hpp"

#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "base/persist.hpp"
#include "app/state.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::habits {
namespace {

using json::Json;

NoteBook book_of(std::string_view text) {
  NoteBook b;
  b.fields = Json::parse(text);
  return b;
}

TEST(NotesSave, IdsComeAboveEveryIdAndNextId) {
  NoteBook fresh;
  auto first = store_note(fresh, std::nullopt, "a", 10);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->note, Json::parse(R"({"id": 0, "text": "a", "created": 10, "updated": 10})"));
  EXPECT_EQ(fresh.fields["nextId"], 1);

  NoteBook b =
      book_of(R"({"notes": [{"id": 7, "text": "x", "created": 1, "updated": 1}, [9, "y", 1, 1]], "nextId": 3})");
  EXPECT_EQ(store_note(b, std::nullopt, "z", 5)->note["id"], 10);
  EXPECT_EQ(b.fields["nextId"], 11);
  EXPECT_EQ(store_note(b, 42u, "w", 5)->note["id"], 42);
  EXPECT_EQ(b.fields["nextId"], 43);

  // At the top of the range a new note takes the lowest free id, never one a note holds.
  NoteBook top = book_of(R"({"notes": [{"id": 4294967295, "text": "x", "created": 1, "updated": 1},
      {"id": 0, "text": "y", "created": 1, "updated": 1}], "nextId": 4294967295})");
  EXPECT_EQ(store_note(top, std::nullopt, "z", 5)->note["id"], 1);
  EXPECT_EQ(store_note(top, std::nullopt, "w", 5)->note["id"], 2);
  EXPECT_EQ(top.fields["nextId"], 4294967295u);
}

TEST(NotesSave, ChangesOnlyWhatDiffers) {
  NoteBook b = book_of(R"({"notes": [{"id": 2, "text": "same", "created": 1, "updated": 1}], "nextId": 3})");
  auto same = store_note(b, 2u, "same", 50);
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->note["updated"], 1);
  auto edited = store_note(b, 2u, "new", 50);
  EXPECT_TRUE(edited->changed);
  EXPECT_EQ(edited->note["updated"], 50);
  EXPECT_EQ(edited->note["created"], 1);
  EXPECT_EQ(b.fields["notes"].size(), 1u);
  EXPECT_TRUE(store_note(b, std::nullopt, " \n ", 50).ok()) << "blank text is stored as sent";
}

TEST(NotesSave, RefusesTooLongTooManyAndBrokenText) {
  NoteBook b;
  EXPECT_TRUE(store_note(b, std::nullopt, std::string(kMaxNoteBytes, 'a'), 1).ok());
  std::string multi;
  while (multi.size() <= kMaxNoteBytes) multi += "é";
  for (const std::string& text : {std::string(kMaxNoteBytes + 1, 'a'), multi}) {
    auto r = store_note(b, 0u, text, 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "That note is too long to save. Split it into smaller notes.");
  }
  const Json before = b.fields;
  EXPECT_FALSE(store_note(b, std::nullopt, "bad \xff byte", 1).ok());
  EXPECT_EQ(b.fields, before);

  NoteBook full;
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(store_note(full, std::nullopt, "n", 1).ok());
  auto more = store_note(full, std::nullopt, "n", 1);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error(), "You have 2000 notes already. Delete some to make room.");
  EXPECT_TRUE(store_note(full, 5u, "edited", 2).ok()) << "existing notes can still change";
  EXPECT_EQ(store_note(full, 5u, std::string(kMaxNoteBytes + 1, 'a'), 2).error(),
            "That note is too long to save. Split it into smaller notes.")
      << "too long is said before too many";
}

TEST(NotesSave, TheManagerHearsOfNotesFromOtherWindows) {
  testing::TempHome home;
  testing::FakeApp app;
  auto state = std::make_shared<AppState>(StatePaths::in(home.config_dir(), home.data_dir()));
  app.manage(state);
  const std::string capture = "capture", manager = "manager";
  const std::optional<std::string> none;
  CommandContext from_capture{app, *state, capture, none};
  CommandContext from_manager{app, *state, manager, none};

  auto saved = notes_save(from_capture, std::nullopt, "milk");
  ASSERT_TRUE(saved.ok());
  auto events = app.events_named("notes-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].to, "manager");
  EXPECT_EQ(Json::parse(events[0].payload), *saved);
  ASSERT_TRUE(notes_save(from_manager, 0u, "milk and eggs").ok());
  ASSERT_TRUE(notes_save(from_capture, 0u, "milk and eggs").ok());  // unchanged: nothing written or sent
  EXPECT_EQ(app.events_named("notes-changed").size(), 1u);
  ASSERT_TRUE(persist::wait_for_saver());
  Json file = Json::parse(persist::read_whole_file(state->paths.notes).bytes);
  EXPECT_EQ(file["notes"][0]["text"], "milk and eggs");
}

}  // namespace
}  // namespace tumbleden::habits
