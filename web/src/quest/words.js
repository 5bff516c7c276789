// Names of the things the Quest screens list: potions, stones, plurals.
import { whole } from "./numbers.js";

export const POTIONS = [
  { kind: "might", name: "Might", colour: "#d95763", blurb: "Every hero hits harder." },
  { kind: "ironskin", name: "Iron Skin", colour: "#5fcde4", blurb: "Every hero takes less damage." },
  { kind: "haste", name: "Haste", colour: "#99e550", blurb: "Every hero acts sooner." },
  { kind: "fortune", name: "Fortune", colour: "#fbf236", blurb: "Battles drop loot more often." },
];
const POTION_SHARES = {
  might: [0.1, 0.2, 0.35],
  ironskin: [0.1, 0.2, 0.3],
  haste: [0.1, 0.2, 0.3],
  fortune: [1.5, 2, 3],
};
const STRENGTHS = ["I", "II", "III"];
const strength = (level) => Math.min(3, Math.max(1, whole(level))) - 1;

export function potion_name(kind, level) {
  const p = POTIONS.find((x) => x.kind === kind);
  return p ? `Potion of ${p.name} ${STRENGTHS[strength(level)]}` : "Potion";
}

export function potion_effect_text(kind, level) {
  const v = POTION_SHARES[kind]?.[strength(level)];
  if (v === undefined) return "";
  const p = `${Math.round(v * 100)}%`;
  if (kind === "might") return `+${p} ATK`;
  if (kind === "ironskin") return `−${p} damage taken`;
  if (kind === "haste") return `+${p} SPD`;
  return `Loot ×${v}`;
}

// Minutes left of an active potion: every started minute counts, at least one while it works.
export function potion_minutes_left(until, now) {
  const u = typeof until === "number" ? until : 0;
  const n = typeof now === "number" ? now : 0;
  return u > n ? Math.max(1, Math.ceil((u - n) / 60)) : 0;
}

export const STONE_COLOURS = ["Ruby", "Jade", "Sapphire", "Topaz", "Amethyst", "Onyx", "Diamond"];
export const STONE_SIZES = ["Small", "Medium", "Large", "Perfect"];

// English plural of one word: "es" after x, z or s, "ies" for a consonant and y, else "s".
export function plural(word) {
  const w = String(word ?? "");
  if (/[xzs]$/i.test(w)) return `${w}es`;
  if (/[^aeiou]y$/i.test(w)) return `${w.slice(0, -1)}ies`;
  return `${w}s`;
}

// "Large Topaz", or its plural for a count other than 1. Colours 0..6, sizes 1..4.
export function stone_name(colour, size, count = 1) {
  const c = STONE_COLOURS[whole(colour)];
  const z = STONE_SIZES[whole(size) - 1];
  if (!c || !z) return "Stone";
  return `${z} ${count === 1 ? c : plural(c)}`;
}
