// notes.json read strictly and written in its one form, and the changes notes_save and
// notes_delete make to the book.
#include "habits/note_book.hpp"

#include <gtest/gtest.h>

namespace tumbleden::habits {
namespace {

using json::Json;

// store_note's two refusals are compared with these texts word for word, so a change in its
// wording has to be made here too.
const std::string kTooLong = "That note is too long to save. Split it into smaller notes.";
const std::string kTooMany = "You have 2000 notes already. Delete some to make room.";

// Reads text that the caller expects to be good. A gtest ASSERT cannot be used in a function that
// returns a value, so a refusal is recorded with EXPECT and an empty book is handed back, letting
// the caller's own comparison go on.
NoteBook read(std::string_view text) {
  Result<NoteBook> r = parse_notes_file(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r ? "" : r.error());
  return r ? *r : NoteBook{};
}

// The book and a note may each be an object or an array. An array gives the values by place: notes
// then nextId for the book, and id, text, created, updated for a note. A book without notes reads
// as empty, and one without nextId gets 0.
TEST(NotesFile, ReadsEveryFormAndSkipsUnknownKeys) {
  // nextId stays 3 although the notes hold ids 7 and 9: reading does not raise it. store_note
  // makes up for that when it picks an id.
  const NoteBook two{{{7, "x", 1, 2}, {9, "y", 3, 4}}, 3};
  struct Case {
    std::string text;
    NoteBook book;
  } cases[] = {
      {"{}", {}},
      {" \t\r\n[] \n", {}},
      {R"({"nextId": 3, "notes": [{"updated": 2, "id": 7, "text": "x", "created": 1, "colour": "red"},
          [9, "y", 3, 4]], "theme": {"a": [1]}})",
       two},
      {R"([[[7, "x", 1, 2], {"id": 9, "text": "y", "created": 3, "updated": 4}], 3])", two},
      {R"([[[7, "x", 1, 2]]])", {{{7, "x", 1, 2}}, 0}},
      {R"({"notes": [{"id": 4294967295, "text": "\u00e9\n", "created": 18446744073709551615, "updated": 0}]})",
       {{{4294967295u, "é\n", 18446744073709551615u, 0}}, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.book) << c.text;
}

TEST(NotesFile, RefusesWhatIsNotExactlyANoteBook) {
  // Leaves out "updated" and the braces, so a case can stay one field short or add a second "id"
  // after it.
  const std::string note = R"("id": 1, "text": "a", "created": 1)";
  const std::string cases[] = {
      "",
      "  \n",
      "{" R"("notes": [{)" + note + "}]}",                                   // no "updated"
      R"({"notes": [{"id": -1, "text": "a", "created": 1, "updated": 1}]})",
      R"({"notes": [{"id": 1.5, "text": "a", "created": 1, "updated": 1}]})",
      R"({"notes": [{"id": 1e3, "text": "a", "created": 1, "updated": 1}]})",
      R"({"notes": [{"id": 4294967296, "text": "a", "created": 1, "updated": 1}]})",
      R"({"notes": [{"id": 1, "text": null, "created": 1, "updated": 1}]})",
      "{" R"("notes": [{)" + note + R"(, "updated": 1, "id": 2}]})",         // a key twice in a note
      R"({"nextId": 1, "nextId": 2})",                                       // ... and in the book
      "\xEF\xBB\xBF{}",                                                      // a byte-order mark
      "{} x",
      "{}{}",
      R"({"notes": null})",
      R"({"nextId": "3"})",
      R"({"notes": [[1, "a", 1]]})",
      R"({"notes": [[1, "a", 1, 1, 1]]})",
      R"([[], 0, 0])",
      R"("notes")",
      std::string(200, '[') + std::string(200, ']'),
      "{\"notes\": [{" + note + ", \"updated\": 1, \"x\": " + std::string(200, '[') + std::string(200, ']') + "}]}",
  };
  // These texts need only be refused; the table below also pins the wording for some of them.
  for (const std::string& text : cases) EXPECT_FALSE(parse_notes_file(text).ok()) << text;

  // The fault and its place are named.
  const std::pair<std::string, std::string> faults[] = {
      {"{\"notes\": [{" + note + "}]}", "missing field `updated` at line 1 column 13"},
      {R"({"notes": [[1, "a", 1]]})", "invalid length 3, expected struct Note with 4 elements at line 1 column 13"},
      {R"([[], 0, 0])", "trailing characters at line 1 column 10"},
      {R"({"notes": [{"id": 1, "text": null, "created": 1, "updated": 1}]})",
       "invalid type: null, expected a string at line 1 column 34"},
      {R"({"notes": [{"id": -1, "text": "a", "created": 1, "updated": 1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"nextId": 1, "nextId": 2})", "duplicate field `nextId` at line 1 column 23"},
  };
  // Columns count from 1 and point just past what is at fault. In the null case the word null
  // fills columns 30 to 33, so the error says 34. For a note with a missing field or a wrong
  // length it is the column after its opening bracket: the bracket is at 12, the error says 13.
  for (const auto& [text, error] : faults) {
    Result<NoteBook> r = parse_notes_file(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

TEST(NotesFile, WritesItsOneFormThatReadsBack) {
  EXPECT_EQ(write_notes_file({}), "{\n  \"notes\": [],\n  \"nextId\": 0\n}");
  // Id 0 is a real id and has to be written like the others. The second text mixes a quote, a
  // backslash, control characters with and without a short escape, and characters beyond ASCII.
  const NoteBook book{{{0, "milk", 10, 12}, {5, "a \"q\" \\ \b\f\n\r\t\x01\x1f\x7f é 猫", 1, 2}}, 6};
  const std::string text = write_notes_file(book);
  // 105 characters run from the start of the file through the comma that follows the first note.
  EXPECT_EQ(text.substr(0, 105),
            "{\n  \"notes\": [\n    {\n      \"id\": 0,\n      \"text\": \"milk\",\n      \"created\": 10,\n"
            "      \"updated\": 12\n    },");
  // The same bytes the shared writer gives the same record.
  Json expected = {{"notes", Json::array()}, {"nextId", 6}};
  // Json writes keys in the order they were added, so this order has to match the one
  // write_notes_file uses.
  for (const Note& n : book.notes)
    expected["notes"].push_back({{"id", n.id}, {"text", n.text}, {"created", n.created}, {"updated", n.updated}});
  EXPECT_EQ(text, *json::to_pretty(expected));
  EXPECT_EQ(read(text), book);
  EXPECT_EQ(note_to_json(book.notes[0]).dump(), R"({"id":0,"text":"milk","created":10,"updated":12})");
}

TEST(NotesFile, BlankNotesAreDropped) {
  // Blank covers Unicode spaces too: note 3 holds a no-break space, an ideographic space and a
  // line separator. Note 4 keeps the spaces around its letter, and the next id stays 9.
  NoteBook book{{{1, "", 1, 1}, {2, " \t\n\r", 1, 1}, {3, "\u00a0\u3000\u2028", 1, 1}, {4, " a ", 1, 1}}, 9};
  drop_blank_notes(book);
  EXPECT_EQ(book, (NoteBook{{{4, " a ", 1, 1}}, 9}));
}

TEST(StoreNote, GivesIdsNoNoteHas) {
  NoteBook fresh;
  EXPECT_EQ(store_note(fresh, std::nullopt, "a", 10)->note, (Note{0, "a", 10, 10}));
  EXPECT_EQ(fresh.next_id, 1u);
  ASSERT_TRUE(delete_notes(fresh, 0));
  // The book is empty again here, so next_id alone remembers that id 0 was given out.
  EXPECT_EQ(store_note(fresh, std::nullopt, "b", 10)->note.id, 1u) << "a deleted note's id is not given again";

  NoteBook b{{{7, "x", 1, 1}, {9, "y", 1, 1}}, 3};
  // The new id is the larger of next_id and one past the highest id held: next_id is 3 and the
  // highest id is 9, so 10 is given and next_id becomes 11.
  EXPECT_EQ(store_note(b, std::nullopt, "z", 5)->note.id, 10u);
  EXPECT_EQ(b.next_id, 11u);
  // An id that no note holds makes a new note under that id, and next_id moves past it so the id
  // is not handed out again.
  EXPECT_EQ(store_note(b, 42u, "w", 5)->note, (Note{42, "w", 5, 5}));
  EXPECT_EQ(b.next_id, 43u);

  // At the top of the range: the top id while it is free, then the smallest free one, never an id a
  // note holds (a delete of that id would take both).
  NoteBook top{{{0, "x", 1, 1}, {2, "y", 1, 1}}, 4294967295u};
  EXPECT_EQ(store_note(top, std::nullopt, "a", 5)->note.id, 4294967295u);
  EXPECT_EQ(store_note(top, std::nullopt, "b", 5)->note.id, 1u);
  EXPECT_EQ(store_note(top, std::nullopt, "c", 5)->note.id, 3u);
  // next_id stays at the top of the 32-bit range, since adding one would wrap it round to 0.
  EXPECT_EQ(top.next_id, 4294967295u);
  NoteBook named{{}, 0};
  ASSERT_TRUE(store_note(named, 4294967295u, "a", 5).ok());
  EXPECT_EQ(named.next_id, 4294967295u);
  // Only the top id is held here, so the search for the smallest free id ends at 0.
  EXPECT_EQ(store_note(named, std::nullopt, "b", 5)->note.id, 0u);
}

TEST(StoreNote, ChangesOnlyWhatDiffers) {
  NoteBook b{{{2, "same", 1, 1}}, 3};
  auto same = store_note(b, 2u, "same", 50);
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same->changed);
  // The time passed was 50, but a save that changes nothing leaves "updated" at 1.
  EXPECT_EQ(same->note, (Note{2, "same", 1, 1}));
  auto edited = store_note(b, 2u, "new", 40);  // a clock set back: "updated" follows it
  EXPECT_TRUE(edited->changed);
  EXPECT_EQ(edited->note, (Note{2, "new", 1, 40}));
  EXPECT_EQ(b.notes.size(), 1u);
  EXPECT_TRUE(store_note(b, std::nullopt, " \n ", 50).ok()) << "blank text is stored as sent";
}

TEST(StoreNote, RefusesTooLongTooManyAndBrokenText) {
  NoteBook b;
  ASSERT_TRUE(store_note(b, std::nullopt, std::string(kMaxNoteBytes, 'a'), 1).ok());
  std::string euros;
  // A euro sign takes three bytes in UTF-8, so these 87382 characters make 262146 bytes, which has
  // to be over the limit.
  for (int i = 0; i < 87382; ++i) euros += "€";
  for (const std::string& text : {std::string(kMaxNoteBytes + 1, 'a'), euros}) {
    // Even when the note already holds that text.
    b.notes[0].text = text;
    // The text was put into the note directly, past store_note. The length check must therefore
    // come before the shortcut for unchanged text, or this save would succeed with nothing to
    // change.
    const NoteBook before = b;
    auto r = store_note(b, 0u, text, 2);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kTooLong);
    EXPECT_EQ(b, before);
  }
  const NoteBook before = b;
  // The byte ff never occurs in UTF-8, and ed a0 80 would encode half of a surrogate pair, which
  // UTF-8 forbids.
  EXPECT_FALSE(store_note(b, std::nullopt, "bad \xff byte", 1).ok());
  EXPECT_FALSE(store_note(b, std::nullopt, "half \xed\xa0\x80 surrogate", 1).ok());
  EXPECT_EQ(b, before);

  NoteBook full;
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(store_note(full, std::nullopt, "n", 1).ok());
  const NoteBook all = full;
  // Both ways of adding a note have to meet the limit: with no id, and with an id that no note
  // holds. The book holds ids 0 to 1999, so 5000 is new while 5, used below, is an edit.
  for (std::optional<std::uint32_t> id : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(5000)}) {
    auto more = store_note(full, id, "n", 1);
    ASSERT_FALSE(more.ok());
    EXPECT_EQ(more.error(), kTooMany);
  }
  EXPECT_EQ(full, all);
  EXPECT_TRUE(store_note(full, 5u, "edited", 2).ok()) << "existing notes can still change";
  EXPECT_EQ(store_note(full, std::nullopt, std::string(kMaxNoteBytes + 1, 'a'), 2).error(), kTooLong)
      << "too long is said before too many";
}

TEST(DeleteNotes, RemovesEveryNoteWithTheId) {
  // Two notes can share an id because a file with such notes is read as it stands. A delete takes
  // both, keeps the order of the rest, leaves next_id alone, and returns whether it removed
  // anything.
  NoteBook b{{{1, "a", 1, 1}, {2, "b", 1, 1}, {1, "c", 1, 1}, {3, "d", 1, 1}}, 4};
  EXPECT_TRUE(delete_notes(b, 1));
  EXPECT_EQ(b, (NoteBook{{{2, "b", 1, 1}, {3, "d", 1, 1}}, 4}));
  EXPECT_FALSE(delete_notes(b, 9));
}

}  // namespace
}  // namespace tumbleden::habits
