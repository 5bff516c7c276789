import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { failureText, keyEffect, makeAdder, stepIndex } from "../src/capture/box.js";

describe("capture box keys", () => {
  it("maps the keys of the field", () => {
    assert.equal(keyEffect({ key: "Tab" }), "next");
    assert.equal(keyEffect({ key: "Tab", shiftKey: true }), "previous");
    assert.equal(keyEffect({ key: "Enter" }), "add");
    assert.equal(keyEffect({ key: "Enter", isComposing: true }), null, "an input method's Enter is its own");
    assert.equal(keyEffect({ key: "Escape" }), "hide");
    assert.equal(keyEffect({ key: "a" }), null);
  });
  it("wraps around the candidates both ways", () => {
    assert.equal(stepIndex(2, 1, 3), 0);
    assert.equal(stepIndex(0, -1, 3), 2);
    assert.equal(stepIndex(0, 1, 0), 0);
  });
});

describe("capture box adding", () => {
  it("sends one command for two quick adds", async () => {
    let calls = 0;
    let release;
    const adder = makeAdder(() => {
      calls++;
      return new Promise((r) => (release = r));
    });
    const seen = [];
    const first = adder.add(
      { command: "x" },
      { onStart: () => seen.push("start"), onDone: () => seen.push("done") },
    );
    const second = await adder.add({ command: "x" }, { onStart: () => seen.push("again") });
    assert.equal(second, false);
    assert.equal(adder.busy, true);
    release();
    assert.equal(await first, true);
    assert.equal(calls, 1);
    assert.deepEqual(seen, ["start", "done"]);
    assert.equal(adder.busy, false, "the guard is released");
    assert.equal(await adder.add({ command: "x" }, {}), false, "an Enter after the addition adds nothing");
    adder.unlock();
    void adder.add({ command: "x" }, {}); // runs at once; its answer never comes in this test
    assert.equal(calls, 2, "a changed line adds again");
  });
  it("keeps the failure's text and releases the guard", async () => {
    const adder = makeAdder(() => Promise.reject("Write what to do."));
    let message;
    assert.equal(await adder.add({}, { onFail: (m) => (message = m) }), false);
    assert.equal(message, "Write what to do.");
    assert.equal(adder.busy, false);
    assert.equal(failureText(new Error("gone")), "gone");
  });
  it("does nothing without a candidate", async () => {
    const adder = makeAdder(() => assert.fail("no call"));
    assert.equal(await adder.add(null, {}), false);
  });
});
