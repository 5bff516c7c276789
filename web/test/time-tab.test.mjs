// The Time tab's lines, read from the table the program's own tray lines are tested with.
import { describe, it, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import {
  firstWeekday,
  timeLines,
  timePet,
  toggledTitle,
  untilNextMinute,
} from "../src/manager/time/spans.js";

const table = JSON.parse(
  readFileSync(new URL("../../tests/base/golden/time_lines.json", import.meta.url), "utf8"),
);
const zoneBefore = process.env.TZ;
after(() => {
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});

describe("time lines", () => {
  it("write each case of the shared table as the tray does", () => {
    assert.ok(table.cases.length > 0);
    for (const c of table.cases) {
      process.env.TZ = c.zone;
      assert.equal(Date.parse(c.local), c.ms, c.local);
      const lines = timeLines(c.ms, c.weekStart, {});
      assert.deepEqual(
        lines.map((l) => l.text),
        c.lines,
        `${c.zone} ${c.local}: ${c.why}`,
      );
      for (const l of lines) assert.ok(l.fraction >= 0 && l.fraction <= 1 && l.remaining >= 0);
    }
  });

  it("takes the locale's first weekday for the system week start", () => {
    const cases = [
      ["system", { firstWeekday: 6 }, 6],
      ["system", { firstWeekday: 9 }, 0],
      ["system", undefined, 0],
      ["saturday", { firstWeekday: 6 }, 5],
      ["monday", { firstWeekday: 6 }, 0],
    ];
    for (const [start, facts, day] of cases) assert.equal(firstWeekday(start, facts), day, start);
    process.env.TZ = "UTC";
    // Thursday 2026-05-14 with Sunday first: the fifth day of the week.
    assert.equal(
      timeLines(Date.UTC(2026, 4, 14, 12), "system", { firstWeekday: 6 })[1].text,
      "Week 64% · Thursday",
    );
  });

  it("waits for the next whole minute and toggles the tray title", () => {
    const cases = [
      [Date.UTC(2026, 4, 14, 12, 0, 0), 60000],
      [Date.UTC(2026, 4, 14, 12, 0, 59, 999), 1],
      [Date.UTC(2026, 4, 14, 12, 0, 30), 30000],
    ];
    for (const [now, wait] of cases) assert.equal(untilNextMinute(now), wait);
    assert.equal(toggledTitle(null, "week"), "week");
    assert.equal(toggledTitle("week", "week"), null);
    assert.equal(toggledTitle("day", "year"), "year");
  });

  it("picks the pet shown with the time", () => {
    const pets = [{ key: "a" }, { key: "b" }, { key: "c" }];
    const out = [{ petKey: "gone" }, { petKey: "c" }];
    const cases = [
      [{ kind: "auto" }, pets, out, "c"],
      [{ kind: "auto" }, pets, [], "a"],
      [undefined, pets, out, "c"],
      [{ kind: "pet", key: "b" }, pets, out, "b"],
      [{ kind: "pet", key: "gone" }, pets, out, "c"],
      [{ kind: "hidden" }, pets, out, null],
      [{ kind: "auto" }, [], out, null],
      [{ kind: "auto" }, null, null, null],
    ];
    for (const [setting, library, instances, key] of cases)
      assert.equal(timePet(setting, library, instances)?.key ?? null, key, JSON.stringify(setting));
  });
});
