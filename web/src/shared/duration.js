// The page's locale facts and the number and duration texts built on them.

let facts = { tag: "", metric: true, fahrenheit: false, firstWeekday: 0 };
let tag; // canonical language tag, or undefined for the web view's own

// The canonical form of a language tag, or undefined when it is empty or not a valid tag.
export function canonicalTag(text) {
  if (typeof text !== "string" || text === "") return undefined;
  try {
    return Intl.getCanonicalLocales(text.replace(/_/g, "-").replace(/[.@].*$/, ""))[0];
  } catch {
    return undefined;
  }
}

export function setLocaleFacts(next) {
  if (!next || typeof next !== "object") return;
  facts = {
    tag: typeof next.tag === "string" ? next.tag : "",
    metric: next.metric !== false,
    fahrenheit: next.fahrenheit === true,
    firstWeekday: Number.isInteger(next.firstWeekday) ? next.firstWeekday : 0,
  };
  tag = canonicalTag(facts.tag);
}

export function localeFacts() {
  return facts;
}

export function localeTag() {
  return tag;
}

// Making a number format costs about a hundred times what using one does, and a page of readings
// formats hundreds of numbers a second: each format is made once per tag and options.
const formats = new Map();
const MAX_FORMATS = 64;

function numberFormat(options) {
  const key = `${tag ?? ""}|${JSON.stringify(options)}`;
  let format = formats.get(key);
  if (!format) {
    try {
      format = new Intl.NumberFormat(tag, options);
    } catch {
      format = new Intl.NumberFormat(undefined, options);
    }
    if (formats.size >= MAX_FORMATS) formats.clear();
    formats.set(key, format);
  }
  return format;
}

export function formatNumber(value, options = {}) {
  return numberFormat(options).format(value);
}

// A whole amount, compact once it has more than six digits ("12,345", "1.2M").
export function formatAmount(value) {
  const n = Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
  if (n < 1e6) return formatNumber(n, { maximumFractionDigits: 0 });
  return formatNumber(n, { notation: "compact", maximumFractionDigits: 1 });
}

// Seconds as "1:05:09", or "4:07" under an hour. A part of a second counts as a whole one; below
// zero counts as zero.
export function clockDuration(seconds) {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.ceil(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

// A length in words: "1 h 1 min 1 s", leaving out the parts that are zero ("0 s" for none).
export function durationWords(seconds) {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds) : 0;
  const parts = [];
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h) parts.push(`${h} h`);
  if (m) parts.push(`${m} min`);
  if (s) parts.push(`${s} s`);
  return parts.length ? parts.join(" ") : "0 s";
}
