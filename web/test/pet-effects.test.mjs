import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { FOODS, HATS, NUDGE_ICONS, PALETTE } from "../src/pet/art.js";
import {
  addHearts,
  bob,
  bubbleBox,
  chooseBubble,
  effectsKey,
  emoteOpacity,
  foodColumns,
  makeOverlay,
  nextEffectChange,
  showEmote,
  shortGold,
  sleepMarks,
  sleepOpacity,
  sparkleOn,
} from "../src/pet/effects.js";
import { fixedRandom } from "./pet-fixtures.mjs";

const calm = { nudge: null, sleeping: false, coins: 0, mood: "ok", needsKnown: true, quiet: false };

describe("gold as text", () => {
  it("is whole below 1000, else three digits rounded down with K … T, aa, ab", () => {
    const cases = [
      [0, "0"],
      [999, "999"],
      [999.9, "999"],
      [1000, "1.00K"],
      [1999, "1.99K"],
      [12345, "12.3K"],
      [999999, "999K"],
      [1234567, "1.23M"],
      [4.56e9, "4.56B"],
      [7e12, "7.00T"],
      [1e15, "1.00aa"],
      [2.5e19, "25.0ab"],
      [1e15 * 1000 ** 26, "1.00ba"],
      [NaN, "0"],
      [-5, "0"],
    ];
    for (const [n, want] of cases) assert.equal(shortGold(n), want, String(n));
  });
});

describe("the bubble", () => {
  it("waits 8 s after boot for a mood, then comes back 25 to 45 s later", () => {
    const o = makeOverlay(0);
    const hungry = { ...calm, mood: "hungry" };
    chooseBubble(o, hungry, 7999, fixedRandom(0.5));
    assert.equal(o.emote, null);
    chooseBubble(o, hungry, 8000, fixedRandom(0.5));
    assert.equal(o.emote.kind, "hungry");
    assert.equal(o.nextMood, 8000 + 35000);
    chooseBubble(o, hungry, 10600, fixedRandom(0.5));
    assert.equal(o.emote, null);
    for (const v of [{ needsKnown: false }, { quiet: true }, { mood: "happy" }]) {
      const q = makeOverlay(-1e6);
      chooseBubble(q, { ...hungry, ...v }, 0, fixedRandom(0));
      assert.equal(q.emote, null, JSON.stringify(v));
    }
  });

  it("shows no mood while another bubble or food shows", () => {
    const o = makeOverlay(0);
    showEmote(o, "no", 9000);
    chooseBubble(o, { ...calm, mood: "sad" }, 9100, fixedRandom(0));
    assert.equal(o.emote.kind, "no");
    o.emote = null;
    o.food = { food: "snack", since: 9100 };
    chooseBubble(o, { ...calm, mood: "sad" }, 9200, fixedRandom(0));
    assert.equal(o.emote, null);
  });

  it("puts a nudge first, then sleep, then the coins, and drops each once it is not wanted", () => {
    const o = makeOverlay(0);
    chooseBubble(o, { ...calm, nudge: "drop", sleeping: true, coins: 2 }, 100, fixedRandom(0));
    assert.deepEqual([o.emote.kind, o.emote.icon], ["nudge", "drop"]);
    chooseBubble(o, { ...calm, sleeping: true, coins: 2 }, 200, fixedRandom(0));
    assert.equal(o.emote.kind, "sleep");
    chooseBubble(o, { ...calm, coins: 2 }, 300, fixedRandom(0));
    assert.deepEqual([o.emote.kind, o.emote.step, o.emote.grew], ["stash", 2, false]);
    chooseBubble(o, calm, 400, fixedRandom(0));
    assert.equal(o.emote, null);
  });

  it("keeps the coin bubble as the pile grows: full opacity, sparkling for 600 ms", () => {
    const o = makeOverlay(0);
    chooseBubble(o, { ...calm, coins: 1 }, 1000, fixedRandom(0));
    assert.equal(emoteOpacity(o.emote, 1060), 0.5);
    chooseBubble(o, { ...calm, coins: 2 }, 5000, fixedRandom(0));
    assert.deepEqual([o.emote.step, o.emote.grew, o.emote.since], [2, true, 5000]);
    assert.equal(emoteOpacity(o.emote, 5000), 1);
    assert.deepEqual(
      [5000, 5150, 5250, 5650].map((t) => sparkleOn(o.emote, t)),
      [true, false, true, false],
    );
    chooseBubble(o, { ...calm, coins: 1 }, 6000, fixedRandom(0));
    assert.equal(o.emote.grew, false);
  });

  it("fades a passing bubble in and out over its 2600 ms", () => {
    const e = { kind: "bored", since: 0 };
    assert.deepEqual(
      [0, 60, 120, 2440, 2520, 2600].map((t) => emoteOpacity(e, t)),
      [0, 0.5, 1, 1, 0.5, 0],
    );
  });

  it("bobs a nudge always and the coins in their first 3 s and the last 1.2 s of every 20 s", () => {
    const nudge = { kind: "nudge", since: 0 };
    const coins = { kind: "stash", since: 0 };
    const at = (Math.PI / 2) * 180; // sin = 1
    assert.equal(bob(nudge, 100000 * Math.PI * 2 * 180 + at), 1);
    assert.equal(bob(coins, at), 1);
    assert.equal(bob(coins, 3000 + 5000), 0);
    const late = 3000 + 20000 * 3 + 18800; // a bobbing stretch
    const peak = Math.ceil(late / (2 * Math.PI * 180)) * 2 * Math.PI * 180 + at;
    assert.equal(bob(coins, peak), 1);
  });

  it("is sized to its picture and sits right of the middle above the head", () => {
    const geometry = { px: 2, cx: 48, cw: 96, headY: 60 };
    assert.deepEqual(bubbleBox({ kind: "bored" }, geometry), { left: 56, top: 30, width: 28, height: 22 });
    assert.deepEqual(bubbleBox({ kind: "stash", step: 3 }, geometry), {
      left: 56,
      top: 30,
      width: 28,
      height: 22,
    });
    assert.deepEqual(bubbleBox({ kind: "stash", step: 1 }, geometry).height, 22);
  });
});

describe("the canvas key", () => {
  it("changes every 40 ms while hearts rise and settles when they are gone", () => {
    const o = makeOverlay(0);
    addHearts(o, 1000, 3);
    assert.deepEqual(
      o.hearts.map((h) => [h.dx.toFixed(2), h.since]),
      [
        ["-0.35", 1000],
        ["0.00", 1140],
        ["0.35", 1280],
      ],
    );
    assert.notEqual(effectsKey(o, 1000), effectsKey(o, 1040));
    assert.equal(nextEffectChange(o, 1010), 30);
    chooseBubble(o, calm, 2680, fixedRandom(0));
    assert.equal(o.hearts.length, 0);
    assert.equal(effectsKey(o, 2680), effectsKey(o, 9000));
    assert.equal(nextEffectChange(o, 2680), Infinity);
  });

  it("names the food's bites and wakes the page for the next bite", () => {
    const o = makeOverlay(0);
    o.food = { food: "meal", since: 0 };
    assert.equal(effectsKey(o, 600), "fmeal0");
    assert.equal(effectsKey(o, 700), "fmeal1");
    assert.equal(nextEffectChange(o, 700), 600);
    assert.deepEqual(foodColumns(8, 0, 1), { from: 0, to: 8 });
    assert.deepEqual(foodColumns(8, 1, 1), { from: 2, to: 8 });
    assert.deepEqual(foodColumns(8, 1, -1), { from: 0, to: 6 });
    assert.deepEqual(foodColumns(8, 3, 1), { from: 8, to: 8 });
  });

  it("wakes the page when the next mood bubble is due, or for the nudge's bob", () => {
    const o = makeOverlay(0);
    assert.equal(nextEffectChange(o, 1000, { ...calm, mood: "tired" }), 7000);
    assert.equal(nextEffectChange(o, 1000, calm), Infinity);
    chooseBubble(o, { ...calm, nudge: "bell" }, 0, fixedRandom(0));
    const first = nextEffectChange(o, 200);
    assert.ok(first > 0 && first < 1131, String(first));
    assert.notEqual(effectsKey(o, 200 + 120), effectsKey(o, 200 + first + 1));
  });
});

describe("the sleep marks", () => {
  it("come one a second until three rise, then step between two pictures", () => {
    const e = { kind: "sleep", since: 0 };
    const twelfths = (t) => sleepMarks(e, t).map((f) => Math.round(f * 12));
    assert.deepEqual(twelfths(0), [1]);
    assert.deepEqual(twelfths(1500), [3]);
    assert.deepEqual(twelfths(2000), [1, 5]);
    assert.deepEqual(twelfths(4000), [1, 5, 9]);
    assert.deepEqual(twelfths(5000), [3, 7, 11]);
    assert.deepEqual(twelfths(6000), [1, 5, 9]);
    const opacity = [0, 0.075, 0.15, 0.7, 0.85, 1].map((f) => Math.round(sleepOpacity(f) * 100) / 100);
    assert.deepEqual(opacity, [0, 0.5, 1, 1, 0.5, 0]);
  });

  it("wake the page once a second and no more", () => {
    const o = makeOverlay(0);
    chooseBubble(o, { ...calm, sleeping: true }, 500, fixedRandom(0));
    assert.equal(nextEffectChange(o, 700), 800);
    assert.equal(effectsKey(o, 700), effectsKey(o, 1499));
    assert.notEqual(effectsKey(o, 1499), effectsKey(o, 1500));
    assert.equal(effectsKey(o, 8500), effectsKey(o, 10500));
  });
});

describe("the pictures", () => {
  it("have rows of equal length in known colours; hats 12 wide and 4 to 6 high, icons 8 × 8", () => {
    const all = { ...HATS, ...NUDGE_ICONS, ...FOODS };
    for (const [name, rows] of Object.entries(all)) {
      for (const row of rows) {
        assert.equal(row.length, rows[0].length, name);
        for (const ch of row) assert.ok(ch === "." || PALETTE[ch], `${name}: ${ch}`);
      }
    }
    assert.equal(Object.keys(HATS).length, 25);
    for (const [name, rows] of Object.entries(HATS)) {
      assert.equal(rows[0].length, 12, name);
      assert.ok(rows.length >= 4 && rows.length <= 6, name);
    }
    for (const [name, rows] of Object.entries(NUDGE_ICONS))
      assert.deepEqual([rows.length, rows[0].length], [8, 8], name);
  });
});
