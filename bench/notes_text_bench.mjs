// What the Notes tab pays for the note text format: reading and writing back a note at the largest
// size notes_save takes (256 KB), and the title, snippet and word count of a full book of 2000 notes
// of about 1 KB each (the list and footer of the tab after a load). Median and worst of the runs
// after a warm-up.
//
//   node bench/notes_text_bench.mjs
import { readBlocks } from "../web/src/manager/notes/blocks.js";
import { titleAndSnippet, wordCount } from "../web/src/manager/notes/plain.js";
import { editorBlocks, writeNote } from "../web/src/manager/notes/write.js";

const PARAGRAPH =
  "Call the **garage** about the car on _Thursday_, then see https://example.org/schedule and " +
  "[the shop](https://shop.example.com/items?id=42) for `brake pads`. Ask ~~Anne~~ Ben.";
const PIECES = [
  "# Week plan",
  PARAGRAPH,
  "- [x] milk",
  "- [ ] eggs and bread",
  "  1. wholemeal",
  "  2. rye",
  "> Remember: water the plants.",
  "```",
  "const total = items.reduce((a, b) => a + b, 0);",
  "```",
  "---",
  "",
];

function noteOf(bytes) {
  let text = "";
  for (let i = 0; Buffer.byteLength(text) < bytes; i++) text += PIECES[i % PIECES.length] + "\n";
  return text;
}

function time(runs, f) {
  const t = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.hrtime.bigint();
    f();
    t.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  t.sort((a, b) => a - b);
  return `median ${t[t.length >> 1].toFixed(1)} ms, worst ${t[t.length - 1].toFixed(1)} ms`;
}

const big = noteOf(256 * 1024);
for (let i = 0; i < 5; i++) writeNote(editorBlocks(readBlocks(big)));
console.log(`read a 256 KB note (${big.length} chars): ${time(20, () => editorBlocks(readBlocks(big)))}`);
const blocks = editorBlocks(readBlocks(big));
console.log(`write it in normal form: ${time(20, () => writeNote(blocks))}`);

const book = [];
for (let i = 0; i < 2000; i++) book.push(`Note ${i}\n` + noteOf(1000));
for (const n of book.slice(0, 200)) titleAndSnippet(n);
console.log(
  `title, snippet and word count of 2000 notes of 1 KB: ${time(10, () => {
    for (const n of book) {
      titleAndSnippet(n);
      wordCount(n);
    }
  })}`,
);
