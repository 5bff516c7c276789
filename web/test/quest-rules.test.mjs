import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  check_talent_pick,
  enhance_offer,
  merge_growth,
  potion_effect_text,
  potion_minutes_left,
  potion_name,
  reforge_price,
  remove_talent,
  salvage_ore,
  stone_name,
  talent_ranks,
  time_left,
} from "../src/quest/index.js";

describe("talent picks", () => {
  it("refuses in the program's order", () => {
    const rows = [
      [[], 0, null],
      [[], 33, "No such talent."],
      [[0, 0, 0, 0, 0], 0, "That talent is at full rank."],
      [[], 2, "That tier opens with 3 points in Offense."],
      [[11, 11, 11], 21, "That tier opens with 15 points in Defense."],
      [[1, 1, 0], 4, "That talent needs the one before it at full rank."],
      [[1, 1, 1], 4, null],
      [[40, 40, 40], 2, "That tier opens with 3 points in Offense."],
    ];
    for (const [list, node, want] of rows)
      assert.equal(check_talent_pick(talent_ranks(list), node), want, `${list} + ${node}`);
  });

  it("takes back the last rank and rebuilds the rest in the order it becomes valid", () => {
    const rows = [
      [[0, 0, 0, 2, 0], 0, { talents: [0, 0, 0, 2] }],
      [[2, 0, 0, 0], 2, { talents: [0, 0, 0] }],
      [[1, 1, 1, 4], 1, { error: "Other talents need that one: take them back first." }],
      [[0, 40], 0, { error: "Other talents need that one: take them back first." }],
      [[0, 40], 40, { talents: [0] }],
      [[0], 5, { error: "No rank in that talent to take back." }],
    ];
    for (const [list, node, want] of rows)
      assert.deepEqual(remove_talent(list, node), want, `${list} − ${node}`);
  });
});

describe("smithing and merging", () => {
  it("prices the next strike and the reforge", () => {
    const epic = { rarity: "epic", plus: 8, heat: 0 };
    const offer = enhance_offer(epic, 40, 0);
    assert.ok(Math.abs(offer.gold - 2522.1) < 0.005);
    assert.deepEqual([offer.target, offer.chance, offer.blessedOre], [9, 0.5, 3]);
    assert.equal(enhance_offer({ rarity: "rare", plus: 12, heat: 3 }, 0, 0).chance, 0.45);
    assert.equal(enhance_offer({ rarity: "rare", plus: 13, heat: 255 }, 0, 0).chance, 1);
    assert.equal(enhance_offer({ rarity: "rare", plus: 2 }, 0, 0).blessedOre, 0);
    assert.equal(enhance_offer({ rarity: "rare", plus: 15 }, 0, 0), null);
    assert.equal(enhance_offer({ rarity: "shiny" }, 0, 0), null);
    assert.deepEqual(reforge_price({ rarity: "legendary" }, 0, 0), { gold: 0.1 * 72 * 4.5, ore: 12 });
    assert.equal(salvage_ore({ rarity: "epic", plus: 3 }), 14);
  });

  it("passes growth on within its bounds", () => {
    assert.deepEqual(merge_growth({ level: 1 }, { level: 1 }, 0.75), {
      level: 1,
      tier: 0,
      train: [0, 0, 0, 0],
    });
    // Two heroes at the cap make one that evolved and climbed three levels.
    const capped = { level: 20, tier: 0, train: [2, 0, 0, 0] };
    assert.deepEqual(merge_growth(capped, capped, 1), { level: 23, tier: 1, train: [2, 0, 0, 0] });
    // The donor's level 2 is worth exactly one level: the sum must not fall short of the cost.
    assert.deepEqual(merge_growth({ level: 1 }, { level: 2 }, 1).level, 2);
    const huge = merge_growth(
      { level: 4294967295, tier: 4294967295, train: [4294967295, 0, 0, 0] },
      null,
      1.7e308,
    );
    assert.ok(Number.isFinite(huge.level) && huge.tier <= 10000 && huge.train[0] <= 10000);
  });
});

describe("words", () => {
  it("names potions, stones and the time left", () => {
    assert.equal(potion_name("ironskin", 2), "Potion of Iron Skin II");
    assert.equal(potion_name("might", 9), "Potion of Might III");
    const effects = [
      ["might", 3, "+35% ATK"],
      ["ironskin", 2, "−20% damage taken"],
      ["haste", 1, "+10% SPD"],
      ["fortune", 1, "Loot ×1.5"],
      ["gloom", 1, ""],
    ];
    for (const [kind, level, text] of effects) assert.equal(potion_effect_text(kind, level), text);
    assert.deepEqual(
      [potion_minutes_left(100, 100), potion_minutes_left(101, 100), potion_minutes_left(221, 100)],
      [0, 1, 3],
    );
    const stones = [
      [3, 3, 1, "Large Topaz"],
      [3, 4, 2, "Perfect Topazes"],
      [0, 1, 5, "Small Rubies"],
      [6, 2, 0, "Medium Diamonds"],
      [7, 1, 1, "Stone"],
      [0, 5, 1, "Stone"],
    ];
    for (const [colour, size, count, name] of stones) assert.equal(stone_name(colour, size, count), name);
    const times = [
      [0, "a minute"],
      [60, "a minute"],
      [61, "2m"],
      [45 * 60, "45m"],
      [125 * 60 - 30, "2h 5m"],
      [7200, "2h"],
    ];
    for (const [secs, text] of times) assert.equal(time_left(secs), text);
  });
});
