// Reading a change log of 200 sections (each a heading, a few items and a paragraph) into its
// sections and then the news dialog's choice among them. Median and worst of the runs after a warm-up.
//
//   node bench/changelog_bench.mjs
import { changelogSections, newsSections } from "../web/src/manager/updates.js";

const section = (i) =>
  [
    `## 1.${i}.0`,
    "",
    "Fixes",
    "- The tray icon comes back after the panel restarts.",
    "- Pets no longer walk off a display that was unplugged,",
    "  and come back to the nearest one.",
    "",
    "A longer paragraph about what changed in this version and why it matters to the people who use it.",
    "",
  ].join("\n");
const text = "# Changes\n\n" + Array.from({ length: 200 }, (_, i) => section(199 - i)).join("\n");

const times = [];
for (let run = 0; run < 220; run++) {
  const start = performance.now();
  const sections = changelogSections(text);
  newsSections(sections, "1.100.0", "1.199.0");
  if (run >= 20) times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
console.log(
  `change log of 200 sections: median ${times[times.length >> 1].toFixed(3)} ms, worst ${times[times.length - 1].toFixed(3)} ms (bound 5 ms)`,
);
