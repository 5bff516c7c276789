// What shows above the pet, as plain state and geometry: the bubble (a mood, the coin pile, a
// nudge, sleep), food being eaten, hearts, the gold and cheer texts and the coin burst. The canvas
// drawing of renderer.js reads these. Times are ms; sizes are device pixels, px being one art pixel.

import { COINS, FOODS, NUDGE_ICONS, pictureSize } from "./art.js";

export const LIFE = { emote: 2600, food: 2600, heart: 1400, gold: 1300, cheer: 1800, burst: 650 };
export const EFFECT_STEP_MS = 40;
const LASTING = new Set(["sleep", "stash", "nudge"]);
const MOOD_BUBBLES = new Set(["hungry", "bored", "tired", "sad"]);
const FIRST_MOOD_MS = 8000;
const HEART_GAP_MS = 140;
const FADE_IN_MS = 120;
const FADE_OUT_MS = 160;
const BOB_MS = 180;
const STASH_BOB_FIRST_MS = 3000;
const STASH_CYCLE_MS = 20000;
const STASH_REST_MS = 18800;
const SPARKLE_MS = 600;
// The sleep marks rise in steps: a redraw a second keeps a sleeping pet nearly free.
export const SLEEP_STEP_MS = 1000;
const SLEEP_STAGES = 6;

export function makeOverlay(now) {
  return {
    emote: null, // {kind, since, icon, step, grew}
    food: null, // {food, since}
    hearts: [], // {dx, since}
    gold: null, // {amount, ore, since}
    cheer: null, // {text, since}
    burst: null, // {since, step}
    nextMood: now + FIRST_MOOD_MS,
  };
}

const emote = (kind, since, over = {}) => ({ kind, since, icon: null, step: 0, grew: false, ...over });

export const showEmote = (o, kind, now) => (o.emote = emote(kind, now));

// n hearts side by side, rising one after the other.
export function addHearts(o, now, n) {
  for (let i = 0; i < n; i++) o.hearts.push({ dx: (i - (n - 1) / 2) * 0.35, since: now + i * HEART_GAP_MS });
}

// Forgets what has played out.
export function prune(o, now) {
  const e = o.emote;
  if (e !== null && !LASTING.has(e.kind) && now - e.since >= LIFE.emote) o.emote = null;
  if (o.food !== null && now - o.food.since >= LIFE.food) o.food = null;
  if (o.hearts.length) o.hearts = o.hearts.filter((h) => now - h.since < LIFE.heart);
  if (o.gold !== null && now - o.gold.since >= LIFE.gold) o.gold = null;
  if (o.cheer !== null && now - o.cheer.since >= LIFE.cheer) o.cheer = null;
  if (o.burst !== null && now - o.burst.since >= LIFE.burst) o.burst = null;
}

const moodDue = (o, v) =>
  MOOD_BUBBLES.has(v.mood) && v.needsKnown && !v.quiet && o.emote === null && o.food === null;

// Which bubble shows, decided every tick. v: {nudge: icon or null, sleeping (resting or waking),
// coins (the pile's size shown, 0 for none), mood, needsKnown, quiet}.
export function chooseBubble(o, v, now, rnd) {
  prune(o, now);
  const e = o.emote;
  if (v.nudge) {
    if (e?.kind !== "nudge" || e.icon !== v.nudge) o.emote = emote("nudge", now, { icon: v.nudge });
    return;
  }
  if (e?.kind === "nudge") o.emote = null;
  if (v.sleeping) {
    if (o.emote?.kind !== "sleep") o.emote = emote("sleep", now);
    return;
  }
  if (o.emote?.kind === "sleep") o.emote = null;
  if (v.coins > 0) {
    const was = o.emote?.kind === "stash" ? o.emote.step : 0;
    if (was !== v.coins) o.emote = emote("stash", now, { step: v.coins, grew: was > 0 && v.coins > was });
    return;
  }
  if (o.emote?.kind === "stash") o.emote = null;
  if (moodDue(o, v) && now >= o.nextMood) {
    o.emote = emote(v.mood, now);
    o.nextMood = now + 25000 + rnd.uniform(0, 20000);
  }
}

export function emoteOpacity(e, now) {
  const t = now - e.since;
  if (e.kind === "stash" && e.grew) return 1;
  if (LASTING.has(e.kind)) return Math.max(0, Math.min(1, t / FADE_IN_MS));
  return Math.max(0, Math.min(1, t / FADE_IN_MS, (LIFE.emote - t) / FADE_OUT_MS));
}

const stashBobbing = (t) =>
  t < STASH_BOB_FIRST_MS || (t - STASH_BOB_FIRST_MS) % STASH_CYCLE_MS >= STASH_REST_MS;

// The bubble content's vertical bob, in art pixels.
export function bob(e, now) {
  const t = now - e.since;
  if (e.kind === "nudge" || (e.kind === "stash" && stashBobbing(t)))
    return Math.round(Math.sin(t / BOB_MS)) || 0;
  return 0;
}

export const sparkleOn = (e, now) =>
  e.kind === "stash" && e.grew && now - e.since < SPARKLE_MS && Math.floor((now - e.since) / 100) % 2 === 0;

const sleepStep = (e, now) => Math.max(0, Math.floor((now - e.since) / SLEEP_STEP_MS));

// Where along their rise (0 to 1) the sleep marks are: every other stage of six, one more mark a
// step until three show, the two pictures taking turns from then on.
export function sleepMarks(e, now) {
  const n = sleepStep(e, now);
  const marks = [];
  for (let a = n % 2; a < SLEEP_STAGES && a <= n; a += 2) marks.push((a + 0.5) / SLEEP_STAGES);
  return marks;
}

// A mark fades in over the first 15 % of its rise and out over the last 30 %.
export const sleepOpacity = (f) => Math.max(0, Math.min(1, f / 0.15, (1 - f) / 0.3));

export const biteStep = (food, now) => Math.min(3, Math.floor(((now - food.since) / LIFE.food) * 4));

// The picture in a bubble.
export function bubblePicture(e) {
  if (e.kind === "stash") return COINS[Math.max(1, Math.min(3, e.step))];
  if (e.kind === "nudge") return NUDGE_ICONS[e.icon] ?? NUDGE_ICONS.bell;
  if (e.kind === "hungry") return FOODS.meal;
  return null;
}

export const BUBBLE_GLYPH = { bored: "?", tired: "…", sad: "…", no: "!" };

// The bubble's box: sized to its picture (8 × 8 for a glyph), right of the middle, above the head.
export function bubbleBox(e, { px, cx, cw, headY }) {
  const pic = bubblePicture(e);
  const { width: iw, height: ih } = pic ? pictureSize(pic) : { width: 8, height: 8 };
  const width = Math.max(14, iw + 6) * px;
  const height = Math.max(11, ih + 3) * px;
  return { left: Math.round(cx + 0.08 * cw), top: Math.round(headY - height - 4 * px), width, height };
}

const moving = (o, now) => {
  if (o.hearts.length || o.gold !== null || o.cheer !== null || o.burst !== null) return true;
  const e = o.emote;
  if (e === null || e.kind === "sleep") return false;
  const op = emoteOpacity(e, now);
  return op > 0 && op < 1;
};

// What the canvas shows; it is redrawn only when this changes.
export function effectsKey(o, now) {
  const parts = [];
  if (o.food !== null) parts.push(`f${o.food.food}${biteStep(o.food, now)}`);
  const e = o.emote;
  if (e !== null) {
    let phase = "";
    if (e.kind === "stash")
      phase = (stashBobbing(now - e.since) ? "b" : "r") + (sparkleOn(e, now) ? "*" : "");
    if (e.kind === "sleep") phase = sleepMarks(e, now).join();
    parts.push(`e${e.kind}|${e.icon}|${e.step}|${phase}|${bob(e, now)}`);
  }
  if (moving(o, now)) parts.push(`t${Math.floor(now / EFFECT_STEP_MS)}`);
  return parts.join(";");
}

// The next time after `now` at which round(sin(t / 180)) of a bubble since `since` changes.
function nextBobChange(since, now) {
  const u = (now - since) / BOB_MS;
  const turn = 2 * Math.PI;
  const base = Math.floor(u / turn) * turn;
  for (const k of [0, 1]) {
    for (const a of [Math.PI / 6, (5 * Math.PI) / 6, (7 * Math.PI) / 6, (11 * Math.PI) / 6]) {
      const at = base + k * turn + a;
      if (at > u) return since + at * BOB_MS;
    }
  }
  return Infinity;
}

// Ms from now until the canvas's key may change (Infinity when nothing will change by itself).
// moodEligible: a mood bubble would start once its time comes.
export function nextEffectChange(o, now, v = null) {
  let at = Infinity;
  const soon = (t) => {
    if (t > now && t < at) at = t;
  };
  if (moving(o, now)) soon((Math.floor(now / EFFECT_STEP_MS) + 1) * EFFECT_STEP_MS);
  for (const h of o.hearts) soon(h.since);
  if (o.food !== null) {
    const step = biteStep(o.food, now);
    soon(o.food.since + ((step + 1) * LIFE.food) / 4);
    soon(o.food.since + LIFE.food);
  }
  const e = o.emote;
  if (e !== null) {
    const t = now - e.since;
    if (!LASTING.has(e.kind)) {
      soon(e.since + FADE_IN_MS);
      soon(e.since + LIFE.emote - FADE_OUT_MS);
      soon(e.since + LIFE.emote);
    }
    if (e.kind === "nudge") soon(nextBobChange(e.since, now));
    if (e.kind === "sleep") soon(e.since + (sleepStep(e, now) + 1) * SLEEP_STEP_MS);
    if (e.kind === "stash") {
      if (!e.grew) soon(e.since + FADE_IN_MS);
      if (stashBobbing(t)) {
        soon(nextBobChange(e.since, now));
        const end =
          t < STASH_BOB_FIRST_MS
            ? STASH_BOB_FIRST_MS
            : STASH_BOB_FIRST_MS +
              (Math.floor((t - STASH_BOB_FIRST_MS) / STASH_CYCLE_MS) + 1) * STASH_CYCLE_MS;
        soon(e.since + end);
      } else {
        const cycle = Math.floor((t - STASH_BOB_FIRST_MS) / STASH_CYCLE_MS);
        soon(e.since + STASH_BOB_FIRST_MS + cycle * STASH_CYCLE_MS + STASH_REST_MS);
      }
      if (e.grew && t < SPARKLE_MS) soon(e.since + (Math.floor(t / 100) + 1) * 100);
    }
  }
  if (v !== null && moodDue(o, v)) soon(Math.max(o.nextMood, now + 1));
  return at - now;
}

// Gold as a short text: the whole number below 1000, else three significant digits (rounded down)
// with K, M, B, T, then aa, ab … az, ba …
export function shortGold(amount) {
  if (!Number.isFinite(amount) || amount < 0) return "0";
  const n = Math.floor(amount);
  if (n < 1000) return String(n);
  const digits = BigInt(n).toString();
  const tier = Math.floor((digits.length - 1) / 3);
  const whole = digits.length - 3 * tier;
  const first = digits.slice(0, 3);
  const text = whole < 3 ? `${first.slice(0, whole)}.${first.slice(whole)}` : first;
  return text + suffix(tier);
}

function suffix(tier) {
  if (tier <= 4) return ["", "K", "M", "B", "T"][tier];
  let i = tier - 5;
  let s = "";
  do {
    s = String.fromCharCode(97 + (i % 26)) + s;
    i = Math.floor(i / 26);
  } while (s.length < 2 || i > 0);
  return s;
}

// Fades of the short effects: full, then falling to nothing over the last part of the life.
export const fadeAfter = (t, from) => (t < from ? 1 : Math.max(0, (1 - t) / (1 - from)));

// A heart's top-left at life fraction t (0..1).
export function heartAt(h, t, { cx, cw, px, headY }, size) {
  return {
    x: cx + h.dx * 0.5 * cw - size.width / 2 + Math.sin(6 * t + 9 * h.dx) * px,
    y: headY - size.height - t * 0.35 * cw,
  };
}

// Coin i of n of the burst, offset from the bubble's centre at life fraction t.
export function burstOffset(i, n, t, cw) {
  return {
    x: (i / (n - 1) - 0.5) * 0.9 * cw * t,
    y: -cw * (0.55 + 0.2 * ((7 * i) % 3)) * t + 1.1 * cw * t * t,
  };
}

export const burstCount = (step) => 4 + 2 * Math.max(1, Math.min(3, step));

// Which columns of the food picture are left after `step` bites: those away from the pet.
export function foodColumns(width, step, facing) {
  const kept = step >= 3 ? 0 : Math.ceil(width * (1 - step / 3));
  return facing > 0 ? { from: width - kept, to: width } : { from: 0, to: kept };
}
