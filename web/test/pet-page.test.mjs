import assert from "node:assert/strict";
import { test } from "node:test";

import { placeCell } from "../src/pet/page.js";

test("the first cell fills the window at its size and stands on the bottom edge", () => {
  assert.deepEqual(placeCell({ w: 192, h: 208 }, 96, 104), { x: 0, y: 0, w: 96, h: 104 });
  // A wide animation cell keeps its shape: centred across, on the floor.
  assert.deepEqual(placeCell({ w: 64, h: 32 }, 96, 104), { x: 0, y: 56, w: 96, h: 48 });
  assert.deepEqual(placeCell({ w: 32, h: 64 }, 96, 104), { x: 22, y: 0, w: 52, h: 104 });
});
