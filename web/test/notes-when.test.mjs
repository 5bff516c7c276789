import assert from "node:assert/strict";
import { describe, it } from "node:test";

process.env.TZ = "Europe/Berlin";
const { relativeTime } = await import("../src/manager/notes/when.js");

// Unix seconds of a local time in Berlin.
const at = (y, mo, d, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;

describe("relative times on the local calendar", () => {
  it("reads each span as the user's day sees it", () => {
    const now = at(2026, 3, 12, 9, 30); // a Thursday
    const cases = [
      [now, "just now"],
      [now + 3600, "just now"], // ahead of now: a clock set back
      [now - 59, "just now"],
      [now - 60, "1 min ago"],
      [now - 3599, "59 min ago"],
      [at(2026, 3, 12, 0, 5), "12:05 AM"],
      [at(2026, 3, 11, 23, 59), "Yesterday"],
      [at(2026, 3, 11, 0, 0), "Yesterday"],
      [at(2026, 3, 10, 23, 59), "Tue"],
      [now - 518399, "Fri"],
      [now - 518400, "Mar 6"],
      [at(2025, 12, 31, 22, 0), "Dec 31, 2025"],
    ];
    for (const [then, text] of cases) assert.equal(relativeTime(then, now, "en-US"), text, String(then));
  });

  it("crosses midnight and the change of clocks by the calendar, not by 24 hours", () => {
    // Under an hour reads in minutes even across midnight; past that, the day before is "Yesterday".
    assert.equal(relativeTime(at(2026, 3, 11, 23, 50), at(2026, 3, 12, 0, 10), "en-US"), "20 min ago");
    assert.equal(relativeTime(at(2026, 3, 11, 22, 50), at(2026, 3, 12, 0, 10), "en-US"), "Yesterday");
    // 29 March 2026 has 23 hours in Berlin: seen from 00:30 on the 30th, 00:30 on the 29th (23 hours
    // back) is yesterday and 23:30 on the 28th (24 hours back) is two days back.
    const dstNow = at(2026, 3, 30, 0, 30);
    assert.equal(relativeTime(at(2026, 3, 29, 0, 30), dstNow, "en-US"), "Yesterday");
    assert.equal(relativeTime(at(2026, 3, 28, 23, 30), dstNow, "en-US"), "Sat");
    assert.equal(relativeTime(at(2026, 3, 29, 23, 0), at(2026, 3, 29, 23, 30), "en-US"), "30 min ago");
    assert.equal(relativeTime(at(2026, 3, 29, 1, 0), at(2026, 3, 29, 23, 30), "en-US"), "1:00 AM");
    // The long day in October.
    assert.equal(relativeTime(at(2026, 10, 24, 23, 0), at(2026, 10, 26, 0, 30), "en-US"), "Sat");
    assert.equal(relativeTime(at(2026, 10, 25, 0, 30), at(2026, 10, 26, 0, 30), "en-US"), "Yesterday");
  });
});
