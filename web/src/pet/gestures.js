// What the pointer does to a pet, as plain numbers: a press that becomes a tap or a drag, the speed
// a drag is thrown with, petting strokes, and resizing by the grip or the wheel. Times are ms,
// positions screen points.

export const DRAG_AFTER = 4;
export const TAP_WITHIN_MS = 250;
const FLING_WINDOW_MS = 80;
const FLING_SAMPLES = 12;
export const FLING_LIMIT = 3000;
export const LEAST_SCALE = 0.25;
export const MOST_SCALE = 1.5;
const PET_TRAVEL = 260;
const STROKE_MS = 2500;
const PET_EVERY_MS = 12000;

// The pointer's recent path; the throw speed is taken over its last 80 ms.
export class Fling {
  constructor() {
    this.samples = [];
  }

  add(t, x, y) {
    this.samples.push({ t, x, y });
    if (this.samples.length > FLING_SAMPLES) this.samples.shift();
  }

  // Points per second {vx, vy}, at most 3000 fast; zero with fewer than two recent samples or
  // none of them apart in time.
  velocity(now) {
    const recent = this.samples.filter((s) => s.t >= now - FLING_WINDOW_MS);
    if (recent.length < 2) return { vx: 0, vy: 0 };
    const first = recent[0];
    const last = recent[recent.length - 1];
    const seconds = (last.t - first.t) / 1000;
    if (!(seconds > 0)) return { vx: 0, vy: 0 };
    let vx = (last.x - first.x) / seconds;
    let vy = (last.y - first.y) / seconds;
    const speed = Math.hypot(vx, vy);
    if (!Number.isFinite(speed)) return { vx: 0, vy: 0 };
    if (speed > FLING_LIMIT) {
      vx *= FLING_LIMIT / speed;
      vy *= FLING_LIMIT / speed;
    }
    return { vx, vy };
  }
}

// One press of the primary button: a tap when it lifts soon without moving, else a drag once it
// moves 4 points. Positions are screen points, so a window moving under the pointer changes nothing.
export class Press {
  constructor(t, x, y, anchor) {
    this.t = t;
    this.x = x;
    this.y = y;
    this.anchor = anchor; // {ax, ay} at the press
    this.dragging = false;
    this.fling = new Fling();
    this.fling.add(t, x, y);
  }

  // True when this move starts the drag.
  move(t, x, y) {
    this.fling.add(t, x, y);
    if (this.dragging || Math.hypot(x - this.x, y - this.y) < DRAG_AFTER) return false;
    this.dragging = true;
    return true;
  }

  // Where the dragged pet's anchor is, and how fast it goes.
  drag(t, x, y) {
    return {
      ax: this.anchor.ax + x - this.x,
      ay: this.anchor.ay + y - this.y,
      vx: this.fling.velocity(t).vx,
    };
  }

  // The model event of the release: a release with the throw, a tap, or null for a long hold.
  release(t) {
    if (this.dragging) return { type: "release", ...this.fling.velocity(t) };
    return t - this.t < TAP_WITHIN_MS ? { type: "tap" } : null;
  }
}

// Stroking the pet: enough travel over it within a short time, now and then.
export class Stroke {
  constructor() {
    this.from = -Infinity;
    this.travel = 0;
    this.lastPetted = -Infinity;
  }

  // Adds a move of `distance` over the pet; true when that counts as petting.
  add(now, distance) {
    if (now - this.from >= STROKE_MS) {
      this.from = now;
      this.travel = 0;
    }
    this.travel += distance;
    if (this.travel < PET_TRAVEL || now - this.lastPetted < PET_EVERY_MS) return false;
    this.lastPetted = now;
    this.from = now;
    this.travel = 0;
    return true;
  }
}

export const clampScale = (s) => Math.max(LEAST_SCALE, Math.min(MOST_SCALE, s));

// The scale while the grip is dragged by (dx, dy) from a press on a window startWidth wide.
export const gripScale = (startScale, dx, dy, startWidth) =>
  startScale * Math.max(0.1, 1 + (dx - dy) / 2 / startWidth);

export const wheelScale = (scale, deltaY) => scale * Math.exp(-deltaY * 0.002);

const MOVING = new Set(["walk", "land", "grabbed", "fall", "hop"]);
const UNSETTLED = new Set(["walk", "fall", "grabbed", "hang", "hop"]);

// Whether the pet came to rest between two ticks, so its place is worth keeping.
export const cameToRest = (before, now) => MOVING.has(before) && !UNSETTLED.has(now);

// A timer that fires `ms` after the last time it was asked; timers: {setTimer, clearTimer}.
export class Debounce {
  constructor(ms, fire, timers) {
    this.ms = ms;
    this.fire = fire;
    this.timers = timers;
    this.timer = null;
  }

  ask() {
    if (this.timer !== null) this.timers.clearTimer(this.timer);
    this.timer = this.timers.setTimer(() => {
      this.timer = null;
      this.fire();
    }, this.ms);
  }

  get pending() {
    return this.timer !== null;
  }
}
