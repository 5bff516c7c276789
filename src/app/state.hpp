#pragma once
// The one application state record, reached by every command and thread through the app handle.
// Each part sits behind its own lock; run flags are atomics.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "buddy/buddy.hpp"
#include "buddy/today.hpp"
#include "base/guarded.hpp"
#include "base/persist.hpp"
#include "app/instances.hpp"
#include "desktop/card.hpp"
#include "desktop/flyout.hpp"
#include "desktop/notch.hpp"
#include "habits/habits.hpp"
#include "habits/note_book.hpp"
#include "library/library.hpp"
#include "pets/cursor.hpp"
#include "pets/hits.hpp"
#include "pets/pet.hpp"
#include "pets/pets.hpp"
#include "quest/care.hpp"
#include "quest/game.hpp"
#include "settings/settings.hpp"
#include "trash/trash.hpp"

namespace tumbleden {

namespace shell {
class Channel;
}

struct StatePaths {
  std::filesystem::path settings, instances, care, game, buddy, notes, habits, run, trash, trash_dir, update;

  static StatePaths in(const std::filesystem::path& config_dir, const std::filesystem::path& data_dir);
};

// One pet window that is out, under its label "pet-<id>"; the only place its instance lives while
// it is out.
struct PetWindow {
  Instance instance;
  pets::Frame frame;                        // as last placed: the start, then what the page set
  std::shared_ptr<shell::Channel> channel;  // none until the page has called pet_init
  bool ready = false;                       // the page has drawn; the cursor watcher ignores it until then
  bool near = false;                        // the pointer is within the pet's near radius
  bool no_shape = false;                    // the page's last shape was none: the whole window takes input
  bool hidden = false;                      // the window's own hide mark; nothing sets it yet
  std::optional<pets::WalkSlot> walk;       // a backend walker's leg; none runs here
  std::optional<pets::PoseSlot> pose;       // the page's last pose with its masks; none here
};

// Each part has its own lock; where one operation needs two, the owner of the operation says the order.
// Held together, locks are taken in this order: settings, pending_tab, care (the manager's snapshot;
// it takes hotkey_error, capture_hotkey_error and the updater's parts one at a time while it holds
// care). The library, display and pet_windows are never held together with these or each other,
// except that card is taken before pet_windows where both are held.
struct AppState {
  explicit AppState(StatePaths p) : paths(std::move(p)) {}

  const StatePaths paths;
  Guarded<library::PetLibrary> library;
  Guarded<pets::DisplaySnapshot> display;
  Guarded<Settings> settings;
  Guarded<std::map<std::string, PetWindow>> pet_windows;
  Guarded<pets::HitMaskCache> hit_masks;
  CursorWake cursor_wake;
  Guarded<std::optional<std::string>> hotkey_error;
  Guarded<std::optional<std::string>> capture_hotkey_error;  // lock order: hotkey_error first
  std::mutex starters_lock;
  Guarded<std::optional<std::string>> pending_tab;
  Guarded<CareBook> care;
  Guarded<game::GameState> game;
  Guarded<TrashBook> trash;
  Guarded<buddy::BuddyBook> buddy;
  buddy::BuddyWake buddy_wake;
  buddy::MissedNudges missed_nudges;  // published by the delivery; taken after the buddy lock, alone
  Guarded<habits::NoteBook> notes;
  Guarded<habits::HabitBook> habits;
  Guarded<std::vector<json::Json>> pending_imports;  // import reports waiting for the manager

  // The notch island and the flyout. The notch lock is never held while another is taken; the
  // send-order locks are taken before it (see NotchSendOrder).
  Guarded<desktop::NotchState> notch;
  desktop::NotchWake notch_wake;
  desktop::NotchSendOrder notch_order;
  Guarded<std::shared_ptr<shell::Channel>> notch_channel;  // none until the notch page's init
  Guarded<FlyoutState> flyout;
  // The hover card. Where card and pet_windows are both held, card comes first; the channel and the
  // last message each have their own lock and are never held with another.
  Guarded<CardState> card;
  Guarded<std::shared_ptr<shell::Channel>> card_channel;    // none until the card page's init
  Guarded<std::optional<CardMessage>> last_card_message;    // the last "show" or "nudge", replayed on init
  Guarded<std::shared_ptr<shell::Channel>> flyout_channel;  // none until the flyout page's init

  // Run flags: read and written without a lock.
  std::atomic<std::uint64_t> dnd_until{0};  // Unix seconds; 0: Do-Not-Disturb is off
  std::atomic<bool> paused{false};
  std::atomic<bool> hidden{false};
  std::atomic<bool> energy_saver{false};
  std::atomic<bool> warned_many_pets{false};
  std::atomic<bool> quiet{false};
  std::atomic<bool> sysmon_on{false};
  std::atomic<bool> capture_ready{false};
  std::atomic<bool> capture_show_wanted{false};
  std::atomic<bool> capture_building{false};
  std::atomic<bool> away{false};  // reported, never set
  std::atomic<bool> quest_looking{false};
  std::atomic<bool> in_call{false};       // reported, never set
  std::atomic<std::uint8_t> dormancy{0};  // reasons the pets rest (bits 1, 2, 4, 8); none is set here
  std::atomic<bool> asked_access{false};
  std::atomic<bool> tray_tip_closed{false};
  std::atomic<bool> told_compositor{false};
  std::atomic<bool> telling_compositor{false};  // this run has begun telling the user
};

// What the live start needs to know about this launch; set once by setup.
struct LaunchFlags {
  bool first_run = false;
  bool autostart = false;
  bool had_notices = false;
};
// The first call wins; later ones are ignored.
void set_launch_flags(LaunchFlags flags);
std::optional<LaunchFlags> launch_flags();

// Set by the exit hook before the exit flush. From then on, windows going away change no record and
// nothing saves which pets are out again: the flush wrote them as they were while the program ran.
void mark_quitting();
bool is_quitting();

}  // namespace tumbleden
