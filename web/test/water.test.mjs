// The amounts of water the program writes, read here from the same table its own test reads.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { setLocaleFacts } from "../src/shared/duration.js";
import { formatWaterAmount, formatWaterProgress, waterButtonLabel } from "../src/shared/water.js";

const table = JSON.parse(readFileSync(new URL("../../tests/buddy/golden/water_amounts.json", import.meta.url), "utf8"));

function inLocale(c) {
  const facts = { tag: c.locale, metric: table.locales[c.locale].metric };
  setLocaleFacts(facts);
  return facts;
}

describe("water amounts from the shared table", () => {
  it("write each amount, each progress and each drink button as the program does", () => {
    for (const c of table.amounts) {
      const facts = inLocale(c);
      assert.equal(formatWaterAmount(c.ml, { unit: c.unit, glassMl: c.glassMl }, facts), c.text, JSON.stringify(c));
    }
    for (const c of table.progress) {
      const facts = inLocale(c);
      const water = { unit: c.unit, glassMl: c.glassMl, goalMl: c.goalMl };
      assert.equal(formatWaterProgress(c.ml, water, facts), c.text, JSON.stringify(c));
    }
    for (const c of table.buttons) {
      const facts = inLocale(c);
      assert.equal(waterButtonLabel(c.label, c.ml, { unit: c.unit, glassMl: c.glassMl }, facts), c.text, JSON.stringify(c));
    }
    setLocaleFacts({ tag: "" });
  });
});
