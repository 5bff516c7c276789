import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  INITIAL_FILTERS,
  REUSE_MS,
  answerPets,
  cardState,
  closingItem,
  createSearch,
  footerCount,
  frameCount,
  galleryBody,
  galleryReducer,
  initialGallery,
  libraryKeys,
  retryRequest,
  reusable,
  wantsMore,
} from "../src/manager/gallery.js";

const SITE = "pets.example";
const pet = (id, over = {}) => ({
  id,
  displayName: id.toUpperCase(),
  description: "",
  creator: "",
  posterUrl: `https://${SITE}/p/${id}`,
  previewUrl: `https://${SITE}/v/${id}`,
  ...over,
});
const answer = (ids, page = 1, totalPages = 3, total = 100) => ({
  pets: ids.map((id) => pet(id)),
  page,
  totalPages,
  total,
});

// Runs actions through the reducer; a request is given its number as the tab does.
function run(actions, start = initialGallery) {
  return actions.reduce((g, a) => galleryReducer(g, a), start);
}
const ask = (id, page, filters = INITIAL_FILTERS) => ({ type: "gallery-request", id, page, filters });
const got = (id, a, now = 1000) => ({ type: "gallery-answer", id, answer: a, now });
const failed = (id, error) => ({ type: "gallery-failed", id, error });
const ids = (g) => g.listing.pets.map((p) => p.id);

describe("the listing", () => {
  it("applies only the latest request's answer, in whatever order answers come", () => {
    const cats = { ...INITIAL_FILTERS, search: "cat" };
    let g = run([ask(1, 1), ask(2, 1, cats), got(2, answer(["c1"])), got(1, answer(["old"]))]);
    assert.deepEqual(ids(g), ["c1"]);
    assert.deepEqual(g.listing.filters, cats);
    g = run([ask(3, 2), failed(2, "late"), got(3, answer(["c2"], 2))], g);
    assert.equal(g.error, null, "a stale failure is dropped");
    assert.deepEqual(ids(g), ["c1", "c2"]);
  });

  it("replaces on page 1 and marks the scroll; appends later pages without repeats", () => {
    let g = run([ask(1, 1), got(1, answer(["a", "b", "a"]))]);
    assert.deepEqual(ids(g), ["a", "b"], "an answer repeating an id lists it once");
    assert.equal(g.top, 1);
    g = run([ask(2, 2), got(2, answer(["b", "c"], 2, 3, 90), 2000)], g);
    assert.deepEqual(ids(g), ["a", "b", "c"]);
    assert.equal(g.top, 1, "a later page keeps the scroll");
    assert.deepEqual(
      [g.listing.page, g.listing.totalPages, g.listing.total, g.listing.fetchedAt],
      [2, 3, 90, 2000],
    );
    g = run([ask(3, 1), got(3, answer(["z"], 1, 1, 1))], g);
    assert.deepEqual(ids(g), ["z"]);
    assert.equal(g.top, 2);
    assert.equal(g.loading, null);
  });

  it("reuses a listing of the same filters for ten minutes", () => {
    const g = run([ask(1, 1), got(1, answer(["a"]), 5000)]);
    assert.equal(reusable(initialGallery, INITIAL_FILTERS, 5000), false);
    assert.equal(reusable(g, INITIAL_FILTERS, 5000 + REUSE_MS - 1), true);
    assert.equal(reusable(g, INITIAL_FILTERS, 5000 + REUSE_MS), false);
    assert.equal(reusable(g, { ...INITIAL_FILTERS, kind: "animal" }, 5001), false);
  });

  it("shows an error for page 1 as the panel and for a later page in the closing item", () => {
    let g = run([ask(1, 1), failed(1, "Couldn't reach it.")]);
    assert.deepEqual(galleryBody(g, SITE), {
      kind: "error",
      title: "Can't reach the gallery",
      text: "Couldn't reach it.",
    });
    assert.deepEqual(retryRequest(g), { page: 1, filters: INITIAL_FILTERS });
    const dogs = { ...INITIAL_FILTERS, search: "dog" };
    g = run(
      [ask(2, 1, dogs), got(2, answer(["a"])), ask(3, 2, dogs), got(3, answer(["b"], 2)), ask(4, 3, dogs)],
      g,
    );
    g = galleryReducer({ ...g, filters: { ...dogs, sort: "popular" } }, failed(4, "busy"));
    assert.equal(galleryBody(g, SITE).kind, "grid");
    assert.deepEqual(closingItem(g), { kind: "error", text: "busy" });
    assert.equal(wantsMore(g), false, "no page is asked for while the error shows");
    assert.deepEqual(
      retryRequest(g),
      { page: 3, filters: dogs },
      "the failed page with the listing's filters",
    );
    g = run([ask(5, 3, dogs), got(5, answer(["c"], 3))], g);
    assert.equal(closingItem(g), null);
    assert.equal(g.error, null);
  });

  it("after a later page that adds nothing, asks again only once the closing item has left the view", () => {
    let g = run([
      ask(1, 1),
      got(1, answer(["a"], 1, 1e9, 1e9)),
      ask(2, 2),
      got(2, answer(["a"], 2, 1e9, 1e9)),
    ]);
    assert.equal(g.listing.page, 2);
    assert.equal(wantsMore(g), false);
    g = galleryReducer(g, { type: "gallery-away" });
    assert.equal(wantsMore(g), true);
    g = run([ask(3, 3), got(3, answer(["b"], 3, 1e9, 1e9))], g);
    assert.equal(wantsMore(g), true, "a page that adds pets leaves it free to go on");
  });

  it("keeps one list of ids being got", () => {
    let g = run([
      { type: "gallery-installing", id: "a" },
      { type: "gallery-installing", id: "b" },
      { type: "gallery-installing", id: "a" },
    ]);
    assert.deepEqual(g.installing, ["a", "b"]);
    g = galleryReducer(g, { type: "gallery-installed", id: "a" });
    assert.deepEqual(g.installing, ["b"]);
  });
});

describe("outside answers", () => {
  it("keeps pets with an id, each field as text, and counts that make sense", () => {
    const pets = answerPets({
      pets: [
        null,
        { id: 7 },
        { id: "" },
        { id: "x", displayName: "<b>X</b>", description: 5, creator: null },
        { id: "y", displayName: "" },
      ],
    });
    assert.deepEqual(pets, [
      { id: "x", displayName: "<b>X</b>", description: "", creator: "", posterUrl: "", previewUrl: "" },
      { id: "y", displayName: "y", description: "", creator: "", posterUrl: "", previewUrl: "" },
    ]);
    assert.deepEqual(answerPets({ pets: "no" }), []);
    const g = run([ask(1, 1), got(1, { pets: [pet("a")], page: -1, totalPages: 1.5, total: "9" })]);
    assert.deepEqual([g.listing.page, g.listing.totalPages, g.listing.total], [0, 0, 0]);
    assert.equal(closingItem(g), null, "totalPages 0 with pets: no closing item");
  });
});

describe("texts", () => {
  it("says what the body shows before, without and with a search", () => {
    assert.deepEqual(galleryBody(initialGallery, SITE), {
      kind: "looking",
      text: "Looking on pets.example…",
    });
    const empty = (search) => run([ask(1, 1, { ...INITIAL_FILTERS, search }), got(1, answer([], 1, 0, 0))]);
    assert.deepEqual(galleryBody(empty(""), SITE), {
      kind: "empty",
      title: "No pets here yet",
      text: null,
      clear: false,
    });
    assert.deepEqual(galleryBody(empty("<i>owl</i>"), SITE), {
      kind: "empty",
      title: "No pets found",
      text: "Nothing on pets.example matches \u201c<i>owl</i>\u201d.",
      clear: true,
    });
  });

  it("counts the footer's pets", () => {
    const listing = (n, total) => ({ pets: Array.from({ length: n }, (_, i) => pet(`p${i}`)), total });
    for (const [n, total, want] of [
      [30, 100, "30 of 100 pets"],
      [36, 36, "36 pets"],
      [40, 12, "12 pets"],
      [0, 0, null],
      [1, 12345, "1 of 12,345 pets"],
    ])
      assert.equal(footerCount(listing(n, total)), want, `${n}/${total}`);
    assert.equal(footerCount(null), null);
  });

  it("takes a strip's frames as its width over 96, at least one", () => {
    for (const [width, frames] of [
      [95, 1],
      [96, 1],
      [144, 2],
      [0, 1],
      [96000, 1000],
      [NaN, 1],
    ])
      assert.equal(frameCount(width), frames, String(width));
  });

  it("turns a card whose id is in the library into Added, with that pet's key", () => {
    const keys = libraryKeys([{ id: "a", key: "k1" }, { id: "a", key: "k2" }, null, { key: "k3" }]);
    assert.deepEqual(cardState(pet("a"), keys, []), { added: true, key: "k1" });
    assert.deepEqual(cardState(pet("b"), keys, ["b"]), { added: false, getting: true });
    assert.deepEqual(cardState(pet("c"), keys, ["b"]), { added: false, getting: false });
  });
});

describe("the search box", () => {
  function box(search = "") {
    const timers = new Map();
    let next = 1;
    const applied = [];
    const state = { search };
    const s = createSearch({
      setTimer: (f, ms) => (timers.set(next, { f, ms }), next++),
      clearTimer: (id) => timers.delete(id),
      current: () => state.search,
      apply: (t) => {
        applied.push(t);
        state.search = t;
      },
    });
    const fire = () => {
      const all = [...timers.entries()];
      timers.clear();
      for (const [, t] of all) t.f();
    };
    return { s, timers, applied, fire };
  }

  it("applies the trimmed text 350 ms after the last keystroke", () => {
    const b = box();
    b.s.type("c");
    b.s.type("ca");
    b.s.type(" cat ");
    assert.equal(b.timers.size, 1);
    assert.equal([...b.timers.values()][0].ms, 350);
    b.fire();
    assert.deepEqual(b.applied, ["cat"]);
    b.s.type("cat  ");
    b.fire();
    assert.deepEqual(b.applied, ["cat"], "an unchanged search is not applied again");
  });

  it("applies at once on Enter and empties on Escape", () => {
    const b = box("dog");
    b.s.type("ow");
    b.s.enter("owl");
    assert.equal(b.timers.size, 0, "Enter drops the pending keystroke");
    b.s.escape();
    b.s.escape();
    assert.deepEqual(b.applied, ["owl", ""]);
  });
});
