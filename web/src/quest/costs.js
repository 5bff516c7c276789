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
