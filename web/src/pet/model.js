// The pet's behaviour: one step function that advances a pet's mode, frame, position and speed by
// the time elapsed and what happened since the last step. Positions are logical screen points, y
// grows downwards; the anchor (ax, ay) is the pet's horizontal centre and the y of its feet.
//
// The step runs every display frame for every pet out, so it allocates nothing but the few records
// of a new mode (a hop, a bored-at point); the scratch records below are shared by all steps.

import {
  FALLBACK_WORLD,
  FAR,
  LEAST_SCALE,
  MOST_SCALE,
  denSpot,
  drawDenSpot,
  insideDen,
  isCoordinate,
  ledgePoint,
  neighbourGap,
  validDen,
  validSpan,
} from "./lanes.js";
import { ROW } from "./sheet.js";

export const FREE_MODES = new Set(["idle", "walk", "pause", "look", "wave", "jump", "eat", "play"]);
// The duration of a rest that lasts until the pet is woken.
export const ENDLESS = Number.MAX_VALUE;

const GRAVITY = 2500;
const MOST_FALL_SPEED = 2000;
const WALL_KEEP = 0.35;
const BOUNCE_ABOVE = 1200;
// The fastest a release may throw the pet: the page's own fling limit.
const MOST_THROW = 3000;
const HOLD_MS = 280;
const WAKE_FRAME_MS = 114;
const WAVE_COOLDOWN_MS = 15000;
const BORED_AFTER_MS = 12000;
const REST_AFTER_MS = 45000;
const FLOOR_JUMP_ABOVE = 8;

const DURATION_FACTOR = { calm: 1.5, normal: 1, lively: 0.6 };
const WALK_SPEED = { slow: 0.6, normal: 1, fast: 1.6 };
const LOOK_RANGE = { near: 1, normal: 3.5, far: 6 };

export const ACTIVITIES = ["walk", "idle", "waiting", "review", "think", "wave", "jump", "rest", "hang"];
const [WALK, IDLE, WAITING, REVIEW, THINK, WAVE, JUMP, REST, HANG] = ACTIVITIES.keys();
const WEIGHTS = {
  calm: [0.25, 0.25, 0.15, 0.1, 0.1, 0.04, 0.02, 0.09, 0],
  normal: [0.45, 0.15, 0.12, 0.08, 0.08, 0.05, 0.04, 0.03, 0],
  lively: [0.58, 0.08, 0.08, 0.06, 0.06, 0.07, 0.07, 0, 0],
};
const moodFactors = (factors) => ACTIVITIES.map((name) => factors[name] ?? 1);
const MOOD_FACTORS = {
  happy: moodFactors({ wave: 2, jump: 2, walk: 1.2 }),
  hungry: moodFactors({ waiting: 3, walk: 0.7 }),
  tired: moodFactors({ walk: 0.35, rest: 4, idle: 1.5, jump: 0.3 }),
  bored: moodFactors({ review: 2.5, walk: 0.6, wave: 0.5 }),
  sad: moodFactors({ walk: 0.3, rest: 3, waiting: 2, jump: 0, wave: 0 }),
  ok: moodFactors({}),
};

export const DEFAULT_TUNING = Object.freeze({
  wander: true,
  activity: "normal",
  walkSpeed: "normal",
  gravity: true,
  look: "normal",
  paused: false,
  stay: false,
  mood: "ok",
});

const isNum = (v) => typeof v === "number" && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
const NO_EVENTS = Object.freeze([]);

export { moodOf } from "../shared/care.js";

const coordinate = (v) => (isNum(v) ? clamp(v, -FAR, FAR) : 0);

export function makeState(ax, ay) {
  const x = coordinate(ax);
  const y = coordinate(ay);
  return {
    mode: "idle",
    row: ROW.idle,
    frame: 0,
    frameTime: 0,
    loops: 0,
    modeTime: 0,
    modeDuration: 1500,
    ax: x,
    ay: y,
    vx: 0,
    vy: 0,
    dir: 1,
    walkTarget: x,
    speed: 0,
    stride: 0,
    homeY: y,
    sinceInteraction: 0,
    waveCooldown: 0,
    bounced: false,
    lookIndex: -1,
    boredAt: null,
    tilt: 0,
    lift: 0,
    hop: null,
    intent: null,
  };
}

// What the current step sees, filled in by prepare(): the step input made safe to compute with.
const C = {
  sheet: null,
  rnd: null,
  tuning: DEFAULT_TUNING,
  world: FALLBACK_WORLD,
  dock: null,
  k: 1,
  w: 192,
  extL: 0,
  extR: 0,
  cursor: null,
  hovering: false,
  drag: null,
  asleep: false,
  den: null,
  gaps: null,
  mover: null,
};
const EXT = { left: 0, right: 0, height: 0 };

function validWorld(w) {
  return (
    w !== null &&
    typeof w === "object" &&
    isCoordinate(w.left) &&
    isCoordinate(w.right) &&
    isCoordinate(w.top) &&
    isCoordinate(w.floor)
  );
}
const validPoint = (p) => p !== null && typeof p === "object" && isCoordinate(p.x) && isCoordinate(p.y);

function prepare(input, sheet, rnd) {
  C.sheet = sheet;
  C.rnd = rnd;
  C.tuning = input.tuning !== null && typeof input.tuning === "object" ? input.tuning : DEFAULT_TUNING;
  C.world = validWorld(input.world) ? input.world : FALLBACK_WORLD;
  const dock = C.world.dock;
  C.dock = validSpan(dock) && isCoordinate(dock.top) ? dock : null;
  C.k = isNum(input.scale) && input.scale > 0 ? clamp(input.scale, LEAST_SCALE, MOST_SCALE) : 1;
  C.w = sheet.cellW * C.k;
  sheet.runExtents(C.k, C);
  C.cursor = validPoint(input.cursor) ? input.cursor : null;
  C.hovering = input.hovering === true;
  C.drag = input.drag !== null && typeof input.drag === "object" ? input.drag : null;
  C.asleep = input.asleep === true;
  C.den = validDen(input.den) ? input.den : null;
  C.gaps = Array.isArray(input.gaps) ? input.gaps : null;
  C.mover = input.mover !== null && typeof input.mover === "object" ? input.mover : null;
}

const gravity = () => C.tuning.gravity === true;
const mayWalk = () => C.tuning.wander === true && C.tuning.paused !== true && C.tuning.stay !== true;
const durationFactor = () => DURATION_FACTOR[C.tuning.activity] ?? 1;
const idleTime = () => C.rnd.uniform(2000, 6000) * durationFactor();
const pauseTime = () => C.rnd.uniform(2000, 5000) * durationFactor();
const restTime = () => C.rnd.uniform(25000, 60000);
const floorAt = (x) =>
  C.dock !== null && x >= C.dock.left && x <= C.dock.right ? C.dock.top : C.world.floor;
const minX = () => C.world.left - C.extL;
const maxX = () => C.world.right - C.extR;
const petWidth = () => C.extR - C.extL;

// Extents of a row as the pet facing dir shows it; the result is shared scratch, read it at once.
const rowExtents = (row, dir) => C.sheet.extents(row, C.sheet.flippedFor(row, dir), C.k, EXT);
const extents = (s) => rowExtents(s.row, s.dir);
const idleHeight = () => C.sheet.extents(ROW.idle, false, C.k, EXT).height;

// ---- entering modes

function enter(s, mode, row, duration = 0) {
  s.intent = null;
  s.hop = null;
  s.lift = 0;
  s.mode = mode;
  s.row = row;
  s.frame = 0;
  s.frameTime = 0;
  s.loops = 0;
  s.modeTime = 0;
  s.tilt = 0;
  s.modeDuration = duration;
}

// Enters a mode that goes on showing the current row and frame (an animation's jumps and hops).
function enterKeepingFrame(s, mode, duration = 0) {
  const { row, frame, frameTime } = s;
  enter(s, mode, row, duration);
  s.frame = frame;
  s.frameTime = frameTime;
}

const idleFor = (s, ms) => enter(s, "idle", ROW.idle, ms);
const goIdle = (s) => idleFor(s, idleTime());
const rest = (s, ms) => enter(s, "rest", ROW.rest, ms);

function wave(s) {
  enter(s, "wave", ROW.wave);
  s.waveCooldown = WAVE_COOLDOWN_MS;
}

function enterFall(s, vx, vy, bounced) {
  enter(s, "fall", ROW.jump);
  s.vx = vx;
  s.vy = vy;
  s.bounced = bounced;
}

function enterLand(s) {
  enter(s, "land", ROW.jump);
  s.frame = Math.max(0, C.sheet.frames(ROW.jump) - 2);
}

// A jump in place on the grid; an animation hops up with gravity and cannot jump without it.
function jump(s) {
  if (!C.sheet.animated) {
    enter(s, "jump", ROW.jump);
    return true;
  }
  if (!gravity()) return false;
  enterKeepingFrame(s, "fall");
  s.vx = 0;
  s.vy = -Math.sqrt(2 * GRAVITY * Math.max(12, idleHeight() / 2));
  s.bounced = true;
  return true;
}

// Where a mode would end in a jump that cannot start, the pet goes idle instead of waiting forever.
function jumpOrIdle(s) {
  if (!jump(s)) goIdle(s);
}

function wake(s) {
  const last = C.sheet.frames(ROW.rest) - 1;
  const from = s.loops >= 1 ? last : clamp(s.frame, 0, last);
  enter(s, "wake", ROW.rest);
  s.frame = from;
}

function startWalk(s, target, dir, intent) {
  enter(s, "walk", dir > 0 ? ROW.runRight : ROW.runLeft);
  s.dir = dir > 0 ? 1 : -1;
  s.speed = 0;
  s.stride = 0;
  s.walkTarget = target;
  s.intent = intent;
}

// The ground under the pet moved from `from`: a change of more than 8 points is jumped.
function floorChange(s, from) {
  if (!gravity()) return;
  const g = floorAt(s.ax);
  const d = Math.abs(g - from);
  if (d <= FLOOR_JUMP_ABOVE) return;
  const apex = Math.max(C.world.top, Math.min(from, g) - d);
  enterFall(s, 0, -Math.sqrt(2 * GRAVITY * Math.max(0, s.ay - apex)), false);
}

function startFalling(s) {
  if (!gravity() || s.ay >= floorAt(s.ax) - 0.5) return false;
  enterFall(s, 0, 0, false);
  return true;
}

// ---- frames

// Advances the frame by dt; true when a row played once has finished. A hold replaces the last
// frame's time on sheets without per-frame delays.
function advance(s, dt, loop, hold = 0) {
  const sheet = C.sheet;
  const frames = sheet.frames(s.row);
  const holdLast = hold > 0 && sheet.delays === null;
  s.frameTime += dt;
  // The length of one whole pass, once measured, lets a long dt skip whole passes at once.
  let pass = -1;
  for (;;) {
    const last = s.frame >= frames - 1;
    const d = last && holdLast ? hold : sheet.frameMs(s.row, s.frame);
    if (!(d > 0) || s.frameTime < d) return false;
    s.frameTime -= d;
    if (pass >= 0) pass += d;
    if (!last) {
      s.frame += 1;
      continue;
    }
    s.loops += 1;
    if (!loop) {
      s.frame = frames - 1;
      s.frameTime = 0;
      return true;
    }
    s.frame = 0;
    if (pass > 0) {
      const n = Math.floor(s.frameTime / pass);
      s.frameTime = Math.max(0, s.frameTime - n * pass);
      s.loops += n;
      pass = -2;
    } else if (pass === -1) pass = 0;
  }
}

// ---- physics

// One step of a fall or throw; true when the pet has landed.
function physics(s, dt) {
  const sec = dt / 1000;
  const world = C.world;
  const oldX = s.ax;
  const oldY = s.ay;
  s.vy = Math.min(s.vy + GRAVITY * sec, MOST_FALL_SPEED);
  s.vx *= Math.exp(-0.5 * sec);
  s.ax += s.vx * sec;
  s.ay += s.vy * sec;
  const e = extents(s);
  if (s.ax + e.left < world.left) {
    s.ax = world.left - e.left;
    s.vx = Math.abs(s.vx) * WALL_KEEP;
  }
  if (s.ax + e.right > world.right) {
    s.ax = world.right - e.right;
    s.vx = -Math.abs(s.vx) * WALL_KEEP;
  }
  if (s.ay - e.height < world.top) {
    s.ay = world.top + e.height;
    s.vy = Math.abs(s.vy) * WALL_KEEP;
  }
  let landing = gravity() ? world.floor : Math.min(s.homeY, world.floor);
  const dock = C.dock;
  if (dock !== null && s.ax >= dock.left && s.ax <= dock.right) {
    if ((oldX < dock.left || oldX > dock.right) && oldY > dock.top + 0.5) {
      // It flew into the dock's side: back out, bouncing off.
      s.ax = oldX < dock.left ? dock.left - 0.5 : dock.right + 0.5;
      s.vx = -s.vx * WALL_KEEP;
    } else landing = Math.min(landing, dock.top);
  }
  if (s.ay < landing || s.vy < 0) return false;
  s.ay = landing;
  if (s.vy > BOUNCE_ABOVE && !s.bounced) {
    s.vy = -s.vy * 0.3;
    s.vx *= 0.6;
    s.bounced = true;
    return false;
  }
  s.vx = 0;
  s.vy = 0;
  return true;
}

// ---- choosing what to do next

const WEIGHT_SCRATCH = new Float64Array(ACTIVITIES.length);

function isInside(s) {
  return C.den !== null && insideDen(C.den, s.ax, rowExtents(ROW.idle, s.dir));
}

function drawName(s) {
  const weights = WEIGHT_SCRATCH;
  const base = WEIGHTS[C.tuning.activity] ?? WEIGHTS.normal;
  for (let i = 0; i < weights.length; i++) weights[i] = base[i];
  if (!mayWalk()) weights[WALK] = 0;
  const since = s.sinceInteraction;
  weights[REST] = since < REST_AFTER_MS ? 0 : weights[REST] + Math.min(0.2, since / 600000);
  const mood = C.tuning.mood;
  if (mood === "tired" || mood === "sad") weights[REST] = Math.max(weights[REST], 0.08);
  const factors = MOOD_FACTORS[mood] ?? MOOD_FACTORS.ok;
  for (let i = 0; i < weights.length; i++) weights[i] *= factors[i];
  if (C.sheet.animated) {
    weights[REST] = 0;
    weights[WAVE] = 0;
  }
  const den = C.den;
  if (den !== null) {
    if (!den.open) weights[HANG] = den.hot ? 0.5 : 0.07;
    if (!mayWalk() && !isInside(s)) weights[HANG] = 0;
    if (den.duck) {
      weights[WALK] = 0;
      weights[HANG] = 0;
    }
  }
  let total = 0;
  for (let i = 0; i < weights.length; i++) total += Math.max(0, weights[i]);
  let r = C.rnd.next() * total;
  let lastDrawable = IDLE;
  for (let i = 0; i < weights.length; i++) {
    if (!(weights[i] > 0)) continue;
    lastDrawable = i;
    r -= weights[i];
    if (r < 0) return ACTIVITIES[i];
  }
  return ACTIVITIES[lastDrawable];
}

// The name the next choice would draw for this state and input (the draw takes one random number).
export function drawActivity(s, input, sheet, rnd) {
  prepare(input, sheet, rnd);
  return drawName(s);
}

function chooseNext(s) {
  if (C.tuning.paused === true) {
    goIdle(s);
    return;
  }
  const name = drawName(s);
  const den = C.den;
  if (den !== null && (name === "rest" || name === "hang") && !isInside(s) && mayWalk()) {
    if (!walkToDenSpot(s, "inside", name, true)) goIdle(s);
    return;
  }
  switch (name) {
    case "walk": {
      let started = den === null && C.gaps !== null && C.rnd.next() < 0.3 && tryHopToOtherGap(s);
      if (!started) started = den !== null ? walkToDenSpot(s, null, null) : randomWalk(s);
      if (!started) goIdle(s);
      break;
    }
    case "hang":
      startHang(s);
      break;
    case "waiting":
    case "review":
    case "think":
      enter(s, "pause", ROW[name], pauseTime());
      break;
    case "wave":
      wave(s);
      break;
    case "jump":
      jumpOrIdle(s);
      break;
    case "rest":
      rest(s, restTime());
      break;
    default:
      goIdle(s);
  }
}

function randomWalk(s) {
  const w = C.w;
  const lo = minX();
  const hi = maxX();
  const roomLeft = Math.max(0, s.ax - lo);
  const roomRight = Math.max(0, hi - s.ax);
  if (roomLeft + roomRight < w / 2) return false;
  const distance = w * C.rnd.uniform(1.5, 6);
  let dir = C.rnd.next() < roomRight / (roomLeft + roomRight) ? 1 : -1;
  let target = clamp(s.ax + dir * distance, lo, hi);
  if (Math.abs(target - s.ax) < w / 2) {
    dir = -dir;
    target = clamp(s.ax + dir * distance, lo, hi);
  }
  let intent = null;
  if (C.dock !== null && gravity()) {
    const ledge = ledgePoint(C.dock, s.ax, dir, C.extL, C.extR, w);
    if (ledge !== null && (target - ledge) * dir > 0) {
      if (Math.abs(s.ax - ledge) <= 1) {
        s.dir = dir;
        return ledgeJump(s);
      }
      target = ledge;
      intent = "ledge";
    }
  }
  startWalk(s, target, dir, intent);
  return true;
}

function carryOut(s, intent) {
  switch (intent) {
    case "hang":
      startHang(s);
      break;
    case "jump":
      jumpOrIdle(s);
      break;
    case "ledge":
      if (!ledgeJump(s)) goIdle(s);
      break;
    case "hop":
      if (!hopAcross(s, s.dir)) goIdle(s);
      break;
    case "rest":
      if (C.sheet.animated) goIdle(s);
      else rest(s, restTime());
      break;
    default:
      goIdle(s);
  }
}

// ---- walking

function walkStep(s, dt) {
  if (!mayWalk()) {
    idleFor(s, 1500);
    return;
  }
  if (C.hovering && s.waveCooldown === 0) {
    wave(s);
    return;
  }
  let end = null;
  if (C.mover !== null) {
    end = C.mover.end === "arrived" || C.mover.end === "wall" ? C.mover.end : null;
  } else {
    const remaining = (s.walkTarget - s.ax) * s.dir;
    if (remaining <= 0.5) {
      end = "arrived";
      s.speed = 0;
    } else {
      const w = C.w;
      let top = (WALK_SPEED[C.tuning.walkSpeed] ?? 1) * 0.55 * w;
      if (C.tuning.mood === "tired") top *= 0.7;
      const slowing = remaining < 30 ? Math.max(0.3, remaining / 30) : 1;
      s.speed = top * Math.min(1, s.modeTime / 250) * slowing;
      const moved = Math.min(remaining, (s.speed * dt) / 1000);
      s.ax += s.dir * moved;
      if (C.sheet.animated) advance(s, dt, true);
      else {
        // One run cycle per 0.55 cell widths.
        const frames = C.sheet.frames(s.row);
        const perFrame = (0.55 * w) / frames;
        s.stride += moved;
        if (s.stride >= perFrame) {
          const n = Math.floor(s.stride / perFrame);
          s.stride -= n * perFrame;
          s.frame = (s.frame + n) % frames;
        }
      }
      const e = extents(s);
      const ahead = s.dir > 0 ? C.world.right - (s.ax + e.right) : s.ax + e.left - C.world.left;
      if (ahead <= 0.5) end = "wall";
    }
  }
  if (end === null) return;
  if (s.intent !== null && (end === "arrived" || s.intent === "hop")) carryOut(s, s.intent);
  else idleFor(s, end === "arrived" ? 2000 : 900);
}

// ---- looking at the cursor

const eyeY = (s) => s.ay - 0.75 * idleHeight();

function inLookRange(s) {
  const range = LOOK_RANGE[C.tuning.look];
  const c = C.cursor;
  if (range === undefined || c === null) return false;
  return Math.hypot(c.x - s.ax, c.y - eyeY(s)) <= range * C.w;
}

const atBoredPoint = (s) => s.boredAt !== null && s.boredAt.x === C.cursor.x && s.boredAt.y === C.cursor.y;

function lookStep(s) {
  const c = C.cursor;
  const bored = s.modeTime > BORED_AFTER_MS;
  if (c === null || bored || !inLookRange(s)) {
    if (bored && c !== null) s.boredAt = { x: c.x, y: c.y };
    goIdle(s);
    return;
  }
  if (C.hovering) {
    if (s.waveCooldown === 0) wave(s);
    else goIdle(s);
    return;
  }
  // Clockwise from straight up, as seen from the eye.
  let theta = (Math.atan2(c.x - s.ax, eyeY(s) - c.y) * 180) / Math.PI;
  if (theta < 0) theta += 360;
  const index = Math.round(theta / 22.5) % 16;
  if (s.lookIndex < 0) s.lookIndex = index;
  else {
    const off = Math.abs(theta - s.lookIndex * 22.5) % 360;
    if (Math.min(off, 360 - off) > 18) s.lookIndex = index;
  }
  s.row = s.lookIndex < 8 ? ROW.lookA : ROW.lookB;
  s.frame = Math.min(s.lookIndex % 8, C.sheet.frames(s.row) - 1);
}

// ---- lanes: ledges, gaps and the den

// A jump onto the dock from beside it, or off it, landing clear of the edge it crosses.
function ledgeJump(s) {
  const dock = C.dock;
  if (dock === null) return false;
  const world = C.world;
  const w = C.w;
  const outside = s.ax < dock.left || s.ax > dock.right;
  const edge = outside === s.dir > 0 ? dock.left : dock.right;
  let landing = s.dir > 0 ? edge - C.extL + 0.2 * w : edge - C.extR - 0.2 * w;
  landing = clamp(landing, minX(), maxX());
  if (outside) landing = clamp(landing, dock.left, dock.right);
  const ground = outside ? dock.top : world.floor;
  const height = idleHeight();
  const rise = outside ? Math.max(16, 0.45 * height) : Math.max(8, 0.15 * height);
  const apex = Math.max(world.top, Math.min(s.ay, ground) - rise);
  const time = (h) => Math.sqrt((2 * Math.max(0, h)) / GRAVITY);
  const up = time(s.ay - apex);
  const total = up + time(ground - apex);
  // The start speed that, slowed by the fall's drag, covers the distance in the flight time.
  const vx = total > 0 ? ((landing - s.ax) * 0.5) / (1 - Math.exp(-0.5 * total)) : 0;
  if (C.sheet.animated) enterKeepingFrame(s, "fall");
  else enter(s, "fall", ROW.jump);
  s.vx = vx;
  s.vy = -GRAVITY * up;
  s.bounced = false;
  return true;
}

function startHop(s, x) {
  if (C.sheet.animated) enterKeepingFrame(s, "hop");
  else enter(s, "hop", ROW.jump);
  if (x !== s.ax) s.dir = x > s.ax ? 1 : -1;
  s.hop = {
    from: s.ax,
    to: x,
    ms: clamp((Math.abs(x - s.ax) / 320) * 1000, 380, 1200),
    height: Math.max(0, C.world.floor - C.world.top - 3),
  };
}

function hopAcross(s, dir) {
  const gap = neighbourGap(C.gaps, C.world, dir, petWidth());
  if (gap === null) return false;
  const start = gap.left - C.extL;
  const end = gap.right - C.extR;
  const u = C.w * C.rnd.uniform(0.2, 1.2);
  startHop(s, dir > 0 ? Math.min(end, start + u) : Math.max(start, end - u));
  return true;
}

function tryHopToOtherGap(s) {
  const right = neighbourGap(C.gaps, C.world, 1, petWidth()) !== null;
  const left = neighbourGap(C.gaps, C.world, -1, petWidth()) !== null;
  if (!right && !left) return false;
  const dir = right && left ? (C.rnd.next() < 0.5 ? -1 : 1) : right ? 1 : -1;
  const end = dir > 0 ? maxX() : minX();
  if (Math.abs(s.ax - end) <= 1) return hopAcross(s, dir);
  startWalk(s, end, dir, "hop");
  return true;
}

function hopStep(s, dt) {
  const hop = s.hop;
  if (hop === null) {
    goIdle(s);
    return;
  }
  const p = Math.min(1, s.modeTime / hop.ms);
  const e = Math.min(0.5, 170 / hop.ms);
  const rise = Math.min(1, p / e, (1 - p) / e);
  s.lift = hop.height * (1 - (1 - rise) * (1 - rise));
  const q = clamp((p - 0.75 * e) / (1 - 1.5 * e), 0, 1);
  s.ax = hop.from + (hop.to - hop.from) * q * q * (3 - 2 * q);
  if (C.sheet.animated) advance(s, dt, true);
  else {
    const half = Math.floor(C.sheet.frames(ROW.jump) / 2);
    s.frame = Math.min(half, Math.floor((p / e) * (half + 1)));
  }
  if (p < 1) return;
  if (C.sheet.animated) goIdle(s);
  else enterLand(s);
}

// A pet out of its gap of the top bar hops back in.
function strayRule(s) {
  const world = C.world;
  if (world.right - world.left < petWidth()) return;
  const lo = minX();
  const hi = maxX();
  if (s.ax < lo - 1 || s.ax > hi + 1) startHop(s, clamp(s.ax, lo, hi));
}

// Walks to a den spot to carry out the intent there; false when no walk starts. A spot already at
// hand carries the intent out at once, unless onlyThere (a rest or hang chosen outside the hiding
// zone happens inside it, or not at all).
function walkToDenSpot(s, spot, intent, onlyThere = false) {
  const den = C.den;
  if (den === null) return false;
  const name = spot ?? (intent !== null ? "inside" : drawDenSpot(C.rnd));
  const x = denSpot(name, den, minX(), maxX(), C.extL, C.extR, C.rnd);
  if (Math.abs(x - s.ax) < C.w / 4) {
    if (intent === null || onlyThere) return false;
    carryOut(s, intent);
    return true;
  }
  startWalk(s, x, x > s.ax ? 1 : -1, intent);
  return true;
}

function duckRule(s) {
  if (s.mode === "hang") {
    s.ay = s.homeY;
    goIdle(s);
  } else if ((s.mode === "idle" || s.mode === "pause" || s.mode === "look") && mayWalk() && !isInside(s)) {
    walkToDenSpot(s, "inside", null);
  }
}

function dash(s) {
  const den = C.den;
  if (den === null || !mayWalk() || den.duck) {
    jump(s);
    return;
  }
  const middle = (den.hideLeft + den.hideRight) / 2;
  walkToDenSpot(s, s.ax < middle ? "porchRight" : "porchLeft", "jump");
}

function startHang(s) {
  const hot = C.den !== null && C.den.hot === true;
  const ms = hot ? C.rnd.uniform(7000, 14000) : C.rnd.uniform(3500, 7000);
  if (C.sheet.animated) enter(s, "hang", ROW.idle, ms);
  else {
    enter(s, "hang", ROW.jump, ms);
    s.frame = Math.floor(C.sheet.frames(ROW.jump) / 2);
  }
  s.homeY = C.world.floor;
}

function hangStep(s, dt) {
  if (C.sheet.animated) advance(s, dt, true);
  const den = C.den;
  if (s.modeTime >= s.modeDuration || den === null || den.open) {
    s.ay = s.homeY;
    goIdle(s);
    return;
  }
  const a = Math.min(1, s.modeTime / 380, (s.modeDuration - s.modeTime) / 380);
  const smooth = a * a * (3 - 2 * a);
  s.ay = s.homeY + extents(s).height * smooth;
  s.tilt = Math.sin(s.modeTime / 420) * 0.12 * smooth;
}

// ---- events

const throwSpeed = (v) => (isNum(v) ? clamp(v, -MOST_THROW, MOST_THROW) : 0);
const isFree = (s) => FREE_MODES.has(s.mode);

function applyEvent(s, ev) {
  if (ev === null || typeof ev !== "object") return;
  switch (ev.type) {
    case "grab":
      enter(s, "grabbed", ROW.wave);
      s.vx = 0;
      s.vy = 0;
      s.sinceInteraction = 0;
      break;
    case "release": {
      if (s.mode !== "grabbed") break;
      s.tilt = 0;
      const vx = throwSpeed(ev.vx);
      const vy = throwSpeed(ev.vy);
      if (!gravity()) {
        s.homeY = s.ay;
        idleFor(s, 2000);
      } else if (s.ay < floorAt(s.ax) - 1 || vy < -50) enterFall(s, vx, vy, false);
      else enterLand(s);
      break;
    }
    case "tap":
      s.sinceInteraction = 0;
      if (s.mode === "rest") wake(s);
      else if (isFree(s)) jump(s);
      break;
    case "eat":
      if (isFree(s)) enter(s, "eat", C.sheet.animated ? ROW.idle : ROW.think, 2600);
      break;
    case "play":
      if (isFree(s)) enter(s, "play", ROW.jump);
      break;
    case "refuse":
      if (isFree(s)) enter(s, "pause", ROW.waiting, 1200);
      break;
    case "floor":
      if (isFree(s) && isCoordinate(ev.from) && Math.abs(s.ay - ev.from) <= 1) floorChange(s, ev.from);
      break;
    case "command":
      if (isFree(s) || s.mode === "rest") command(s, ev.command);
      break;
  }
}

function command(s, name) {
  switch (name) {
    case "wave":
      wave(s);
      break;
    case "jump":
      jump(s);
      break;
    case "dash":
      dash(s);
      break;
    case "sleep":
      if (!C.sheet.animated) rest(s, 60000);
      break;
    case "bedtime":
      if (!C.sheet.animated) rest(s, 3600000);
      break;
    case "wake":
      if (s.mode === "rest") wake(s);
      break;
  }
}

// ---- the mode steps

function idleStep(s, dt) {
  if (startFalling(s)) return;
  advance(s, dt, true);
  if (C.hovering && s.waveCooldown === 0) wave(s);
  else if (C.sheet.version === 2 && !C.hovering && inLookRange(s) && !atBoredPoint(s)) {
    enter(s, "look", ROW.lookA);
    s.lookIndex = -1;
    s.boredAt = null;
    lookStep(s);
  } else if (s.modeTime >= s.modeDuration) chooseNext(s);
}

function modeStep(s, dt) {
  const sheet = C.sheet;
  switch (s.mode) {
    case "idle":
      idleStep(s, dt);
      break;
    case "walk":
      if (!startFalling(s)) walkStep(s, dt);
      break;
    case "pause":
      if (startFalling(s)) break;
      advance(s, dt, true);
      if (C.hovering && s.waveCooldown === 0) wave(s);
      else if (s.modeTime >= s.modeDuration) goIdle(s);
      break;
    case "wave":
      advance(s, dt, true);
      if (s.loops >= 2) goIdle(s);
      break;
    case "jump":
    case "land":
      if (advance(s, dt, false, HOLD_MS)) goIdle(s);
      break;
    case "rest":
      if (sheet.animated) advance(s, dt, true);
      else if (s.loops < 1) advance(s, dt, false);
      if (s.modeTime >= s.modeDuration) wake(s);
      break;
    case "wake":
      s.frameTime += dt;
      while (s.frameTime >= WAKE_FRAME_MS) {
        s.frameTime -= WAKE_FRAME_MS;
        if (s.frame <= 0) {
          goIdle(s);
          break;
        }
        s.frame -= 1;
      }
      break;
    case "look":
      lookStep(s);
      break;
    case "grabbed": {
      const drag = C.drag;
      if (drag !== null) {
        if (isCoordinate(drag.ax)) s.ax = drag.ax;
        if (isCoordinate(drag.ay)) s.ay = drag.ay;
        s.tilt = isNum(drag.vx) ? clamp(drag.vx * 0.0004, -0.14, 0.14) : 0;
      }
      advance(s, dt, true);
      break;
    }
    case "fall":
      if (sheet.animated) advance(s, dt, true);
      else s.frame = Math.floor(sheet.frames(ROW.jump) / 2);
      if (physics(s, dt)) {
        if (sheet.animated) goIdle(s);
        else enterLand(s);
      }
      break;
    case "eat":
      advance(s, dt, true);
      if (s.modeTime >= s.modeDuration) jumpOrIdle(s);
      break;
    case "play":
      if (sheet.animated) jumpOrIdle(s);
      else {
        advance(s, dt, true);
        if (s.loops >= 2) wave(s);
      }
      break;
    case "hang":
      hangStep(s, dt);
      break;
    case "hop":
      hopStep(s, dt);
      break;
    default:
      goIdle(s);
  }
}

function clampIntoWorld(s) {
  const world = C.world;
  const e = extents(s);
  if (world.right - world.left < e.right - e.left) {
    s.ax = (world.left + world.right) / 2 - (e.left + e.right) / 2;
  } else {
    if (s.ax + e.left < world.left) s.ax = world.left - e.left;
    if (s.ax + e.right > world.right) s.ax = world.right - e.right;
  }
  if (s.ay < world.top + e.height) s.ay = world.top + e.height;
  const floor = floorAt(s.ax);
  if (s.ay > floor) s.ay = floor;
  if (!gravity()) s.homeY = Math.min(Math.max(s.homeY, world.top + e.height), world.floor);
}

const UNCLAMPED = new Set(["grabbed", "fall", "hang", "hop"]);

// Advances the pet by input.dt milliseconds. rnd is the page's random source.
export function step(s, input, sheet, rnd) {
  prepare(input, sheet, rnd);
  const dt = isNum(input.dt) && input.dt > 0 ? input.dt : 0;

  if (!(s.mode === "walk" && C.mover !== null)) s.modeTime += dt;
  s.sinceInteraction += dt;
  s.waveCooldown = Math.max(0, s.waveCooldown - dt);

  const events = Array.isArray(input.events) ? input.events : NO_EVENTS;
  for (let i = 0; i < events.length; i++) applyEvent(s, events[i]);

  if (C.den !== null && C.den.duck) duckRule(s);
  if (C.gaps !== null && isFree(s)) strayRule(s);
  if (C.dock !== null && isFree(s) && s.ay > floorAt(s.ax) + 1) floorChange(s, s.ay);

  if (C.asleep && isFree(s)) rest(s, ENDLESS);
  else if (!C.asleep && s.mode === "rest" && s.modeDuration === ENDLESS) wake(s);

  modeStep(s, dt);

  if (!UNCLAMPED.has(s.mode)) clampIntoWorld(s);
}

// How long until the shown frame changes, for a page that sleeps between steps.
export function msToNextFrame(s, sheet) {
  if (s.mode === "rest" && !sheet.animated && s.loops >= 1) return Math.max(0, s.modeDuration - s.modeTime);
  if (s.mode === "wake") return Math.max(0, WAKE_FRAME_MS - s.frameTime);
  let d = sheet.frameMs(s.row, s.frame);
  const last = s.frame >= sheet.frames(s.row) - 1;
  if (last && (s.mode === "jump" || s.mode === "land") && sheet.delays === null) d = HOLD_MS;
  return Math.max(0, d - s.frameTime);
}
