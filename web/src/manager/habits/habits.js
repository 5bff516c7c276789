// The Habits tab's rules without the DOM: counts, menus, words, board and picture geometry, colours
// and the editor's draft. Everything here takes the view as it came and never throws on odd input.
import { nextDayStart } from "../../shared/clock.js";

export const MAX_ACTIVE = 12;
export const FULL_TEXT = "You're keeping 12 habits already. Archive one to make room.";
export const NO_HABIT_TEXT = "Add a habit first: the picture is of your boards.";
export const CLICK_DAYS = 370;

export const list = (v) => (Array.isArray(v) ? v : []);
export const num = (v, fallback = 0) => (Number.isFinite(v) ? v : fallback);
export const text = (v) => (typeof v === "string" ? v : "");
const plural = (n, one, many) => (n === 1 ? one : many);

export const targetOf = (row) => Math.max(1, Math.floor(num(row?.target, 1)));
export const activeRows = (view) => list(view?.habits).filter((h) => h && h.archived == null);
export const archivedRows = (view) => list(view?.habits).filter((h) => h && h.archived != null);
export const isWeekly = (row) => row?.schedule?.kind === "weekly";

// ---- counts ----

// What a click on the check button or the jar sets today's count to.
export function quickCount(row) {
  const count = num(row?.todayCount);
  if (targetOf(row) === 1) return count >= 1 ? 0 : 1;
  return Math.min(999, count + 1);
}

export function checkLabel(row) {
  const target = targetOf(row);
  if (target > 1) return `${num(row?.todayCount)}/${target}`;
  return row?.todayDone ? "Done" : "Check in";
}

// A partial bead's quarters.
export const partialQuarters = (count, target) =>
  Math.min(3, Math.max(1, Math.floor((4 * num(count)) / Math.max(1, num(target, 1)))));

export const unitOf = (row) => text(row?.unit).trim() || (targetOf(row) === 1 ? "time" : "times");

// The "How many" choices of a cell's menu.
export function howMany(target, count) {
  const t = Math.max(1, Math.floor(num(target, 1)));
  const n = Math.min(t, 12);
  return Array.from({ length: n }, (_, i) => Math.round(((i + 1) * t) / n)).map((c) => ({
    count: c,
    checked: c === count,
  }));
}

// ---- days ----

// Day keys are "YYYY-MM-DD"; they are worked on as UTC dates so no zone moves them.
export function parseDay(key) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(key));
  if (!m) return null;
  const t = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isFinite(t) ? t / 86400000 : null;
}
export function dayKey(dayNumber) {
  const d = new Date(dayNumber * 86400000);
  const p = (n) => String(n).padStart(2, "0");
  return `${d.getUTCFullYear()}-${p(d.getUTCMonth() + 1)}-${p(d.getUTCDate())}`;
}
// 0 Monday .. 6 Sunday.
export const weekdayOf = (dayNumber) => (((dayNumber + 3) % 7) + 7) % 7;

const DAY_SHORT = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
const DAY_LETTER = ["M", "T", "W", "T", "F", "S", "S"];
const DAY_TWO = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"];
export const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
export const weekStartOf = (view) => {
  const w = Math.floor(num(view?.weekStart));
  return w >= 0 && w <= 6 ? w : 0;
};
export const weekOrder = (weekStart) => Array.from({ length: 7 }, (_, i) => (weekStart + i) % 7);
export const dayToggles = (weekStart) => weekOrder(weekStart).map((d) => ({ bit: d, label: DAY_TWO[d] }));
export const rowLetters = (weekStart) => weekOrder(weekStart).map((d) => DAY_LETTER[d]);

export function dateText(dayNumber) {
  const d = new Date(dayNumber * 86400000);
  return `${DAY_SHORT[weekdayOf(dayNumber)]} ${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]} ${d.getUTCFullYear()}`;
}

// A day of a row by its index from `from`: its date, mark and count; past the cells it is future.
export function cellInfo(row, index) {
  const cells = text(row?.cells);
  const counts = list(row?.counts);
  const from = parseDay(row?.from);
  if (from == null || !Number.isInteger(index) || index < 0) return null;
  const future = index >= cells.length;
  return {
    day: from + index,
    key: dayKey(from + index),
    mark: future ? "" : cells[index],
    count: num(counts[index]),
    future,
    back: cells.length - 1 - index,
  };
}

// Cells after today and more than 370 days back take no clicks and give no menu.
export const clickable = (info) => Boolean(info) && !info.future && info.back >= 0 && info.back <= CLICK_DAYS;

export function cellTooltip(row, info) {
  const target = targetOf(row);
  const n = info.count;
  const line = `${n} of ${target} ${unitOf(row)}`;
  const what = {
    D: target > 1 ? line : "Done",
    P: line,
    R: "Day off",
    M: "Missed",
    O: target > 1 && n > 0 ? line : "Still to do today",
    N: isWeekly(row) ? "Not needed: the week's on track" : "Not due",
    ".": "Before you began",
  }[info.mark];
  return what ? `${dateText(info.day)}\n${what}` : dateText(info.day);
}

// The count a click on a cell sets.
export const cellClickCount = (row, info) => (info.count >= targetOf(row) ? 0 : targetOf(row));

// ---- words ----

export function scheduleWords(schedule, weekStart = 0) {
  const s = schedule ?? {};
  if (s.kind === "weekly") {
    const times = Math.floor(num(s.times, 1));
    if (times <= 1) return "Once a week";
    if (times >= 7) return "Every day";
    return `${times} days a week`;
  }
  if (s.kind === "days") {
    const mask = num(s.mask) & 0x7f;
    if (mask === 31) return "Weekdays";
    if (mask === 96) return "Weekends";
    if (mask === 0x7f) return "Every day";
    return weekOrder(weekStart)
      .filter((d) => mask & (1 << d))
      .map((d) => DAY_SHORT[d])
      .join(", ");
  }
  return "Every day";
}

const streakWords = (row, n) =>
  isWeekly(row) ? `${n} ${plural(n, "week", "weeks")}` : `${n} ${plural(n, "day", "days")}`;

export function rowFacts(row, weekStart) {
  const target = targetOf(row);
  return {
    schedule: scheduleWords(row?.schedule, weekStart),
    target: target > 1 ? `${target} ${unitOf(row)}` : null,
    streak: streakWords(row, num(row?.streak)),
    best: `Best ${num(row?.best)}`,
    rate: `${num(row?.rate)}% of 30 days`,
  };
}

export const todayMark = (row) => {
  const cells = text(row?.cells);
  return cells ? cells[cells.length - 1] : "";
};
const dueToday = (row) => ["D", "P", "O"].includes(todayMark(row));

// "Today: {done} of {due} done", or null when nothing is due.
export function todayLine(view) {
  const due = activeRows(view).filter(dueToday);
  if (!due.length) return null;
  const done = due.filter((r) => r.todayDone === true).length;
  return `Today: ${done} of ${due.length} done`;
}

// How full a row's jar is, 0 to 1.
export function jarFill(row) {
  if (isWeekly(row)) {
    const need = num(row?.weekNeed);
    if (need <= 0) return row?.todayDone ? 1 : 0;
    return Math.min(1, Math.max(0, num(row?.weekDone) / need));
  }
  return Math.min(1, Math.max(0, num(row?.todayCount) / targetOf(row)));
}

// What the check-in listeners are told after an answer.
export function checkInOutcome(before, after, id, adding) {
  const find = (view) => list(view?.habits).find((h) => h?.id === id);
  const finished = Boolean(find(after)?.todayDone) && !find(before)?.todayDone;
  const everyDone = (view) => {
    const due = activeRows(view).filter(dueToday);
    return due.length > 0 && due.every((r) => r.todayDone === true);
  };
  return { id, adding, finished, allDone: finished && everyDone(after) && !everyDone(before) };
}

// Milliseconds until the reload of the next day: the next local 04:00 plus a second.
export function reloadDelay(nowMs) {
  const next = nextDayStart(Math.floor(nowMs / 1000)) * 1000;
  return Math.min(2147483647, Math.max(1000, next - nowMs) + 1000);
}

// ---- menus ----

export function checkMenu(row) {
  const target = targetOf(row);
  const count = num(row?.todayCount);
  const items = [];
  if (target > 1 && count > 0) items.push({ id: "less", text: "One less" });
  if (count > 0) items.push({ id: "clear", text: "Clear today" });
  if (count < target) items.push({ id: "done", text: "Mark done" });
  items.push({
    kind: "check",
    id: "rest",
    text: "Day off today (keeps the streak)",
    checked: todayMark(row) === "R",
  });
  return items;
}
export function checkChoice(row, view, choice) {
  const base = { id: row.id, day: view.today };
  const count = num(row.todayCount);
  if (choice === "less") return { type: "set", ...base, count: Math.max(0, count - 1) };
  if (choice === "clear") return { type: "set", ...base, count: 0 };
  if (choice === "done") return { type: "set", ...base, count: targetOf(row) };
  if (choice === "rest") return { type: "rest", ...base, on: todayMark(row) !== "R" };
  return null;
}

export function cellMenu(row, info) {
  const target = targetOf(row);
  const items = [{ id: "title", text: dateText(info.day), enabled: false }, { kind: "separator" }];
  if (info.count < target) items.push({ id: "done", text: "Mark done" });
  if (info.count > 0) items.push({ id: "clear", text: "Clear" });
  if (target > 1)
    items.push({
      kind: "submenu",
      text: "How many",
      items: howMany(target, info.count).map((c) => ({
        kind: "check",
        id: `n:${c.count}`,
        text: `${c.count} ${unitOf(row)}`,
        checked: c.checked,
      })),
    });
  items.push({ kind: "check", id: "rest", text: "Day off (keeps the streak)", checked: info.mark === "R" });
  return items;
}
export function cellChoice(row, info, choice) {
  const base = { id: row.id, day: info.key };
  if (choice === "done") return { type: "set", ...base, count: targetOf(row) };
  if (choice === "clear") return { type: "set", ...base, count: 0 };
  if (choice === "rest") return { type: "rest", ...base, on: info.mark !== "R" };
  const m = /^n:(\d+)$/.exec(String(choice));
  return m ? { type: "set", ...base, count: Number(m[1]) } : null;
}

export function rowMenu(index, count) {
  return [
    { id: "edit", text: "Edit…" },
    { kind: "separator" },
    { id: "up", text: "Move up", enabled: index > 0 },
    { id: "down", text: "Move down", enabled: index < count - 1 },
    { kind: "separator" },
    { id: "archive", text: "Archive" },
    { id: "delete", text: "Delete…" },
  ];
}

export function deleteQuestion(row) {
  const n = num(row?.total);
  return `Delete \u201c${text(row?.name)}\u201d and its ${n} ${plural(n, "bead", "beads")}? This can't be undone. Archive it instead to keep its board.`;
}
export const archivedLine = (row) =>
  `${num(row?.total)} ${plural(num(row?.total), "bead", "beads")} · best ${num(row?.best)}`;

// ---- the board ----

// The widest pitch at which 53 weeks fit half the width; else pitch 8 and the latest weeks that fit.
export function boardPitch(width) {
  const half = Math.max(0, num(width)) / 2;
  for (const pitch of [10, 9, 8]) if (53 * pitch <= half) return { pitch, weeks: 53 };
  return { pitch: 8, weeks: Math.max(1, Math.floor(half / 8)) };
}

// The latest `weeks` columns of a row's board, each with the index from `from` of its seven days
// (in week-start order; null before `from`) and whether the week fused.
export function boardColumns(row, weekStart, weeks) {
  const from = parseDay(row?.from);
  const cells = text(row?.cells);
  if (from == null) return { columns: [], from: 0 };
  const lead = (weekdayOf(from) - weekStart + 7) % 7;
  const total = Math.max(1, Math.ceil((lead + Math.max(cells.length, 1)) / 7));
  const columns = [];
  for (let c = Math.max(0, total - weeks); c < total; c += 1) {
    const days = [];
    for (let r = 0; r < 7; r += 1) {
      const index = c * 7 + r - lead;
      days.push(index >= 0 ? index : null);
    }
    columns.push({ week: c, days, fused: text(row?.weeks)[c] === "F" });
  }
  return { columns, from };
}

// Month names above the column where a month's first day falls; the first column carries its
// month when no name falls in the first three.
export function monthLabels(board) {
  const date = (index) => new Date((board.from + index) * 86400000);
  const labels = [];
  board.columns.forEach((col, i) => {
    const first = col.days.find((index) => index != null && date(index).getUTCDate() === 1);
    if (first != null) labels.push({ column: i, text: MONTHS[date(first).getUTCMonth()] });
  });
  if (board.columns.length && !labels.some((l) => l.column < 3)) {
    const index = board.columns[0].days.find((x) => x != null) ?? 0;
    labels.unshift({ column: 0, text: MONTHS[date(index).getUTCMonth()] });
  }
  return labels;
}

// ---- the picture ----

export const PICTURE = { width: 800, height: 450, boardsHeight: 334, side: 210, margin: 20 };
// A picture board's height at a pitch: its name line, seven rows and a gap.
export const pictureBoardHeight = (pitch, names) => 7 * pitch + (names ? 16 : 4) + 8;

export function pictureLayout(view, { weeks = 53, names = true, side = false } = {}) {
  const active = activeRows(view);
  const boards = active.slice(0, 5);
  const width = PICTURE.width - 2 * PICTURE.margin - (side ? PICTURE.side : 0);
  let pitch = 5;
  for (let p = 10; p >= 5; p -= 1) {
    if (weeks * p + 24 <= width && boards.length * pictureBoardHeight(p, names) <= PICTURE.boardsHeight) {
      pitch = p;
      break;
    }
  }
  const totals = active.reduce((s, r) => s + num(r.total), 0);
  const best = active.reduce((m, r) => Math.max(m, num(r.best)), 0);
  const left = active.length - boards.length;
  let footer = `${totals} beads  ·  best streak ${best}`;
  if (left > 0) footer += `  ·  ${left} more ${plural(left, "habit", "habits")}`;
  return {
    title: `My habits  ${text(view?.today).slice(0, 4)}`,
    boards: boards.map((r) => ({
      row: r,
      name: names ? text(r.name) : "",
      right: `${streakWords(r, num(r.streak))}  best ${num(r.best)}`,
    })),
    pitch,
    width,
    footer,
    more: left,
  };
}

// ---- colours ----

export const SWATCHES = [
  "#d95763",
  "#ac3232",
  "#df7126",
  "#d9a066",
  "#eec39a",
  "#fbf236",
  "#99e550",
  "#6abe30",
  "#37946e",
  "#8f974a",
  "#5fcde4",
  "#639bff",
  "#5b6ee1",
  "#306082",
  "#3f3f74",
  "#76428a",
  "#d77bba",
  "#8f563b",
  "#cbdbfc",
  "#9badb7",
];

function oklabToLinear(L, a, b) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}
const gamma = (x) => (x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055);
const hex2 = (x) =>
  Math.round(Math.min(1, Math.max(0, x)) * 255)
    .toString(16)
    .padStart(2, "0");

// An OKLCH colour in sRGB, its chroma lowered until it fits.
export function oklchToHex(L, C, hueDegrees) {
  const h = (hueDegrees * Math.PI) / 180;
  const at = (c) => oklabToLinear(L, c * Math.cos(h), c * Math.sin(h));
  const inGamut = (rgb) => rgb.every((x) => x >= -1e-7 && x <= 1 + 1e-7);
  let rgb = at(C);
  if (!inGamut(rgb)) {
    let lo = 0;
    let hi = C;
    for (let i = 0; i < 24; i += 1) {
      const mid = (lo + hi) / 2;
      if (inGamut(at(mid))) lo = mid;
      else hi = mid;
    }
    rgb = at(lo);
  }
  return `#${rgb.map((x) => hex2(gamma(x))).join("")}`;
}

export const CUSTOM_COLOURS = [0.86, 0.76, 0.64, 0.5].flatMap((L) =>
  Array.from({ length: 12 }, (_, i) => oklchToHex(L, 0.16, 15 + 30 * i)),
);

// The Hex field: 3 or 6 hex digits, with or without "#".
export function parseHex(value) {
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text(value).trim());
  if (!m) return null;
  const d = m[1].toLowerCase();
  return `#${d.length === 3 ? [...d].map((c) => c + c).join("") : d}`;
}

// A colour the canvas can use; anything else draws in the first swatch.
export const safeColour = (value) => parseHex(value) ?? SWATCHES[0];

// ---- the editor ----

export const IDEAS = [
  {
    name: "Drink water",
    icon: "drop",
    colour: "#5fcde4",
    unit: "glasses",
    schedule: { kind: "daily" },
    target: 8,
  },
  {
    name: "Read 10 pages",
    icon: "book",
    colour: "#d77bba",
    unit: "",
    schedule: { kind: "daily" },
    target: 1,
  },
  { name: "Stretch", icon: "cairn", colour: "#99e550", unit: "", schedule: { kind: "daily" }, target: 1 },
  { name: "Walk outside", icon: "tree", colour: "#6abe30", unit: "", schedule: { kind: "daily" }, target: 1 },
  { name: "Floss", icon: "tooth", colour: "#cbdbfc", unit: "", schedule: { kind: "daily" }, target: 1 },
  {
    name: "Work out",
    icon: "dumbbell",
    colour: "#df7126",
    unit: "",
    schedule: { kind: "weekly", times: 3 },
    target: 1,
  },
  { name: "Journal", icon: "pen", colour: "#d9a066", unit: "", schedule: { kind: "daily" }, target: 1 },
  {
    name: "No phone in bed",
    icon: "moon",
    colour: "#5b6ee1",
    unit: "",
    schedule: { kind: "daily" },
    target: 1,
  },
];

export function newDraft(view, idea = null) {
  const used = new Set(list(view?.habits).map((h) => text(h?.colour).toLowerCase()));
  const draft = {
    id: null,
    name: "",
    icon: "check",
    colour: SWATCHES.find((c) => !used.has(c)) ?? SWATCHES[0],
    unit: "",
    schedule: { kind: "daily" },
    target: 1,
    reminder: null,
  };
  return idea ? { ...draft, ...idea, schedule: { ...idea.schedule } } : draft;
}

export function editDraft(row) {
  return {
    id: row.id,
    name: text(row.name),
    icon: text(row.icon),
    colour: text(row.colour),
    unit: text(row.unit),
    schedule: { ...(row.schedule ?? { kind: "daily" }) },
    target: targetOf(row),
    reminder: Number.isInteger(row.reminder) ? row.reminder : null,
  };
}

export const goalNote = (target) =>
  target === 1
    ? "Once does it. For glasses of water or pages, raise the count: a bead fills up as you go."
    : `A day is done at ${target}. Each check-in adds one, and the bead fills up as you go.`;

// Switching Repeat: some days starts Monday to Friday, days a week starts at 3.
export function repeatSchedule(kind) {
  if (kind === "days") return { kind: "days", mask: 31 };
  if (kind === "weekly") return { kind: "weekly", times: 3 };
  return { kind: "daily" };
}
