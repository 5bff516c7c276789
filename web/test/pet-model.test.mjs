import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  ACTIVITIES,
  ENDLESS,
  drawActivity,
  makeState,
  moodOf,
  msToNextFrame,
  step,
} from "../src/pet/model.js";
import { makeRandom, randomSeed } from "../src/pet/random.js";
import {
  ROW,
  WORLD,
  animation,
  fixedRandom,
  grid,
  input,
  runUntil,
  standing,
  tuning,
} from "./pet-fixtures.mjs";

// The fixture grid pet at k 1: extents -46 .. 44, idle height 160, cell width 192; in WORLD its
// anchor ranges over 46 .. 956 and its top walking speed is 0.55 × 192 = 105.6 points a second.
const near = (actual, expected, eps = 1e-6) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${actual} ≉ ${expected}`);

describe("the random source", () => {
  it("replays the same numbers for a seed, each in [0, 1)", () => {
    const a = makeRandom(99);
    const b = makeRandom(99);
    const c = makeRandom(100);
    const xs = Array.from({ length: 1000 }, () => a.next());
    assert.deepEqual(
      xs,
      Array.from({ length: 1000 }, () => b.next()),
    );
    assert.notDeepEqual(
      xs.slice(0, 5),
      Array.from({ length: 5 }, () => c.next()),
    );
    assert.ok(xs.every((x) => x >= 0 && x < 1));
    assert.ok(Math.abs(xs.reduce((sum, x) => sum + x, 0) / 1000 - 0.5) < 0.05);
    const seed = randomSeed();
    assert.ok(Number.isInteger(seed) && seed >= 0 && seed < 2 ** 32);
  });
});

describe("mood", () => {
  const cases = [
    [null, "ok"],
    [{ food: 11, energy: 90, fun: 90 }, "sad"],
    [{ food: 90, energy: 10, fun: 9 }, "sad"],
    [{ food: 90, energy: 24, fun: 90 }, "tired"],
    [{ food: 29, energy: 24.9, fun: 90 }, "tired"],
    [{ food: 29, energy: 90, fun: 20 }, "hungry"],
    [{ food: 60, energy: 90, fun: 24 }, "bored"],
    [{ food: 51, energy: 51, fun: 71 }, "happy"],
    [{ food: 50, energy: 51, fun: 71 }, "ok"],
    [{ food: 80, energy: 85, fun: 70 }, "ok"],
  ];
  for (const [needs, mood] of cases)
    it(`${JSON.stringify(needs)} is ${mood}`, () => assert.equal(moodOf(needs), mood));
});

describe("choosing the next activity", () => {
  const sheet = grid();
  const draws = (
    n,
    { seed = 2024, since = 60000, ...over } = {},
    s = standing(500, { sinceInteraction: since }),
  ) => {
    const rnd = makeRandom(seed);
    const inp = input({ tuning: tuning(over) });
    return Array.from({ length: n }, () => drawActivity(s, inp, sheet, rnd));
  };

  // A fixed seed gives a fixed sequence of choices (60 s after the last interaction).
  const golden = [
    ["calm", "ok", "jump think review think waiting review idle walk"],
    ["calm", "tired", "rest rest rest rest wave rest waiting idle"],
    ["normal", "ok", "wave review waiting review idle review walk walk"],
    ["normal", "happy", "wave think review review idle review walk walk"],
    ["normal", "hungry", "think review waiting review waiting waiting idle walk"],
    ["normal", "bored", "wave review review review waiting review idle walk"],
    ["normal", "sad", "rest rest rest rest review rest waiting idle"],
    ["lively", "ok", "wave review waiting review walk waiting walk walk"],
    ["lively", "tired", "rest rest rest rest wave rest waiting walk"],
  ];
  for (const [activity, mood, names] of golden) {
    it(`seed 2024, ${activity} and ${mood}: ${names}`, () =>
      assert.equal(draws(8, { activity, mood }).join(" "), names));
  }

  // Shares over many draws follow the weights × mood factors (expected weights worked out by hand).
  const shares = [
    [
      "normal, ok, 60 s",
      { activity: "normal", mood: "ok" },
      {
        walk: 0.45,
        idle: 0.15,
        waiting: 0.12,
        review: 0.08,
        think: 0.08,
        wave: 0.05,
        jump: 0.04,
        rest: 0.13,
      },
    ],
    [
      "lively, happy",
      { activity: "lively", mood: "happy" },
      {
        walk: 0.696,
        idle: 0.08,
        waiting: 0.08,
        review: 0.06,
        think: 0.06,
        wave: 0.14,
        jump: 0.14,
        rest: 0.1,
      },
    ],
    [
      "calm, sad, staying",
      { activity: "calm", mood: "sad", stay: true },
      { idle: 0.25, waiting: 0.3, review: 0.1, think: 0.1, rest: 0.57 },
    ],
    [
      "normal, tired, 10 s",
      { activity: "normal", mood: "tired", since: 10000 },
      {
        walk: 0.1575,
        idle: 0.225,
        waiting: 0.12,
        review: 0.08,
        think: 0.08,
        wave: 0.05,
        jump: 0.012,
        rest: 0.32,
      },
    ],
  ];
  for (const [name, over, weights] of shares) {
    it(`draws in proportion to the weights: ${name}`, () => {
      const n = 40000;
      const counts = Object.fromEntries(ACTIVITIES.map((a) => [a, 0]));
      for (const a of draws(n, { seed: 7, ...over })) counts[a] += 1;
      const total = Object.values(weights).reduce((a, b) => a + b, 0);
      for (const a of ACTIVITIES) near(counts[a] / n, (weights[a] ?? 0) / total, 0.012);
    });
  }

  it("needs 45 s without a grab or tap to rest, unless tired or sad", () => {
    assert.ok(!draws(3000, { since: 44000 }).includes("rest"));
    assert.ok(draws(3000, { since: 44000, mood: "tired" }).includes("rest"));
    const grabbed = standing();
    step(grabbed, input({ events: [{ type: "grab" }] }), sheet, fixedRandom());
    assert.equal(grabbed.sinceInteraction, 0);
  });

  it("a sad pet never waves or jumps by choice; a paused pet only idles", () => {
    const sad = new Set(draws(5000, { mood: "sad" }));
    assert.ok(!sad.has("wave") && !sad.has("jump"));
    const s = standing(500, { modeDuration: 0 });
    step(s, input({ tuning: tuning({ paused: true }) }), sheet, fixedRandom(0));
    assert.equal(s.mode, "idle");
    assert.equal(s.modeDuration, 2000);
  });

  // What each drawn name starts: with a fixed random number r, the draw picks the name whose share covers r.
  for (const [r, mode, row, over] of [
    [0, "walk", ROW.runRight, {}],
    [0, "idle", ROW.idle, { stay: true }],
    [0.62, "pause", ROW.waiting, {}],
    [0.78, "pause", ROW.review, {}],
    [0.86, "pause", ROW.think, {}],
    [0.93, "wave", ROW.wave, {}],
    [0.98, "jump", ROW.jump, {}],
    [0.99, "rest", ROW.rest, { since: 60000 }],
  ]) {
    it(`a draw of ${r} starts ${mode}`, () => {
      const { since = 0, ...tun } = over;
      const s = standing(500, { modeDuration: 0, sinceInteraction: since });
      step(s, input({ tuning: tuning(tun) }), sheet, fixedRandom(r));
      assert.equal(s.mode, mode);
      assert.equal(s.row, row);
    });
  }
});

describe("physics", () => {
  const sheet = grid();

  it("a fall from 300 points lands on the floor, then the pet stands", () => {
    const s = makeState(500, 500);
    const landed = runUntil(s, input(), sheet, fixedRandom(), (p) => p.mode === "land");
    assert.ok(landed > 0 && landed < 100);
    assert.equal(s.ay, WORLD.floor);
    assert.equal(s.vy, 0);
    runUntil(s, input(), sheet, fixedRandom(), (p) => p.mode === "idle");
    assert.equal(s.ay, WORLD.floor);
  });

  it("falls no faster than 2000 points a second, its sideways speed halving every 1.39 s", () => {
    const s = standing(500, { mode: "fall", row: ROW.jump, ay: 200, vx: 100 });
    runUntil(s, input({ dt: 50, world: { ...WORLD, floor: 1e5 } }), sheet, fixedRandom(), () => false, 20);
    assert.equal(s.vy, 2000);
    near(s.vx, 100 * Math.exp(-0.5));
  });

  it("a landing faster than 1200 bounces once, keeping 30 % up and 60 % across", () => {
    const s = standing(500, { mode: "fall", row: ROW.jump, ay: 790, vy: 1300, vx: 100 });
    step(s, input(), sheet, fixedRandom());
    assert.equal(s.mode, "fall");
    assert.equal(s.ay, 800);
    near(s.vy, -(1300 + 40) * 0.3);
    near(s.vx, 100 * Math.exp(-0.008) * 0.6);
    assert.equal(s.bounced, true);
    // The second landing stops the pet, however fast.
    s.vy = 1500;
    s.ay = 799;
    step(s, input(), sheet, fixedRandom());
    assert.equal(s.mode, "land");
    assert.equal(s.ay, 800);
  });

  it("bounces off the walls and the ceiling with 35 % of the speed", () => {
    const s = standing(60, { mode: "fall", row: ROW.jump, ay: 400, vx: -1000, vy: -2000 });
    step(s, input({ world: { ...WORLD, top: 300 } }), sheet, fixedRandom());
    assert.equal(s.ax, 46);
    near(s.vx, 1000 * Math.exp(-0.008) * 0.35);
    assert.equal(s.ay, 300 + 156, "the jump row stands 156 points high");
    near(s.vy, (2000 - 40) * 0.35);
  });

  // [pet's height, release vy, mode after the release]
  for (const [ay, vy, mode] of [
    [800, -60, "fall"],
    [800, -40, "land"],
    [799.5, 0, "land"],
    [700, 0, "fall"],
  ]) {
    it(`a release at ${ay} with vy ${vy} ${mode === "fall" ? "throws" : "lands"}`, () => {
      const s = standing(500, { ay });
      step(s, input({ events: [{ type: "grab" }] }), sheet, fixedRandom());
      step(s, input({ events: [{ type: "release", vx: 0, vy }] }), sheet, fixedRandom());
      assert.equal(s.mode, mode);
      if (mode === "land") assert.equal(s.frame, 5 - 2);
    });
  }

  it("without gravity a released pet stays where it was let go", () => {
    const s = standing(500, { ay: 400 });
    const floating = input({ tuning: tuning({ gravity: false }) });
    step(s, { ...floating, events: [{ type: "grab" }] }, sheet, fixedRandom());
    step(s, { ...floating, events: [{ type: "release", vx: 0, vy: -500 }] }, sheet, fixedRandom());
    assert.equal(s.mode, "idle");
    assert.equal(s.modeDuration, 2000);
    runUntil(s, floating, sheet, fixedRandom(), () => false, 50);
    assert.equal(s.ay, 400);
    assert.equal(s.homeY, 400);
  });

  it("a dragged pet follows the drag anchor, tilted by its speed", () => {
    const s = standing();
    step(s, input({ events: [{ type: "grab" }] }), sheet, fixedRandom());
    step(s, input({ drag: { ax: 123, ay: 456, vx: 1000 } }), sheet, fixedRandom());
    assert.deepEqual([s.mode, s.row, s.ax, s.ay], ["grabbed", ROW.wave, 123, 456]);
    near(s.tilt, 0.14);
    step(s, input({ drag: { ax: 123, ay: 456, vx: -100 } }), sheet, fixedRandom());
    near(s.tilt, -0.04);
  });
});

describe("walking", () => {
  const sheet = grid();
  const walker = (over = {}) =>
    standing(500, { mode: "walk", row: ROW.runRight, dir: 1, walkTarget: 900, modeTime: 0, ...over });

  it("ramps up over 250 ms", () => {
    const s = walker();
    step(s, input({ dt: 125 }), sheet, fixedRandom());
    near(s.speed, 52.8);
    near(s.ax, 506.6);
    step(s, input({ dt: 125 }), sheet, fixedRandom());
    near(s.speed, 105.6);
  });

  // [remaining distance, tuning, speed]
  for (const [remaining, over, speed] of [
    [200, {}, 105.6],
    [15, {}, 52.8],
    [3, {}, 105.6 * 0.3],
    [200, { mood: "tired" }, 105.6 * 0.7],
    [200, { walkSpeed: "fast" }, 105.6 * 1.6],
    [200, { walkSpeed: "slow", mood: "tired" }, 105.6 * 0.6 * 0.7],
  ]) {
    it(`walks at ${speed.toFixed(2)} with ${remaining} points to go and ${JSON.stringify(over)}`, () => {
      const s = walker({ ax: 900 - remaining, modeTime: 1000 });
      step(s, input({ tuning: tuning(over) }), sheet, fixedRandom());
      near(s.speed, speed);
    });
  }

  it("arrives on its target and idles for 2 s", () => {
    const s = walker({ ax: 880, modeTime: 1000 });
    assert.ok(runUntil(s, input(), sheet, fixedRandom(), (p) => p.mode !== "walk") > 0);
    assert.deepEqual([s.mode, s.modeDuration], ["idle", 2000]);
    assert.ok(Math.abs(s.ax - 900) <= 0.5);
  });

  it("ends a walk at the world's edge and idles for 0.9 s", () => {
    const s = walker({ ax: 900, walkTarget: 5000, modeTime: 1000 });
    runUntil(s, input(), sheet, fixedRandom(), (p) => p.mode !== "walk");
    assert.deepEqual([s.mode, s.modeDuration], ["idle", 900]);
    assert.ok(s.ax + 44 <= 1000 && s.ax + 44 >= 999.5, `${s.ax}`);
  });

  it("shows one run cycle of the grid per 0.55 cell widths", () => {
    const s = walker({ modeTime: 1000 });
    for (let i = 0; i < 40; i++) {
      step(s, input({ dt: 20 + (i % 7) }), sheet, fixedRandom());
      assert.equal(s.frame, Math.floor((s.ax - 500 + 1e-9) / 13.2) % 8);
    }
  });

  it("stops when it may not walk, and waves at a hovering cursor", () => {
    const staying = walker();
    step(staying, input({ tuning: tuning({ stay: true }) }), sheet, fixedRandom());
    assert.deepEqual([staying.mode, staying.modeDuration], ["idle", 1500]);
    const hovered = walker();
    step(hovered, input({ hovering: true }), sheet, fixedRandom());
    assert.equal(hovered.mode, "wave");
    assert.equal(hovered.waveCooldown, 15000);
  });

  it("turns a walk shorter than half a cell width round", () => {
    // Random 0: the walk is drawn, 1.5 cell widths long, heading right where only 10 points are left.
    const s = standing(946, { modeDuration: 0 });
    step(s, input(), sheet, fixedRandom(0));
    assert.deepEqual([s.mode, s.dir, s.row, s.walkTarget], ["walk", -1, ROW.runLeft, 946 - 288]);
  });

  it("does not walk where the anchor has less than half a cell width of room", () => {
    const s = standing(76, { modeDuration: 0 });
    step(s, input({ world: { ...WORLD, right: 150 } }), sheet, fixedRandom(0));
    assert.deepEqual([s.mode, s.modeDuration], ["idle", 2000]);
  });

  it("a staying pet never walks by choice but still waves and falls", () => {
    const stay = input({ tuning: tuning({ stay: true }) });
    const s = standing(500, { ay: 700 });
    step(s, stay, sheet, makeRandom(1));
    assert.equal(s.mode, "fall");
    const seen = new Set();
    runUntil(s, stay, sheet, makeRandom(2), (p) => seen.add(p.mode) && false, 20000);
    assert.ok(seen.has("pause") && !seen.has("walk"), [...seen].join());
    const hovered = standing();
    step(hovered, { ...stay, hovering: true }, sheet, makeRandom(3));
    assert.equal(hovered.mode, "wave");
  });
});

describe("looking at the cursor", () => {
  const sheet = grid();
  // The fixture pet at (500, 800) has its eye at (500, 680).
  const at = (deg, r = 200) => ({
    x: 500 + r * Math.sin((deg * Math.PI) / 180),
    y: 680 - r * Math.cos((deg * Math.PI) / 180),
  });

  for (const [deg, row, frame] of [
    [0, ROW.lookA, 0],
    [90, ROW.lookA, 4],
    [168, ROW.lookA, 7],
    [180, ROW.lookB, 0],
    [225, ROW.lookB, 2],
    [350, ROW.lookA, 0],
  ]) {
    it(`looks at ${deg}° with row ${row} frame ${frame}`, () => {
      const s = standing();
      step(s, input({ cursor: at(deg) }), sheet, fixedRandom());
      assert.deepEqual([s.mode, s.row, s.frame], ["look", row, frame]);
    });
  }

  it("only looks within its range, on a version-2 sheet, with looking on", () => {
    const cases = [
      [grid(), "near", 190, "look"],
      [grid(), "near", 200, "idle"],
      [grid(), "far", 1100, "look"],
      [grid(), undefined, 100, "idle"],
      [grid({ version: 1 }), "far", 100, "idle"],
      [animation(), "far", 100, "idle"],
    ];
    for (const [sh, look, r, mode] of cases) {
      const s = standing();
      step(s, input({ cursor: at(90, r), tuning: tuning({ look }) }), sh, fixedRandom());
      assert.equal(s.mode, mode, `${look} at ${r}`);
    }
  });

  it("keeps its direction until the cursor is more than 18° off its centre", () => {
    const s = standing();
    step(s, input({ cursor: at(90) }), sheet, fixedRandom());
    assert.equal(s.lookIndex, 4);
    step(s, input({ cursor: at(107) }), sheet, fixedRandom());
    assert.equal(s.lookIndex, 4);
    step(s, input({ cursor: at(72) }), sheet, fixedRandom());
    assert.equal(s.lookIndex, 4);
    step(s, input({ cursor: at(109) }), sheet, fixedRandom());
    assert.equal(s.lookIndex, 5);
    step(s, input({ cursor: at(355) }), sheet, fixedRandom());
    assert.equal(s.lookIndex, 0);
  });

  it("gets bored after 12 s and looks again only once the cursor leaves that point", () => {
    const still = input({ dt: 100, cursor: at(90), tuning: tuning({ stay: true }) });
    const s = standing();
    const steps = runUntil(s, still, sheet, fixedRandom(0), (p) => p.mode === "idle");
    assert.equal(steps, 122, "looking began in the first step");
    assert.deepEqual(s.boredAt, at(90));
    assert.equal(
      runUntil(s, still, sheet, fixedRandom(0), (p) => p.mode === "look", 300),
      -1,
    );
    step(s, { ...still, cursor: { x: at(90).x + 1, y: at(90).y } }, sheet, fixedRandom(0));
    assert.equal(s.mode, "look");
    assert.equal(s.boredAt, null);
  });

  it("waves at a hovering cursor instead, or goes idle during the cooldown", () => {
    const s = standing();
    step(s, input({ cursor: at(90) }), sheet, fixedRandom());
    step(s, input({ cursor: at(90), hovering: true }), sheet, fixedRandom());
    assert.equal(s.mode, "wave");
  });
});

describe("clamping into the world", () => {
  const sheet = grid();
  for (const [name, world, start, ax, ay] of [
    ["left edge", WORLD, [-100, 800], 46, 800],
    ["right edge", WORLD, [2000, 800], 956, 800],
    ["below the floor", WORLD, [500, 900], 500, 800],
    ["narrower than the pet: centred", { ...WORLD, left: 0, right: 60 }, [0, 800], 31, 800],
    ["narrower, elsewhere", { ...WORLD, left: 300, right: 310 }, [900, 800], 306, 800],
  ]) {
    it(name, () => {
      const s = standing(start[0], { ay: start[1] });
      step(s, input({ world }), sheet, fixedRandom());
      assert.deepEqual([s.ax, s.ay], [ax, ay]);
    });
  }

  it("keeps a pet without gravity and its resting height below the top", () => {
    const s = standing(500, { ay: 100, homeY: 50 });
    step(
      s,
      input({ world: { ...WORLD, top: 20 }, tuning: tuning({ gravity: false }) }),
      sheet,
      fixedRandom(),
    );
    assert.equal(s.mode, "idle");
    assert.equal(s.ay, 180);
    assert.equal(s.homeY, 180);
  });
});

describe("a change of the floor", () => {
  const sheet = grid();
  // [new floor under the pet at 800, mode after the step, the jump's start speed]; the fall's
  // first step adds 2500 × 0.016 to a jump's speed.
  for (const [floor, mode, vy] of [
    [795, "idle", 0],
    [808, "fall", 0],
    [791, "fall", -300 + 40],
    [809, "fall", -Math.sqrt(5000 * 9) + 40],
    [900, "fall", -Math.sqrt(5000 * 100) + 40],
  ]) {
    it(`to ${floor}: ${mode}${vy ? " up" : ""}`, () => {
      const s = standing();
      step(
        s,
        input({ world: { ...WORLD, floor }, events: [{ type: "floor", from: 800 }] }),
        sheet,
        fixedRandom(),
      );
      assert.equal(s.mode, mode);
      near(s.vy, vy);
      if (floor === 795) assert.equal(s.ay, 795, "a higher floor within 8 points lifts the pet at once");
      runUntil(s, input({ world: { ...WORLD, floor } }), sheet, fixedRandom(), (p) => p.mode === "idle");
      assert.equal(s.ay, floor);
    });
  }

  it("is ignored when the pet does not stand on the old floor, or is busy", () => {
    const s = standing(500, { ay: 790, mode: "rest", row: ROW.rest, modeDuration: 1e9 });
    step(
      s,
      input({ world: { ...WORLD, floor: 700 }, events: [{ type: "floor", from: 800 }] }),
      sheet,
      fixedRandom(),
    );
    assert.equal(s.mode, "rest");
  });
});

describe("the animation layout", () => {
  const sheet = animation();
  // At k 2 its idle row is 180 points high: it jumps at sqrt(2 × 2500 × 90).
  const k2 = (over = {}) => input({ scale: 2, ...over });

  it("never chooses rest or wave", () => {
    const rnd = makeRandom(5);
    for (const mood of ["happy", "tired", "sad", "ok"]) {
      const s = standing(500, { sinceInteraction: 1e6 });
      for (let i = 0; i < 2000; i++) {
        const name = drawActivity(s, k2({ tuning: tuning({ mood }) }), sheet, rnd);
        assert.ok(name !== "rest" && name !== "wave", `${mood}: ${name}`);
      }
    }
  });

  it("ignores sleep and bedtime", () => {
    for (const command of ["sleep", "bedtime"]) {
      const s = standing();
      step(s, k2({ events: [{ type: "command", command }] }), sheet, fixedRandom());
      assert.equal(s.mode, "idle");
    }
  });

  it("jumps up keeping its frame, only with gravity, and never bounces", () => {
    const s = standing(500, { frame: 3, frameTime: 20 });
    step(s, k2({ events: [{ type: "command", command: "jump" }] }), sheet, fixedRandom());
    assert.equal(s.mode, "fall");
    assert.equal(s.bounced, true);
    assert.equal(s.row, ROW.idle);
    near(s.vy, -Math.sqrt(5000 * 90) + 2500 * 0.016);
    runUntil(s, k2(), sheet, fixedRandom(), (p) => p.mode !== "fall");
    assert.deepEqual([s.mode, s.ay], ["idle", 800]);

    const floating = standing();
    step(
      floating,
      k2({ events: [{ type: "tap" }], tuning: tuning({ gravity: false }) }),
      sheet,
      fixedRandom(),
    );
    assert.deepEqual([floating.mode, floating.vy], ["idle", 0]);
  });

  it("turns play into a jump at once, or into idling without gravity", () => {
    const s = standing();
    step(s, k2({ events: [{ type: "play" }] }), sheet, fixedRandom());
    assert.equal(s.mode, "fall");
    const floating = standing();
    step(
      floating,
      k2({ events: [{ type: "play" }], tuning: tuning({ gravity: false }) }),
      sheet,
      fixedRandom(0),
    );
    assert.deepEqual([floating.mode, floating.modeDuration], ["idle", 2000]);
  });

  it("eats with the idle row and then jumps, or idles without gravity", () => {
    const s = standing();
    const floating = k2({ tuning: tuning({ gravity: false }) });
    step(s, { ...floating, events: [{ type: "eat" }] }, sheet, fixedRandom(0));
    assert.deepEqual([s.mode, s.row, s.modeDuration], ["eat", ROW.idle, 2600]);
    runUntil(s, floating, sheet, fixedRandom(0), (p) => p.mode !== "eat");
    assert.equal(s.mode, "idle");
  });

  it("plays its frames with the layout's delays", () => {
    const s = standing();
    step(s, k2({ dt: 89 }), sheet, fixedRandom());
    assert.equal(s.frame, 0);
    step(s, k2({ dt: 1 }), sheet, fixedRandom());
    assert.equal(s.frame, 1);
    step(s, k2({ dt: 90 * 5 + 90 * 6 * 3 }), sheet, fixedRandom());
    assert.deepEqual([s.frame, s.loops], [0, 4]);
  });
});

describe("sleep, rest and waking", () => {
  const sheet = grid();
  const freeModes = [
    ["idle", ROW.idle],
    ["walk", ROW.runRight],
    ["pause", ROW.think],
    ["look", ROW.lookA],
    ["wave", ROW.wave],
    ["jump", ROW.jump],
    ["eat", ROW.think],
    ["play", ROW.jump],
  ];
  for (const [mode, row] of freeModes) {
    it(`asleep turns ${mode} into endless rest`, () => {
      const s = standing(500, { mode, row, walkTarget: 900 });
      step(s, input({ asleep: true }), sheet, fixedRandom());
      assert.deepEqual([s.mode, s.row, s.modeDuration], ["rest", ROW.rest, ENDLESS]);
    });
  }

  it("a grabbed pet is not put to sleep", () => {
    const s = standing();
    step(s, input({ events: [{ type: "grab" }], asleep: true }), sheet, fixedRandom());
    assert.equal(s.mode, "grabbed");
  });

  it("plays the rest row once, and when asleep clears wakes by playing it backwards", () => {
    const s = standing();
    const sleeping = input({ asleep: true, dt: 50 });
    runUntil(s, sleeping, sheet, fixedRandom(), () => false, 1000);
    assert.deepEqual([s.mode, s.frame, s.loops], ["rest", 7, 1]);
    assert.ok(msToNextFrame(s, sheet) > 1e300, "an endless rest has no next frame to wait for");
    const frames = [];
    runUntil(s, input({ dt: 16 }), sheet, fixedRandom(0), (p) => {
      if (p.mode === "wake" && frames.at(-1) !== p.frame) frames.push(p.frame);
      return p.mode !== "wake";
    });
    assert.deepEqual(frames, [7, 6, 5, 4, 3, 2, 1, 0]);
    assert.equal(s.mode, "idle");
  });

  it("wakes from the frame it reached when the rest had not played through", () => {
    const s = standing(500, { mode: "rest", row: ROW.rest, frame: 3, modeDuration: 60000 });
    step(s, input({ events: [{ type: "tap" }] }), sheet, fixedRandom());
    assert.deepEqual([s.mode, s.frame, s.sinceInteraction], ["wake", 3, 0]);
  });

  it("rests by command for a minute or an hour, and a tap in a free mode jumps", () => {
    for (const [command, ms] of [
      ["sleep", 60000],
      ["bedtime", 3600000],
    ]) {
      const s = standing();
      step(s, input({ events: [{ type: "command", command }] }), sheet, fixedRandom());
      assert.deepEqual([s.mode, s.modeDuration], ["rest", ms]);
      step(s, input({ events: [{ type: "command", command: "wake" }] }), sheet, fixedRandom());
      assert.equal(s.mode, "wake");
    }
    const s = standing();
    step(s, input({ events: [{ type: "tap" }] }), sheet, fixedRandom());
    assert.equal(s.mode, "jump");
  });
});

describe("care events", () => {
  const sheet = grid();
  it("eats with the think row, then jumps; refuses with a short wait; plays, then waves", () => {
    const s = standing();
    step(s, input({ events: [{ type: "eat" }] }), sheet, fixedRandom());
    assert.deepEqual([s.mode, s.row], ["eat", ROW.think]);
    runUntil(s, input(), sheet, fixedRandom(), (p) => p.mode !== "eat");
    assert.equal(s.mode, "jump");

    const refused = standing();
    step(refused, input({ events: [{ type: "refuse" }] }), sheet, fixedRandom());
    assert.deepEqual([refused.mode, refused.row, refused.modeDuration], ["pause", ROW.waiting, 1200]);

    const played = standing();
    step(played, input({ events: [{ type: "play" }] }), sheet, fixedRandom());
    assert.deepEqual([played.mode, played.row], ["play", ROW.jump]);
    runUntil(played, input(), sheet, fixedRandom(), (p) => p.mode !== "play");
    assert.equal(played.mode, "wave");
  });

  it("are ignored while grabbed or resting", () => {
    for (const mode of ["grabbed", "rest"]) {
      const s = standing(500, { mode, row: ROW.wave });
      step(
        s,
        input({ events: [{ type: "eat" }, { type: "play" }, { type: "refuse" }] }),
        sheet,
        fixedRandom(),
      );
      assert.equal(s.mode, mode);
    }
  });
});

describe("time to the next frame change", () => {
  const sheet = grid();
  for (const [name, over, ms] of [
    ["idle", { frameTime: 30 }, 150],
    ["wake", { mode: "wake", row: ROW.rest, frame: 4, frameTime: 14 }, 100],
    ["a jump's held last frame", { mode: "jump", row: ROW.jump, frame: 4, frameTime: 80 }, 200],
    [
      "a played-through rest",
      { mode: "rest", row: ROW.rest, frame: 7, loops: 1, modeTime: 1000, modeDuration: 61000 },
      60000,
    ],
  ]) {
    it(name, () => assert.equal(msToNextFrame(standing(500, over), sheet), ms));
  }
  it("uses the layout's delay on an animation", () => {
    assert.equal(msToNextFrame(standing(500, { frame: 2, frameTime: 10 }), animation()), 80);
  });
});
