// When a note was edited, as the list and the footer say it: relative to now on the local calendar.
// Plain functions, so node can test them with any time zone.
import { clockText } from "../../shared/clock.js";

const dayStart = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

function format(seconds, options, localeTag) {
  const date = new Date(seconds * 1000);
  try {
    return new Intl.DateTimeFormat(localeTag || undefined, options).format(date);
  } catch {
    return new Intl.DateTimeFormat(undefined, options).format(date);
  }
}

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
  if (day === today) return clockText(seconds, localeTag);
  // The local midnight before today's, whatever length the day had (a change of clocks).
  const yesterday = dayStart(new Date(today - 12 * 3600 * 1000));
  if (day === yesterday) return "Yesterday";
  if (ago < 518400) return format(seconds, { weekday: "short" }, localeTag);
  const options = { month: "short", day: "numeric" };
  if (then.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return format(seconds, options, localeTag);
}

// The full local date and time, for the footer's tooltip.
export function fullTime(seconds, localeTag) {
  return format(seconds, { dateStyle: "full", timeStyle: "short" }, localeTag);
}
