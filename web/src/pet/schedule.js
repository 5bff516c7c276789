// When the page ticks next. While something moves it ticks with the display; otherwise it sleeps on
// one timer until the earliest thing that will change what it shows.

export const LONGEST_MS = 1000;
export const shortestMs = (saver) => (saver ? 33 : 16);
export const LEG_POLL_MS = 250;
const GRIP_AFTER_MS = 16;

const MOVING = new Set(["walk", "fall", "grabbed", "hang", "hop"]);

// Whether the next tick comes with the next display frame.
export const needsFrames = (v) =>
  (MOVING.has(v.mode) && !v.legRunning) || v.pressed || v.resizing || v.sizeDirty;

const ms = (v) => (typeof v === "number" && !Number.isNaN(v) ? v : Infinity);

// The timer's wait: the earliest of the next frame change (or the leg poll while the backend walks
// the pet), the end of the grip's linger, the next change of the bubbles and the end of the hover
// delay, each in ms from now (Infinity when there is none).
export function timerWait({ legRunning = false, nextFrame, gripLeft, bubbleNext, hoverLeft, saver = false }) {
  let wait = legRunning ? LEG_POLL_MS : ms(nextFrame);
  wait = Math.min(wait, ms(gripLeft) + GRIP_AFTER_MS, ms(bubbleNext), ms(hoverLeft));
  return Math.max(shortestMs(saver), Math.min(LONGEST_MS, wait));
}

// The time a tick steps by: the real time, but no more than a little over what was expected, so a
// page that stalled does not throw its pet across the screen.
export const stepTime = (real, expected) => Math.max(0, Math.min(real, Math.max(100, expected + 50)));
