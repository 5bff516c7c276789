// Number helpers the game screens share with the program, so both sides agree to the last bit.
import balance from "../../../resources/quest/balance.json" with { type: "json" };

export { balance };

// A finite number, else the fallback (views may carry null or missing numbers).
export const num = (v, fallback = 0) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
// Overflow stays the largest number, so sums and comparisons keep working; NaN counts 0.
export const finite = (v) =>
  Number.isNaN(v) ? 0 : Math.min(Number.MAX_VALUE, Math.max(-Number.MAX_VALUE, v));
export const finiteBlock = (s) => {
  for (const k in s) if (typeof s[k] === "number") s[k] = finite(s[k]);
  return s;
};
// A whole number ≥ 0, else 0.
export const whole = (v) => Math.max(0, Math.floor(num(v)));

// base^n by square-and-multiply from the lowest exponent bit, exactly as the program computes it.
export function pow_int(base, n) {
  let result = 1;
  let e = whole(n);
  // Beyond 2^53 the halving below loses bits; such exponents only ever mean "far too many".
  if (e > Number.MAX_SAFE_INTEGER) e = Number.MAX_SAFE_INTEGER;
  for (let b = base; e !== 0; e = Math.floor(e / 2)) {
    if (e % 2 === 1) result *= b;
    if (e > 1) b *= b;
  }
  return result;
}

const TIERS = balance.heroes.tierNames;
const TIER_COLOURS = balance.heroes.tierColours;

export function tierName(tier) {
  const t = whole(tier);
  return t < TIERS.length ? TIERS[t] : `Cosmic +${t - (TIERS.length - 1)}`;
}

export function tierColour(tier) {
  return TIER_COLOURS[Math.min(whole(tier), TIER_COLOURS.length - 1)];
}
