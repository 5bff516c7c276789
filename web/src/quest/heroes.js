// A hero's strength: class, base stats, gear, stones, potions and talents, power, gear advice and names.
import { balance, finite, finiteBlock, num, pow_int, whole } from "./numbers.js";
import { talent_counts, talent_kit } from "./talents.js";

const H = balance.heroes;
export const CLASSES = H.classes.map((c) => c.id);
export const CLASS_ROWS = new Map(H.classes.map((c) => [c.id, c]));
export const SLOTS = ["weapon", "helmet", "armor", "pants", "gloves", "boots", "necklace", "ring"];
export const RARITIES = ["common", "uncommon", "rare", "epic", "legendary"];
export const SLOT_NAMES = {
  weapon: "Weapon",
  helmet: "Helmet",
  armor: "Armour",
  pants: "Pants",
  gloves: "Gloves",
  boots: "Boots",
  necklace: "Necklace",
  ring: "Ring",
};
export const RARITY_NAMES = {
  common: "Common",
  uncommon: "Uncommon",
  rare: "Rare",
  epic: "Epic",
  legendary: "Legendary",
};
export const RARITY_COLOURS = {
  common: "#cbdbfc",
  uncommon: "#99e550",
  rare: "#5fcde4",
  epic: "#d77bba",
  legendary: "#df7126",
};
export const EFFECT_NAMES = { burn: "Burn", leech: "Leech", chill: "Chill", stun: "Stun" };
const EFFECT_SUFFIX = { burn: "of Embers", leech: "of the Leech", chill: "of Frost", stun: "of Thunder" };
export const EFFECT_BLURBS = {
  burn: "Hits may set the target alight: it burns when it next acts, twice.",
  leech: "Heals the wearer by part of every hit.",
  chill: "Hits may chill the target, slowing its next move.",
  stun: "Hits may stun the target, knocking its next move right back (half as often on bosses).",
};
export const STAT_LABELS = ["HP", "ATK", "DEF", "SPD"];

const KIND_CLASS = new Map([
  ["person", "knight"],
  ["human", "knight"],
  ["animal", "beast"],
  ["creature", "beast"],
  ["monster", "beast"],
  ["robot", "guardian"],
  ["machine", "guardian"],
  ["mage", "mystic"],
  ["wizard", "mystic"],
  ["witch", "mystic"],
]);
const asciiLower = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

// Animated sheets make mystics; else the kind, else a hash over every UTF-16 code unit of the key
// (as the program hashes it, so a key with an astral character gets the same class on both sides).
export function class_of_pet(pet) {
  if (pet?.layout?.kind === "animation") return "mystic";
  const kind = KIND_CLASS.get(asciiLower(typeof pet?.kind === "string" ? pet.kind : ""));
  if (kind) return kind;
  const key = typeof pet?.key === "string" ? pet.key : "";
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (Math.imul(h, 31) + key.charCodeAt(i)) >>> 0;
  return CLASSES[h % 4];
}

export const class_name = (cls) => CLASS_ROWS.get(cls)?.name ?? "";

const ZERO = () => ({ hp: 0, atk: 0, def: 0, spd: 0, crit: 0 });
const rowOf = (cls) => CLASS_ROWS.get(cls) ?? CLASS_ROWS.get("knight");
const train = (t, k) => pow_int(1.05, Array.isArray(t) ? whole(t[k]) : 0);

export function base_hero_stats(cls, level, trainRanks, tier, stars) {
  const b = rowOf(cls);
  const lv = Math.max(1, whole(level));
  const f = pow_int(1.08, lv - 1) * pow_int(1.6, whole(tier)) * (1 + H.starBonus * whole(stars));
  return finiteBlock({
    hp: b.hp * f * train(trainRanks, 0),
    atk: b.atk * f * train(trainRanks, 1),
    def: b.def * f * train(trainRanks, 2),
    spd: (b.spd + 0.5 * whole(tier)) * train(trainRanks, 3),
    crit: b.crit,
  });
}

const RARITY_FACTOR = { common: 1, uncommon: 1.3, rare: 1.7, epic: 2.2, legendary: 2.8 };
const SLOT_WEIGHTS = {
  weapon: { atk: 0.075 },
  helmet: { hp: 0.055, def: 0.035 },
  armor: { hp: 0.08, def: 0.055 },
  pants: { hp: 0.055, def: 0.035 },
  gloves: { atk: 0.035, crit: 0.01 },
  boots: { hp: 0.035, spd: 0.2 },
  necklace: { hp: 0.03, atk: 0.02 },
  ring: { atk: 0.035, crit: 0.01 },
};
const FLOORS = { hp: 5, atk: 1, def: 1 };
export const WEAPON_KINDS = [
  ["rapier", "Rapier"],
  ["sword", "Sword"],
  ["greatsword", "Greatsword"],
  ["katana", "Katana"],
  ["scimitar", "Scimitar"],
  ["spear", "Spear"],
  ["staff", "Staff"],
  ["trident", "Trident"],
  ["axe", "Battle Axe"],
  ["mace", "Mace"],
  ["knife", "Dagger"],
  ["cleaver", "Cleaver"],
  ["scythe", "Scythe"],
  ["sickle", "Sickle"],
  ["nunchaku", "Nunchaku"],
  ["hammer", "War Hammer"],
];
const QUICK = { rapier: 0.2, katana: 0.2, knife: 0.2, scimitar: 0.1, sickle: 0.1, nunchaku: 0.1 };
export const weapon_kind = (item) => WEAPON_KINDS[whole(item?.base) % 16][0];

// An item's stats grow with the account's frontier; an unknown slot or rarity gives nothing.
export function item_stats(item, frontier) {
  const w = SLOT_WEIGHTS[item?.slot];
  const R = RARITY_FACTOR[item?.rarity];
  if (!w || !R) return ZERO();
  const g = pow_int(1.1, whole(frontier));
  const ref = { hp: 88 * g, atk: 10 * g, def: 6 * g };
  const P = 1 + H.enhanceBonus * whole(item.plus);
  const s = R * (0.9 + (0.2 * whole(item.quality)) / 100) * 0.28 * P;
  const out = {
    hp: w.hp ? w.hp * s * ref.hp : 0,
    atk: w.atk ? w.atk * s * ref.atk : 0,
    def: w.def ? w.def * s * ref.def : 0,
    spd: (w.spd ?? 0) * s,
    crit: (w.crit ?? 0) * s,
  };
  if (item.slot === "weapon") {
    const c = QUICK[weapon_kind(item)] ?? 0;
    out.atk *= 1 - c;
    out.crit = c * 0.17 * s;
  }
  for (const k of ["hp", "atk", "def"]) if (w[k]) out[k] = Math.max(out[k], FLOORS[k] * R * P);
  return finiteBlock(out);
}

// Sums item stats in slot order; `stats` may hold them already worked out, and `swap` puts
// {at, stats} in one slot's place.
function sumStats(items, frontier, stats = null, swap = null) {
  let hp = 0;
  let atk = 0;
  let def = 0;
  let spd = 0;
  let crit = 0;
  for (let i = 0; i < items.length; i++) {
    const s = swap?.at === i ? swap.stats : items[i] ? (stats?.[i] ?? item_stats(items[i], frontier)) : null;
    if (!s) continue;
    hp = finite(hp + s.hp);
    atk = finite(atk + s.atk);
    def = finite(def + s.def);
    spd = finite(spd + s.spd);
    crit = finite(crit + s.crit);
  }
  return { hp, atk, def, spd, crit };
}

export function gear_stats(items, frontier) {
  return sumStats(Array.isArray(items) ? items : [], frontier);
}

export const STONES = ["ruby", "jade", "sapphire", "topaz", "amethyst", "onyx", "diamond"];
const STONE_STEPS = [0.04, 0.06, 0.05, 0.07, 0.1, 0.05, 0.02];

// Sockets hold sizes 1..4; any other value is an empty socket.
export function stone_bonus(stones) {
  const z = STONES.map((_, i) => {
    const v = Array.isArray(stones) ? stones[i] : 0;
    return Number.isInteger(v) && v >= 1 && v <= 4 ? v : 0;
  });
  const filled = z.filter((v) => v > 0).length;
  if (filled === 0) return null;
  const full = filled === 7 ? 1.1 : 1;
  const [ruby, jade, sapphire, topaz, amethyst, onyx, diamond] = z.map((v, i) => STONE_STEPS[i] * v * full);
  return {
    hp: jade + diamond,
    atk: ruby + diamond,
    def: diamond,
    spd: sapphire,
    crit: topaz,
    lifesteal: amethyst,
    taken: 1 - onyx,
  };
}

// Levels outside 1..3 (a damaged save) count as the nearest one.
const potionLevel = (l) => Math.min(3, Math.max(1, whole(l))) - 1;

// `potions` is the view's list of {kind, level, until}, `now` on the same clock as `until` (seconds).
export function potion_effects(potions, now) {
  if (!Array.isArray(potions)) return null;
  const t = num(now);
  const out = { atk: 0, spd: 0, taken: 1 };
  let any = false;
  for (const p of potions) {
    if (!p || typeof p !== "object" || !(num(p.until, -Infinity) > t)) continue;
    const l = potionLevel(p.level);
    if (p.kind === "might") out.atk = H.potionMight[l];
    else if (p.kind === "haste") out.spd = H.potionHaste[l];
    else if (p.kind === "ironskin") out.taken = 1 - H.potionIronskin[l];
    else continue;
    any = true;
  }
  return any ? out : null;
}

// The eight worn items in slot order from a gear object or list; unknown slots are dropped.
export function gear_list(gear) {
  if (Array.isArray(gear)) return SLOTS.map((_, i) => gear[i] ?? null);
  return SLOTS.map((s) => (gear && typeof gear === "object" ? (gear[s] ?? null) : null));
}

export function build_talents(build) {
  return talent_kit(build?.cls, talent_counts(build?.talents, build?.level, H.talentLevels));
}

// Everything of a build's stats but the gear sum, so gear advice can try items slot by slot.
function heroParts(build) {
  const gear = gear_list(build?.gear);
  const frontier = build?.frontier;
  return {
    b: base_hero_stats(build?.cls, build?.level, build?.train, build?.tier, build?.stars),
    n: 1 + num(build?.bonus),
    k: stone_bonus(build?.stones),
    p: build?.potions,
    t: build_talents(build),
    gear,
    frontier,
    itemStats: gear.map((item) => (item ? item_stats(item, frontier) : null)),
  };
}

function combine({ b, n, k, p, t }, g) {
  const s = k
    ? {
        hp: b.hp * (n + k.hp) + g.hp,
        atk: b.atk * (n + k.atk) + g.atk,
        def: b.def * (n + k.def) + g.def,
        spd: b.spd * (1 + k.spd) + g.spd,
        crit: b.crit + k.crit + g.crit,
      }
    : {
        hp: b.hp * n + g.hp,
        atk: b.atk * n + g.atk,
        def: b.def * n + g.def,
        spd: b.spd + g.spd,
        crit: b.crit + g.crit,
      };
  if (p) {
    s.atk *= 1 + num(p.atk);
    s.spd *= 1 + num(p.spd);
  }
  if (t) {
    s.hp *= 1 + t.hp;
    s.atk *= 1 + t.atk;
    s.spd *= 1 + t.spd;
    s.crit += t.crit;
  }
  return finiteBlock(s);
}

const partsStats = (parts) => combine(parts, sumStats(parts.gear, parts.frontier, parts.itemStats));

export const hero_stats = (build) => partsStats(heroParts(build));

export function hero_power(s) {
  const hp = num(s?.hp);
  const atk = num(s?.atk);
  const def = num(s?.def);
  const spd = num(s?.spd);
  if (hp <= 0 || atk + def <= 0 || spd <= 0) return 0;
  return finite(Math.sqrt(hp) * Math.sqrt(atk + def) * Math.sqrt(spd / 10));
}

const lnTerm = (a, b) => (a > 0 && b > 0 ? Math.log(b / a) : 0);
function rating(A, B) {
  return (
    4.6 * lnTerm(A.hp, B.hp) +
    6.8 * lnTerm(A.atk, B.atk) +
    0.75 * lnTerm(A.def, B.def) +
    0.6 * (B.spd - A.spd) +
    3 * (B.crit - A.crit)
  );
}

// The reserve hero fights with hp, atk and def at least this share of the party's average.
export const RESERVE_FLOOR = 0.8;
export function reserve_floor(stats, party) {
  if (!party) return stats;
  const out = { ...stats };
  for (const k of ["hp", "atk", "def"]) out[k] = Math.max(out[k], RESERVE_FLOOR * num(party[k]));
  return out;
}

// The build with the item in its slot (an item of an unknown slot changes nothing).
export function with_item(build, item) {
  const i = SLOTS.indexOf(item?.slot);
  const gear = gear_list(build?.gear);
  const replaced = i >= 0 ? gear[i] : null;
  if (i >= 0) gear[i] = item;
  return { build: { ...build, gear }, replaced };
}

// The gain of wearing the item, from a build's parts and its stats as they are; `stats` are the
// item's own when already worked out at the build's frontier.
function partsGain(parts, now, item, party, stats = null) {
  const at = SLOTS.indexOf(item?.slot);
  if (at < 0) return 0;
  const swap = { at, stats: stats ?? item_stats(item, parts.frontier) };
  const next = combine(parts, sumStats(parts.gear, parts.frontier, parts.itemStats, swap));
  const r = rating(reserve_floor(now, party), reserve_floor(next, party));
  return r + (item.effect ? 0.6 : 0) - (parts.gear[at]?.effect ? 0.6 : 0);
}

// `party` (the party's average hp, atk and def) is given for the reserve hero only.
export function gear_gain(build, item, party) {
  const parts = heroParts(build);
  return partsGain(parts, partsStats(parts), item, party);
}

export const UPGRADE_GAIN = 0.005;
export const is_upgrade = (build, item, party) => gear_gain(build, item, party) > UPGRADE_GAIN;

// `heroes`: [{key, build, reserve}] with the reserve last (or absent).
function partyAverage(heroes) {
  const party = heroes.filter((h) => !h.reserve);
  if (party.length === 0) return null;
  const sum = { hp: 0, atk: 0, def: 0 };
  for (const h of party) {
    const s = hero_stats(h.build);
    for (const k in sum) sum[k] += s[k];
  }
  for (const k in sum) sum[k] /= party.length;
  return sum;
}

export function is_junk(heroes, item) {
  if (!item || item.locked) return false;
  const list = Array.isArray(heroes) ? heroes : [];
  const avg = partyAverage(list);
  return !list.some((h) => gear_gain(h.build, item, h.reserve ? avg : null) > UPGRADE_GAIN);
}

export const PLAN_PASSES = 200;

// The greedy equip plan: each pass makes the single best move; steps are {key, item id}.
export function plan_equip(heroes, bag) {
  const list = (Array.isArray(heroes) ? heroes : []).map((h) => ({ ...h, build: { ...h.build } }));
  const pool = (Array.isArray(bag) ? bag : []).filter((i) => i && SLOTS.includes(i.slot));
  const steps = [];
  // Item stats depend only on the frontier: work each out once.
  const byFrontier = new Map();
  const statsAt = (frontier) => {
    const key = whole(frontier);
    if (!byFrontier.has(key)) byFrontier.set(key, new Map());
    const cache = byFrontier.get(key);
    return (item) => {
      if (!cache.has(item)) cache.set(item, item_stats(item, frontier));
      return cache.get(item);
    };
  };
  for (let pass = 0; pass < PLAN_PASSES; pass++) {
    const avg = partyAverage(list);
    let best = null;
    for (const h of list) {
      const parts = heroParts(h.build);
      const now = partsStats(parts);
      const stats = statsAt(parts.frontier);
      for (let j = 0; j < pool.length; j++) {
        const gain = partsGain(parts, now, pool[j], h.reserve ? avg : null, stats(pool[j]));
        if (gain > UPGRADE_GAIN && (best === null || gain > best.gain)) best = { h, j, gain };
      }
    }
    if (!best) break;
    const item = pool[best.j];
    const { build, replaced } = with_item(best.h.build, item);
    best.h.build = build;
    pool.splice(best.j, 1);
    if (replaced) pool.push(replaced);
    steps.push({ key: best.h.key, item: item.id });
  }
  return steps;
}

const WEAPON_WORDS = ["Iron", "Steel", "Knight's", "Ember", "Golden"];
const PIECE_WORDS = ["Leather", "Silver", "Azure", "Crimson", "Golden"];
const PIECES = {
  helmet: ["Visor Helm", "Horned Helm", "Wizard Hat"],
  armor: ["Armour"],
  pants: ["Trousers", "Shorts"],
  gloves: ["Gauntlets"],
  boots: ["Boots"],
  necklace: ["Pendant", "Amulet", "Talisman"],
};
const RING_STONES = {
  burn: "Ruby Ring",
  leech: "Emerald Ring",
  chill: "Sapphire Ring",
  stun: "Moonstone Ring",
};

export function item_name(item) {
  const r = RARITIES.indexOf(item?.rarity);
  if (r < 0 || !SLOTS.includes(item?.slot)) return "Item";
  let name;
  if (item.slot === "weapon") name = `${WEAPON_WORDS[r]} ${WEAPON_KINDS[whole(item.base) % 16][1]}`;
  else if (item.slot === "ring") {
    if (r === 0) name = "Copper Ring";
    else if (r === 1) name = "Silver Ring";
    else if (RING_STONES[item.effect])
      name = `${r === 4 ? "Royal " : ""}${RING_STONES[item.effect]} ${EFFECT_SUFFIX[item.effect]}`;
    else name = "Gold Ring";
  } else {
    const pieces = PIECES[item.slot];
    name = `${PIECE_WORDS[r]} ${pieces[whole(item.base) % pieces.length]}`;
  }
  const plus = whole(item.plus);
  return plus > 0 ? `${name} +${plus}` : name;
}

// The feed names rare and better finds with their rarity first.
export function feed_name(item) {
  const r = RARITIES.indexOf(item?.rarity);
  return r >= 2 ? `${RARITY_NAMES[item.rarity]} ${item_name(item)}` : item_name(item);
}

// Ring effect strengths by rarity (rare, epic, legendary).
const EFFECT_STRENGTH = {
  burn: { chance: [0.2, 0.25, 0.3], power: [0.3, 0.32, 0.35] },
  leech: { chance: [1, 1, 1], power: [0.14, 0.16, 0.18] },
  chill: { chance: [0.2, 0.23, 0.26], power: [15, 17, 19] },
  stun: { chance: [0.05, 0.065, 0.08], power: [40, 40, 40] },
};

// The on-hit effect an item brings, or null (common and uncommon items carry none).
export function item_effect(item) {
  const e = EFFECT_STRENGTH[item?.effect];
  const r = RARITIES.indexOf(item?.rarity) - 2;
  if (!e || r < 0) return null;
  return { kind: item.effect, chance: e.chance[r], power: e.power[r] };
}

const pct = (v) => `${Math.round(v * 100)}%`;
export function effect_text(effect) {
  if (!effect) return "";
  const c = pct(effect.chance);
  switch (effect.kind) {
    case "burn":
      return `${c} chance to burn for ${pct(effect.power)} of the hit, twice`;
    case "leech":
      return `Heals ${pct(effect.power)} of damage dealt`;
    case "chill":
      return `${c} chance to chill (−${effect.power}% of a move)`;
    case "stun":
      return `${c} chance to stun`;
    default:
      return "";
  }
}

// Two lines: the name with rarity, plus and quality; then the non-zero stats and the effect.
export function item_tooltip(item, frontier) {
  const plus = whole(item?.plus);
  const head = `${item_name(item)} (${RARITY_NAMES[item?.rarity] ?? "Item"}${plus > 0 ? `, +${plus}` : ""}, quality ${whole(item?.quality)})`;
  const s = item_stats(item, frontier);
  const parts = [];
  if (s.hp) parts.push(`HP +${Math.round(s.hp)}`);
  if (s.atk) parts.push(`ATK +${Math.round(s.atk)}`);
  if (s.def) parts.push(`DEF +${Math.round(s.def)}`);
  if (s.spd) parts.push(`SPD +${s.spd.toFixed(1)}`);
  if (s.crit) parts.push(`Crit ${s.crit < 0.1 ? (s.crit * 100).toFixed(1) : Math.round(s.crit * 100)}%`);
  if (item?.effect && EFFECT_NAMES[item.effect]) parts.push(EFFECT_NAMES[item.effect]);
  return `${head}\n${parts.join(" · ")}`;
}
