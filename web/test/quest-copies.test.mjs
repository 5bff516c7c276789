import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";

import * as quest from "../src/quest/index.js";

// The program's own answers, written by its test of the page's copies.
const { answers } = JSON.parse(
  readFileSync(new URL("./fixtures/quest-backend.json", import.meta.url), "utf8"),
);

const page = {
  class_of_pet: (key) => quest.class_of_pet({ key }),
};
// Prices fall with stars by a fractional power, where the page's Math.pow may differ from the
// program's pow in the last bit.
const FRACTIONAL_POWER = new Set(["item_price", "enhance_offer", "reforge_price"]);
// Equal, except that finite numbers may differ in their last bits (a fractional power, then a
// product or two).
function assertClose(got, want, what) {
  if (typeof want === "number" && Number.isFinite(want))
    assert.ok(Math.abs(got - want) <= Math.abs(want) * 2 ** -50, `${what}: ${got} is not ${want}`);
  else if (want !== null && typeof want === "object") {
    assert.deepEqual(Object.keys(got).sort(), Object.keys(want).sort(), what);
    for (const k of Object.keys(want)) assertClose(got[k], want[k], `${what}.${k}`);
  } else assert.deepEqual(got, want, what);
}
const balanceAt = (path) =>
  path
    .split(".")
    .slice(1)
    .reduce((v, k) => v[k], quest.balance);

describe("the page's copies of the program's rules", () => {
  it("answer as the program does, to the last bit", () => {
    for (const [name, args, want] of answers) {
      const got = name.startsWith("balance.") ? balanceAt(name) : (page[name] ?? quest[name])(...args);
      const what = `${name}(${args.join(", ")})`;
      if (FRACTIONAL_POWER.has(name)) assertClose(got, want, what);
      else assert.deepEqual(got, want, what);
    }
  });
});

describe("merge growth past every number", () => {
  it("pays for tiers as the program does once the sum is infinite", () => {
    let t = 0;
    while (Number.isFinite(quest.evolve_cost(t))) t++;
    // An infinite sum still covers the first infinite tier (leaving NaN, which buys nothing more).
    const g = quest.merge_growth({ level: 1, tier: 4294967295 }, { level: 1, tier: 0 }, 0.75);
    assert.deepEqual(g, { level: 20 * (t + 1), tier: t + 1, train: [0, 0, 0, 0] });
  });
});

describe("the short number form", () => {
  it("shows three figures and the power's suffix", () => {
    const rows = [
      [0, "0"],
      [999.9, "999"],
      [1000, "1.00K"],
      [12345, "12.3K"],
      [123456, "123K"],
      [999999, "1.00M"],
      [2.5e12, "2.50T"],
      [1.5e15, "1.50aa"],
      [1e18, "1.00ab"],
      [1e90, "1.00az"],
      [1e93, "1.00ba"],
      [-5e4, "-50.0K"],
      [NaN, "0"],
      [null, "0"],
    ];
    for (const [v, text] of rows) assert.equal(quest.short_number(v), text, String(v));
    assert.match(quest.short_number(Infinity), /^\d+(\.\d+)?[a-z]{2}$/);
  });
});
