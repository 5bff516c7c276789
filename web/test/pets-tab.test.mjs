import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { bulkMenu, headerMenu, manyMenu, menuCollection, rowMenu } from "../src/manager/menus.js";
import {
  nothingInZarvoText,
  petFacts,
  removeButton,
  removeDialogText,
  rowSubtitle,
  runFacingNote,
  startersNote,
  starterToSummon,
} from "../src/manager/pettexts.js";
import { frameCell, previewRows } from "../src/manager/preview.js";
import { reducer, initialState } from "../src/manager/store.js";
import {
  actedOn,
  barShown,
  buildRoster,
  clickRow,
  outCounts,
  prunedChecked,
  rosterHeader,
  rosterKey,
  shownScale,
} from "../src/manager/roster.js";
import { runRows } from "../src/shared/runrows.js";

const pet = (key, displayName, extra = {}) => ({ key, id: key.slice(2), displayName, added: 0, ...extra });
const names = (group) => group.pets.map((p) => p.displayName);
const settings = (extra = {}) => ({ rosterSort: "name", rosterFilter: "all", collections: [], ...extra });
const out = (...keys) => keys.map((petKey, i) => ({ id: String(i), petKey }));

describe("roster building", () => {
  const pets = [
    pet("l_b", "bob"),
    pet("l_a", "Alice"),
    pet("l_c", "Cleo"),
    pet("z_d", "Dot", { source: "zarvo" }),
  ];

  it("is one group without a header while there are no collections", () => {
    const r = buildRoster({ pets, instances: [], settings: settings() });
    assert.equal(r.groups.length, 1);
    assert.equal(r.groups[0].id, null);
    assert.deepEqual(names(r.groups[0]), ["Alice", "bob", "Cleo", "Dot"]);
    assert.deepEqual(r.visible, ["l_a", "l_b", "l_c", "z_d"]);
  });

  it("files each pet in the first collection that lists it, ignores gone keys, and adds Unsorted only when needed", () => {
    const collections = [
      { id: "x", name: "X", pets: ["l_gone", "l_c", "l_a", "l_c"] },
      { id: "y", name: "Y", collapsed: true, pets: ["l_a", "l_b"] },
      { id: "z", name: "Z", pets: [] },
    ];
    const r = buildRoster({ pets, instances: [], settings: settings({ collections }) });
    assert.deepEqual(
      r.groups.map((g) => [g.id, g.count, g.collapsed]),
      [
        ["x", 2, false],
        ["y", 1, true],
        ["z", 0, false],
        ["unsorted", 1, false],
      ],
    );
    assert.deepEqual(names(r.groups[0]), ["Alice", "Cleo"]);
    assert.deepEqual(r.visible, ["l_a", "l_c", "z_d"], "a folded group hides its rows");
    const all = [{ id: "w", name: "W", pets: ["l_a", "l_b", "l_c", "z_d"] }];
    const filed = buildRoster({ pets, instances: [], settings: settings({ collections: all }) });
    assert.deepEqual(
      filed.groups.map((g) => g.id),
      ["w"],
    );
    const folded = buildRoster({
      pets,
      instances: [],
      settings: settings({
        collections: all.slice(0, 0).concat([{ id: "v", pets: [] }]),
        unsortedCollapsed: true,
      }),
    });
    assert.deepEqual(folded.visible, []);
    assert.equal(folded.groups[1].collapsed, true);
  });

  it("filters by out and home, and sorts by name, added or out with ties by name", () => {
    const timed = [
      pet("l_1", "Bea", { added: 5 }),
      pet("l_2", "ann", { added: 9 }),
      pet("l_3", "Cid", { added: 9 }),
      pet("l_4", "Abe", { added: 1 }),
    ];
    const inst = out("l_3", "l_4", "l_4");
    const order = (s) =>
      buildRoster({ pets: timed, instances: inst, settings: settings(s) }).groups[0].pets.map((p) => p.key);
    assert.deepEqual(order({}), ["l_4", "l_2", "l_1", "l_3"]);
    assert.deepEqual(order({ rosterSort: "added" }), ["l_2", "l_3", "l_1", "l_4"]);
    assert.deepEqual(order({ rosterSort: "out" }), ["l_4", "l_3", "l_2", "l_1"]);
    assert.deepEqual(order({ rosterFilter: "out" }), ["l_4", "l_3"]);
    assert.deepEqual(order({ rosterFilter: "home" }), ["l_2", "l_1"]);
    assert.deepEqual(order({ rosterSort: "bogus", rosterFilter: "bogus" }), ["l_4", "l_2", "l_1", "l_3"]);
  });

  it("searches over name and id from eight pets on, in one group", () => {
    const many = Array.from({ length: 8 }, (_, i) => pet(`l_p${i}`, `Pet ${i}`));
    many[3] = pet("l_fox", "Rusty");
    const collections = [{ id: "x", name: "X", pets: ["l_fox"] }];
    const r = buildRoster({
      pets: many,
      instances: [],
      settings: settings({ collections }),
      query: "  FOX ",
    });
    assert.equal(r.searchShown, true);
    assert.deepEqual(r.groups.length, 1);
    assert.equal(r.groups[0].id, null);
    assert.deepEqual(r.visible, ["l_fox"]);
    const none = buildRoster({ pets: many, instances: [], settings: settings(), query: " zz " });
    assert.equal(none.noMatch, "zz");
    const seven = buildRoster({ pets: many.slice(1), instances: [], settings: settings(), query: "fox" });
    assert.equal(seven.searchShown, false);
    assert.equal(seven.visible.length, 7, "without the field a stale query filters nothing");
  });

  it("shows the bar from eight pets, or with a filter or sort that is not the default", () => {
    assert.deepEqual(
      [
        barShown(7, "name", "all"),
        barShown(8, "name", "all"),
        barShown(7, "name", "out"),
        barShown(1, "added", "all"),
      ],
      [false, true, true, true],
    );
  });

  it("survives entries and settings that are not what they should be", () => {
    const odd = [null, { key: 5 }, pet("l_<b>", "<b>x</b>"), { key: "l_bare" }];
    const r = buildRoster({
      pets: odd,
      instances: [{ petKey: null }, null],
      settings: { collections: [null, { id: 3 }, { id: "a", pets: "no" }] },
    });
    assert.deepEqual(r.visible.sort(), ["l_<b>", "l_bare"]);
  });

  it("counts distinct pets out in the header", () => {
    assert.deepEqual(rosterHeader(4, outCounts(out("l_a", "l_a"))), {
      count: "4",
      out: "1 out",
      outTitle: "1 of your pets is on the desktop",
    });
    assert.equal(rosterHeader(4, outCounts(out("l_a", "l_b"))).outTitle, "2 of your pets are on the desktop");
    assert.equal(rosterHeader(0, outCounts([])).out, null);
  });
});

describe("selection", () => {
  const visible = ["a", "b", "c", "d", "e"];
  const sel = (selected, checked = selected ? [selected] : [], anchor = selected) => ({
    selected,
    checked,
    anchor,
  });

  it("clicks select one, Ctrl toggles, Shift ticks from the anchor", () => {
    assert.deepEqual(clickRow(sel("b"), "d", {}, visible), sel("d"));
    assert.deepEqual(clickRow(sel("b"), "d", { ctrl: true }, visible), sel("d", ["b", "d"], "d"));
    assert.deepEqual(clickRow(sel("b", ["b", "d"]), "d", { ctrl: true }, visible), sel("d", ["b"], "d"));
    assert.deepEqual(
      clickRow(sel("d", ["d"], "b"), "e", { shift: true }, visible),
      sel("e", ["b", "c", "d", "e"], "b"),
    );
    assert.deepEqual(clickRow(sel("c"), "a", { shift: true }, visible), sel("a", ["a", "b", "c"], "c"));
  });

  // [keys, start selection, expected selection or null, effect]
  const cases = [
    [{ key: "ArrowDown" }, sel(null), sel("a"), null],
    [{ key: "ArrowUp" }, sel(null), sel("a"), null],
    [{ key: "ArrowDown" }, sel("b", ["b", "d"]), sel("c"), null],
    [{ key: "ArrowDown" }, sel("e"), sel("e"), null],
    [{ key: "ArrowUp" }, sel("a"), sel("a"), null],
    [{ key: "Home" }, sel("c"), sel("a"), null],
    [{ key: "End" }, sel("c"), sel("e"), null],
    [{ key: "ArrowDown", shift: true }, sel("b"), sel("c", ["b", "c"], "b"), null],
    [{ key: "End", shift: true }, sel("c", ["c"], "b"), sel("e", ["b", "c", "d", "e"], "b"), null],
    [{ key: "Home", shift: true }, sel("c"), sel("a", ["a", "b", "c"], "c"), null],
    [{ key: "ArrowUp", ctrl: true }, sel("c", ["c", "e"], "e"), sel("b", ["c", "e"], "e"), null],
    [{ key: "End", ctrl: true }, sel("a"), sel("e", ["a"], "a"), null],
    [{ key: " " }, sel("c", ["a"], "a"), sel("c", ["a", "c"], "c"), null],
    [{ key: " " }, sel("c"), sel("c", [], "c"), null],
    [{ key: "Escape" }, sel("c", ["a", "c"]), sel("c", [], "c"), null],
    [{ key: "a", ctrl: true }, sel("c"), sel("c", visible, "c"), null],
    [{ key: "Enter" }, sel("c", ["c"]), sel("c"), { type: "summon", keys: ["c"] }],
    [
      { key: "Enter" },
      sel("c", ["e", "a", "gone"]),
      sel("c", ["e", "a", "gone"]),
      { type: "summon", keys: ["a", "e"] },
    ],
    [{ key: "Enter" }, sel(null, []), sel(null, []), null],
    [{ key: "Delete" }, sel("b", ["b", "d"]), sel("b", ["b", "d"]), { type: "remove", keys: ["b", "d"] }],
    [{ key: "Delete" }, sel("b", ["d"]), sel("b", ["d"]), { type: "remove", keys: ["b"] }],
    [{ key: "Delete" }, sel(null, ["b", "d"]), sel(null, ["b", "d"]), null],
  ];
  for (const [key, start, want, effect] of cases) {
    it(`${key.ctrl ? "Ctrl+" : ""}${key.shift ? "Shift+" : ""}${key.key === " " ? "Space" : key.key} from ${JSON.stringify(start)}`, () => {
      const r = rosterKey(start, key, visible);
      assert.deepEqual(r.sel, want);
      assert.deepEqual(r.effect, effect);
    });
  }

  it("leaves other keys alone and does nothing on an empty roster", () => {
    assert.equal(rosterKey(sel("a"), { key: "x" }, visible), null);
    assert.deepEqual(rosterKey(sel(null), { key: "ArrowDown" }, []).sel, sel(null));
  });

  it("prunes ticks to the visible rows, keeping the same list when nothing goes", () => {
    const checked = ["a", "c"];
    assert.equal(prunedChecked(checked, visible), checked);
    assert.deepEqual(prunedChecked(["a", "x"], visible), ["a"]);
    assert.deepEqual(actedOn(sel("a", ["c", "x"]), visible), ["a"]);
  });
});

describe("pet texts", () => {
  const lib = (name) => ({ key: `l_${name}`, displayName: name, source: "library" });
  const zar = (name) => ({ key: `z_${name}`, displayName: name, source: "zarvo" });

  it("words the remove dialogs by count and source", () => {
    assert.deepEqual(removeDialogText([lib("Ada")]), {
      title: "Delete pet?",
      text: "Delete “Ada”? It waits in the Trash for 7 days, hero and all, before it's gone for good.",
      button: "Delete",
      command: "remove_pet",
    });
    assert.equal(removeDialogText([zar("Zed")]).title, "Hide pet?");
    // Without the trash nothing is asked: the tips and the dialog say so, with nothing to confirm.
    for (const entry of [lib("Ada"), zar("Zed")]) {
      const b = removeButton(entry, false);
      assert.equal(b.label, removeButton(entry).label);
      assert.doesNotMatch(`${b.title} ${b.infoTitle}`, /Trash/);
    }
    for (const [entries, text] of [
      [[lib("Ada")], "Tumbleden can't remove pets in this version yet, so “Ada” stays in your library."],
      [[lib("a"), zar("b")], "Tumbleden can't remove pets in this version yet, so they stay in your library."],
    ]) {
      const t = removeDialogText(entries, false);
      assert.equal(t.text, text);
      assert.equal(t.button, null);
      assert.equal(t.command, null);
      assert.doesNotMatch(t.text, /Trash/);
    }
    assert.equal(
      removeDialogText([zar("Zed")]).text,
      "Hide “Zed” from Tumbleden? Its files in ~/.zarvo/pets are left alone, and it waits in the Trash for 7 days.",
    );
    const tail = ". They wait in the Trash for 7 days before they're gone for good.";
    const cases = [
      [[lib("a"), lib("b")], "Delete 2 pets from Tumbleden" + tail],
      [
        [zar("a"), zar("b"), zar("c")],
        "hide 3 Zarvo pets (their files in ~/.zarvo/pets are left alone)" + tail,
      ],
      [
        [lib("a"), zar("b")],
        "Delete 1 pet from Tumbleden and hide 1 Zarvo pet (their files in ~/.zarvo/pets are left alone)" +
          tail,
      ],
    ];
    for (const [entries, text] of cases) {
      const t = removeDialogText(entries);
      assert.equal(t.text, text);
      assert.equal(t.title, `Remove ${entries.length} pets?`);
      assert.equal(t.command, "remove_many");
    }
  });

  it("notes how the run rows play", () => {
    assert.equal(runFacingNote(null), "Plays the run rows as labelled.");
    assert.equal(
      runFacingNote({ row1: "left", row2: "left", base: 1 }),
      "Both run rows face left; one is mirrored.",
    );
    assert.equal(runFacingNote({ row1: "left", row2: "right", base: 1 }), "Run rows were swapped; fixed.");
    assert.equal(runFacingNote({ row1: "right", row2: "left", base: 1 }), "Run rows face the right way.");
  });

  it("lists the facts of grid and animation pets", () => {
    const grid = {
      id: "fox",
      version: 2,
      source: "zarvo",
      kind: "fox",
      layout: { kind: "zarvo" },
      rows: Array(11).fill({}),
    };
    assert.deepEqual(petFacts(grid), [
      ["Format", "Zarvo sheet, V2"],
      ["Sheet", "1536×2288 · 11 rows"],
      ["Kind", "fox"],
      ["From", "~/.zarvo/pets"],
      ["ID", "fox"],
    ]);
    assert.deepEqual(
      petFacts({ ...grid, version: 1, kind: null, source: "library", rows: Array(9).fill({}) }).slice(0, 3),
      [
        ["Format", "Zarvo sheet, V1"],
        ["Sheet", "1536×1872 · 9 rows"],
        ["From", "Tumbleden library"],
      ],
    );
    const anim = { id: "g", layout: { kind: "animation", cellW: 40, cellH: 30 }, rows: [{ frames: 12 }] };
    assert.deepEqual(petFacts(anim).slice(0, 2), [
      ["Format", "Animation (GIF/WebP)"],
      ["Frames", "12 · 40×30"],
    ]);
    assert.deepEqual(petFacts({}).at(-1), ["ID", ""]);
    assert.deepEqual(
      [rowSubtitle(anim), rowSubtitle(grid), rowSubtitle(grid, "Knight")],
      ["GIF", "Zarvo V2", "Knight"],
    );
  });

  it("handles what the welcome's buttons get back", () => {
    assert.equal(startersNote({ imported: [], errors: [] }), "The starter pets are already in your roster.");
    assert.equal(startersNote({ imported: [], errors: [{ message: "x" }] }), null);
    assert.equal(startersNote({ imported: ["l_a"] }), null);
    assert.equal(starterToSummon({ imported: ["l_a", "l_b"] }), "l_a");
    assert.equal(starterToSummon(null), null);
    assert.equal(nothingInZarvoText(null), "No pets found in ~/.zarvo/pets.");
    assert.equal(nothingInZarvoText("/srv/z"), "No pets found in /srv/z.");
    // The report of the starters selects the last pet and toasts the count.
    const s = reducer(
      { ...initialState, tab: "today" },
      { type: "report", report: { imported: ["l_a", "l_b"], errors: [], conflicts: [] } },
    );
    assert.deepEqual([s.selected, s.tab, s.toasts.map((t) => t.text)], ["l_b", "pets", ["Imported 2 pets"]]);
  });

  it("keeps the trash list from its event", () => {
    const s = reducer(initialState, { type: "trash-changed", payload: [{ id: "t" }] });
    assert.equal(s.trash.length, 1);
    assert.deepEqual(reducer(s, { type: "trash-changed", payload: null }).trash, []);
  });
});

describe("menus", () => {
  const s = {
    collections: [
      { id: "x", name: "X" },
      { id: "y\"'", name: "<Y>" },
    ],
  };
  const ids = (items) => items.map((i) => i.id ?? i.kind ?? i.text);

  it("names collections by place, never by id", () => {
    const move = rowMenu({ source: "library" }, s, "y\"'", false)[3].items;
    assert.deepEqual(ids(move), ["move:0", "move:1", "separator", "unsorted", "new"]);
    assert.deepEqual(
      move.map((i) => i.checked),
      [false, true, undefined, false, undefined],
    );
    assert.equal(move[3].enabled, true);
    assert.equal(menuCollection(s, "move:1").id, "y\"'");
    assert.equal(menuCollection(s, "move:9"), null);
    assert.equal(menuCollection(s, "unsorted"), null);
  });

  it("offers Unsorted by menu as the rules say", () => {
    assert.equal(rowMenu({ source: "zarvo" }, s, null, true)[3].items[3].enabled, false);
    assert.equal(rowMenu({ source: "zarvo" }, s, null, true).at(-1).text, "Hide from Tumbleden…");
    assert.equal(manyMenu(s, false)[2].items[3].enabled, false);
    assert.equal(bulkMenu(s)[1].items[3].enabled, true);
    assert.equal(manyMenu({}, false)[2].items[0].id, "unsorted", "no separator without collections");
  });

  it("turns Move Up and Down off at the ends", () => {
    const enabled = (m) => m.filter((i) => i.id === "up" || i.id === "down").map((i) => i.enabled);
    assert.deepEqual(enabled(headerMenu(0, 2, true, false)), [false, true]);
    assert.deepEqual(enabled(headerMenu(1, 2, true, false)), [true, false]);
    assert.deepEqual(
      headerMenu(0, 1, false, true)
        .slice(0, 2)
        .map((i) => i.enabled),
      [false, true],
    );
  });
});

describe("run rows and the preview", () => {
  // [runFacing, flipped, runRight row, runLeft row, runRight mirrored, runLeft mirrored]
  const cases = [
    [null, false, 1, 2, false, false],
    [null, true, 2, 1, false, false],
    [{ row1: "right", row2: "left", base: 1 }, false, 1, 2, false, false],
    [{ row1: "left", row2: "right", base: 1 }, false, 2, 1, false, false],
    [{ row1: "left", row2: "right", base: 1 }, true, 1, 2, false, false],
    [{ row1: "right", row2: "right", base: 1 }, false, 1, 1, false, true],
    [{ row1: "right", row2: "right", base: 2 }, true, 2, 2, true, false],
    [{ row1: "left", row2: "left", base: 2 }, false, 2, 2, true, false],
    [{ row1: "up", row2: "left", base: 1 }, false, 1, 2, false, false],
  ];
  for (const [facing, flipped, right, left, mr, ml] of cases) {
    it(`${JSON.stringify(facing)}${flipped ? " flipped" : ""}`, () => {
      assert.deepEqual(runRows(facing, flipped), { right, left, mirrorRight: mr, mirrorLeft: ml });
      const rows = previewRows(
        { layout: { kind: "zarvo" }, rows: Array(9).fill({ frames: 8 }), runFacing: facing },
        flipped,
      ).rows;
      assert.deepEqual(
        [rows[1].sheetRow, rows[2].sheetRow, rows[1].mirrored, rows[2].mirrored],
        [right, left, mr, ml],
      );
    });
  }

  it("names the rows and gives their frame times", () => {
    const m = previewRows({ layout: { kind: "zarvo" }, rows: Array(12).fill({ frames: 3 }) });
    assert.deepEqual(
      m.rows.map((r) => [r.name, r.ms[0]]),
      [
        ["Idle", 180],
        ["Run right", 120],
        ["Run left", 120],
        ["Waving", 150],
        ["Jumping", 110],
        ["Failed", 190],
        ["Waiting", 170],
        ["Running", 160],
        ["Review", 200],
        ["Look 1", 400],
        ["Look 2", 400],
        ["Row 12", 400],
      ],
    );
    assert.equal(m.rows[0].title, "3 frames");
    assert.deepEqual(frameCell(m, m.rows[3], 2), { x: 384, y: 624 });
  });

  it("plays an animation with its own delays, 100 ms for a missing one", () => {
    const m = previewRows({
      layout: { kind: "animation", cellW: 10, cellH: 20, cols: 3, delays: [40, "x", -1] },
      rows: [{ frames: 5 }],
    });
    assert.deepEqual(m.rows[0].ms, [40, 100, 100, 100, 100]);
    assert.equal(m.rows[0].name, "Animation");
    assert.deepEqual(frameCell(m, m.rows[0], 4), { x: 10, y: 20 });
    assert.equal(previewRows({}).rows.length, 0, "an entry without rows offers none");
    assert.equal(
      previewRows({ rows: [{ frames: 40 }] }).rows[0].frames,
      8,
      "a grid row has at most 8 frames",
    );
  });
});

describe("the sheet's size", () => {
  it("is the pet's window's own once it is out, then what it comes out at", () => {
    const kept = { petScales: { l_a: 0.75 } };
    const cases = [
      [[], settings(), 0.5],
      [[], kept, 0.75],
      [[{ id: "1", petKey: "l_a", scale: 1.0 }], kept, 1.0],
      [[{ id: "1", petKey: "l_a", scale: 0.35 }, { id: "2", petKey: "l_b", scale: 1.5 }], kept, 0.35],
      [[{ id: "1", petKey: "l_a", scale: 0.35 }, { id: "2", petKey: "l_a", scale: 0.5 }], kept, 0.5],
      [[{ id: "1", petKey: "l_b", scale: 1.5 }], { petScales: { l_a: "big" } }, 0.5],
    ];
    for (const [instances, s, want] of cases) assert.equal(shownScale("l_a", instances, s), want);
  });
});
