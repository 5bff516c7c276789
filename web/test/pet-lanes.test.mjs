import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  chosenGap,
  denSpot,
  displayAt,
  effectiveScale,
  laneWalked,
  laneWorld,
  ledgePoint,
  neighbourGap,
  startAnchor,
  topBarHeight,
  windowFrame,
} from "../src/pet/lanes.js";
import { drawActivity, makeState, step } from "../src/pet/model.js";
import { makeRandom } from "../src/pet/random.js";
import { ROW, animation, fixedRandom, grid, input, runUntil, tuning } from "./pet-fixtures.mjs";

// The fixture grid pet: extents -46 .. 44 at k 1, its first row 160 high, its highest row top 50.
const sheet = grid();
const near = (actual, expected, eps = 1e-6) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${actual} ≉ ${expected}`);
const screen = (over = {}) => ({
  x: 0,
  y: 0,
  w: 1920,
  h: 1080,
  wx: 0,
  wy: 0,
  ww: 1920,
  wh: 1040,
  scale: 1,
  dock: null,
  ...over,
});
const bottom = (display, k = 0.5, over = {}) => laneWorld({ lane: "bottom", display, sheet, k, ...over });

describe("the bottom lane", () => {
  it("is the work area, its top lowered by the window margin and the highest row", () => {
    // k 0.5: cell 96 × 104, margin round(0.34 × 104) = 35, highest row top 50 × 0.5.
    assert.deepEqual(bottom(screen()), { dock: null, left: 0, right: 1920, top: 60, floor: 1040 });
    const second = screen({ x: 1920, w: 1280, h: 1024, wx: 1920, wy: 28, ww: 1280, wh: 996 });
    assert.deepEqual(bottom(second), { dock: null, left: 1920, right: 3200, top: 88, floor: 1024 });
  });

  it("falls back to 1440 × 900 without a display, or with one that misses a number", () => {
    const fallback = { dock: null, left: 0, right: 1440, top: 71 + 50, floor: 900 };
    assert.deepEqual(bottom(null, 1), fallback);
    for (const broken of [{ wh: NaN }, { wx: undefined }, { ww: "1920" }, { y: Infinity }]) {
      const d = screen(broken);
      assert.equal(displayAt([d], 10, 10), null);
      assert.deepEqual(bottom(displayAt([d], 10, 10), 1), fallback);
      assert.deepEqual(bottom(d, 1), fallback);
    }
  });

  it("finds the display nearest to a point, the first of equals winning", () => {
    const left = screen();
    const right = screen({ x: 1920, w: 1280 });
    const broken = screen({ x: NaN });
    assert.equal(displayAt([broken, left, right], 2000, 500), right);
    assert.equal(displayAt([left, right], 1920, 500), left);
    assert.equal(displayAt([left, right], 5000, -300), right);
    assert.equal(displayAt([], 0, 0), null);
    assert.equal(displayAt(undefined, 0, 0), null);
  });

  it("places the window around the anchor, with the margin above the cell", () => {
    const s = makeState(500, 1040);
    assert.deepEqual(windowFrame(s, sheet, 0.5, "bottom"), {
      x: 452,
      y: 1040 - 100 - 35,
      w: 96,
      h: 104 + 35,
    });
    assert.deepEqual(startAnchor(452, 940, sheet, 0.5), { ax: 500, ay: 1040 });
    assert.deepEqual(windowFrame(s, sheet, 0.5, "top"), { x: 452, y: 940, w: 96, h: 104 });
    s.row = ROW.jump;
    assert.equal(
      windowFrame(s, sheet, 0.5, "bottom").y,
      1040 - 100 - 35,
      "every row stands on the cell's bottom",
    );
    assert.deepEqual(windowFrame(makeState(10, 10), sheet, 1e-9, "bottom"), { x: 10, y: 10, w: 1, h: 1 });
  });
});

describe("effective scale and raised lanes", () => {
  const bar = screen({ wy: 30, wh: 1050 });
  // [case, lane, den, pen, display, scale, k]
  const cases = [
    ["bottom lane, grid", "bottom", null, null, bar, 0.5, 0.5],
    ["top bar of 30 points", "top", null, null, bar, 0.5, 29 / 160],
    ["top bar under 10 points counts 24", "top", null, null, screen({ wy: 5 }), 0.5, 23 / 160],
    ["a small scale is not raised", "top", null, null, bar, 0.1, 0.1],
    ["pen", "top", null, { x: 0, y: 0, w: 800, h: 20, gaps: [] }, bar, 1, 20 / 160],
    [
      "den",
      "notch",
      { left: 0, right: 400, top: 0, floor: 32, hideLeft: 100, hideRight: 300 },
      null,
      bar,
      1,
      31 / 160,
    ],
    [
      "a den of no height",
      "notch",
      { left: 0, right: 400, top: 0, floor: 0, hideLeft: 100, hideRight: 300 },
      null,
      bar,
      1,
      0.01,
    ],
    ["no display", "top", null, null, null, 0.7, 0.7],
    ["a scale that is not a number", "bottom", null, null, bar, NaN, 1],
  ];
  for (const [name, lane, den, pen, display, scale, k] of cases) {
    it(name, () => near(effectiveScale({ scale, sheet, lane, den, pen, display }), k));
  }

  it("scales an animation by its unit", () => {
    near(effectiveScale({ scale: 0.5, sheet: animation(), lane: "bottom" }), 1);
  });

  it("walks the top bar when the notch lane has no den", () => {
    assert.equal(laneWalked("notch", null), "top");
    assert.equal(laneWalked("notch", { left: 0, right: NaN }), "top");
    assert.equal(
      laneWalked("notch", { left: 0, right: 1, top: 0, floor: 1, hideLeft: 0, hideRight: 1 }),
      "notch",
    );
    assert.equal(laneWalked("sideways", null), "bottom");
  });

  it("gives the top bar, a pen's gap or the den as the world", () => {
    const k = 29 / 160;
    assert.deepEqual(laneWorld({ lane: "top", display: bar, sheet, k }), {
      dock: null,
      left: 0,
      right: 1920,
      top: 0,
      floor: 30,
    });
    const pen = { x: 100, y: 0, w: 1000, h: 24, gaps: [] };
    assert.deepEqual(laneWorld({ lane: "top", pen, display: bar, sheet, k }), {
      dock: null,
      left: 100,
      right: 1100,
      top: 0,
      floor: 24,
    });
    const den = { left: 700, right: 1220, top: 0, floor: 32, hideLeft: 860, hideRight: 1060 };
    assert.deepEqual(laneWorld({ lane: "notch", den, display: bar, sheet, k }), {
      dock: null,
      left: 700,
      right: 1220,
      top: 0,
      floor: 32,
    });
  });
});

describe("the dock", () => {
  // At k 0.5 the pet is 45 wide: a dock needs 67.5 points free on both sides.
  for (const [name, dock, over, docked] of [
    ["with room on both sides", { left: 800, right: 1100 }, {}, true],
    ["too near the left edge", { left: 60, right: 1100 }, {}, false],
    ["too near the right edge", { left: 800, right: 1860 }, {}, false],
    ["dock edges off", { left: 800, right: 1100 }, { dockEdges: false }, false],
    ["gravity off", { left: 800, right: 1100 }, { gravity: false }, false],
    ["a dock with a missing number", { left: 800 }, {}, false],
  ]) {
    it(`${name}: ${docked ? "a raised stretch on the display's bottom" : "none"}`, () => {
      const world = bottom(screen({ dock }), 0.5, over);
      if (docked) assert.deepEqual([world.dock, world.floor], [{ left: 800, right: 1100, top: 1040 }, 1080]);
      else assert.deepEqual([world.dock, world.floor], [null, 1040]);
    });
  }

  const world = bottom(screen({ dock: { left: 800, right: 1100 } }));
  // At k 0.5: extents -23 .. 22, cell width 96.
  const dockInput = input({ world, scale: 0.5 });

  it("has ledge points short of it, and at its edges", () => {
    near(ledgePoint(world.dock, 500, 1, -23, 22, 96), 800 - 22 - 19.2);
    near(ledgePoint(world.dock, 1500, -1, -23, 22, 96), 1100 + 23 + 19.2);
    assert.equal(ledgePoint(world.dock, 900, 1, -23, 22, 96), 1100);
    assert.equal(ledgePoint(world.dock, 900, -1, -23, 22, 96), 800);
    assert.equal(ledgePoint(world.dock, 500, -1, -23, 22, 96), null);
  });

  it("cuts a walk towards it at the ledge, and jumps at once from there", () => {
    const s = makeState(700, 1080);
    s.modeDuration = 0;
    step(s, dockInput, sheet, fixedRandom(0));
    assert.equal(s.mode, "walk");
    near(s.walkTarget, 758.8);
    assert.equal(s.intent, "ledge");
    const atLedge = makeState(758.5, 1080);
    atLedge.modeDuration = 0;
    step(atLedge, dockInput, sheet, fixedRandom(0));
    assert.equal(atLedge.mode, "fall");
  });

  const walkingToLedge = (ax, ay, walkTarget) =>
    Object.assign(makeState(ax, ay), {
      mode: "walk",
      row: ROW.runRight,
      walkTarget,
      intent: "ledge",
      modeTime: 1000,
    });

  it("jumps up landing 0.2 cell widths inside, and off clear of the edge", () => {
    const up = walkingToLedge(740, 1080, 758.8);
    runUntil(up, dockInput, sheet, fixedRandom(0), (p) => p.mode === "land");
    // The launch aims at 800 + 23 + 19.2; stepping every 16 ms lands a few points short.
    assert.equal(up.ay, 1040);
    near(up.ax, 800 + 23 + 19.2, 5);
    assert.ok(up.ax - 23 > 800, "wholly on the dock");

    const off = walkingToLedge(1000, 1040, 1100);
    runUntil(off, dockInput, sheet, fixedRandom(0), (p) => p.mode === "land");
    assert.equal(off.ay, 1080);
    near(off.ax, 1100 + 23 + 19.2, 5);
    assert.ok(off.ax - 23 > 1100, "clear of the dock");
  });

  it("bounces off the dock's side when thrown into it", () => {
    const s = makeState(780, 1070);
    Object.assign(s, { mode: "fall", row: ROW.jump, vx: 2000, vy: 0 });
    step(s, dockInput, sheet, fixedRandom(0));
    assert.equal(s.ax, 799.5);
    assert.ok(s.vx < 0);
  });

  it("lifts a pet that walked into the dock's side onto it with a jump", () => {
    const s = makeState(810, 1080);
    step(s, dockInput, sheet, fixedRandom(0));
    assert.equal(s.mode, "fall");
    assert.ok(s.vy < 0);
  });
});

describe("top-bar gaps", () => {
  // At k 0.15 the pet is 13.5 wide (extents -6.9 .. 6.6) and its cell 28.8.
  const k = 0.15;
  const gaps = [
    { left: 0, right: 300 },
    { left: 400, right: 410 },
    { left: 600, right: 1000 },
  ];
  const gapWorld = (g) => ({ left: g.left, right: g.right, top: 0, floor: 24, dock: null });
  const gapInput = (world) => input({ world, scale: k, gaps });
  const pen = { x: 0, y: 0, w: 1000, h: 24, gaps };
  // As the page does: the world is the gap nearest to the pet at each step.
  const penInput = (s) => () => gapInput(laneWorld({ lane: "top", pen, sheet, k, ax: s.ax }));

  it("walks the nearest gap it fits in, else the widest", () => {
    assert.equal(chosenGap(gaps, 405, -6.9, 6.6), 0);
    assert.equal(chosenGap(gaps, 650, -6.9, 6.6), 2);
    assert.equal(
      chosenGap(
        [
          { left: 0, right: 5 },
          { left: 10, right: 22 },
        ],
        0,
        -6.9,
        6.6,
      ),
      1,
    );
    assert.equal(chosenGap([], 0, -6.9, 6.6), -1);
    assert.deepEqual(laneWorld({ lane: "top", pen, sheet, k, ax: 405 }), {
      dock: null,
      ...gapWorld(gaps[0]),
    });
  });

  it("never counts a gap narrower than the pet as a neighbour", () => {
    assert.equal(neighbourGap(gaps, gapWorld(gaps[0]), 1, 13.5), gaps[2]);
    assert.equal(neighbourGap(gaps, gapWorld(gaps[0]), -1, 13.5), null);
    assert.equal(neighbourGap(gaps, gapWorld(gaps[2]), -1, 13.5), gaps[0]);
  });

  it("hops across to the next gap from the end of its own, rising the bar's height less 3", () => {
    const s = makeState(293.4, 24);
    s.modeDuration = 0;
    step(s, gapInput(gapWorld(gaps[0])), sheet, fixedRandom(0));
    assert.equal(s.mode, "hop");
    near(s.hop.to, 606.9 + 0.2 * 28.8);
    assert.equal(s.hop.height, 21);
    let highest = 0;
    runUntil(s, penInput(s), sheet, fixedRandom(0), (p) => {
      highest = Math.max(highest, p.lift);
      return p.mode !== "hop";
    });
    near(highest, 21, 0.5);
    assert.deepEqual([s.mode, s.lift], ["land", 0]);
    near(s.ax, 606.9 + 0.2 * 28.8);
  });

  it("walks to the end of its gap to hop from there", () => {
    const s = makeState(100, 24);
    s.modeDuration = 0;
    step(s, gapInput(gapWorld(gaps[0])), sheet, fixedRandom(0));
    assert.deepEqual([s.mode, s.intent, s.walkTarget], ["walk", "hop", 300 - 6.6]);
  });

  it("hops a stray pet back into its gap, but does not push one out of a narrow gap", () => {
    const stray = makeState(350, 24);
    step(stray, gapInput(gapWorld(gaps[0])), sheet, fixedRandom(0));
    assert.equal(stray.mode, "hop");
    near(stray.hop.to, 293.4);
    const narrow = makeState(405, 24);
    step(narrow, gapInput(gapWorld(gaps[1])), sheet, fixedRandom(0));
    assert.notEqual(narrow.mode, "hop");
  });
});

describe("the den", () => {
  const k = 31 / 160;
  const den = {
    left: 700,
    right: 1220,
    top: 0,
    floor: 32,
    hideLeft: 860,
    hideRight: 1060,
    open: false,
    duck: false,
    hot: false,
  };
  const denWorld = { left: 700, right: 1220, top: 0, floor: 32, dock: null };
  const denInput = (over = {}, inp = {}) =>
    input({ world: denWorld, scale: k, den: { ...den, ...over }, ...inp });
  // At this k: extents -8.9 .. 8.5, so the anchor ranges over 708.9 .. 1211.5.
  const extL = -46 * k;
  const extR = 44 * k;

  it("has spots inside, peeking and on the porches", () => {
    const rnd = fixedRandom(0.5);
    const spot = (name, d = den) => denSpot(name, d, 700 - extL, 1220 - extR, extL, extR, rnd);
    near(spot("inside"), (860 - extL + 1060 - extR) / 2);
    assert.equal(spot("peekLeft"), 860);
    near(spot("porchLeft"), (700 - extL + 860 - extR) / 2);
    near(spot("porchRight"), (1060 - extL + 1220 - extR) / 2);
    near(spot("porchRight", { ...den, hideRight: 1300 }), 1220 - extR, 1e-9);
    near(spot("inside", { ...den, hideLeft: 900, hideRight: 905 }), (900 - extL + 905 - extR) / 2);
  });

  it("hangs more often and longer when the den is hot; never when it is open or asks to duck", () => {
    const s = makeState(960, 32);
    const share = (over) => {
      const rnd = makeRandom(11);
      let n = 0;
      for (let i = 0; i < 20000; i++) n += drawActivity(s, denInput(over), sheet, rnd) === "hang";
      return n / 20000;
    };
    near(share({}), 0.07 / 1.04, 0.01);
    near(share({ hot: true }), 0.5 / 1.47, 0.01);
    assert.equal(share({ open: true }), 0);
    assert.equal(share({ duck: true }), 0);
    const hanging = makeState(960, 32);
    hanging.modeDuration = 0;
    step(hanging, denInput({ hot: true }), sheet, fixedRandom(0.99));
    assert.equal(hanging.mode, "hang");
    assert.equal(hanging.modeDuration, 7000 + 0.99 * 7000);
  });

  it("sinks by its own height while hanging; an opening den ends the hang at once", () => {
    const s = makeState(960, 32);
    Object.assign(s, { mode: "hang", row: ROW.jump, homeY: 32, modeDuration: 5000, modeTime: 2000 });
    step(s, denInput(), sheet, fixedRandom(0));
    near(s.ay, 32 + 156 * k);
    step(s, denInput({ open: true }), sheet, fixedRandom(0));
    assert.deepEqual([s.mode, s.ay], ["idle", 32]);
  });

  for (const [r, intent] of [
    [0.9, "rest"],
    [0.99, "hang"],
  ]) {
    it(`walks inside to ${intent} when it chose so outside`, () => {
      const s = makeState(750, 32);
      s.modeDuration = 0;
      s.sinceInteraction = 1e6;
      step(s, denInput({}, { tuning: tuning({ mood: "sad" }) }), sheet, fixedRandom(r));
      assert.deepEqual([s.mode, s.intent, s.dir], ["walk", intent, 1]);
      assert.ok(s.walkTarget >= 860 - extL && s.walkTarget <= 1060 - extR);
      runUntil(s, denInput(), sheet, fixedRandom(r), (p) => p.mode !== "walk");
      assert.equal(s.mode, intent);
    });
  }

  it("idles instead when it cannot get inside a hiding zone narrower than itself", () => {
    const s = makeState(960, 32);
    s.modeDuration = 0;
    s.sinceInteraction = 1e6;
    step(
      s,
      denInput({ hideLeft: 955, hideRight: 965 }, { tuning: tuning({ mood: "sad" }) }),
      sheet,
      fixedRandom(0.9),
    );
    assert.equal(s.mode, "idle");
  });

  it("ducks: a hanging pet comes back up, an idle one outside walks inside", () => {
    const hanging = makeState(960, 40);
    Object.assign(hanging, { mode: "hang", row: ROW.jump, homeY: 32, modeDuration: 5000, modeTime: 2000 });
    step(hanging, denInput({ duck: true }), sheet, fixedRandom(0));
    assert.deepEqual([hanging.mode, hanging.ay], ["idle", 32]);
    const outside = makeState(750, 32);
    step(outside, denInput({ duck: true }), sheet, fixedRandom(0));
    assert.deepEqual([outside.mode, outside.intent, outside.walkTarget], ["walk", null, 860 - extL]);
    const inside = makeState(960, 32);
    step(inside, denInput({ duck: true }), sheet, fixedRandom(0));
    assert.equal(inside.mode, "idle");
  });

  it("dashes to the far porch and jumps there; without a den it just jumps", () => {
    const s = makeState(800, 32);
    step(s, denInput({}, { events: [{ type: "command", command: "dash" }] }), sheet, fixedRandom(0));
    assert.deepEqual([s.mode, s.dir, s.intent, s.walkTarget], ["walk", 1, "jump", 1060 - extL]);
    runUntil(s, denInput(), sheet, fixedRandom(0), (p) => p.mode !== "walk");
    assert.equal(s.mode, "jump");
    const plain = makeState(800, 800);
    step(plain, input({ events: [{ type: "command", command: "dash" }] }), sheet, fixedRandom(0));
    assert.equal(plain.mode, "jump");
  });
});

describe("top bar height", () => {
  it("is the distance down to the work area, or 24 under 10 points", () => {
    assert.equal(topBarHeight(screen({ y: 100, wy: 128 })), 28);
    assert.equal(topBarHeight(screen({ wy: 9 })), 24);
  });
});
