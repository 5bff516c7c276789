import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  bookKinds,
  build_foes,
  realm_variant,
  stage_affixes,
  stage_hash,
  stage_name,
  stage_reward,
} from "../src/quest/index.js";

const near = (got, want, eps = 0.005) => assert.ok(Math.abs(got - want) <= eps, `${got} ≠ ${want}`);
const line = (stage, ...flags) => build_foes(stage, ...flags).map((f) => `${f.name}/${f.kind}`);

describe("stages", () => {
  it("hashes, names and lays out the world", () => {
    assert.equal(stage_hash(0), 406875151);
    assert.equal(stage_hash(40), 2175602660);
    const names = [
      [0, "Mushroom Meadow 1"],
      [4, "Mushroom Meadow — Mushling King"],
      [14, "Bone Crypt — The Grave Warden"],
      [59, "Starfall Void — The Starborn"],
      [60, "Shadow Mushroom Meadow 1"],
      [119, "Shadow Starfall Void — Shadow Elder Dragon"],
      [120, "Ember Mushroom Meadow 1"],
      [6 * 60, "Shadow II Mushroom Meadow 1"],
      [60 * 51, "Shadow XI Mushroom Meadow 1"],
    ];
    for (const [s, name] of names) assert.equal(stage_name(s), name, `stage ${s}`);
    assert.equal(realm_variant(59), null);
    assert.equal(bookKinds.length, 52);
    assert.equal(new Set(bookKinds).size, 52);
    assert.deepEqual([bookKinds[0], bookKinds.at(-1)], ["goblin", "dragon"]);
  });

  it("gives the affixes of each band", () => {
    const rows = [
      [0, []],
      [39, []],
      [40, ["armored"]],
      [60, ["swift"]],
      [80, ["fierce", "armored"]],
      [85, ["shielded", "vampiric"]],
      [120, ["giant", "armored"]],
    ];
    for (const [s, want] of rows) assert.deepEqual(stage_affixes(s), want, `stage ${s}`);
    // Armored and vampiric never come together.
    for (let s = 80; s < 2000; s++) {
      const a = stage_affixes(s);
      assert.ok(!(a.includes("armored") && a.includes("vampiric")), `stage ${s}`);
      assert.notEqual(a[0], a[1]);
    }
  });
});

describe("foes", () => {
  it("builds the groups, bosses, escorts and ambushes", () => {
    const [mushling] = build_foes(0);
    assert.deepEqual(mushling.stats, { hp: 171, atk: 35.1, def: 7, spd: 9, crit: 0.05 });
    assert.equal(mushling.threat, 1.36);
    assert.deepEqual(line(4), ["Mushling/goblin"]);
    near(build_foes(4)[0].stats.hp, 90 * 1.1 ** 4 * 2); // an early boss
    const [warden, escort] = build_foes(14);
    assert.ok(warden.boss && !escort.boss);
    assert.equal(escort.kind, "skeleton");
    near(escort.stats.hp, 90 * 1.1 ** 13 * 0.62);
    assert.equal(escort.threat, 1.25);
    assert.deepEqual(line(60), ["Shadow Rat Lancer/spear_goblin_1"]);
    assert.deepEqual(line(119)[0], "Shadow Elder Dragon/dragon");
    assert.ok(line(120).includes("Ember Lantern Ghost/wisp_2"));
    assert.deepEqual(line(3), ["Mushling/goblin", "Mushling/goblin", "Horned Hare/slime"]);
  });

  it("puts specials first, builds the ferret without affixes and the mimic with them", () => {
    const plain = build_foes(45, false, []);
    const withAffixes = build_foes(45);
    const sum = (foes) => foes.reduce((a, f) => a + f.stats.hp, 0);
    const [ferret] = build_foes(45, true, undefined, "treasure_goblin");
    assert.equal(ferret.name, "Treasure Ferret");
    assert.deepEqual([ferret.flee, ferret.special, ferret.affixes], [10, "treasure_goblin", []]);
    near(ferret.stats.hp, 0.8 * sum(plain), 1e-6);
    const [mimic] = build_foes(45, true);
    assert.deepEqual([mimic.kind, mimic.lucky, mimic.affixes], ["mimic", true, []]);
    near(mimic.stats.hp, 1.5 * sum(withAffixes), 1e-6);
    assert.equal(mimic.stats.spd, 7);
    assert.deepEqual(line(45, true, undefined, "angel"), ["Haunted Armour/angel"]);
    near(build_foes(0, false, [], "alchemist")[0].stats.hp, 90 * 2); // stage max(0, −1), an early boss
    // Boss stages hold neither specials nor the mimic.
    assert.deepEqual(line(49, true, undefined, "treasure_goblin"), line(49));
  });

  it("pays first clears and replays", () => {
    near(stage_reward(59, true), 54588.78);
    near(stage_reward(0, true), 504);
    near(stage_reward(0, false), 18);
    near(stage_reward(0, false, true), 360);
    near(stage_reward(4, false, false, 1, 10), 36 * 1.07 ** 4 * 2 * 2 * 0.5, 1e-9);
  });

  it("stays finite at the end of the world", () => {
    for (const s of [4294967295, 4294967294, 1.7e308, -3, null, NaN]) {
      const foes = build_foes(s, true, undefined, "treasure_goblin");
      assert.ok(foes.length >= 1);
      for (const f of foes) for (const v of Object.values(f.stats)) assert.ok(Number.isFinite(v), `${s}`);
      assert.ok(Number.isFinite(stage_reward(s, true, true, 1.7e308, 1e9)));
      assert.equal(typeof stage_name(s), "string");
    }
  });
});
