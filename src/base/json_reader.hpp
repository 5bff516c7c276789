#pragma once
// A strict reader that fills records straight from the text, without building a tree: a record's
// reader pulls keys and values as they come. It takes exactly the texts parse_strict takes (one value,
// nothing but whitespace after it, no byte-order mark, no repeated key, numbers of the same kinds,
// nesting limited); when a text is not strict JSON, strict_fault gives parse_strict's own words, so a
// damaged file is described alike whichever reader met it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::json {

class Reader {
 public:
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object, bad };

  // A place to come back to: the start of a value, at the nesting it was met in.
  struct Mark {
    std::size_t pos;
    std::size_t open;
  };

  explicit Reader(std::string_view text, std::size_t max_depth = kMaxDepth);

  // False once the text was found not to be strict JSON; every later step then does nothing.
  bool ok() const { return !bad_; }

  // The kind of the next value (whitespace skipped); bad at the end of the text or a stray byte.
  Kind peek();

  // Opens the object that comes next. repeats_replace: a repeated key is not refused (its reader
  // decides which value counts).
  bool begin_object(bool repeats_replace = false);
  // The next key of the open object, with the reader before its value; false after the closing brace
  // (or a fault). The key stays valid while the reader lives.
  bool next_key(std::string_view& key);
  bool begin_array();
  // Whether another element of the open array comes next; false after the closing bracket (or a fault).
  bool next_item();

  // The next value as a scalar; a container is skipped and given as an empty one of its kind, so
  // readers can name what they found (describe) with the shared words.
  Json scalar();
  // The next value when it is a string (false and nothing read otherwise).
  bool text(std::string& out);
  // Steps over the next value, checking it.
  void skip();
  // Steps over the array that comes next, answering how many elements it holds.
  std::size_t count_items();
  // Steps over the object that comes next, noting where the values of the given keys start (for a
  // record whose tag may come after its fields).
  void find_members(std::span<const std::string_view> keys, std::span<std::optional<Mark>> at);
  // Nothing but whitespace is left (or a NUL byte, where the tree reader stops too).
  bool finish();

  Mark mark();
  // Back (or on) to a mark made in this reader; what was opened after it is forgotten.
  void reset(Mark m);

 private:
  struct Frame {
    bool object = false;
    bool first = true;
    bool repeats = false;
    std::vector<std::string_view> keys;
    std::unordered_set<std::string_view> many;
  };

  void skip_ws();
  bool fail();
  bool open(bool object, bool repeats);
  bool string_token(std::string_view& raw, bool& escaped);
  void decode(std::string_view raw, std::string& out) const;
  bool literal(std::string_view word);
  bool number_token(std::string_view& token, bool& integer);
  bool add_key(std::string_view key);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t max_depth_;
  bool bad_ = false;
  std::vector<Frame> frames_;
  std::size_t open_ = 0;          // frames_[0, open_) are the containers open now
  std::deque<std::string> keys_;  // keys that held escapes, decoded
};

// parse_strict's error for a text that is not strict JSON under the options; none when it is.
std::optional<std::string> strict_fault(std::string_view text, const ParseOptions& options = {});

// Reads the whole text with read(reader), which answers Result<T>: the record when the text is
// strict JSON and the record reads; otherwise parse_strict's words when the text is not strict JSON
// (whatever the record reader met first), else the record reader's.
template <class T, class Read>
Result<T> read_strict(std::string_view text, const ParseOptions& options, Read&& read) {
  Reader r(text, options.max_depth);
  Result<T> got = read(r);
  if (got && r.ok() && r.finish()) return got;
  if (std::optional<std::string> fault = strict_fault(text, options)) return make_error(std::move(*fault));
  if (!got) return got;
  return make_error("invalid JSON");
}

// The shared value readers on the streaming reader, with the same words as those on a Json value.
namespace stream {
Result<std::string> read_text(Reader& r);
Result<bool> read_bool(Reader& r);
Result<double> read_f64(Reader& r);
Result<std::uint8_t> read_u8(Reader& r);
Result<std::uint16_t> read_u16(Reader& r);
Result<std::uint32_t> read_u32(Reader& r);
Result<std::uint64_t> read_u64(Reader& r);
Result<std::int32_t> read_i32(Reader& r);
}  // namespace stream

}  // namespace tumbleden::json
