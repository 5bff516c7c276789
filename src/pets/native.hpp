#pragma once
// Pets drawn by the program: each pet out is an engine controller in a drawn window of its own,
// all of them stepped by one timer. A window is drawn again only when what it shows changed, its
// input shape set only when the frame's shape changed, and without a compositor its outline
// follows the drawn pixels. The program's messages reach a pet through a channel like the one a
// page had; what the pet asks of the program goes through the hooks. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "library/masks.hpp"
#include "pets/engine/controller.hpp"
#include "pets/input_shape.hpp"
#include "pets/overlay_draw.hpp"
#include "pets/sprites.hpp"
#include "pets/wakes.hpp"
#include "shell/drawn_window.hpp"

namespace tumbleden::pets {

// What a pet asks of the program, by its window's label.
struct NativeHooks {
  // The pet's start record; the channel carries the program's messages to it from then on.
  std::function<Result<json::Json>(const std::string& label, std::shared_ptr<shell::Channel> channel)> start;
  // The pet has drawn its first frame.
  std::function<void(const std::string& label)> ready;
  // Where the window is now; a sized frame also gives its size.
  std::function<void(const std::string& label, const engine::Rect& frame, bool sized)> frame;
  std::function<void(const std::string& label, double scale)> scale;
  std::function<void(const std::string& label, double x, double y)> persist;
  std::function<void(const std::string& label, bool on)> hover;
  std::function<void(const std::string& label, std::string_view action)> care;
  // Takes the pet's coins away from the drawing; answer(gold, ore) later, on the main thread.
  std::function<void(const std::string& label, std::function<void(double gold, double ore)> answer)> collect;
  std::function<void(const std::string& label)> nudge;
  std::function<void(const std::string& label)> menu;
  std::function<void(const std::string& label, int step, double volume)> coins;
  std::function<void(const std::string& label, std::string_view level, std::string_view message)> log;
  // A pet key's sheet and masks.
  std::function<Result<SheetPixels>(const std::string& key)> sheet;
  std::function<std::shared_ptr<const library::HitMasks>(const std::string& key)> masks;
  // Milliseconds on a monotonic clock.
  std::function<double()> now;
  // Logs every change of behaviour and draws the hit masks over the pet.
  bool debug = false;
  // The pictures of hats, bubbles, hearts and the rest; none: nothing is drawn above the pet.
  std::shared_ptr<const engine::PetArt> art;
};

class NativePets : public std::enable_shared_from_this<NativePets> {
 public:
  NativePets(shell::App& app, NativeHooks hooks);
  ~NativePets();

  // Starts the pet of a window just made for it; fails with the start's error.
  Result<void> attach(const std::string& label, std::shared_ptr<shell::DrawnWindow> window);
  // The pet's window is going; nothing of it stays.
  void detach(const std::string& label);
  // The screen gained or lost its compositor: outlines follow the drawn pixels without one.
  void set_composited(bool on);
  // A message of the program, as written for the pet's channel.
  void message(const std::string& label, const json::Json& message);

  std::size_t count() const { return pets_.size(); }
  std::size_t pictures() const;
  const engine::Controller* controller(const std::string& label) const;

 private:
  struct Pet;
  struct Uploaded;
  struct ShapeMemo;
  friend struct Pet;

  void pass();
  void collected(const std::string& label, Wakes::Id id, double gold, double ore);
  void settle(Pet& pet, double now);
  void draw(Pet& pet, double now);
  void overlay(Pet& pet, double now, const CellSize& size, const SpriteDraw& d, const shell::Layer& sprite,
               std::vector<shell::Layer>& layers);
  // A picture of the overlay by its key, made once; its outline beside it.
  struct Made {
    std::shared_ptr<const shell::Picture> picture;
    std::vector<ShapeRect> outline;
    int w = 0, h = 0;
  };
  const Made* made(const OverlayItem& item, shell::DrawnWindow& window);
  void shape(Pet& pet);
  void outline(Pet& pet);
  void reschedule(Pet& pet, double now);
  void arm();
  void pointer(Pet& pet, const shell::PointerEvent& e);
  bool hit(Pet& pet, double x, double y) const;
  std::shared_ptr<Uploaded> uploaded(Pet& pet, CellSize size);
  void forget_unused();

  shell::App& app_;
  NativeHooks hooks_;
  std::map<std::string, std::shared_ptr<Pet>> pets_;
  std::map<Wakes::Id, std::string> by_id_;
  Wakes::Id next_id_ = 1;
  Wakes wakes_;
  std::unique_ptr<shell::Timer> timer_;
  std::optional<double> armed_at_;
  SpriteStore store_;
  std::map<std::tuple<std::string, int, int>, std::weak_ptr<Uploaded>> uploads_;
  bool composited_ = true;
  std::map<std::string, Made> made_;
  std::vector<shell::Layer> layers_;  // every draw's, kept for its room
};

}  // namespace tumbleden::pets
