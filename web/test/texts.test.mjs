import assert from "node:assert/strict";
import { describe, it } from "node:test";

// Local times below are in Berlin's zone: 04:00 day starts and a spring-forward night.
process.env.TZ = "Europe/Berlin";

const { clockText, nextDayStart } = await import("../src/shared/clock.js");
const { canonicalTag, clockDuration, formatAmount, setLocaleFacts } =
  await import("../src/shared/duration.js");
const { dndItems, importMenu, petsMenu } = await import("../src/manager/menus.js");
const {
  conflictText,
  dndChip,
  dndChoice,
  fileName,
  goldChip,
  isHttpsUrl,
  missingCommandText,
  msToNextTick,
  newsDialogText,
  newerGameView,
  petsChip,
  timerChip,
  updateChip,
  updateDialogText,
  urlHint,
} = await import("../src/manager/texts.js");
const { INITIAL_RUN } = await import("../src/manager/store.js");

const at = (text) => Math.floor(new Date(text).getTime() / 1000);

describe("time texts", () => {
  for (const [seconds, text] of [
    [0, "0:00"],
    [-5, "0:00"],
    [0.2, "0:01"],
    [247, "4:07"],
    [59.001, "1:00"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3909, "1:05:09"],
    [36000 * 3, "30:00:00"],
    [NaN, "0:00"],
  ]) {
    it(`${seconds} s is ${text}`, () => assert.equal(clockDuration(seconds), text));
  }

  it("finds the next 04:00", () => {
    assert.equal(nextDayStart(at("2025-03-10T03:59:59+01:00")), at("2025-03-10T04:00:00+01:00"));
    assert.equal(nextDayStart(at("2025-03-10T04:00:00+01:00")), at("2025-03-11T04:00:00+01:00"));
    assert.equal(nextDayStart(at("2025-03-10T23:30:00+01:00")), at("2025-03-11T04:00:00+01:00"));
    // the clocks go forward at 02:00 on 30 March; 04:00 still exists, an hour closer
    assert.equal(nextDayStart(at("2025-03-29T22:00:00+01:00")), at("2025-03-30T04:00:00+02:00"));
  });

  it("writes clock times in the locale, or the web view's own for a bad tag", () => {
    assert.equal(clockText(at("2025-03-10T14:05:00+01:00"), "en-US"), "2:05 PM");
    assert.equal(clockText(at("2025-03-10T14:05:00+01:00"), "de-DE"), "14:05");
    assert.match(clockText(at("2025-03-10T14:05:00+01:00"), "not a tag!"), /2:05|14:05/);
  });

  it("reads language tags from locale names", () => {
    assert.equal(canonicalTag("de_DE.UTF-8"), "de-DE");
    assert.equal(canonicalTag("en-us"), "en-US");
    assert.equal(canonicalTag(""), undefined);
    assert.equal(canonicalTag("C"), undefined);
  });

  it("writes amounts with the page locale, compact when long", () => {
    setLocaleFacts({ tag: "en_US.UTF-8", metric: false, fahrenheit: true, firstWeekday: 0 });
    assert.equal(formatAmount(12345.9), "12,345");
    assert.equal(formatAmount(-3), "0");
    assert.equal(formatAmount(2345678), "2.3M");
    setLocaleFacts({ tag: "de-DE" });
    assert.equal(formatAmount(12345), "12.345");
    setLocaleFacts({ tag: "" });
  });
});

describe("pets chip", () => {
  for (const [count, run, text] of [
    [0, {}, "0 on desktop ▾"],
    [1, { hidden: true, saver: true }, "1 on desktop · hidden · saving power ▾"],
    [3, { hidden: true, paused: true }, "3 on desktop · hidden ▾"],
    [2, { paused: true }, "2 on desktop · paused ▾"],
  ]) {
    it(text, () => assert.equal(petsChip(count, { ...INITIAL_RUN, ...run }).text, text));
  }

  it("leaves the energy saver to its tooltip when the bar is crowded", () => {
    assert.equal(petsChip(2, { ...INITIAL_RUN, paused: true, saver: true }).short, "2 on desktop · paused ▾");
  });

  it("explains the energy saver in its tooltip", () => {
    assert.match(
      petsChip(1, { ...INITIAL_RUN, saver: true }).tooltip,
      /^Saving power: pets animate at 30 fps/,
    );
    assert.equal(petsChip(1, INITIAL_RUN).tooltip, "Pause, hide or send home the pets on the desktop");
  });

  it("menu: send home only with pets out, the hide shortcut only while it works", () => {
    const items = petsMenu(INITIAL_RUN, { hideHotkey: true }, 0, 0, "Control+Alt+Shift+P");
    assert.deepEqual(
      items.map((i) => i.text ?? "-"),
      ["Pause wandering", "Hide pets", "Send all home", "Do Not Disturb", "-", "Quit Tumbleden"],
    );
    assert.equal(items[1].accelerator, "Control+Alt+Shift+P");
    assert.equal(items[2].enabled, false);
    assert.equal(items[5].accelerator, "Control+Q");
    const broken = petsMenu(
      { ...INITIAL_RUN, paused: true, hotkeyError: "taken" },
      { hideHotkey: true },
      2,
      0,
      "x",
    );
    assert.equal(broken[0].checked, true);
    assert.equal(broken[1].accelerator, undefined);
    assert.equal(broken[2].enabled, true);
  });
});

describe("Do Not Disturb", () => {
  const now = at("2025-03-10T15:00:00+01:00");
  const tomorrow = at("2025-03-11T04:00:00+01:00");
  const checked = (run) =>
    dndItems(run, now)
      .filter((i) => i.checked)
      .map((i) => i.text);

  it("until the next day start reads tomorrow", () => {
    const run = { ...INITIAL_RUN, dndUntil: tomorrow };
    assert.equal(dndChip(run, {}, now).text, "Do Not Disturb until tomorrow");
    assert.equal(dndChip(run, {}, now).short, "until tomorrow");
    assert.deepEqual(checked(run), ["Until tomorrow"]);
  });

  it("for an hour reads the end's local time", () => {
    setLocaleFacts({ tag: "de-DE" });
    const run = { ...INITIAL_RUN, dndUntil: now + 3600 };
    assert.equal(dndChip(run, {}, now).text, "Do Not Disturb until 16:00");
    assert.equal(dndChip(run, {}, now).tooltip, "Do Not Disturb");
    assert.deepEqual(checked(run), ["For 1 hour"]);
    setLocaleFacts({ tag: "" });
  });

  it("is gone once the end has passed", () => {
    const run = { ...INITIAL_RUN, dndUntil: now };
    assert.equal(dndChip(run, {}, now), null);
    assert.equal(dndChoice(run, now), "off");
    assert.deepEqual(checked(INITIAL_RUN), ["Off"]);
  });

  it("shows a call only when quiet calls are on", () => {
    const run = { ...INITIAL_RUN, inCall: true };
    assert.equal(dndChip(run, { quietCalls: true }, now).text, "Quiet · in a call");
    assert.equal(dndChip(run, { quietCalls: false }, now), null);
  });
});

describe("timer chip", () => {
  const now = 1_700_000_000_000;
  const s = now / 1000;
  const off = {
    focus: { phase: null, paused: false, left: 0, endsAt: null },
    timers: [],
    stopwatch: { since: null, elapsedMs: 0 },
  };

  for (const [name, view, text, tooltip] of [
    [
      "focus running",
      { ...off, focus: { phase: "focus", paused: false, left: 999, endsAt: s + 247 } },
      "4:07",
      "Focus timer",
    ],
    [
      "focus paused keeps its remainder",
      { ...off, focus: { phase: "focus", paused: true, left: 3909, endsAt: s + 5 } },
      "Paused 1:05:09",
      "Focus timer",
    ],
    [
      "a break",
      { ...off, focus: { phase: "short", paused: false, left: 0, endsAt: s + 60.5 } },
      "Break 1:01",
      "Focus timer",
    ],
    [
      "the timer that ends first",
      {
        ...off,
        timers: [
          { label: "Tea", done: false, endsAt: s + 300 },
          { label: "Eggs", done: false, endsAt: s + 90 },
          { label: "Old", done: true, endsAt: s + 5 },
        ],
      },
      "1:30",
      "Eggs",
    ],
    ["a stopwatch", { ...off, stopwatch: { since: now - 61_000, elapsedMs: 2_000 } }, "1:03", "Stopwatch"],
    [
      "an overdue timer counts as zero",
      { ...off, timers: [{ label: "T", done: false, endsAt: s - 10 }] },
      "0:00",
      "T",
    ],
    [
      "an unnamed timer by its length",
      { ...off, timers: [{ label: "", secs: 5400, done: false, endsAt: s + 60 }] },
      "1:00",
      "1 h 30 min timer",
    ],
  ]) {
    it(name, () => {
      const chip = timerChip(view, now);
      assert.equal(chip.text, text);
      assert.equal(chip.tooltip, tooltip);
    });
  }

  it("is absent when nothing runs", () => {
    assert.equal(timerChip(off, now), null);
    assert.equal(timerChip(null, now), null);
  });

  it("ticks on whole seconds, a stopwatch on its own", () => {
    assert.equal(msToNextTick(off, now + 250), 750);
    assert.equal(msToNextTick({ ...off, stopwatch: { since: now - 400, elapsedMs: 0 } }, now), 600);
  });
});

describe("gold chip", () => {
  it("keeps only newer views", () => {
    let shown = newerGameView(null, { rev: 0, gold: 10 });
    shown = newerGameView(shown, { rev: 3, gold: 30 });
    shown = newerGameView(shown, { rev: 2, gold: 20 });
    shown = newerGameView(shown, { rev: 3, gold: 31 });
    assert.equal(shown.gold, 30);
  });

  it("shows while Quest is on", () => {
    assert.equal(goldChip({ rev: 1, gold: 1234.5 }, null).text, "1,234");
    assert.equal(goldChip({ rev: 1, gold: 5 }, { quest: false }), null);
    assert.equal(goldChip(null, { quest: true }), null);
  });
});

describe("update texts", () => {
  it("chip", () => {
    assert.equal(updateChip({ state: "idle" }), null);
    assert.deepEqual(updateChip({ state: "installing", version: "0.8.0" }), {
      text: "Installing update…",
      short: "Installing…",
      button: false,
    });
    assert.equal(updateChip({ state: "ready", version: "0.8.0" }).tooltip, "Tumbleden 0.8.0 is downloaded");
  });

  it("dialog", () => {
    const update = { state: "ready", version: "0.8.0" };
    assert.equal(updateDialogText(update, null).title, "Tumbleden 0.8.0 is ready");
    assert.equal(
      updateDialogText(update, { autoUpdate: true }).body,
      "It's downloaded. Restart Tumbleden to start using it, or it installs the next time you quit. Your pets come back where they were.",
    );
    assert.equal(
      updateDialogText(update, { autoUpdate: false }).body,
      "It's downloaded. Restart Tumbleden to start using it. Your pets come back where they were.",
    );
  });

  it("news names the running version", () => {
    assert.deepEqual(newsDialogText("0.7.1"), {
      title: "What's New in Tumbleden 0.7.1",
      body: "Tumbleden was updated to version 0.7.1.",
    });
  });
});

describe("import texts", () => {
  it("names the file of a path", () => {
    assert.equal(fileName("/a/b/cat.zip"), "cat.zip");
    assert.equal(fileName("C:\\pets\\dog.gif"), "dog.gif");
    assert.equal(fileName("plain"), "plain");
    // A name in another encoding arrives as a file URI: shown readable where it can be.
    assert.equal(fileName("file:///d/Fuchs_gr%FCn.zip"), "Fuchs_gr\uFFFDn.zip");
    assert.equal(fileName("file:///d/%C3%BCber%20all.gif"), "über all.gif");
  });

  it("explains a conflict with a library or a zarvo pet", () => {
    const c = {
      path: "/d/cat.zarvo-pet.zip",
      id: "cat",
      displayName: "New Cat",
      existingName: "Old Cat",
      existingThumbUrl: null,
    };
    assert.deepEqual(conflictText({ ...c, existingSource: "library" }), {
      lead: "“Old Cat” is already in your library with the same id (cat) as cat.zarvo-pet.zip.",
      note: "Replace puts “Old Cat” in the Trash for 7 days and adds “New Cat” in its place.",
    });
    assert.deepEqual(conflictText({ ...c, existingSource: "zarvo" }, null), {
      lead: "“Old Cat” in ~/.zarvo/pets has the same id (cat) as cat.zarvo-pet.zip.",
      note: "Replace shows “New Cat” in its place. The files in ~/.zarvo/pets are left alone.",
    });
    assert.deepEqual(conflictText({ ...c, existingSource: "zarvo" }, "/srv/z/pets"), {
      lead: "“Old Cat” in /srv/z/pets has the same id (cat) as cat.zarvo-pet.zip.",
      note: "Replace shows “New Cat” in its place. The files in /srv/z/pets are left alone.",
    });
  });

  it("names the Zarvo folder in use in the import menu", () => {
    const texts = (dir) =>
      importMenu(dir)
        .slice(-2)
        .map((i) => i.text);
    assert.deepEqual(texts(null), ["Rescan ~/.zarvo/pets", "Open ~/.zarvo/pets"]);
    assert.deepEqual(texts("/srv/z/pets"), ["Rescan /srv/z/pets", "Open /srv/z/pets"]);
  });

  for (const [text, ok] of [
    ["https://pets.example/pets/cat", true],
    ["  https://x.example/a.gif  ", true],
    ["HTTPS://X.EXAMPLE/", true],
    ["http://x.example/a.gif", false],
    ["pets.example/pets/cat", false],
    ["https://", false],
    ["", false],
    ["javascript:alert(1)", false],
  ]) {
    it(`URL ${JSON.stringify(text)} ${ok ? "imports" : "does not"}`, () => {
      assert.equal(isHttpsUrl(text), ok);
      // Only an empty field goes without a word when it cannot import.
      assert.equal(urlHint(text), ok || !text ? null : "Only https:// addresses can be imported.");
    });
  }
});

describe("commands this version lacks", () => {
  for (const [error, text] of [
    ["Command import_dialog not found", "Tumbleden can't import pets in this version yet."],
    ["Command import_url not found", "Tumbleden can't do that in this version yet."],
    ["Command update_install not found", "Tumbleden can't do that in this version yet."],
    ["Command habits_view not found", "Tumbleden can't do that in this version yet."],
    ["Command import_dialog not allowed by ACL", null],
    ["Tumbleden couldn't open the file.", null],
    [{ message: "Command rescan not found" }, null],
  ]) {
    it(`${JSON.stringify(error)} reads ${JSON.stringify(text)}`, () =>
      assert.equal(missingCommandText(error), text));
  }
});
