// When a note was edited, as the list and the footer say it: relative to now on the local calendar.
// Plain functions, so node can test them with any time zone.
const dayStart = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

// Making a formatter costs far more than using one, and the list asks for one per row.
const formatters = new Map();
function format(seconds, options, localeTag) {
  const key = `${localeTag ?? ""} ${JSON.stringify(options)}`;
  let f = formatters.get(key);
  if (!f) {
    try {
      f = new Intl.DateTimeFormat(localeTag || undefined, options);
    } catch {
      f = new Intl.DateTimeFormat(undefined, options);
    }
    formatters.set(key, f);
  }
  return f.format(new Date(seconds * 1000));
}

const CLOCK = { hour: "numeric", minute: "2-digit" };
const WEEKDAY = { weekday: "short" };
const DAY = { month: "short", day: "numeric" };
const DAY_AND_YEAR = { month: "short", day: "numeric", year: "numeric" };
const FULL = { dateStyle: "full", timeStyle: "short" };

// "just now", "12 min ago", the time today, "Yesterday", the weekday within 6 days, then the month
// and day (and the year when not this one). A time ahead of now (a clock set back) is "just now".
export function relativeTime(seconds, nowSeconds, localeTag) {
  const ago = nowSeconds - seconds;
  if (ago < 60) return "just now";
  if (ago < 3600) return `${Math.floor(ago / 60)} min ago`;
  const then = new Date(seconds * 1000);
  const now = new Date(nowSeconds * 1000);
  const today = dayStart(now);
  const day = dayStart(then);
  if (day === today) return format(seconds, CLOCK, localeTag);
  // The local midnight before today's, whatever length the day had (a change of clocks).
  const yesterday = dayStart(new Date(today - 12 * 3600 * 1000));
  if (day === yesterday) return "Yesterday";
  if (ago < 518400) return format(seconds, WEEKDAY, localeTag);
  return format(seconds, then.getFullYear() !== now.getFullYear() ? DAY_AND_YEAR : DAY, localeTag);
}

// The full local date and time, for the footer's tooltip.
export function fullTime(seconds, localeTag) {
  return format(seconds, FULL, localeTag);
}
