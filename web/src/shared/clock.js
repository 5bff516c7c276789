// Clock texts and the companion's day, which starts at 04:00 local time. Plain functions without
// the DOM, so node can test them.

export const DAY_START_HOUR = 4;

// The next 04:00 local time after a moment (Unix seconds): today's when the moment lies before it,
// else tomorrow's. Where that local time does not exist, the moment plus a day.
export function nextDayStart(unixSeconds) {
  const now = new Date(unixSeconds * 1000);
  const at = (dayOffset) =>
    new Date(now.getFullYear(), now.getMonth(), now.getDate() + dayOffset, DAY_START_HOUR, 0, 0, 0);
  let start = at(0);
  if (start.getTime() <= now.getTime()) start = at(1);
  // A skipped hour moves the date off 04:00 (a clock change at that hour).
  if (start.getHours() !== DAY_START_HOUR || start.getMinutes() !== 0) return unixSeconds + 86400;
  return Math.floor(start.getTime() / 1000);
}

// A local time of day as the user's locale writes it ("14:05", "2:05 PM").
// Making a format costs far more than using one, and a list of reminders writes dozens of times.
const clockFormats = new Map();

function clockFormat(localeTag) {
  const key = localeTag || "";
  let format = clockFormats.get(key);
  if (!format) {
    const options = { hour: "numeric", minute: "2-digit" };
    try {
      format = new Intl.DateTimeFormat(localeTag || undefined, options);
    } catch {
      format = new Intl.DateTimeFormat(undefined, options);
    }
    if (clockFormats.size >= 16) clockFormats.clear();
    clockFormats.set(key, format);
  }
  return format;
}

export function clockText(unixSeconds, localeTag) {
  return clockFormat(localeTag).format(new Date(unixSeconds * 1000));
}
