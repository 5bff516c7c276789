// What building the pets tab's roster costs: 500 pets in 20 collections (some keys listed twice or
// gone), with 60 pets out, for each sort, and a search over all of them. Median and 99th percentile of 200
// builds after a warm-up.
//
//   node bench/pets_roster_bench.mjs
import { buildRoster } from "../web/src/manager/roster.js";

const WORDS = [
  "Ash",
  "Bramble",
  "Cinder",
  "Dapple",
  "Ember",
  "Fennel",
  "Gale",
  "Hazel",
  "Ivy",
  "Juniper",
];
const pets = Array.from({ length: 500 }, (_, i) => ({
  key: `l_pet${i}`,
  id: `pet${i}`,
  displayName: `${WORDS[i % 10]} ${WORDS[(i * 7) % 10].toLowerCase()} ${i}`,
  added: 1700000000 + ((i * 7919) % 500) * 60,
  source: i % 9 === 0 ? "zarvo" : "library",
}));
const collections = Array.from({ length: 20 }, (_, c) => ({
  id: `c${c}`,
  name: `Collection ${c}`,
  collapsed: c % 7 === 3,
  pets: pets
    .filter((_, i) => i % 23 === c)
    .map((p) => p.key)
    .concat(["l_gone", `l_pet${c}`]),
}));
const instances = Array.from({ length: 60 }, (_, i) => ({
  id: String(i),
  petKey: `l_pet${i * 8}`,
}));

function time(settings, query = "") {
  for (let i = 0; i < 50; i++)
    buildRoster({ pets, instances, settings, query });
  const runs = [];
  for (let i = 0; i < 200; i++) {
    const t0 = process.hrtime.bigint();
    buildRoster({ pets, instances, settings, query });
    runs.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  runs.sort((a, b) => a - b);
  return `median ${runs[100].toFixed(2)} ms, p99 ${runs[197].toFixed(2)} ms`;
}

for (const sort of ["name", "added", "out"])
  console.log(
    `roster, 500 pets in 20 collections, sort ${sort}: ${time({ collections, rosterSort: sort, rosterFilter: "all" })} (target ≤ 5 ms)`,
  );
console.log(
  `roster, search "ash": ${time({ collections, rosterSort: "name", rosterFilter: "all" }, "ash")}`,
);
