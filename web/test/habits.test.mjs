import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { createHabitStore } from "../src/manager/habits/habitStore.js";
import * as h from "../src/manager/habits/habits.js";
import { HABIT_ICONS, iconRows } from "../src/manager/habits/icons.js";

const row = (over = {}) => ({
  id: 1,
  name: "Water",
  icon: "drop",
  colour: "#5fcde4",
  unit: "",
  schedule: { kind: "daily" },
  target: 1,
  from: "2025-06-01",
  cells: "DDPMRO",
  counts: [1, 1, 0, 0, 0, 0],
  weeks: "",
  todayCount: 0,
  todayDone: false,
  archived: null,
  ...over,
});

test("the quick count toggles a yes/no habit and counts a larger one up to 999", () => {
  for (const [target, count, next] of [
    [1, 0, 1],
    [1, 1, 0],
    [1, 5, 0],
    [8, 0, 1],
    [8, 8, 9],
    [8, 999, 999],
    [0, 0, 1], // a stored 0 counts as 1
  ])
    assert.equal(h.quickCount(row({ target, todayCount: count })), next, `${target}/${count}`);
});

test("How many lists min(target, 12) rounded counts, ticking the day's", () => {
  const counts = (t) => h.howMany(t, 0).map((c) => c.count);
  assert.deepEqual(counts(30), [3, 5, 8, 10, 13, 15, 18, 20, 23, 25, 28, 30]);
  assert.deepEqual(counts(5), [1, 2, 3, 4, 5]);
  assert.deepEqual(
    h
      .howMany(5, 3)
      .filter((c) => c.checked)
      .map((c) => c.count),
    [3],
  );
  const menu = h.cellMenu(row({ target: 5, unit: "pages" }), h.cellInfo(row({ target: 5 }), 2));
  assert.equal(menu.find((i) => i.text === "How many").items[0].text, "1 pages");
  assert.equal(
    h.cellMenu(row(), h.cellInfo(row(), 0)).some((i) => i.text === "How many"),
    false,
  );
});

test("a partial bead is a quarter to three quarters full", () => {
  for (const [count, target, q] of [
    [1, 8, 1],
    [0, 8, 1],
    [4, 8, 2],
    [7, 8, 3],
    [65535, 8, 3],
    [1, 3, 1],
    [2, 3, 2],
  ])
    assert.equal(h.partialQuarters(count, target), q, `${count}/${target}`);
});

test("cell tooltips name the date and what the mark means", () => {
  const daily = row({ cells: "DPRMON.", counts: [1, 0, 0, 0, 0, 0, 0] });
  const counted = row({ target: 8, unit: "glasses", cells: "DPO", counts: [8, 3, 2] });
  const weekly = row({ schedule: { kind: "weekly", times: 3 }, cells: "N" });
  for (const [r, index, tip] of [
    [daily, 0, "Sun 1 Jun 2025\nDone"],
    [daily, 2, "Tue 3 Jun 2025\nDay off"],
    [daily, 3, "Wed 4 Jun 2025\nMissed"],
    [daily, 4, "Thu 5 Jun 2025\nStill to do today"],
    [daily, 5, "Fri 6 Jun 2025\nNot due"],
    [daily, 6, "Sat 7 Jun 2025\nBefore you began"],
    [daily, 1, "Mon 2 Jun 2025\n0 of 1 time"],
    [counted, 0, "Sun 1 Jun 2025\n8 of 8 glasses"],
    [counted, 1, "Mon 2 Jun 2025\n3 of 8 glasses"],
    [counted, 2, "Tue 3 Jun 2025\n2 of 8 glasses"],
    [row({ target: 4, cells: "O", counts: [0] }), 0, "Sun 1 Jun 2025\nStill to do today"],
    [weekly, 0, "Sun 1 Jun 2025\nNot needed: the week's on track"],
  ])
    assert.equal(h.cellTooltip(r, h.cellInfo(r, index)), tip);
});

test("cells after today or over 370 days back take no click", () => {
  const long = row({ cells: "D".repeat(372), counts: [] });
  assert.equal(h.clickable(h.cellInfo(long, 371)), true); // today
  assert.equal(h.clickable(h.cellInfo(long, 1)), true); // 370 back
  assert.equal(h.clickable(h.cellInfo(long, 0)), false); // 371 back
  assert.equal(h.clickable(h.cellInfo(long, 372)), false); // tomorrow
  assert.equal(h.clickable(h.cellInfo(row({ from: "nope" }), 0)), false);
});

test("the schedule in words follows the week start", () => {
  for (const [schedule, weekStart, words] of [
    [{ kind: "daily" }, 0, "Every day"],
    [{ kind: "weekly", times: 1 }, 0, "Once a week"],
    [{ kind: "weekly", times: 7 }, 0, "Every day"],
    [{ kind: "weekly", times: 3 }, 0, "3 days a week"],
    [{ kind: "days", mask: 31 }, 6, "Weekdays"],
    [{ kind: "days", mask: 96 }, 0, "Weekends"],
    [{ kind: "days", mask: 0b1000101 }, 0, "Mon, Wed, Sun"],
    [{ kind: "days", mask: 0b1000101 }, 6, "Sun, Mon, Wed"],
    [{ kind: "days", mask: 0b1000101 }, 5, "Sun, Mon, Wed"],
    [{ kind: "days", mask: 0b0100101 }, 2, "Wed, Sat, Mon"],
    [null, 0, "Every day"],
  ])
    assert.equal(h.scheduleWords(schedule, weekStart), words, JSON.stringify([schedule, weekStart]));
});

test("the Today line counts the due habits and the all-done rule needs the last of them", () => {
  const view = (a, b) => ({
    habits: [
      row({ id: 1, cells: "O", todayDone: a }),
      row({ id: 2, cells: "P", todayDone: b }),
      row({ id: 3, cells: "N" }),
      row({ id: 4, cells: "O", archived: "2025-01-01" }),
    ],
  });
  assert.equal(h.todayLine(view(false, true)), "Today: 1 of 2 done");
  assert.equal(h.todayLine({ habits: [row({ cells: "N" })] }), null);
  assert.deepEqual(h.checkInOutcome(view(false, true), view(true, true), 1, true), {
    id: 1,
    adding: true,
    finished: true,
    allDone: true,
  });
  assert.equal(h.checkInOutcome(view(false, false), view(true, false), 1, true).allDone, false);
  assert.equal(h.checkInOutcome(view(true, true), view(true, true), 1, true).finished, false);
});

test("a jar fills by today's count, or a weekly habit by its week", () => {
  for (const [over, fill] of [
    [{ target: 8, todayCount: 2 }, 0.25],
    [{ target: 8, todayCount: 65535 }, 1],
    [{ schedule: { kind: "weekly", times: 3 }, weekDone: 2, weekNeed: 3 }, 2 / 3],
    [{ schedule: { kind: "weekly", times: 3 }, weekDone: 3, weekNeed: 0, todayDone: true }, 1],
    [{ schedule: { kind: "weekly", times: 3 }, weekNeed: 0, todayDone: false }, 0],
  ])
    assert.equal(h.jarFill(row(over)), fill, JSON.stringify(over));
});

// Runs the reload delay under a time zone of its own.
function delayIn(zone, iso) {
  const script = `import { reloadDelay } from ${JSON.stringify(
    fileURLToPath(new URL("../src/manager/habits/habits.js", import.meta.url)),
  )}; console.log(reloadDelay(Date.parse(${JSON.stringify(iso)})));`;
  const r = spawnSync(process.execPath, ["--input-type=module", "-e", script], {
    env: { ...process.env, TZ: zone },
    encoding: "utf8",
  });
  assert.equal(r.status, 0, r.stderr);
  return Number(r.stdout);
}

test("the day reload aims at the next local 04:00 plus a second, across clock changes", () => {
  const H = 3600_000;
  for (const [iso, delay] of [
    ["2025-06-20T01:00:00Z", H + 1000], // 03:00 in Berlin
    ["2025-06-20T02:00:00Z", 24 * H + 1000], // 04:00
    ["2025-03-29T03:00:00Z", 23 * H + 1000], // 04:00 before the night the clocks go forward
    ["2025-10-25T02:00:00Z", 25 * H + 1000], // 04:00 before they go back
    ["2025-06-20T01:59:59.800Z", 2000], // at least a second, plus one
  ])
    assert.equal(delayIn("Europe/Berlin", iso), delay, iso);
});

test("the board takes the widest pitch at which 53 weeks fill half the width", () => {
  for (const [width, pitch, weeks] of [
    [1200, 10, 53],
    [1060, 10, 53],
    [1059, 9, 53],
    [954, 9, 53],
    [848, 8, 53],
    [600, 8, 37],
    [0, 8, 1],
  ])
    assert.deepEqual(h.boardPitch(width), { pitch, weeks }, String(width));
});

test("board columns start at the week start and month names fall on firsts", () => {
  // 2025-06-01 is a Sunday: from Monday it leads with six empty days.
  const board = h.boardColumns(row({ cells: "D".repeat(40) }), 0, 53);
  assert.deepEqual(board.columns[0].days, [null, null, null, null, null, null, 0]);
  assert.equal(board.columns.length, 7);
  assert.deepEqual(h.monthLabels(board), [
    { column: 0, text: "Jun" },
    { column: 5, text: "Jul" },
  ]);
  assert.deepEqual(h.boardColumns(row({ cells: "D".repeat(40) }), 6, 53).columns[0].days[0], 0);
  assert.equal(h.boardColumns(row({ cells: "D".repeat(400) }), 0, 10).columns.length, 10);
  assert.deepEqual(h.boardColumns(row({ from: 7 }), 0, 53).columns, []);
});

test("the picture shows five boards and counts the rest in its footer", () => {
  const habits = Array.from({ length: 7 }, (_, i) =>
    row({ id: i, total: 10, best: i, streak: 1, schedule: { kind: i === 0 ? "weekly" : "daily" } }),
  );
  habits.push(row({ id: 9, archived: "2025-01-01", total: 100, best: 99 }));
  const layout = h.pictureLayout({ today: "2025-06-20", habits }, { weeks: 53, names: true });
  assert.equal(layout.boards.length, 5);
  assert.equal(layout.title, "My habits  2025");
  assert.equal(layout.footer, "70 beads  ·  best streak 6  ·  2 more habits");
  assert.equal(layout.boards[0].right, "1 week  best 0");
  assert.equal(layout.boards[1].right, "1 day  best 1");
  const one = h.pictureLayout({ today: "2025-06-20", habits: habits.slice(0, 6) });
  assert.match(one.footer, /1 more habit$/);
  for (const options of [{ side: false }, { side: true }, { weeks: 26 }, { names: false }]) {
    const l = h.pictureLayout({ today: "2025-06-20", habits }, { weeks: 53, ...options });
    assert.ok(l.pitch >= 5 && l.pitch <= 10);
    assert.ok(
      l.boards.length * h.pictureBoardHeight(l.pitch, options.names !== false) <= 334 || l.pitch === 5,
    );
  }
  assert.equal(h.pictureLayout({ habits }, { side: true }).width, h.pictureLayout({ habits }).width - 210);
});

test("the custom colours are 48 colours inside sRGB, and hex takes 3 or 6 digits", () => {
  assert.equal(h.CUSTOM_COLOURS.length, 48);
  for (const c of h.CUSTOM_COLOURS) assert.match(c, /^#[0-9a-f]{6}$/);
  // A colour far outside sRGB lands on a real colour of its hue rather than clipping to grey.
  assert.match(h.oklchToHex(0.5, 0.4, 135), /^#[0-9a-f]{6}$/);
  assert.equal(h.oklchToHex(1, 0, 0), "#ffffff");
  for (const [typed, colour] of [
    ["#ABC", "#aabbcc"],
    ["abc", "#aabbcc"],
    [" #12AbEf ", "#12abef"],
    ["#abcd", null],
    ["#ggg", null],
    ["", null],
    [null, null],
  ])
    assert.equal(h.parseHex(typed), colour, String(typed));
  assert.equal(h.safeColour("red"), h.SWATCHES[0]);
});

test("a new draft takes the first unused swatch and an idea's fields", () => {
  const view = { habits: [row({ colour: "#d95763" }), row({ colour: "#AC3232", archived: "2025-01-01" })] };
  assert.equal(h.newDraft(view).colour, "#df7126");
  assert.equal(h.newDraft(view).icon, "check");
  const all = { habits: h.SWATCHES.map((colour) => row({ colour })) };
  assert.equal(h.newDraft(all).colour, h.SWATCHES[0]);
  const idea = h.newDraft(view, h.IDEAS[5]);
  assert.deepEqual(idea, {
    id: null,
    name: "Work out",
    icon: "dumbbell",
    colour: "#df7126",
    unit: "",
    schedule: { kind: "weekly", times: 3 },
    target: 1,
    reminder: null,
  });
});

test("there are 28 icons of 10 × 10 and an unknown id draws as check", () => {
  assert.equal(HABIT_ICONS.length, 28);
  for (const i of HABIT_ICONS)
    assert.deepEqual([i.rows.length, ...new Set(i.rows.map((r) => r.length))], [10, 10], i.id);
  assert.deepEqual(iconRows("<b>"), iconRows("check"));
});

test("the menus send the actions of their place", () => {
  const view = { today: "2025-06-06" };
  const r = row({ target: 3, todayCount: 2 });
  assert.deepEqual(
    h.checkMenu(r).map((i) => i.text),
    ["One less", "Clear today", "Mark done", "Day off today (keeps the streak)"],
  );
  assert.deepEqual(
    h.checkMenu(row({ todayCount: 1 })).map((i) => i.id),
    ["clear", "rest"],
  );
  assert.deepEqual(h.checkChoice(r, view, "less"), { type: "set", id: 1, day: "2025-06-06", count: 1 });
  assert.deepEqual(h.checkChoice(r, view, "rest"), { type: "rest", id: 1, day: "2025-06-06", on: true });
  const info = h.cellInfo(r, 0);
  assert.deepEqual(h.cellChoice(r, info, "n:2"), { type: "set", id: 1, day: "2025-06-01", count: 2 });
  assert.equal(h.cellClickCount(r, { ...info, count: 3 }), 0);
  assert.equal(h.cellClickCount(r, { ...info, count: 1 }), 3);
  assert.deepEqual(
    h
      .rowMenu(0, 2)
      .filter((i) => i.enabled === false)
      .map((i) => i.id),
    ["up"],
  );
  assert.deepEqual(
    h
      .rowMenu(1, 2)
      .filter((i) => i.enabled === false)
      .map((i) => i.id),
    ["down"],
  );
  assert.equal(
    h.deleteQuestion(row({ name: "Floss", total: 1 })),
    "Delete \u201cFloss\u201d and its 1 bead? This can't be undone. Archive it instead to keep its board.",
  );
});

test("the store installs its listener once, reloads at the next day, and keeps the view on a failure", async () => {
  const timers = [];
  let listens = 0;
  let listener = null;
  let answer = { today: "2025-06-20", habits: [] };
  const toasts = [];
  const store = createHabitStore({
    api: {
      view: async () => answer,
      action: async (a) => {
        if (a.fail) throw new Error("No.");
        return { today: "2025-06-20", habits: [row()] };
      },
      save: async () => {
        throw new Error("Give the habit a name.");
      },
    },
    listen: (fn) => {
      listens += 1;
      listener = fn;
    },
    now: () => Date.parse("2025-06-20T03:00:00"),
    setTimer: (fn, ms) => timers.push({ fn, ms, live: true }) - 1,
    clearTimer: (t) => (timers[t].live = false),
    toast: (t) => toasts.push(t),
    failureText: (e) => e.message,
  });
  await store.load();
  await store.load();
  assert.equal(listens, 1);
  assert.deepEqual(
    timers.map((t) => t.live),
    [false, true],
  );
  assert.equal(timers[1].ms, 3600_000 + 1000);
  listener({ today: "2025-06-21", habits: [] });
  assert.equal(store.get().view.today, "2025-06-21");
  await store.act({ fail: true });
  assert.deepEqual(toasts, ["No."]);
  assert.equal(store.get().view.today, "2025-06-21");
  await assert.rejects(store.save({}), /name/);
  answer = { today: "2025-06-22", habits: [] };
  timers[1].fn();
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(store.get().view.today, "2025-06-22");
  store.hold(1, row());
  assert.ok(store.get().held[1]);
  store.release(1);
  assert.deepEqual(store.get().held, {});
});
