// The island's shapes, the window sizes it asks for, and the time in its ears: plain functions
// without the DOM, so node can test them.
import { clockDuration } from "../shared/duration.js";

export const MIN_EAR = 76;
export const OPEN_WIDTH = 400;
// How much the window grows beyond a new shape at first, so the shape can animate inside it.
export const GROW_W = 28;
export const GROW_H = 14;
export const EXACT_AFTER_MS = 400;

export const isOpen = (view) => view?.open?.kind === "panel" || view?.open?.kind === "nudge";
export const hasEars = (view) => view?.status != null || view?.badge != null || view?.alert != null;

// The shape drawn for a view: width, height, corner radius and the shoulders beside the top corners.
export function shapeOf(view, earWidth, contentHeight) {
  const { notchW, notchH } = view;
  if (isOpen(view))
    return { w: Math.max(OPEN_WIDTH, notchW + 2 * earWidth), h: notchH + contentHeight, r: 22, s: 10 };
  const r = Math.min(12, notchH / 2);
  if (hasEars(view)) return { w: notchW + 2 * earWidth, h: notchH, r, s: 5 };
  return { w: notchW, h: notchH, r, s: 0 };
}

export const windowSize = (shape) => ({ w: shape.w + 2 * shape.s, h: shape.h });

export const earWidthFor = (widestContent) => Math.max(MIN_EAR, Math.ceil(widestContent) + 12 + 14);

// The first fit for a new window size: a growing window is asked a little larger at once, a
// shrinking one keeps its size until the exact fit follows.
export function firstFit(last, size, band) {
  if (size.w > last.w || size.h > last.h)
    return { w: Math.max(last.w, size.w + GROW_W), h: Math.max(last.h, size.h + GROW_H), band };
  return { w: Math.max(last.w, size.w), h: Math.max(last.h, size.h), band };
}

// Sends the fits for each new shape: the first one at once (skipped when it asks nothing new), the
// shape drawn when it has returned, and the exact size 400 ms later unless a newer shape came.
export function createFitter({ fit, draw, later = setTimeout, cancel = clearTimeout }) {
  let last = { w: 0, h: 0, band: 0 };
  let timer = null;
  let generation = 0;
  const send = (next) => {
    if (next.w === last.w && next.h === last.h && next.band === last.band) return Promise.resolve();
    last = next;
    return Promise.resolve()
      .then(() => fit(next))
      .catch(() => {});
  };
  return {
    async change(shape) {
      const mine = ++generation;
      if (timer != null) cancel(timer);
      timer = null;
      const size = windowSize(shape);
      await send(firstFit(last, size, shape.w));
      if (mine !== generation) return;
      draw(shape);
      timer = later(() => {
        timer = null;
        if (mine === generation) send({ w: size.w, h: size.h, band: shape.w });
      }, EXACT_AFTER_MS);
    },
    lastSent: () => last,
  };
}

// ---- the ears ----

// Seconds shown for a live status at nowMs: a stopwatch counts up, a countdown down.
export function statusSeconds(status, nowMs) {
  if (status.kind === "stopwatch") return Math.floor((status.elapsedMs + nowMs - status.since) / 1000);
  if (status.endsAt == null) return status.left;
  return status.endsAt - nowMs / 1000;
}

export const statusText = (status, nowMs) => clockDuration(statusSeconds(status, nowMs));

export const isPaused = (status) => status?.kind === "countdown" && status.endsAt == null;

// Milliseconds until the ear's time next changes, 5 ms after the whole second of the status's own
// time base; null when it does not change (paused, or run out).
export function msToNextTick(status, nowMs) {
  if (status == null) return null;
  const mod = (a) => ((a % 1000) + 1000) % 1000;
  if (status.kind === "stopwatch") return 1000 - mod(status.elapsedMs + nowMs - status.since) + 5;
  if (status.endsAt == null || status.endsAt * 1000 <= nowMs) return null;
  return (mod(status.endsAt * 1000 - nowMs) || 1000) + 5;
}

const ALERT_TEXT = { call: "On air", hot: "Hot" };
const ALERT_ICON = { charging: "bolt", call: "phone", hot: "flame" };

// The right ear's text for an alert when there is no status, and its colour's name.
export function alertText(alert) {
  if (alert.kind === "charging")
    return { text: alert.percent == null ? "Charging" : `${alert.percent}%`, tone: "good" };
  return { text: ALERT_TEXT[alert.kind] ?? "", tone: alert.kind === "call" ? "bad" : "warn" };
}

// What the two ears show: the left an alert, else the badge, else the status icon; the right the
// status (with its icon when the left ear was taken) or the alert's text.
export function ears(view) {
  const status = view.status;
  const statusIcon = status == null ? null : status.kind === "stopwatch" ? "stopwatch" : status.icon;
  let left = null;
  if (view.alert) left = { kind: "alert", icon: ALERT_ICON[view.alert.kind] };
  else if (view.badge) left = { kind: "badge", icon: view.badge };
  else if (statusIcon) left = { kind: "status", icon: statusIcon };
  let right = null;
  if (status) right = { kind: "time", icon: left?.kind === "status" ? null : statusIcon };
  else if (view.alert) right = { kind: "alert", ...alertText(view.alert) };
  return { left, right };
}
