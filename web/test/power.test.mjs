import assert from "node:assert/strict";
import { describe, it } from "node:test";

const { powInt } = await import("../src/shared/power.js");

describe("whole-number powers", () => {
  it("multiply in the program's order, to the last bit", () => {
    // The program's own tests hold the same figures.
    const cases = [
      [1.136, 50, 587.3765022281661],
      [1.07, 123, 4113.435153940649],
      [1.1, 7, 1.9487171000000012],
      [2, 10, 1024],
      [1.15, 200, 1379012080495.5928],
      [1.09, 1100, 1.4762086122466852e41],
      [1.136, 0, 1],
    ];
    for (const [base, n, want] of cases) assert.equal(powInt(base, n), want, `${base}^${n}`);
  });
});
