import assert from "node:assert/strict";
import { describe, it } from "node:test";

// Local times below are in Berlin's zone.
process.env.TZ = "Europe/Berlin";

const { setLocaleFacts } = await import("../src/shared/duration.js");
const glance = await import("../src/shared/glance.js");
const { formatWaterAmount, formatWaterProgress } = await import("../src/shared/water.js");
const { readLine } = await import("../src/shared/capture.js");

setLocaleFacts({ tag: "en-GB", metric: true, fahrenheit: false, firstWeekday: 0 });
const at = (text) => Math.floor(new Date(text).getTime() / 1000);

describe("glance panel texts", () => {
  it("names a timer by its label, else by its length", () => {
    const cases = [
      [{ label: "Tea", secs: 300 }, "Tea"],
      [{ label: "", secs: 300 }, "5 min timer"],
      [{ label: "", secs: 3661 }, "1 h 1 min 1 s timer"],
      [{ label: "", secs: 7200 }, "2 h timer"],
      [{ label: "", secs: 0 }, "0 s timer"],
    ];
    for (const [timer, name] of cases) assert.equal(glance.timerName(timer), name);
    const now = at("2026-03-04T12:00:00");
    const timers = [
      { id: 1, label: "Done", secs: 60, endsAt: now + 10, done: true },
      { id: 2, label: "Paused", secs: 60, endsAt: null, left: 30, done: false },
      { id: 3, label: "", secs: 300, endsAt: now + 61, done: false },
      { id: 4, label: "Bread", secs: 3600, endsAt: now + 3600, done: false },
      { id: 5, label: "Third", secs: 60, endsAt: now + 5, done: false },
    ];
    assert.deepEqual(glance.runningTimers(timers, now), [
      { id: 3, name: "5 min timer", left: "1:01" },
      { id: 4, name: "Bread", left: "1:00:00" },
    ]);
  });

  it("says when the next reminder is due", () => {
    const now = at("2026-03-04T12:00:00");
    const cases = [
      [now - 5, "now"],
      [now, "now"],
      [now + 59, "in under a minute"],
      [now + 60, "in 1 min"],
      [now + 89 * 60, "in 89 min"],
      [at("2026-03-04T18:30:00"), "at 18:30"],
      [at("2026-03-05T09:05:00"), "tomorrow at 9:05"],
    ];
    for (const [dueAt, phrase] of cases)
      assert.equal(glance.reminderPhrase(dueAt, now, "en-GB"), phrase, phrase);
    assert.match(glance.reminderPhrase(at("2026-03-09T08:00:00"), now, "en-GB"), /Mon.*9.*Mar.*8:00/);
    const reminders = [
      { id: 1, text: "b", dueAt: now + 90 },
      { id: 2, text: "a", dueAt: now + 30 },
    ];
    assert.equal(glance.nextReminder(reminders).id, 2);
    assert.equal(glance.nextReminder([]), null);
  });

  it("counts and clicks habit beads", () => {
    const habits = [
      { id: 1, name: "Read", count: 3, target: 3, done: true, due: true },
      { id: 2, name: "Walk", count: 1, target: 1, done: true, due: true },
      { id: 3, name: "Floss", count: 0, target: 1, done: false, due: true },
      { id: 4, name: "Swim", count: 0, target: 1, done: false, due: false },
      { id: 5, name: "Water", count: 998, target: 999, done: false, due: true },
      { id: 6, name: "Max", count: 999, target: 1000, done: false, due: true },
      ...[7, 8, 9].map((id) => ({ id, name: `H${id}`, count: 0, target: 1, done: false, due: true })),
    ];
    const row = glance.habitsRow(habits);
    assert.equal(row.count, "2/8", "the habit not due today and not done is not counted");
    assert.equal(row.countTitle, "2 of 8 done today");
    assert.equal(row.beads.length, 8);
    assert.deepEqual(
      row.beads.slice(0, 6).map((b) => [b.title, b.next, b.pressed, b.dim]),
      [
        ["Read: 3/3", 4, true, false],
        ["Walk: done", 0, true, false],
        ["Floss: not yet", 1, false, false],
        ["Swim: not yet", 1, false, true],
        ["Water: 998/999", 999, false, false],
        ["Max: 999/1000", 999, false, false],
      ],
    );
  });

  it("fills the period rings from the week's first day", () => {
    // A Wednesday at noon.
    const now = new Date("2026-03-04T12:00:00");
    const percents = (weekStart) => glance.periodRings(now, weekStart).map((r) => `${r.name} ${r.percent}`);
    assert.deepEqual(percents(0), ["Day 50", "Week 35", "Month 11", "Quarter 69", "Year 17"]);
    assert.equal(percents(6)[1], "Week 50", "from Sunday");
    assert.equal(percents(5)[1], "Week 64", "from Saturday");
    assert.equal(glance.periodRings(new Date("2026-03-01T00:00:00"), 6)[1].percent, 0);
  });

  it("shows the focus state with its time and buttons", () => {
    const now = 1000;
    const labels = (row) => row.actions.map((a) => `${a.label}:${a.type}`);
    const idle = glance.focusRow({ phase: null }, 25, now);
    assert.deepEqual(
      [idle.icon, idle.text, idle.time, labels(idle)],
      ["tomato", "25-minute rounds", null, ["Start focus:focusStart"]],
    );
    const running = glance.focusRow({ phase: "focus", paused: false, endsAt: now + 605, left: 0 }, 25, now);
    assert.deepEqual(
      [running.text, running.time, labels(running)],
      ["Focusing", "10:05", ["Pause:focusPause", "Stop:focusStop"]],
    );
    const paused = glance.focusRow({ phase: "longBreak", paused: true, endsAt: null, left: 61 }, 25, now);
    assert.deepEqual(
      [paused.icon, paused.text, paused.time, labels(paused)],
      ["coffee", "Paused", "1:01", ["Resume:focusResume", "Stop:focusStop"]],
    );
    const unset = glance.focusRow({ phase: "break", paused: false, endsAt: null, left: 0 }, 20, now);
    assert.deepEqual([unset.text, unset.time], ["On a break", "20:00"]);
  });

  it("lists four open tasks and counts the rest", () => {
    const todos = [1, 2, 3, 4, 5, 6].map((id) => ({ id, text: `t${id}`, done: id === 2 }));
    const { shown, more } = glance.openTasks(todos);
    assert.deepEqual(
      shown.map((t) => t.id),
      [1, 3, 4, 5],
    );
    assert.equal(more, 1);
    assert.deepEqual(glance.openTasks([]), { shown: [], more: 0 });
  });

  it("ticks each second only while something counts down", () => {
    assert.equal(glance.glanceTicks({ focus: { phase: null }, timers: [] }), false);
    assert.equal(glance.glanceTicks({ focus: { phase: "focus", paused: true, endsAt: null } }), false);
    assert.equal(glance.glanceTicks({ focus: { phase: "focus", paused: false, endsAt: 5 } }), true);
    assert.equal(glance.glanceTicks({ focus: { phase: null }, timers: [{ done: false, endsAt: 9 }] }), true);
    assert.equal(glance.msToNextSecond(12_300), 705);
    assert.equal(glance.msToNextMinute(60_000), 60_005);
    assert.equal(glance.waterFill(3000, 2000), 100);
    assert.equal(glance.waterFill(500, 0), 100, "a goal of 0 counts as 1");
    assert.equal(glance.waterFill(500, 2000), 25);
  });
});

describe("water amounts", () => {
  it("writes amounts and progress in the user's unit", () => {
    const cases = [
      [{ unit: "liters", glassMl: 250, goalMl: 2000 }, 250, "250 ml", "0.25 of 2 L"],
      [{ unit: "system", glassMl: 250, goalMl: 2000 }, 1500, "1.5 L", "1.5 of 2 L"],
      [{ unit: "glasses", glassMl: 250, goalMl: 2000 }, 250, "1 glass", "1 of 8 glasses"],
      [{ unit: "glasses", glassMl: 250, goalMl: 250 }, 500, "2 glasses", "2 of 1 glass"],
      [{ unit: "ounces", glassMl: 250, goalMl: 2000 }, 250, "8.5 oz", "8.5 of 68 oz"],
    ];
    for (const [water, ml, amount, progress] of cases) {
      assert.equal(formatWaterAmount(ml, water), amount);
      assert.equal(formatWaterProgress(ml, water), progress);
    }
    assert.equal(
      formatWaterAmount(250, { unit: "system" }, { metric: false }),
      "8.5 oz",
      "system means ounces where the locale is not metric",
    );
  });
});

describe("quick add", () => {
  it("reads a line as a task or a note, the prefix deciding which comes first", () => {
    const kinds = (line) => readLine(line).map((c) => `${c.kind}:${c.text ?? c.secs}`);
    assert.deepEqual(kinds("  buy   milk "), ["task:buy milk", "note:buy milk"]);
    assert.deepEqual(kinds("task: call mom"), ["task:call mom", "note:call mom"]);
    assert.deepEqual(kinds("Note: milk"), ["note:milk", "task:milk"]);
    assert.deepEqual(kinds("task:"), []);
    assert.deepEqual(kinds("note:   "), []);
    assert.deepEqual(kinds("   "), []);
    // Its "1" also reads as a one-minute timer, offered after the task.
    assert.deepEqual(kinds("<img src=x onerror=alert(1)>"), [
      "task:<img src=x onerror=alert(1)>",
      "timer:60",
      "note:<img src=x onerror=alert(1)>",
    ]);
  });
});
