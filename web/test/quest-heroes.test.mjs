import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  class_of_pet,
  feed_name,
  gear_gain,
  hero_power,
  hero_stats,
  item_name,
  item_stats,
  item_tooltip,
  plan_equip,
  potion_effects,
  stone_bonus,
  talent_kit,
} from "../src/quest/index.js";

const near = (got, want, eps = 0.005) => assert.ok(Math.abs(got - want) <= eps, `${got} ≠ ${want}`);
const item = (slot, rarity, extra = {}) => ({ id: 1, slot, rarity, ilvl: 1, base: 1, quality: 50, ...extra });

describe("hero classes", () => {
  it("follows the layout, the kind, then the key's hash as the program does", () => {
    // The same rows the program's own test holds.
    const rows = [
      ["z_9f1e2d4c0b7a", undefined, false, "mystic"],
      ["starter-knight", "Person", false, "knight"],
      ["gif:cat", "animal", true, "mystic"],
      ["ünïcode-ペット", undefined, false, "knight"],
      ["x", "Robot", false, "guardian"],
      ["owl", "dragon", false, "knight"],
      ["b", "HUMAN", false, "knight"],
      ["b", "creature", false, "beast"],
      ["b", "Witch", false, "mystic"],
      ["a😀b", undefined, false, "guardian"],
      ["😀", undefined, false, "mystic"],
      ["", undefined, false, "knight"],
    ];
    for (const [key, kind, anim, cls] of rows)
      assert.equal(class_of_pet({ key, kind, layout: { kind: anim ? "animation" : "zarvo" } }), cls, key);
    assert.equal(class_of_pet(null), "knight");
  });
});

describe("hero strength", () => {
  it("gives the level-1 powers and the trained knight", () => {
    for (const [cls, power] of [
      ["knight", 51.38],
      ["beast", 54.09],
      ["guardian", 51.38],
      ["mystic", 45.17],
    ])
      near(hero_power(hero_stats({ cls, level: 1 })), power);
    const s = hero_stats({ cls: "knight", level: 21, tier: 1, train: [1, 2, 0, 3], stars: 2 });
    near(s.hp, 1127.58);
    near(s.atk, 138.13);
    near(s.def, 71.59);
    near(s.spd, 12.16);
    near(hero_power(s), 536.13);
  });

  it("rates items at the frontier with floors and quick weapons", () => {
    const rapier = item_stats(item("weapon", "common", { base: 0 }), 0);
    assert.equal(rapier.atk, 1);
    near(rapier.crit, 0.00952, 1e-9);
    assert.deepEqual(item_stats(item("weapon", "common"), 0), { hp: 0, atk: 1, def: 0, spd: 0, crit: 0 });
    const armour = item_stats(item("armor", "rare", { quality: 100, plus: 3 }), 20);
    near(armour.hp, 29.26);
    near(armour.def, 2.006, 1e-9);
    assert.deepEqual(item_stats(item("cape", "rare"), 0), { hp: 0, atk: 0, def: 0, spd: 0, crit: 0 });
  });

  it("raises full sockets by a tenth and ignores sizes outside 1..4", () => {
    near(stone_bonus([1, 1, 1, 1, 1, 1, 0]).atk, 0.04, 1e-12);
    near(stone_bonus([1, 1, 1, 1, 1, 1, 1]).atk, 0.066, 1e-12);
    near(stone_bonus([0, 0, 0, 0, 0, 2, 0]).taken, 0.9, 1e-12);
    assert.equal(stone_bonus([9, 0, 0, 0, 0, 0, 0]), null);
    assert.equal(stone_bonus(null), null);
  });

  it("counts only the talents the level has points for", () => {
    // Brute Force (+1 % ATK a rank) twelve times: level 30 has six points, level 35 seven.
    const atk = (level, talents) => hero_stats({ cls: "knight", level, talents }).atk;
    const bare = (level) => hero_stats({ cls: "knight", level }).atk;
    near(atk(30, new Array(12).fill(0)) / bare(30), 1.06, 1e-12);
    near(atk(35, new Array(12).fill(0)) / bare(35), 1.07, 1e-12);
    assert.equal(atk(30, [40, 40]), bare(30));
    assert.equal(talent_kit("knight", new Array(33).fill(0)), null);
  });

  it("scales the specials by weapon mastery last", () => {
    const counts = new Array(33).fill(0);
    counts[8] = 2; // Weapon Mastery
    counts[7] = 1; // Flurry
    const t = talent_kit("beast", counts);
    near(t.kit.frenzy.mult, 0.65 * 1.1, 1e-12);
    near(t.kit.strike.mult, 1.9 * 1.1, 1e-12);
    assert.equal(t.kit.frenzy.hits, 3);
  });

  it("clamps potion levels of a damaged save and drops spent potions", () => {
    const rows = [
      [[{ kind: "might", level: 0, until: 10 }], { atk: 0.1, spd: 0, taken: 1 }],
      [[{ kind: "might", level: 7, until: 10 }], { atk: 0.35, spd: 0, taken: 1 }],
      [
        [
          { kind: "haste", level: 2, until: 10 },
          { kind: "ironskin", level: 3, until: 10 },
        ],
        { atk: 0, spd: 0.2, taken: 0.7 },
      ],
      [[{ kind: "might", level: 1, until: 5 }], null],
      [[{ kind: "fortune", level: 1, until: 10 }], null],
      [[{ kind: "might", level: null, until: null }, null], null],
      [{ might: { level: 1, until: 10 } }, null],
    ];
    for (const [potions, want] of rows)
      assert.deepEqual(potion_effects(potions, 5), want, JSON.stringify(potions));
  });

  it("answers finite values for broken builds", () => {
    const builds = [
      {},
      { cls: "dragon", level: null, tier: NaN, train: [1], gear: { hat: item("hat", "rare") } },
      { cls: "mystic", level: 4294967295, bonus: null, gear: [null, 7, "x"], stones: [9, 0, 0, 0, 0, 0, 0] },
      { cls: "beast", level: 20, frontier: 1.7e308, gear: { weapon: item("weapon", "epic") }, talents: [40] },
    ];
    for (const b of builds) {
      const s = hero_stats(b);
      for (const k of ["hp", "atk", "def", "spd", "crit"])
        assert.ok(Number.isFinite(s[k]), `${k} of ${JSON.stringify(b)}`);
      assert.ok(Number.isFinite(hero_power(s)));
    }
    assert.equal(hero_power({ hp: 0, atk: 0, def: 0, spd: 0 }), 0);
  });
});

describe("gear advice", () => {
  const knight = { cls: "knight", level: 10, frontier: 5 };

  it("counts an effect outside the ring in the gain, and floors the reserve", () => {
    const plain = item("boots", "rare");
    const charmed = { ...plain, id: 2, effect: "burn" };
    near(gear_gain(knight, charmed) - gear_gain(knight, plain), 0.6, 1e-12);
    // A reserve far below the party gains nothing from what stays under its floor.
    const weak = { cls: "mystic", level: 1, frontier: 5 };
    const party = { hp: 1e6, atk: 1e6, def: 1e6 };
    assert.ok(gear_gain(weak, item("armor", "common")) > 0.005);
    near(gear_gain(weak, item("armor", "common"), party), 0, 1e-12);
  });

  it("plans the best move first, keeps the first of equals and returns replaced items to the pool", () => {
    const sword = item("weapon", "rare", { id: 10 });
    const axe = item("weapon", "common", { id: 11, base: 8 });
    // Twins gain alike from the sword: the first keeps it, the second takes the axe.
    const twins = [
      { key: "a", build: knight },
      { key: "b", build: knight },
    ];
    assert.deepEqual(plan_equip(twins, [axe, sword]), [
      { key: "a", item: 10 },
      { key: "b", item: 11 },
    ]);
    // The axe a level-1 hero gives up for the sword goes on to the strong hero.
    const pair = [
      { key: "a", build: { cls: "knight", level: 1, frontier: 10, gear: { weapon: axe } } },
      { key: "b", build: { cls: "knight", level: 40, frontier: 10 } },
    ];
    assert.deepEqual(plan_equip(pair, [sword]), [
      { key: "a", item: 10 },
      { key: "b", item: 11 },
    ]);
    assert.equal(pair[0].build.gear.weapon, axe, "the heroes passed in stay as they were");
    assert.deepEqual(plan_equip([], [sword]), []);
    assert.deepEqual(plan_equip(twins, [null, item("cape", "rare")]), []);
  });
});

describe("item names", () => {
  it("names weapons, pieces and rings by rarity, kind and effect", () => {
    const rows = [
      [item("weapon", "rare", { base: 3 }), "Knight's Katana"],
      [item("weapon", "common", { base: 17, plus: 3 }), "Iron Sword +3"],
      [item("helmet", "epic", { base: 5 }), "Crimson Wizard Hat"],
      [item("pants", "common", { base: 1 }), "Leather Shorts"],
      [item("ring", "uncommon"), "Silver Ring"],
      [item("ring", "legendary", { effect: "chill" }), "Royal Sapphire Ring of Frost"],
      [item("ring", "epic"), "Gold Ring"],
      [item("ring", "rare", { effect: "leech" }), "Emerald Ring of the Leech"],
    ];
    for (const [it, name] of rows) assert.equal(item_name(it), name);
    assert.equal(feed_name(item("weapon", "epic", { base: 3 })), "Epic Ember Katana");
    assert.equal(feed_name(item("weapon", "uncommon", { base: 3 })), "Steel Katana");
  });

  it("writes the tooltip's two lines", () => {
    assert.equal(
      item_tooltip(item("ring", "legendary", { effect: "chill", quality: 70, plus: 2 }), 3),
      "Royal Sapphire Ring of Frost +2 (Legendary, +2, quality 70)\nATK +3 · Crit 0.9% · Chill",
    );
    assert.equal(
      item_tooltip(item("boots", "common", { quality: 0 }), 0),
      "Leather Boots (Common, quality 0)\nHP +5 · SPD +0.1",
    );
  });
});
