// Sheets, worlds and inputs shared by the pet behaviour tests.
import { ROW, buildSheet } from "../src/pet/sheet.js";
import { DEFAULT_TUNING, makeState, step } from "../src/pet/model.js";

export const STANDARD_FRAMES = [6, 8, 8, 4, 5, 8, 6, 6, 6, 8, 8];

// A grid pet whose bounds are off-centre (left 50, right 140 of 192), so mirroring shows.
export function gridEntry({ version = 2, runFacing = null, rows = null } = {}) {
  return {
    key: "l_test",
    version,
    layout: { kind: "zarvo" },
    rows:
      rows ??
      STANDARD_FRAMES.slice(0, version === 2 ? 11 : 9).map((frames, i) => ({
        frames,
        top: 40 + i,
        bottom: 200,
        left: 50,
        right: 140,
      })),
    runFacing,
  };
}

// An animation of 6 frames in 104-pixel-high cells: unit 2, so at scale 1 it stands as tall as a grid pet.
export function animationEntry({
  faces = "right",
  delays = [90, 90, 90, 90, 90, 90],
  frames = 6,
  cellH = 104,
} = {}) {
  return {
    key: "l_gif",
    version: 1,
    layout: { kind: "animation", cellW: 96, cellH, cols: 3, delays, faces, pixelated: true },
    rows: [{ frames, top: 10, bottom: 100, left: 20, right: 70 }],
    runFacing: null,
  };
}

export const grid = (options) => buildSheet(gridEntry(options));
export const animation = (options) => buildSheet(animationEntry(options));

export const WORLD = Object.freeze({ left: 0, right: 1000, top: 0, floor: 800, dock: null });

export const tuning = (over = {}) => ({ ...DEFAULT_TUNING, ...over });

export function input(over = {}) {
  return {
    dt: 16,
    world: WORLD,
    scale: 1,
    cursor: null,
    hovering: false,
    drag: null,
    asleep: false,
    events: [],
    tuning: tuning(),
    mover: null,
    den: null,
    gaps: null,
    ...over,
  };
}

// A random source that always gives r (uniform(a, b) = a + r(b - a)).
export const fixedRandom = (r = 0) => ({ next: () => r, uniform: (a, b) => a + r * (b - a) });

// A pet standing on the world's floor at x, in the given mode with its start values.
export function standing(x = 500, over = {}) {
  const s = makeState(x, WORLD.floor);
  s.modeDuration = 1e9;
  return Object.assign(s, over);
}

// Steps until done(s) or the step count runs out; gives the number of steps taken.
export function runUntil(s, inp, sheet, rnd, done, most = 10000) {
  for (let i = 1; i <= most; i++) {
    step(s, typeof inp === "function" ? inp(i) : inp, sheet, rnd);
    if (done(s)) return i;
  }
  return -1;
}

export { ROW };
