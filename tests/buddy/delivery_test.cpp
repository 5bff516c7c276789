// Where waiting nudges go, round after round: cards, the notch, icons and desktop notifications.
#include "buddy/delivery.hpp"

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"
#include "support/fake_round_world.hpp"

namespace tumbleden::buddy {
namespace {

using namespace std::chrono_literals;
using testing::FakeRoundWorld;

// The text is derived from the title, so "Habit" gets "Habit text"; the expected notification
// bodies below rely on that suffix. Steps and buttons stay at their defaults.
Nudge nudge(NudgeKind kind, std::uint32_t id, std::string title, NudgeIcon icon = NudgeIcon::Bell) {
  Nudge n;
  n.key = {kind, id};
  n.icon = icon;
  n.title = title;
  n.text = title + " text";
  return n;
}

// Each test plays rounds against one NudgeDelivery, `d`, which carries its memory from round to
// round. Cards, waves and icons land in `s.log`, while notifications land in `s.notified` and not
// in the log, so a test on both has to look at both.
class Delivery : public ::testing::Test {
 protected:
  // One round at the clock's now, with what the wakers left.
  std::vector<NudgeKey> round(const std::vector<Nudge>& nudges, WakeFor woken = {}) {
    DeliveryInput in{nudges, woken.show_on, woken.changed, woken.dismissed, woken.show, dnd, dnd_before,
                     Theme::System, clock.mono()};
    // Updated after the input is built, so the round that follows a switch of `dnd` sees the old
    // and the new value side by side, and the one after it sees them equal.
    dnd_before = dnd;
    return deliver_nudges(d, s, in);
  }
  // Moving the clock delivers nothing by itself; a due time shows its effect at the next `round`.
  void later(std::chrono::seconds by) { clock.advance(by); }
  // Emptying the log on every read makes each expectation cover just the rounds since the previous
  // read.
  std::vector<std::string> take_log() { return std::exchange(s.log, {}); }

  FakeClock clock;
  ScopedClock scoped{clock};
  FakeRoundWorld s;
  // Members are initialised in the order they are declared, so `clock` has to stand above this
  // line. The 8 s grace counts from this moment, which is why many tests begin with `later(8s)`.
  NudgeDelivery d{clock.mono()};
  bool dnd = false, dnd_before = false;
  const Nudge reminder = nudge(NudgeKind::Reminder, 7, "Reminder", NudgeIcon::Bell);
  const Nudge timer = nudge(NudgeKind::Timer, 1, "Time's up!", NudgeIcon::Hourglass);
  const Nudge water = nudge(NudgeKind::Water, 0, "Water", NudgeIcon::Drop);
  const Nudge habit = nudge(NudgeKind::Habit, 3, "Habit", NudgeIcon::Bead);
};

TEST_F(Delivery, WithNoPetThreeNudgesMakeOneNotificationAndAFourthItsOwn) {
  const std::vector<Nudge> three = {timer, reminder, water};
  EXPECT_TRUE(round(three).empty());
  later(7s);
  round(three);
  EXPECT_TRUE(s.notified.empty()) << "nothing before the 8 s grace";
  later(1s);
  round(three);
  ASSERT_EQ(s.notified.size(), 1u);
  EXPECT_EQ(s.notified[0].title, "Time's up!");
  EXPECT_EQ(s.notified[0].body, "Time's up! text\n…and 2 more");
  EXPECT_TRUE(s.missed.empty()) << "not missed until the service took it";
  // The test plays the notification service: the answer arrives between two rounds, and the nudges
  // are returned as missed from the next round on.
  s.notified[0].answered(NotifyAnswer(41u));
  later(1s);
  EXPECT_EQ(round(three), (std::vector<NudgeKey>{timer.key, reminder.key, water.key}));
  EXPECT_EQ(s.notified.size(), 1u);

  // The habit comes last in the list, yet it gives the title and gets no "…and 3 more": the other
  // three were already notified and are left out of the new notification.
  const std::vector<Nudge> four = {timer, reminder, water, habit};
  later(1s);
  round(four);
  ASSERT_EQ(s.notified.size(), 2u);
  EXPECT_EQ(s.notified[1].title, "Habit");
  EXPECT_EQ(s.notified[1].body, "Habit text");

  // A nudge that ends leaves the list in the same round.
  s.notified[1].answered(NotifyAnswer(42u));
  later(1s);
  EXPECT_EQ(round({reminder, water, habit}), (std::vector<NudgeKey>{reminder.key, water.key, habit.key}));
}

TEST_F(Delivery, ARefusedNotificationIsNotMissedAndIsTriedAgainAfterAMinute) {
  const std::vector<Nudge> one = {timer};
  later(8s);
  round(one);
  ASSERT_EQ(s.notified.size(), 1u);
  // Sent at 8 s, and the refusal is first seen by the round at 9 s. The minute runs from that
  // round: at 68 s there is still one notification, at 69 s there are two.
  s.notified[0].answered(make_error("org.freedesktop.DBus.Error.ServiceUnknown"));
  later(1s);
  EXPECT_TRUE(round(one).empty()) << "a refused notification is no missed nudge";
  later(59s);
  round(one);
  EXPECT_EQ(s.notified.size(), 1u);
  later(1s);
  round(one);
  ASSERT_EQ(s.notified.size(), 2u) << "tried again 60 s after the refusal";

  // Without a bus the refusal comes at once, and the next try waits just the same.
  s.notified[1].answered(make_error("timeout"));
  s.refuse_notify = "no session bus";
  later(1s);
  round(one);
  // This round tries and is refused at once, which adds nothing to `s.notified`. The round 59 s
  // later must not try at all: a try there would push the next one back another minute, and the
  // success 1 s after it would not happen.
  later(60s);
  round(one);
  later(59s);
  round(one);
  EXPECT_EQ(s.notified.size(), 2u);
  s.refuse_notify.reset();
  later(1s);
  EXPECT_TRUE(round(one).empty());
  ASSERT_EQ(s.notified.size(), 3u);
  s.notified[2].answered(NotifyAnswer(7u));
  later(1s);
  EXPECT_EQ(round(one), std::vector<NudgeKey>{timer.key});
}

TEST_F(Delivery, AnOpenRoutineIsNotifiedWithItsStepsStillToDo) {
  Nudge morning = nudge(NudgeKind::Morning, 0, "Good morning!", NudgeIcon::Sun);
  morning.text = "Start the day:";
  // The bool marks a finished step. "Stretch" is left out of the body, and the open steps are
  // joined to the text with a middle dot.
  morning.steps = {{"Water", false}, {"Stretch", true}, {"Plan", false}};
  EXPECT_EQ(notification_text({&morning}).body, "Start the day: Water · Plan");
  EXPECT_EQ(notification_text({&morning, &timer}).body, "Start the day: Water · Plan\n…and 1 more");
}

// The lane outranks the distance: a pointer at 10,10 lies inside the top pet's box, yet the bottom
// pet is picked. Without a pointer, or at equal distance, the smaller label decides. Several pairs
// appear in both orders to show that the order of the list doesn't matter.
TEST(NearestPet, BottomLaneFirstThenNearestThenTheSmallerLabel) {
  const PetSpot bottom{"pet-b", 0, 800, 100, 100, Lane::Bottom};
  const PetSpot top{"pet-a", 0, 0, 100, 100, Lane::Top};
  const PetSpot bottom_far{"pet-c", 900, 800, 100, 100, Lane::Bottom};
  const PetSpot bottom_twin{"pet-0", 900, 800, 100, 100, Lane::Bottom};
  const struct {
    std::vector<PetSpot> pets;
    std::optional<PointerAt> at;
    std::optional<std::string> picked;
  } cases[] = {
      {{}, PointerAt{0, 0}, std::nullopt},
      {{top}, PointerAt{0, 0}, "pet-a"},
      {{top, bottom}, PointerAt{10, 10}, "pet-b"},
      {{bottom, top}, PointerAt{10, 10}, "pet-b"},
      {{bottom, bottom_far}, PointerAt{950, 850}, "pet-c"},
      {{bottom_far, bottom}, PointerAt{120, 790}, "pet-b"},
      {{bottom_far, bottom}, std::nullopt, "pet-b"},
      {{bottom_far, bottom_twin}, PointerAt{950, 850}, "pet-0"},
      {{bottom_twin, bottom_far}, std::nullopt, "pet-0"},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_pet(c.pets, c.at), c.picked) << c.picked.value_or("none");
}

TEST_F(Delivery, ACardGoesStaleAfterTwoMinutesAndItsIconIsSentEveryTwentySeconds) {
  // With a pet on the screen the nudge becomes a card on that pet instead of a desktop
  // notification.
  s.pets = {{"pet-a", 0, 800, 100, 100, Lane::Bottom}};
  const std::vector<Nudge> one = {reminder};
  later(8s);
  round(one);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"card pet-a Reminder", "wave pet-a"}));
  later(119s);
  round(one);
  EXPECT_TRUE(take_log().empty());
  later(1s);
  round(one);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"withdraw pet-a", "icon pet-a bell"}));
  later(19s);
  round(one);
  EXPECT_TRUE(take_log().empty()) << "it does not pop up again";
  later(1s);
  round(one);
  EXPECT_EQ(take_log(), std::vector<std::string>{"icon pet-a bell"});
  EXPECT_TRUE(s.notified.empty());

  // The icon follows the bottom lane: its pet climbs, another walks the floor.
  s.pets = {{"pet-a", 0, 0, 100, 100, Lane::Top}, {"pet-b", 500, 800, 100, 100, Lane::Bottom}};
  // The icon was sent a second ago, but a change of pet doesn't wait for the 20 s repeat: the old
  // pet's icon is cleared first, then the new pet gets it.
  later(1s);
  round(one);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"icon pet-a none", "icon pet-b bell"}));

  // A tap on the icon opens it again on the tapped pet's card, without a wave.
  later(1s);
  round(one, {.show_on = "pet-b"});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"card pet-b Reminder", "icon pet-b none"}));
}

TEST_F(Delivery, ContentChangesUpdateInPlaceAndAMovedPetMovesTheCard) {
  s.pets = {{"pet-a", 0, 800, 100, 100, Lane::Bottom}};
  Nudge brk = nudge(NudgeKind::Break, 0, "Break", NudgeIcon::Coffee);
  later(8s);
  round({brk});
  take_log();
  // The key stays the same and only the text differs, so the card is refreshed as "card again"
  // rather than shown anew with a wave.
  brk.text = "an hour at the screen";
  later(100s);
  round({brk});
  EXPECT_EQ(take_log(), std::vector<std::string>{"card again pet-a Break"});
  s.card_frame = PetSpot{"pet-a", 1.5, 800, 100, 100};
  later(1s);
  round({brk});
  EXPECT_TRUE(take_log().empty()) << "moved less than 2 px";
  // The distance is measured from where the card was placed, x = 0, and not from the last position
  // seen: 1.5 to 2 is a step of just 0.5, yet the total of 2 px calls for a refit.
  s.card_frame = PetSpot{"pet-a", 2, 800, 100, 100};
  later(1s);
  round({brk});
  EXPECT_EQ(take_log(), std::vector<std::string>{"refit"});
  // 100 + 1 + 1 + 18 = 120 s since the card was first shown; neither the new text nor the refit
  // started the count again.
  later(18s);
  round({brk});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"withdraw pet-a", "icon pet-a coffee"}))
      << "the update kept its 120 s clock";
}

TEST_F(Delivery, AnAnswerBringsTheNextUnseenNudgeAndCloseQuietsThemAll) {
  s.pets = {{"pet-a", 0, 800, 100, 100, Lane::Bottom}};
  later(8s);
  round({reminder, water, habit});
  take_log();
  later(1s);
  round({water, habit}, {.changed = true});  // the reminder was done
  EXPECT_EQ(take_log(), std::vector<std::string>{"card pet-a Water"}) << "no wave for the next";
  later(1s);
  // The habit never had a card of its own. Closing the water card marks it as seen too, so the
  // next round stays silent instead of bringing it up.
  round({water, habit}, {.changed = true, .dismissed = true});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"withdraw pet-a", "icon pet-a drop"}));
  later(1s);
  round({water, habit});
  EXPECT_TRUE(take_log().empty()) << "every waiting nudge counts as seen";
}

TEST_F(Delivery, DoNotDisturbTakesTheCardBackPushesNothingAndStillOpensATap) {
  s.pets = {{"pet-a", 0, 800, 100, 100, Lane::Bottom}};
  later(8s);
  round({reminder});
  take_log();
  dnd = true;
  later(1s);
  round({reminder});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"withdraw pet-a", "icon pet-a bell"}));
  later(1s);
  // The water nudge is new in this round, but in Do-Not-Disturb it gets neither a card nor a
  // change to the icon already on the pet.
  round({reminder, water});
  EXPECT_TRUE(take_log().empty());
  later(1s);
  round({reminder, water}, {.show_on = "pet-a"});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"card pet-a Reminder", "icon pet-a none"}));
  later(1s);
  round({reminder, water}, {.dismissed = true});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"withdraw pet-a", "icon pet-a bell"}));

  // Nothing is notified in Do-Not-Disturb; once it ends the waiting nudge comes back.
  s.pets.clear();
  // With `seen` emptied the reminder counts as not yet shown, so the silence of the next round is
  // due to `dnd` and not to its having been shown before.
  d.seen.clear();
  later(1s);
  round({reminder});
  EXPECT_TRUE(s.notified.empty());
  EXPECT_EQ(take_log(), std::vector<std::string>{"icon pet-a none"}) << "the pet went";
  s.pets = {{"pet-a", 0, 800, 100, 100, Lane::Bottom}};
  dnd = false;
  later(1s);
  round({reminder});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"card pet-a Reminder", "wave pet-a"}));
}

TEST_F(Delivery, TheOpenNotchIslandHoldsEverythingAndTheNotchTakesNudgesUnderThePointer) {
  later(8s);
  s.shown = ShownNow{"notch", std::nullopt, clock.mono()};
  round({reminder, water});
  EXPECT_TRUE(take_log().empty());
  EXPECT_TRUE(s.notified.empty()) << "while the user has the island open, nothing";

  s.shown.reset();
  s.notch = true;
  s.pets = {{"pet-a", 0, 800, 100, 100, Lane::Bottom}};
  later(1s);
  // A pet is there as well, so this also shows that the notch goes before the pets.
  round({reminder, water});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"notch Reminder", "wave notch"}));
  s.shown.reset();
  s.notch_here = false;  // the pointer moved to another display
  d.seen.clear();
  later(1s);
  round({reminder, water});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"card pet-a Reminder", "wave pet-a"}));
}

TEST_F(Delivery, ShowWhatIsWaitingAsksEvenWithinTheGraceAndNotifiesWithoutAPet) {
  // No time has passed since the fixture was built, so without `show` this round would still fall
  // within the grace.
  round({reminder, water}, {.show = true});
  ASSERT_EQ(s.notified.size(), 1u);
  EXPECT_EQ(s.notified[0].body, "Reminder text\n…and 1 more");
  later(1s);
  round({reminder, water}, {.show = true});
  EXPECT_EQ(s.notified.size(), 2u) << "asked again: all of them again";
  // A pet in the top lane will do when no other is there; the bottom lane is a preference, not a
  // condition.
  s.pets = {{"pet-a", 0, 800, 100, 100, Lane::Top}};
  later(1s);
  round({reminder, water}, {.show = true});
  EXPECT_EQ(take_log(), (std::vector<std::string>{"card pet-a Reminder", "wave pet-a"}));
}

}  // namespace
}  // namespace tumbleden::buddy
