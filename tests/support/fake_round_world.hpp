/*
 * Lets the round run against plain fields: a test fills in the answers the round will ask for,
 * runs it, then reads the counters and lists it left behind. Deliveries to cards, the notch and
 * icons share one text log, so their order across surfaces can be checked. Showing a nudge also
 * updates the shown state that the next round reads, which lets several rounds follow one another
 * as they would on a screen. The clock behind that state is the installed one, so tests can move
 * it by hand.
 */
#pragma once
// The companion's round with nothing real around it: settings and the book in memory, and every
// surface a record of what it was asked.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "buddy/round.hpp"

namespace tumbleden::testing {

class FakeRoundWorld : public buddy::RoundWorld {
 public:
  struct Notified {
    std::string title, body;
    std::function<void(buddy::NotifyAnswer)> answered;
  };

  Settings settings;
  // Handed out by reference through book, so the round's changes stay here. Tests read it with
  // book_value, whose copy does not change under them.
  Guarded<buddy::BuddyBook> book_;
  std::atomic<std::uint64_t> dnd{0};
  std::atomic<bool> quiet_flag{false};
  std::vector<habits::HabitDue> habits;

  int saves = 0, habit_events = 0, energy_checks = 0, dnd_ends = 0, sounds = 0, tray_rebuilds = 0;
  std::vector<std::string> pet_commands;
  std::vector<bool> quiet_sent;
  std::vector<std::optional<std::string>> titles;
  std::vector<buddy::BuddyToday> propagated;
  std::uint64_t round_time = 0;

  // The delivery's side.
  std::vector<buddy::PetSpot> pets;
  // Written by the show and withdraw calls as well as by the test, and returned whatever time
  // shown_now is asked about.
  std::optional<buddy::ShownNow> shown;
  bool notch = false;
  // Counts only while notch is set; alone it does not put the pointer over the notch.
  bool notch_here = true;
  std::optional<buddy::PointerAt> at;
  std::optional<std::string> refuse_notify;  // show_notification fails at once
  std::vector<std::string> log;              // "card pet-a Title", "withdraw pet-a", "icon pet-a bell"...
  std::vector<Notified> notified;
  std::vector<buddy::NudgeKey> missed;
  std::optional<buddy::PetSpot> card_frame;

  buddy::BuddyBook book_value() { return book_.copy(); }

  Settings copy_settings() override { return settings; }
  Guarded<buddy::BuddyBook>& book() override { return book_; }
  std::atomic<std::uint64_t>& dnd_until() override { return dnd; }
  std::atomic<bool>& quiet() override { return quiet_flag; }
  void save_book(const buddy::BuddyBook&) override { ++saves; }
  std::vector<habits::HabitDue> habits_due(const Settings&, const std::string&) override { return habits; }
  void habits_changed() override { ++habit_events; }
  void check_energy_saver() override { ++energy_checks; }
  void dnd_ran_out() override { ++dnd_ends; }
  void play_completion_sound() override { ++sounds; }
  void send_pets_command(std::string_view c) override { pet_commands.emplace_back(c); }
  void send_pets_quiet(bool on) override { quiet_sent.push_back(on); }
  void rebuild_tray_menu() override { ++tray_rebuilds; }
  void set_tray_title(const std::optional<std::string>& t) override { titles.push_back(t); }
  void refresh_time_rows() override {}
  void propagate(const buddy::BuddyToday& today) override { propagated.push_back(today); }
  void publish_round_time(std::uint64_t now) override { round_time = now; }

  std::vector<buddy::PetSpot> ready_pets() override { return pets; }
  std::optional<buddy::ShownNow> shown_now(buddy::MonoTime) override { return shown; }
  bool nudges_go_to_notch() override { return notch; }
  bool notch_under_pointer() override { return notch && notch_here; }
  std::optional<buddy::PointerAt> pointer() override { return at; }
  bool show_card(std::string_view pet, const buddy::Nudge& n, Theme, bool fresh) override {
    log.push_back(std::string(fresh ? "card " : "card again ") + std::string(pet) + " " + n.title);
    // A fresh card, or one shown when nothing was up, starts its time now; a repeat keeps the
    // earlier start. A card first shown at 10:00 and shown again at 10:05 still counts from 10:00.
    shown = buddy::ShownNow{std::string(pet), n.key, fresh || !shown ? clock().mono() : shown->since};
    return true;
  }
  bool show_in_notch(const buddy::Nudge& n, bool fresh) override {
    log.push_back(std::string(fresh ? "notch " : "notch again ") + n.title);
    // Follows the same timing rule as a card, with the fixed place name "notch" where a card has
    // its pet.
    shown = buddy::ShownNow{"notch", n.key, fresh || !shown ? clock().mono() : shown->since};
    return true;
  }
  void withdraw(std::string_view place) override {
    log.push_back("withdraw " + std::string(place));
    // Clears the shown state whichever place was named.
    shown.reset();
  }
  std::optional<buddy::PetSpot> card_placed_for(std::string_view) override { return card_frame; }
  void refit_card() override { log.push_back("refit"); }
  void wave(std::string_view place) override { log.push_back("wave " + std::string(place)); }
  void send_icon(std::string_view place, std::optional<buddy::NudgeIcon> icon) override {
    log.push_back("icon " + std::string(place) + " " + std::string(icon ? buddy::nudge_icon_name(*icon) : "none"));
  }
  Result<void> notify(const std::string& title, const std::string& body,
                      std::function<void(buddy::NotifyAnswer)> answered) override {
    // A refusal records nothing and drops the callback uncalled. Otherwise the callback is kept,
    // and the user's answer comes only when the test calls it.
    if (refuse_notify) return make_error(*refuse_notify);
    notified.push_back({title, body, std::move(answered)});
    return {};
  }
  // Replaces the earlier list, so only the latest publication can be read.
  void publish_missed(const std::vector<buddy::NudgeKey>& m) override { missed = m; }
};

}  // namespace tumbleden::testing
