import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createNoteStore } from "../src/manager/notes/noteStore.js";
import { PlainCache, sortedNotes, visibleNotes } from "../src/manager/notes/list.js";

// A store over a fake backend: calls are recorded and answered when the test says so; timers run
// when the test moves the clock.
function harness({ notes = [], first = (records) => records[0]?.key ?? null } = {}) {
  const calls = [];
  const pending = [];
  const toasts = [];
  let clock = 1_000_000_000;
  let timers = [];
  let bound = null;
  const answer = (call) => new Promise((resolve, reject) => pending.push({ call, resolve, reject }));
  const api = {
    notes: () => {
      calls.push(["notes"]);
      return answer(["notes"]);
    },
    saveNote: (id, text) => {
      calls.push(["save", id, text]);
      return answer(["save", id, text]);
    },
    deleteNote: (id) => {
      calls.push(["delete", id]);
      return answer(["delete", id]);
    },
  };
  const store = createNoteStore({
    api,
    toast: (t) => toasts.push(t),
    now: () => clock,
    setTimer: (fn, ms) => {
      const t = { fn, at: clock + ms };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => (timers = timers.filter((x) => x !== t)),
    failureText: (e) => String(e),
    first,
    bind: (hooks) => (bound = hooks),
  });
  const settle = () => new Promise((r) => setImmediate(r));
  const h = {
    store,
    calls,
    toasts,
    get bound() {
      return bound;
    },
    get pending() {
      return pending.length;
    },
    async advance(ms) {
      clock += ms;
      const due = timers.filter((t) => t.at <= clock);
      timers = timers.filter((t) => t.at > clock);
      for (const t of due) t.fn();
      await settle();
    },
    // Answers the oldest call still waiting.
    async reply(value, fail = false) {
      await settle();
      const p = pending.shift();
      assert.ok(p, "a call is waiting");
      if (fail) p.reject(value);
      else p.resolve(value);
      await settle();
      return p.call;
    },
    async load() {
      const done = store.load();
      await h.reply(notes);
      await done;
    },
  };
  return h;
}

const note = (id, text, updated = 100, created = 50) => ({ id, text, created, updated });
const rec = (h, key) => h.store.get().records.find((r) => r.key === key);

describe("the notes store", () => {
  it("loads once, retries after a failure and opens the first note", async () => {
    const h = harness({ notes: [note(1, "a"), note(2, "b")] });
    const first = h.store.load();
    assert.equal(h.store.load(), first, "a second load while the first runs is the same load");
    await h.reply("disk on fire", true);
    assert.deepEqual(h.toasts, ["disk on fire"]);
    assert.equal(h.store.get().loaded, false);
    assert.equal(h.bound, null);
    await h.load();
    assert.equal(h.store.get().open, "n1");
    assert.deepEqual(Object.keys(h.bound), ["flush", "changed"]);
    await h.store.load();
    assert.equal(h.calls.filter((c) => c[0] === "notes").length, 2);
  });

  it("saves 500 ms after the last edit, keeps the mark for later edits and sends in order", async () => {
    const h = harness({ notes: [note(1, "a")] });
    await h.load();
    h.store.edit("n1", "ab");
    assert.equal(h.store.get().marks.n1, "saving");
    await h.advance(400);
    h.store.edit("n1", "abc");
    await h.advance(400);
    assert.equal(h.calls.length, 1, "the timer restarted");
    await h.advance(100);
    assert.deepEqual(h.calls[1], ["save", 1, "abc"]);
    h.store.edit("n1", "abcd"); // typed while the save is under way
    await h.reply(note(1, "abc"));
    assert.equal(h.store.get().marks.n1, "saving", "the text sent is no longer current");
    await h.advance(500);
    await h.reply(note(1, "abcd"));
    assert.equal(h.store.get().marks.n1, undefined);
    assert.deepEqual(h.calls.slice(1), [
      ["save", 1, "abc"],
      ["save", 1, "abcd"],
    ]);
  });

  it("never sends a blank new note and reuses a blank one", async () => {
    const h = harness();
    await h.load();
    const key = h.store.newNote();
    assert.equal(key, "new1");
    assert.equal(h.store.newNote(), "new1");
    h.store.edit(key, "  \n ");
    await h.advance(500);
    await h.store.flush();
    assert.equal(h.calls.length, 1);
    assert.equal(h.store.get().marks[key], undefined);
    // Leaving it for another note removes it, and nothing is deleted: it was never stored.
    h.store.changed(note(4, "from the capture box"));
    h.store.select("n4");
    await h.store.flush();
    assert.equal(rec(h, key), undefined);
    assert.equal(h.calls.length, 1);
  });

  it("a delete asked behind a note's first save deletes the id that save returned", async () => {
    const h = harness();
    await h.load();
    const key = h.store.newNote();
    h.store.edit(key, "milk");
    h.store.save(key);
    await h.advance(0); // the save is on its way
    h.store.remove(key);
    assert.equal(rec(h, key), undefined, "gone from the page at once");
    assert.equal(h.store.get().open, null);
    assert.deepEqual(await h.reply(note(7, "milk")), ["save", null, "milk"]);
    assert.deepEqual(await h.reply(null), ["delete", 7]);
  });

  it("marks a failing note and shows one toast for a run of failures", async () => {
    const h = harness({ notes: [note(1, "a")] });
    await h.load();
    const tooLong = "That note is too long to save. Split it into smaller notes.";
    for (const text of ["ab", "abc"]) {
      h.store.edit("n1", text);
      await h.advance(500);
      await h.reply(tooLong, true);
      assert.equal(h.store.get().marks.n1, "failed");
      assert.equal(rec(h, "n1").text, text, "the text stays");
    }
    assert.deepEqual(h.toasts, [tooLong]);
    h.store.edit("n1", "ok");
    assert.equal(h.store.get().marks.n1, "failed", "an edit keeps the failure until a save succeeds");
    await h.advance(500);
    await h.reply(note(1, "ok"));
    assert.equal(h.store.get().marks.n1, undefined);
  });

  it("flush saves every pending note and ends when the queue is empty", async () => {
    const h = harness({ notes: [note(1, "a"), note(2, "b")] });
    await h.load();
    h.store.edit("n1", "a1");
    h.store.edit("n2", "b1");
    let done = false;
    const flushed = h.store.flush().then(() => (done = true));
    await h.reply(note(1, "a1"));
    assert.equal(done, false);
    await h.reply(note(2, "b1"));
    await flushed;
    assert.equal(done, true);
    await h.advance(1000);
    assert.equal(h.calls.length, 3, "the timers were cancelled");
  });

  it('merges "notes-changed" but leaves a note with unsaved edits alone', async () => {
    const h = harness({ notes: [note(1, "a"), note(2, "b")] });
    h.store.changed(note(9, "before the load"));
    await h.load();
    assert.equal(rec(h, "n9"), undefined);
    h.store.edit("n2", "mine");
    h.store.changed(note(2, "theirs", 900));
    h.store.changed(note(1, "new text", 900));
    h.store.changed(note(5, "captured", 950));
    h.store.changed({ id: "x", text: 3 });
    const s = h.store.get();
    assert.equal(rec(h, "n2").text, "mine");
    assert.deepEqual(rec(h, "n1"), { key: "n1", text: "new text", created: 50, updated: 900 });
    assert.equal(s.records[0].key, "n5");
    assert.equal(s.records.length, 3);
    // A note made here and saved is found by its id.
    const key = h.store.newNote();
    h.store.edit(key, "x");
    await h.advance(500);
    assert.deepEqual(await h.reply(note(2, "mine")), ["save", 2, "mine"]);
    assert.deepEqual(await h.reply(note(6, "x")), ["save", null, "x"]);
    h.store.changed(note(6, "x and y", 990));
    assert.equal(rec(h, key).text, "x and y");
    assert.equal(rec(h, "n6"), undefined);
  });

  it("takes the frame's new-note counter once the notes have loaded", async () => {
    const h = harness({ notes: [note(1, "a")] });
    assert.equal(h.store.takeNewNote(3), null, "not before the load");
    await h.load();
    assert.equal(h.store.takeNewNote(3), "new1");
    assert.equal(h.store.takeNewNote(3), null);
    assert.equal(h.store.get().records.filter((r) => r.key.startsWith("new")).length, 1);
    h.store.edit("new1", "kept");
    assert.equal(h.store.takeNewNote(4), "new2");
  });
});

describe("the notes list", () => {
  const r = (key, updated, created, text = key) => ({ key, text, created, updated });

  it("sorts by edit, then creation, keeping ties in store order", () => {
    const list = [r("a", 5, 1), r("b", 9, 1), r("c", 5, 3), r("d", 5, 1)];
    assert.deepEqual(
      sortedNotes(list).map((x) => x.key),
      ["b", "c", "a", "d"],
    );
  });

  it("searches the plain text in lower case", () => {
    const cache = new PlainCache();
    const list = [r("a", 1, 1, "**Milk** and [Eggs](https://e.example)"), r("b", 2, 1, "- [ ] bread")];
    const keys = (q) => visibleNotes(list, q, cache).map((x) => x.key);
    assert.deepEqual(keys("  MILK AND "), ["a"]);
    assert.deepEqual(keys("eggs"), ["a"]);
    assert.deepEqual(keys("**"), [], "marks are not text");
    assert.deepEqual(keys("[ ]"), []);
    assert.deepEqual(keys(""), ["b", "a"]);
    assert.deepEqual(keys("zzz"), []);
  });

  it("caches plain texts by key and text, emptied when it outgrows its bound", () => {
    const cache = new PlainCache();
    assert.equal(cache.lower("a", "*Hi*"), "hi");
    assert.equal(cache.lower("a", "*Ho*"), "ho", "a changed text is read again");
    for (let i = 0; i < 500; i++) cache.lower(`k${i}`, "x");
    assert.ok(cache.entries.size <= 500);
    const big = new PlainCache();
    for (let i = 0; i < 2000; i++) big.lower(`k${i}`, "x", 2000);
    assert.equal(big.entries.size, 2000, "a long list of notes stays cached");
  });
});
