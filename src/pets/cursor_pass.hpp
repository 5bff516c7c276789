#pragma once
// One pass of the cursor watcher as a pure function: from the pets it collected, the pointer, the
// flags, the look setting, the card and the time to the messages, input changes, card step, overlay
// and the wait before the next pass.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pets/hits.hpp"
#include "pets/pet.hpp"

namespace tumbleden::pets {

using Mono = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

inline constexpr milliseconds kIdleWait{2000};
inline constexpr milliseconds kPointerRetry{200};
inline constexpr milliseconds kDisplayRefresh{2000};
inline constexpr milliseconds kCloseInterval{16};
inline constexpr milliseconds kMovingInterval{50};
inline constexpr milliseconds kStillInterval{125};
inline constexpr milliseconds kMovingFor{600};
inline constexpr milliseconds kOverHold{500};
inline constexpr milliseconds kCardCloseDelay{400};
inline constexpr double kCloseDistance = 24;
inline constexpr double kCardMargin = 14;
inline constexpr double kOverlayRing = 240;

// A logical rectangle of the input overlay.
struct OverlayRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const OverlayRect&) const = default;
};

// One ready, unhidden pet window as the pass sees it.
struct WatchedPet {
  std::string label;
  Frame frame;
  bool near = false;
  bool no_shape = false;
  std::optional<PoseSlot> pose;
  std::shared_ptr<shell::Channel> channel;  // messages go only to the channel seen here
};

// The hover card as the pass sees it: `pet` none while it is closed.
struct CardView {
  std::optional<std::string> pet;
  bool nudge = false;
  Frame card_frame;
  std::optional<Mono> left_at;
  std::optional<Frame> pet_frame;  // none: the card's pet has no record any more
  bool pet_no_shape = false;
};

struct PassInput {
  std::vector<WatchedPet> pets;
  double px = 0, py = 0;  // the pointer, logical
  bool moved = false;
  bool hidden = false;
  bool saver = false;
  std::optional<double> look_factor;  // none while the pets do not look at the pointer
  CardView card;
  bool wayland = false;
  Mono now{};
  Mono last_activity{};
};

enum class CardStep { Closed, Stays, Leaving, Close };

struct PassResult {
  std::vector<WatchedPet> pets;  // the input's pets with their new watcher state
  std::vector<std::pair<std::string, PetMsg>> messages;
  std::vector<std::pair<std::string, bool>> input_changes;  // label, takes input
  CardStep card = CardStep::Closed;
  std::optional<Mono> card_left_at;                 // the card's new `leftAt` (Stays clears it)
  std::optional<std::vector<OverlayRect>> overlay;  // Wayland only: the list to hand to the overlay
  double nearest = 0;
  milliseconds sleep{0};
};

double look_factor_of(LookRange range);
// 2.5 × max(w, h), or the look radius when that is larger and the pet looks.
double pet_radius(const Frame& frame, std::optional<double> look_factor, bool watches);
// Euclidean distance from the point to the frame's rectangle, 0 inside.
double distance_to(const Frame& frame, double px, double py);

PassResult cursor_pass(const PassInput& in);

// The overlay window: the bounding box of every rectangle grown by 240, and within it the ring
// (grown rectangles) and the holes (the rectangles themselves), relative to the box's corner.
struct OverlayShape {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<shell::InputRect> rings, holes;
};
OverlayShape overlay_shape(const std::vector<OverlayRect>& rects);

}  // namespace tumbleden::pets
