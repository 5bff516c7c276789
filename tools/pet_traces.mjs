// Replays scripted pet lives through the pet page's behaviour (web/src/pet/model.js, lanes.js) and
// writes each as a trace: the script and, per tick, what the page's model made of it. The engine's
// tests replay the same scripts and must match every tick.
//   node tools/pet_traces.mjs write   writes tests/pets/engine/traces/*.json
//   node tools/pet_traces.mjs check   fails when a written trace no longer matches the page
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { DEFAULT_TUNING, makeState, msToNextFrame, step } from "../web/src/pet/model.js";
import { effectiveScale, laneWalked, laneWorld, windowFrame } from "../web/src/pet/lanes.js";
import { makeRandom } from "../web/src/pet/random.js";
import { buildSheet } from "../web/src/pet/sheet.js";

const ROOT = join(dirname(fileURLToPath(import.meta.url)), "..");
export const TRACE_DIR = join(ROOT, "tests/pets/engine/traces");

const FRAMES = [6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8];
const grid = (version = 2, runFacing = null) => ({
  key: "l_test",
  version,
  layout: { kind: "zarvo" },
  rows: FRAMES.slice(0, version === 2 ? 11 : 9).map((frames, i) => ({
    frames,
    top: 40 + i,
    bottom: 200,
    left: 50,
    right: 140,
  })),
  runFacing,
});
const animation = {
  key: "l_gif",
  version: 1,
  layout: {
    kind: "animation",
    cellW: 96,
    cellH: 104,
    cols: 3,
    delays: [90, 90, 120, 90, "x", 90],
    faces: "left",
  },
  rows: [{ frames: 6, top: 10, bottom: 100, left: 20, right: 70 }],
  runFacing: null,
};

const WORLD = { left: 0, right: 1000, top: 0, floor: 800, dock: null };
const DOCK_WORLD = {
  left: 0,
  right: 1600,
  top: 0,
  floor: 900,
  dock: { left: 500, right: 1100, top: 760 },
};
const DEN = {
  left: 600,
  right: 1000,
  top: 0,
  floor: 38,
  hideLeft: 740,
  hideRight: 860,
  open: false,
  hot: false,
  duck: false,
};

// Each script: a sheet, a seed, a start, and segments of ticks. A segment's `set` changes the input
// from then on, its `events` come with its first tick, and its `drag` moves the held pet in a line.
export const SCRIPTS = [
  {
    name: "walk_to_wall",
    seed: 7,
    entry: grid(2),
    start: { ax: 640, ay: 800 },
    base: {
      world: { ...WORLD, right: 700 },
      tuning: { activity: "lively", look: null },
    },
    segments: [
      { ticks: 700, dt: 16 },
      {
        ticks: 200,
        dt: 33,
        set: { tuning: { walkSpeed: "fast", mood: "tired", look: null } },
      },
    ],
  },
  {
    name: "throw_onto_ledge",
    seed: 11,
    entry: grid(1, { row1: "right", row2: "right", base: 1 }),
    start: { ax: 300, ay: 900 },
    base: { world: DOCK_WORLD },
    segments: [
      { ticks: 5, dt: 16, events: [{ type: "grab" }] },
      {
        ticks: 40,
        dt: 16,
        drag: { from: { ax: 300, ay: 880 }, to: { ax: 700, ay: 500 }, vx: 900 },
      },
      { ticks: 260, dt: 16, events: [{ type: "release", vx: 700, vy: -400 }] },
      { ticks: 3, dt: 16, events: [{ type: "grab" }] },
      {
        ticks: 10,
        dt: 16,
        drag: {
          from: { ax: 700, ay: 500 },
          to: { ax: 1500, ay: 300 },
          vx: 99999,
        },
      },
      {
        ticks: 200,
        dt: 16,
        events: [{ type: "release", vx: 5000, vy: "fast" }],
      },
      { ticks: 500, dt: 40 },
    ],
  },
  {
    name: "sleep_and_wake",
    seed: 3,
    entry: grid(2),
    start: { ax: 500, ay: 800 },
    base: { world: WORLD, tuning: { mood: "sad" } },
    segments: [
      { ticks: 20, dt: 16 },
      { ticks: 120, dt: 100, set: { asleep: true } },
      { ticks: 40, dt: 16, set: { asleep: false } },
      { ticks: 60, dt: 50, events: [{ type: "command", command: "sleep" }] },
      { ticks: 30, dt: 16, events: [{ type: "tap" }] },
      { ticks: 40, dt: 100, events: [{ type: "command", command: "bedtime" }] },
      { ticks: 40, dt: 16, events: [{ type: "command", command: "wake" }] },
      {
        ticks: 300,
        dt: 250,
        set: { tuning: { activity: "calm", mood: "tired" } },
      },
    ],
  },
  {
    name: "drag_across_displays",
    seed: 5,
    entry: grid(2, { row1: "left", row2: "right" }),
    start: { ax: 400, ay: 1040 },
    base: { world: { left: 0, right: 1920, top: 30, floor: 1040, dock: null } },
    segments: [
      { ticks: 10, dt: 16, events: [{ type: "grab" }] },
      {
        ticks: 60,
        dt: 16,
        drag: {
          from: { ax: 400, ay: 1000 },
          to: { ax: 2600, ay: 400 },
          vx: 1800,
        },
      },
      {
        ticks: 300,
        dt: 16,
        set: {
          world: { left: 1920, right: 3200, top: 0, floor: 1024, dock: null },
        },
        events: [{ type: "release", vx: 1200, vy: 200 }],
      },
      {
        ticks: 300,
        dt: 16,
        set: { tuning: { gravity: false } },
        events: [{ type: "grab" }, { type: "release" }],
      },
    ],
  },
  {
    name: "tap_storm",
    seed: 9,
    entry: animation,
    start: { ax: 500, ay: 800 },
    base: { world: WORLD, scale: 1.5 },
    segments: [
      ...Array.from({ length: 30 }, (_, i) => ({
        ticks: 3 + (i % 4),
        dt: 16,
        events: [{ type: i % 7 === 3 ? "eat" : i % 5 === 1 ? "play" : "tap" }],
      })),
      {
        ticks: 400,
        dt: 16,
        set: { tuning: { gravity: false } },
        events: [{ type: "tap" }, { type: "refuse" }],
      },
      { ticks: 300, dt: 33, set: { tuning: { gravity: true, mood: "happy" } } },
    ],
  },
  {
    name: "den_life",
    seed: 21,
    entry: grid(2),
    start: { ax: 650, ay: 38 },
    base: {
      world: { left: 600, right: 1000, top: 0, floor: 38, dock: null },
      den: DEN,
      scale: 0.18,
    },
    segments: [
      { ticks: 500, dt: 33 },
      { ticks: 300, dt: 33, set: { den: { ...DEN, hot: true } } },
      { ticks: 120, dt: 33, set: { den: { ...DEN, duck: true } } },
      {
        ticks: 200,
        dt: 33,
        set: { den: DEN },
        events: [{ type: "command", command: "dash" }],
      },
      { ticks: 200, dt: 33, set: { den: { ...DEN, open: true } } },
    ],
  },
  {
    name: "top_bar_gaps",
    seed: 13,
    entry: grid(2),
    start: { ax: 100, ay: 24 },
    base: {
      world: { left: 20, right: 300, top: 0, floor: 24, dock: null },
      scale: 0.12,
      gaps: [
        { left: 20, right: 300 },
        { left: 400, right: 700 },
        { left: 820, right: 830 },
      ],
      tuning: { activity: "lively" },
    },
    segments: [
      { ticks: 900, dt: 33 },
      {
        ticks: 400,
        dt: 33,
        set: {
          world: { left: 400, right: 700, top: 0, floor: 24, dock: null },
        },
      },
    ],
  },
  {
    name: "look_at_cursor",
    seed: 17,
    entry: grid(2),
    start: { ax: 500, ay: 800 },
    base: { world: WORLD, tuning: { look: "far", wander: false } },
    segments: [
      ...Array.from({ length: 24 }, (_, i) => ({
        ticks: 12,
        dt: 16,
        set: {
          cursor: {
            x: 500 + 400 * Math.sin(i / 2),
            y: 650 + 300 * Math.cos(i / 2),
          },
        },
      })),
      { ticks: 60, dt: 16, set: { hovering: true } },
      {
        ticks: 900,
        dt: 16,
        set: { hovering: false, cursor: { x: 600, y: 700 } },
      },
      { ticks: 50, dt: 16, set: { cursor: null } },
    ],
  },
];

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

// The input after a segment's `set`: tuning merges into the tuning, everything else replaces.
function applySet(input, set) {
  if (!isObject(set)) return;
  for (const [key, value] of Object.entries(set)) {
    input[key] = key === "tuning" ? { ...input.tuning, ...value } : value;
  }
}

export function replay(script) {
  const sheet = buildSheet(script.entry, script.flipped === true);
  const counted = makeRandom(script.seed);
  let draws = 0;
  const rnd = {
    next: () => {
      draws += 1;
      return counted.next();
    },
    uniform: (lo, hi) => lo + rnd.next() * (hi - lo),
  };
  const s = makeState(script.start.ax, script.start.ay);
  const input = {
    dt: 16,
    world: null,
    scale: 1,
    cursor: null,
    hovering: false,
    drag: null,
    asleep: false,
    events: [],
    tuning: { ...DEFAULT_TUNING },
    mover: null,
    den: null,
    gaps: null,
  };
  applySet(input, script.base);
  const ticks = [];
  for (const seg of script.segments) {
    applySet(input, seg.set);
    for (let i = 0; i < seg.ticks; i++) {
      input.dt = seg.dt;
      input.events = i === 0 && Array.isArray(seg.events) ? seg.events : [];
      if (isObject(seg.drag)) {
        const f = (i + 1) / seg.ticks;
        const { from, to, vx } = seg.drag;
        input.drag = {
          ax: from.ax + (to.ax - from.ax) * f,
          ay: from.ay + (to.ay - from.ay) * f,
          vx,
        };
      } else input.drag = null;
      step(s, input, sheet, rnd);
      ticks.push([
        s.mode,
        s.row,
        s.frame,
        s.ax,
        s.ay,
        s.vx,
        s.vy,
        s.dir,
        s.tilt,
        s.lift,
        s.modeDuration,
        draws,
        msToNextFrame(s, sheet),
      ]);
    }
  }
  return { script, ticks };
}

// The lanes: effective scale, world and window frame for a table of grounds.
const DISPLAY = {
  x: 0,
  y: 0,
  w: 1920,
  h: 1080,
  wx: 0,
  wy: 32,
  ww: 1920,
  wh: 1000,
  dock: { left: 800, right: 1100 },
};
export const LANE_CASES = [
  { lane: "bottom", display: DISPLAY, scale: 1 },
  { lane: "bottom", display: DISPLAY, scale: 2, gravity: false },
  {
    lane: "bottom",
    display: { ...DISPLAY, dock: { left: 100, right: 1800 } },
    scale: 1,
  },
  { lane: "bottom", display: null, scale: 0.5 },
  {
    lane: "bottom",
    display: { ...DISPLAY, w: "wide" },
    scale: 1,
    animation: true,
  },
  { lane: "top", display: DISPLAY, scale: 1 },
  { lane: "top", display: { ...DISPLAY, wy: 4 }, scale: 3 },
  {
    lane: "top",
    display: DISPLAY,
    pen: {
      x: 0,
      y: 0,
      w: 1920,
      h: 28,
      gaps: [
        { left: 10, right: 60 },
        { left: 300, right: 900 },
      ],
    },
    scale: 1,
    ax: 40,
  },
  {
    lane: "top",
    display: DISPLAY,
    pen: { x: 0, y: 0, w: 1920, h: 28, gaps: [{ left: 10, right: 20 }] },
    scale: 1,
  },
  { lane: "notch", display: DISPLAY, den: DEN, scale: 1 },
  {
    lane: "notch",
    display: DISPLAY,
    den: { ...DEN, floor: 0 },
    scale: 1,
    animation: true,
  },
  { lane: "notch", display: DISPLAY, den: { ...DEN, top: null }, scale: 1 },
  { lane: "bottom", display: DISPLAY, scale: -3 },
  { lane: "bottom", display: DISPLAY, scale: 1e9 },
];

export function laneTable() {
  return LANE_CASES.map((c) => {
    const sheet = buildSheet(c.animation ? animation : grid(2));
    const lane = laneWalked(c.lane, c.den ?? null);
    const k = effectiveScale({
      scale: c.scale,
      sheet,
      lane,
      den: c.den ?? null,
      pen: c.pen ?? null,
      display: c.display,
    });
    const world = laneWorld({
      lane,
      display: c.display,
      den: c.den ?? null,
      pen: c.pen ?? null,
      sheet,
      k,
      gravity: c.gravity ?? true,
      ax: c.ax ?? 0,
    });
    const frame = windowFrame({ ax: 333.3, ay: world.floor, row: 0 }, sheet, k, lane);
    return { case: c, lane, k, world: { ...world }, frame };
  });
}

export function allTraces() {
  const out = Object.fromEntries(SCRIPTS.map((s) => [`${s.name}.json`, replay(s)]));
  out["lanes.json"] = { animation, grid: grid(2), cases: laneTable() };
  return out;
}

const text = (value) => `${JSON.stringify(value)}\n`;

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const mode = process.argv[2];
  let stale = 0;
  for (const [file, value] of Object.entries(allTraces())) {
    const path = join(TRACE_DIR, file);
    if (mode === "write") writeFileSync(path, text(value));
    else if (readFileSync(path, "utf8") !== text(value)) {
      console.error(`${file}: no longer what the page does`);
      stale += 1;
    }
  }
  process.exitCode = stale > 0 ? 1 : 0;
}
