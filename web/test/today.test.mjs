import assert from "node:assert/strict";
import { describe, it } from "node:test";

// Local times below are New York's, with its two clock changes.
process.env.TZ = "America/New_York";

const { setLocaleFacts } = await import("../src/shared/duration.js");
const t = await import("../src/manager/today/today.js");
const { parseDuration, parseWater } = await import("../src/shared/quickentry.js");

setLocaleFacts({ tag: "en-US", metric: true, fahrenheit: false, firstWeekday: 0 });
const ms = (text) => new Date(text).getTime();
const secs = (text) => Math.floor(ms(text) / 1000);
const settings = { focus: { workMin: 25 } };

describe("focus texts", () => {
  it("reads the status, the time and the buttons by phase", () => {
    const now = secs("2026-03-04T12:00:00");
    const cases = [
      [{ phase: null }, "25-minute rounds", "25:00", ["Start focus"]],
      [{ phase: "focus", paused: false, endsAt: now + 90, left: 999 }, "Focusing", "1:30", ["Pause", "Stop"]],
      [{ phase: "focus", paused: true, endsAt: null, left: 61 }, "Paused", "1:01", ["Resume", "Stop"]],
      [{ phase: "break", paused: false, endsAt: now + 300 }, "On a break", "5:00", ["Focus again", "Stop"]],
      [
        { phase: "longBreak", paused: false, endsAt: now + 5 },
        "On a long break",
        "0:05",
        ["Focus again", "Stop"],
      ],
      // A suspend past the end, or an end far in the future, never shows below zero or throws.
      [{ phase: "focus", paused: false, endsAt: now - 1e9 }, "Focusing", "0:00", ["Pause", "Stop"]],
      [{ phase: "focus", paused: true, endsAt: null, left: null }, "Paused", "0:00", ["Resume", "Stop"]],
    ];
    for (const [focus, status, time, buttons] of cases) {
      const d = t.focusDisplay({ focus }, settings, now);
      assert.deepEqual([d.status, d.time, d.buttons.map((b) => b.label)], [status, time, buttons]);
    }
  });

  it("writes minutes, rounds and the time at the computer", () => {
    const cases = [
      [0, "0m"],
      [45, "45m"],
      [60, "1h"],
      [65, "1h 5m"],
      [null, "0m"],
    ];
    for (const [m, text] of cases) assert.equal(t.minutesText(m), text);
    assert.deepEqual(t.roundsFoot({ rounds: 0, minutes: 0 }), {
      marks: 0,
      text: "No focus rounds yet today",
    });
    assert.deepEqual(t.roundsFoot({ rounds: 1, minutes: 25 }), {
      marks: 1,
      text: "1 round today, 25m focused",
    });
    assert.deepEqual(t.roundsFoot({ rounds: 12, minutes: 300 }), {
      marks: 8,
      text: "12 rounds today, 5h focused",
    });
    const now = secs("2026-03-04T12:00:00");
    const d = t.focusDisplay(
      { focus: {}, atComputer: { since: now - 65 * 60, breakAfterMin: 60 } },
      settings,
      now,
    );
    assert.deepEqual(d.computer, { text: "1h 5m at the computer", breakAt: "break at 60m" });
  });
});

describe("clock panel", () => {
  it("starts on the first that runs and marks what runs", () => {
    const cases = [
      [{}, "focus"],
      [{ focus: { phase: "break" }, timers: [{ id: 1 }] }, "focus"],
      [{ timers: [{ id: 1, done: true }], stopwatch: { since: 5 } }, "timer"],
      [{ stopwatch: { since: 5 } }, "stopwatch"],
      [{ stopwatch: { since: null, elapsedMs: 500 } }, "focus"],
    ];
    for (const [view, choice] of cases) assert.equal(t.firstChoice(view), choice);
  });

  it("names timers, fills their bars and offers their buttons", () => {
    const now = 1000;
    const cases = [
      [
        { id: 1, label: "", secs: 5400, endsAt: now + 1350, done: false },
        "1 h 30 min timer",
        "22:30",
        75,
        "Pause",
      ],
      [{ id: 2, label: "Tea", secs: 300, endsAt: null, left: 150, done: false }, "Tea", "2:30", 50, "Resume"],
      [
        { id: 3, label: "", secs: 60, endsAt: now - 5, left: 0, done: true },
        "1 min timer",
        "0:00",
        100,
        "Again",
      ],
      [
        { id: 4, label: null, secs: null, endsAt: now - 1e12, done: false },
        "1 s timer",
        "0:00",
        100,
        "Pause",
      ],
    ];
    for (const [timer, name, time, bar, toggle] of cases) {
      const row = t.timerRow(timer, now);
      assert.deepEqual([row.name, row.time, row.bar, row.toggle.label], [name, time, bar, toggle]);
    }
    assert.equal(t.timerRow(cases[2][0], now).remove, "Clear");
    assert.equal(t.timerRow(cases[0][0], now).remove, "Cancel");
  });

  it("runs the stopwatch from its start and lists laps newest first", () => {
    assert.equal(t.stopwatchMs({ elapsedMs: 1500, since: 10000 }, 12000), 3500);
    assert.equal(t.stopwatchMs({ elapsedMs: 1500, since: null }, 12000), 1500);
    assert.equal(t.stopwatchText(62340), "1:02.3");
    assert.deepEqual(t.lapRows([1000, 3500, 4000]), [
      { n: 3, lap: "0:00.5", total: "0:04.0" },
      { n: 2, lap: "0:02.5", total: "0:03.5" },
      { n: 1, lap: "0:01.0", total: "0:01.0" },
    ]);
    assert.equal(t.stopwatchButtons({ since: null, elapsedMs: 0, laps: [] }).start.label, "Start");
    assert.equal(t.stopwatchButtons({ since: null, elapsedMs: 20, laps: [] }).start.label, "Resume");
    assert.equal(t.stopwatchButtons({ since: 5, elapsedMs: 0 }).start, null);
  });
});

describe("tasks", () => {
  it("reads the foot, the credit and the menu's places", () => {
    assert.equal(
      t.tasksFoot([], "Ctrl+Alt+Shift+N"),
      "Nothing on the list. Add a task, or capture one with Ctrl+Alt+Shift+N.",
    );
    assert.equal(
      t.tasksFoot([{ done: false }, { done: true }, { done: false }], "x"),
      "2 open · 1 done today",
    );
    const credits = [
      [{ focusSecs: 59, focusRounds: 0 }, ""],
      [{ focusSecs: 1500, focusRounds: 1 }, "25m · 1 round"],
      [{ focusSecs: 3900, focusRounds: 3 }, "1h 5m · 3 rounds"],
      [{ focusSecs: null, focusRounds: null }, ""],
    ];
    for (const [task, text] of credits) assert.equal(t.taskCredit(task), text);
    const view = { todos: [{ id: 1 }, { id: 2, done: true }, { id: 3 }, { id: 4 }] };
    const enabled = (id) =>
      t
        .taskMenu(view, id)
        .items.filter((i) => i.id)
        .map((i) => i.enabled !== false);
    assert.deepEqual(enabled(1), [false, false, true, true]);
    assert.deepEqual(enabled(3), [true, true, true, true]);
    assert.deepEqual(enabled(4), [true, true, false, true]);
    assert.deepEqual(
      ["top", "up", "down"].map((c) => t.taskMoveIndex(c, t.taskMenu(view, 3).place)),
      [0, 0, 2],
    );
  });
});

describe("water", () => {
  const litres = { goalMl: 2000, glassMl: 250, unit: "liters", enabled: true, from: 540, to: 1260 };
  const metric = { metric: true };
  it("reads the pace against the goal in every unit", () => {
    const cases = [
      [{ ml: 2000, paceMl: 2000 }, litres, "Goal reached"],
      [{ ml: 500, paceMl: null }, litres, null],
      [{ ml: 500, paceMl: 625 }, litres, "On track"],
      [{ ml: 500, paceMl: 650 }, litres, "150 ml behind"],
      [{ ml: 500, paceMl: 630 }, { ...litres, glassMl: 200 }, "150 ml behind"],
      [{ ml: 500, paceMl: 1900 }, litres, "1.4 L behind"],
      [{ ml: 0, paceMl: 1000 }, { ...litres, unit: "glasses" }, "4 glasses behind"],
      [{ ml: 0, paceMl: 500 }, { ...litres, unit: "ounces" }, "17 oz behind"],
    ];
    for (const [water, config, text] of cases) assert.equal(t.paceText(water, config, metric), text);
    assert.deepEqual(t.waterMeter({ ml: 500, paceMl: 1000 }, 2000), { fill: 25, pace: 50 });
    assert.deepEqual(t.waterMeter({ ml: 2500, paceMl: 1000 }, 2000), { fill: 100, pace: null });
  });

  it("says when the next reminder comes", () => {
    const when = (s) => `at ${s}`;
    const cases = [
      [{ ml: 2000 }, litres, "No more reminders today."],
      [{ ml: 0, next: null }, litres, "Reminders from 09:00 to 21:00"],
      [{ ml: 0, next: 50 }, litres, "A pet will remind you now."],
      [{ ml: 0, next: 500 }, litres, "Next reminder at 500"],
      [{ ml: 0, next: 500 }, { ...litres, enabled: false }, "Reminders are off."],
    ];
    for (const [water, config, text] of cases) assert.equal(t.waterFoot(water, config, 100, when).text, text);
  });

  it("explains the pace of reminders paced to the goal", () => {
    const cases = [
      [{ from: 540, to: 1260, goalMl: 2000, glassMl: 250 }, 90], // 720 min over 8 glasses
      [{ from: 1320, to: 120, goalMl: 2000, glassMl: 250 }, 30], // past midnight: 240 min
      [{ from: 540, to: 560, goalMl: 5000, glassMl: 100 }, 15],
      [{ from: 0, to: 1439, goalMl: 250, glassMl: 250 }, 120],
    ];
    for (const [config, n] of cases)
      assert.equal(t.paceExplanation(config), `About every ${n} minutes to reach your goal.`);
  });
});

describe("reminders", () => {
  it("works out when each choice is due", () => {
    const now = ms("2026-06-10T23:40:10");
    const base = Math.floor(now / 1000);
    const cases = [
      ["10", "", base + 600],
      ["30", "", base + 1800],
      ["60", "", base + 3600],
      ["120", "", base + 7200],
      ["at", "23:50", secs("2026-06-10T23:50:00")],
      ["at", "23:30", secs("2026-06-11T23:30:00")], // not later than now: tomorrow
      ["at", "23:40", secs("2026-06-11T23:40:00")],
      ["at", "", null],
      ["at", "25:00", null],
    ];
    for (const [when, time, due] of cases)
      assert.equal(t.reminderDueAt(when, time, now), due, `${when} ${time}`);
  });

  it("takes a time on both change days as the local clock gives it", () => {
    const spring = ms("2026-03-08T00:10:00"); // 02:00 jumps to 03:00
    assert.equal(t.reminderDueAt("at", "02:30", spring), secs("2026-03-08T03:30:00"));
    assert.equal(
      t.reminderDueAt("at", "12:00", spring) - Math.floor(spring / 1000),
      11 * 3600 + 50 * 60 - 3600,
    );
    const fall = ms("2026-11-01T00:10:00"); // 02:00 falls back to 01:00
    assert.equal(t.reminderDueAt("at", "12:00", fall) - Math.floor(fall / 1000), 11 * 3600 + 50 * 60 + 3600);
  });
});

describe("notices and routines", () => {
  it("counts what was missed or waits", () => {
    assert.equal(t.missedNotice([]), null);
    assert.match(t.missedNotice([1]).text, /^1 thing came due .* showed a notification instead\.$/);
    assert.match(t.missedNotice([1, 2]).text, /^2 things came due .* showed notifications instead\.$/);
    const cases = [
      [1, { dndUntil: 200 }, {}, "1 thing is waiting until Do Not Disturb ends."],
      [
        3,
        { dndUntil: 200, inCall: true },
        { quietCalls: true },
        "3 things are waiting until Do Not Disturb ends.",
      ],
      [2, { dndUntil: 50, inCall: true }, { quietCalls: true }, "2 things are waiting until your call ends."],
      [2, { inCall: true }, { quietCalls: false }, null],
      [0, { dndUntil: 200 }, {}, null],
    ];
    for (const [n, run, s, text] of cases) assert.equal(t.waitingNotice(n, run, s, 100), text);
  });

  it("reads each routine's state", () => {
    const on = { enabled: true, time: 450 };
    const steps = [{ done: true }, { done: false }];
    assert.deepEqual(t.routineState({ steps }, { enabled: false }), { time: "Off", state: null, off: true });
    assert.equal(t.routineState({ steps }, on).state, "1 of 2");
    assert.equal(t.routineState({ steps, due: true }, on).state, "Now");
    assert.equal(t.routineState({ steps, due: true, finished: true }, on).state, "Done");
    assert.equal(t.routineState({}, on).time, "07:30");
    assert.deepEqual(t.cleanSteps([" a ", "", "x".repeat(70), ...Array(10).fill("s")]).length, 8);
  });
});

describe("clocks", () => {
  it("ticks on the next multiple of each period from its offset", () => {
    assert.equal(t.msToNext(1000, 12345), 655);
    assert.equal(t.msToNext(30000, 30000), 30000);
    assert.equal(t.msToNext(100, 1234, 1200), 66);
    const idle = t.tabClocks({}, "focus");
    assert.equal(t.nextTick(idle, 15000), 15000);
    assert.equal(t.nextTick(t.tabClocks({ reminders: [{ id: 1 }] }, "focus"), 15000), 5000);
    const focusing = t.tabClocks({ focus: { phase: "focus", endsAt: 9 } }, "focus");
    assert.equal(t.nextTick(focusing, 25400), 600);
    const paused = t.tabClocks({ focus: { phase: "focus", paused: true, endsAt: 9 } }, "focus");
    assert.equal(t.nextTick(paused, 25400), 4600);
    const watch = { since: 1230, elapsedMs: 30 };
    assert.equal(t.nextTick(t.tabClocks({ stopwatch: watch }, "stopwatch"), 5250), 50);
    assert.equal(t.nextTick(t.tabClocks({ stopwatch: watch }, "focus"), 5250), 24750);
  });
});

describe("typed lengths and amounts", () => {
  const context = { water: { glassMl: 250, bottleMl: 500, unit: "system" }, locale: { metric: true } };
  it("refuses what lies outside the limits", () => {
    for (const text of ["99999:99", "25 h", "٣ min", "x".repeat(240), "0"])
      assert.equal(parseDuration(text), null, text);
    for (const text of ["1e9 ml", "-5", "0,0", "6000 ml", "5001"])
      assert.equal(parseWater(text, context), null, text);
    assert.deepEqual(parseDuration("5 min tea"), { secs: 300, label: "Tea", explicit: true });
    assert.equal(parseWater("0,5 L", context), 500);
  });

  it("never gives a value outside its range over random lines", () => {
    const alphabet = "0123456789 .,:-+ehmsl min ml oz glass ٣h";
    let seed = 7;
    const rand = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let i = 0; i < 3000; i++) {
      let line = "";
      for (let n = rand(24); n > 0; n--) line += alphabet[rand(alphabet.length)];
      const d = parseDuration(line);
      if (d) assert.ok(Number.isInteger(d.secs) && d.secs >= 1 && d.secs <= 86400, line);
      const w = parseWater(line, context);
      if (w !== null) assert.ok(Number.isInteger(w) && w >= 1 && w <= 5000, line);
    }
  });
});
