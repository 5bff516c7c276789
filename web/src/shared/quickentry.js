// Reads one typed line as a task, note, drink, timer or reminder. Pure: "now", the water settings and the
// locale facts come in with the context, so the capture box, the glance panel and the Today tab agree.
//
// context = { now: Date, water: { glassMl, bottleMl, unit }, locale: { tag, metric } }

import { formatWaterAmount, waterUnit as unitOf } from "./water.js";

export const MAX_LINE = 240;
export const ML_PER_OZ = 29.5735;
export const ML_PER_CUP = 236.6;
const MIN_ML = 1;
const MAX_ML = 5000;
const MIN_SECS = 1;
const MAX_SECS = 86400;

// "A word": not glued to a letter or digit on either side.
const B = "(?<![\\p{L}\\p{N}])";
const E = "(?![\\p{L}\\p{N}])";

function collapse(text) {
  return text.replace(/\s+/gu, " ").trim();
}

function upperFirst(text) {
  return text === "" ? text : text[0].toLocaleUpperCase() + text.slice(1);
}

function readNumber(text) {
  return Number(text.replace(",", "."));
}

const DURATION_UNITS = new Map();
for (const w of ["h", "hr", "hrs", "hour", "hours", "sa", "saat"]) DURATION_UNITS.set(w, 3600);
for (const w of ["m", "min", "mins", "minute", "minutes", "dk", "dak", "dakika"]) DURATION_UNITS.set(w, 60);
for (const w of ["s", "sec", "secs", "second", "seconds", "sn", "saniye"]) DURATION_UNITS.set(w, 1);

const CLOCK_LENGTH = new RegExp(`${B}(\\d{1,6}):([0-5]\\d)(?::([0-5]\\d))?(?![\\p{L}\\p{N}]|[:.,]\\d)`, "u");
const NUMBER_WITH_WORD = new RegExp(`${B}(?<![.,]\\d*)(\\d+(?:[.,]\\d+)?|[.,]\\d+) *([a-z]+)${E}`, "iu");
const BARE_NUMBER = new RegExp(`${B}(?<![.,:]\\d*)(\\d+(?:[.,]\\d+)?)(?![\\p{L}\\p{N}]|[.,:]\\d)`, "u");

function cut(text, match) {
  return text.slice(0, match.index) + " " + text.slice(match.index + match[0].length);
}

// A length of time in the line: { secs, label, explicit }, or null.
export function parseDuration(line) {
  if (typeof line !== "string") return null;
  let rest = ` ${line.trim()} `;
  let secs = 0;
  let found = false;
  let explicit = false;
  for (let m = CLOCK_LENGTH.exec(rest); m; m = CLOCK_LENGTH.exec(rest)) {
    const a = Number(m[1]);
    const b = Number(m[2]);
    secs += m[3] === undefined ? a * 60 + b : a * 3600 + b * 60 + Number(m[3]);
    found = explicit = true;
    rest = cut(rest, m);
  }
  for (let m = NUMBER_WITH_WORD.exec(rest); m; m = NUMBER_WITH_WORD.exec(rest)) {
    const unit = DURATION_UNITS.get(m[2].toLowerCase());
    if (unit === undefined) break;
    secs += Math.round(readNumber(m[1]) * unit);
    found = explicit = true;
    rest = cut(rest, m);
  }
  if (!found) {
    const m = BARE_NUMBER.exec(rest);
    if (m) {
      secs += Math.round(readNumber(m[1]) * 60);
      found = true;
      rest = cut(rest, m);
    }
  }
  if (!found || !Number.isFinite(secs) || secs < MIN_SECS || secs > MAX_SECS) return null;
  let label = collapse(rest);
  // As whole words, so "timer 10 min" has no label.
  label = label.replace(/^(?:for|timer|sonra)(?: |$)/iu, "").replace(/(?:^| )(?:for|timer|için)$/iu, "");
  return { secs, label: upperFirst(label.trim()), explicit };
}

// "liters", "glasses" or "ounces"; "system" follows the locale's measuring system.
export function waterUnit(context) {
  return unitOf(context?.water, { metric: context?.locale?.metric !== false });
}

function waterUnitSize(word, water) {
  switch (word) {
    case "ml":
    case "mls":
    case "milliliter":
    case "milliliters":
    case "millilitre":
    case "millilitres":
      return 1;
    case "cl":
      return 10;
    case "dl":
      return 100;
    case "l":
    case "lt":
    case "ltr":
    case "liter":
    case "liters":
    case "litre":
    case "litres":
      return 1000;
    case "oz":
    case "fl oz":
    case "floz":
    case "ounce":
    case "ounces":
      return ML_PER_OZ;
    case "cup":
    case "cups":
      return ML_PER_CUP;
    case "glass":
    case "glasses":
    case "bardak":
      return water.glassMl;
    case "bottle":
    case "bottles":
    case "şişe":
    case "sise":
      return water.bottleMl;
    default:
      return undefined;
  }
}

const WATER_AMOUNT = /^(\d+(?:[.,]\d+)?|[.,]\d+) *([\p{L}. ]*?)\.?$/u;

function inRange(ml) {
  return Number.isFinite(ml) && ml >= MIN_ML && ml <= MAX_ML;
}

// Whole millilitres in the text, or null. With unitOnly, a bare number is not an amount.
export function parseWater(text, context, unitOnly = false) {
  if (typeof text !== "string") return null;
  const water = context?.water ?? {};
  const m = WATER_AMOUNT.exec(text.trim().toLowerCase());
  if (!m) return null;
  const n = readNumber(m[1]);
  const word = collapse(m[2]);
  let ml;
  if (word !== "") {
    const size = waterUnitSize(word, water);
    if (size === undefined) return null;
    ml = n * size;
  } else {
    if (unitOnly) return null;
    const unit = waterUnit(context);
    if (unit === "glasses") ml = n * water.glassMl;
    else if (unit === "ounces") ml = n * ML_PER_OZ;
    else ml = n <= 5 ? n * 1000 : n;
  }
  ml = Math.round(ml);
  return inRange(ml) ? ml : null;
}

const TASK_PREFIX = /^(?:\+(?: |$)|task:|görev:|gorev:) *(.*)$/iu;
const NOTE_PREFIX = /^(?:note:|not:) *(.*)$/iu;
const WATER_PREFIX = new RegExp(`^(?:water|su)${E} *(.*)$`, "iu");
const DAY_WORD = new RegExp(`${B}(today|bugün|bugun|tomorrow|yarın|yarin)${E}`, "iu");
const CLOCK_TIME = new RegExp(
  `${B}(?<![\\p{N}][:.])(?:(at|@|saat) *)?(\\d{1,2})(?:([:.])([0-5]\\d))?(?: *(am|pm))?(?:['’](?:te|ta|de|da))?(?![\\p{L}\\p{N}]|[:.]\\d)`,
  "giu",
);
const RELATIVE_EN = /^in (\d{1,5}) ?(minutes|minute|mins|min|m|hours|hour|hr|h) (.+)$/iu;
const RELATIVE_TR = /^(\d{1,5}) ?(dakika|dak|dk|saat|sa) sonra (.+)$/iu;
const TRAILING_WATER = /(?: of)? (?:water|su)$/iu;

function task(text) {
  return { kind: "task", text };
}
function note(text) {
  return { kind: "note", text };
}
function sameDate(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}
function at(now, dayOffset, hour, minute) {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + dayOffset, hour, minute, 0, 0);
}

function findClockTime(line, dayWord) {
  CLOCK_TIME.lastIndex = 0;
  for (let m = CLOCK_TIME.exec(line); m; m = CLOCK_TIME.exec(line)) {
    const [whole, marker, hourText, sep, minuteText, ampm] = m;
    const suffix = /['’]/u.test(whole);
    const counts =
      sep === ":" || (sep === "." && (marker || suffix)) || ampm || marker || suffix || (!sep && dayWord);
    const hour = Number(hourText);
    const fits = ampm ? hour >= 1 && hour <= 12 : hour <= 23;
    if (counts && fits) return { m, marker, hourText, hour, sep, minute: Number(minuteText ?? 0), ampm };
    // Go on right after the hour's digits.
    CLOCK_TIME.lastIndex = m.index + whole.indexOf(hourText, marker ? marker.length : 0) + hourText.length;
  }
  return null;
}

function clockReminder(line, context) {
  const now = context.now;
  const day = DAY_WORD.exec(line);
  const tomorrowWord = day !== null && !/^(today|bugün|bugun)$/iu.test(day[1]);
  const t = findClockTime(line, day !== null);
  if (!t) return null;
  // Blank out the time and the day word, back to front so the indices hold.
  const spans = [[t.m.index, t.m[0].length]];
  if (day) spans.push([day.index, day[0].length]);
  spans.sort((a, b) => b[0] - a[0]);
  let text = line;
  for (const [i, n] of spans) text = text.slice(0, i) + " " + text.slice(i + n);
  text = collapse(text.replace(new RegExp(`${B}(?:at|saat)${E}`, "giu"), " "));
  if (text === "") return null;

  const literal = Boolean(t.ampm) || (t.hourText.length === 2 && t.hourText[0] === "0") || t.hour >= 12;
  let due;
  if (literal) {
    const hour = t.ampm ? (t.hour % 12) + (t.ampm.toLowerCase() === "pm" ? 12 : 0) : t.hour;
    due = at(now, 0, hour, t.minute);
    if (tomorrowWord || due <= now) due = at(now, 1, hour, t.minute);
  } else if (tomorrowWord) {
    due = at(now, 1, t.hour >= 7 && t.hour <= 11 ? t.hour : t.hour + 12, t.minute);
  } else {
    due = at(now, 0, t.hour, t.minute);
    if (due <= now) due = at(now, 0, t.hour + 12, t.minute);
    if (due <= now) due = at(now, 1, t.hour, t.minute);
  }
  const out = [
    {
      kind: "reminder",
      text,
      dueAt: Math.round(due.getTime() / 1000),
      relative: false,
      tomorrow: !sameDate(due, now),
    },
  ];
  if (t.sep === ":") {
    const d = parseDuration(line);
    if (d) out.push({ kind: "timer", secs: d.secs, label: d.label });
  }
  out.push(task(line), note(line));
  return out;
}

function relativeReminder(line, context) {
  let m = RELATIVE_EN.exec(line);
  let unit;
  if (m) unit = /^h/iu.test(m[2]) ? 3600 : 60;
  else {
    m = RELATIVE_TR.exec(line);
    if (!m) return null;
    unit = /^s/iu.test(m[2]) ? 3600 : 60;
  }
  const secs = Number(m[1]) * unit;
  const text = m[3].trim();
  if (secs < MIN_SECS || secs > MAX_SECS || text === "") return null;
  const dueAt = Math.round(context.now.getTime() / 1000) + secs;
  return [
    { kind: "reminder", text, dueAt, relative: true, tomorrow: false },
    { kind: "timer", secs, label: upperFirst(text) },
    task(line),
    note(line),
  ];
}

// The readings of a line, the likeliest first; [] when there is nothing to offer.
export function parseCapture(text, context) {
  if (typeof text !== "string" || !context || !(context.now instanceof Date)) return [];
  const line = collapse(text);
  if (line === "") return [];

  let m = TASK_PREFIX.exec(line);
  if (m) return m[1] === "" ? [] : [task(m[1]), note(m[1])];
  m = NOTE_PREFIX.exec(line);
  if (m) return m[1] === "" ? [] : [note(m[1]), task(m[1])];
  m = WATER_PREFIX.exec(line);
  if (m) {
    const ml = m[1] === "" ? Math.round(Number(context.water?.glassMl)) : parseWater(m[1], context);
    if (inRange(ml)) return [{ kind: "water", ml }, task(line), note(line)];
  }

  const clock = clockReminder(line, context);
  if (clock) return clock;
  const relative = relativeReminder(line, context);
  if (relative) return relative;

  const ml = parseWater(line.replace(TRAILING_WATER, ""), context, true);
  if (ml !== null) return [{ kind: "water", ml }, task(line), note(line)];

  const d = parseDuration(line);
  if (d) {
    const timer = { kind: "timer", secs: d.secs, label: d.label };
    const onlyNumber = /^\d+(?:[.,]\d+)?$/u.test(line);
    if (/^\d/u.test(line) && (d.explicit || onlyNumber)) return [timer, task(line), note(line)];
    return [task(line), timer, note(line)];
  }
  return [task(line), note(line)];
}

// The command that stores a candidate: { command, args }.
export function candidateCommand(c) {
  switch (c.kind) {
    case "task":
      return { command: "buddy_action", args: { action: { type: "todoAdd", text: c.text } } };
    case "reminder":
      return {
        command: "buddy_action",
        args: { action: { type: "addReminder", text: c.text, dueAt: c.dueAt } },
      };
    case "timer":
      return {
        command: "buddy_action",
        args: { action: { type: "timerStart", secs: c.secs, label: c.label } },
      };
    case "water":
      return { command: "buddy_action", args: { action: { type: "drink", ml: c.ml } } };
    default:
      return { command: "notes_save", args: { id: null, text: c.text } };
  }
}

// "1 h 5 min", "30 s", "0 s".
export function formatLength(secs) {
  const h = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  const s = secs % 60;
  const parts = [];
  if (h) parts.push(`${h} h`);
  if (m) parts.push(`${m} min`);
  if (s) parts.push(`${s} s`);
  return parts.length ? parts.join(" ") : "0 s";
}

// The amount in the user's unit, as the other water texts write it.
export function formatWater(ml, context) {
  return formatWaterAmount(ml, context?.water, { metric: context?.locale?.metric !== false });
}

// The chip of a candidate: its fixed words and, apart, the free text it carries ("" when none).
export function candidateChip(c, context) {
  switch (c.kind) {
    case "task":
      return { head: "Task", free: "" };
    case "note":
      return { head: "Note", free: "" };
    case "water":
      return { head: `Water · ${formatWater(c.ml, context)}`, free: "" };
    case "timer":
      return { head: `Timer · ${formatLength(c.secs)}${c.label ? " · " : ""}`, free: c.label };
    default: {
      if (c.relative) {
        const mins = Math.max(1, Math.round((c.dueAt - context.now.getTime() / 1000) / 60));
        return { head: `Reminder · in ${mins} min · `, free: c.text };
      }
      const time = new Date(c.dueAt * 1000).toLocaleTimeString(undefined, {
        hour: "numeric",
        minute: "2-digit",
      });
      return { head: `Reminder · ${c.tomorrow ? "Tomorrow " : ""}${time} · `, free: c.text };
    }
  }
}
