// Talents: the kit a hero's talents shape for fights, their stat sums and their worth for the odds.
import { balance, whole } from "./numbers.js";

export const CLASS_SLOTS = [3, 7, 10, 14, 18, 21, 25, 29, 32];
export const TALENT_NODES = 33;

export function default_kit() {
  return {
    every: 3,
    strike: { mult: 1.9, pierce: 0.5, cleave: 0, stagger: 0 },
    frenzy: { hits: 2, mult: 0.75, crit: 1.6, drain: 0, slow: 0 },
    rally: { heal: 0.12, hit: 0.5, pierce: 0, smite: false, bless: 0 },
    spark: { mult: 0.6, slow: 0, burn: 0, crit: 1.6, echo: 0, siphon: 0 },
    after: { surge: 0, heal: 0, ward: 0, aegis: 0, taunt: 0, mend: 0 },
    execute: 1,
    boss: 1,
    critDmg: 0,
    momentum: 0,
    pack: 0,
    rage: 1,
    rageGuard: 1,
    taken: 1,
    guard: 1,
    dodge: 0,
    thorns: 0,
    cover: 1,
    auraAtk: 1,
    auraSpd: 1,
    regen: 0,
    head: 0,
    opener: false,
    braced: 1,
    endure: false,
  };
}

// General talents by node: step per rank (null: fixed), maximum ranks, worth per rank, text, effect.
const G = (node, name, step, max, worth, text, apply) => ({ node, name, step, max, worth, text, apply });
export const GENERAL_TALENTS = [
  G(0, "Brute Force", 0.01, 5, 0, "+{v} ATK.", (t, v) => (t.atk += v)),
  G(1, "Keen Eye", 0.02, 3, 0, "+{v} critical hit chance.", (t, v) => (t.crit += v)),
  G(2, "Giant Slayer", 0.03, 3, 0.075, "{v} more damage to bosses.", (t, v) => (t.kit.boss += v)),
  G(4, "Ferocity", 0.1, 3, 0.06, "Critical hits deal {v} more.", (t, v) => (t.kit.critDmg += v)),
  G(
    5,
    "Finisher",
    0.08,
    3,
    0.07,
    "{v} more damage to foes under 35% health.",
    (t, v) => (t.kit.execute += v),
  ),
  G(6, "Bloodthirst", 0.03, 3, 0.05, "Heals {v} of the damage it deals.", (t, v) =>
    t.onHit.push({ kind: "leech", chance: 1, power: v, talent: true }),
  ),
  G(8, "Weapon Mastery", 0.05, 3, 0.09, "Its special is {v} stronger.", (t, v) => (t.power += v)),
  G(9, "Fury", 0.04, 3, 0.07, "+{v} ATK below 40% health.", (t, v) => (t.kit.rage += v)),
  G(11, "Toughness", 0.015, 5, 0, "+{v} HP.", (t, v) => (t.hp += v)),
  G(12, "Hardened", 0.01, 3, 0.03, "Takes {v} less damage.", (t, v) => (t.kit.taken *= 1 - v)),
  G(13, "Evasion", 0.015, 3, 0.03, "{v} chance a blow on it misses.", (t, v) => (t.kit.dodge += v)),
  G(
    15,
    "Resilience",
    0.03,
    3,
    0.08,
    "Takes {v} less damage while above half health.",
    (t, v) => (t.kit.guard *= 1 - v),
  ),
  G(16, "Regeneration", 0.004, 3, 0.06, "Heals {v} of its health each move.", (t, v) => (t.kit.regen += v)),
  G(17, "Spikes", 0.015, 3, 0.1, "Deals back {v} of the damage it takes.", (t, v) => (t.kit.thorns += v)),
  G(
    19,
    "Bastion",
    0.01,
    3,
    0.06,
    "Allies take {v} less damage while it stands.",
    (t, v) => (t.kit.cover *= 1 - v),
  ),
  G(
    20,
    "Steadfast",
    null,
    1,
    0.43,
    "Starts every fight braced: the first blow on it does half damage.",
    (t) => (t.kit.braced = 0.5),
  ),
  G(22, "Swiftness", 0.01, 5, 0, "+{v} SPD.", (t, v) => (t.spd += v)),
  G(23, "Ambush", 0.08, 3, 0.055, "Starts fights {v} of a move ahead.", (t, v) => (t.kit.head += v * 100)),
  G(24, "Hobble", 0.05, 3, 0.03, "{v} chance its hits slow the target.", (t, v) =>
    t.onHit.push({ kind: "chill", chance: v, power: 15, talent: true }),
  ),
  G(
    26,
    "Rousing",
    0.04,
    3,
    0.085,
    "Its special hurries every ally's next move by {v}.",
    (t, v) => (t.kit.after.surge += v * 100),
  ),
  G(27, "Concussion", 0.02, 3, 0.15, "{v} chance its hits stun the target.", (t, v) =>
    t.onHit.push({ kind: "stun", chance: v, power: 40, talent: true }),
  ),
  G(
    28,
    "Field Medic",
    0.01,
    3,
    0.075,
    "Its special heals the most hurt ally {v} of its health.",
    (t, v) => (t.kit.after.mend += v),
  ),
  G(30, "Inspire", 0.01, 3, 0.125, "The party has +{v} ATK while it stands.", (t, v) => (t.kit.auraAtk += v)),
  G(
    31,
    "Tailwind",
    0.01,
    3,
    0.125,
    "The party has +{v} SPD while it stands.",
    (t, v) => (t.kit.auraSpd += v),
  ),
];

// Class talents in slot order (nodes CLASS_SLOTS), each taken once.
const C = (name, worth, text, apply) => ({ name, worth, text, apply });
export const CLASS_TALENTS = {
  knight: [
    C(
      "Sunder",
      0.46,
      "Power Strike ignores 80% of armour (half, without it).",
      (t) => (t.kit.strike.pierce = 0.8),
    ),
    C("Cleave", 0.65, "Power Strike also hits a second foe, as hard.", (t) => (t.kit.strike.cleave = 1)),
    C(
      "Momentum",
      0.9,
      "+12% ATK for the rest of the fight with each Power Strike (up to 5).",
      (t) => (t.kit.momentum = 0.12),
    ),
    C(
      "Shield Wall",
      0.67,
      "After a Power Strike, the next blow on the Knight does 25% less damage.",
      (t) => (t.kit.after.ward = 0.75),
    ),
    C(
      "Second Wind",
      0.68,
      "Power Strike heals the Knight 7% of its health.",
      (t) => (t.kit.after.heal += 0.07),
    ),
    C(
      "Unbreakable",
      1,
      "Once a fight, a blow that would fell the Knight leaves it at 1 health.",
      (t) => (t.kit.endure = true),
    ),
    C(
      "Staggering Blow",
      0.62,
      "Power Strike knocks its target's next move back.",
      (t) => (t.kit.strike.stagger = 30),
    ),
    C("Battle Cry", 0.53, "Power Strike hurries every ally's next move.", (t) => (t.kit.after.surge += 30)),
    C("Swift Strike", 1.45, "Power Strike every 2nd move instead of every 3rd.", (t) => (t.kit.every = 2)),
  ],
  beast: [
    C("Maul", 0.36, "+8% critical hit chance, and Frenzy's critical hits deal x2.4 instead of x1.6.", (t) => {
      t.crit += 0.08;
      t.kit.frenzy.crit = 2.4;
    }),
    C("Flurry", 0.56, "Frenzy strikes three times (x0.65 each, x0.75 without).", (t) => {
      t.kit.frenzy.hits = 3;
      t.kit.frenzy.mult *= 0.65 / 0.75;
    }),
    C("Pack Hunter", 1.05, "+7% ATK for each ally still standing.", (t) => (t.kit.pack = 0.07)),
    C(
      "Bloodlust",
      0.47,
      "Frenzy heals the Beast 30% of the damage it deals.",
      (t) => (t.kit.frenzy.drain = 0.3),
    ),
    C("Thick Hide", 0.78, "Takes 10% less damage.", (t) => (t.kit.taken *= 0.9)),
    C("Last Stand", 1.24, "Below 40% health: +30% ATK, and takes 20% less damage.", (t) => {
      t.kit.rage += 0.3;
      t.kit.rageGuard = 0.8;
    }),
    C("Hamstring", 0.75, "Each Frenzy hit slows its target a little.", (t) => (t.kit.frenzy.slow = 8)),
    C("Pounce", 0.83, "+5% SPD, and it starts each fight ready, with a Frenzy.", (t) => {
      t.spd += 0.05;
      t.kit.opener = true;
    }),
    C("Rampage", 0.76, "Frenzy every 2nd move instead of every 3rd.", (t) => (t.kit.every = 2)),
  ],
  guardian: [
    C("Shield Bash", 0.52, "Rally hits hard (x1.3 instead of x0.5) through half the armour.", (t) => {
      t.kit.rally.hit = 1.3;
      t.kit.rally.pierce = 0.5;
    }),
    C("Thorns", 0.74, "Deals back 10% of the damage it takes.", (t) => (t.kit.thorns += 0.1)),
    C("Smite", 0.66, "Rally's hit strikes every foe, and a third harder.", (t) => {
      t.kit.rally.smite = true;
      t.kit.rally.hit *= 4 / 3;
    }),
    C("Stalwart", 0.64, "Takes 10% less damage; allies take 5% less while it stands.", (t) => {
      t.kit.taken *= 0.9;
      t.kit.cover *= 0.95;
    }),
    C("Greater Mend", 0.72, "Rally heals 18% instead of 12%.", (t) => (t.kit.rally.heal *= 1.5)),
    C(
      "Aegis",
      1.3,
      "After a Rally, the next blow on the most hurt ally does half damage.",
      (t) => (t.kit.after.aegis = 0.5),
    ),
    C(
      "Taunt",
      0.92,
      "After a Rally, foes' next single blow goes for the Guardian.",
      (t) => (t.kit.after.taunt = 1),
    ),
    C(
      "Blessing",
      0.5,
      "Rally gives every ally +4% ATK for the fight (up to 3 times).",
      (t) => (t.kit.rally.bless = 0.04),
    ),
    C("Devotion", 1.48, "Rally every 2nd move instead of every 3rd.", (t) => (t.kit.every = 2)),
  ],
  mystic: [
    C(
      "Ignite",
      0.47,
      "Spark sets its targets alight (30% of the hit, twice).",
      (t) => (t.kit.spark.burn = 0.3),
    ),
    C(
      "Overload",
      0.1,
      "+15% critical hit chance, and Spark's critical hits deal x2.6 instead of x1.6.",
      (t) => {
        t.crit += 0.15;
        t.kit.spark.crit = 2.6;
      },
    ),
    C("Echo", 0.7, "Spark has a 75% chance to go off twice.", (t) => (t.kit.spark.echo = 0.75)),
    C("Mana Shield", 0.48, "Takes 20% less damage while above half health.", (t) => (t.kit.guard *= 0.8)),
    C("Siphon", 0.51, "Spark heals the most hurt ally 60% of its damage.", (t) => (t.kit.spark.siphon = 0.6)),
    C(
      "Arcane Barrier",
      1.12,
      "After a Spark, the next blow on the Mystic does 40% less damage.",
      (t) => (t.kit.after.ward = 0.6),
    ),
    C("Frost Nova", 0.65, "Spark slows every foe it hits.", (t) => (t.kit.spark.slow = 20)),
    C("Arcane Surge", 0.61, "Spark hurries every ally's next move.", (t) => (t.kit.after.surge += 25)),
    C("Quickcast", 0.75, "Spark every 2nd move instead of every 3rd.", (t) => (t.kit.every = 2)),
  ],
};
export const TALENT_BRANCHES = balance.heroes.talentBranches;

// The tree: per node its branch, tier row, column, maximum rank and the node it needs at full rank;
// the program builds from the same table.
export const TALENT_TREE = balance.heroes.talents.map(({ branch, tier, column, max, needs }) => ({
  branch,
  tier,
  column,
  max,
  needs: needs >= TALENT_NODES ? null : needs,
}));
export const TALENT_TIER = balance.heroes.talentTier;

// Ranks per node over a whole list (entries beyond the tree count for nothing).
export function talent_ranks(talents) {
  const ranks = new Array(TALENT_NODES).fill(0);
  for (const n of Array.isArray(talents) ? talents : [])
    if (Number.isInteger(n) && n >= 0 && n < TALENT_NODES) ranks[n]++;
  return ranks;
}

// Whether one more rank of the node may be taken: null, or the refusal's sentence.
export function check_talent_pick(ranks, node) {
  if (!Number.isInteger(node) || node < 0 || node >= TALENT_NODES) return "No such talent.";
  const r = (i) => (Array.isArray(ranks) ? whole(ranks[i]) : 0);
  const t = TALENT_TREE[node];
  if (r(node) >= t.max) return "That talent is at full rank.";
  let spent = 0;
  TALENT_TREE.forEach((x, i) => {
    if (x.branch === t.branch) spent += r(i);
  });
  if (spent < t.tier * TALENT_TIER)
    return `That tier opens with ${t.tier * TALENT_TIER} points in ${TALENT_BRANCHES[t.branch]}.`;
  if (t.needs !== null && r(t.needs) < TALENT_TREE[t.needs].max)
    return "That talent needs the one before it at full rank.";
  return null;
}

// The list without the last rank of `node`, rebuilt in the order its entries become valid again:
// { talents } or { error } with the refusal's sentence.
export function remove_talent(talents, node) {
  const list = Array.isArray(talents) ? [...talents] : [];
  const at = list.lastIndexOf(node);
  if (at < 0) return { error: "No rank in that talent to take back." };
  list.splice(at, 1);
  const ranks = new Array(TALENT_NODES).fill(0);
  const rebuilt = [];
  while (list.length > 0) {
    const i = list.findIndex((n) => check_talent_pick(ranks, n) === null);
    if (i < 0) return { error: "Other talents need that one: take them back first." };
    const [n] = list.splice(i, 1);
    ranks[n]++;
    rebuilt.push(n);
  }
  return { talents: rebuilt };
}

const GENERAL_BY_NODE = new Map(GENERAL_TALENTS.map((g) => [g.node, g]));

// Ranks per node from the hero's taken talents: one point per talentLevels levels, so only that many
// of the first entries count; entries beyond the tree are ignored.
export function talent_counts(talents, level, perPoint = 5) {
  const counts = new Array(TALENT_NODES).fill(0);
  const list = Array.isArray(talents) ? talents : [];
  const points = Math.min(list.length, Math.floor(whole(level) / perPoint));
  let any = false;
  for (let i = 0; i < points; i++) {
    const n = list[i];
    if (Number.isInteger(n) && n >= 0 && n < TALENT_NODES) {
      counts[n]++;
      any = true;
    }
  }
  return any ? counts : null;
}

// The general talent's value at a count, or the class talent's (fixed) at its slot.
export function talent_of(cls, node) {
  const g = GENERAL_BY_NODE.get(node);
  if (g) return g;
  const slot = CLASS_SLOTS.indexOf(node);
  return slot >= 0 ? (CLASS_TALENTS[cls]?.[slot] ?? null) : null;
}

// A talent's text at a count: {v} is its value as a percentage with at most one decimal.
export function talent_text(cls, node, count = 1) {
  const t = talent_of(cls, node);
  if (!t) return "";
  if (t.step === undefined || t.step === null) return t.text;
  const v = Math.round(t.step * Math.max(1, whole(count)) * 1000) / 10;
  return t.text.replace("{v}", `${v}%`);
}

// Sums, kit, on-hit effects, special power and worth of a hero's counted talents; null when none count.
export function talent_kit(cls, counts) {
  if (!Array.isArray(counts) || !counts.some((c) => whole(c) > 0)) return null;
  const t = { hp: 0, atk: 0, spd: 0, crit: 0, kit: default_kit(), onHit: [], power: 0, worth: 0 };
  for (let node = 0; node < TALENT_NODES; node++) {
    const count = whole(counts[node]);
    if (count === 0) continue;
    const talent = talent_of(cls, node);
    if (!talent) continue;
    if (GENERAL_BY_NODE.has(node)) {
      talent.apply(t, talent.step === null ? 1 : talent.step * count);
      t.worth += talent.worth * count;
    } else {
      talent.apply(t);
      t.worth += talent.worth;
    }
  }
  if (t.power > 0) {
    const f = 1 + t.power;
    t.kit.strike.mult *= f;
    t.kit.strike.cleave *= f;
    t.kit.frenzy.mult *= f;
    t.kit.spark.mult *= f;
    t.kit.rally.heal *= f;
    t.kit.rally.hit *= f;
  }
  return t;
}
