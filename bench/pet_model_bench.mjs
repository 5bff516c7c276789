// What one step of the pet behaviour costs: a walking, a falling and an idle pet, and a pet living
// freely (lively, with a cursor about) for the mix of modes a real one goes through.
//
//   node bench/pet_model_bench.mjs
//
// Time: steps of 16 ms are timed in batches of 100 (one clock read per batch, so the clock's own
// cost stays out of the figure); median and p99 are over 3000 batches, after a warm-up of 50000
// steps that lets the engine optimise the step.
//
// Allocations: V8's sampling heap profiler (through the inspector) records, with one sample every 32
// bytes allocated on average, the stack of each allocation and its size scaled to an estimate of the
// whole. Only allocations with one of the model's modules on the stack count (not the profiler's own
// traffic, nor the bench's). After 300000 steps of warm-up, seven windows of 100000 steps each give a
// figure per 1000 steps; the median window is printed, and the largest beside it: a window in which
// the engine re-optimises the step shows its boxed numbers once. The growth of the used heap
// (process.memoryUsage after a forced collection) was tried first: the engine's own heap work
// (feedback, compiled code) drowns a figure this small. Mode changes are counted beside it, since a
// new mode may allocate its small record (a hop, a bored-at point).
import { Session } from "node:inspector/promises";

import { laneWorld } from "../web/src/pet/lanes.js";
import { DEFAULT_TUNING, makeState, step } from "../web/src/pet/model.js";
import { makeRandom } from "../web/src/pet/random.js";
import { buildSheet } from "../web/src/pet/sheet.js";

const FRAMES = [6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8];
const sheet = buildSheet({
  version: 2,
  layout: { kind: "zarvo" },
  rows: FRAMES.map((frames, i) => ({
    frames,
    top: 30 + i,
    bottom: 200,
    left: 48,
    right: 146,
  })),
  runFacing: { row1: "right", row2: "left", base: 1 },
});
const k = 0.5;
const display = {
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
};
const screen = laneWorld({ lane: "bottom", display, sheet, k });
// Grounds long enough that a pet walks or falls through the whole measurement without arriving.
const runway = { left: -1e6, right: 1e6, top: -1e6, floor: 1040, dock: null };
const drop = { left: 0, right: 1920, top: -1e6, floor: 1e6, dock: null };

const NO_EVENTS = [];
const input = (world, over = {}) => ({
  dt: 16,
  world,
  scale: k,
  cursor: null,
  hovering: false,
  drag: null,
  asleep: false,
  events: NO_EVENTS,
  tuning: { ...DEFAULT_TUNING, activity: "lively" },
  mover: null,
  den: null,
  gaps: null,
  ...over,
});

const pets = {
  walking: () => {
    const s = makeState(0, 1040);
    Object.assign(s, { mode: "walk", row: 1, walkTarget: 9e5, modeTime: 1000 });
    return {
      s,
      inp: input(runway),
      keep: () =>
        s.mode === "walk" ||
        Object.assign(s, { mode: "walk", row: 1, walkTarget: s.ax + 9e5 }),
    };
  },
  falling: () => {
    const s = makeState(960, -1e6 + 200);
    return {
      s,
      inp: input(drop),
      keep: () =>
        s.ay < 9e5 || Object.assign(s, { mode: "idle", ay: -1e6 + 200, vy: 0 }),
    };
  },
  idle: () => {
    const s = makeState(960, 1040);
    s.modeDuration = 1e15;
    return { s, inp: input(screen), keep: () => true };
  },
  living: () => {
    const s = makeState(960, 400);
    const inp = input(screen, { cursor: { x: 900, y: 700 } });
    let t = 0;
    // The cursor drifts round the screen: the pet looks, waves when it passes over, and lives on.
    return {
      s,
      inp,
      keep: () => {
        t += 1;
        inp.cursor.x = 960 + 700 * Math.sin(t / 900);
        inp.cursor.y = 700 + 300 * Math.cos(t / 700);
        inp.hovering =
          Math.abs(inp.cursor.x - s.ax) < 20 &&
          Math.abs(inp.cursor.y - s.ay + 50) < 50;
      },
    };
  },
};

const BATCH = 100;
const percentile = (sorted, p) =>
  sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

function timeSteps(make) {
  const { s, inp, keep } = make();
  const rnd = makeRandom(12345);
  for (let i = 0; i < 50000; i++) {
    step(s, inp, sheet, rnd);
    keep();
  }
  const perStep = [];
  for (let b = 0; b < 3000; b++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < BATCH; i++) step(s, inp, sheet, rnd);
    perStep.push(Number(process.hrtime.bigint() - start) / 1000 / BATCH);
    keep();
  }
  perStep.sort((a, b) => a - b);
  return { median: percentile(perStep, 0.5), p99: percentile(perStep, 0.99) };
}

const session = new Session();
session.connect();
const ALLOC_STEPS = 100000;
const WINDOWS = 7;
const OWN = "/web/src/pet/";

// Bytes allocated with a model module on the stack, summed over the profile's call tree.
function ownBytes(node, inModel = false) {
  const here = inModel || node.callFrame.url.includes(OWN);
  let bytes = here ? node.selfSize : 0;
  for (const child of node.children) bytes += ownBytes(child, here);
  return bytes;
}

async function allocations(make) {
  const { s, inp, keep } = make();
  const rnd = makeRandom(777);
  for (let i = 0; i < 300000; i++) {
    step(s, inp, sheet, rnd);
    keep();
  }
  const windows = [];
  let changes = 0;
  let last = s.mode;
  for (let w = 0; w < WINDOWS; w++) {
    await session.post("HeapProfiler.startSampling", { samplingInterval: 32 });
    for (let i = 0; i < ALLOC_STEPS; i++) {
      step(s, inp, sheet, rnd);
      if (s.mode !== last) changes += 1;
      last = s.mode;
      if (i % BATCH === 0) keep();
    }
    const { profile } = await session.post("HeapProfiler.stopSampling");
    windows.push((ownBytes(profile.head) * 1000) / ALLOC_STEPS);
  }
  windows.sort((x, y) => x - y);
  return {
    bytes: percentile(windows, 0.5),
    most: windows.at(-1),
    changes: (changes * 1000) / (ALLOC_STEPS * WINDOWS),
  };
}

console.log("pet behaviour step (16 ms steps, grid pet at k 0.5)");
console.log(
  "pet        median µs   p99 µs   10 pets at 60 steps/s      bytes / 1000 steps (most)   mode changes / 1000 steps",
);
for (const [name, make] of Object.entries(pets)) {
  const t = timeSteps(make);
  const a = await allocations(make);
  const share = ((10 * 60 * t.median) / 1e6) * 100;
  console.log(
    `${name.padEnd(10)} ${t.median.toFixed(3).padStart(10)} ${t.p99.toFixed(3).padStart(8)}   ${share.toFixed(3).padStart(8)} % of a core   ${a.bytes.toFixed(1).padStart(20)} (${a.most.toFixed(1).padStart(6)})   ${a.changes.toFixed(2).padStart(10)}`,
  );
}
session.disconnect();
