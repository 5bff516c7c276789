/*
 * Keeps the state of what shows above a pet and works out when its look changes next.
 * choose_bubble prunes expired items, then picks one bubble by rank: nudge, sleep, stash, mood.
 * Opacity, bob, sparkle, sleep marks and bites are computed from the time since an item began, so
 * no frame counter is stored. effects_key gathers those values for comparison, and
 * next_effect_change predicts when they may differ, so a timing rule changed in one must be
 * matched in the other. The start times and `now` must come from the same clock.
 */
#include "pets/engine/effects.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "pets/engine/numbers.hpp"

namespace tumbleden::pets::engine {
namespace {

constexpr double kFirstMoodMs = 8000;
constexpr double kHeartGapMs = 140;
constexpr double kFadeInMs = 120;
constexpr double kFadeOutMs = 160;
constexpr double kBobMs = 180;
constexpr double kStashBobFirstMs = 3000;
constexpr double kStashCycleMs = 20000;
constexpr double kStashRestMs = 18800;
constexpr double kSparkleMs = 600;
constexpr int kSleepStages = 6;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lasting bubbles do not time out in prune; choose_bubble replaces or clears them when their cause
// changes.
bool lasting(EmoteKind k) { return k == EmoteKind::Sleep || k == EmoteKind::Stash || k == EmoteKind::Nudge; }

std::optional<EmoteKind> mood_bubble(Mood mood) {
  switch (mood) {
    case Mood::Hungry:
      return EmoteKind::Hungry;
    case Mood::Bored:
      return EmoteKind::Bored;
    case Mood::Tired:
      return EmoteKind::Tired;
    case Mood::Sad:
      return EmoteKind::Sad;
    default:
      return std::nullopt;
  }
}

// Shared by choose_bubble and next_effect_change, so the predicted wake-up uses the same gate as
// the choice. A bubble or food already showing holds a mood back.
bool mood_due(const Overlay& o, Mood mood, bool needs_known, bool quiet) {
  return mood_bubble(mood) && needs_known && !quiet && !o.emote && !o.food;
}

// Bobs for the first 3 s, then only in the last 1.2 s of each 20 s cycle: t = 5000 rests, t =
// 21800 starts bobbing and t = 23000 rests again.
bool stash_bobbing(double t) {
  return t < kStashBobFirstMs || std::fmod(t - kStashBobFirstMs, kStashCycleMs) >= kStashRestMs;
}

double sleep_step(const Emote& e, double now) { return nmax(0, std::floor((now - e.since) / kSleepStepMs)); }

// Hearts, gold, cheer and burst need steady redraws for as long as they exist, while a bubble
// needs them only while partly faded. Sleep is left out, so its fade-in causes no 40 ms redraws.
bool moving(const Overlay& o, double now) {
  if (!o.hearts.empty() || o.gold || o.cheer || o.burst) return true;
  if (!o.emote || o.emote->kind == EmoteKind::Sleep) return false;
  double op = emote_opacity(*o.emote, now);
  return op > 0 && op < 1;
}

// The next time after `now` at which round(sin(t / 180)) of a bubble since `since` changes.
double next_bob_change(double since, double now) {
  double u = (now - since) / kBobMs;
  constexpr double pi = std::numbers::pi;
  double turn = 2 * pi;
  double base = std::floor(u / turn) * turn;
  for (int k : {0, 1}) {
    for (double a : {pi / 6, (5 * pi) / 6, (7 * pi) / 6, (11 * pi) / 6}) {
      double at = base + k * turn + a;
      if (at > u) return since + at * kBobMs;
    }
  }
  return kInf;
}

// Whole numbers below 1e21 are written without an exponent, and negative zero as 0. Other values
// get the shortest digits that read back as the same double.
void append_number(std::string& out, double v) {
  if (v == std::floor(v) && std::abs(v) < 1e21) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
    out += buf;
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string_view emote_name(EmoteKind kind) {
  // Indexed by the enum's value, so the order must match EmoteKind exactly.
  static constexpr std::string_view kNames[] = {"nudge", "sleep", "stash", "hungry", "bored", "tired", "sad", "no"};
  return kNames[static_cast<int>(kind)];
}

Overlay make_overlay(double now) {
  Overlay o;
  o.next_mood = now + kFirstMoodMs;
  return o;
}

void show_emote(Overlay& o, EmoteKind kind, double now) { o.emote = Emote{kind, now}; }

void add_hearts(Overlay& o, double now, int n) {
  // Offsets are centred on the pet: n = 3 gives dx -0.35, 0 and 0.35, starting at now, now + 140
  // and now + 280. Later hearts are therefore stored before they begin.
  for (int i = 0; i < n; ++i) o.hearts.push_back({(i - (n - 1) / 2.0) * 0.35, now + i * kHeartGapMs});
}

void prune(Overlay& o, double now) {
  if (o.emote && !lasting(o.emote->kind) && now - o.emote->since >= Life::emote) o.emote.reset();
  if (o.food && now - o.food->since >= Life::food) o.food.reset();
  // A heart still waiting to start has a negative age and stays. The negated test also drops a
  // heart whose time is NaN.
  std::erase_if(o.hearts, [&](const Heart& h) { return !(now - h.since < Life::heart); });
  if (o.gold && now - o.gold->since >= Life::gold) o.gold.reset();
  if (o.cheer && now - o.cheer->since >= Life::cheer) o.cheer.reset();
  if (o.burst && now - o.burst->since >= Life::burst) o.burst.reset();
}

void choose_bubble(Overlay& o, const BubbleView& v, double now, Random& rnd) {
  prune(o, now);
  if (v.nudge && !v.nudge->empty()) {
    // The same icon keeps its bubble and start time; otherwise the fade and bob would restart on
    // each call.
    if (!o.emote || o.emote->kind != EmoteKind::Nudge || o.emote->icon != *v.nudge)
      o.emote = Emote{EmoteKind::Nudge, now, *v.nudge};
    return;
  }
  auto is = [&](EmoteKind k) { return o.emote && o.emote->kind == k; };
  if (is(EmoteKind::Nudge)) o.emote.reset();
  if (v.sleeping) {
    if (!is(EmoteKind::Sleep)) o.emote = Emote{EmoteKind::Sleep, now};
    return;
  }
  if (is(EmoteKind::Sleep)) o.emote.reset();
  if (v.coins > 0) {
    // The pile restarts only when its size changes. Going from 0 to 3 fades in, 3 to 5 sets grew
    // and so sparkles at full opacity, and 5 to 2 fades in again without sparkle.
    int was = is(EmoteKind::Stash) ? o.emote->step : 0;
    if (was != v.coins) o.emote = Emote{EmoteKind::Stash, now, {}, v.coins, was > 0 && v.coins > was};
    return;
  }
  if (is(EmoteKind::Stash)) o.emote.reset();
  // A brief bubble still showing delays the mood, because mood_due needs an empty slot. It also
  // makes sure that mood_bubble has a value to dereference below.
  if (mood_due(o, v.mood, v.needs_known, v.quiet) && now >= o.next_mood) {
    o.emote = Emote{*mood_bubble(v.mood), now};
    o.next_mood = now + 25000 + rnd.uniform(0, 20000);
  }
}

double emote_opacity(const Emote& e, double now) {
  double t = now - e.since;
  // A grown pile replaces one already on view, so fading it in would make it blink.
  if (e.kind == EmoteKind::Stash && e.grew) return 1;
  if (lasting(e.kind)) return nmax(0, nmin(1, t / kFadeInMs));
  // The smaller of the two ramps wins: opacity is 0.5 at t = 60 on the way in and 0.5 again at t =
  // 2520 on the way out.
  return nmax(0, nmin(nmin(1, t / kFadeInMs), (Life::emote - t) / kFadeOutMs));
}

int bob(const Emote& e, double now) {
  double t = now - e.since;
  if (e.kind == EmoteKind::Nudge || (e.kind == EmoteKind::Stash && stash_bobbing(t)))
    return static_cast<int>(round_half_up(std::sin(t / kBobMs)));
  return 0;
}

// Blinks in 100 ms slots, on in the even ones: 0 to 100, 200 to 300 and 400 to 500 ms after the
// pile grew.
bool sparkle_on(const Emote& e, double now) {
  return e.kind == EmoteKind::Stash && e.grew && now - e.since < kSparkleMs &&
         std::fmod(std::floor((now - e.since) / 100), 2) == 0;
}

std::vector<double> sleep_marks(const Emote& e, double now) {
  double n = sleep_step(e, now);
  std::vector<double> marks;
  // Marks sit on every second stage, matching the parity of n, so they seem to climb one stage a
  // second. Step 4 gives stages 0, 2 and 4, or 1/12, 5/12 and 9/12 of the rise; from step 5 on,
  // three marks always show.
  for (double a = std::fmod(n, 2); a < kSleepStages && a <= n; a += 2) marks.push_back((a + 0.5) / kSleepStages);
  return marks;
}

double sleep_opacity(double f) { return nmax(0, nmin(nmin(1, f / 0.15), (1 - f) / 0.3)); }

int bite_step(const FoodShown& food, double now) {
  // A bite lasts 650 ms, a quarter of the food's life. The cap keeps the last step at 3 if the
  // food has outlived its time but is not yet pruned.
  return static_cast<int>(nmin(3, std::floor(((now - food.since) / Life::food) * 4)));
}

EffectsKey effects_key(const Overlay& o, double now) {
  EffectsKey key;
  if (o.food) {
    key.food = true;
    key.food_kind = o.food->food;
    key.bite = bite_step(*o.food, now);
  }
  if (o.emote) {
    const Emote& e = *o.emote;
    key.emote = true;
    key.kind = e.kind;
    key.icon = e.icon;
    key.step = e.step;
    if (e.kind == EmoteKind::Stash) {
      key.stash_phase = stash_bobbing(now - e.since) ? 'b' : 'r';
      key.sparkle = sparkle_on(e, now);
    }
    if (e.kind == EmoteKind::Sleep) key.sleep_step = sleep_step(e, now);
    key.bob = bob(e, now);
  }
  // Hearts, gold, cheer and burst have no fields of their own in the key. This step makes it
  // differ every 40 ms while they play, and the return to -1 gives the redraw that removes the
  // last one.
  if (moving(o, now)) key.moving_step = std::floor(now / kEffectStepMs);
  return key;
}

// Parts are joined by semicolons, and absent ones leave nothing behind. A sad bubble fading at now
// = 1000 reads "esad|null|0||0;t25".
std::string key_text(const EffectsKey& key) {
  std::string out;
  auto part = [&] {
    if (!out.empty()) out += ';';
  };
  if (key.food) {
    out += 'f';
    out += key.food_kind;
    append_number(out, key.bite);
  }
  if (key.emote) {
    part();
    out += 'e';
    out += emote_name(key.kind);
    out += '|';
    out += key.kind == EmoteKind::Nudge ? key.icon : "null";
    out += '|';
    append_number(out, key.step);
    out += '|';
    if (key.stash_phase) {
      out += key.stash_phase;
      if (key.sparkle) out += '*';
    }
    if (key.sleep_step >= 0) {
      bool first = true;
      // Must list the same marks as sleep_marks, here rebuilt from the stored step because the key
      // holds no times.
      for (double a = std::fmod(key.sleep_step, 2); a < kSleepStages && a <= key.sleep_step; a += 2) {
        if (!first) out += ',';
        first = false;
        append_number(out, (a + 0.5) / kSleepStages);
      }
    }
    out += '|';
    append_number(out, key.bob);
  }
  if (key.moving_step >= 0) {
    part();
    out += 't';
    append_number(out, key.moving_step);
  }
  return out;
}

double next_effect_change(const Overlay& o, double now, const std::optional<MoodView>& v) {
  double at = kInf;
  // Times at or before now are ignored, so callers may offer moments that have already passed.
  auto soon = [&](double t) {
    if (t > now && t < at) at = t;
  };
  if (moving(o, now)) soon((std::floor(now / kEffectStepMs) + 1) * kEffectStepMs);
  for (const Heart& h : o.hearts) soon(h.since);
  if (o.food) {
    int step = bite_step(*o.food, now);
    // The end of the current bite: food begun at 0 and seen at 700 is on step 1, so the next
    // change is at 1300.
    soon(o.food->since + ((step + 1) * Life::food) / 4);
    soon(o.food->since + Life::food);
  }
  if (o.emote) {
    const Emote& e = *o.emote;
    double t = now - e.since;
    if (!lasting(e.kind)) {
      soon(e.since + kFadeInMs);
      soon(e.since + Life::emote - kFadeOutMs);
      soon(e.since + Life::emote);
    }
    if (e.kind == EmoteKind::Nudge) soon(next_bob_change(e.since, now));
    if (e.kind == EmoteKind::Sleep) soon(e.since + (sleep_step(e, now) + 1) * kSleepStepMs);
    if (e.kind == EmoteKind::Stash) {
      if (!e.grew) soon(e.since + kFadeInMs);
      if (stash_bobbing(t)) {
        soon(next_bob_change(e.since, now));
        // The end of the present bobbing spell, when the phase turns to resting: t = 22000 gives
        // 23000.
        double end = t < kStashBobFirstMs
                         ? kStashBobFirstMs
                         : kStashBobFirstMs + (std::floor((t - kStashBobFirstMs) / kStashCycleMs) + 1) * kStashCycleMs;
        soon(e.since + end);
      } else {
        // While resting, the next change is the start of this cycle's bobbing: t = 5000 gives
        // 21800.
        double cycle = std::floor((t - kStashBobFirstMs) / kStashCycleMs);
        soon(e.since + kStashBobFirstMs + cycle * kStashCycleMs + kStashRestMs);
      }
      if (e.grew && t < kSparkleMs) soon(e.since + (std::floor(t / 100) + 1) * 100);
    }
  }
  // A mood time already passed would be dropped by soon, so it is moved to 1 ms from now.
  if (v && mood_due(o, v->mood, v->needs_known, v->quiet)) soon(nmax(o.next_mood, now + 1));
  return at - now;
}

std::string short_gold(double amount) {
  if (!std::isfinite(amount) || amount < 0) return "0";
  double n = std::floor(amount);
  // The largest finite double has 309 digits, so the buffer holds any amount.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", n);  // every digit of the whole number, exactly
  std::string digits = buf;
  if (n < 1000) return digits;
  // Each tier is three digits. For 12345, tier is 1 and whole is 2, so the text is "12.3K"; digits
  // are cut, never rounded, and 999999 gives "999K".
  int tier = static_cast<int>((digits.size() - 1) / 3);
  int whole = static_cast<int>(digits.size()) - 3 * tier;
  std::string first = digits.substr(0, 3);
  std::string text = whole < 3 ? first.substr(0, whole) + "." + first.substr(whole) : first;
  static const char* kTiers[] = {"", "K", "M", "B", "T"};
  if (tier <= 4) return text + kTiers[tier];
  int i = tier - 5;
  std::string s;
  // Writes i in base 26 with letters as digits, padded with 'a' to two: 0 is "aa", 1 is "ab", 26
  // is "ba". So 1e15 reads "1.00aa".
  do {
    s.insert(s.begin(), static_cast<char>('a' + i % 26));
    i /= 26;
  } while (s.size() < 2 || i > 0);
  return text + s;
}

// t is the share of life gone. With from = 0.6, t = 0.8 gives 0.5.
double fade_after(double t, double from) { return t < from ? 1 : nmax(0, (1 - t) / (1 - from)); }

// The step is held to 1 to 3, giving 6, 8 or 10.
int burst_count(int step) { return 4 + 2 * std::max(1, std::min(3, step)); }

Columns food_columns(int width, int step, int facing) {
  // Rounding up keeps a part-eaten column: width 16 after one bite keeps 11, which is [5, 16) when
  // facing is positive and [0, 11) otherwise. From step 3 on the range is empty.
  int kept = step >= 3 ? 0 : static_cast<int>(std::ceil(width * (1 - step / 3.0)));
  return facing > 0 ? Columns{width - kept, width} : Columns{0, kept};
}

}  // namespace tumbleden::pets::engine
