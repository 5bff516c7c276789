import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  MAIN_TABS,
  barTabs,
  savedTabs,
  tabMenu,
  tabMenuChange,
  tabModel,
  tabOrder,
  tabRequest,
} from "../src/manager/tabs.js";

describe("tab order", () => {
  for (const [given, expected] of [
    [[], MAIN_TABS],
    [null, MAIN_TABS],
    // system follows quest, its nearest placed predecessor
    [
      ["quest", "pets"],
      ["quest", "system", "pets", "gallery", "today", "habits", "time", "notes", "stats"],
    ],
    [["system"], MAIN_TABS],
    // unknown, fixed and repeated ids are dropped
    [
      ["notes", "about", "nope", "notes", "pets"],
      ["notes", "stats", "quest", "system", "pets", "gallery", "today", "habits", "time"],
    ],
    [["gallery"], ["pets", "gallery", "today", "habits", "time", "notes", "stats", "quest", "system"]],
  ]) {
    it(`${JSON.stringify(given)}`, () => assert.deepEqual(tabOrder(given), expected));
  }
});

describe("tab model", () => {
  it("hides the hidden tabs but never all of them", () => {
    const all = tabModel({ tabOrder: ["time", "pets"], hiddenTabs: MAIN_TABS });
    assert.deepEqual(all.shown, ["time"]);
    assert.equal(all.start, "time");
    const some = tabModel({ tabOrder: [], hiddenTabs: ["pets", "quest", "about"] });
    assert.deepEqual(some.hidden, ["pets", "quest"]);
    assert.equal(some.start, "gallery");
  });

  it("counts missing settings as the defaults", () => {
    assert.deepEqual(tabModel(null).shown, MAIN_TABS);
    assert.equal(tabModel(undefined).start, "pets");
  });

  it("shows the current tab in the bar even when hidden, and the fixed tabs last", () => {
    const model = tabModel({ tabOrder: [], hiddenTabs: ["system", "stats"] });
    assert.deepEqual(barTabs(model, "pets").slice(-3), ["quest", "settings", "about"]);
    assert.deepEqual(barTabs(model, "system").slice(-4), ["quest", "system", "settings", "about"]);
  });

  it("saves the default order as an empty list", () => {
    assert.deepEqual(savedTabs([...MAIN_TABS], []), { tabOrder: [], hiddenTabs: [] });
    const moved = ["gallery", "pets", ...MAIN_TABS.slice(2)];
    assert.deepEqual(savedTabs(moved, ["time"]), { tabOrder: moved, hiddenTabs: ["time"] });
  });
});

describe("tab requests", () => {
  for (const [request, expected] of [
    ["notes:new", { tab: "notes", newNote: true }],
    ["system", { tab: "system", newNote: false }],
    ["about", { tab: "about", newNote: false }],
    ["Pets", null],
    ["notes:old", null],
    [7, null],
    [null, null],
  ]) {
    it(JSON.stringify(request), () => assert.deepEqual(tabRequest(request), expected));
  }
});

describe("tab menu", () => {
  const texts = (items) =>
    items.map((i) => (i.kind === "separator" ? "-" : `${i.text}${i.enabled === false ? " (off)" : ""}`));

  it("offers hiding, moving and customising on a main tab", () => {
    const model = tabModel(null);
    assert.deepEqual(texts(tabMenu(model, "pets", "pets")), [
      "Hide Pets",
      "-",
      "Move Left (off)",
      "Move Right",
      "-",
      "Customize Tabs…",
    ]);
    assert.deepEqual(texts(tabMenu(model, "pets", "system")), [
      "Hide System",
      "-",
      "Move Left",
      "Move Right (off)",
      "-",
      "Customize Tabs…",
    ]);
    assert.deepEqual(texts(tabMenu(model, "pets", "settings")), ["Customize Tabs…"]);
    assert.deepEqual(texts(tabMenu(model, "pets", "about")), ["Customize Tabs…"]);
  });

  it("offers keeping a hidden tab that is shown because it is current", () => {
    const model = tabModel({ tabOrder: [], hiddenTabs: ["system"] });
    assert.equal(tabMenu(model, "system", "system")[0].text, "Keep System in the Tab Bar");
    assert.deepEqual(tabMenuChange(model, "system", "system", "show"), {
      tabOrder: [],
      hiddenTabs: [],
      switchTo: null,
    });
  });

  it("does not hide the last shown main tab", () => {
    const model = tabModel({ tabOrder: [], hiddenTabs: MAIN_TABS.filter((t) => t !== "notes") });
    assert.equal(tabMenu(model, "notes", "notes")[0].enabled, false);
    assert.equal(tabMenuChange(model, "notes", "notes", "hide"), null);
  });

  it("hiding the current tab moves to the next shown tab, else the last shown one before it", () => {
    const model = tabModel({ tabOrder: [], hiddenTabs: ["today"] });
    assert.deepEqual(tabMenuChange(model, "gallery", "gallery", "hide"), {
      tabOrder: [],
      hiddenTabs: ["gallery", "today"],
      switchTo: "habits",
    });
    assert.equal(tabMenuChange(model, "system", "system", "hide").switchTo, "quest");
    assert.equal(tabMenuChange(model, "pets", "gallery", "hide").switchTo, null);
  });

  it("moves a tab just past its shown neighbour in the full order", () => {
    const model = tabModel({ tabOrder: [], hiddenTabs: ["gallery"] });
    assert.deepEqual(tabMenuChange(model, "pets", "pets", "right").tabOrder, [
      "gallery",
      "today",
      "pets",
      "habits",
      "time",
      "notes",
      "stats",
      "quest",
      "system",
    ]);
    assert.deepEqual(tabMenuChange(model, "pets", "today", "left").tabOrder, [
      "today",
      "pets",
      "gallery",
      "habits",
      "time",
      "notes",
      "stats",
      "quest",
      "system",
    ]);
    assert.equal(tabMenuChange(model, "pets", "pets", "left"), null);
    // moving back to where it was is the default order again, saved as empty
    const moved = tabModel({ tabOrder: ["gallery", "pets", ...MAIN_TABS.slice(2)], hiddenTabs: [] });
    assert.deepEqual(tabMenuChange(moved, "pets", "pets", "left").tabOrder, []);
  });
});
