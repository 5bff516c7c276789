import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  alertText,
  createFitter,
  earWidthFor,
  ears,
  msToNextTick,
  shapeOf,
  statusText,
  windowSize,
} from "../src/notch/island.js";

const view = (over = {}) => ({
  notchW: 200,
  notchH: 32,
  open: { kind: "closed" },
  status: null,
  badge: null,
  alert: null,
  ...over,
});

describe("notch island", () => {
  it("draws the closed notch, its ears and the open island", () => {
    const cases = [
      [view(), { w: 200, h: 32, r: 12, s: 0 }],
      [view({ notchH: 20 }), { w: 200, h: 20, r: 10, s: 0 }],
      [view({ badge: "bell" }), { w: 352, h: 32, r: 12, s: 5 }],
      [view({ alert: { kind: "hot" } }), { w: 352, h: 32, r: 12, s: 5 }],
      [view({ open: { kind: "panel" } }), { w: 400, h: 332, r: 22, s: 10 }],
      [view({ notchW: 300, open: { kind: "nudge", nudge: {} } }), { w: 452, h: 332, r: 22, s: 10 }],
    ];
    for (const [v, shape] of cases) assert.deepEqual(shapeOf(v, 76, 300), shape, JSON.stringify(v));
    assert.deepEqual(windowSize({ w: 400, h: 332, s: 10 }), { w: 420, h: 332 });
    assert.equal(earWidthFor(20), 76);
    assert.equal(earWidthFor(60.2), 87);
  });

  it("grows the window first, then fits it exactly 400 ms later", async () => {
    const sent = [];
    const drawn = [];
    const timers = [];
    const fitter = createFitter({
      fit: (f) => sent.push(f),
      draw: (s) => drawn.push(s.w),
      later: (fn, ms) => timers.push({ fn, ms, live: true }) - 1,
      cancel: (id) => (timers[id].live = false),
    });
    const runTimers = () => {
      for (const t of timers.splice(0)) if (t.live) t.fn();
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

    await fitter.change({ w: 200, h: 32, r: 12, s: 0 });
    runTimers();
    await settle();
    assert.deepEqual(sent, [
      { w: 228, h: 46, band: 200 },
      { w: 200, h: 32, band: 200 },
    ]);

    sent.length = 0;
    await fitter.change({ w: 480, h: 300, r: 22, s: 10 });
    assert.deepEqual(sent, [{ w: 528, h: 314, band: 480 }], "200 × 32 → 500 × 300 first asks 528 × 314");
    assert.equal(drawn.at(-1), 480, "drawn once that call returned");
    assert.equal(timers[0].ms, 400);
    runTimers();
    await settle();
    assert.deepEqual(sent.at(-1), { w: 500, h: 300, band: 480 });

    // Shrinking keeps the larger window (only the band moves) until the exact fit; a newer shape
    // cancels the pending exact fit, and a fit that asks nothing new is not sent.
    sent.length = 0;
    await fitter.change({ w: 200, h: 32, r: 12, s: 0 });
    assert.deepEqual(sent, [{ w: 500, h: 300, band: 200 }]);
    await fitter.change({ w: 200, h: 32, r: 12, s: 0 });
    assert.equal(sent.length, 1);
    runTimers();
    await settle();
    assert.deepEqual(sent.at(-1), { w: 200, h: 32, band: 200 });
    assert.equal(sent.length, 2, "the first exact fit was cancelled by the second change");
  });

  it("writes and ticks the ears' time", () => {
    const now = 1_767_225_600_000;
    const stopwatch = { kind: "stopwatch", elapsedMs: 61_000, since: now };
    assert.equal(statusText(stopwatch, now), "1:01");
    assert.equal(statusText({ ...stopwatch, since: now - 3_540_000 }, now), "1:00:01");
    const paused = { kind: "countdown", icon: "tomato", endsAt: null, left: 61 };
    assert.equal(statusText(paused, now), "1:01");
    assert.equal(msToNextTick(paused, now), null, "a paused countdown does not tick");
    const running = { kind: "countdown", icon: "hourglass", endsAt: now / 1000 + 61, left: 0 };
    assert.equal(statusText(running, now - 400), "1:02", "seconds are rounded up");
    assert.equal(statusText(running, now + 70_000), "0:00", "never below zero");
    assert.equal(msToNextTick(running, now - 400), 405, "on the whole second of the end, plus 5 ms");
    assert.equal(msToNextTick(running, now), 1005);
    assert.equal(msToNextTick(running, now + 61_000), null, "ran out");
    assert.equal(msToNextTick({ ...stopwatch, since: now - 300 }, now), 705);
    assert.equal(msToNextTick(null, now), null);
  });

  it("puts alert, badge and status into the two ears", () => {
    const status = { kind: "countdown", icon: "tomato", endsAt: null, left: 5 };
    assert.deepEqual(ears(view({ status })), {
      left: { kind: "status", icon: "tomato" },
      right: { kind: "time", icon: null },
    });
    assert.deepEqual(ears(view({ status, badge: "drop" })), {
      left: { kind: "badge", icon: "drop" },
      right: { kind: "time", icon: "tomato" },
    });
    assert.deepEqual(ears(view({ badge: "drop", alert: { kind: "call" } })), {
      left: { kind: "alert", icon: "phone" },
      right: { kind: "alert", text: "On air", tone: "bad" },
    });
    assert.deepEqual(ears(view({ status: { kind: "stopwatch", elapsedMs: 0, since: 0 } })).left, {
      kind: "status",
      icon: "stopwatch",
    });
    assert.deepEqual(alertText({ kind: "charging", percent: 80 }), { text: "80%", tone: "good" });
    assert.deepEqual(alertText({ kind: "charging", percent: null }), { text: "Charging", tone: "good" });
    assert.deepEqual(alertText({ kind: "hot" }), { text: "Hot", tone: "warn" });
  });
});
