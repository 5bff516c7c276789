import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { ICONS, ICON_PALETTE, spritePaths, spriteSize } from "../src/shared/pixelart.js";

describe("pixel art", () => {
  it("draws each row's runs as one rectangle per run, one path per colour", () => {
    assert.deepEqual(spritePaths(["#.##", "oo.#"], { "#": "ink", o: "red" }), [
      { fill: "ink", d: "M0 0h1v1h-1zM2 0h2v1h-2zM3 1h1v1h-1z" },
      { fill: "red", d: "M0 1h2v1h-2z" },
    ]);
    assert.deepEqual(spritePaths(["x."], { "#": "ink" }), [], "letters without a colour stay clear");
  });

  for (const [name, rows] of Object.entries(ICONS)) {
    it(`icon ${name} is rectangular and uses only palette letters`, () => {
      const { width, height } = spriteSize(rows);
      assert.ok(width > 0 && height > 0);
      for (const row of rows) {
        assert.equal(row.length, width, JSON.stringify(row));
        for (const letter of row) assert.ok(letter === "." || letter in ICON_PALETTE, `${name}: ${letter}`);
      }
    });
  }
});
