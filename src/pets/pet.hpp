#pragma once
// Pet windows: the see-through window of each pet that is out, the messages to its page, and the
// small window operations the pet, card and capture windows share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "buddy/nudge.hpp"
#include "model/instance.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "desktop/notch.hpp"
#include "library/library.hpp"
#include "pets/pets.hpp"
#include "pets/walk.hpp"
#include "quest/care.hpp"
#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace tumbleden {
struct AppState;

namespace pets {

// ---- messages to the pet pages -------------------------------------------------------------------

struct Gap {
  double left = 0, right = 0;
};
// The walking area along the top bar; never offered on this desktop.
struct Pen {
  double x = 0, y = 0, w = 0, h = 0;
  std::vector<Gap> gaps;
};
enum class FoodKind { Snack, Meal, Treat };
struct CareEvent {
  enum class Kind { Eat, Play, Refuse };
  Kind kind = Kind::Refuse;
  FoodKind food = FoodKind::Snack;  // for Eat
};
enum class PetCommand { Wave, Jump, Dash, Sleep, Wake, Bedtime };

// One variant per message "type", in the wire's order.
namespace msg {
struct Cursor {
  double x = 0, y = 0;
};
struct CursorLeave {};
struct Near {
  bool on = false;
};
struct Over {
  bool on = false;
};
struct Settings {
  tumbleden::Settings settings;
};
struct Displays {
  std::vector<DisplayInfo> displays;
};
struct SetScale {
  double scale = 0;
};
struct SetLane {
  Lane lane = Lane::Bottom;
};
struct Needs {
  std::optional<tumbleden::Needs> needs;
};
struct Care {
  CareEvent event;
};
struct Attention {
  bool on = false;
};
struct Hat {
  std::optional<std::string> hat;
};
struct Stash {
  std::uint8_t step = 0;
};
struct Cheer {
  std::string text;
};
struct Nudge {
  std::optional<buddy::NudgeIcon> icon;
};
struct Quiet {
  bool on = false;
};
struct Pen {
  std::optional<pets::Pen> pen;
};
struct Den {
  std::optional<desktop::Den> den;  // the notch island's den; never up on this desktop
};
struct Stay {
  bool stay = false;
};
struct Command {
  PetCommand command = PetCommand::Wave;
};
struct Reload {
  library::LibraryEntry pet;
};
struct Paused {
  bool paused = false;
};
struct Hidden {
  bool hidden = false;
};
struct Dormant {
  bool on = false;
};
struct Saver {
  bool on = false;
};
struct Walk {
  std::uint32_t leg = 0;
  WalkState state;
  std::optional<WalkEnd> end;
};
}  // namespace msg

using PetMsg = std::variant<msg::Cursor, msg::CursorLeave, msg::Near, msg::Over, msg::Settings, msg::Displays,
                            msg::SetScale, msg::SetLane, msg::Needs, msg::Care, msg::Attention, msg::Hat, msg::Stash,
                            msg::Cheer, msg::Nudge, msg::Quiet, msg::Pen, msg::Den, msg::Stay, msg::Command,
                            msg::Reload, msg::Paused, msg::Hidden, msg::Dormant, msg::Saver, msg::Walk>;

// {"type": ..., then the fields in order}; absent values are null, so are numbers that are not finite.
json::Json write_pet_message(const PetMsg& message);
json::Json write_pen(const Pen& pen);
json::Json write_care_event(const CareEvent& event);

// Hands the message to the page's channel without waiting; dropped while the page has none.
void send_pet_message(const std::shared_ptr<shell::Channel>& channel, const PetMsg& message);
// To every pet window, under the pet-window lock: never call it while holding that lock.
void broadcast_pet_message(AppState& state, const PetMsg& message);

// ---- pet windows --------------------------------------------------------------------------------------

inline constexpr std::size_t kPetLimit = 100;
inline constexpr std::string_view kPetTitle = "Tumbleden Pet";

// The window's rectangle as last placed, logical pixels.
struct Frame {
  double x = 0, y = 0, w = 0, h = 0;
};

struct WindowSize {
  int w = 0, h = 0;
};
// 192 × 208 at scale 1, each side rounded with halves away from zero; the scale is clamped first.
WindowSize pet_window_size(double scale);

// Where a pet without a saved place starts: its column follows from its id, on the primary display.
std::pair<double, double> start_position(const std::vector<DisplayInfo>& displays, std::string_view id, bool gravity,
                                         int w, int h);

// A number from a page as a whole number: halves away from zero, saturated to the int range, NaN 0.
int saturate_int(double value);

// 8 lower-case hexadecimal digits: the ids this program gives.
bool is_pet_id(std::string_view id);
// The first 8 hexadecimal digits of a random (version 4) UUID from the system's random source.
std::string new_pet_id();

// Opens the hidden window "pet-<id>" for a pet out and registers its record; answers the id it got.
// An id that is not 8 lower-case hex digits, or already out, is replaced (place and scale kept).
// From any thread; the window is built and set up in one job on the main thread.
Result<std::string> open_pet_window(shell::App& app, Instance instance);
// Builds the hidden window of a pet whose record is in the map, sharing the other pets' web
// process, and sets it up; from any thread.
Result<void> build_pet_window(shell::App& app, const std::string& label, WindowSize size, double x, double y,
                              bool protect);
// Drops the record, closes the card when it is this pet's, and destroys the window. Sends nothing.
void close_pet_window(shell::App& app, const std::string& instance_id);
// Shows a pet window and raises it: the window manager keeps no override-redirect window above.
void show_pet_window(shell::Window& window);

// The window operations shared with the card and capture windows.
Result<void> send_window_flag_request(shell::Window& window, bool protect_from_capture);
// Only while the window is visible: ignore lets every click through, false takes them again.
Result<void> set_window_interactive(shell::App& app, const std::string& label, bool ignore);
// Main thread. None: the whole window takes pointer input; an empty list: none of it.
void set_input_shape(shell::Window& window, const std::optional<std::vector<shell::InputRect>>& rects);
void set_size_request_clamped(shell::Window& window, double w, double h);
void make_override_redirect(shell::Window& window);
// 96 / dpi from WebKitGTK 2.46 on (1 within 2 % of 96 dpi or when unknown); 1 before.
double zoom_for(shell::EngineVersion engine, std::optional<double> dpi);
void fix_webview_zoom(shell::App& app, shell::Window& window);

}  // namespace pets
}  // namespace tumbleden
