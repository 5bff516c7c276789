/*
 * Connects the pets drawn by the program to the rest of it by filling a table of hooks. Most hooks
 * go through as_pet, which builds a command context under the pet's label and calls the matching
 * page command; the slower ones do so from a blocking task. The others read the state directly,
 * for window frames, sheets and hit masks. The hooks hold the app by reference, so it must outlive
 * the pets.
 */
#include "app/native_pets.hpp"

#include <chrono>
#include <cstdlib>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "commands/pet.hpp"
#include "library/image.hpp"
#include "library/sheet.hpp"
#include "pets/chime.hpp"
#include "pets/engine/art.hpp"
#include "pets/pet_menu.hpp"
#include "shell/paths.hpp"

namespace tumbleden {
namespace {

// Runs f with a command context of the pet's label, as if its page had called.
template <class F>
void as_pet(shell::App& app, const std::string& label, F&& f) {
  // Without a state, f is not called at all. A caller that needs a result must therefore set a
  // fallback before the call.
  auto state = app.try_state<AppState>();
  if (!state) return;
  // These calls bring no request body, so all the contexts share this one empty value.
  static const std::optional<std::string> kNoBody;
  const CommandContext ctx{app, *state, label, kNoBody};
  f(ctx);
}

// Off the main thread, as the pages' async commands ran.
template <class F>
void as_pet_later(shell::App& app, const std::string& label, F f) {
  // The label and f are carried into the task by value, because the caller's own may be gone when
  // it runs. The app is carried by reference and must still be there.
  app.spawn_blocking([&app, label, f = std::move(f)] { as_pet(app, label, f); });
}

Result<pets::SheetPixels> load_sheet(AppState& state, const std::string& key) {
  std::optional<library::MasksSource> source;
  bool pixelated = false;
  {
    // Only the source and the pixelated flag are copied under the library lock. Reading and
    // decoding the sheet come after it is released, so a large picture doesn't hold up others who
    // need the library.
    auto library = state.library.lock();
    source = library::locate_pet_masks(*library, key);
    // A pet without animation data keeps the false set above.
    if (auto it = library->pets.find(key); it != library->pets.end() && it->second.animation)
      pixelated = it->second.animation->pixelated;
  }
  if (!source) return make_error(fmt::format("pet not found: {}", key));
  Result<std::string> bytes = read_regular_file(source->sheet_path, library::kMaxSheetBytes);
  if (!bytes) return make_error(bytes.error());
  Result<library::RgbaImage> image = library::decode_sheet_rgba(*bytes, source->sheet_format);
  if (!image) return make_error(image.error());
  pets::SheetPixels sheet;
  sheet.image = std::move(*image);
  sheet.cell_w = source->cell_w;
  sheet.cell_h = source->cell_h;
  sheet.cols = source->columns;
  sheet.cells = source->cells;
  sheet.pixelated = pixelated;
  return sheet;
}

// The pets' pictures from the resources; without them nothing is drawn above the pets.
std::shared_ptr<const pets::engine::PetArt> load_art() {
  Result<std::filesystem::path> file = shell::resolve_resource("resources/pet_art.json");
  if (!file) {
    log::error("tumbleden_lib::windows::linux", "no pet pictures: {}", file.error());
    return nullptr;
  }
  // 1 << 20 limits the file to 1,048,576 bytes.
  Result<std::string> text = read_regular_file(*file, 1 << 20);
  // A failed read is turned into the same result type as a failed parse, so the one check below
  // logs either.
  Result<pets::engine::PetArt> art = text ? pets::engine::read_art(*text) : Result<pets::engine::PetArt>(make_error(text.error()));
  if (!art) {
    log::error("tumbleden_lib::windows::linux", "no pet pictures: {}", art.error());
    return nullptr;
  }
  return std::make_shared<const pets::engine::PetArt>(std::move(*art));
}

}  // namespace

std::shared_ptr<pets::NativePets> make_native_pets(shell::App& app) {
  pets::NativeHooks h;
  h.start = [&app](const std::string& label, std::shared_ptr<shell::Channel> channel) -> Result<json::Json> {
    // This error is what the pet gets if as_pet finds no state; otherwise pet_init's answer
    // replaces it.
    Result<json::Json> start = make_error("Tumbleden is still starting");
    // The channel can be moved out because as_pet runs the lambda at most once.
    as_pet(app, label, [&](const CommandContext& ctx) { start = commands::pet_init(ctx, std::move(channel)); });
    return start;
  };
  h.ready = [&app](const std::string& label) { as_pet(app, label, commands::pet_ready); };
  h.frame = [&app](const std::string& label, const pets::engine::Rect& f, bool sized) {
    auto state = app.try_state<AppState>();
    if (!state) return;
    auto windows = state->pet_windows.lock();
    // The label may have left the map by the time a frame arrives; such a report is dropped rather
    // than adding an entry.
    auto it = windows->find(label);
    if (it == windows->end()) return;
    pets::Frame& frame = it->second.frame;
    frame.x = f.x;
    frame.y = f.y;
    // A plain move updates only the position. The stored width and height stay as they were unless
    // the report is marked as sized.
    if (sized) {
      frame.w = f.w;
      frame.h = f.h;
    }
  };
  h.scale = [&app](const std::string& label, double scale) {
    as_pet(app, label, [&](const CommandContext& ctx) { commands::pet_set_scale(ctx, scale); });
  };
  h.persist = [&app](const std::string& label, double x, double y) {
    as_pet(app, label, [&](const CommandContext& ctx) { commands::pet_persist(ctx, x, y, Lane::Bottom); });
  };
  h.hover = [&app](const std::string& label, bool on) {
    as_pet_later(app, label, [on](const CommandContext& ctx) { commands::pet_hover(ctx, on); });
  };
  h.care = [&app](const std::string& label, std::string_view action) {
    // Anything other than "wake" counts as petting, including an unknown word.
    const auto a = action == "wake" ? commands::PetCareAction::Wake : commands::PetCareAction::Petted;
    as_pet(app, label, [a](const CommandContext& ctx) { commands::pet_care(ctx, a); });
  };
  h.collect = [&app](const std::string& label, std::function<void(double, double)> answer) {
    // The collecting runs in a blocking task, while `answer` is called on the main thread. It is
    // posted there even when nothing was taken or the state is missing, so the pet isn't left
    // waiting.
    app.spawn_blocking([&app, label, answer = std::move(answer)] {
      // Any failure counts as nothing taken.
      std::pair<double, double> got{0, 0};
      as_pet(app, label, [&](const CommandContext& ctx) {
        // A missing or non-numeric field becomes 0: an answer with gold 3 and no ore gives 3 and
        // 0.
        const json::Json taken = commands::pet_collect(ctx);
        got = {json::as_double(taken.value("gold", json::Json(0))).value_or(0),
               json::as_double(taken.value("ore", json::Json(0))).value_or(0)};
      });
      // `got` is copied into the closure, since this task may have ended before the main thread
      // runs it.
      app.run_on_main([answer, got] { answer(got.first, got.second); });
    });
  };
  h.coins = [&app](const std::string&, int step, double volume) {
    app.play_sound(pets::coin_chime(step, volume), pets::kChimeRate);
  };
  h.nudge = [&app](const std::string& label) { as_pet(app, label, commands::pet_nudge); };
  h.menu = [&app](const std::string& label) {
    as_pet_later(app, label, [](const CommandContext& ctx) {
      if (Result<void> r = pets::pet_context_menu(ctx); !r)
        log::error("tumbleden_lib::commands::pet", "[{}] pet_context_menu: {}", ctx.window, r.error());
    });
  };
  h.log = [&app](const std::string& label, std::string_view level, std::string_view message) {
    as_pet(app, label, [&](const CommandContext& ctx) {
      commands::pet_log(ctx, std::string(level), std::string(message));
    });
  };
  h.sheet = [&app](const std::string& key) -> Result<pets::SheetPixels> {
    auto state = app.try_state<AppState>();
    if (!state) return make_error("Tumbleden is still starting");
    return load_sheet(*state, key);
  };
  // No masks is a normal answer here: a missing state or a failed load gives a null pointer, the
  // latter with a warning in the log.
  h.masks = [&app](const std::string& key) -> pets::Masks {
    auto state = app.try_state<AppState>();
    if (!state) return nullptr;
    Result<pets::Masks> masks = commands::masks_of_pet(*state, key, library::load_or_build_hit_masks);
    if (!masks) {
      log::warn("tumbleden_lib::commands::pet", "no hit masks for {}: {}", key, masks.error());
      return nullptr;
    }
    return *masks;
  };
  // Being set is enough; even an empty value turns it on.
  h.debug = std::getenv("TUMBLEDEN_DEBUG") != nullptr;
  h.art = load_art();
  h.now = [] {
    // Milliseconds with a fraction, from the monotonic clock, so changing the system time doesn't
    // disturb the pets' timing. 1.5 seconds on that clock reads as 1500.0.
    return std::chrono::duration<double, std::milli>(clock().mono().time_since_epoch()).count();
  };
  return std::make_shared<pets::NativePets>(app, std::move(h));
}

}  // namespace tumbleden
