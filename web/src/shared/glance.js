// The texts and numbers of the Today glance panel, worked out from a glance: plain functions
// without the DOM, so node can test them.
import { clockText } from "./clock.js";
import { clockDuration, durationWords, localeTag } from "./duration.js";

export const MAX_BEADS = 8;
export const MAX_TIMERS = 2;
export const MAX_TASKS = 4;

// ---- period rings ----

const PERIODS = ["Day", "Week", "Month", "Quarter", "Year"];

// How much of the day, week, month, quarter and year around `now` (a Date) has gone; the week
// starts on weekStart (0 = Monday … 6 = Sunday). Percent is whole, rounded down, at most 100.
export function periodRings(now, weekStart) {
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  const back = (((((now.getDay() + 6) % 7) - weekStart) % 7) + 7) % 7;
  const q = Math.floor(m / 3) * 3;
  const spans = [
    [new Date(y, m, d), new Date(y, m, d + 1)],
    [new Date(y, m, d - back), new Date(y, m, d - back + 7)],
    [new Date(y, m, 1), new Date(y, m + 1, 1)],
    [new Date(y, q, 1), new Date(y, q + 3, 1)],
    [new Date(y, 0, 1), new Date(y + 1, 0, 1)],
  ];
  return spans.map(([start, end], i) => {
    const fraction = Math.min(1, Math.max(0, (now - start) / (end - start)));
    return { name: PERIODS[i], fraction, percent: Math.min(100, Math.floor(fraction * 100 + 1e-9)) };
  });
}

// ---- focus ----

const PHASE_TEXT = { focus: "Focusing", break: "On a break", longBreak: "On a long break" };

// The focus row: its icon, text, the time shown (or null) and its buttons' labels and actions.
export function focusRow(focus, focusMin, nowSeconds) {
  const phase = focus?.phase ?? null;
  if (phase == null)
    return {
      icon: "tomato",
      text: `${focusMin}-minute rounds`,
      time: null,
      actions: [{ label: "Start focus", type: "focusStart" }],
    };
  const paused = focus.paused === true;
  let seconds;
  if (paused) seconds = focus.left;
  else if (focus.endsAt == null) seconds = focusMin * 60;
  else seconds = focus.endsAt - nowSeconds;
  return {
    icon: phase === "focus" ? "tomato" : "coffee",
    text: paused ? "Paused" : (PHASE_TEXT[phase] ?? "Focusing"),
    time: clockDuration(seconds),
    actions: [
      paused ? { label: "Resume", type: "focusResume" } : { label: "Pause", type: "focusPause" },
      { label: "Stop", type: "focusStop" },
    ],
  };
}

// ---- water ----

export function waterFill(ml, goalMl) {
  return Math.min(100, (Math.max(0, ml) / Math.max(1, goalMl)) * 100);
}

// ---- habits ----

export const beadTitle = (h) =>
  h.target > 1 ? `${h.name}: ${h.count}/${h.target}` : `${h.name}: ${h.done ? "done" : "not yet"}`;

// The count a click on the bead sends: a yes/no habit toggles, a counted one goes up by one.
export const beadNextCount = (h) => (h.target > 1 ? Math.min(999, h.count + 1) : h.done ? 0 : 1);

export function habitsRow(habits) {
  const counted = habits.filter((h) => h.due || h.done);
  const done = counted.filter((h) => h.done).length;
  return {
    count: `${done}/${counted.length}`,
    countTitle: `${done} of ${counted.length} done today`,
    beads: habits.slice(0, MAX_BEADS).map((h) => ({
      id: h.id,
      pressed: h.done === true,
      dim: !h.due && !h.done,
      title: beadTitle(h),
      next: beadNextCount(h),
    })),
  };
}

// ---- timers ----

export const timerName = (t) => (t.label ? t.label : `${durationWords(t.secs)} timer`);

export function runningTimers(timers, nowSeconds) {
  return timers
    .filter((t) => !t.done && t.endsAt != null)
    .slice(0, MAX_TIMERS)
    .map((t) => ({ id: t.id, name: timerName(t), left: clockDuration(t.endsAt - nowSeconds) }));
}

// ---- reminders ----

export function nextReminder(reminders) {
  let next = null;
  for (const r of reminders) if (next == null || r.dueAt < next.dueAt) next = r;
  return next;
}

const sameDate = (a, b) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

function dateAndTime(unixSeconds, tag) {
  const options = { weekday: "short", day: "numeric", month: "short", hour: "numeric", minute: "2-digit" };
  const at = new Date(unixSeconds * 1000);
  try {
    return new Intl.DateTimeFormat(tag || undefined, options).format(at);
  } catch {
    return new Intl.DateTimeFormat(undefined, options).format(at);
  }
}

// When a reminder is due, as the panel says it.
export function reminderPhrase(dueAt, nowSeconds, tag = localeTag()) {
  const wait = dueAt - nowSeconds;
  if (wait <= 0) return "now";
  if (wait < 60) return "in under a minute";
  if (wait < 90 * 60) return `in ${Math.max(1, Math.round(wait / 60))} min`;
  const due = new Date(dueAt * 1000);
  const now = new Date(nowSeconds * 1000);
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  if (sameDate(due, now)) return `at ${clockText(dueAt, tag)}`;
  if (sameDate(due, tomorrow)) return `tomorrow at ${clockText(dueAt, tag)}`;
  return dateAndTime(dueAt, tag);
}

// ---- tasks ----

export function openTasks(todos) {
  const open = todos.filter((t) => !t.done);
  return { shown: open.slice(0, MAX_TASKS), more: Math.max(0, open.length - MAX_TASKS) };
}

// ---- ticking ----

// Whether the times of the panel change each second: a focus phase runs or a timer runs.
export function glanceTicks(buddy) {
  const focus = buddy?.focus;
  if (focus?.phase != null && !focus.paused && focus.endsAt != null) return true;
  return (buddy?.timers ?? []).some((t) => !t.done && t.endsAt != null);
}

export const msToNextSecond = (nowMs) => 1000 - (((nowMs % 1000) + 1000) % 1000) + 5;
export const msToNextMinute = (nowMs) => 60000 - (((nowMs % 60000) + 60000) % 60000) + 5;
