#pragma once
// What shows above the pet, as plain state: the bubble (a mood, the coin pile, a nudge, sleep), food
// being eaten, hearts, the gold and cheer texts and the coin burst, with when each began. The
// drawing reads these; the key tells when anything drawn has changed. Times are ms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pets/engine/model.hpp"
#include "pets/engine/random.hpp"

namespace tumbleden::pets::engine {

struct Life {
  static constexpr double emote = 2600, food = 2600, heart = 1400, gold = 1300, cheer = 1800, burst = 650;
};
inline constexpr double kEffectStepMs = 40;
// The sleep marks rise in steps: a redraw a second keeps a sleeping pet nearly free.
inline constexpr double kSleepStepMs = 1000;

enum class EmoteKind { Nudge, Sleep, Stash, Hungry, Bored, Tired, Sad, No };
std::string_view emote_name(EmoteKind kind);

struct Emote {
  EmoteKind kind = EmoteKind::No;
  double since = 0;
  std::string icon;  // a nudge's icon
  int step = 0;      // the coin pile's size
  bool grew = false;
};
struct FoodShown {
  std::string food;
  double since = 0;
};
struct Heart {
  double dx = 0, since = 0;
};
struct Gold {
  double amount = 0, ore = 0, since = 0;
};
struct Cheer {
  std::string text;
  double since = 0;
};
struct Burst {
  double since = 0;
  int step = 0;
};

struct Overlay {
  std::optional<Emote> emote;
  std::optional<FoodShown> food;
  std::vector<Heart> hearts;
  std::optional<Gold> gold;
  std::optional<Cheer> cheer;
  std::optional<Burst> burst;
  double next_mood = 0;
};
Overlay make_overlay(double now);

void show_emote(Overlay& o, EmoteKind kind, double now);
// n hearts side by side, rising one after the other.
void add_hearts(Overlay& o, double now, int n);
// Forgets what has played out.
void prune(Overlay& o, double now);

// What decides the bubble each tick.
struct BubbleView {
  std::optional<std::string> nudge;  // the nudge's icon
  bool sleeping = false;             // resting or waking
  int coins = 0;                     // the pile's size shown, 0 for none
  Mood mood = Mood::Ok;
  bool needs_known = false;
  bool quiet = false;
};
void choose_bubble(Overlay& o, const BubbleView& v, double now, Random& rnd);

double emote_opacity(const Emote& e, double now);
// The bubble content's vertical bob, in art pixels.
int bob(const Emote& e, double now);
bool sparkle_on(const Emote& e, double now);
// Where along their rise (0 to 1) the sleep marks are.
std::vector<double> sleep_marks(const Emote& e, double now);
double sleep_opacity(double f);
int bite_step(const FoodShown& food, double now);

// What the effects show; they are redrawn only when this changes.
struct EffectsKey {
  bool food = false;
  std::string food_kind;
  int bite = 0;
  bool emote = false;
  EmoteKind kind = EmoteKind::No;
  std::string icon;
  int step = 0;
  char stash_phase = 0;  // 'b' bobbing, 'r' resting, 0 for other bubbles
  bool sparkle = false;
  double sleep_step = -1;  // which marks show, for sleep
  int bob = 0;
  double moving_step = -1;  // the effect step while something moves, else -1
  bool operator==(const EffectsKey&) const = default;
};
EffectsKey effects_key(const Overlay& o, double now);
// The key as the pet page wrote it, for comparing lives with the page's.
std::string key_text(const EffectsKey& key);

// What lets a mood bubble start once its time comes.
struct MoodView {
  Mood mood = Mood::Ok;
  bool needs_known = false;
  bool quiet = false;
};
// Ms from now until the key may change (infinity when nothing will change by itself).
double next_effect_change(const Overlay& o, double now, const std::optional<MoodView>& v = std::nullopt);

// Gold as a short text: the whole number below 1000, else three significant digits (rounded down)
// with K, M, B, T, then aa, ab … az, ba …
std::string short_gold(double amount);
// Fades of the short effects: full, then falling to nothing over the last part of the life.
double fade_after(double t, double from);
int burst_count(int step);
// Which columns [from, to) of the food picture are left after `step` bites: those away from the pet.
struct Columns {
  int from = 0, to = 0;
};
Columns food_columns(int width, int step, int facing);

}  // namespace tumbleden::pets::engine
