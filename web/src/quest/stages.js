// The Quest world: stages, regions, realms, foes and their stats, and the gold a stage pays.
import { finiteBlock, pow_int, whole } from "./numbers.js";

export const STAGE_CONFIG = {
  idleBase: 36,
  rewardGrowth: 1.07,
  starBonus: 0.1,
  bossMult: 2,
  firstClear: 14,
  replay: 0.5,
  luckyMult: 20,
  goblinMult: 30,
  alchemistStones: 2,
};

const R = (name, foes, boss, bossName, backdrop, sky, ground, hat) => ({
  name,
  foes,
  boss,
  bossName,
  backdrop,
  sky,
  ground,
  hat,
});
export const REGIONS = [
  R(
    "Mushroom Meadow",
    ["goblin", "goblin", "slime"],
    "goblin",
    "Mushling King",
    "meadow",
    ["#8fd3ff", "#cfefff"],
    ["#6abe30", "#4b8e27"],
    "flower",
  ),
  R(
    "Foxfire Wood",
    ["elf_m", "elf_f", "elf_m"],
    "elf_f",
    "Foxfire Queen",
    "wood",
    ["#2e4f45", "#5d8f75"],
    ["#37946e", "#245c45"],
    "leaf",
  ),
  R(
    "Bone Crypt",
    ["skeleton", "zombie", "skeleton"],
    "necromancer",
    "The Grave Warden",
    "crypt",
    ["#241d3a", "#3f3563"],
    ["#595652", "#3c3b3a"],
    "miner",
  ),
  R(
    "Tusk Warcamp",
    ["orc", "masked_orc", "orc_shaman"],
    "ogre",
    "Tusk Warlord",
    "warcamp",
    ["#3a2a22", "#6b4a33"],
    ["#8f563b", "#5e3a28"],
    "sunhat",
  ),
  R(
    "Frozen Halls",
    ["ice_zombie", "tiny_zombie", "ice_zombie"],
    "big_zombie",
    "The Glacier Golem",
    "frozen",
    ["#9fb6d6", "#e0ecf7"],
    ["#cbdbfc", "#9badb7"],
    "beanie",
  ),
  R(
    "Mossy Mire",
    ["muddy", "tiny_slug", "slug"],
    "slug",
    "Shellback Queen",
    "mire",
    ["#3b4a2a", "#6f7f4a"],
    ["#5b6b2f", "#3f4a22"],
    "lily",
  ),
  R(
    "Pumpkin Hollow",
    ["pumpkin_dude", "doc", "pumpkin_dude"],
    "pumpkin_dude",
    "Scarecrow King",
    "hollow",
    ["#2a1f45", "#8a4f5f"],
    ["#4f3b2a", "#35271c"],
    "pumpkin",
  ),
  R(
    "Ember Pit",
    ["imp", "chort", "wogol"],
    "big_demon",
    "The Magma Titan",
    "pit",
    ["#3a1d1d", "#7a2f22"],
    ["#ac3232", "#6b1f1f"],
    "flame",
  ),
  R(
    "Sunken Reef",
    ["coral_crab", "moray_eel", "reef_jelly"],
    "kraken",
    "The Kraken",
    "reef",
    ["#0f4f6b", "#2f8fa3"],
    ["#c9c2a3", "#9e9a82"],
    "shell",
  ),
  R(
    "Dune Ruins",
    ["sand_scorpion", "tomb_mummy", "jackal_guard"],
    "sun_pharaoh",
    "The Sun Pharaoh",
    "dune",
    ["#f7d58c", "#ef9a4a"],
    ["#d99a45", "#b37632"],
    "nemes",
  ),
  R(
    "Sky Isles",
    ["cloud_harpy", "rain_cloud", "thunder_bird"],
    "storm_roc",
    "The Storm Roc",
    "sky",
    ["#5fb4f5", "#c8e6fb"],
    ["#63aa54", "#3f7f3a"],
    "cloud",
  ),
  R(
    "Starfall Void",
    ["comet_imp", "void_eye", "astral_wolf"],
    "starborn",
    "The Starborn",
    "void",
    ["#060c24", "#12346a"],
    ["#26334f", "#151d33"],
    "star",
  ),
];

// Tint, glow and wash of the realm's monsters in the arena.
export const REALM_VARIANTS = [
  {
    name: "Shadow",
    tint: "rgba(38,22,70,0.72)",
    glow: "rgba(203,160,255,0.9)",
    wash: "rgba(80,50,150,0.24)",
  },
  { name: "Ember", tint: "rgba(120,30,10,0.6)", glow: "rgba(255,150,60,0.9)", wash: "rgba(200,70,20,0.2)" },
  {
    name: "Frost",
    tint: "rgba(40,90,150,0.6)",
    glow: "rgba(170,230,255,0.9)",
    wash: "rgba(120,190,255,0.24)",
  },
  { name: "Void", tint: "rgba(10,8,20,0.82)", glow: "rgba(120,255,220,0.8)", wash: "rgba(20,10,40,0.34)" },
  {
    name: "Gilded",
    tint: "rgba(170,120,20,0.55)",
    glow: "rgba(255,230,120,0.95)",
    wash: "rgba(255,200,60,0.16)",
  },
];

export const AMBUSH = [
  ["batilisk", "Gloom Bat"],
  ["bogslime", "Gulper Ooze"],
  ["wisp", "Lantern Ghost"],
  ["spear_goblin", "Rat Lancer"],
  ["lizard_monk", "Mantis Monk"],
  ["minotaur", "Rhino Knight"],
  ["orc_archer", "Owl Ranger"],
  ["bone_squire", "Clockwork Knight"],
];

export const MONSTER_NAMES = {
  goblin: "Mushling",
  slime: "Horned Hare",
  elf_m: "Twigling",
  elf_f: "Foxfire Mystic",
  skeleton: "Bone Hound",
  zombie: "Grave Mole",
  tiny_zombie: "Yeti Pup",
  necromancer: "Grave Warden",
  orc: "Tusk Raider",
  masked_orc: "Iron Snout",
  orc_shaman: "Tusk Shaman",
  ogre: "Tusk Brute",
  ice_zombie: "Frostling",
  big_zombie: "Glacier Golem",
  muddy: "Bog Toad",
  slug: "Shellback",
  tiny_slug: "Mire Leech",
  pumpkin_dude: "Scarecrow",
  doc: "Crowling",
  imp: "Cinderling",
  chort: "Magma Crab",
  wogol: "Soot Fiend",
  big_demon: "Magma Titan",
  coral_crab: "Coral Crab",
  moray_eel: "Moray Eel",
  reef_jelly: "Reef Jelly",
  kraken: "Kraken",
  sand_scorpion: "Sand Scorpion",
  tomb_mummy: "Tomb Mummy",
  jackal_guard: "Jackal Guard",
  sun_pharaoh: "Sun Pharaoh",
  cloud_harpy: "Cloud Harpy",
  rain_cloud: "Raincloud",
  thunder_bird: "Thunderbird",
  storm_roc: "Storm Roc",
  comet_imp: "Comet Imp",
  void_eye: "Void Eye",
  astral_wolf: "Astral Wolf",
  starborn: "Starborn",
  mimic: "Mimic",
  treasure_goblin: "Treasure Ferret",
  alchemist: "Crystal Hermit",
  angel: "Haunted Armour",
  dragon: "Elder Dragon",
  ...Object.fromEntries(AMBUSH),
};

export const SPECIAL_TEXTS = {
  treasure_goblin: "The Treasure Ferret",
  alchemist: "The Crystal Hermit",
  angel: "The Haunted Armour",
};

export const bookKinds = [
  ...new Set([
    ...REGIONS.flatMap((r) => [...r.foes, r.boss]),
    "mimic",
    "treasure_goblin",
    "alchemist",
    "angel",
    ...AMBUSH.map(([k]) => k),
    "dragon",
  ]),
];

export const AFFIXES = {
  armored: {
    name: "Armored",
    text: "Triple defence, less health. Power Strike pierces armour.",
    hp: 0.8,
    atk: 1,
    def: 3,
    spd: 1,
  },
  swift: { name: "Swift", text: "Acts 30% more often, less health.", hp: 0.8, atk: 1, def: 1, spd: 1.3 },
  vampiric: {
    name: "Vampiric",
    text: "Heals a quarter of the damage it deals.",
    hp: 1,
    atk: 0.9,
    def: 1,
    spd: 1,
  },
  fierce: { name: "Fierce", text: "Hits much harder, but is frail.", hp: 0.75, atk: 1.35, def: 1, spd: 1 },
  giant: { name: "Giant", text: "Huge and hardy, but slow and clumsy.", hp: 1.8, atk: 0.8, def: 1, spd: 0.8 },
  shielded: {
    name: "Shielded",
    text: "The first hit on each one is blocked.",
    hp: 0.85,
    atk: 1,
    def: 1,
    spd: 1,
  },
};

// hp, atk and def multipliers and the threat weight of each group kind.
export const GROUPS = {
  single: { hp: 1.9, atk: 1.35, def: 1, threat: 1.36 },
  pair: { hp: 1, atk: 1, def: 1, threat: 1.21 },
  trio: { hp: 0.62, atk: 0.8, def: 1, threat: 1.07 },
  boss: { hp: 2.7, atk: 1.6, def: 1.1, threat: 1.25 },
};
const EARLY_BOSS = { hp: 2, atk: 1.4, def: 1.05, threat: 1.25 };
const GROUP_OF_STEP = ["single", "pair", "pair", "trio"];
const SIZE_OF_STEP = [1, 2, 2, 3];

// Stage indices are unsigned 32-bit.
const stageOf = (s) => whole(s) % 4294967296;

export function stage_hash(stage) {
  let h = Math.imul(stageOf(stage) + 374761393, 668265263) >>> 0;
  h = Math.imul(h ^ (h >>> 13), 3266489917) >>> 0;
  return (h ^ (h >>> 16)) >>> 0;
}

export const region_index = (stage) => Math.floor(stageOf(stage) / 5) % 12;
export const region_of = (stage) => REGIONS[region_index(stage)];
export const realm_of = (stage) => Math.floor(stageOf(stage) / 60);
export const is_boss_stage = (stage) => stageOf(stage) % 5 === 4;

// Roman numerals up to 3999; beyond, the digits (a realm that far is only reached by a damaged save).
export function roman(n) {
  let v = whole(n);
  if (v > 3999) return String(v);
  let out = "";
  for (const [value, numeral] of [
    [1000, "M"],
    [900, "CM"],
    [500, "D"],
    [400, "CD"],
    [100, "C"],
    [90, "XC"],
    [50, "L"],
    [40, "XL"],
    [10, "X"],
    [9, "IX"],
    [5, "V"],
    [4, "IV"],
    [1, "I"],
  ]) {
    for (; v >= value; v -= value) out += numeral;
  }
  return out;
}

// The realm's variant with its display name ("Shadow", "Shadow II"), or null in realm 0.
export function realm_variant(stage) {
  const r = realm_of(stage);
  if (r === 0) return null;
  const variant = REALM_VARIANTS[(r - 1) % 5];
  const numeral = Math.floor((r - 1) / 5) + 1;
  return { ...variant, name: numeral === 1 ? variant.name : `${variant.name} ${roman(numeral)}` };
}

const prefixed = (stage, text) => {
  const v = realm_variant(stage);
  return v ? `${v.name} ${text}` : text;
};

export const region_name = (stage) => prefixed(stage, region_of(stage).name);
export const is_dragon_stage = (stage) => stageOf(stage) % 60 === 59 && stageOf(stage) >= 60;
export const monster_name = (kind) => MONSTER_NAMES[kind] ?? String(kind ?? "");

// The boss of a boss stage: {kind, name}.
export function stage_boss(stage) {
  if (is_dragon_stage(stage)) return { kind: "dragon", name: MONSTER_NAMES.dragon };
  const r = region_of(stage);
  return { kind: r.boss, name: r.bossName };
}

export function stage_name(stage) {
  const s = stageOf(stage);
  if (is_boss_stage(s)) return `${region_name(s)} — ${prefixed(s, stage_boss(s).name)}`;
  return `${region_name(s)} ${(s % 5) + 1}`;
}

export const stage_label = (stage) => `Stage ${stageOf(stage) + 1}`;

export function stage_affixes(stage) {
  const s = stageOf(stage);
  const a = Math.floor(s / 40);
  const h = stage_hash(s);
  if (a === 0) return [];
  if (a === 1) return [["armored", "swift", "vampiric", "fierce"][h % 4]];
  const pool = ["armored", "swift", "vampiric", "fierce", "giant", "shielded"];
  const first = pool[h % 6];
  const rest = pool.filter(
    (p) =>
      p !== first && !(first === "armored" && p === "vampiric") && !(first === "vampiric" && p === "armored"),
  );
  return [first, rest[(h >>> 8) % rest.length]];
}

const groupOf = (s, group) => (group === "boss" && s < 10 ? EARLY_BOSS : (GROUPS[group] ?? GROUPS.pair));

export function foe_stats(stage, group, affixes = stage_affixes(stage)) {
  const s = stageOf(stage);
  const g = pow_int(1.1, s);
  const m = groupOf(s, group);
  const out = {
    hp: 90 * g * m.hp,
    atk: 26 * g * m.atk,
    def: 7 * g * m.def,
    spd: group === "boss" ? 8 : 9,
    crit: 0.05,
  };
  for (const a of Array.isArray(affixes) ? affixes : []) {
    const f = AFFIXES[a];
    if (!f) continue;
    out.hp *= f.hp;
    out.atk *= f.atk;
    out.def *= f.def;
    out.spd *= f.spd;
  }
  return finiteBlock(out);
}

const affixList = (a) => (Array.isArray(a) ? a.filter((x) => x in AFFIXES) : []);

// The normal group of a stage that is not a boss stage.
function plainGroup(s, affixes) {
  const step = s % 5;
  const n = SIZE_OF_STEP[step];
  const group = GROUP_OF_STEP[step];
  const realm = realm_of(s);
  const h = stage_hash(s);
  const region = region_of(s);
  const ambushSlot = realm >= 1 ? h % n : -1;
  const foes = [];
  for (let c = 0; c < n; c++) {
    let kind;
    let name;
    if (c === ambushSlot) {
      const [k, display] = AMBUSH[(h >>> 4) % 8];
      kind = `${k}_${Math.min(3, realm)}`;
      name = prefixed(s, display);
    } else {
      kind = region.foes[(step + c) % 3];
      name = prefixed(s, monster_name(kind));
    }
    foes.push({
      name,
      kind,
      boss: false,
      stats: foe_stats(s, group, affixes),
      threat: GROUPS[group].threat,
      affixes: [...affixes],
    });
  }
  return foes;
}

const total = (foes, k) => foes.reduce((sum, f) => sum + f.stats[k], 0);
const highest = (foes, k) => Math.max(...foes.map((f) => f.stats[k]));

// The foes of a fight. `special` (treasure_goblin, alchemist, angel) and `lucky` apply on stages
// that are not boss stages only.
export function build_foes(stage, lucky = false, affixes = stage_affixes(stage), special = null) {
  const s = stageOf(stage);
  const aff = affixList(affixes);
  if (is_boss_stage(s)) {
    const boss = stage_boss(s);
    const foes = [
      {
        name: prefixed(s, monster_name(boss.kind)),
        kind: boss.kind,
        boss: true,
        stats: foe_stats(s, "boss", aff),
        threat: GROUPS.boss.threat,
        affixes: [...aff],
      },
    ];
    if (s >= 10) {
      const kind = region_of(s).foes[0];
      foes.push({
        name: prefixed(s, monster_name(kind)),
        kind,
        boss: false,
        stats: foe_stats(s - 1, "trio", aff),
        threat: GROUPS.boss.threat,
        affixes: [...aff],
      });
    }
    return foes;
  }
  if (special === "treasure_goblin") {
    const group = plainGroup(s, []);
    const stats = {
      hp: 0.8 * total(group, "hp"),
      atk: 0.3 * highest(group, "atk"),
      def: total(group, "def") / group.length,
      spd: 10,
      crit: 0.05,
    };
    const name = MONSTER_NAMES.treasure_goblin;
    return [
      {
        name,
        kind: "treasure_goblin",
        boss: false,
        stats: finiteBlock(stats),
        threat: 1.36,
        affixes: [],
        special,
        flee: 10,
      },
    ];
  }
  if (special === "alchemist" || special === "angel") {
    const at = special === "alchemist" ? Math.max(0, s - 1) : s + 2;
    return [
      {
        name: MONSTER_NAMES[special],
        kind: special,
        boss: true,
        stats: foe_stats(at, "boss", []),
        threat: 1.25,
        affixes: [],
        special,
      },
    ];
  }
  const group = plainGroup(s, aff);
  if (lucky) {
    const stats = {
      hp: 1.5 * total(group, "hp"),
      atk: 0.3 * highest(group, "atk"),
      def: total(group, "def") / group.length,
      spd: 7,
      crit: 0.05,
    };
    return [
      {
        name: MONSTER_NAMES.mimic,
        kind: "mimic",
        boss: false,
        stats: finiteBlock(stats),
        threat: 1.36,
        affixes: [],
        lucky: true,
      },
    ];
  }
  return group;
}

// Gold of a win: the first clear, or a replay (by the replay factor, and far more for a mimic).
export function stage_reward(stage, firstClear, lucky = false, replayFactor = 1, stars = 0) {
  const s = stageOf(stage);
  const c = STAGE_CONFIG;
  let a = c.idleBase * pow_int(c.rewardGrowth, s) * (1 + c.starBonus * whole(stars));
  if (is_boss_stage(s)) a *= c.bossMult;
  const gold = firstClear
    ? a * c.firstClear
    : a * c.replay * (Number.isFinite(replayFactor) ? replayFactor : 1) * (lucky ? c.luckyMult : 1);
  return Math.min(Number.MAX_VALUE, gold);
}
