import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { initialState, queuedDialog, reducer, updateDialogShown, updateDot } from "../src/manager/store.js";

const run = (actions, state = initialState) => actions.reduce(reducer, state);
const pet = (key, displayName = key.slice(2)) => ({ key, displayName });

describe("applying the snapshot", () => {
  const snapshot = {
    pets: [pet("l_ada"), pet("l_bo")],
    instances: [{ id: "0a0b0c0d", petKey: "l_ada" }],
    settings: { theme: "dark", tabOrder: ["quest", "pets"], hiddenTabs: [] },
    zarvoDir: "/home/u/.zarvo/pets",
    version: "0.7.1",
    tab: null,
    care: { l_ada: { food: 1 } },
    notices: ["n1"],
    run: { paused: true, dndUntil: 5 },
    update: { state: "ready", version: "0.8.0", notes: null },
    news: "0.7.1",
    updatesFrom: null,
    hasNotch: false,
  };

  it("copies the snapshot and opens the start tab of the user's order", () => {
    const s = reducer(initialState, { type: "snapshot", snapshot });
    assert.equal(s.loaded, true);
    assert.equal(s.tab, "quest");
    assert.equal(s.version, "0.7.1");
    assert.equal(s.selected, "l_ada");
    assert.deepEqual(s.notices, ["n1"]);
    assert.equal(s.run.paused, true);
    assert.equal(s.run.hidden, false, "missing run keys keep their initial values");
    assert.equal(s.news, "0.7.1");
    assert.equal(s.canRemove, false, "a program that does not say it can remove pets cannot");
    assert.equal(reducer(initialState, { type: "snapshot", snapshot: { ...snapshot, canRemove: true } }).canRemove, true);
  });

  for (const [tab, expected, newNote] of [
    ["notes:new", "notes", 1],
    ["system", "system", 0],
    ["nonsense", "pets", 0],
  ]) {
    it(`with tab ${tab}`, () => {
      const s = reducer(initialState, { type: "snapshot", snapshot: { ...snapshot, settings: null, tab } });
      assert.equal(s.tab, expected);
      assert.equal(s.newNote, newNote);
    });
  }

  it("overwrites what an earlier event said", () => {
    const s = run([
      { type: "run-state-changed", payload: { hidden: true } },
      { type: "snapshot", snapshot },
    ]);
    assert.equal(s.run.hidden, false);
  });
});

describe("events", () => {
  it("keep the selection on pets that exist", () => {
    let s = run([{ type: "library-changed", payload: [pet("l_a"), pet("l_b"), pet("l_c")] }]);
    assert.equal(s.selected, "l_a");
    s = { ...s, selected: "l_b", checked: ["l_a", "l_b", "l_c"], anchor: "l_c" };
    s = reducer(s, { type: "library-changed", payload: [pet("l_a"), pet("l_c")] });
    assert.equal(s.selected, "l_a", "a vanished pet moves the selection to the first pet");
    assert.deepEqual(s.checked, ["l_a", "l_c"]);
    assert.equal(s.anchor, "l_c");
    s = reducer(s, { type: "library-changed", payload: [] });
    assert.equal(s.selected, null);
    assert.deepEqual(s.checked, []);
  });

  it("close the update dialog unless the update is ready or installing", () => {
    let s = run([
      { type: "update-changed", payload: { state: "ready", version: "0.8.0" } },
      { type: "open-update-dialog" },
    ]);
    assert.equal(updateDialogShown(s), true);
    assert.equal(s.updateSeen, "0.8.0");
    assert.equal(updateDot(s), false, "looking at the update clears the About tab's dot");
    s = reducer(s, { type: "update-changed", payload: { state: "installing", version: "0.8.0" } });
    assert.equal(updateDialogShown(s), true);
    s = reducer(s, { type: "update-changed", payload: { state: "failed", error: "x" } });
    assert.equal(s.updateDialog, false);
  });

  it("show the About dot for a ready update not yet looked at", () => {
    const s = run([{ type: "update-changed", payload: { state: "ready", version: "0.9.0" } }], {
      ...initialState,
      updateSeen: "0.8.0",
    });
    assert.equal(updateDot(s), true);
    assert.equal(reducer(s, { type: "open-update-dialog" }).updateDialog, true);
    assert.equal(run([{ type: "open-update-dialog" }]).updateDialog, false, "nothing to show while idle");
  });

  it("open tabs the way a request asks", () => {
    let s = run([
      { type: "open-tab", request: "notes:new" },
      { type: "open-tab", request: "notes:new" },
    ]);
    assert.equal(s.tab, "notes");
    assert.equal(s.newNote, 2);
    s = reducer(s, { type: "open-tab", request: "pets " });
    assert.equal(s.tab, "notes");
    s = reducer(s, { type: "open-settings", page: "tabs" });
    assert.equal(s.tab, "settings");
    assert.equal(s.settingsPage, "tabs");
  });
});

describe("import reports", () => {
  const base = { ...initialState, pets: [pet("l_ada", "Ada"), pet("l_bo", "Bo")], tab: "today" };
  const texts = (s) => s.toasts.map((t) => `${t.error ? "!" : ""}${t.text}`);

  it("toast one pet by name, several by count, and select the last on the pets tab", () => {
    let s = reducer(base, { type: "report", report: { imported: ["l_ada"], errors: [], conflicts: [] } });
    assert.deepEqual(texts(s), ["Imported Ada"]);
    assert.equal(s.selected, "l_ada");
    assert.equal(s.tab, "pets");
    s = reducer(base, {
      type: "report",
      report: { imported: ["l_ada", "l_new"], errors: [], conflicts: [] },
      stay: true,
    });
    assert.deepEqual(texts(s), ["Imported 2 pets"]);
    assert.equal(s.selected, "l_new");
    assert.equal(s.tab, "today");
    s = reducer(base, { type: "report", report: { imported: ["l_unknown"], errors: [], conflicts: [] } });
    assert.deepEqual(texts(s), ["Imported l_unknown"], "a pet the page does not know yet shows its key");
  });

  it("toast each error with its file name, and queue the conflicts after the ones waiting", () => {
    const conflict = (path) => ({
      path,
      id: "cat",
      displayName: "Cat",
      existingName: "Cat",
      existingThumbUrl: null,
      existingSource: "library",
    });
    const s = run(
      [
        { type: "report", report: { imported: [], errors: [], conflicts: [conflict("/a.zip")] } },
        {
          type: "report",
          report: {
            imported: ["l_bo"],
            errors: [
              { path: "/home/u/Downloads/bad.gif", message: "not a pet" },
              { path: "C:\\x\\y.png", message: "m" },
              { message: "plain" },
            ],
            conflicts: [conflict("/b.zip")],
          },
        },
      ],
      base,
    );
    assert.deepEqual(texts(s), ["Imported Bo", "!bad.gif: not a pet", "!y.png: m", "!plain"]);
    assert.deepEqual(
      s.conflicts.map((c) => c.path),
      ["/a.zip", "/b.zip"],
    );
    const answered = reducer(s, { type: "answer-conflict" });
    assert.deepEqual(
      answered.conflicts.map((c) => c.path),
      ["/b.zip"],
    );
  });

  it("give toasts rising ids and drop them one by one", () => {
    let s = run([
      { type: "toast", text: "a" },
      { type: "toast", text: "b", error: true },
    ]);
    assert.deepEqual(
      s.toasts.map((t) => t.id),
      [1, 2],
    );
    s = reducer(s, { type: "drop-toast", id: 1 });
    assert.deepEqual(s.toasts, [{ id: 2, text: "b", error: true }]);
  });
});

describe("the dialog queue", () => {
  it("shows a conflict first, then the notices, then the news", () => {
    const conflict = { path: "/a", id: "a", displayName: "A", existingName: "A", existingSource: "library" };
    let s = { ...initialState, notices: ["1", "2", "3"], news: "0.7.1", conflicts: [conflict] };
    assert.equal(queuedDialog(s), "conflict");
    s = reducer(s, { type: "answer-conflict" });
    assert.equal(queuedDialog(s), "notices");
    s = reducer(s, { type: "clear-notices" });
    assert.equal(queuedDialog(s), "news");
    s = reducer(s, { type: "clear-news" });
    assert.equal(queuedDialog(s), null);
  });
});
