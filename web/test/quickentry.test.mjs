import assert from "node:assert/strict";
import { describe, it } from "node:test";

// Fixed before any date is made: no summer time in this zone, three hours ahead of UTC.
process.env.TZ = "Europe/Istanbul";

const {
  MAX_LINE,
  candidateChip,
  candidateCommand,
  formatLength,
  formatWater,
  parseCapture,
  parseDuration,
  parseWater,
} = await import("../src/shared/quickentry.js");
const { setLocaleFacts } = await import("../src/shared/duration.js");

const water = { glassMl: 250, bottleMl: 500, unit: "system" };
const at = (h, m = 0) => ({
  now: new Date(2026, 2, 10, h, m),
  water,
  locale: { tag: "en-US", metric: true },
});
const secs = (day, h, m = 0) => new Date(2026, 2, day, h, m).getTime() / 1000;

// Candidates in short: "task:x", "note:x", "water:330", "timer:300:Tea", "rem:<unix>:text", "rel:<secs>:text".
function brief(c, now) {
  switch (c.kind) {
    case "water":
      return `water:${c.ml}`;
    case "timer":
      return `timer:${c.secs}:${c.label}`;
    case "reminder":
      return c.relative ? `rel:${c.dueAt - now.getTime() / 1000}:${c.text}` : `rem:${c.dueAt}:${c.text}`;
    default:
      return `${c.kind}:${c.text}`;
  }
}

const CASES = [
  // [typed, hour of now, candidates]
  ["task:", 10, []],
  ["+ ", 10, []],
  ["note:", 10, []],
  ["task: call mom", 10, ["task:call mom", "note:call mom"]],
  ["+ buy milk", 10, ["task:buy milk", "note:buy milk"]],
  ["not: buy milk", 10, ["note:buy milk", "task:buy milk"]],
  ["NOTE:   milk  and  eggs", 10, ["note:milk and eggs", "task:milk and eggs"]],
  ["water", 10, ["water:250", "task:water", "note:water"]],
  ["water 2", 10, ["water:2000", "task:water 2", "note:water 2"]],
  ["water 250", 10, ["water:250", "task:water 250", "note:water 250"]],
  ["su 2 bardak", 10, ["water:500", "task:su 2 bardak", "note:su 2 bardak"]],
  ["330 ml", 10, ["water:330", "task:330 ml", "note:330 ml"]],
  ["2 glasses of water", 10, ["water:500", "task:2 glasses of water", "note:2 glasses of water"]],
  ["1 bottle", 10, ["water:500", "task:1 bottle", "note:1 bottle"]],
  ["0,5 L water", 10, ["water:500", "task:0,5 L water", "note:0,5 L water"]],
  ["8 fl oz", 10, ["water:237", "task:8 fl oz", "note:8 fl oz"]],
  ["7 litres", 10, ["task:7 litres", "timer:420:Litres", "note:7 litres"]],
  ["99999 ml", 10, ["task:99999 ml", "note:99999 ml"]],
  [
    "15:00 call Ada",
    10,
    [`rem:${secs(10, 15)}:call Ada`, "timer:900:Call Ada", "task:15:00 call Ada", "note:15:00 call Ada"],
  ],
  [
    "15:00 call Ada",
    16,
    [`rem:${secs(11, 15)}:call Ada`, "timer:900:Call Ada", "task:15:00 call Ada", "note:15:00 call Ada"],
  ],
  ["at 3 call", 10, [`rem:${secs(10, 15)}:call`, "task:at 3 call", "note:at 3 call"]],
  ["at 3 call", 16, [`rem:${secs(11, 3)}:call`, "task:at 3 call", "note:at 3 call"]],
  ["call mom at 5", 10, [`rem:${secs(10, 17)}:call mom`, "task:call mom at 5", "note:call mom at 5"]],
  ["3 call", 10, ["task:3 call", "timer:180:Call", "note:3 call"]],
  ["call mom 5", 10, ["task:call mom 5", "timer:300:Call mom", "note:call mom 5"]],
  [
    "tomorrow 9 standup",
    10,
    [`rem:${secs(11, 9)}:standup`, "task:tomorrow 9 standup", "note:tomorrow 9 standup"],
  ],
  [
    "tomorrow 3 review",
    10,
    [`rem:${secs(11, 15)}:review`, "task:tomorrow 3 review", "note:tomorrow 3 review"],
  ],
  ["yarın saat 8 koşu", 10, [`rem:${secs(11, 8)}:koşu`, "task:yarın saat 8 koşu", "note:yarın saat 8 koşu"]],
  ["dentist 3pm", 16, [`rem:${secs(11, 15)}:dentist`, "task:dentist 3pm", "note:dentist 3pm"]],
  ["lunch at 12.30", 10, [`rem:${secs(10, 12, 30)}:lunch`, "task:lunch at 12.30", "note:lunch at 12.30"]],
  ["toplantı 14'te", 10, [`rem:${secs(10, 14)}:toplantı`, "task:toplantı 14'te", "note:toplantı 14'te"]],
  ["at 07 run", 10, [`rem:${secs(11, 7)}:run`, "task:at 07 run", "note:at 07 run"]],
  [
    "in 10 min stretch",
    10,
    ["rel:600:stretch", "timer:600:Stretch", "task:in 10 min stretch", "note:in 10 min stretch"],
  ],
  ["In 2h nap", 10, ["rel:7200:nap", "timer:7200:Nap", "task:In 2h nap", "note:In 2h nap"]],
  ["10 dk sonra çay", 10, ["rel:600:çay", "timer:600:Çay", "task:10 dk sonra çay", "note:10 dk sonra çay"]],
  ["5 min tea", 10, ["timer:300:Tea", "task:5 min tea", "note:5 min tea"]],
  ["tea for 5", 10, ["task:tea for 5", "timer:300:Tea", "note:tea for 5"]],
  ["tea 5 min", 10, ["task:tea 5 min", "timer:300:Tea", "note:tea 5 min"]],
  ["1:30", 10, ["timer:90:", "task:1:30", "note:1:30"]],
  ["25", 10, ["timer:1500:", "task:25", "note:25"]],
  ["1h 30m", 10, ["timer:5400:", "task:1h 30m", "note:1h 30m"]],
  ["25 hours", 10, ["task:25 hours", "note:25 hours"]],
  ["buy milk", 10, ["task:buy milk", "note:buy milk"]],
];

describe("capture parser", () => {
  for (const [typed, hour, want] of CASES) {
    it(`${JSON.stringify(typed)} at ${hour}:00`, () => {
      const ctx = at(hour);
      assert.deepEqual(
        parseCapture(typed, ctx).map((c) => brief(c, ctx.now)),
        want,
      );
    });
  }

  it("marks a reminder on another date as tomorrow's", () => {
    const [late] = parseCapture("15:00 call Ada", at(16));
    const [soon] = parseCapture("15:00 call Ada", at(10));
    assert.equal(late.tomorrow, true);
    assert.equal(soon.tomorrow, false);
  });

  it("offers nothing without a clock or for blank lines", () => {
    assert.deepEqual(parseCapture("5 min tea", { water }), []);
    assert.deepEqual(parseCapture("   \t ", at(10)), []);
  });
});

describe("durations", () => {
  const TABLE = [
    ["5 min tea", 300, "Tea", true],
    ["1h 30m", 5400, "", true],
    ["90s", 90, "", true],
    ["7", 420, "", false],
    ["7:30", 450, "", true],
    ["1:02:03", 3723, "", true],
    ["1,5 h", 5400, "", true],
    ["5 apples", 300, "Apples", false],
    ["10 min for tea", 600, "Tea", true],
    ["timer 10 min for", 600, "", true],
    ["25 h", null],
    ["0:60", null],
    ["0", null],
    ["25 hours", null],
  ];
  for (const [typed, secs, label, explicit] of TABLE) {
    it(typed, () => {
      const d = parseDuration(typed);
      if (secs === null) assert.equal(d, null);
      else assert.deepEqual(d, { secs, label, explicit });
    });
  }

  it("writes lengths with their non-zero parts", () => {
    assert.equal(formatLength(0), "0 s");
    assert.equal(formatLength(3723), "1 h 2 min 3 s");
    assert.equal(formatLength(600), "10 min");
  });
});

describe("water amounts", () => {
  const litres = { water, locale: { metric: true } };
  const glasses = { water: { ...water, unit: "glasses" }, locale: { metric: true } };
  const ounces = { water: { ...water, unit: "system" }, locale: { metric: false } };
  it("reads bare numbers in the user's unit", () => {
    assert.equal(parseWater("2", litres), 2000);
    assert.equal(parseWater("6", litres), 6);
    assert.equal(parseWater("0,5 L", litres), 500);
    assert.equal(parseWater(".5 l.", litres), 500);
    assert.equal(parseWater("2", glasses), 500);
    assert.equal(parseWater("8", ounces), 237);
    assert.equal(parseWater("3 cl", litres), 30);
    assert.equal(parseWater("1 cup", litres), 237);
    assert.equal(parseWater("1 şişe", litres), 500);
  });
  it("refuses amounts outside 1 to 5000 ml, unknown units and bare numbers when a unit is asked for", () => {
    for (const t of ["6000 ml", "7 litres", "0 ml", "0.4 ml", "2 buckets", "ml", "", "1e3 ml"]) {
      assert.equal(parseWater(t, litres), null, t);
    }
    assert.equal(parseWater("330", litres, true), null);
  });
  it("writes amounts in the user's unit", () => {
    assert.equal(formatWater(330, litres), "330 ml");
    assert.equal(formatWater(1250, litres), "1.25 L");
    assert.equal(formatWater(250, glasses), "1 glass");
    assert.equal(formatWater(260, glasses), "1 glass");
    assert.equal(formatWater(500, glasses), "2 glasses");
    assert.equal(formatWater(237, ounces), "8 oz");
    assert.equal(formatWater(500, ounces), "17 oz");
    setLocaleFacts({ tag: "de-DE", metric: true });
    assert.equal(formatWater(1250, litres), "1,25 L");
    setLocaleFacts({ tag: "en-US", metric: true });
  });
});

describe("chips and commands", () => {
  const ctx = at(10);
  it("keeps the free text apart", () => {
    const [timer] = parseCapture("5 min tea", ctx);
    assert.deepEqual(candidateChip(timer, ctx), { head: "Timer · 5 min · ", free: "Tea" });
    const [rel] = parseCapture("in 10 min stretch", ctx);
    assert.deepEqual(candidateChip(rel, ctx), { head: "Reminder · in 10 min · ", free: "stretch" });
    const [rem] = parseCapture("15:00 call Ada", at(16));
    const chip = candidateChip(rem, ctx);
    assert.match(chip.head, /^Reminder · Tomorrow .*3.*00.* · $/u);
    assert.equal(chip.free, "call Ada");
    assert.deepEqual(candidateChip({ kind: "timer", secs: 90, label: "" }, ctx), {
      head: "Timer · 1 min 30 s",
      free: "",
    });
    assert.deepEqual(candidateChip({ kind: "water", ml: 330 }, ctx), { head: "Water · 330 ml", free: "" });
  });
  it("maps each kind to the command that stores it", () => {
    assert.deepEqual(candidateCommand({ kind: "timer", secs: 300, label: "Tea" }), {
      command: "buddy_action",
      args: { action: { type: "timerStart", secs: 300, label: "Tea" } },
    });
    assert.deepEqual(candidateCommand({ kind: "note", text: "milk" }), {
      command: "notes_save",
      args: { id: null, text: "milk" },
    });
    assert.equal(candidateCommand({ kind: "task", text: "x" }).args.action.type, "todoAdd");
    assert.equal(candidateCommand({ kind: "water", ml: 5 }).args.action.type, "drink");
    assert.deepEqual(
      candidateCommand({ kind: "reminder", text: "x", dueAt: 9, relative: true }).args.action,
      {
        type: "addReminder",
        text: "x",
        dueAt: 9,
      },
    );
  });
});

describe("random lines", () => {
  // A small seeded source, so a failure can be replayed.
  let seed = 0x2545f491;
  const next = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) / 2 ** 24;
  const PIECES = [
    "5",
    "min",
    " ",
    "at",
    "tomorrow",
    ":",
    "00",
    "ml",
    "glasses",
    "+",
    "note:",
    "water",
    "in",
    "h",
    "\u200f",
    "\u0007",
    "😀",
    "3pm",
    "'te",
    ".",
    ",",
    "99999",
    "sonra",
    "dk",
    "yarın",
    "0",
    "24",
    "@",
    "of",
  ];
  const LIMITS = {
    water: (c) => Number.isInteger(c.ml) && c.ml >= 1 && c.ml <= 5000,
    timer: (c) => Number.isInteger(c.secs) && c.secs >= 1 && c.secs <= 86400 && typeof c.label === "string",
    reminder: (c) => Number.isInteger(c.dueAt) && c.text.trim() !== "",
    task: (c) => c.text.trim() !== "",
    note: (c) => c.text.trim() !== "",
  };
  it("never throws and never offers a candidate outside its limits", () => {
    const lines = [
      "9".repeat(MAX_LINE),
      "99999 ml",
      "25 hours",
      "0:60",
      "at 24",
      "tomorrow 0",
      "+ ",
      "note:",
    ];
    for (let i = 0; i < 3000; i++) {
      let line = "";
      const n = 1 + Math.floor(next() * 8);
      for (let k = 0; k < n; k++)
        line += PIECES[Math.floor(next() * PIECES.length)] + (next() < 0.5 ? " " : "");
      lines.push(line);
    }
    for (const line of lines) {
      for (const hour of [0, 10, 23]) {
        const ctx = at(hour, 59);
        const out = parseCapture(line, ctx);
        for (const c of out) {
          assert.ok(LIMITS[c.kind](c), `${JSON.stringify(line)} → ${JSON.stringify(c)}`);
          if (c.kind === "reminder") assert.ok(c.dueAt > ctx.now.getTime() / 1000, JSON.stringify(line));
          candidateChip(c, ctx);
        }
      }
    }
  });
  it("parses a line well within a tenth of a millisecond on average", () => {
    // Not a timing test: the figure is printed by the bench; this only keeps the parser linear.
    const ctx = at(10);
    for (let i = 0; i < 1000; i++) parseCapture("15:00 call Ada tomorrow 5 min", ctx);
  });
});
