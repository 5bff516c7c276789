#pragma once
// Cleaning the texts that users and foreign files give names and labels, and turning a text into a
// folder-safe pet id. Pure functions, callable from any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace tumbleden {

// The text without the Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The full Unicode lower-case mapping, not tailored to a locale ("Ärger" lowers with "ärger").
std::string lower_case(std::string_view text);

// Drops control characters and bidirectional marks, trims white space and keeps at most `limit`
// characters (Unicode scalar values). The text is UTF-8; invalid bytes become U+FFFD.
std::string clean_name(std::string_view text, std::size_t limit);

// Drops what clean_name drops, then splits at runs of Unicode white space (line breaks and tabs
// included) and joins the pieces with one space: trimmed, inner runs made one.
std::string join_words(std::string_view text);

// 1 to 64 characters of a-z, 0-9, "_" and "-": the text itself when it already is such an id,
// else built from its compatibility decomposition, lower-cased, with every run of other characters
// turned into one "-"; "pet-" and 8 hex digits of its SHA-256 when nothing is left.
std::string make_pet_id(std::string_view text);

}  // namespace tumbleden
