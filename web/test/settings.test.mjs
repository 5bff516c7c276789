import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { platformFacts } from "../src/bridge/platform.js";
import {
  SETTINGS_PAGES,
  captureDescription,
  dragPlace,
  focusAfterMove,
  groupPatch,
  hiddenZarvoButton,
  isDefaultArrangement,
  moveTabBy,
  moveTabTo,
  pageForKey,
  settingsPage,
  showTab,
  systemWeekStartLabel,
  tabRows,
} from "../src/manager/settings.js";
import { initialState, reducer } from "../src/manager/store.js";
import { MAIN_TABS, tabModel } from "../src/manager/tabs.js";

describe("settings pages", () => {
  it("lists the ten pages in order and falls back to the first", () => {
    assert.deepEqual(
      SETTINGS_PAGES.map((p) => p.heading),
      [
        "General",
        "Tabs",
        "Pets",
        "Habits",
        "Time",
        "Quest",
        "Shortcuts",
        "Focus & privacy",
        "System monitor",
        "Zarvo pets",
      ],
    );
    assert.equal(settingsPage("nope").id, "general");
    assert.equal(settingsPage("zarvo").heading, "Zarvo pets");
  });

  it("moves through the list with the arrow keys, wrapping round, and Home and End", () => {
    assert.equal(pageForKey("general", "ArrowUp"), "zarvo");
    assert.equal(pageForKey("zarvo", "ArrowDown"), "general");
    assert.equal(pageForKey("pets", "ArrowDown"), "habits");
    assert.equal(pageForKey("pets", "Home"), "general");
    assert.equal(pageForKey("pets", "End"), "zarvo");
    assert.equal(pageForKey("unknown", "ArrowDown"), "tabs");
    assert.equal(pageForKey("pets", "ArrowLeft"), null);
  });

  it("sends a whole group with one key changed", () => {
    const settings = { sysmon: { enabled: true, trayLine: false, refreshSecs: 5, temperature: "celsius" } };
    assert.deepEqual(groupPatch(settings, "sysmon", "trayLine", true), {
      sysmon: { enabled: true, trayLine: true, refreshSecs: 5, temperature: "celsius" },
    });
    assert.deepEqual(settings.sysmon.trayLine, false, "the copy it came from is left alone");
  });

  it("names the locale's first weekday and counts hidden pets", () => {
    assert.equal(systemWeekStartLabel(0), "Match system (Monday)");
    assert.equal(systemWeekStartLabel(6), "Match system (Sunday)");
    assert.equal(systemWeekStartLabel(7), "Match system (Monday)");
    assert.equal(systemWeekStartLabel(undefined), "Match system (Monday)");
    assert.equal(hiddenZarvoButton(1), "Show 1 hidden Zarvo pet");
    assert.equal(hiddenZarvoButton(3), "Show 3 hidden Zarvo pets");
  });

  it("says beside the screen-capture switch when the system cannot do it", () => {
    assert.equal(
      captureDescription(platformFacts("windows")),
      "Works with most screen sharing and recording apps.",
    );
    assert.equal(
      captureDescription(platformFacts("linux")),
      "This system can't keep windows out of screen sharing and recordings, so pets still show in them. The switch keeps your choice.",
    );
  });
});

describe("the Tabs page", () => {
  const model = (tabOrder, hiddenTabs) => tabModel({ tabOrder, hiddenTabs });

  it("gives each tab a row with what may be done to it", () => {
    const rows = tabRows(
      model([], ["gallery", "today", "habits", "time", "notes", "stats", "quest", "system"]),
    );
    assert.equal(rows.length, 9);
    assert.deepEqual(rows[0], {
      id: "pets",
      label: "Pets",
      hidden: false,
      locked: true,
      first: true,
      last: false,
    });
    assert.deepEqual(rows[8], {
      id: "system",
      label: "System",
      hidden: true,
      locked: false,
      first: false,
      last: true,
    });
  });

  it("moves a tab and writes an empty order when it is the default again", () => {
    const m = model([], ["stats"]);
    assert.deepEqual(moveTabBy(m, "gallery", -1), {
      tabOrder: ["gallery", "pets", "today", "habits", "time", "notes", "stats", "quest", "system"],
      hiddenTabs: ["stats"],
    });
    const moved = model(
      ["gallery", "pets", "today", "habits", "time", "notes", "stats", "quest", "system"],
      [],
    );
    assert.deepEqual(moveTabBy(moved, "pets", -1), { tabOrder: [], hiddenTabs: [] });
    assert.deepEqual(moveTabTo(model([], []), "pets", 99).tabOrder.at(-1), "pets");
    assert.deepEqual(moveTabTo(model([], []), "system", -5).tabOrder[0], "system");
  });

  it("shows and hides tabs, never the last one shown", () => {
    const m = model([], []);
    assert.deepEqual(showTab(m, "notes", false), { tabOrder: [], hiddenTabs: ["notes"] });
    const one = model(
      [],
      MAIN_TABS.filter((id) => id !== "time"),
    );
    assert.equal(showTab(one, "time", false), null);
    assert.deepEqual(showTab(one, "pets", true).hiddenTabs, [
      "gallery",
      "today",
      "habits",
      "notes",
      "stats",
      "quest",
      "system",
    ]);
  });

  it("knows the default arrangement", () => {
    assert.equal(isDefaultArrangement(model([], [])), true);
    assert.equal(isDefaultArrangement(model([], ["stats"])), false);
    assert.equal(
      isDefaultArrangement(model(["gallery"], [])),
      true,
      "an order that resolves to the default is the default",
    );
    assert.equal(isDefaultArrangement(model(["quest", "pets"], [])), false);
  });

  it("drops a dragged row where it was moved, within the list", () => {
    for (const [start, distance, pitch, place] of [
      [2, 0, 38, 2],
      [2, 18, 38, 2],
      [2, 20, 38, 3],
      [2, -77, 38, 0],
      [2, 1000, 38, 8],
      [0, -50, 38, 0],
      [3, 40, 0, 3],
    ])
      assert.equal(dragPlace(start, distance, pitch, 9), place, `${start} ${distance}`);
  });

  it("keeps the focus on the moved row's control, or the other move button", () => {
    const row = (first, last, locked = false) => ({ first, last, locked });
    assert.equal(focusAfterMove("up", row(false, false)), "up");
    assert.equal(focusAfterMove("up", row(true, false)), "down");
    assert.equal(focusAfterMove("down", row(false, true)), "up");
    assert.equal(focusAfterMove("checkbox", row(false, false)), "checkbox");
    assert.equal(focusAfterMove("checkbox", row(false, false, true)), "up");
  });
});

describe("the settings copy", () => {
  it("changes at once and is replaced by what the program sends", () => {
    let state = reducer(initialState, {
      type: "snapshot",
      snapshot: { settings: { theme: "dark", quest: true } },
    });
    state = reducer(state, { type: "settings-changed", payload: { theme: "light", quest: true } });
    assert.equal(state.settings.theme, "light");
    state = reducer(state, { type: "settings-page", page: "quest" });
    assert.equal(state.settingsPage, "quest");
    state = reducer(state, { type: "open-tab", request: "settings" });
    assert.equal(state.tab, "settings");
    assert.equal(state.settingsPage, "quest", "the settings open at the page last shown");
  });
});
