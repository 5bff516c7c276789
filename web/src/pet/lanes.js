// The ground a pet walks on: the lane it walks, the display it is on, its effective scale, the world
// of that lane (work area, top bar with its gaps, or the den under the notch island), and the
// geometry of ledges, gaps and den spots that the behaviour's moves use. Displays, pens and dens come
// from the backend; one with a number missing is treated as absent rather than measured.

// Where a pet lives when no display can be read.
export const FALLBACK_WORLD = Object.freeze({ left: 0, right: 1440, top: 0, floor: 900, dock: null });

// No screen reaches this far (X11 itself stops at 32767); a coordinate beyond it is broken, and
// keeping coordinates this small keeps every speed and distance computed from them finite.
export const FAR = 1e6;

const isNum = (v) => typeof v === "number" && Number.isFinite(v);
export const isCoordinate = (v) => typeof v === "number" && v >= -FAR && v <= FAR;
const isObject = (v) => v !== null && typeof v === "object";
const allNum = (o, keys) => isObject(o) && keys.every((k) => isCoordinate(o[k]));
const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));

const DISPLAY_KEYS = ["x", "y", "w", "h", "wx", "wy", "ww", "wh"];
const DEN_KEYS = ["left", "right", "top", "floor", "hideLeft", "hideRight"];
const PEN_KEYS = ["x", "y", "w", "h"];
const SPAN_KEYS = ["left", "right"];

export const validDisplay = (d) => allNum(d, DISPLAY_KEYS);
export const validDen = (den) => allNum(den, DEN_KEYS);
export const validPen = (pen) => allNum(pen, PEN_KEYS);
export const validSpan = (span) => allNum(span, SPAN_KEYS);

// The range of effective scales: a den or bar of no height must not shrink a pet to nothing.
export const LEAST_SCALE = 0.01;
export const MOST_SCALE = 1000;

// The lane walked: the notch lane needs a den; without one the pet walks the top bar.
export function laneWalked(lane, den) {
  if (lane === "notch") return validDen(den) ? "notch" : "top";
  return lane === "top" ? "top" : "bottom";
}

export const isRaised = (lane) => lane === "top" || lane === "notch";

// The display whose rectangle is nearest to (x, y); the first of equals wins.
export function displayAt(displays, x, y) {
  if (!Array.isArray(displays)) return null;
  let best = null;
  let bestDistance = Infinity;
  for (const d of displays) {
    if (!validDisplay(d)) continue;
    const dx = Math.max(d.x - x, 0, x - (d.x + d.w));
    const dy = Math.max(d.y - y, 0, y - (d.y + d.h));
    const distance = Math.hypot(dx, dy);
    if (distance < bestDistance) {
      best = d;
      bestDistance = distance;
    }
  }
  return best;
}

export function topBarHeight(display) {
  const h = display.wy - display.y;
  return h >= 10 ? h : 24;
}

// k: the user's scale times the sheet's unit, shrunk on a raised lane so the first row fits its height.
export function effectiveScale({ scale, sheet, lane, den = null, pen = null, display = null }) {
  const user = isNum(scale) && scale > 0 ? scale : 1;
  let k = user * sheet.unit;
  if (isRaised(lane)) {
    let limit = null;
    if (lane === "notch" && validDen(den)) limit = den.floor - den.top - 1;
    else if (validPen(pen)) limit = pen.h;
    else if (validDisplay(display)) limit = topBarHeight(display) - 1;
    if (limit !== null) {
      const row0 = sheet.row(0);
      k = Math.min(k, limit / Math.max(1, row0.bottom - row0.top));
    }
  }
  return clamp(k, LEAST_SCALE, MOST_SCALE);
}

// The window's size at scale k and the room above the sprite kept for bubbles (bottom lane only).
export function windowSize(sheet, k, lane) {
  const w = Math.max(1, Math.round(sheet.cellW * k));
  const h = Math.max(1, Math.round(sheet.cellH * k));
  return { w, h, margin: lane === "bottom" ? Math.round(0.34 * h) : 0 };
}

// The window's frame for the row shown: the sprite's cell around the anchor, the margin above it.
export function windowFrame(state, sheet, k, lane) {
  const { w, h, margin } = windowSize(sheet, k, lane);
  return {
    x: Math.round(state.ax - w / 2),
    y: Math.round(state.ay - sheet.row(state.row).bottom * k) - margin,
    w,
    h: h + margin,
  };
}

// The anchor of a pet whose sheet cell's top-left corner is at (x, y).
export function startAnchor(x, y, sheet, k) {
  const w = Math.max(1, Math.round(sheet.cellW * k));
  return { ax: x + w / 2, ay: y + sheet.row(0).bottom * k };
}

const RUN = { extL: 0, extR: 0 };

// The gap of the pen the pet walks: the nearest one it fits in, else the widest; -1 for none.
export function chosenGap(gaps, ax, extL, extR) {
  if (!Array.isArray(gaps)) return -1;
  const petW = extR - extL;
  let nearest = -1;
  let nearestDistance = Infinity;
  let widest = -1;
  let widestW = -Infinity;
  gaps.forEach((g, i) => {
    if (!validSpan(g)) return;
    const width = g.right - g.left;
    if (width > widestW) {
      widest = i;
      widestW = width;
    }
    if (width < petW) return;
    const lo = g.left - extL;
    const hi = g.right - extR;
    const distance = ax < lo ? lo - ax : ax > hi ? ax - hi : 0;
    if (distance < nearestDistance) {
      nearest = i;
      nearestDistance = distance;
    }
  });
  return nearest >= 0 ? nearest : widest;
}

// The world of the lane walked (see laneWalked), written into out when given.
export function laneWorld(
  { lane, display = null, den = null, pen = null, sheet, k, dockEdges = true, gravity = true, ax = 0 },
  out = {},
) {
  const run = sheet.runExtents(k, RUN);
  out.dock = null;
  if (lane === "notch" && validDen(den)) {
    out.left = den.left;
    out.right = den.right;
    out.top = den.top;
    out.floor = den.floor;
    return out;
  }
  const d = validDisplay(display) ? display : null;
  if (isRaised(lane) && validPen(pen)) {
    const i = chosenGap(pen.gaps, ax, run.extL, run.extR);
    out.left = i >= 0 ? pen.gaps[i].left : pen.x;
    out.right = i >= 0 ? pen.gaps[i].right : pen.x + pen.w;
    out.top = pen.y;
    out.floor = pen.y + pen.h;
    return out;
  }
  if (isRaised(lane) && d !== null) {
    out.left = d.x;
    out.right = d.x + d.w;
    out.top = d.y;
    out.floor = d.y + topBarHeight(d);
    return out;
  }
  if (d === null) {
    out.left = FALLBACK_WORLD.left;
    out.right = FALLBACK_WORLD.right;
    out.top = FALLBACK_WORLD.top;
    out.floor = FALLBACK_WORLD.floor;
  } else {
    out.left = d.wx;
    out.right = d.wx + d.ww;
    out.top = d.wy;
    out.floor = d.wy + d.wh;
    const petW = run.extR - run.extL;
    const dock = d.dock;
    if (
      dockEdges &&
      gravity &&
      validSpan(dock) &&
      dock.left - out.left >= 1.5 * petW &&
      out.right - dock.right >= 1.5 * petW
    ) {
      out.dock = { left: dock.left, right: dock.right, top: out.floor };
      out.floor = d.y + d.h;
    }
  }
  if (lane === "bottom") out.top += windowSize(sheet, k, lane).margin + sheet.maxTop * k;
  return out;
}

export function floorAt(world, x) {
  const dock = world.dock;
  return dock && x >= dock.left && x <= dock.right ? dock.top : world.floor;
}

// Where a walk in direction dir stops to jump onto or off the dock; null when it meets no ledge.
export function ledgePoint(dock, ax, dir, extL, extR, w) {
  if (!dock) return null;
  if (ax >= dock.left && ax <= dock.right) return dir > 0 ? dock.right : dock.left;
  if (dir > 0 && ax < dock.left) return dock.left - extR - 0.2 * w;
  if (dir < 0 && ax > dock.right) return dock.right - extL + 0.2 * w;
  return null;
}

// The nearest gap wholly beyond the world in direction dir that the pet fits in, or null.
export function neighbourGap(gaps, world, dir, petW) {
  if (!Array.isArray(gaps)) return null;
  let best = null;
  for (let i = 0; i < gaps.length; i++) {
    const g = gaps[i];
    if (!validSpan(g) || g.right - g.left < petW) continue;
    if (dir > 0 ? g.left < world.right : g.right > world.left) continue;
    if (best === null || (dir > 0 ? g.left < best.left : g.right > best.right)) best = g;
  }
  return best;
}

// Whether the idle sprite (extents idle) lies within the den's hiding zone.
export function insideDen(den, ax, idle) {
  return ax + idle.left >= den.hideLeft - 0.5 && ax + idle.right <= den.hideRight + 0.5;
}

const DEN_SPOTS = ["inside", "peekLeft", "peekRight", "porchLeft", "porchRight"];
const DEN_SPOT_WEIGHTS = [0.3, 0.175, 0.175, 0.175, 0.175];

export function drawDenSpot(rnd) {
  let r = rnd.next();
  for (let i = 0; i < DEN_SPOTS.length; i++) {
    r -= DEN_SPOT_WEIGHTS[i];
    if (r < 0) return DEN_SPOTS[i];
  }
  return DEN_SPOTS[DEN_SPOTS.length - 1];
}

// The anchor x of a den spot within the anchor range [minX, maxX].
export function denSpot(name, den, minX, maxX, extL, extR, rnd) {
  const within = (a, b) => (a > b ? (a + b) / 2 : rnd.uniform(a, b));
  let x;
  switch (name) {
    case "peekLeft":
      x = den.hideLeft;
      break;
    case "peekRight":
      x = den.hideRight;
      break;
    case "porchLeft":
      x = within(minX, den.hideLeft - extR);
      break;
    case "porchRight":
      x = within(den.hideRight - extL, maxX);
      break;
    default:
      x = within(den.hideLeft - extL, den.hideRight - extR);
  }
  return clamp(x, minX, maxX);
}
