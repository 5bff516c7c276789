// What the Stats tab costs to draw from one buddy_stats answer: 400 records (the longest history
// the streak reads), each with a few task records, turned into the 30-day window, its totals, the
// streak, the tiles, the charts, the table and the task rows, timed after a warm-up.
//
//   TZ=Europe/Berlin node bench/stats_tab_bench.mjs
import { setLocaleFacts } from "../web/src/shared/duration.js";
import { statsModel } from "../web/src/manager/stats/stats.js";

setLocaleFacts({ tag: "en-GB", metric: true });
const end = Date.UTC(2026, 5, 12);
const records = Array.from({ length: 400 }, (_, i) => {
  const day = new Date(end - (399 - i) * 86400000).toISOString().slice(0, 10);
  return {
    day,
    focusRounds: i % 5,
    focusMinutes: (i % 5) * 25,
    waterMl: 1500 + (i % 7) * 100,
    waterGoalMl: 2000,
    morning: i % 3 === 0 ? null : i % 2 === 0,
    evening: i % 4 === 0 ? null : true,
    remindersDone: i % 3,
    tasksDone: 5,
    tasks: Array.from({ length: 3 }, (_, t) => ({
      id: i * 3 + t,
      text: `task ${t} of day ${day}`,
      focusSecs: t * 700,
      focusRounds: t,
      doneAt: end / 1000 - (399 - i) * 86400 + t * 3600,
    })),
  };
});
const text = JSON.stringify(records);

for (let i = 0; i < 50; i++) statsModel(JSON.parse(text), 30, { unit: "liters" });
const runs = [];
for (let i = 0; i < 200; i++) {
  const t0 = process.hrtime.bigint();
  statsModel(JSON.parse(text), 30, { unit: "liters" });
  runs.push(Number(process.hrtime.bigint() - t0) / 1e6);
}
runs.sort((a, b) => a - b);
console.log(
  `400 records (${(text.length / 1024).toFixed(0)} KiB) → 30-day window, tiles, charts, table, tasks: ` +
    `median ${runs[100].toFixed(2)} ms, p99 ${runs[197].toFixed(2)} ms (target ≤ 20 ms)`,
);
