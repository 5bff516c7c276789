// The texts and numbers of the Today tab, worked out from the buddy view, the settings and a given
// "now": plain functions without the DOM, so node can test them.
import { clockDuration } from "../../shared/duration.js";
import { timerName } from "../../shared/glance.js";
import { formatWaterAmount, waterUnit } from "../../shared/water.js";

export { timerName };

export const MAX_ROUND_MARKS = 8;
export const UNDO_MS = 8000;
export const TIMER_PRESETS = [1, 3, 5, 10, 15, 30];
export const WHEN_CHOICES = [
  { id: "10", text: "In 10 minutes", minutes: 10 },
  { id: "30", text: "In 30 minutes", minutes: 30 },
  { id: "60", text: "In 1 hour", minutes: 60 },
  { id: "120", text: "In 2 hours", minutes: 120 },
  { id: "at", text: "At a time…", minutes: null },
];
export const DEFAULT_WHEN = "30";

// A number from a view that may carry null or junk where a number belongs.
export const num = (value, fallback = 0) => (Number.isFinite(value) ? value : fallback);
export const list = (value) => (Array.isArray(value) ? value : []);
const plural = (n, one, many) => (n === 1 ? one : many);

// "45m", "1h", "1h 5m".
export function minutesText(minutes) {
  const total = Math.max(0, Math.round(num(minutes)));
  if (total < 60) return `${total}m`;
  const h = Math.floor(total / 60);
  const m = total % 60;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

// ---- notices ----

export function missedNotice(missed) {
  const n = list(missed).length;
  if (n === 0) return null;
  return {
    text:
      `${n} ${plural(n, "thing", "things")} came due while no pet was on screen, so your system showed ` +
      `${plural(n, "a notification", "notifications")} instead.`,
    note: "Didn't see it? Make sure notifications from Tumbleden are allowed.",
  };
}

export function waitingNotice(waiting, run, settings, nowSeconds) {
  const n = num(waiting);
  if (n <= 0) return null;
  let until;
  if (num(run?.dndUntil) > nowSeconds) until = "Do Not Disturb ends";
  else if (run?.inCall === true && settings?.quietCalls === true) until = "your call ends";
  else return null;
  return `${n} ${plural(n, "thing is", "things are")} waiting until ${until}.`;
}

// ---- focus ----

const PHASE_TEXT = { focus: "Focusing", break: "On a break", longBreak: "On a long break" };

export function focusDisplay(view, settings, nowSeconds) {
  const focus = view?.focus ?? {};
  const workMin = num(settings?.focus?.workMin, 25);
  const phase = focus.phase ?? null;
  const paused = phase != null && focus.paused === true;
  let seconds;
  if (phase == null) seconds = workMin * 60;
  else if (paused || focus.endsAt == null) seconds = num(focus.left);
  else seconds = num(focus.endsAt) - nowSeconds;
  const status =
    phase == null ? `${workMin}-minute rounds` : paused ? "Paused" : (PHASE_TEXT[phase] ?? "Focusing");
  const buttons = [];
  if (phase == null) buttons.push({ label: "Start focus", type: "focusStart" });
  if (phase != null && phase !== "focus" && !paused)
    buttons.push({ label: "Focus again", type: "focusStart" });
  if (phase === "focus" && !paused) buttons.push({ label: "Pause", type: "focusPause" });
  if (paused) buttons.push({ label: "Resume", type: "focusResume" });
  if (phase != null) buttons.push({ label: "Stop", type: "focusStop" });
  let computer = null;
  const at = view?.atComputer;
  if (at && Number.isFinite(at.since))
    computer = {
      text: `${minutesText((nowSeconds - at.since) / 60)} at the computer`,
      breakAt: `break at ${num(at.breakAfterMin)}m`,
    };
  return { phase, paused, time: clockDuration(seconds), status, buttons, computer };
}

export function roundsFoot(focus) {
  const rounds = Math.max(0, Math.floor(num(focus?.rounds)));
  const minutes = Math.max(0, num(focus?.minutes));
  const marks = Math.min(MAX_ROUND_MARKS, rounds);
  if (rounds === 0 && minutes === 0) return { marks, text: "No focus rounds yet today" };
  return {
    marks,
    text: `${rounds} ${plural(rounds, "round", "rounds")} today, ${minutesText(minutes)} focused`,
  };
}

// The "Working on" menu: the open tasks, then nothing in particular; the linked one is checked.
export function workingOnMenu(view) {
  const linked = view?.focus?.todo ?? null;
  const items = list(view?.todos)
    .filter((t) => !t.done)
    .map((t) => ({
      kind: "check",
      id: `todo:${t.id}`,
      text: String(t.text ?? ""),
      checked: t.id === linked,
    }));
  items.push({ kind: "check", id: "none", text: "Nothing in particular", checked: linked == null });
  return items;
}

// ---- clock panel ----

const timerRuns = (t) => !t.done && t.endsAt != null;

export function clockRunning(view) {
  return {
    focus: view?.focus?.phase != null,
    timer: list(view?.timers).length > 0,
    stopwatch: view?.stopwatch?.since != null,
  };
}

export function firstChoice(view) {
  const running = clockRunning(view);
  if (running.focus) return "focus";
  if (running.timer) return "timer";
  if (running.stopwatch) return "stopwatch";
  return "focus";
}

export const doneTimers = (view) => list(view?.timers).filter((t) => t.done).length;

export function timerRow(t, nowSeconds) {
  const secs = Math.max(1, num(t.secs, 1));
  let left;
  if (t.done) left = 0;
  else if (t.endsAt != null) left = Math.max(0, num(t.endsAt) - nowSeconds);
  else left = Math.max(0, num(t.left));
  const bar = t.done ? 100 : Math.min(100, Math.max(0, 100 - (left / secs) * 100));
  const running = timerRuns(t);
  return {
    id: t.id,
    name: timerName({ label: typeof t.label === "string" ? t.label : "", secs }),
    time: clockDuration(left),
    bar,
    done: t.done === true,
    running,
    toggle: t.done
      ? { label: "Again", type: "timerRestart" }
      : running
        ? { label: "Pause", type: "timerPause" }
        : { label: "Resume", type: "timerResume" },
    remove: t.done ? "Clear" : "Cancel",
  };
}

export function stopwatchMs(watch, nowMs) {
  const kept = Math.max(0, num(watch?.elapsedMs));
  return watch?.since != null ? kept + Math.max(0, nowMs - num(watch.since)) : kept;
}

// "1:02.3": minutes, seconds and tenths; hours in front once there are any.
export function stopwatchText(ms) {
  const tenths = Math.floor(Math.max(0, num(ms)) / 100);
  const s = Math.floor(tenths / 10);
  return `${clockDuration(s)}.${tenths % 10}`;
}

// Laps newest first, each with its own time and the running total.
export function lapRows(laps) {
  const all = list(laps).map((l) => num(l));
  const rows = all.map((total, i) => ({
    n: i + 1,
    lap: stopwatchText(total - (i > 0 ? all[i - 1] : 0)),
    total: stopwatchText(total),
  }));
  return rows.reverse();
}

export function stopwatchButtons(watch) {
  const started = watch?.since != null;
  const kept = num(watch?.elapsedMs) > 0 || list(watch?.laps).length > 0;
  return {
    start: started ? null : { label: kept ? "Resume" : "Start", type: "stopwatchStart" },
    pause: started,
    lap: started,
    reset: started || kept,
  };
}

// ---- tasks ----

export function tasksFoot(todos, hotkey) {
  const all = list(todos);
  if (all.length === 0) return `Nothing on the list. Add a task, or capture one with ${hotkey}.`;
  const done = all.filter((t) => t.done).length;
  return `${all.length - done} open · ${done} done today`;
}

export function taskCredit(t) {
  const parts = [];
  const secs = num(t.focusSecs);
  const rounds = num(t.focusRounds);
  if (secs >= 60) parts.push(minutesText(Math.floor(secs / 60)));
  if (rounds > 0) parts.push(`${rounds} ${plural(rounds, "round", "rounds")}`);
  return parts.join(" · ");
}

export function taskMenu(view, id) {
  const open = list(view?.todos).filter((t) => !t.done);
  const place = open.findIndex((t) => t.id === id);
  return {
    place,
    items: [
      { id: "top", text: "Move to top", enabled: place > 0 },
      { id: "up", text: "Move up", enabled: place > 0 },
      { id: "down", text: "Move down", enabled: place >= 0 && place < open.length - 1 },
      { kind: "separator" },
      { id: "delete", text: "Delete" },
    ],
  };
}

export function taskMoveIndex(choice, place) {
  if (choice === "top") return 0;
  if (choice === "up") return place - 1;
  if (choice === "down") return place + 1;
  return null;
}

// ---- water ----

export function waterMeter(water, goalMl) {
  const ml = Math.max(0, num(water?.ml));
  const goal = Math.max(1, num(goalMl, 2000));
  const pace = water?.paceMl;
  return {
    fill: Math.min(100, (ml / goal) * 100),
    pace: Number.isFinite(pace) && ml < goal ? Math.min(100, Math.max(0, (pace / goal) * 100)) : null,
  };
}

export function paceText(water, config, facts) {
  const ml = Math.max(0, num(water?.ml));
  const goal = num(config?.goalMl, 2000);
  if (ml >= goal) return "Goal reached";
  const pace = water?.paceMl;
  if (!Number.isFinite(pace)) return null;
  const behind = pace - ml;
  if (behind <= num(config?.glassMl, 250) / 2) return "On track";
  const shown = waterUnit(config, facts) === "liters" ? Math.max(50, Math.round(behind / 50) * 50) : behind;
  return `${formatWaterAmount(shown, config, facts)} behind`;
}

const hhmm = (minutes) => {
  const m = ((Math.round(num(minutes)) % 1440) + 1440) % 1440;
  return `${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`;
};

// The meter's foot when no drink was just added: { text, turnOn }.
export function waterFoot(water, config, nowSeconds, whenText) {
  if (Math.max(0, num(water?.ml)) >= num(config?.goalMl, 2000)) return { text: "No more reminders today." };
  if (config?.enabled !== true) return { text: "Reminders are off.", turnOn: true };
  const next = water?.next;
  if (!Number.isFinite(next)) return { text: `Reminders from ${hhmm(config.from)} to ${hhmm(config.to)}` };
  if (next <= nowSeconds) return { text: "A pet will remind you now." };
  return { text: `Next reminder ${whenText(next)}` };
}

// Minutes between water reminders paced to the goal over the drinking hours.
export function pacedEvery(config) {
  const from = num(config?.from, 540);
  const to = num(config?.to, 1260);
  let span = to - from;
  if (span <= 0) span += 1440;
  const glasses = Math.max(1, Math.ceil(num(config?.goalMl, 2000) / Math.max(1, num(config?.glassMl, 250))));
  return Math.min(120, Math.max(15, Math.round(span / glasses)));
}

export const paceExplanation = (config) => `About every ${pacedEvery(config)} minutes to reach your goal.`;

export const drinkLog = (water) => list(water?.drinks).slice().reverse();

// ---- reminders ----

// When a reminder added now is due, in Unix seconds, or null when "At a time…" has no time.
export function reminderDueAt(when, timeOfDay, nowMs) {
  const nowSeconds = Math.floor(nowMs / 1000);
  const choice = WHEN_CHOICES.find((c) => c.id === when);
  if (!choice) return null;
  if (choice.minutes != null) return nowSeconds + choice.minutes * 60;
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(timeOfDay ?? ""));
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return null;
  const now = new Date(nowMs);
  const at = (offset) =>
    new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, Number(m[1]), Number(m[2]));
  let due = at(0);
  if (due.getTime() <= nowMs) due = at(1);
  return Math.floor(due.getTime() / 1000);
}

export const reminderDue = (r, nowSeconds) => num(r.dueAt) <= nowSeconds;

// ---- routines ----

export function routineState(routine, config) {
  if (config?.enabled !== true) return { time: "Off", state: null, off: true };
  const steps = list(routine?.steps);
  let state;
  if (routine?.finished) state = "Done";
  else if (routine?.due) state = "Now";
  else state = `${steps.filter((s) => s.done).length} of ${steps.length}`;
  return { time: hhmm(config.time), state, off: false };
}

export const MAX_STEPS = 8;
export const MAX_STEP_CHARS = 60;

// Steps as the dialog keeps them: trimmed, none empty, at most 8 of at most 60 characters.
export const cleanSteps = (steps) =>
  list(steps)
    .map((s) => String(s).trim().slice(0, MAX_STEP_CHARS))
    .filter((s) => s !== "")
    .slice(0, MAX_STEPS);

// ---- clocks ----

// The next tick of a clock with period P counted from an offset: the next multiple after now.
export function msToNext(period, nowMs, offset = 0) {
  const into = (((nowMs - offset) % period) + period) % period;
  return period - into;
}

// Whether the clock panel's seconds move: focus running unpaused, or a timer running.
export function secondsRun(view) {
  const f = view?.focus;
  if (f?.phase != null && !f.paused && f.endsAt != null) return true;
  return list(view?.timers).some(timerRuns);
}

// The periods the tab needs right now: [period, offset] pairs.
export function tabClocks(view, choice) {
  const clocks = [[30000, 0]];
  if (list(view?.reminders).length > 0) clocks.push([20000, 0]);
  if (secondsRun(view)) clocks.push([1000, 0]);
  const watch = view?.stopwatch;
  if (choice === "stopwatch" && watch?.since != null)
    clocks.push([100, num(watch.since) - num(watch.elapsedMs)]);
  return clocks;
}

// The wait until the earliest of several clocks ticks.
export const nextTick = (clocks, nowMs) => Math.min(...clocks.map(([p, o]) => msToNext(p, nowMs, o)));
