// What the Quest screens pay in the page: one seeded fight of three heroes against a boss and its
// escort, building a stage's foes, the equip plan of 4 heroes over a bag of 80 items, and the size of
// the bundled "quest" module. Times are medians of batches after a warm-up.
//
//   node bench/quest_page_bench.mjs
import * as esbuild from "../web/node_modules/esbuild/lib/main.js";

import {
  build_foes,
  foe_fighter,
  hero_fighter,
  plan_equip,
  simulate_battle,
} from "../web/src/quest/index.js";

function median(batches, per, run) {
  const times = [];
  for (let b = 0; b < batches; b++) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < per; i++) run(i);
    times.push(Number(process.hrtime.bigint() - t0) / per / 1e3);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

const classes = ["knight", "beast", "mystic", "guardian"];
const item = (id, slot, rarity) => ({
  id,
  slot,
  rarity,
  ilvl: 30,
  base: id % 16,
  quality: (id * 37) % 101,
  plus: id % 4,
});
const slots = [
  "weapon",
  "helmet",
  "armor",
  "pants",
  "gloves",
  "boots",
  "necklace",
  "ring",
];
const rarities = ["common", "uncommon", "rare", "epic", "legendary"];
const builds = classes.map((cls, i) => ({
  cls,
  level: 40 + i,
  tier: 1,
  train: [3, 3, 2, 2],
  frontier: 29,
  talents: [8, 8, 8, 3, 7, 0, 0],
  stones: [2, 1, 0, 0, 1, 0, 0],
  gear: { weapon: item(900 + i, "weapon", "rare") },
}));
const party = builds.slice(0, 3).map((b, i) => hero_fighter(`h${i}`, b.cls, b));
const foes = build_foes(39).map(foe_fighter); // a boss stage with its escort, a close fight
// The longest fight there is: nobody can hurt anybody, so it runs to the event limit.
const harmless = (f) => ({ ...f, stats: { ...f.stats, atk: 0, spd: 30 } });
const stalemate = [party.map(harmless), foes.map(harmless)];

for (let i = 0; i < 2000; i++) simulate_battle(party, foes, i);
const fight = median(200, 50, (i) => simulate_battle(party, foes, i));
const longest = median(100, 10, (i) => simulate_battle(...stalemate, i));
const foesTime = median(200, 2000, (i) => build_foes(i * 13));
const bag = Array.from({ length: 80 }, (_, i) =>
  item(i, slots[i % 8], rarities[(i * 7) % 5]),
);
const heroes = builds.map((build, i) => ({
  key: `p${i}`,
  build,
  reserve: i === 3,
}));
plan_equip(heroes, bag);
const plan = median(15, 1, () => plan_equip(heroes, bag));

const built = await esbuild.build({
  entryPoints: [new URL("../web/src/quest/index.js", import.meta.url).pathname],
  bundle: true,
  minify: true,
  format: "esm",
  write: false,
});
const events = simulate_battle(party, foes, 1).events.length;
const most = simulate_battle(...stalemate, 1).events.length;
console.log(
  `simulate_battle, 3 heroes v boss + escort  ${fight.toFixed(1)} µs  (${events} events)`,
);
console.log(
  `simulate_battle to the event limit         ${longest.toFixed(1)} µs  (${most} events)`,
);
console.log(
  `build_foes                                 ${foesTime.toFixed(2)} µs`,
);
console.log(
  `plan_equip, 4 heroes, 80 items             ${(plan / 1000).toFixed(2)} ms`,
);
console.log(
  `"quest" module minified                    ${(built.outputFiles[0].contents.length / 1024).toFixed(1)} KB`,
);
