// The Stats tab's figures: the records buddy_stats answers, turned into a window of consecutive
// days, its totals, the focus streak, the tiles, the charts' values, the table and the task rows.
// Plain functions without the DOM, so node can test them.
import { formatNumber, localeFacts, localeTag } from "../../shared/duration.js";
import { formatWaterAmount, waterUnit } from "../../shared/water.js";

export const RANGES = [7, 30];
export const DEFAULT_RANGE = 7;
export const DEFAULT_GOAL_ML = 2000;
export const STREAK_DAYS = 400;
// A day's task rows beyond its records are placeholders; a broken count must not make millions.
export const MAX_TASK_ROWS = 200;
const ML_PER_OUNCE = 29.5735;

export const EMPTY_TEXT = "Your stats start with your first focus round, glass of water, task or routine.";
export const MISSING_TIP = ["No record", "Tumbleden wasn't open"];
export const NO_DETAILS = "A task (no details kept)";

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

// A day key as a local date at 12:00, or null when it is no date.
export function dayDate(key) {
  const m = typeof key === "string" ? DAY_KEY.exec(key) : null;
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const date = new Date(y, mo, d, 12, 0, 0, 0);
  if (date.getFullYear() !== y || date.getMonth() !== mo || date.getDate() !== d) return null;
  return date;
}

export function dayKey(date) {
  const p = (n, w = 2) => String(n).padStart(w, "0");
  return `${p(date.getFullYear(), 4)}-${p(date.getMonth() + 1)}-${p(date.getDate())}`;
}

// Steps through local dates, so a day of 23 or 25 hours is still one day.
export const addDays = (date, n) =>
  new Date(date.getFullYear(), date.getMonth(), date.getDate() + n, 12, 0, 0, 0);

const count = (v) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);
const routine = (v) => (v === true || v === false ? v : null);

function cleanTask(t) {
  const o = t && typeof t === "object" ? t : {};
  return {
    id: Number.isInteger(o.id) ? o.id : null,
    text: typeof o.text === "string" ? o.text : "",
    focusSecs: count(o.focusSecs),
    focusRounds: count(o.focusRounds),
    doneAt: count(o.doneAt),
  };
}

function cleanRecord(r, date) {
  return {
    day: dayKey(date),
    date,
    present: true,
    focusRounds: count(r.focusRounds),
    focusMinutes: count(r.focusMinutes),
    waterMl: count(r.waterMl),
    waterGoalMl: count(r.waterGoalMl),
    morning: routine(r.morning),
    evening: routine(r.evening),
    remindersDone: count(r.remindersDone),
    tasksDone: count(r.tasksDone),
    tasks: Array.isArray(r.tasks) ? r.tasks.map(cleanTask) : [],
  };
}

// The records by day (a day given twice keeps its later record), today (the last record's day) and
// the oldest day; null when no record has a date.
export function readRecords(records) {
  const byDay = new Map();
  let today = null;
  let oldest = null;
  for (const r of Array.isArray(records) ? records : []) {
    const date = r && typeof r === "object" ? dayDate(r.day) : null;
    if (!date) continue;
    const rec = cleanRecord(r, date);
    byDay.set(rec.day, rec);
    today = rec;
    if (!oldest || rec.day < oldest.day) oldest = rec;
  }
  if (!today) return null;
  return { byDay, today: today.date, oldest };
}

function filler(date, goal) {
  return {
    day: dayKey(date),
    date,
    present: false,
    focusRounds: 0,
    focusMinutes: 0,
    waterMl: 0,
    waterGoalMl: goal,
    morning: null,
    evening: null,
    remindersDone: 0,
    tasksDone: 0,
    tasks: [],
  };
}

// The days from today minus (range - 1) to today, oldest first; missing days carry the goal of the
// nearest earlier present day (before the first: the oldest record's, or 2000 with no record).
export function statsWindow(read, range = DEFAULT_RANGE) {
  if (!read) return [];
  let goal = read.oldest ? read.oldest.waterGoalMl : DEFAULT_GOAL_ML;
  const days = [];
  for (let i = range - 1; i >= 0; i--) {
    const date = addDays(read.today, -i);
    const rec = read.byDay.get(dayKey(date));
    if (rec) goal = rec.waterGoalMl;
    days.push(rec ?? filler(date, goal));
  }
  return days;
}

export function statsTotals(days) {
  const t = {
    focusMinutes: 0,
    focusRounds: 0,
    waterMl: 0,
    remindersDone: 0,
    tasksDone: 0,
    presentDays: 0,
    waterDays: 0,
    routinesPlanned: 0,
    routinesDone: 0,
  };
  for (const d of days) {
    t.focusMinutes += d.focusMinutes;
    t.focusRounds += d.focusRounds;
    t.waterMl += d.waterMl;
    t.remindersDone += d.remindersDone;
    t.tasksDone += d.tasksDone;
    if (d.present) t.presentDays += 1;
    if (d.waterGoalMl > 0 && d.waterMl >= d.waterGoalMl) t.waterDays += 1;
    for (const r of [d.morning, d.evening]) {
      if (r === null) continue;
      t.routinesPlanned += 1;
      if (r) t.routinesDone += 1;
    }
  }
  return t;
}

// The current and best runs of focus days from the oldest record's day to today (at most 400 days);
// today without a round does not break the run.
export function focusStreak(read) {
  if (!read) return { current: 0, best: 0 };
  let length = 1;
  if (read.oldest) {
    const span = Math.round((read.today - read.oldest.date) / 86400000) + 1;
    length = Math.min(STREAK_DAYS, Math.max(1, span));
  }
  const focus = [];
  for (let i = length - 1; i >= 0; i--) {
    const rec = read.byDay.get(dayKey(addDays(read.today, -i)));
    focus.push(rec ? rec.focusRounds > 0 : false);
  }
  let best = 0;
  let run = 0;
  for (const f of focus) {
    run = f ? run + 1 : 0;
    best = Math.max(best, run);
  }
  let current = 0;
  for (let i = focus.length - 1; i >= 0; i--) {
    if (focus[i]) current += 1;
    else if (i !== focus.length - 1) break;
  }
  return { current, best };
}

// ---- texts ---------------------------------------------------------------------------------------

const whole = (n) => formatNumber(n, { maximumFractionDigits: 0 });
const plural = (n, one, many) => `${whole(n)} ${n === 1 ? one : many}`;

// Minutes as "45m", "2h" or "2h 5m".
export function minutesText(minutes) {
  const m = Math.max(0, Math.round(count(minutes)));
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  return m % 60 ? `${whole(h)}h ${m % 60}m` : `${whole(h)}h`;
}

// A task's focus credit: "25m · 1 round", or "" when it has none.
export function focusCredit(task) {
  const parts = [];
  if (task.focusSecs >= 60) parts.push(minutesText(task.focusSecs / 60));
  if (task.focusRounds > 0) parts.push(plural(task.focusRounds, "round", "rounds"));
  return parts.join(" · ");
}

// Making a date format costs far more than using one: one per tag and kind, made when first used.
const dateFormats = new Map();
function dateFormat(kind, options) {
  const tag = localeTag();
  const key = `${kind}|${tag ?? ""}`;
  let format = dateFormats.get(key);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat(tag, options);
    } catch {
      format = new Intl.DateTimeFormat(undefined, options);
    }
    dateFormats.set(key, format);
  }
  return format;
}

export const dayLabel = (date) =>
  dateFormat("day", { weekday: "short", day: "numeric", month: "short" }).format(date);
const timeText = (unixSeconds) =>
  dateFormat("time", { hour: "numeric", minute: "2-digit" }).format(new Date(unixSeconds * 1000));

export function statsTiles(days, totals, streak, range, water, facts = localeFacts()) {
  const perDay = totals.presentDays > 0 && totals.waterMl > 0 ? totals.waterMl / totals.presentDays : 0;
  const routines =
    totals.routinesPlanned > 0
      ? { value: `${whole(totals.routinesDone)} of ${whole(totals.routinesPlanned)}`, detail: "finished" }
      : { value: "Off", detail: "Turn one on in Today" };
  return [
    {
      id: "focus",
      label: "Focus time",
      value: minutesText(totals.focusMinutes),
      detail: plural(totals.focusRounds, "round", "rounds"),
    },
    {
      id: "streak",
      label: "Focus streak",
      value: plural(streak.current, "day", "days"),
      detail: `Best ${plural(streak.best, "day", "days")}`,
    },
    {
      id: "water",
      label: "Water a day",
      value: perDay > 0 ? formatWaterAmount(perDay, water, facts) : "None yet",
      detail: `Goal met on ${whole(totals.waterDays)} of ${whole(range)} days`,
    },
    { id: "routines", label: "Routines", ...routines },
    { id: "reminders", label: "Reminders", value: whole(totals.remindersDone), detail: "done" },
    { id: "tasks", label: "Tasks done", value: whole(totals.tasksDone), detail: "checked off" },
  ];
}

// ---- charts and table ----------------------------------------------------------------------------

// An amount of water as a number in the chosen unit (litres, glasses or ounces).
export function waterValue(ml, water, facts = localeFacts()) {
  switch (waterUnit(water, facts)) {
    case "glasses":
      return ml / (water?.glassMl > 0 ? water.glassMl : 1);
    case "ounces":
      return ml / ML_PER_OUNCE;
    default:
      return ml / 1000;
  }
}

export const routineWord = (r) => (r === true ? "Done" : r === false ? "Not done" : "Off");

// The four charts: each a title and one bar (or cell) per day, oldest first, with its tip lines.
export function statsCharts(days, water, facts = localeFacts()) {
  const tip = (d, text) => (d.present ? [dayLabel(d.date), text] : [dayLabel(d.date), ...MISSING_TIP]);
  const glasses = waterUnit(water, facts) === "glasses";
  const last = days[days.length - 1];
  return {
    focus: {
      title: "Focus time per day",
      bars: days.map((d) => ({
        day: d.day,
        present: d.present,
        value: d.focusMinutes,
        tip: tip(d, minutesText(d.focusMinutes)),
      })),
    },
    water: {
      title: glasses ? "Glasses of water per day" : "Water per day",
      goal: last ? waterValue(last.waterGoalMl, water, facts) : 0,
      bars: days.map((d) => ({
        day: d.day,
        present: d.present,
        value: waterValue(d.waterMl, water, facts),
        tip: tip(d, formatWaterAmount(d.waterMl, water, facts)),
      })),
    },
    routines: {
      title: "Routines",
      rows: ["morning", "evening"].map((name) => ({
        name: name === "morning" ? "Morning" : "Evening",
        cells: days.map((d) => ({
          day: d.day,
          present: d.present,
          state: d.present ? routineWord(d[name]) : "Missing",
          tip: tip(d, routineWord(d[name])),
        })),
      })),
    },
    tasks: {
      title: "Tasks done per day",
      bars: days.map((d) => ({
        day: d.day,
        present: d.present,
        value: d.tasksDone,
        tip: tip(d, whole(d.tasksDone)),
      })),
    },
  };
}

// The table: newest first; a missing day has no cells.
export function statsTable(days, water, facts = localeFacts()) {
  return days
    .slice()
    .reverse()
    .map((d) => ({
      day: d.day,
      label: dayLabel(d.date),
      cells: d.present
        ? [
            minutesText(d.focusMinutes),
            whole(d.focusRounds),
            formatWaterAmount(d.waterMl, water, facts),
            routineWord(d.morning),
            routineWord(d.evening),
            whole(d.remindersDone),
            whole(d.tasksDone),
          ]
        : null,
    }));
}

export const TABLE_COLUMNS = ["Day", "Focus", "Rounds", "Water", "Morning", "Evening", "Reminders", "Tasks"];

// The days with tasks done, newest first, each with its records and one row without details for
// each count beyond them.
export function taskDays(days) {
  const out = [];
  for (let i = days.length - 1; i >= 0; i--) {
    const d = days[i];
    if (!(d.tasksDone > 0)) continue;
    const rows = d.tasks.slice(0, MAX_TASK_ROWS).map((t, at) => ({
      key: `t${at}`,
      id: t.id,
      text: t.text,
      credit: focusCredit(t),
      time: t.doneAt > 0 ? timeText(t.doneAt) : "",
    }));
    const extra = Math.min(MAX_TASK_ROWS - rows.length, d.tasksDone - d.tasks.length);
    for (let n = 0; n < extra; n++) rows.push({ key: `x${n}`, id: null, text: null, credit: "", time: "" });
    out.push({ day: d.day, label: dayLabel(d.date), rows });
  }
  return out;
}

export const noTasksText = (range) => `No tasks checked off over the last ${range} days.`;

// The dialog's sentence, in parts so the task's own text stays text.
export function forgetSentence(row, label) {
  return {
    subject: row.id === null || row.text === null ? "This task" : `“${row.text}”`,
    rest: ` will no longer count as done on ${label}. This can’t be undone.`,
  };
}

export const forgetAction = (day, row) => ({ type: "forgetTask", day, id: row.id ?? null });

// Everything the tab draws from one array of records.
export function statsModel(records, range = DEFAULT_RANGE, water = {}, facts = localeFacts()) {
  const read = readRecords(records);
  if (!read) return null;
  const days = statsWindow(read, range);
  const totals = statsTotals(days);
  const streak = focusStreak(read);
  return {
    days,
    totals,
    streak,
    tiles: statsTiles(days, totals, streak, range, water, facts),
    charts: statsCharts(days, water, facts),
    table: statsTable(days, water, facts),
    taskDays: taskDays(days),
  };
}
