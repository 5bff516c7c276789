#pragma once
// The state-file text written straight from the records, without building a JSON tree first: two-space
// indent, no final newline, strings escaped and numbers printed as the shared writer prints them (a
// whole double as 36.0), so the bytes equal json::to_pretty of the same record. Text that is not UTF-8
// fails finish().
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tumbleden::json {

class PrettyWriter {
 public:
  // compact: the event form instead, with no whitespace at all.
  explicit PrettyWriter(std::size_t expected = 4096, bool compact = false) : compact_(compact) {
    out_.resize(expected);
  }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  PrettyWriter& key(std::string_view k);

  void text(std::string_view s) {
    before_value();
    quoted(s);
  }
  void optional_text(const std::optional<std::string>& s) { s ? text(*s) : null(); }
  void real(double d);
  void boolean(bool b) { raw(b ? "true" : "false"); }
  void null() { raw("null"); }
  template <std::integral T>
  void number(T v) {
    static_assert(!std::same_as<T, bool>);
    before_value();
    char* at = room(24);
    len_ -= 24 - static_cast<std::size_t>(std::to_chars(at, at + 24, v).ptr - at);
  }

  Result<std::string> finish() &&;

 private:
  // n bytes to write at the end of the text.
  char* room(std::size_t n) {
    if (len_ + n > out_.size()) [[unlikely]]
      grow(n);
    char* at = out_.data() + len_;
    len_ += n;
    return at;
  }
  void grow(std::size_t n);
  void put(std::string_view s) { std::memcpy(room(s.size()), s.data(), s.size()); }
  void put(char c) { *room(1) = c; }
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) next_line();
  }
  void raw(std::string_view s) {
    before_value();
    put(s);
  }
  void next_line();
  void quoted(std::string_view s);
  void open(char c);
  void close(char c);

  std::string out_;  // sized ahead: the text is its first len_ bytes
  std::size_t len_ = 0;
  std::vector<char> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
  bool bad_text_ = false;
  bool compact_ = false;
};

}  // namespace tumbleden::json
