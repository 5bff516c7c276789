// What the Notes tab pays for the note text format: reading and writing back a note at the largest
// size notes_save takes (256 KB, marked up on every line), and the title, snippet and word count of
// a full book of 2000 notes of about 1 KB each (the list and footer of the tab after a load), for
// notes marked up on every line and for notes of mostly prose. Median and worst of the runs after a
// warm-up.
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

// Notes as most are written: sentences, a short list, a word in bold now and then.
const PROSE = [
  "Met Sam at the station; the train was late again, so we walked along the river instead.",
  "Things to bring on Saturday:",
  "- tent and the blue tarp",
  "- two torches",
  "Ask whether the campsite takes cards, or bring **cash** this time.",
  "",
];

function noteOf(bytes, pieces = PIECES) {
  let text = "";
  for (let i = 0; Buffer.byteLength(text) < bytes; i++)
    text += pieces[i % pieces.length] + "\n";
  return text;
}

// Wall time and the process's CPU time: on a busy machine the wall time also holds the waits for a
// core, the CPU time only the work.
function time(runs, f) {
  const wall = [];
  const cpu = [];
  for (let i = 0; i < runs; i++) {
    const c0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    f();
    wall.push(Number(process.hrtime.bigint() - t0) / 1e6);
    const c = process.cpuUsage(c0);
    cpu.push((c.user + c.system) / 1e3);
  }
  const median = (v) => v.sort((a, b) => a - b)[v.length >> 1].toFixed(1);
  return `median ${median(wall)} ms (CPU ${median(cpu)} ms), worst ${wall[wall.length - 1].toFixed(1)} ms`;
}

const big = noteOf(256 * 1024);
for (let i = 0; i < 5; i++) writeNote(editorBlocks(readBlocks(big)));
console.log(
  `read a 256 KB note (${big.length} chars): ${time(20, () => editorBlocks(readBlocks(big)))}`,
);
const blocks = editorBlocks(readBlocks(big));
console.log(`write it in normal form: ${time(20, () => writeNote(blocks))}`);

for (const [kind, pieces] of [
  ["marked up on every line", PIECES],
  ["mostly prose", PROSE],
]) {
  const book = [];
  for (let i = 0; i < 2000; i++)
    book.push(`Note ${i}\n` + noteOf(1000, pieces));
  for (const n of book.slice(0, 200)) titleAndSnippet(n);
  console.log(
    `title, snippet and word count of 2000 notes of 1 KB, ${kind}: ${time(
      10,
      () => {
        for (const n of book) {
          titleAndSnippet(n);
          wordCount(n);
        }
      },
    )}`,
  );
}
