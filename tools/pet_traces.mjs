// Replays scripted pet lives through the pet page's behaviour (web/src/pet/model.js, lanes.js) and
// writes each as a trace: the script and, per tick, what the page's model made of it. The engine's
// tests replay the same scripts and must match every tick.
//   node tools/pet_traces.mjs write   writes tests/pets/engine/traces/*.json
//   node tools/pet_traces.mjs check   fails when a written trace no longer matches the page
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { PetPage } from "../web/src/pet/controller.js";
import { DEFAULT_TUNING, makeState, msToNextFrame, step } from "../web/src/pet/model.js";
import { effectiveScale, laneWalked, laneWorld, windowFrame } from "../web/src/pet/lanes.js";
import { makeRandom } from "../web/src/pet/random.js";
import {
  addHearts,
  chooseBubble,
  effectsKey,
  makeOverlay,
  nextEffectChange,
  shortGold,
  showEmote,
} from "../web/src/pet/effects.js";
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

// The page's random source, counting its draws.
function countedRandom(seed) {
  const source = makeRandom(seed);
  const rnd = {
    draws: 0,
    next: () => {
      rnd.draws += 1;
      return source.next();
    },
    uniform: (lo, hi) => lo + rnd.next() * (hi - lo),
  };
  return rnd;
}

export function replay(script) {
  const sheet = buildSheet(script.entry, script.flipped === true);
  const rnd = countedRandom(script.seed);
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
        rnd.draws,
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

// The effects' timeline: at each tick the things that happened, then the bubble chosen; the key and
// the wait until it may change are recorded. Ticks come every `every` ms within each stretch.
export const EFFECT_SCRIPT = {
  seed: 99,
  start: 1000,
  stretches: [
    { ticks: 60, every: 50, view: { mood: "hungry", needsKnown: true } },
    { ticks: 40, every: 37, view: { mood: "ok", needsKnown: true }, at: [{ op: "hearts", n: 3 }] },
    { ticks: 40, every: 90, view: { coins: 1 }, at: [{ op: "food", food: "snack" }] },
    { ticks: 80, every: 120, view: { coins: 2 } },
    { ticks: 200, every: 250, view: { coins: 3 } },
    { ticks: 60, every: 500, view: { sleeping: true } },
    {
      ticks: 30,
      every: 60,
      view: { nudge: "water" },
      at: [
        { op: "gold", amount: 1234 },
        { op: "cheer", text: "hi" },
      ],
    },
    { ticks: 30, every: 70, view: { nudge: "bell" }, at: [{ op: "burst", step: 2 }] },
    {
      ticks: 40,
      every: 100,
      view: { mood: "sad", needsKnown: true, quiet: true },
      at: [{ op: "emote", kind: "no" }],
    },
    { ticks: 200, every: 400, view: { mood: "bored", needsKnown: true } },
  ],
};

export function replayEffects(script) {
  const rnd = countedRandom(script.seed);
  let now = script.start;
  const o = makeOverlay(now);
  const ticks = [];
  for (const stretch of script.stretches) {
    const view = {
      nudge: null,
      sleeping: false,
      coins: 0,
      mood: "ok",
      needsKnown: false,
      quiet: false,
      ...stretch.view,
    };
    for (let i = 0; i < stretch.ticks; i++) {
      now += stretch.every;
      for (const a of i === 0 ? (stretch.at ?? []) : []) {
        if (a.op === "hearts") addHearts(o, now, a.n);
        else if (a.op === "food") o.food = { food: a.food, since: now };
        else if (a.op === "gold") o.gold = { amount: a.amount, ore: 0, since: now };
        else if (a.op === "cheer") o.cheer = { text: a.text, since: now };
        else if (a.op === "burst") o.burst = { since: now, step: a.step };
        else if (a.op === "emote") showEmote(o, a.kind, now);
      }
      chooseBubble(o, view, now, rnd);
      ticks.push([effectsKey(o, now), nextEffectChange(o, now, view), rnd.draws]);
    }
  }
  return ticks;
}

export const GOLD_AMOUNTS = [
  -1, 0, 999.9, 1000, 12345, 999999, 1e6, 123456789, 1e12, 1e15, 1e18, 5e20, 1e90, 1e300,
];

// ---- the controller

// Scripted lives of the page's controller: its start (the program's answer to a pet that starts),
// then messages, pointer moves, wheel turns and the menu at their times.
const LEFT = {
  x: 0,
  y: 0,
  w: 1920,
  h: 1080,
  wx: 0,
  wy: 0,
  ww: 1920,
  wh: 1040,
  dock: { left: 800, right: 1100 },
};
const RIGHT = { x: 1920, y: 0, w: 1280, h: 1024, wx: 1920, wy: 28, ww: 1280, wh: 996, dock: null };
const dragMoves = (t, from, to, n) =>
  Array.from({ length: n }, (_, i) => ({
    t: t + 16 * (i + 1),
    pointer: "move",
    x: from.x + ((to.x - from.x) * (i + 1)) / n,
    y: from.y + ((to.y - from.y) * (i + 1)) / n,
  }));

export const CONTROLLER_SCRIPTS = [
  {
    name: "controller_throw_and_size",
    seed: 5,
    t0: 1000,
    end: 20000,
    start: {
      instance: { scale: 0.5, lane: "bottom" },
      x: 500,
      y: 700,
      pet: grid(2),
      displays: [{ ...LEFT, dock: null }],
      settings: { activity: "lively" },
      stash: 2,
      needs: { food: 20, energy: 80, fun: 80, asleep: false },
    },
    events: [
      { t: 3000, pointer: "down", x: 550, y: 1000, wx: 40, wy: 60 },
      { t: 3016, pointer: "move", x: 560, y: 990 },
      { t: 3032, pointer: "move", x: 600, y: 900 },
      { t: 3048, pointer: "move", x: 700, y: 700 },
      { t: 3064, pointer: "up" },
      { t: 9000, wheel: -200, modified: true },
      { t: 9100, wheel: -200, modified: false },
      { t: 12000, msg: { type: "command", command: "bedtime" } },
    ],
  },
  {
    name: "controller_taps_and_care",
    seed: 8,
    t0: 500,
    end: 30000,
    start: {
      instance: { scale: 0.7, lane: "bottom", stay: true },
      x: 300,
      y: 900,
      pet: grid(2),
      displays: [LEFT],
      settings: { wander: true, questVolume: 40 },
      stash: 3,
      hat: "crown",
      needs: { food: 80, energy: 80, fun: 80, asleep: true },
    },
    events: [
      { t: 1500, msg: { type: "nudge", icon: "water" } },
      { t: 2000, pointer: "down", x: 360, y: 1000, wx: 40, wy: 90 },
      { t: 2100, pointer: "up" },
      { t: 2600, pointer: "down", x: 360, y: 1000, wx: 40, wy: 90 },
      { t: 2700, pointer: "up" },
      { t: 3400, pointer: "down", x: 360, y: 1000, wx: 40, wy: 90 },
      { t: 3500, pointer: "up" },
      { t: 4000, msg: { type: "care", event: { kind: "eat", food: "snack" } } },
      { t: 8000, msg: { type: "care", event: { kind: "play" } } },
      { t: 11000, msg: { type: "care", event: { kind: "refuse" } } },
      { t: 12000, msg: { type: "stash", step: 2.7 } },
      { t: 12500, msg: { type: "cheer", text: "well done" } },
      { t: 13000, msg: { type: "stay", stay: false } },
      { t: 14000, msg: { type: "needs", needs: { food: 10, energy: 80, fun: 80 } } },
      { t: 15000, msg: { type: "hidden", hidden: true } },
      { t: 19000, msg: { type: "hidden", hidden: false } },
      { t: 20000, msg: { type: "saver", on: true } },
      { t: 22000, msg: { type: "quiet", on: true } },
      { t: 24000, msg: { type: "command", command: "jump" } },
      { t: 25000, msg: { type: "setScale", scale: 1.2 } },
      { t: 26000, msg: { type: "dormant", on: true } },
      { t: 28000, msg: { type: "dormant", on: false } },
      { t: 28500, menu: true },
    ],
  },
  {
    name: "controller_lanes_and_displays",
    seed: 12,
    t0: 0,
    end: 40000,
    start: {
      instance: { scale: 0.5, lane: "bottom" },
      x: 1500,
      y: 900,
      pet: grid(2),
      displays: [LEFT, RIGHT],
      settings: { activity: "lively", lookRange: "far" },
    },
    events: [
      { t: 1000, msg: { type: "cursor", x: 1500, y: 950 } },
      { t: 1400, msg: { type: "cursor", x: 1800, y: 700 } },
      { t: 2000, msg: { type: "cursorLeave" } },
      { t: 3000, pointer: "down", x: 1530, y: 1000, wx: 30, wy: 70 },
      ...dragMoves(3000, { x: 1530, y: 1000 }, { x: 2600, y: 500 }, 40),
      { t: 3660, pointer: "up" },
      { t: 8000, msg: { type: "displays", displays: [LEFT, { ...RIGHT, wh: 900 }] } },
      { t: 10000, msg: { type: "settings", settings: { gravity: false, activity: "calm" } } },
      {
        t: 12000,
        msg: {
          type: "pen",
          pen: {
            x: 0,
            y: 0,
            w: 1920,
            h: 26,
            gaps: [
              { left: 100, right: 700 },
              { left: 900, right: 1500 },
            ],
          },
        },
      },
      { t: 12500, msg: { type: "setLane", lane: "top" } },
      {
        t: 22000,
        msg: {
          type: "den",
          den: {
            left: 700,
            right: 1200,
            top: 0,
            floor: 38,
            hideLeft: 850,
            hideRight: 1050,
            open: false,
            hot: true,
          },
        },
      },
      { t: 22500, msg: { type: "setLane", lane: "notch" } },
      { t: 30000, msg: { type: "command", command: "dash" } },
      { t: 34000, msg: { type: "setLane", lane: "bottom" } },
      { t: 34500, msg: { type: "settings", settings: { gravity: true } } },
      { t: 35000, msg: { type: "displays", displays: [] } },
    ],
  },
];

const FRAME_MS = 16;

// Runs one scripted life of the page's controller on a fake clock: frames every 16 ms, timers at
// their time; records each tick and each call the page makes of the program.
export async function replayController(script) {
  let now = 0;
  let nextId = 1;
  const timers = new Map(); // id → {at, fn, seq}
  let seq = 0;
  const calls = [];
  const ticks = [];
  const flush = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };
  const env = {
    invoke: (cmd, args) => {
      if (cmd === "pet_init") return Promise.resolve(script.start);
      if (cmd === "pet_collect") {
        calls.push([now, "collect"]);
        return Promise.resolve({ gold: 50, ore: 1 });
      }
      if (cmd === "pet_persist") calls.push([now, "persist", args.x, args.y, args.lane]);
      else if (cmd === "pet_set_scale") calls.push([now, "scale", args.scale]);
      else if (cmd === "pet_care") calls.push([now, "care", args.action]);
      else if (cmd === "pet_nudge") calls.push([now, "nudge"]);
      else if (cmd === "pet_hover") calls.push([now, "hover", args.on]);
      else if (cmd === "pet_context_menu") calls.push([now, "menu"]);
      return Promise.resolve(null);
    },
    post: (cmd, args) => {
      if (cmd === "pet_set_frame") calls.push([now, "frame", args.x, args.y, args.w ?? null, args.h ?? null]);
    },
    channel: () => 1,
    renderer: {
      setSheet: () => Promise.resolve(),
      resize() {},
      sprite() {},
      effects() {},
      clear() {},
    },
    now: () => now,
    setTimer: (fn, ms) => {
      const id = nextId++;
      timers.set(id, { at: now + ms, fn, seq: seq++ });
      return id;
    },
    clearTimer: (id) => timers.delete(id),
    requestFrame: (fn) => {
      const id = nextId++;
      timers.set(id, { at: (Math.floor(now / FRAME_MS) + 1) * FRAME_MS, fn, seq: seq++, frame: true });
      return id;
    },
    cancelFrame: (id) => timers.delete(id),
    fetchBytes: () => Promise.reject(new Error("no masks")),
    decode: () => Promise.reject(new Error("no pixels")),
    random: makeRandom(script.seed),
    playCoins: (step) => calls.push([now, "coins", step]),
    debug: false,
  };
  const page = new PetPage(env);
  const tick = page.tick.bind(page);
  page.tick = () => {
    const before = page.state;
    tick();
    const s = page.state;
    if (s !== null && page.booted && !page.frozen && before !== undefined)
      ticks.push([now, s.mode, s.row, s.frame, s.ax, s.ay, s.dir]);
  };
  now = script.t0;
  await page.start();
  await flush();
  const events = [...script.events].sort((a, b) => a.t - b.t);
  let e = 0;
  while (now <= script.end) {
    let next = null;
    for (const [id, t] of timers) {
      if (next === null || t.at < next[1].at || (t.at === next[1].at && t.seq < next[1].seq)) next = [id, t];
    }
    const eventAt = e < events.length ? events[e].t : Infinity;
    if (next !== null && next[1].at <= eventAt && next[1].at <= script.end) {
      timers.delete(next[0]);
      now = Math.max(now, next[1].at);
      next[1].fn();
      await flush();
      continue;
    }
    if (eventAt > script.end) break;
    now = Math.max(now, eventAt);
    const ev = events[e++];
    if (ev.msg) page.onMessage(ev.msg);
    else if (ev.pointer === "down") page.pointerDown(now, ev.x, ev.y, ev.wx, ev.wy);
    else if (ev.pointer === "move") page.pointerMove(now, ev.x, ev.y);
    else if (ev.pointer === "up") page.pointerUp(now);
    else if (ev.pointer === "cancel") page.pointerCancel();
    else if (ev.wheel !== undefined) page.wheel(ev.wheel, ev.modified === true);
    else if (ev.menu) page.contextMenu();
    await flush();
  }
  return { ticks, calls };
}

export async function allTraces() {
  const out = Object.fromEntries(SCRIPTS.map((s) => [`${s.name}.json`, replay(s)]));
  out["lanes.json"] = { animation, grid: grid(2), cases: laneTable() };
  out["effects.json"] = {
    script: EFFECT_SCRIPT,
    ticks: replayEffects(EFFECT_SCRIPT),
    gold: GOLD_AMOUNTS.map((a) => [a, shortGold(a)]),
  };
  for (const script of CONTROLLER_SCRIPTS)
    out[`${script.name}.json`] = { script, ...(await replayController(script)) };
  return out;
}

const text = (value) => `${JSON.stringify(value)}\n`;

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const mode = process.argv[2];
  let stale = 0;
  for (const [file, value] of Object.entries(await allTraces())) {
    const path = join(TRACE_DIR, file);
    if (mode === "write") writeFileSync(path, text(value));
    else if (readFileSync(path, "utf8") !== text(value)) {
      console.error(`${file}: no longer what the page does`);
      stale += 1;
    }
  }
  process.exitCode = stale > 0 ? 1 : 0;
}
