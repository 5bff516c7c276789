#pragma once
// The pet pages' commands (only windows labelled "pet-…" may call them) and the manager's commands
// that bring pets out and send them home.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/args.hpp"
#include "pages/command.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "library/masks.hpp"
#include "model/instance.hpp"
#include "pets/hits.hpp"
#include "pets/walk.hpp"
#include "shell/app.hpp"

namespace tumbleden::commands {

// The most rectangles one input shape may have, and the largest window side a page may ask for.
inline constexpr std::size_t kMaxShapeRects = 4096;
inline constexpr double kMaxWindowSide = 16384;

// `rects` of pet_set_shape: [x, y, w, h] quadruples of 32-bit integers, sizes not negative.
struct InputShape {
  std::vector<shell::InputRect> rects;
};
Result<InputShape> read_arg(const json::Json& value, ArgTag<InputShape>);

// `action` of pet_care: "petted" or "wake", also as the one-key object {"petted": null}.
enum class PetCareAction { Petted, Wake };
Result<PetCareAction> read_arg(const json::Json& value, ArgTag<PetCareAction>);

// What a pet_log message becomes in the log: at most 2000 characters, control characters escaped.
std::string loggable_page_text(std::string_view message);

Result<json::Json> pet_init(const CommandContext& ctx, std::shared_ptr<shell::Channel> channel);
void pet_ready(const CommandContext& ctx);
Result<void> pet_set_frame(const CommandContext& ctx, double x, double y, std::optional<double> w,
                           std::optional<double> h);
Result<void> pet_set_interactive(const CommandContext& ctx, bool interactive);
Result<void> pet_set_shape(const CommandContext& ctx, std::optional<InputShape> rects);
void pet_set_scale(const CommandContext& ctx, double scale);
void pet_persist(const CommandContext& ctx, double x, double y, Lane lane);
void pet_care(const CommandContext& ctx, PetCareAction action);
void pet_log(const CommandContext& ctx, std::string level, std::string message);
void pet_nudge(const CommandContext& ctx);
Result<void> pet_pose(const CommandContext& ctx, pets::PetPose pose);
// pet_pose with the library's masks loader given: the bytes of a current masks.bin, or its error.
using MasksLoader = std::function<library::LibResult<std::string>(const library::MasksSource&)>;
// The pet key's hit masks: the shared ones while they match its sheet, else loaded (and shared).
Result<pets::Masks> masks_of_pet(AppState& state, const std::string& key, const MasksLoader& load);
Result<void> store_pet_pose(AppState& state, const std::string& label, pets::PetPose pose, const MasksLoader& load);
void pet_hover(const CommandContext& ctx, bool on);
Result<void> pet_walk(const CommandContext& ctx, pets::WalkLeg leg);
json::Json pet_walk_stop(const CommandContext& ctx, std::uint32_t leg, bool rewind);
// A tap on the pet's coins: its stash into the game (with a forced save and "game-changed" when
// there was any), answered as {gold, ore}; {gold: 0, ore: 0} from a window without a pet or with
// quest coins off.
json::Json pet_collect(const CommandContext& ctx);

Result<json::Json> summon(const CommandContext& ctx, std::string key);
// null when every pet came out, else the first failure's text (an answer, not an error).
json::Json summon_many(const CommandContext& ctx, std::vector<std::string> keys);
void dismiss_pet(const CommandContext& ctx, std::string key);
void dismiss_many(const CommandContext& ctx, std::vector<std::string> keys);
void set_pet_scale(const CommandContext& ctx, std::string key, double scale);

}  // namespace tumbleden::commands
