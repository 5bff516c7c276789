import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  cardAction,
  careBubble,
  careButtons,
  changeText,
  heartKinds,
  heartsOf,
  heartsTitle,
  meter,
  moodLabel,
  previewOf,
} from "../src/shared/care.js";

const needs = { food: 62, energy: 40, fun: 30, bond: 45, asleep: false };

describe("care as the pages show it", () => {
  it("counts hearts by halves and labels the mood", () => {
    assert.equal(heartsOf(45), 1.5);
    assert.deepEqual(heartKinds(1.5), ["full", "half", "empty", "empty", "empty"]);
    assert.equal(heartsTitle(heartsOf(45)), "Bond: 1.5 of 5 hearts");
    assert.equal(heartsOf(150), 5);
    assert.equal(heartsOf(14), 0);
    assert.equal(heartsOf(Number.NaN), 0);
    const moods = [
      [{ ...needs, asleep: true }, "Sleeping"],
      [{ food: 11, energy: 10, fun: 90 }, "Sad"],
      [{ food: 80, energy: 10, fun: 50 }, "Sleepy"],
      [{ food: 20, energy: 80, fun: 50 }, "Hungry"],
      [{ food: 80, energy: 80, fun: 24 }, "Bored"],
      [{ food: 80, energy: 85, fun: 90 }, "Happy"],
      [{ food: 80, energy: 85, fun: 70 }, "Content"],
      [null, "Content"],
    ];
    for (const [n, label] of moods) assert.equal(moodLabel(n), label, JSON.stringify(n));
    assert.deepEqual(meter(29.6), { value: 30, low: false });
    assert.deepEqual(meter(29.4), { value: 29, low: true });
    assert.deepEqual(meter(130), { value: 100, low: false });
    assert.deepEqual(meter(-3), { value: 0, low: true });
  });

  it("shows what each button changes and why one is off", () => {
    const shown = (n, facts) =>
      careButtons(n, facts).map((b) => [b.label, changeText(b.changes), b.title, b.disabled]);
    assert.deepEqual(shown(needs, { out: true, name: "Fox" }), [
      ["Snack", "Food +15, Fun +3", "Food +15, Fun +3", false],
      ["Meal", "Food +40, Energy +5", "Food +40, Energy +5", false],
      ["Treat", "Food +10, Fun +15", "Food +10, Fun +15", false],
      ["Play", "Food \u22123, Energy \u22128, Fun +20", "Food \u22123, Energy \u22128, Fun +20", false],
      ["Nap", "", "Energy refills while it sleeps", false],
    ]);
    const asleep = { ...needs, asleep: true };
    assert.deepEqual(shown(asleep, { out: true, name: "Fox" }).slice(3), [
      ["Play", "Food \u22123, Energy \u22128, Fun +20", "It's asleep", true],
      ["Wake up", "Fun \u22125", "Not rested yet: Fun \u22125", false],
    ]);
    assert.deepEqual(shown({ ...asleep, energy: 50 }, { out: true, name: "Fox" })[4], [
      "Wake up",
      "",
      "It's rested enough",
      false,
    ]);
    for (const b of shown(needs, { out: false, name: "Fox" })) assert.deepEqual(b.slice(2), ["Summon Fox first", true]);
    assert.deepEqual(cardAction("meal"), { type: "feed", food: "meal" });
    assert.deepEqual(cardAction("wake"), { type: "wake" });
  });

  it("previews a change on the meters within 0..100", () => {
    const after = previewOf(needs, careButtons(needs, { out: true, name: "Fox" })[1].changes);
    assert.deepEqual([after.food, after.energy, after.fun], [100, 45, 30]);
    const tired = previewOf({ food: 2, energy: 5, fun: 90 }, { food: -3, energy: -8, fun: 20 });
    assert.deepEqual([tired.food, tired.energy, tired.fun], [0, 0, 100]);
  });

  it("gives the pet list's bubble for the lowest need below 30", () => {
    const bubbles = [
      [{ food: 10, energy: 5, fun: 90, asleep: true }, "Asleep"],
      [{ food: 29, energy: 80, fun: 90, asleep: false }, "Hungry"],
      [{ food: 20, energy: 10, fun: 25, asleep: false }, "Tired"],
      [{ food: 50, energy: 60, fun: 29.9, asleep: false }, "Bored"],
      [{ food: 30, energy: 30, fun: 30, asleep: false }, null],
      [null, null],
    ];
    for (const [n, bubble] of bubbles) assert.equal(careBubble(n), bubble, JSON.stringify(n));
  });
});
