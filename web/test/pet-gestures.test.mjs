import assert from "node:assert/strict";
import { describe, it, mock } from "node:test";

import {
  Debounce,
  Fling,
  Press,
  Stroke,
  cameToRest,
  clampScale,
  gripScale,
  wheelScale,
} from "../src/pet/gestures.js";
import { needsFrames, stepTime, timerWait } from "../src/pet/schedule.js";

const near = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} ≉ ${b}`);

describe("a press", () => {
  it("is a tap when it lifts within 250 ms having moved less than 4 points", () => {
    const cases = [
      [{ moves: [[100, 2, 2]], up: 249 }, { type: "tap" }],
      [{ moves: [], up: 250 }, null],
      [{ moves: [[50, 3.9, 0]], up: 60 }, { type: "tap" }],
    ];
    for (const [{ moves, up }, want] of cases) {
      const p = new Press(0, 0, 0, { ax: 0, ay: 0 });
      for (const [t, x, y] of moves) assert.equal(p.move(t, x, y), false);
      assert.deepEqual(p.release(up), want);
    }
  });

  it("becomes a drag at 4 points, carrying the anchor with the pointer, and is thrown on release", () => {
    const p = new Press(1000, 50, 50, { ax: 200, ay: 300 });
    assert.equal(p.move(1010, 52, 50), false);
    assert.equal(p.move(1020, 50, 54), true);
    assert.equal(p.move(1030, 60, 50), false);
    assert.deepEqual(p.drag(1030, 60, 40), { ax: 210, ay: 290, vx: (1000 * (10 / 0.03)) / 1000 });
    const r = p.release(1040);
    assert.equal(r.type, "release");
    near(r.vx, 10 / 0.03);
  });
});

describe("the throw speed", () => {
  it("is taken over the last 80 ms, capped at 3000 points per second", () => {
    const f = new Fling();
    f.add(0, 0, 0);
    f.add(100, 0, 0);
    f.add(150, 30, -40);
    const v = f.velocity(160);
    near(v.vx, 600);
    near(v.vy, -800);
    f.add(160, 1000, 0);
    const fast = f.velocity(160);
    near(Math.hypot(fast.vx, fast.vy), 3000);
    assert.ok(fast.vx > 0);
  });

  it("is zero with one recent sample, and with samples at the same time (never infinite)", () => {
    const f = new Fling();
    f.add(0, 0, 0);
    f.add(200, 50, 0);
    assert.deepEqual(f.velocity(210), { vx: 0, vy: 0 });
    const same = new Fling();
    same.add(5, 0, 0);
    same.add(5, 40, 40);
    assert.deepEqual(same.velocity(5), { vx: 0, vy: 0 });
  });

  it("keeps at most 12 samples", () => {
    const f = new Fling();
    for (let i = 0; i < 20; i++) f.add(i, i === 0 ? -1000 : 0, 0);
    assert.equal(f.samples.length, 12);
    assert.deepEqual(f.velocity(20), { vx: 0, vy: 0 });
  });
});

describe("petting", () => {
  it("takes 260 points over the pet within 2500 ms, at most once per 12 s", () => {
    const s = new Stroke();
    assert.equal(s.add(0, 200), false);
    assert.equal(s.add(2600, 100), false); // the stroke began anew
    assert.equal(s.add(2700, 160), true);
    assert.equal(s.add(2800, 300), false);
    assert.equal(s.add(14699, 300), false);
    assert.equal(s.add(14700, 10), true);
  });
});

describe("resizing", () => {
  it("follows the grip and the wheel, within 0.25 to 1.5", () => {
    near(gripScale(0.5, 20, -20, 100), 0.6);
    near(gripScale(1, -500, 0, 100), 0.1);
    near(wheelScale(1, -100), Math.exp(0.2));
    assert.deepEqual([0.1, 0.25, 0.8, 1.5, 3].map(clampScale), [0.25, 0.25, 0.8, 1.5, 1.5]);
  });
});

describe("coming to rest", () => {
  it("is leaving a move for a mode that stays put", () => {
    const cases = [
      ["walk", "idle", true],
      ["land", "idle", true],
      ["fall", "land", true],
      ["grabbed", "fall", false],
      ["hop", "fall", false],
      ["grabbed", "idle", true],
      ["idle", "pause", false],
      ["walk", "hang", false],
      ["walk", "wave", true],
    ];
    for (const [from, to, want] of cases) assert.equal(cameToRest(from, to), want, `${from} → ${to}`);
  });
});

describe("delays", () => {
  it("fire once, the given time after the last ask", () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      const fired = [];
      const timers = { setTimer: setTimeout, clearTimer: clearTimeout };
      let value = 0.5;
      const persist = new Debounce(800, () => fired.push(`persist ${value}`), timers);
      const scale = new Debounce(400, () => fired.push(`scale ${value}`), timers);
      persist.ask();
      scale.ask();
      mock.timers.tick(300);
      value = 0.6;
      scale.ask();
      mock.timers.tick(399);
      assert.deepEqual(fired, []);
      mock.timers.tick(1);
      assert.deepEqual(fired, ["scale 0.6"]);
      value = 2;
      persist.ask();
      assert.equal(persist.pending, true);
      mock.timers.tick(799);
      assert.deepEqual(fired, ["scale 0.6"]);
      mock.timers.tick(1);
      assert.deepEqual(fired, ["scale 0.6", "persist 2"]);
      assert.equal(persist.pending, false);
    } finally {
      mock.timers.reset();
    }
  });
});

describe("scheduling", () => {
  it("ticks with the display while the pet moves, is held or resized, or must resize", () => {
    const still = { mode: "idle", legRunning: false, pressed: false, resizing: false, sizeDirty: false };
    assert.equal(needsFrames(still), false);
    for (const mode of ["walk", "fall", "grabbed", "hang", "hop"])
      assert.equal(needsFrames({ ...still, mode }), true);
    assert.equal(needsFrames({ ...still, mode: "walk", legRunning: true }), false);
    for (const flag of ["pressed", "resizing", "sizeDirty"])
      assert.equal(needsFrames({ ...still, [flag]: true }), true);
  });

  it("otherwise sleeps until the earliest change, from 16 (33 with the saver) to 1000 ms", () => {
    const cases = [
      [{ nextFrame: 180 }, 180],
      [{ nextFrame: 180, gripLeft: 100 }, 116],
      [{ nextFrame: 180, bubbleNext: 40, hoverLeft: 90 }, 40],
      [{ nextFrame: Infinity }, 1000],
      [{ nextFrame: NaN, hoverLeft: 450 }, 450],
      [{ nextFrame: 2 }, 16],
      [{ nextFrame: 2, saver: true }, 33],
      [{ legRunning: true, nextFrame: 10 }, 250],
    ];
    for (const [v, want] of cases) assert.equal(timerWait(v), want, JSON.stringify(v));
  });

  it("steps by the real time, but not by much more than was expected", () => {
    assert.equal(stepTime(16, 16), 16);
    assert.equal(stepTime(5000, 16), 100);
    assert.equal(stepTime(5000, 1000), 1050);
    assert.equal(stepTime(-3, 16), 0);
  });
});
