#pragma once
// Where the waiting nudges reach the user: a pet's card, the notch island, a nudge icon above a pet,
// or a desktop notification. The delivery remembers between rounds what was shown and notified so
// nothing pops up twice; it runs on the companion's thread alone and keeps nothing on disk.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "buddy/nudge.hpp"
#include "model/instance.hpp"
#include "settings/settings.hpp"

namespace tumbleden::buddy {

using MonoTime = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kNotchPlace = "notch";
inline constexpr std::chrono::seconds kStartGrace{8};
inline constexpr std::chrono::seconds kStaleAfter{120};
inline constexpr std::chrono::seconds kIconRefresh{20};
inline constexpr std::chrono::seconds kNotifyRetry{60};  // a refused notification is tried again after this
inline constexpr double kCardFollow = 2.0;

// A pet window whose page is ready, as the delivery sees it (logical pixels).
struct PetSpot {
  std::string label;
  double x = 0, y = 0, w = 0, h = 0;
  Lane lane = Lane::Bottom;
};

struct PointerAt {
  double x = 0, y = 0;
};

// What a surface shows now: a pet's label or "notch", the nudge's key (none: the user has the island
// open, or the card shows the pet itself) and since when.
struct ShownNow {
  std::string place;
  std::optional<NudgeKey> key;
  MonoTime since{};
};

// The service's answer to one notification: its id, or why it was refused.
using NotifyAnswer = Result<std::uint32_t>;

// Everything the delivery touches outside itself; the application wires the real surfaces.
class DeliverySurfaces {
 public:
  virtual ~DeliverySurfaces() = default;
  // Ready pet windows; empty while the pets are hidden.
  virtual std::vector<PetSpot> ready_pets() = 0;
  virtual std::optional<ShownNow> shown_now(MonoTime now) = 0;
  virtual bool nudges_go_to_notch() = 0;
  // The island's display holds the pointer (true when that cannot be told); false without geometry.
  virtual bool notch_under_pointer() = 0;
  virtual std::optional<PointerAt> pointer() = 0;
  virtual bool show_card(std::string_view pet, const Nudge& nudge, Theme theme, bool fresh) = 0;
  virtual bool show_in_notch(const Nudge& nudge, bool fresh) = 0;
  virtual void withdraw(std::string_view place) = 0;
  // The pet frame the card was placed against, while the card is that pet's and shows a nudge.
  virtual std::optional<PetSpot> card_placed_for(std::string_view pet) = 0;
  virtual void refit_card() = 0;
  virtual void wave(std::string_view place) = 0;
  virtual void send_icon(std::string_view place, std::optional<NudgeIcon> icon) = 0;
  // Posts a notification without waiting; `answered` hears the service's answer later, from any thread,
  // or not at all. A failure returned here means nothing was sent.
  virtual Result<void> notify(const std::string& title, const std::string& body,
                              std::function<void(NotifyAnswer)> answered) = 0;
  virtual void publish_missed(const std::vector<NudgeKey>& missed) = 0;
};

// Answers of notifications that came back since the last round; filled from the service's side.
struct NotifyAnswers {
  struct Entry {
    std::vector<NudgeKey> keys;
    NotifyAnswer answer;
  };
  std::mutex mu;
  std::vector<Entry> answers;
};

// The delivery's own state, one per thread.
struct NudgeDelivery {
  explicit NudgeDelivery(MonoTime started) : icon_sent_at(started), started_at(started) {}

  std::optional<Nudge> shown;
  std::optional<std::string> icon_target;
  std::optional<NudgeIcon> icon;
  MonoTime icon_sent_at;
  MonoTime started_at;
  std::unordered_set<NudgeKey> seen;
  std::unordered_set<NudgeKey> notified;
  // Sent and not yet answered: notified, but not missed until the service took them.
  std::unordered_set<NudgeKey> unconfirmed;
  // Refused by the service: not notified again before the time.
  std::unordered_map<NudgeKey, MonoTime> held_until;
  bool failing = false;  // one warning per run of refusals
  std::shared_ptr<NotifyAnswers> answers = std::make_shared<NotifyAnswers>();
};

struct DeliveryInput {
  const std::vector<Nudge>& nudges;
  std::optional<std::string> show_on;
  bool changed = false;
  bool dismissed = false;
  bool show = false;
  bool dnd = false;
  bool dnd_before = false;
  Theme theme = Theme::System;
  MonoTime now{};
};

// One round's delivery; answers the missed list it published.
std::vector<NudgeKey> deliver_nudges(NudgeDelivery& d, DeliverySurfaces& s, const DeliveryInput& in);

// The pet that gets a nudge: one on the bottom lane first, then the nearest to the pointer, then the
// smaller label.
std::optional<std::string> nearest_pet(const std::vector<PetSpot>& pets, const std::optional<PointerAt>& pointer);

// The title and body of one notification for the nudges (the first one's title and text, its open
// steps, and how many more wait).
struct NotifyText {
  std::string title;
  std::string body;
};
NotifyText notification_text(const std::vector<const Nudge*>& list);

}  // namespace tumbleden::buddy
