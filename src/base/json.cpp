/*
 * Reads JSON text strictly into an ordered tree, checks it without building one, writes trees
 * back, and turns single values into typed results with readable errors. Reading goes through run,
 * which refuses a byte-order mark, points the handler at the text and at a shared count of bytes
 * read, and lets the library's lexer send it events. A handler ends the parse by returning false,
 * and its error and offset become the message with line and column. Writers catch the library's
 * exceptions and return them as errors. The typed readers at the end work on a finished tree and
 * need no parser state.
 */
#include "base/json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace tumbleden::json {
namespace {

// Counts how far the lexer has read, for line and column in our own error texts.
struct CountingIt {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  // The count lives outside the iterator because the parser takes its iterators by value: every
  // copy must advance the same count, which the handlers read during the parse.
  std::size_t* consumed;
  const char& operator*() const { return *p; }
  CountingIt& operator++() {
    ++p;
    ++*consumed;
    return *this;
  }
  // Goes through the prefix form so that a step is counted once; the returned copy keeps the old
  // position but shares the count.
  CountingIt operator++(int) {
    CountingIt old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIt& o) const { return p == o.p; }
  bool operator!=(const CountingIt& o) const { return p != o.p; }
};

std::string line_column(std::string_view text, std::size_t pos) {
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return fmt::format("line {} column {}", line, col);
}

// The library puts its exception name in brackets before the message; this cuts through the first
// "] " and leaves a text without such a tag unchanged.
std::string strip_exception_tag(std::string what) {
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string::npos) what.erase(0, end + 2);
  }
  return what;
}

// Shared by both handlers: depth and the first error.
struct Base {
  // Has no default: each caller sets it before run, while run itself sets consumed and text.
  std::size_t max_depth;
  std::size_t depth = 0;
  std::string error;
  std::size_t error_at = 0;
  const std::size_t* consumed;
  std::string_view text;

  // Returns false so that a handler method can return the call directly, which stops the parser at
  // this event. The offset is the number of bytes read so far.
  bool fail(std::string msg) {
    error = std::move(msg);
    error_at = *consumed;
    return false;
  }
  // Counts the container before testing, so with a limit of 128 the 128th level opens and the
  // 129th fails. The end events take the level off again.
  bool enter() { return ++depth <= max_depth || fail(fmt::format("nesting deeper than {} levels", max_depth)); }
  // The library's position counts the characters read, so one less is the offset of the last
  // character read, the one the error is about. Position 0 stays 0 instead of wrapping round.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error = strip_exception_tag(ex.what());
    error_at = position > 0 ? position - 1 : 0;
    return false;
  }
};

// Accepts every value and follows only the depth; syntax errors and overflowing numbers still
// arrive through parse_error. Keys are not compared, so {"a":1,"a":2} passes here although
// parse_strict refuses it by default.
struct CheckHandler : Base {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool number_float(double, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool key(std::string&) { return true; }
  bool end_object() {
    --depth;
    return true;
  }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() {
    --depth;
    return true;
  }
};

// Builds the tree in place, holding raw pointers into it. They stay valid because only the
// innermost open container grows: a parent's storage can move only after its child has closed and
// left the stack.
struct BuildHandler : Base {
  // One open container; objects remember their keys and, when asked for, the path to them.
  struct Open {
    Json* node;
    // Kept beside the object because a lookup in the ordered map is a linear search.
    std::unordered_set<std::string> keys;
    std::string last_key;
    bool replace_repeats = false;
    std::optional<KeyPath> path;  // none below an array or when no paths were asked for
  };
  Json root;
  std::vector<Open> stack;
  // Set by key() and used by the value that follows. A nested object overwrites it, which does no
  // harm: the parent's next value has its own key event first.
  Json* pending = nullptr;  // where the next value of an object goes
  std::vector<DuplicateInElement>* duplicates = nullptr;
  const std::vector<KeyPath>* replace_in = nullptr;
  const std::vector<KeyPath>* as_written = nullptr;
  const std::function<bool(const ValuePath&, std::string_view)>* repeat_allowed = nullptr;
  ValuePath steps;  // the way to the open container, kept only for repeat_allowed
  bool every_number_as_text = false;

  // The bytes are the number's characters, not its value; write_sorted copies them out unquoted.
  static Json number_as_text(const std::string& text) {
    return Json::binary(Json::binary_t::container_type(text.begin(), text.end()));
  }

  // Paths and steps cost copies of keys for the containers opened, so they are kept only when an
  // option needs them.
  bool tracks_paths() const { return (replace_in && !replace_in->empty()) || (as_written && !as_written->empty()); }
  bool tracks_steps() const { return repeat_allowed && *repeat_allowed; }

  // Where a container about to open sits in the one open now.
  void step_in() {
    // Must run before place() and before the new container is pushed: the parent array's size is
    // then still the index the container will get. In [[1],{}] the object opens at size 1, so its
    // step is index 1. The top-level container adds no step.
    if (!tracks_steps() || stack.empty()) return;
    const Open& parent = stack.back();
    if (parent.node->is_array())
      steps.push_back({{}, parent.node->size(), false});
    else
      steps.push_back({parent.last_key, 0, true});
  }
  void step_out() {
    // Called after the container has left the stack. An empty stack means the top-level one
    // closed, and that one had added no step, so steps stays one shorter than the stack.
    if (tracks_steps() && !stack.empty() && !steps.empty()) steps.pop_back();
  }

  // Stores a value as the root, as the next array element or under the key just read, and returns
  // where it now lives so that a container can be filled there.
  Json* place(Json&& v) {
    if (stack.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& top = *stack.back().node;
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *pending = std::move(v);
    return pending;
  }
  bool null() {
    place(nullptr);
    return true;
  }
  bool boolean(bool b) {
    place(b);
    return true;
  }
  // The lexer sends negative integers here and the others to number_unsigned. Keeping every number
  // as text wins over the list of members.
  bool number_integer(std::int64_t n) {
    if (every_number_as_text)
      place(number_as_text(integer_text()));
    else if (wants_number_text())
      place(integer_text());
    else
      place(n);
    return true;
  }
  bool number_unsigned(std::uint64_t n) {
    if (every_number_as_text)
      place(number_as_text(integer_text()));
    else if (wants_number_text())
      place(integer_text());
    else
      place(n);
    return true;
  }
  // Integers too large for 64 bits also arrive here, as doubles. Unlike the integer events this
  // one brings the text as written, so nothing has to be cut from the input.
  bool number_float(double d, const std::string& written) {
    if (every_number_as_text)
      place(number_as_text(written));
    else if (wants_number_text())
      place(written);
    else
      place(d);
    return true;
  }
  // Whether the value about to be placed is a member listed in numbers_as_written.
  bool wants_number_text() const {
    // A listed path matches when it is the open object's path plus the current key: in the object
    // at "a", the key "b" matches the path "a", "b". Array elements never match, nor does anything
    // below an array, where no path is kept.
    if (!as_written || as_written->empty() || stack.empty()) return false;
    const Open& top = stack.back();
    if (!top.path || !top.node->is_object()) return false;
    for (const KeyPath& p : *as_written)
      if (p.size() == top.path->size() + 1 && std::equal(top.path->begin(), top.path->end(), p.begin()) &&
          p.back() == top.last_key)
        return true;
    return false;
  }
  // The lexer hands integers over as values only. It has read one character past the number unless
  // the number ends the text; the number is the run of number characters before that.
  std::string integer_text() const {
    // In [12,3] the lexer has read 4 bytes when it reports 12. The last of them is the comma, not
    // a digit, so the end moves back to 3 and the backward scan stops at the bracket, giving "12".
    // When 12 is the whole text, the last byte is a digit and stays.
    std::size_t end = std::min(*consumed, text.size());
    if (end > 0 && (text[end - 1] < '0' || text[end - 1] > '9')) --end;
    std::size_t start = end;
    while (start > 0 && std::string_view("0123456789+-.eE").find(text[start - 1]) != std::string_view::npos) --start;
    return std::string(text.substr(start, end - start));
  }
  bool string(std::string& s) {
    place(std::move(s));
    return true;
  }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
  // The path of a container about to open, when paths are tracked.
  std::optional<KeyPath> child_path() const {
    if (!tracks_paths()) return std::nullopt;
    // The top-level container has the empty path, so an empty entry in repeats_replace_in names
    // the top-level object. Below an array the path is lost for everything deeper.
    if (stack.empty()) return KeyPath{};
    const Open& parent = stack.back();
    if (!parent.path || !parent.node->is_object()) return std::nullopt;
    KeyPath p = *parent.path;
    p.push_back(parent.last_key);
    return p;
  }
  bool start_object(std::size_t) {
    if (!enter()) return false;
    // The path and the step are both taken from the parent, so they come before the new object is
    // placed and pushed.
    std::optional<KeyPath> path = child_path();
    step_in();
    Json* node = place(Json::object());
    Open open{node, {}, {}, false, std::move(path)};
    if (open.path && replace_in)
      for (const KeyPath& p : *replace_in) open.replace_repeats = open.replace_repeats || p == *open.path;
    stack.push_back(std::move(open));
    return true;
  }
  bool key(std::string& k) {
    Open& top = stack.back();
    // Copied before the key is moved into the tree further down; child_path, step_in and
    // wants_number_text read it when the value arrives.
    if (top.path || tracks_steps()) top.last_key = k;
    if (top.keys.insert(k).second) {
      // A new key goes at the end without the ordered map's linear search, so a large object reads in
      // linear time.
      auto& members = top.node->get_ref<Json::object_t&>();
      members.emplace_back(std::move(k), Json());
      pending = &members.back().second;
      return true;
    }
    // A repeated key is settled in order: the object's listed path, then the caller's callback,
    // then the report for elements of a top-level array, and otherwise failure.
    if (!top.replace_repeats && !(tracks_steps() && (*repeat_allowed)(steps, k))) {
      if (!duplicates || !root.is_array() || stack.size() < 2) return fail(fmt::format("duplicate field `{}`", k));
      // The element was placed before its members are read, so the last index is the one being
      // read: [{"a":1},{"b":1,"b":2}] reports index 1 and key "b". Repeats deeper inside the
      // element are reported under the same index, and parsing goes on.
      duplicates->push_back({root.size() - 1, k});
    }
    // Finds the existing member, so the later value takes over the earlier one's position in the
    // object.
    pending = &(*top.node)[k];
    return true;
  }
  bool end_object() {
    --depth;
    stack.pop_back();
    step_out();
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    step_in();
    Json* node = place(Json::array());
    // An array has no key path, which also stops path tracking for what it contains.
    stack.push_back(Open{node, {}, {}, false, std::nullopt});
    return true;
  }
  bool end_array() {
    --depth;
    stack.pop_back();
    step_out();
    return true;
  }
};

bool starts_with_bom(std::string_view text) { return text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF"; }

template <class Handler>
bool run(std::string_view text, Handler& h, std::size_t& consumed) {
  // Checked here because the library's lexer silently skips a leading byte-order mark.
  if (starts_with_bom(text)) {
    h.error = "expected value (a byte-order mark is not JSON)";
    h.error_at = 0;
    return false;
  }
  h.consumed = &consumed;
  h.text = text;
  CountingIt first{text.data(), &consumed};
  CountingIt last{text.data() + text.size(), &consumed};
  // The last argument makes anything but whitespace after the value an error.
  bool ok = Json::sax_parse(first, last, &h, nlohmann::detail::input_format_t::json, true);
  // Gives a stopped parse a message even when the handler left none, as PlaceHandler does when it
  // finds its target.
  if (!ok && h.error.empty()) h.error = "invalid JSON";
  return ok;
}

}  // namespace

// The handler only borrows the options and the counter, both of which outlive it. Reported
// duplicates are appended to the caller's list, and those found before a later error stay there.
Result<Json> parse_strict(std::string_view text, const ParseOptions& options) {
  std::size_t consumed = 0;
  BuildHandler h;
  h.max_depth = options.max_depth;
  h.duplicates = options.duplicates_in_elements;
  h.replace_in = &options.repeats_replace_in;
  h.as_written = &options.numbers_as_written;
  h.repeat_allowed = &options.repeat_allowed;
  h.every_number_as_text = options.every_number_as_text;
  if (!run(text, h, consumed)) {
    // The library's syntax errors already name line and column and are returned as they are; the
    // handler's own errors and number overflows get their place added.
    if (h.error.find(" line ") != std::string::npos) return make_error(h.error);
    return make_error(fmt::format("{} at {}", h.error, line_column(text, h.error_at)));
  }
  // The explicit move is needed because root is a member of h, and would otherwise be copied as a
  // whole tree.
  return std::move(h.root);
}

bool is_well_formed(std::string_view text, std::size_t max_depth) {
  std::size_t consumed = 0;
  CheckHandler h;
  h.max_depth = max_depth;
  return run(text, h, consumed);
}

Result<std::string> to_pretty(const Json& value) {
  try {
    // dump throws on text that is not UTF-8, which becomes the returned error.
    return value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return make_error(strip_exception_tag(e.what()));
  }
}

namespace {

// The indent is a nesting level, not a number of spaces: members at level 1 start after 2 spaces.
// The caller writes whatever comes before the value, so nothing is indented at the start.
void write_sorted(const Json& v, std::size_t indent, std::string& out) {
  const auto newline = [&](std::size_t level) {
    out += '\n';
    out.append(level * 2, ' ');
  };
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      // Sorts pointers to the members, so neither the keys nor the subtrees are copied and the
      // value keeps its own order.
      std::vector<std::pair<const std::string*, const Json*>> members;
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
      // std::string compares as unsigned bytes: code-point order for UTF-8.
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        newline(indent + 1);
        // Written as a JSON string of its own to get the quotes and escapes; a key that is not
        // UTF-8 throws here and is caught in to_pretty_sorted.
        out += Json(*members[i].first).dump();
        out += ": ";
        write_sorted(*members[i].second, indent + 1, out);
      }
      newline(indent);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        newline(indent + 1);
        write_sorted(v[i], indent + 1, out);
      }
      newline(indent);
      out += ']';
      return;
    }
    case Json::value_t::binary: {
      const Json::binary_t& text = v.get_binary();
      // The bytes go out as they are, so a binary value has to hold the text of a number for the
      // output to be JSON.
      out.append(text.begin(), text.end());
      return;
    }
    default:
      out += v.dump();
  }
}

}  // namespace

Result<std::string> to_pretty_sorted(const Json& value) {
  try {
    std::string out;
    write_sorted(value, 0, out);
    return out;
  } catch (const nlohmann::json::exception& e) {
    return make_error(strip_exception_tag(e.what()));
  }
}

Result<std::string> to_compact(const Json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return make_error(strip_exception_tag(e.what()));
  }
}

Json with_valid_text(const Json& value) {
  // Repairs by writing and reading back: the replace handler substitutes the bad sequences while
  // writing. A number that is not finite comes back as null, since that is how dump writes it.
  return Json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// Walks the text until the value at the path starts; the lexer has read just past its first token.
struct PlaceHandler : Base {
  struct Frame {
    bool object;
    // The number of elements begun so far in an array; current is the index of the latest one, and
    // key serves objects instead.
    std::size_t count = 0;
    std::size_t current = 0;
    std::string key;
  };
  const ValuePath* target;
  std::vector<Frame> frames;
  std::optional<std::size_t> found;

  // Called as each value starts, before a container pushes its own frame, so the frames are
  // exactly the value's ancestors. It matches when there are as many frames as steps and each
  // agrees in kind and in key or index; an empty path matches the top-level value. Returning false
  // ends the walk.
  bool value() {
    if (!frames.empty() && !frames.back().object) frames.back().current = frames.back().count++;
    if (frames.size() != target->size()) return true;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const PathStep& step = (*target)[i];
      const Frame& f = frames[i];
      if (step.is_key != f.object || (f.object ? f.key != step.key : f.current != step.index)) return true;
    }
    found = *consumed;
    return false;
  }
  // The lexer reads one character past a number unless the number ends the text.
  bool number() {
    // False means the target was found, and the offset must then be corrected for the extra
    // character. In {"a":[5,7]} with the path "a", 1, the lexer has read 10 bytes; the last is the
    // closing bracket, so found becomes 9, which is column 10, just after the 7.
    if (value()) return true;
    std::size_t end = std::min(*consumed, text.size());
    if (end > 0 && std::string_view("0123456789+-.eE").find(text[end - 1]) == std::string_view::npos) --end;
    found = end;
    return false;
  }
  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(std::int64_t) { return number(); }
  bool number_unsigned(std::uint64_t) { return number(); }
  bool number_float(double, const std::string&) { return number(); }
  bool string(std::string&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(std::size_t) {
    if (!value()) return false;
    frames.push_back({true});
    return true;
  }
  bool key(std::string& k) {
    frames.back().key = k;
    return true;
  }
  bool end_object() {
    frames.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!value()) return false;
    frames.push_back({false});
    return true;
  }
  bool end_array() {
    frames.pop_back();
    return true;
  }
};

}  // namespace

std::string place_of(std::string_view text, const ValuePath& path) {
  std::size_t consumed = 0;
  PlaceHandler h;
  h.max_depth = SIZE_MAX;
  h.target = &path;
  // The result is ignored because finding the target also stops the parse; only found tells the
  // two apart. If a key is repeated, the first matching value wins.
  run(text, h, consumed);
  return line_column(text, h.found.value_or(text.size()));
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string:
      // dump adds the quotes and escapes. It throws on text that is not UTF-8, so the value should
      // come from the parser or be repaired first.
      return fmt::format("string {}", v.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::optional<double> as_double(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_integer:
      return static_cast<double>(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // Infinity and NaN can occur only in values built in code, since the parser refuses numbers
      // that overflow.
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
    default:
      return std::nullopt;
  }
}

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return make_error(fmt::format("invalid type: {}, expected a string", describe(v)));
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return make_error(fmt::format("invalid type: {}, expected a boolean", describe(v)));
  return v.get<bool>();
}

Result<double> read_f64(const Json& v) {
  std::optional<double> d = as_double(v);
  if (!d) return make_error(fmt::format("invalid type: {}, expected f64", describe(v)));
  return *d;
}

namespace {

// Separates a wrong kind ("invalid type") from an integer out of range ("invalid value"): for u8,
// 3.0 is the former and 300 the latter. Both integer kinds are handled because a signed value
// built in code may be non-negative.
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view type) {
  switch (v.type()) {
    case Json::value_t::number_unsigned:
      if (v.get<std::uint64_t>() > max)
        return make_error(fmt::format("invalid value: {}, expected {}", describe(v), type));
      return v.get<std::uint64_t>();
    case Json::value_t::number_integer: {
      const std::int64_t n = v.get<std::int64_t>();
      // The sign is tested before the cast; -1 would otherwise become the largest 64-bit value and
      // pass as a u64.
      if (n < 0 || static_cast<std::uint64_t>(n) > max)
        return make_error(fmt::format("invalid value: {}, expected {}", describe(v), type));
      return static_cast<std::uint64_t>(n);  // "-0"
    }
    default:
      return make_error(fmt::format("invalid type: {}, expected {}", describe(v), type));
  }
}

template <class U>
Result<U> read_narrow(const Json& v, std::string_view type) {
  Result<std::uint64_t> n = read_unsigned(v, std::numeric_limits<U>::max(), type);
  if (!n) return make_error(n.error());
  // Loses nothing, as read_unsigned has already held the number to the maximum of U.
  return static_cast<U>(*n);
}

}  // namespace

Result<std::uint8_t> read_u8(const Json& v) { return read_narrow<std::uint8_t>(v, "u8"); }
Result<std::uint16_t> read_u16(const Json& v) { return read_narrow<std::uint16_t>(v, "u16"); }
Result<std::uint32_t> read_u32(const Json& v) { return read_narrow<std::uint32_t>(v, "u32"); }

Result<std::uint64_t> read_u64(const Json& v) { return read_unsigned(v, UINT64_MAX, "u64"); }

Result<std::size_t> read_tag(const Json& v, std::string_view field, std::string_view type_name,
                             std::span<const std::string_view> variants) {
  if (!v.is_object())
    return make_error(fmt::format("invalid type: {}, expected internally tagged enum {}", describe(v), type_name));
  auto tag = v.find(field);
  if (tag == v.end()) return make_error(fmt::format("missing field `{}`", field));
  if (!tag->is_string())
    return make_error(fmt::format("invalid type: {}, expected variant identifier", describe(*tag)));
  const std::string& name = tag->get_ref<const std::string&>();
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == name) return i;
  std::string expected;
  // The separator is left out while the list is still empty, giving `a`, `b`.
  for (std::string_view w : variants) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", w);
  return make_error(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

Result<std::int32_t> read_i32(const Json& v) {
  switch (v.type()) {
    case Json::value_t::number_unsigned:
      // Compared as unsigned, so that a value above the signed 64-bit range is refused instead of
      // turning negative.
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX))
        return make_error(fmt::format("invalid value: {}, expected i32", describe(v)));
      return static_cast<std::int32_t>(v.get<std::uint64_t>());
    case Json::value_t::number_integer: {
      const std::int64_t n = v.get<std::int64_t>();
      if (n < INT32_MIN || n > INT32_MAX)
        return make_error(fmt::format("invalid value: {}, expected i32", describe(v)));
      return static_cast<std::int32_t>(n);
    }
    default:
      return make_error(fmt::format("invalid type: {}, expected i32", describe(v)));
  }
}

}  // namespace tumbleden::json
