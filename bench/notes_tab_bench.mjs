// What the Notes tab pays on the page's side: reading a 256 KB note's editor document back and
// writing it in normal form, whole and after a keystroke (over a jsdom document, which is slower
// than the web view's); a search keystroke over 2000 notes with the plain-text cache warm; and the
// work of opening the tab on 2000 notes without the drawing: the store's load, the list's order and
// every row's title and snippet. Median and worst of the runs after a warm-up.
//
//   node bench/notes_tab_bench.mjs
import { JSDOM } from "../web/node_modules/jsdom/lib/api.js";

import {
  documentReader,
  readDocument,
  renderNote,
} from "../web/src/manager/notes/dom.js";
import { PlainCache, visibleNotes } from "../web/src/manager/notes/list.js";
import { createNoteStore } from "../web/src/manager/notes/noteStore.js";
import { titleAndSnippet } from "../web/src/manager/notes/plain.js";
import { writeNote } from "../web/src/manager/notes/write.js";

const PIECES = [
  "# Week plan",
  "Call the **garage** about the car on _Thursday_, then see https://example.org/schedule and " +
    "[the shop](https://shop.example.com/items?id=42) for `brake pads`.",
  "- [x] milk",
  "- [ ] eggs and bread",
  "  1. wholemeal",
  "> Remember: water the plants.",
  "Met Sam at the station; the train was late again, so we walked along the river instead.",
  "",
];
function noteOf(bytes, seed = 0) {
  let text = `Note ${seed}\n`;
  for (let i = 0; Buffer.byteLength(text) < bytes; i++)
    text += PIECES[(i + seed) % PIECES.length] + "\n";
  return text;
}

function time(runs, f) {
  const wall = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    f(i);
    wall.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  wall.sort((a, b) => a - b);
  return `median ${wall[wall.length >> 1].toFixed(1)} ms, worst ${wall[wall.length - 1].toFixed(1)} ms`;
}

const { document } = new JSDOM("<!doctype html><body></body>").window;
const root = document.createElement("div");
const big = noteOf(256 * 1024);
renderNote(root, big);
for (let i = 0; i < 3; i++) writeNote(readDocument(root));
console.log(
  `read back and write a whole 256 KB note: ${time(15, () => writeNote(readDocument(root)))}`,
);
const reader = documentReader(root);
writeNote(reader.read());
const typed = root.querySelector("p").firstChild;
console.log(
  `a keystroke in it (the changed block read again): ${time(30, () => {
    typed.appendData("x");
    writeNote(reader.read());
  })}`,
);
reader.stop();
console.log(
  `render a 256 KB note into the editor: ${time(10, () => renderNote(root, big))}`,
);

const notes = Array.from({ length: 2000 }, (_, i) => ({
  id: i,
  text: noteOf(600 + (i % 7) * 100, i),
  created: 1_700_000_000 + i,
  updated: 1_700_000_000 + ((i * 7919) % 2000) * 60,
}));
const records = notes.map((n) => ({
  key: `n${n.id}`,
  text: n.text,
  created: n.created,
  updated: n.updated,
}));
const cache = new PlainCache();
visibleNotes(records, "warm", cache);
const queries = [
  "g",
  "ga",
  "gar",
  "gara",
  "garag",
  "garage",
  "river",
  "note 1999",
];
console.log(
  `search 2000 notes, cache warm: ${time(40, (i) => visibleNotes(records, queries[i % queries.length], cache))}`,
);

console.log(
  `open the tab on 2000 notes (load, order, row texts): ${time(10, () => {
    let list = null;
    const store = createNoteStore({
      api: { notes: () => ({ then: (ok) => ok(notes) }) },
      toast: () => {},
      now: () => 0,
      setTimer: () => 0,
      clearTimer: () => {},
      failureText: String,
      first: () => null,
    });
    store.load();
    list = visibleNotes(store.get().records, "", cache);
    for (const r of list) titleAndSnippet(r.text);
  })}`,
);
