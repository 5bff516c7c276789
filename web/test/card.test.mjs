import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { afterEach, beforeEach, describe, it, mock } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

import * as esbuild from "esbuild";

import { badgeText, INITIAL, noticeTimer, onCardMessage } from "../src/card/hover.js";
import { class_name, class_of_pet, tierName } from "../src/quest/index.js";

process.env.TZ = "Europe/Berlin";
const WEB = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

// The card's components bundled for node and drawn to markup, as the page would draw them.
async function loadComponents() {
  const dir = await mkdtemp(path.join(WEB, "node_modules", ".card-test-"));
  const entry = path.join(dir, "entry.jsx");
  await writeFile(
    entry,
    `export { HoverView, Bubble } from ${JSON.stringify(path.join(WEB, "src/card/CardPage.jsx"))};
     export { NudgeContent } from ${JSON.stringify(path.join(WEB, "src/shared/NudgeContent.jsx"))};
     export { renderToStaticMarkup } from "react-dom/server";
     export { createElement } from "react";`,
  );
  const out = path.join(dir, "bundle.mjs");
  await esbuild.build({
    entryPoints: [entry],
    outfile: out,
    bundle: true,
    format: "esm",
    platform: "node",
    jsx: "automatic",
    loader: { ".css": "empty", ".woff2": "empty" },
    external: ["react", "react-dom", "react-dom/server", "react/jsx-runtime"],
    logLevel: "silent",
  });
  const mod = await import(pathToFileURL(out).href);
  await rm(dir, { recursive: true, force: true });
  return mod;
}
const ui = await loadComponents();
const draw = (component, props) => ui.renderToStaticMarkup(ui.createElement(component, props));

const fox = { key: "l_fox", displayName: "Fox", kind: "", layout: { kind: "zarvo" } };
const needs = { food: 80, energy: 85, fun: 70, bond: 45, asleep: false };
const instance = {
  id: "0a0b0c0d",
  petKey: "l_fox",
  scale: 0.5,
  x: null,
  y: null,
  stay: false,
  lane: "bottom",
};

describe("hover card words", () => {
  it("names tiers, classes and the badge", () => {
    const tiers = [
      [0, "Sprout"],
      [null, "Sprout"],
      [8, "Cosmic"],
      [9, "Cosmic +1"],
      [20, "Cosmic +12"],
    ];
    for (const [tier, name] of tiers) assert.equal(tierName(tier), name);
    const classes = [
      [{ kind: "Witch", key: "x" }, "Mystic"],
      [{ kind: "WITCH", key: "x" }, "Mystic"],
      [{ kind: "robot", key: "x" }, "Guardian"],
      [{ kind: "Human", key: "x" }, "Knight"],
      [{ kind: "creature", key: "x" }, "Beast"],
      [{ kind: "dragon", key: "x", layout: { kind: "animation" } }, "Mystic"],
      [{ key: "ab" }, "Beast"], // 97 × 31 + 98 = 3105, index 1
      [{ key: "" }, "Knight"],
      // Both UTF-16 units of a character outside the first plane count, as in the program.
      [{ key: "😀" }, "Mystic"],
    ];
    for (const [pet, name] of classes) assert.equal(class_name(class_of_pet(pet)), name, JSON.stringify(pet));
    assert.equal(badgeText(3, 9, fox), "Lv 3 Cosmic +1 Knight");
    assert.equal(badgeText(null, 2, fox), null);
  });
});

describe("card page state", () => {
  it("follows show, nudge, update and notice", () => {
    const shown = onCardMessage(INITIAL, {
      type: "show",
      pet: fox,
      instance,
      needs,
      care: true,
      level: 1,
      tier: 0,
    });
    assert.equal(shown.view.pet, fox);
    const nudged = onCardMessage(shown, { type: "nudge", nudge: { title: "t" }, tailX: 118, below: false });
    assert.equal(nudged.view, shown.view, "a nudge leaves the view as it was");
    assert.deepEqual(nudged.bubble, { nudge: { title: "t" }, tailX: 118, below: false });
    const other = onCardMessage(shown, {
      type: "update",
      instance: { ...instance, id: "ffffffff" },
      needs: null,
    });
    assert.equal(other, shown, "an update for another pet is ignored");
    const stay = onCardMessage(shown, { type: "update", instance: { ...instance, stay: true }, needs });
    assert.equal(stay.view.instance.stay, true);
    const noticed = onCardMessage(stay, { type: "notice", text: "Not hungry right now." });
    assert.equal(noticed.notice, "Not hungry right now.");
    const again = onCardMessage(nudged, {
      type: "show",
      pet: fox,
      instance,
      needs,
      care: true,
      level: 1,
      tier: 0,
    });
    assert.equal(again.bubble, null, "show takes the bubble away");
  });

  describe("notice timer", () => {
    beforeEach(() => mock.timers.enable({ apis: ["setTimeout"] }));
    afterEach(() => mock.timers.reset());

    it("clears 2200 ms after the newest notice", () => {
      let cleared = 0;
      const timer = noticeTimer(() => cleared++);
      timer.shown();
      mock.timers.tick(2000);
      timer.shown();
      mock.timers.tick(2000);
      assert.equal(cleared, 0, "a newer notice restarts the wait");
      mock.timers.tick(200);
      assert.equal(cleared, 1);
      timer.shown();
      timer.stop();
      mock.timers.tick(5000);
      assert.equal(cleared, 1);
    });
  });
});

describe("card drawing", () => {
  it("draws outside text as text and the buttons care allows", () => {
    const evil = { ...fox, displayName: '<img src=x onerror="alert(1)">', kind: "<b>witch</b>" };
    const html = draw(ui.HoverView, {
      view: { pet: evil, instance: { ...instance, stay: true }, needs, care: true, level: 2, tier: 9 },
      notice: null,
    });
    assert.ok(html.includes("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"), html);
    assert.ok(!html.includes("<img"), "no element from the name");
    assert.ok(html.includes("Lv 2 Cosmic +1"));
    for (const word of [
      "Snack",
      "Meal",
      "Treat",
      "Play",
      "Nap",
      "Wave",
      "Stay",
      "Home",
      "Bond: 1.5 of 5 hearts",
    ])
      assert.ok(html.includes(word), word);
    assert.ok(!html.includes(">Jump<"), "no jump while care is on");
    assert.ok(html.includes('aria-pressed="true"'), "stay shows pressed");

    const asleep = draw(ui.HoverView, {
      view: { pet: fox, instance, needs: { ...needs, asleep: true }, care: true, level: null, tier: null },
      notice: "Shh… it's asleep.",
    });
    assert.ok(asleep.includes("Wake up") && asleep.includes("Sleeping") && !asleep.includes("Lv "));
    assert.ok(asleep.includes("Shh… it&#x27;s asleep."));

    const off = draw(ui.HoverView, { view: { pet: fox, instance, needs: null, care: false }, notice: null });
    assert.ok(off.includes("Pet care is off. Turn it on in Settings.") && off.includes(">Jump<"));
    assert.ok(!off.includes("Snack"));
  });

  it("draws a nudge's steps, its time after 120 s, and a tail at tailX − 9", () => {
    const since = Math.floor(new Date("2026-03-04T07:05:00").getTime() / 1000);
    const nudge = {
      key: { kind: "morning" },
      icon: "sun",
      title: "Good morning",
      text: "<script>x</script>" + "a".repeat(400),
      since,
      steps: [
        { label: "Stretch", done: true },
        { label: "Water", done: false },
      ],
      buttons: [
        { label: "All done", action: { type: "routineDone", routine: "morning" }, primary: true },
        { label: "Later", action: { type: "routineLater", routine: "morning" }, primary: false },
      ],
    };
    const early = draw(ui.NudgeContent, { nudge, nowSeconds: since + 120, classPrefix: "bubble" });
    assert.ok(!early.includes("7:05"), "not yet two minutes old");
    assert.ok(early.includes("&lt;script&gt;"));
    assert.equal((early.match(/type="checkbox"/g) ?? []).length, 2);
    assert.ok(early.includes('checked=""'));
    assert.ok(early.includes('class="nudge-head bubble-head"'));
    const late = draw(ui.NudgeContent, { nudge, nowSeconds: since + 121, classPrefix: "bubble" });
    assert.ok(late.includes("7:05"), late);
    const water = draw(ui.NudgeContent, { nudge: { ...nudge, key: { kind: "water" } }, nowSeconds: since });
    assert.ok(!water.includes("checkbox"), "steps belong to routines only");

    const bubble = draw(ui.Bubble, { bubble: { nudge, tailX: 118, below: false } });
    assert.ok(bubble.includes("left:109px"), bubble);
    assert.ok(draw(ui.Bubble, { bubble: { nudge, tailX: 44, below: true } }).includes("bubble-box below"));
  });
});
