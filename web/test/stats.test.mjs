// The Stats tab's figures, with the time zone set per case.
import { describe, it, after } from "node:test";
import assert from "node:assert/strict";

import { setLocaleFacts } from "../src/shared/duration.js";
import {
  MAX_TASK_ROWS,
  NO_DETAILS,
  forgetAction,
  forgetSentence,
  statsModel,
  taskDays,
} from "../src/manager/stats/stats.js";

const zoneBefore = process.env.TZ;
after(() => {
  if (zoneBefore === undefined) delete process.env.TZ;
  else process.env.TZ = zoneBefore;
});
setLocaleFacts({ tag: "en-GB", metric: true });

const rec = (day, more = {}) => ({
  day,
  focusRounds: 0,
  focusMinutes: 0,
  waterMl: 0,
  waterGoalMl: 2000,
  morning: null,
  evening: null,
  remindersDone: 0,
  tasksDone: 0,
  tasks: [],
  ...more,
});

// Consecutive day keys ending at `last`, as UTC arithmetic writes them (independent of TZ).
function keysBefore(last, n) {
  const end = Date.UTC(...last.split("-").map((v, i) => Number(v) - (i === 1 ? 1 : 0)));
  return Array.from({ length: n }, (_, i) =>
    new Date(end - (n - 1 - i) * 86400000).toISOString().slice(0, 10),
  );
}

describe("the window of days", () => {
  it("fills missing days with the goal of the day before, and the oldest record's before the first", () => {
    process.env.TZ = "UTC";
    const m = statsModel([
      rec("2026-06-03", { waterGoalMl: 1500 }),
      rec("2026-06-05", { waterGoalMl: 2500 }),
      rec("2026-06-07", { waterGoalMl: 3000 }),
    ]);
    assert.deepEqual(
      m.days.map((d) => [d.day, d.present, d.waterGoalMl]),
      [
        ["2026-06-01", false, 1500],
        ["2026-06-02", false, 1500],
        ["2026-06-03", true, 1500],
        ["2026-06-04", false, 1500],
        ["2026-06-05", true, 2500],
        ["2026-06-06", false, 2500],
        ["2026-06-07", true, 3000],
      ],
    );
    assert.equal(m.charts.focus.bars[0].tip.slice(1).join(" "), "No record Tumbleden wasn't open");
    assert.equal(statsModel([]), null);
    assert.equal(statsModel([{ day: "yesterday" }, { day: "2026-02-30" }, null, 7]), null);
  });

  it("steps one local date at a time across both clock changes", () => {
    const cases = [
      ["America/New_York", "2026-03-20"],
      ["America/New_York", "2026-11-10"],
      ["Europe/Berlin", "2026-04-05"],
      ["Europe/Berlin", "2026-11-02"],
    ];
    for (const [zone, last] of cases) {
      process.env.TZ = zone;
      const m = statsModel([rec(last)], 30);
      assert.deepEqual(
        m.days.map((d) => d.day),
        keysBefore(last, 30),
        zone + " " + last,
      );
    }
  });
});

describe("totals, streak and tiles", () => {
  it("sums the window and counts water days and routines", () => {
    process.env.TZ = "UTC";
    const m = statsModel([
      rec("2026-06-01", { focusRounds: 99, focusMinutes: 999 }), // outside the 7 days
      rec("2026-06-10", {
        focusRounds: 2,
        focusMinutes: 50,
        waterMl: 2000,
        morning: true,
        evening: false,
        remindersDone: 1,
        tasksDone: 2,
      }),
      rec("2026-06-11", { waterMl: 2500, waterGoalMl: 0, morning: null, evening: null }),
      rec("2026-06-12", { focusRounds: 1, focusMinutes: 25, waterMl: 1000, evening: true, tasksDone: 1 }),
    ]);
    assert.deepEqual(m.totals, {
      focusMinutes: 75,
      focusRounds: 3,
      waterMl: 5500,
      remindersDone: 1,
      tasksDone: 3,
      presentDays: 3,
      waterDays: 1,
      routinesPlanned: 3,
      routinesDone: 2,
    });
    assert.deepEqual(
      m.tiles.map((t) => [t.label, t.value, t.detail]),
      [
        ["Focus time", "1h 15m", "3 rounds"],
        ["Focus streak", "1 day", "Best 1 day"],
        ["Water a day", "1.83 L", "Goal met on 1 of 7 days"],
        ["Routines", "2 of 3", "finished"],
        ["Reminders", "1", "done"],
        ["Tasks done", "3", "checked off"],
      ],
    );
    const off = statsModel([rec("2026-06-12")]);
    assert.deepEqual(
      off.tiles.slice(2, 4).map((t) => [t.value, t.detail]),
      [
        ["None yet", "Goal met on 0 of 7 days"],
        ["Off", "Turn one on in Today"],
      ],
    );
  });

  it("keeps the run through today without a round and breaks it at an earlier gap", () => {
    process.env.TZ = "Europe/Berlin";
    const days = keysBefore("2026-03-31", 10);
    const focus = (on) => days.map((d, i) => rec(d, { focusRounds: on[i] }));
    const cases = [
      [[1, 1, 1, 1, 0, 1, 1, 1, 0, 0], 0, 4],
      [[1, 1, 1, 1, 0, 1, 1, 1, 1, 0], 4, 4],
      [[0, 0, 1, 1, 1, 1, 1, 0, 1, 1], 2, 5],
      [[1, 1, 1, 1, 1, 1, 1, 1, 1, 1], 10, 10],
    ];
    for (const [on, current, best] of cases)
      assert.deepEqual(statsModel(focus(on)).streak, { current, best }, on.join(""));
    const long = keysBefore("2026-12-31", 401).map((d) => rec(d, { focusRounds: 1 }));
    assert.deepEqual(statsModel(long, 30).streak, { current: 400, best: 400 });
  });
});

describe("charts and table", () => {
  it("shows water in the chosen unit with the goal of the last day", () => {
    process.env.TZ = "UTC";
    const records = [
      rec("2026-06-11", { waterMl: 500, waterGoalMl: 1000 }),
      rec("2026-06-12", { waterMl: 1500, waterGoalMl: 3000 }),
    ];
    const cases = [
      [{ unit: "liters" }, "Water per day", 1.5, 3],
      [{ unit: "glasses", glassMl: 250 }, "Glasses of water per day", 6, 12],
      [{ unit: "ounces" }, "Water per day", 1500 / 29.5735, 3000 / 29.5735],
    ];
    for (const [water, title, last, goal] of cases) {
      const chart = statsModel(records, 7, water).charts.water;
      assert.equal(chart.title, title);
      assert.ok(
        Math.abs(chart.bars[6].value - last) < 1e-9 && Math.abs(chart.goal - goal) < 1e-9,
        water.unit,
      );
    }
  });

  it("lists the table newest first with missing days empty and routines in words", () => {
    process.env.TZ = "UTC";
    const m = statsModel([rec("2026-06-10", { morning: true, evening: false }), rec("2026-06-12")]);
    assert.deepEqual(
      m.table.slice(0, 3).map((r) => [r.day, r.cells?.[3], r.cells?.[4]]),
      [
        ["2026-06-12", "Off", "Off"],
        ["2026-06-11", undefined, undefined],
        ["2026-06-10", "Done", "Not done"],
      ],
    );
  });
});

describe("tasks done", () => {
  it("adds a row without details per count beyond the records, which forgets with id null", () => {
    process.env.TZ = "UTC";
    const text = "\u202Ewrite <b>report</b>".padEnd(120, "x");
    const m = statsModel([
      rec("2026-06-11", {
        tasksDone: 1,
        tasks: [
          { id: 4, text: "a", focusSecs: 30, focusRounds: 0, doneAt: 0 },
          { id: 5, text: "b" },
        ],
      }),
      rec("2026-06-12", {
        tasksDone: 3,
        tasks: [{ id: 7, text, focusSecs: 1500, focusRounds: 1, doneAt: 1781260200 }],
      }),
    ]);
    const [today, before] = m.taskDays;
    assert.deepEqual(
      today.rows.map((r) => [r.id, r.text, r.credit]),
      [
        [7, text, "25m · 1 round"],
        [null, null, ""],
        [null, null, ""],
      ],
    );
    assert.equal(today.rows[0].time, "10:30");
    assert.deepEqual(
      before.rows.map((r) => r.id),
      [4, 5],
    );
    assert.deepEqual(forgetAction(today.day, today.rows[1]), {
      type: "forgetTask",
      day: "2026-06-12",
      id: null,
    });
    assert.deepEqual(forgetAction(today.day, today.rows[0]), {
      type: "forgetTask",
      day: "2026-06-12",
      id: 7,
    });
    assert.equal(forgetSentence(today.rows[1], "Fri 12 Jun").subject, "This task");
    assert.equal(forgetSentence(today.rows[0], "Fri 12 Jun").subject, `“${text}”`);
    assert.equal(NO_DETAILS, "A task (no details kept)");
  });
});

describe("bad input", () => {
  it("draws what it can from broken records with finite figures", () => {
    process.env.TZ = "UTC";
    const max = 4294967295;
    const huge = {
      focusRounds: max,
      focusMinutes: max,
      waterMl: max,
      waterGoalMl: max,
      remindersDone: max,
      tasksDone: max,
      morning: "yes",
      tasks: "none",
    };
    const records = [
      ...keysBefore("2026-06-12", 401).map((d) => rec(d, huge)),
      rec("2026-06-09", { waterGoalMl: 0 }),
      { day: "not a day", focusRounds: 5 },
      rec("2026-06-12", huge),
    ];
    const m = statsModel(records, 30);
    assert.equal(m.days.length, 30);
    assert.equal(m.days.find((d) => d.day === "2026-06-09").waterGoalMl, 0);
    for (const v of Object.values(m.totals)) assert.ok(Number.isFinite(v));
    assert.deepEqual(m.streak, { current: 3, best: 396 });
    assert.equal(m.taskDays[0].rows.length, MAX_TASK_ROWS);
    for (const t of m.tiles) assert.ok(typeof t.value === "string" && !t.value.includes("NaN"), t.label);
    // Out of order: the last record is today, later days are outside the window.
    const back = statsModel([rec("2026-06-12", { tasksDone: 1 }), rec("2026-06-01")]);
    assert.equal(back.days.at(-1).day, "2026-06-01");
    assert.deepEqual(taskDays(back.days), []);
  });
});
