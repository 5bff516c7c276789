// Where now stands in the local day, week, month, quarter and year, and the lines the tray writes
// for them. Spans are real elapsed time: a day with a clock change is 23 or 25 hours long, while
// positions and counts are calendar days. Plain functions without the DOM, so node can test them.

export const SPAN_KINDS = ["day", "week", "month", "quarter", "year"];
const NAMES = ["Day", "Week", "Month", "Quarter", "Year"];
// Numbered from Monday, as the locale facts number them.
export const WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];
const WEEK_START = { monday: 0, sunday: 6, saturday: 5 };

// The first weekday a week-start setting names; "system" takes the locale's (Monday when unknown).
export function firstWeekday(weekStart, facts) {
  if (weekStart in WEEK_START) return WEEK_START[weekStart];
  const f = facts?.firstWeekday;
  return Number.isInteger(f) && f >= 0 && f <= 6 ? f : 0;
}

// The earliest instant at which the local clock reads 00:00 on a date; where that is skipped,
// 01:00; where that is skipped too, 00:00 UTC.
export function localStart(y, m, d) {
  const at = new Date(y, m, d, 0, 0, 0, 0);
  const day = new Date(y, m, d, 12).getDate();
  if (at.getDate() === day && at.getHours() === 0 && at.getMinutes() === 0) return at.getTime();
  const one = new Date(y, m, d, 1, 0, 0, 0);
  if (one.getDate() === day && one.getHours() === 1 && one.getMinutes() === 0) return one.getTime();
  return Date.UTC(y, m, d);
}

const wholeDays = (a, b) => Math.round((Date.UTC(b[0], b[1], b[2]) - Date.UTC(a[0], a[1], a[2])) / 86400000);

function span(kind, nowMs, from, to, position, count) {
  const start = localStart(...from);
  const end = localStart(...to);
  const length = Math.trunc(end - start);
  const fraction = Math.min(1, Math.max(0, Math.trunc(nowMs - start) / (length < 2 ? 1 : length)));
  return { kind, fraction, remaining: Math.max(0, Math.trunc(end - nowMs)), position, count };
}

// The five spans around an instant (milliseconds) in the page's time zone.
export function calendarSpans(nowMs, first) {
  const now = new Date(nowMs);
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  const weekday = (now.getDay() + 6) % 7;
  const k = (weekday - first + 7) % 7;
  const q = Math.floor(m / 3);
  const date = (yy, mm, dd) => {
    const t = new Date(yy, mm, dd, 12);
    return [t.getFullYear(), t.getMonth(), t.getDate()];
  };
  const today = [y, m, d];
  const month = [date(y, m, 1), date(y, m + 1, 1)];
  const quarter = [date(y, 3 * q, 1), date(y, 3 * q + 3, 1)];
  const year = [date(y, 0, 1), date(y + 1, 0, 1)];
  return [
    span("day", nowMs, today, date(y, m, d + 1), now.getHours() + 1, 24),
    span("week", nowMs, date(y, m, d - k), date(y, m, d - k + 7), k + 1, 7),
    span("month", nowMs, ...month, d, wholeDays(...month)),
    span("quarter", nowMs, ...quarter, wholeDays(quarter[0], today) + 1, wholeDays(...quarter)),
    span("year", nowMs, ...year, wholeDays(year[0], today) + 1, wholeDays(...year)),
  ];
}

export function percent(fraction) {
  const p = Math.floor(fraction * 100 + 0.000000001);
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

export function periodProgress(kind, fraction) {
  return `${NAMES[SPAN_KINDS.indexOf(kind)]} ${percent(fraction)}%`;
}

function detail(s, nowMs) {
  switch (s.kind) {
    case "day": {
      const m = Math.ceil(s.remaining / 60000);
      return s.remaining > 3540000 ? `${Math.floor(m / 60)}h ${m % 60}m left` : `${m}m left`;
    }
    case "week":
      return WEEKDAYS[(new Date(nowMs).getDay() + 6) % 7];
    case "quarter":
      return `Q${Math.floor(new Date(nowMs).getMonth() / 3) + 1}, day ${s.position} of ${s.count}`;
    default:
      return `day ${s.position} of ${s.count}`;
  }
}

// The five lines, "Day 45% · 5h 12m left" and so on, each with its span.
export function timeLines(nowMs, weekStart, facts) {
  return calendarSpans(nowMs, firstWeekday(weekStart, facts)).map((s) => ({
    ...s,
    text: `${periodProgress(s.kind, s.fraction)} · ${detail(s, nowMs)}`,
  }));
}

// The wait until the next whole minute, so the tab draws once a minute on the minute.
export const untilNextMinute = (nowMs) => 60000 - (((nowMs % 60000) + 60000) % 60000);

// The clicked span becomes the tray title; clicking the chosen one clears it.
export const toggledTitle = (current, kind) => (current === kind ? null : kind);

// The sky's look at a local hour: night, dawn, day or dusk, and how far the sun is across.
export function skyAt(nowMs) {
  const t = new Date(nowMs);
  const hour = t.getHours() + t.getMinutes() / 60;
  const phase = hour < 5 || hour >= 21 ? "night" : hour < 8 ? "dawn" : hour < 18 ? "day" : "dusk";
  return { phase, sun: Math.min(1, Math.max(0, (hour - 6) / 12)) };
}

// The pet shown with the time: the chosen one while it is in the library, else the pet of the first
// instance out, else the library's first; none when hidden.
export function timePet(setting, pets, instances) {
  if (setting?.kind === "hidden") return null;
  const library = Array.isArray(pets) ? pets.filter((p) => p && typeof p.key === "string") : [];
  const byKey = (key) => library.find((p) => p.key === key);
  if (setting?.kind === "pet" && byKey(setting.key)) return byKey(setting.key);
  for (const i of Array.isArray(instances) ? instances : []) {
    const p = byKey(i?.petKey);
    if (p) return p;
  }
  return library[0] ?? null;
}
