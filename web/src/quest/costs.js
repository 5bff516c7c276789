// The program's hero costs, copied so screens can check a purchase before sending it: the same
// arithmetic in the same order, so both sides agree to the last bit.
import { pow_int, whole } from "./numbers.js";

const GROWTH = 1.136;
const GROWTH_LESS_1 = 0.1359999999999999; // 1.136 - 1 as a double
const LN_GROWTH = 0.1275133202989595;
const U32_MAX = 4294967295;
const u32 = (v) => Math.min(U32_MAX, whole(v));

export const level_cap = (tier) => 20 + 20 * u32(tier);

export function levels_left(level, tier) {
  const cap = level_cap(tier);
  const l = u32(level);
  return l >= cap ? 0 : Math.min(cap - l, U32_MAX);
}

export const level_cost = (level) => pow_int(GROWTH, u32(level) === 0 ? 0 : u32(level) - 1) * 300;

export const levels_cost = (level, n) =>
  ((pow_int(GROWTH, whole(n)) + -1.0) * level_cost(level)) / GROWTH_LESS_1;

export const train_cost = (rank) => pow_int(GROWTH, 4 * u32(rank)) * 300 * 3;

export const evolve_cost = (tier) => pow_int(GROWTH, 20 * u32(tier) + 19) * 300 * 3;

// The most levels from `level` (at most `left`) that the gold covers.
export function max_affordable_levels(level, left, gold) {
  const m = u32(left);
  const g = typeof gold === "number" && !Number.isNaN(gold) ? gold : 0;
  const c = level_cost(level);
  const e = Math.floor(Math.log((GROWTH_LESS_1 * g) / c + 1) / LN_GROWTH);
  let n = 0;
  if (Number.isFinite(e)) {
    n = Math.min(Math.trunc(Math.min(Math.max(e, 0), U32_MAX)), m);
    while (n > 0 && !(levels_cost(level, n) <= g)) n--;
  }
  while (n < m && levels_cost(level, n + 1) <= g) n++;
  return n;
}

// Below 1000 whole numbers; then two, one or no decimals (so three figures show) and K, M, B, T,
// then aa, ab, … for each further power of a thousand.
export function short_number(value) {
  const v = typeof value === "number" && !Number.isNaN(value) ? value : 0;
  const sign = v < 0 ? "-" : "";
  let a = Math.abs(v);
  if (a === Infinity) a = Number.MAX_VALUE;
  if (a < 1000) return sign + String(Math.floor(a));
  let power = Math.floor(Math.log10(a) / 3);
  let scaled = a / 1000 ** power;
  // Rounding can carry into the next power (999.999 K is 1.00 M).
  if (scaled >= 999.995) {
    power += 1;
    scaled /= 1000;
  }
  const digits = scaled < 10 ? 2 : scaled < 100 ? 1 : 0;
  return `${sign}${scaled.toFixed(digits)}${suffix(power)}`;
}

function suffix(power) {
  const named = ["", "K", "M", "B", "T"];
  if (power < named.length) return named[power];
  const i = power - named.length; // 0 → aa
  const letter = (k) => String.fromCharCode(97 + k);
  return letter(Math.floor(i / 26) % 26) + letter(i % 26);
}

const RARITY_PRICE = { common: 1, uncommon: 1.4, rare: 2, epic: 3, legendary: 4.5 };
const RARITY_ORDER = ["common", "uncommon", "rare", "epic", "legendary"];
const SALVAGE_ORE = [1, 2, 4, 8, 16];
const REFORGE_ORE = [2, 3, 5, 8, 12];
const BLESSED_ORE = [2, 2, 3, 3, 4, 5, 6, 8, 10, 12];
const ENHANCE_CHANCE = [1, 1, 1, 1, 1, 0.8, 0.7, 0.6, 0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0.2];
export const ENHANCE_MAX = 15;

const star_price_factor = (stars) => Math.pow(1 + 0.1 * u32(stars), -1.66);

// An item's price at stage n; an unknown rarity has none (0).
export function item_price(n, rarity, stars) {
  const r = RARITY_PRICE[rarity];
  return r === undefined ? 0 : r * 2 * 36 * pow_int(1.1, u32(n)) * star_price_factor(stars);
}

export const sell_price = (item, cleared, stars) =>
  item_price(cleared, item?.rarity, stars) * 0.25 * (1 + 0.06 * whole(item?.plus));

export function salvage_ore(item) {
  const r = RARITY_ORDER.indexOf(item?.rarity);
  if (r < 0) return 0;
  return Math.min(U32_MAX, Math.max(0, Math.floor(SALVAGE_ORE[r] * (1 + 0.25 * whole(item.plus)))));
}

// The next enhancement of an item: {target, chance, gold, blessedGold, blessedOre}, or null at the top
// (or for an item of no known rarity). Priced at the best stage.
export function enhance_offer(item, record, stars) {
  const p = whole(item?.plus);
  if (p >= ENHANCE_MAX || !(item?.rarity in RARITY_PRICE)) return null;
  const t = p + 1;
  const chance = Math.min(1, ENHANCE_CHANCE[t - 1] + 0.05 * Math.min(255, whole(item.heat)));
  const gold = 0.06 * item_price(record, item.rarity, stars) * pow_int(1.2, t - 1);
  return { target: t, chance, gold, blessedGold: 2 * gold, blessedOre: t >= 6 ? BLESSED_ORE[t - 6] : 0 };
}

export function reforge_price(item, record, stars) {
  const r = RARITY_ORDER.indexOf(item?.rarity);
  if (r < 0) return null;
  return { gold: 0.1 * item_price(record, item.rarity, stars), ore: REFORGE_ORE[r] };
}

const GROWTH_LOOPS = 10000;

// What a hero's levels and tiers cost to reach, and its training ranks.
function invested(level, tier) {
  let sum = levels_cost(1, Math.max(1, u32(level)) - 1);
  for (let t = 0; t < Math.min(u32(tier), GROWTH_LOOPS) && Number.isFinite(sum); t++) sum += evolve_cost(t);
  return sum;
}
function trained(rank) {
  let sum = 0;
  for (let k = 0; k < Math.min(u32(rank), GROWTH_LOOPS) && Number.isFinite(sum); k++) sum += train_cost(k);
  return sum;
}

// The heir's growth after taking `share` of the donor's: {level, tier, train}.
export function merge_growth(heir, donor, share) {
  const s = typeof share === "number" && Number.isFinite(share) ? share : 0;
  let total =
    (invested(heir?.level ?? 1, heir?.tier) + s * invested(donor?.level ?? 1, donor?.tier)) * 1.000000001;
  let level = 1;
  let tier = 0;
  for (let i = 0; i < GROWTH_LOOPS; i++) {
    const cap = 20 * (tier + 1);
    if (level < cap) {
      const k = max_affordable_levels(level, cap - level, total);
      if (k > 0) total -= levels_cost(level, k);
      level += k;
      if (level < cap) break;
    }
    // As the program does: a sum past every number still pays for a tier that costs that much.
    const e = evolve_cost(tier);
    if (total < e) break;
    total -= e;
    tier += 1;
  }
  const train = [0, 1, 2, 3].map((k) => {
    const at = (h) => (Array.isArray(h?.train) ? h.train[k] : 0);
    let t = (trained(at(heir)) + s * trained(at(donor))) * 1.000000001;
    let rank = 0;
    while (rank < GROWTH_LOOPS && t >= train_cost(rank)) {
      t -= train_cost(rank);
      rank += 1;
    }
    return rank;
  });
  return { level, tier, train };
}

// "a minute", "45m", "2h 5m": the minutes left to a moment, rounded up.
export function time_left(seconds) {
  const m = Math.ceil(Math.max(0, typeof seconds === "number" && !Number.isNaN(seconds) ? seconds : 0) / 60);
  if (m <= 1) return "a minute";
  if (!Number.isFinite(m)) return "a long while";
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  return m % 60 === 0 ? `${h}h` : `${h}h ${m % 60}m`;
}
