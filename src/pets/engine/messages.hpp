#pragma once
// A pet's start and the program's messages to a pet, read from the JSON the program writes for
// them, into the controller's calls. A value of the wrong kind reads as NaN or as absent, so the
// engine's own checks decide what becomes of it.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "pets/engine/controller.hpp"

namespace tumbleden::pets::engine {

namespace read {
const json::Json& at(const json::Json& o, const char* key);
inline double num(const json::Json& v) { return v.is_number() ? v.get<double>() : NAN; }
inline bool truthy(const json::Json& v) { return v.is_boolean() && v.get<bool>(); }
inline bool is_text(const json::Json& v, const char* text) { return v.is_string() && v == text; }
std::optional<std::string> text(const json::Json& v);
std::optional<Span> span(const json::Json& v);
std::optional<std::vector<Span>> spans(const json::Json& v);
std::optional<Den> den(const json::Json& v);
std::optional<Display> display(const json::Json& v);
std::optional<Pen> pen(const json::Json& v);
Lane lane(const json::Json& v);
std::vector<Display> displays(const json::Json& v);
PetSettings settings(const json::Json& v);
std::optional<PetNeeds> needs(const json::Json& v);
CommandName command(const json::Json& v);
}  // namespace read

// The program's answer to a starting pet ({"pet", "instance", "settings", "displays", "x", ...}).
PetStart read_pet_start(const json::Json& start);

// Hands one message ({"type": ..., ...}) to the controller as the program's call. "reload" and
// "walk" are the host's: answered false, as are unknown types.
bool apply_message(Controller& c, const json::Json& message, double now);

}  // namespace tumbleden::pets::engine
