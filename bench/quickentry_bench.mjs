// What reading one typed line costs the capture box: a mix of the lines people type, each parsed
// with a fixed clock, timed in batches of 1000 lines after a warm-up.
//
//   node bench/quickentry_bench.mjs
import { parseCapture } from "../web/src/shared/quickentry.js";

const LINES = [
  "5 min tea",
  "15:00 call Ada",
  "at 3 call",
  "tomorrow 9 standup",
  "in 10 min stretch",
  "330 ml",
  "2 glasses of water",
  "note: milk",
  "buy milk and eggs for the weekend",
  "9".repeat(240),
];
const context = {
  now: new Date(2026, 2, 10, 10, 0),
  water: { glassMl: 250, bottleMl: 500, unit: "system" },
  locale: { metric: true },
};

for (let i = 0; i < 20000; i++) parseCapture(LINES[i % LINES.length], context);
const batches = [];
for (let b = 0; b < 300; b++) {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < 1000; i++) parseCapture(LINES[i % LINES.length], context);
  batches.push(Number(process.hrtime.bigint() - t0) / 1000 / 1e3);
}
batches.sort((a, b) => a - b);
const worst = LINES.map((line) => {
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < 1000; i++) parseCapture(line, context);
  return [
    Number(process.hrtime.bigint() - t0) / 1000 / 1e3,
    line.length > 30 ? `${line.slice(0, 12)}… (${line.length})` : line,
  ];
}).sort((a, b) => b[0] - a[0])[0];
// Each batch is in ms for 1000 lines, so its figure divided by 1000 is ms per line.
console.log(
  `parse one line: median ${(batches[150] / 1000).toFixed(4)} ms, p99 ${(batches[297] / 1000).toFixed(4)} ms`,
);
console.log(
  `slowest line: ${(worst[0] / 1000).toFixed(4)} ms for ${JSON.stringify(worst[1])} (target ≤ 0.1 ms)`,
);
