// Long random lives: thousands of seeds, each with a random pet, ground and stream of events, inputs
// and broken values, checking after every step that the pet's numbers stay finite, its mode and frame
// are ones it can be in, and it stays in its world (centred in one narrower than itself).
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  FALLBACK_WORLD,
  LEAST_SCALE,
  MOST_SCALE,
  displayAt,
  effectiveScale,
  isCoordinate,
  laneWalked,
  laneWorld,
  validDen,
} from "../src/pet/lanes.js";
import { DEFAULT_TUNING, makeState, step } from "../src/pet/model.js";
import { makeRandom } from "../src/pet/random.js";
import { buildSheet } from "../src/pet/sheet.js";
import { STANDARD_FRAMES, animationEntry, gridEntry } from "./pet-fixtures.mjs";

const MODES = new Set([
  "idle",
  "walk",
  "pause",
  "wave",
  "jump",
  "rest",
  "wake",
  "look",
  "grabbed",
  "fall",
  "land",
  "eat",
  "play",
  "hang",
  "hop",
]);
const NUMBERS = [
  "ax",
  "ay",
  "vx",
  "vy",
  "frame",
  "frameTime",
  "loops",
  "modeTime",
  "modeDuration",
  "walkTarget",
  "speed",
  "stride",
  "homeY",
  "sinceInteraction",
  "waveCooldown",
  "tilt",
  "lift",
];
const JUNK = [NaN, Infinity, -Infinity, "12", null, undefined, 1e308, -1e308, {}, -0];

const pick = (r, list) => list[Math.floor(r.next() * list.length)];
const chance = (r, p) => r.next() < p;
// Mostly plausible numbers, now and then something that is not one.
const number = (r, lo, hi) => (chance(r, 0.04) ? pick(r, JUNK) : r.uniform(lo, hi));

const VALID_ENTRIES = [
  gridEntry(),
  gridEntry({ version: 1 }),
  gridEntry({ runFacing: { row1: "left", row2: "left", base: 2 } }),
  animationEntry(),
  animationEntry({ faces: "left", delays: [40, 300] }),
];

const manyRows = (row) => STANDARD_FRAMES.map(() => ({ ...row }));
const BROKEN_ENTRIES = [
  ["no rows", { ...gridEntry(), rows: [] }],
  ["rows not a list", { ...gridEntry(), rows: "rows" }],
  ["0 frames", gridEntry({ rows: manyRows({ frames: 0, top: 40, bottom: 200, left: 50, right: 140 }) })],
  [
    "10^6 frames on the grid",
    gridEntry({ rows: manyRows({ frames: 1e6, top: 40, bottom: 200, left: 50, right: 140 }) }),
  ],
  ["10^6 frames in an animation", animationEntry({ frames: 1e6 })],
  ["delays of 0", animationEntry({ delays: [0, 0, 0, 0, 0, 0] })],
  ["delays of -1", animationEntry({ delays: [-1, -1, -1] })],
  ["delays of 10^9", animationEntry({ delays: [1e9, 1e9, 1e9, 1e9, 1e9, 1e9] })],
  ["delays that are not numbers", animationEntry({ delays: ["90", null, NaN, Infinity, {}, []] })],
  ["cellH 0", animationEntry({ cellH: 0 })],
  [
    "strings for numbers",
    {
      ...animationEntry(),
      layout: { kind: "animation", cellW: "96", cellH: "104", cols: "3", delays: "90" },
      rows: [{ frames: "6", top: "1", bottom: "9", left: "0", right: "9" }],
    },
  ],
  [
    "strings for the grid's numbers",
    gridEntry({ rows: manyRows({ frames: "6", top: "40", bottom: "200", left: "50", right: "140" }) }),
  ],
  [
    "bounds upside down and outside the cell",
    gridEntry({ rows: manyRows({ frames: 6, top: 500, bottom: -1e308, left: 1e308, right: -40 }) }),
  ],
  ["no entry at all", null],
];

function randomTuning(r) {
  const t = { ...DEFAULT_TUNING };
  t.wander = !chance(r, 0.15);
  t.activity = pick(r, ["calm", "normal", "lively", "frantic"]);
  t.walkSpeed = pick(r, ["slow", "normal", "fast", undefined]);
  t.gravity = !chance(r, 0.15);
  t.look = pick(r, ["near", "normal", "far", undefined]);
  t.paused = chance(r, 0.1);
  t.stay = chance(r, 0.1);
  t.mood = pick(r, ["ok", "happy", "hungry", "tired", "bored", "sad"]);
  return chance(r, 0.02) ? pick(r, [null, undefined, DEFAULT_TUNING]) : t;
}

function randomDisplay(r) {
  const x = r.uniform(-2000, 2000);
  const y = r.uniform(-500, 500);
  const w = r.uniform(200, 3000);
  const h = r.uniform(200, 2000);
  const bar = r.uniform(0, 40);
  const d = { x, y, w, h, wx: x, wy: y + bar, ww: w, wh: h - bar - r.uniform(0, 60), scale: 1, dock: null };
  if (chance(r, 0.3)) {
    const left = r.uniform(x, x + w);
    d.dock = { left, right: left + r.uniform(0, w / 2) };
  }
  if (chance(r, 0.1)) d[pick(r, ["x", "y", "w", "h", "wx", "wy", "ww", "wh"])] = pick(r, JUNK);
  return d;
}

function randomDen(r) {
  const left = r.uniform(0, 1000);
  const right = left + r.uniform(0, 600);
  const hideLeft = r.uniform(left, right);
  const den = {
    left,
    right,
    top: 0,
    floor: r.uniform(0, 40),
    hideLeft,
    hideRight: r.uniform(hideLeft, right + 50),
    open: chance(r, 0.2),
    duck: chance(r, 0.2),
    hot: chance(r, 0.3),
  };
  if (chance(r, 0.05)) den[pick(r, ["left", "floor", "hideRight"])] = pick(r, JUNK);
  return den;
}

function randomPen(r) {
  const x = r.uniform(0, 500);
  const w = r.uniform(0, 2000);
  const gaps = [];
  let at = x;
  while (at < x + w && gaps.length < 6) {
    const left = at + r.uniform(0, 200);
    const right = left + r.uniform(0, 400);
    gaps.push(chance(r, 0.05) ? { left, right: pick(r, JUNK) } : { left, right });
    at = right;
  }
  return { x, y: 0, w, h: r.uniform(5, 40), gaps };
}

function randomWorld(r) {
  if (chance(r, 0.05)) return { left: pick(r, JUNK), right: 100, top: 0, floor: 100 };
  const left = r.uniform(-1000, 1000);
  const top = r.uniform(-200, 500);
  const world = {
    left,
    right: left + pick(r, [r.uniform(0, 60), r.uniform(60, 3000)]),
    top,
    floor: top + r.uniform(0, 1500),
    dock: null,
  };
  const width = world.right - world.left;
  // A dock as the bottom lane makes one: well clear of both ends, its top within the world.
  if (width > 1500 && chance(r, 0.3)) {
    const left = world.left + r.uniform(0.35, 0.5) * width;
    const right = left + r.uniform(0, 0.15) * width;
    world.dock = {
      left,
      right,
      top: world.floor - r.uniform(0, Math.min(100, (world.floor - world.top) / 2)),
    };
  }
  return world;
}

// The ground of one life: a function from the state to the world, scale and lane inputs of a step.
function randomGround(r, sheet, kind) {
  const scale = chance(r, 0.05) ? pick(r, JUNK) : r.uniform(0.25, 1.5);
  const dockEdges = !chance(r, 0.2);
  let displays = Array.from({ length: Math.floor(r.uniform(0, 3)) }, () => randomDisplay(r));
  let den = randomDen(r);
  let pen = randomPen(r);
  let fixed = randomWorld(r);
  return {
    change() {
      if (kind === "direct") fixed = randomWorld(r);
      else if (kind === "bottom")
        displays = Array.from({ length: Math.floor(r.uniform(0, 3)) }, () => randomDisplay(r));
      else if (kind === "notch") den = chance(r, 0.1) ? null : randomDen(r);
      else pen = randomPen(r);
    },
    inputs(s, tuning) {
      if (kind === "direct") return { world: fixed, scale };
      const lane = laneWalked(kind === "bottom" ? "bottom" : kind === "top" ? "top" : "notch", den);
      const display = displayAt(displays, s.ax, s.ay - 1);
      const gravity = tuning?.gravity === true || lane !== "bottom";
      const k = effectiveScale({ scale, sheet, lane, den, pen: lane === "top" ? pen : null, display });
      const world = laneWorld({
        lane,
        display,
        den,
        pen: lane === "top" ? pen : null,
        sheet,
        k,
        dockEdges,
        gravity,
        ax: s.ax,
      });
      return {
        world,
        scale: k,
        den: lane === "notch" ? den : null,
        gaps: lane === "top" ? pen.gaps : null,
        tuning: tuning && lane !== "bottom" ? { ...tuning, gravity: true } : tuning,
      };
    },
  };
}

function randomEvent(r, s) {
  switch (
    pick(r, [
      "grab",
      "release",
      "release",
      "tap",
      "eat",
      "play",
      "refuse",
      "floor",
      "command",
      "command",
      "junk",
    ])
  ) {
    case "grab":
      return { type: "grab" };
    case "release":
      return { type: "release", vx: number(r, -3000, 3000), vy: number(r, -3000, 3000) };
    case "tap":
      return { type: "tap" };
    case "eat":
      return { type: "eat" };
    case "play":
      return { type: "play" };
    case "refuse":
      return { type: "refuse" };
    case "floor":
      return { type: "floor", from: chance(r, 0.7) ? s.ay : number(r, -500, 2000) };
    case "command":
      return {
        type: "command",
        command: pick(r, ["wave", "jump", "dash", "sleep", "wake", "bedtime", "fly", null]),
      };
    default:
      return pick(r, [null, "grab", 5, { type: "teleport" }, { type: "release" }]);
  }
}

const extents = (sheet, s, k) => sheet.extents(s.row, sheet.flippedFor(s.row, s.dir), k, {});
const validWorld = (w) => w && ["left", "right", "top", "floor"].every((key) => isCoordinate(w[key]));

// A fall is checked once its physics has run (the step it starts in may end before it does); while
// it rises from below the floor (thrown up after a drag down there) only its sides are.
function checkState(s, sheet, inp, where, wasFalling = false) {
  // Messages are built only for a failure: this runs after every one of about two million steps.
  const ok = (condition, message) => condition || assert.fail(`${where}: ${message()}`);
  ok(MODES.has(s.mode), () => `mode ${s.mode}`);
  ok(Number.isInteger(s.row) && s.row >= 0 && s.row <= 10, () => `row ${s.row}`);
  for (const key of NUMBERS) ok(Number.isFinite(s[key]), () => `${key} = ${s[key]} in ${s.mode}`);
  ok(
    Number.isInteger(s.frame) && s.frame >= 0 && s.frame < sheet.frames(s.row),
    () => `frame ${s.frame} in ${s.mode}`,
  );
  if (s.mode === "grabbed" || s.mode === "hang" || s.mode === "hop") return;

  const world = validWorld(inp.world) ? inp.world : FALLBACK_WORLD;
  const k =
    Number.isFinite(inp.scale) && inp.scale > 0 ? Math.min(MOST_SCALE, Math.max(LEAST_SCALE, inp.scale)) : 1;
  const e = extents(sheet, s, k);
  const eps = 1e-6 * (1 + Math.abs(s.ax) + Math.abs(s.ay) + Math.abs(world.left) + Math.abs(world.right));
  const dock =
    world.dock && ["left", "right", "top"].every((key) => isCoordinate(world.dock[key])) ? world.dock : null;
  const floorAt = (x) => (dock && x >= dock.left && x <= dock.right ? dock.top : world.floor);
  const narrow = world.right - world.left < e.right - e.left;
  const info = () =>
    `${s.mode} at (${s.ax}, ${s.ay}) in ${JSON.stringify(world)}, extents ${JSON.stringify(e)}`;
  const inside = () => s.ax + e.left >= world.left - eps && s.ax + e.right <= world.right + eps;
  if (s.mode === "fall") {
    if (!wasFalling) return;
    if (s.vy >= 0) ok(s.ay <= world.floor + eps, info);
    if (!narrow) ok(inside(), info);
    return;
  }
  if (narrow) ok(Math.abs(s.ax - ((world.left + world.right) / 2 - (e.left + e.right) / 2)) <= eps, info);
  else ok(inside(), info);
  ok(s.ay <= floorAt(s.ax) + eps, info);
  if (world.top + e.height <= floorAt(s.ax)) ok(s.ay >= world.top + e.height - eps, info);
}

// One life of `steps` steps; the seed decides everything.
function live(seed, entry, steps) {
  const r = makeRandom(seed);
  const rnd = makeRandom(seed ^ 0x5bd1e995);
  const sheet = buildSheet(entry ?? pick(r, VALID_ENTRIES), chance(r, 0.3));
  const kind = pick(r, ["direct", "bottom", "top", "notch"]);
  const ground = randomGround(r, sheet, kind);
  let tuning = randomTuning(r);
  const s = makeState(number(r, -1000, 3000), number(r, -500, 2000));
  let asleep = false;
  for (let i = 0; i < steps; i++) {
    if (chance(r, 0.01)) tuning = randomTuning(r);
    if (chance(r, 0.01)) asleep = !asleep;
    const events = [];
    if (chance(r, 0.01)) {
      const before = ground.inputs(s, tuning).world;
      ground.change();
      events.push({ type: "floor", from: before?.floor ?? s.ay });
    }
    while (chance(r, 0.08)) events.push(randomEvent(r, s));
    const lane = ground.inputs(s, tuning);
    const inp = {
      dt: chance(r, 0.9)
        ? pick(r, [16, 16, 17, 33, r.uniform(0, 1050)])
        : pick(r, [0, 5000, 60000, NaN, -16, "16"]),
      world: lane.world,
      scale: lane.scale,
      cursor: chance(r, 0.4)
        ? { x: s.ax + r.uniform(-800, 800), y: s.ay + r.uniform(-800, 300) }
        : chance(r, 0.05)
          ? { x: NaN, y: 0 }
          : null,
      hovering: chance(r, 0.05),
      drag:
        s.mode === "grabbed" && chance(r, 0.9)
          ? { ax: number(r, -500, 3000), ay: number(r, -500, 2000), vx: number(r, -3000, 3000) }
          : null,
      asleep,
      events,
      tuning: lane.tuning !== undefined ? lane.tuning : tuning,
      mover: chance(r, 0.02) ? { end: pick(r, ["arrived", "wall", null, "lost"]) } : null,
      den: lane.den ?? null,
      gaps: lane.gaps ?? null,
    };
    const wasFalling = s.mode === "fall";
    step(s, inp, sheet, rnd);
    checkState(s, sheet, inp, `seed ${seed} step ${i}`, wasFalling);
  }
  return s;
}

describe("property: random lives", () => {
  it("3000 seeds of 300 steps keep every pet finite, in a known mode and frame, and in its world", () => {
    const modes = new Set();
    for (let seed = 1; seed <= 3000; seed++) modes.add(live(seed, undefined, 300).mode);
    assert.ok(modes.size >= 8, `lives end in varied modes: ${[...modes].join(", ")}`);
  });
});

describe("broken library entries", () => {
  for (const [name, entry] of BROKEN_ENTRIES) {
    it(`${name}: a usable sheet, and 200 lives of 300 steps stay sound`, () => {
      const sheet = buildSheet(entry);
      for (let row = 0; row <= 10; row++) {
        const frames = sheet.frames(row);
        assert.ok(Number.isInteger(frames) && frames >= 1, `frames of row ${row}: ${frames}`);
        for (const f of [0, frames - 1]) {
          const ms = sheet.frameMs(row, f);
          assert.ok(Number.isFinite(ms) && ms > 0, `delay of ${row}/${f}: ${ms}`);
          const origin = sheet.cellOrigin(sheet.cellIndex(row, f));
          assert.ok(Number.isFinite(origin.x) && Number.isFinite(origin.y));
        }
      }
      assert.ok(Number.isFinite(sheet.unit) && sheet.unit > 0);
      for (let seed = 1; seed <= 200; seed++) live(seed * 7919, entry, 300);
    });
  }
});

describe("broken grounds", () => {
  it("a world or den with a number missing is never walked on", () => {
    const sheet = buildSheet(gridEntry());
    const s = makeState(100, 100);
    const broken = [
      { world: { left: NaN, right: 100, top: 0, floor: 100 } },
      { world: null, scale: NaN },
      { world: { left: 0, right: 500, top: 0, floor: 400, dock: { left: 100, right: NaN, top: 300 } } },
      {
        world: { left: 0, right: 500, top: 0, floor: 40 },
        den: { left: 0, right: 500, top: 0, floor: 40, hideLeft: NaN, hideRight: 300, duck: true },
      },
    ];
    const rnd = makeRandom(3);
    for (let i = 0; i < 2000; i++) {
      const inp = { dt: 16, events: [], tuning: DEFAULT_TUNING, ...broken[i % broken.length] };
      const wasFalling = s.mode === "fall";
      step(s, inp, sheet, rnd);
      checkState(s, sheet, inp, `input ${i % broken.length}`, wasFalling);
      assert.ok(!validDen(inp.den) || s.mode !== "hang");
    }
  });
});
