// The compositor loop: an idle or pausing pet's row played by the web view as an endless animation
// of the sprite's image shift, so the page need not wake for every frame.

const LEAST_FRAMES = 2;
const MOST_FRAMES = 16;
const STEP_BEFORE_MS = 0.01;
export const PHASE_SLACK_MS = 4;

const LOOPING_MODES = new Set(["idle", "pause"]);

// Whether the row may be played by the loop instead of by ticks. v: { state, frames, cursorNear,
// pressed, sizeDirty, legRunning, debug }
export function loopAllowed(v) {
  const s = v.state;
  return (
    LOOPING_MODES.has(s.mode) &&
    s.tilt === 0 &&
    s.lift === 0 &&
    !v.cursorNear &&
    !v.pressed &&
    !v.sizeDirty &&
    !v.legRunning &&
    !v.debug &&
    v.frames >= LEAST_FRAMES &&
    v.frames <= MOST_FRAMES
  );
}

export function rowDurations(sheet, row) {
  const d = [];
  for (let f = 0; f < sheet.frames(row); f++) d.push(Math.max(1, sheet.frameMs(row, f)));
  return d;
}

// Keyframes that hold values[i] for durations[i] each, stepping 0.01 ms before the next frame.
export function stepKeyframes(values, durations, property = "transform") {
  const total = durations.reduce((a, b) => a + b, 0);
  const frames = [];
  let t = 0;
  for (let i = 0; i < values.length; i++) {
    const end = t + durations[i];
    frames.push({ offset: t / total, [property]: values[i] });
    frames.push({
      offset: i === values.length - 1 ? 1 : (end - STEP_BEFORE_MS) / total,
      [property]: values[i],
    });
    t = end;
  }
  return { frames, total };
}

// Where in the loop a frame and the time spent on it are.
export function loopPosition(durations, frame, frameTime) {
  let t = 0;
  for (let i = 0; i < frame && i < durations.length; i++) t += durations[i];
  return t + Math.max(0, frameTime);
}

// The frame shown at a time into the loop, and the time spent on it.
export function frameAt(durations, time) {
  const total = durations.reduce((a, b) => a + b, 0);
  let t = total > 0 ? ((time % total) + total) % total : 0;
  for (let i = 0; i < durations.length; i++) {
    if (t < durations[i]) return { frame: i, frameTime: t };
    t -= durations[i];
  }
  return { frame: durations.length - 1, frameTime: durations.at(-1) ?? 0 };
}

// Whether a loop running at `actual` ms into its cycle is close enough to `wanted`.
export function inPhase(actual, wanted, total) {
  const off = Math.abs((((actual - wanted) % total) + total) % total);
  return Math.min(off, total - off) <= PHASE_SLACK_MS;
}
