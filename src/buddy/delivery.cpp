/*
 * Decides, one round at a time, how the waiting nudges reach the user. A round forgets keys that
 * left the list, takes in the notification answers, reads the ready pets, acts, and then publishes
 * the nudges that got through by notification alone. The acting part looks at a tapped nudge
 * first, then at what a surface already shows, and brings out something new after that.
 * NudgeDelivery carries the memory from round to round; other threads touch just its answers
 * queue, under a mutex.
 */
#include "buddy/delivery.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/log.hpp"

namespace tumbleden::buddy {
namespace {

constexpr std::string_view kTarget = "tumbleden_lib::buddy::deliver";

// Lives for one deliver_nudges call and holds references to the caller's state and input. Pets is
// filled before run(), so the choices made there rest on one list.
struct Round {
  NudgeDelivery& d;
  DeliverySurfaces& s;
  const DeliveryInput& in;
  std::vector<PetSpot> pets;

  const std::vector<Nudge>& nudges() const { return in.nudges; }
  // The front nudge's icon stands for the whole list; an empty list gives none, which makes
  // refresh_icon clear what is up.
  std::optional<NudgeIcon> first_icon() const {
    return nudges().empty() ? std::nullopt : std::optional<NudgeIcon>(nudges().front().icon);
  }
  bool has_pet(std::string_view label) const {
    return std::any_of(pets.begin(), pets.end(), [&](const PetSpot& p) { return p.label == label; });
  }
  bool place_is_good(std::string_view place) {
    return place == kNotchPlace ? s.nudges_go_to_notch() : has_pet(place);
  }

  void clear_icon() {
    // An unset icon means nothing was sent to this target yet, so there is nothing to take back.
    if (d.icon_target && d.icon) s.send_icon(*d.icon_target, std::nullopt);
    d.icon_target.reset();
  }

  void deliver(const std::string& place, const Nudge& nudge, bool attention) {
    const bool up = place == kNotchPlace ? s.show_in_notch(nudge, true) : s.show_card(place, nudge, in.theme, true);
    // When the surface declines, nothing is recorded: the nudge stays unseen and a later round can
    // try again.
    if (!up) return;
    d.seen.insert(nudge.key);
    d.shown = nudge;
    if (attention) s.wave(place);
    clear_icon();
  }

  void withdraw(const std::string& place) {
    // The key stays in seen, so a withdrawn nudge does not pop up again by itself; a caller that
    // wants it back erases the key.
    s.withdraw(place);
    d.shown.reset();
  }

  bool notch_takes() { return s.nudges_go_to_notch() && s.notch_under_pointer(); }

  std::optional<std::string> pick_place() {
    if (notch_takes()) return std::string(kNotchPlace);
    // The pointer is asked for only when there is a choice between pets.
    return nearest_pet(pets, pets.size() > 1 ? s.pointer() : std::nullopt);
  }

  void refresh_icon(std::optional<NudgeIcon> icon) {
    if (!icon) return clear_icon();
    std::vector<PetSpot> carriers;
    for (const PetSpot& p : pets)
      if (p.lane == Lane::Bottom) carriers.push_back(p);
    const auto carries = [&](std::string_view label) {
      return std::any_of(carriers.begin(), carriers.end(), [&](const PetSpot& p) { return p.label == label; });
    };
    // A notch target stays while nudges go to the notch, even if the pointer has moved to another
    // display; a pet stays while it is ready and on the bottom lane. This keeps the icon from
    // jumping around with the pointer.
    const bool stays = d.icon_target && (*d.icon_target == kNotchPlace ? s.nudges_go_to_notch() : carries(*d.icon_target));
    if (!stays) {
      clear_icon();
      if (notch_takes())
        d.icon_target = std::string(kNotchPlace);
      else
        d.icon_target = nearest_pet(carriers, carriers.size() > 1 ? s.pointer() : std::nullopt);
      // Forgetting the last icon forces a send to the new target below, even when the icon is the
      // same.
      d.icon.reset();
    }
    // An unchanged icon is sent again once 20 seconds have passed since the last send. Without a
    // carrier there is no target and nothing is sent.
    if (d.icon_target && (d.icon != icon || in.now - d.icon_sent_at >= kIconRefresh)) {
      s.send_icon(*d.icon_target, icon);
      d.icon = icon;
      d.icon_sent_at = in.now;
    }
  }

  bool held(const NudgeKey& key) const {
    auto it = d.held_until.find(key);
    return it != d.held_until.end() && in.now < it->second;
  }

  // The nudges in neither set (nor held back after a refusal), in order.
  std::vector<const Nudge*> not_yet_told() const {
    // The pointers lead into the input's list, so they are good for this round only.
    std::vector<const Nudge*> out;
    for (const Nudge& n : nudges())
      if (!d.seen.contains(n.key) && !d.notified.contains(n.key) && !held(n.key)) out.push_back(&n);
    return out;
  }

  void refused(const std::vector<NudgeKey>& keys, const std::string& why) {
    for (const NudgeKey& k : keys) {
      // Leaving notified makes the keys eligible again, and held_until puts that off for 60
      // seconds. Failing limits the log to one warning until the service accepts a notification.
      d.notified.erase(k);
      d.unconfirmed.erase(k);
      d.held_until[k] = in.now + kNotifyRetry;
    }
    if (!d.failing) log::warn(kTarget, "could not post a notification: {}", why);
    d.failing = true;
  }

  void notify(const std::vector<const Nudge*>& list) {
    const NotifyText text = notification_text(list);
    log::info(kTarget, "no pet out to say it: notifying ({} waiting)", list.size());
    std::vector<NudgeKey> keys;
    for (const Nudge* n : list) {
      keys.push_back(n->key);
      d.notified.insert(n->key);
      d.unconfirmed.insert(n->key);
      d.held_until.erase(n->key);
    }
    // The callback may run on any thread and after the delivery is gone. It therefore holds a weak
    // pointer and its own copy of the keys, and only queues the answer; the key sets are changed
    // later, in take_answers.
    std::weak_ptr<NotifyAnswers> answers = d.answers;
    Result<void> sent = s.notify(text.title, text.body, [answers, keys](NotifyAnswer answer) {
      if (auto a = answers.lock()) {
        std::lock_guard lock(a->mu);
        a->answers.push_back({keys, std::move(answer)});
      }
    });
    // A failure to send is treated at once like a refusal that came back later.
    if (!sent) refused(keys, sent.error());
  }

  // Answers that came back since the last round: taken keys count as notified, refused ones wait.
  void take_answers() {
    std::vector<NotifyAnswers::Entry> answers;
    {
      std::lock_guard lock(d.answers->mu);
      // Swapping the queue out keeps the lock short, so the service's thread does not wait while
      // answers are worked through and logged.
      answers.swap(d.answers->answers);
    }
    for (NotifyAnswers::Entry& e : answers) {
      if (e.answer) {
        for (const NudgeKey& k : e.keys) d.unconfirmed.erase(k);
        d.failing = false;
      } else {
        // Keys that left the list since, or were notified again, are not this answer's.
        std::vector<NudgeKey> mine;
        for (const NudgeKey& k : e.keys)
          if (d.unconfirmed.contains(k)) mine.push_back(k);
        refused(mine, e.answer.error());
      }
    }
  }

  // A nudge that leaves the list and later returns with the same key counts as new. Running before
  // take_answers means a late refusal finds no unconfirmed entry for a key that is gone.
  void prune() {
    const auto waiting = [&](const NudgeKey& k) {
      return std::any_of(nudges().begin(), nudges().end(), [&](const Nudge& n) { return n.key == k; });
    };
    std::erase_if(d.seen, [&](const NudgeKey& k) { return !waiting(k); });
    std::erase_if(d.notified, [&](const NudgeKey& k) { return !waiting(k); });
    std::erase_if(d.unconfirmed, [&](const NudgeKey& k) { return !waiting(k); });
    std::erase_if(d.held_until, [&](const auto& e) { return !waiting(e.first); });
  }

  // Steps 2 to 7; each return is "done".
  void run() {
    // The tapped nudge.
    if (!nudges().empty() && in.show_on) {
      // A tap shows the front nudge even if it was seen, and without a wave. If the tapped place
      // is no longer available, the round goes on as usual.
      if (has_pet(*in.show_on)) return deliver(*in.show_on, nudges().front(), false);
      if (*in.show_on == kNotchPlace && s.nudges_go_to_notch())
        return deliver(std::string(kNotchPlace), nudges().front(), false);
    }
    const std::optional<ShownNow> shown = s.shown_now(in.now);
    // Do-Not-Disturb begins: the nudge goes back to an icon and comes again once it ends.
    if (in.dnd && !in.dnd_before && shown && shown->key) {
      withdraw(shown->place);
      // Without this the nudge would count as seen and stay an icon after Do-Not-Disturb ends. The
      // icon is aimed at the place the nudge just left.
      d.seen.erase(*shown->key);
      d.icon_target = shown->place;
      d.icon.reset();
      return refresh_icon(first_icon());
    }
    if (shown) {
      if (!shown->key) return;  // the user has the island open, or the card shows the pet
      if (!place_is_good(shown->place)) {
        withdraw(shown->place);
      } else if (auto m = std::find_if(nudges().begin(), nudges().end(), [&](const Nudge& n) { return n.key == *shown->key; });
                 m != nudges().end()) {
        // Dismissed, or up for 120 seconds: every waiting nudge is marked seen, so the next one
        // does not pop up in its place and an icon remains. There is no return, so a show request
        // in the same round still brings the front nudge back.
        if (in.dismissed || in.now - shown->since >= kStaleAfter) {
          withdraw(shown->place);
          for (const Nudge& n : nudges()) d.seen.insert(n.key);
          d.icon_target = shown->place;
          d.icon.reset();
          refresh_icon(first_icon());
        } else if (!d.shown || *d.shown != *m) {
          if (shown->place == kNotchPlace)
            s.show_in_notch(*m, false);
          else
            s.show_card(shown->place, *m, in.theme, false);
          d.shown = *m;
          return;
        } else {
          if (shown->place != kNotchPlace) {
            const auto pet = std::find_if(pets.begin(), pets.end(), [&](const PetSpot& p) { return p.label == shown->place; });
            const std::optional<PetSpot> placed = s.card_placed_for(shown->place);
            if (placed && pet != pets.end() &&
                (std::abs(placed->x - pet->x) >= kCardFollow || std::abs(placed->y - pet->y) >= kCardFollow ||
                 placed->h != pet->h))
              s.refit_card();
          }
          return;
        }
      } else {
        // The shown nudge has left the list, so its surface passes to the first unseen one. If all
        // were seen, the front one takes over only when the input says the list changed; otherwise
        // the surface is emptied.
        const Nudge* next = nullptr;
        for (const Nudge& n : nudges())
          if (!d.seen.contains(n.key)) {
            next = &n;
            break;
          }
        if (!next && in.changed && !nudges().empty()) next = &nudges().front();
        if (next) return deliver(shown->place, *next, false);
        withdraw(shown->place);
      }
    }
    // Nothing is on a surface.
    if (in.show) {
      if (!nudges().empty()) {
        if (std::optional<std::string> place = pick_place()) return deliver(*place, nudges().front(), true);
        if (in.dnd) return;
        std::vector<const Nudge*> list = not_yet_told();
        // The user asked to see them, so when all were told or are held back, the whole list is
        // notified again.
        if (list.empty())
          for (const Nudge& n : nudges()) list.push_back(&n);
        return notify(list);
      }
      if (in.dnd) return refresh_icon(std::nullopt);
    } else if (in.dnd) {
      return refresh_icon(first_icon());
    }
    // In the first 8 seconds no new nudge comes up unasked, and none turns into a notification
    // because no pet is ready yet. Taps, show requests and a surface already up were handled
    // above.
    if (in.now - d.started_at < kStartGrace) return;
    const Nudge* unseen = nullptr;
    for (const Nudge& n : nudges())
      if (!d.seen.contains(n.key)) {
        unseen = &n;
        break;
      }
    if (!unseen) return refresh_icon(first_icon());
    if (std::optional<std::string> place = pick_place()) return deliver(*place, *unseen, true);
    // Notifying does not mark a nudge as seen, so it still gets a card or the notch once a place
    // turns up.
    if (std::vector<const Nudge*> list = not_yet_told(); !list.empty()) notify(list);
    refresh_icon(first_icon());
  }

  std::vector<NudgeKey> publish() {
    std::vector<NudgeKey> missed;
    // Runs after run(), so a nudge shown this round is no longer missed. One whose notification is
    // still unanswered is left out until the service accepts it.
    for (const Nudge& n : nudges())
      if (d.notified.contains(n.key) && !d.seen.contains(n.key) && !d.unconfirmed.contains(n.key))
        missed.push_back(n.key);
    s.publish_missed(missed);
    return missed;
  }
};

double distance_to(const PetSpot& p, const std::optional<PointerAt>& at) {
  // Without a pointer all pets are equally far, which leaves the choice to lane and label.
  if (!at) return 0;
  // The distance to the frame's nearest edge, 0 inside it. For a pet at x 100 with width 50 and
  // the pointer at 170, this is 20.
  const double dx = std::max({at->x - (p.x + p.w), p.x - at->x, 0.0});
  const double dy = std::max({at->y - (p.y + p.h), p.y - at->y, 0.0});
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::optional<std::string> nearest_pet(const std::vector<PetSpot>& pets, const std::optional<PointerAt>& pointer) {
  if (pets.empty()) return std::nullopt;
  const PetSpot* best = &pets.front();
  double best_distance = distance_to(*best, pointer);
  for (std::size_t i = 1; i < pets.size(); ++i) {
    const PetSpot& p = pets[i];
    const double distance = distance_to(p, pointer);
    const bool bottom = p.lane == Lane::Bottom, best_bottom = best->lane == Lane::Bottom;
    // Lane outranks distance, so a far pet on the bottom lane beats a near one elsewhere. The
    // label breaks exact ties, so the result does not hang on the list's order.
    const bool better = (bottom && !best_bottom) ||
                        (bottom == best_bottom && (distance < best_distance ||
                                                   (distance == best_distance && p.label < best->label)));
    if (better) {
      best = &p;
      best_distance = distance;
    }
  }
  return best->label;
}

NotifyText notification_text(const std::vector<const Nudge*>& list) {
  NotifyText out;
  if (list.empty()) return out;
  const Nudge& first = *list.front();
  out.title = first.title;
  out.body = first.text;
  if (!first.steps.empty()) {
    std::string open;
    for (const NudgeStep& step : first.steps) {
      // Done steps are left out: with a done and b and c open, the text is followed by "b · c".
      if (step.done) continue;
      if (!open.empty()) open += " · ";
      open += step.label;
    }
    out.body += " " + open;
  }
  // The count leaves out the nudge already spelled out, so three nudges end in "…and 2 more".
  if (list.size() > 1) out.body = fmt::format("{}\n…and {} more", out.body, list.size() - 1);
  return out;
}

std::vector<NudgeKey> deliver_nudges(NudgeDelivery& d, DeliverySurfaces& s, const DeliveryInput& in) {
  Round r{d, s, in, {}};
  r.prune();
  r.take_answers();
  r.pets = s.ready_pets();
  r.run();
  return r.publish();
}

}  // namespace tumbleden::buddy
