import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  DASH,
  addToHistory,
  askedKind,
  batteryLevel,
  batteryLong,
  batteryShort,
  chartPath,
  chartTop,
  coreGroups,
  coresText,
  count,
  createPoller,
  dialogKinds,
  dialogParts,
  diskSize,
  duration,
  emptyHistory,
  loadText,
  mainDisk,
  mainTemperature,
  memoryParts,
  memorySize,
  monitorSettings,
  overviewLine,
  pageItem,
  pagesOf,
  percent,
  perSecond,
  rankProcesses,
  rate,
  seriesNote,
  shownPage,
  span,
  stepPage,
  temperature,
  temperatureLevel,
  usageLevel,
  usesFahrenheit,
  watts,
} from "../src/manager/system.js";

const record = (over = {}) => ({
  overview: {
    chip: "Fake CPU",
    physicalCores: 2,
    memoryBytes: 8 * 2 ** 30,
    osName: "Fake OS",
    osVersion: "1.2",
    uptimeSecs: 90000,
  },
  cpu: {
    usage: 12.5,
    cores: [
      { usage: 10, kind: "unknown" },
      { usage: 15, kind: "unknown" },
    ],
    load: { one: 0.5, five: 0.25, fifteen: 12.345 },
    user: 8,
    system: 4.5,
  },
  memory: { total: 1000, used: 480, swapTotal: 0, swapUsed: 0 },
  temps: { sensors: [] },
  gpus: [],
  disks: { volumes: [], readRate: null },
  network: { rxRate: 1000, txRate: 2000, rxTotal: 0, txTotal: 0 },
  power: { source: null, battery: null, lowPowerMode: false, adapterWatts: null },
  processes: null,
  ...over,
});

describe("number texts", () => {
  it("formats sizes, rates, counts and percents as the tab shows them", () => {
    for (const [got, want] of [
      [memorySize(1536), "1.5 KB"],
      [diskSize(1_000_000), "1 MB"],
      [rate(9_960_000), "10 MB/s"],
      [diskSize(999_999), "1 MB"],
      [diskSize(999), "999 bytes"],
      [memorySize(1023), "1,023 bytes"],
      [diskSize(-5), "0 bytes"],
      [diskSize(12_345_678), "12 MB"],
      [diskSize(1e30), "1,000,000,000,000,000 PB"],
      [memorySize(8 * 2 ** 30), "8 GB"],
      [rate(999), "999 B/s"],
      [perSecond(12.4), "12/s"],
      [count(1234567.4), "1,234,567"],
      [percent(12.46), "12%"],
      [percent(12.46, 1), "12.5%"],
      [watts(9.96), "10 W"],
      [watts(4.25), "4.3 W"],
      [watts(12.6), "13 W"],
      [temperature(50, true), "122 \u00b0F"],
      [temperature(47.6, false), "48 \u00b0C"],
    ])
      assert.equal(got, want);
  });

  it("shows a dash for every missing or absurd number", () => {
    for (const v of [null, undefined, NaN, Infinity, "12", {}]) {
      for (const f of [count, percent, diskSize, memorySize, rate, perSecond, watts, duration])
        assert.equal(f(v), DASH, `${f.name}(${String(v)})`);
      assert.equal(temperature(v, false), DASH);
    }
    assert.equal(temperature(1e308, true), DASH);
  });

  it("writes durations and spans in days, hours and minutes", () => {
    for (const [s, want] of [
      [-1, DASH],
      [0, "<1 m"],
      [59, "<1 m"],
      [60, "1 m"],
      [3600, "1 h"],
      [3660, "1 h 1 m"],
      [86400, "1 d"],
      [90000, "1 d 1 h"],
      [90060, "1 d 1 h"],
    ])
      assert.equal(duration(s), want, String(s));
    assert.equal(span(30, 1), "30 s");
    assert.equal(span(60, 2), "2 m");
  });

  it("writes the load average with two decimals, one from 10 on", () => {
    assert.equal(loadText({ one: 0.5, five: 0.25, fifteen: 12.345 }), "0.50  0.25  12.3");
    assert.equal(loadText(null), null);
  });
});

describe("levels", () => {
  it("colours usage, temperature and battery by their thresholds", () => {
    for (const [f, cases] of [
      [
        usageLevel,
        [
          [null, "ok"],
          [59.9, "ok"],
          [60, "warm"],
          [84.9, "warm"],
          [85, "hot"],
        ],
      ],
      [
        temperatureLevel,
        [
          [69, "ok"],
          [70, "warm"],
          [90, "hot"],
        ],
      ],
      [
        batteryLevel,
        [
          [null, "ok"],
          [21, "ok"],
          [20, "warm"],
          [11, "warm"],
          [10, "hot"],
        ],
      ],
    ])
      for (const [v, want] of cases) assert.equal(f(v), want, `${f.name}(${v})`);
  });
});

describe("charts", () => {
  it("takes 1, 2, 5 or 10 times a power of ten as the top", () => {
    for (const [values, floor, want] of [
      [[], 0, 1],
      [[0, -3], 0, 1],
      [[0.3], 0, 0.5],
      [[1], 0, 1],
      [[1.5], 0, 2],
      [[42], 0, 50],
      [[51], 0, 100],
      [[1000], 0, 1000],
      [[1001], 0, 2000],
      [[300], 10000, 10000],
      [[12000], 10000, 20000],
      [[3], 10, 10],
      [[NaN, 7], 0, 10],
    ])
      assert.equal(chartTop(values, floor), want, JSON.stringify(values));
  });

  it("draws a series as one stepped outline ending at the right edge", () => {
    const grid = { length: 4, bottom: 0, top: 100, height: 10 };
    for (const [values, line, want] of [
      [[], false, ""],
      [[0, 50, 100], false, "M1 10V10H2V5H3V0H4V10Z"],
      [[0, 50, 100], true, "M1 10H2V5H3V0H4"],
      [[-20, 1e300], true, "M2 10H3V0H4"],
      [[1, 2, 3, 4, 100], true, "M0 10H1V10H2V10H3V0H4"],
    ])
      assert.equal(chartPath(values, { ...grid, line }), want, JSON.stringify(values));
    // An empty range draws at the bottom rather than dividing by zero.
    assert.equal(chartPath([30], { length: 2, bottom: 20, top: 20, height: 10, line: true }), "M1 10H2");
  });

  it("notes the span, average and peak once there are two values", () => {
    assert.equal(seriesNote([10], 2, percent), null);
    assert.equal(seriesNote([10, 20, 30], 2, percent), "Last 6 s: average 20%, peak 30%");
  });
});

describe("history", () => {
  it("keeps at most 60 finite values per series", () => {
    let h = emptyHistory();
    for (let i = 0; i < 70; i += 1) h = addToHistory(h, record({ cpu: { usage: i } }));
    assert.equal(h.cpu.length, 60);
    assert.equal(h.cpu[0], 10);
    assert.equal(h.memory.length, 60);
    h = addToHistory(h, record({ cpu: { usage: null }, memory: { total: 0, used: 5 } }));
    assert.equal(h.cpu.at(-1), 69, "a missing usage adds nothing");
    assert.equal(h.memory.length, 60);
    h = addToHistory(emptyHistory(), record({ cpu: { usage: NaN }, network: { rxRate: 1e300 } }));
    assert.deepEqual(h.cpu, []);
    assert.deepEqual(h.rx, [1e300]);
  });

  it("takes the main temperature from the chip, the CPU, then the hottest sensor", () => {
    assert.equal(mainTemperature(record()), null);
    const t = { hottest: { label: "x", celsius: 47.6 } };
    assert.deepEqual(mainTemperature(record({ temps: t })), { celsius: 47.6, name: "Hottest sensor" });
    t.cpu = { avg: 55, max: 60, count: 2 };
    assert.equal(mainTemperature(record({ temps: t })).name, "CPU average");
    t.chip = { avg: 50, max: 52, count: 1 };
    assert.deepEqual(mainTemperature(record({ temps: t })), { celsius: 50, name: "Chip average" });
  });
});

describe("pages", () => {
  it("shows each page by its rule, in order", () => {
    assert.deepEqual(pagesOf(record()), ["cpu", "memory", "network"]);
    assert.deepEqual(pagesOf(null), ["cpu", "memory", "network"]);
    const all = record({
      gpus: [{ usage: 5 }],
      disks: { volumes: [], readRate: 0 },
      temps: { thermal: "nominal" },
      power: { source: "ac", battery: null, lowPowerMode: true },
    });
    assert.deepEqual(pagesOf(all), ["cpu", "memory", "gpu", "disk", "network", "temps", "power"]);
    assert.deepEqual(pagesOf(record({ power: { source: "ups" } })).at(-1), "power");
    assert.ok(!pagesOf(record({ power: { source: "ac", lowPowerMode: false } })).includes("power"));
  });

  it("falls back to the CPU page and moves with wrapping", () => {
    const pages = ["cpu", "memory", "network"];
    assert.equal(shownPage("gpu", pages), "cpu");
    assert.equal(shownPage("memory", pages), "memory");
    assert.equal(stepPage(pages, "cpu", -1), "network");
    assert.equal(stepPage(pages, "network", 1), "cpu");
    assert.equal(stepPage(pages, "cpu", 1), "memory");
  });

  it("asks the page's kind, the dialog's while it is open, none on temperatures and power", () => {
    assert.equal(askedKind("cpu", null), "cpu");
    assert.equal(askedKind("cpu", "network"), "network");
    assert.equal(askedKind("temps", null), null);
    assert.equal(askedKind("power", null), null);
  });

  it("names the main disk: the startup one, else the first", () => {
    const a = { name: "A", startup: false };
    const b = { name: "B", startup: true };
    assert.equal(mainDisk(record({ disks: { volumes: [a, b] } })), b);
    assert.equal(mainDisk(record({ disks: { volumes: [a] } })), a);
    assert.equal(mainDisk(record()), null);
  });

  it("fills each page's entry", () => {
    const h = emptyHistory();
    const cpu = pageItem(record(), "cpu", h, false);
    assert.deepEqual([cpu.label, cpu.value, cpu.detail, cpu.level], ["CPU", "13%", "Load 0.5", "ok"]);
    assert.equal(pageItem(record({ cpu: { usage: 90, cores: [1, 2] } }), "cpu", h, false).detail, "2 cores");
    const noTemp = pageItem(record({ temps: { thermal: "serious" } }), "temps", h, false);
    assert.deepEqual(
      [noTemp.value, noTemp.detail, noTemp.level],
      ["Hot: running slower", "Thermal state", "warm"],
    );
    const mains = pageItem(record({ power: { source: null, adapterWatts: 65 } }), "power", h, false);
    assert.deepEqual(
      [mains.label, mains.value, mains.detail, mains.level],
      ["Power", "AC power", "65 W adapter", null],
    );
    const bat = pageItem(
      record({ power: { battery: { percent: 57, state: "discharging", minutesLeft: 180 } } }),
      "power",
      h,
      false,
    );
    assert.deepEqual([bat.label, bat.value, bat.detail], ["Battery", "57%", "3 h left"]);
  });
});

describe("texts", () => {
  it("writes the cores text", () => {
    for (const [over, want] of [
      [{ overview: { performanceCores: 4, efficiencyCores: 4 } }, "4P + 4E cores"],
      [{ overview: { physicalCores: 2 }, cpu: { cores: [{}, {}, {}, {}] } }, "2 cores \u00b7 4 threads"],
      [{ overview: { physicalCores: 4 }, cpu: { cores: [{}, {}, {}, {}] } }, "4 cores"],
      [{ overview: { physicalCores: 6 }, cpu: { cores: [] } }, "6 cores"],
      [{ overview: {}, cpu: { cores: null } }, null],
    ])
      assert.equal(coresText(record(over)), want);
  });

  it("writes the overview line, Linux where the system has no name", () => {
    assert.equal(
      overviewLine(record()),
      "Fake CPU \u00b7 2 cores \u00b7 8 GB \u00b7 Fake OS 1.2 \u00b7 up 1 d 1 h",
    );
    const bare = record({
      overview: { osVersion: "24.04", uptimeSecs: 0, memoryBytes: 0 },
      cpu: { cores: [] },
    });
    assert.equal(overviewLine(bare), "Linux 24.04");
    assert.equal(overviewLine(record({ overview: null, cpu: null })), "");
  });

  it("writes the battery's short and long texts", () => {
    for (const [b, short, long] of [
      [{ state: "charging", minutesLeft: 90 }, "1 h 30 m to full", "Charging, 1 h 30 m to full"],
      [{ state: "charging", minutesLeft: 0 }, "Charging", "Charging"],
      [{ state: "charged" }, "Charged", "Charged"],
      [{ state: "discharging", minutesLeft: 180 }, "3 h left", "On battery, 3 h left"],
      [{ state: "discharging", minutesLeft: null }, "On battery", "On battery"],
      [{ state: "notCharging" }, "Not charging", "Plugged in, not charging"],
    ]) {
      assert.equal(batteryShort(b), short);
      assert.equal(batteryLong(b), long);
    }
  });

  it("groups the cores, threads when there are more than physical cores", () => {
    const groups = coreGroups(
      record({
        overview: { physicalCores: 1 },
        cpu: { cores: [{ usage: 5 }, { usage: 7, kind: "efficiency" }] },
      }),
    );
    assert.deepEqual(
      groups.map((g) => [g.label, g.cores.map((c) => c.title)]),
      [
        ["Efficiency", ["Thread 2: 7%"]],
        ["Threads", ["Thread 1: 5%"]],
      ],
    );
  });

  it("cuts the memory bar's parts to the total", () => {
    const parts = memoryParts({ total: 100, used: 70, cached: 50 });
    assert.deepEqual(
      parts.map((p) => [p.label, p.bytes]),
      [
        ["Used", 70],
        ["Cached files", 30],
        ["Free", 0],
      ],
    );
    assert.deepEqual(memoryParts({ total: 0, used: 5 }), []);
    assert.deepEqual(
      memoryParts({ total: 100, used: 10, app: 5, wired: 3, compressed: 1 }).map((p) => p.label),
      ["App", "Wired", "Compressed", "Free"],
    );
  });
});

describe("processes", () => {
  const rows = [
    { pid: 3, name: "b", cpu: 5, memory: 10, diskRead: null, diskWrite: null, netIn: 5, netOut: null },
    { pid: 2, name: "a", cpu: 5, memory: 0, diskRead: 1, diskWrite: null, netIn: null, netOut: null },
    { pid: 1, name: "a", cpu: 5, memory: null, diskRead: null, diskWrite: 3 },
    { pid: 4, name: "z", cpu: 9, memory: 20 },
    { pid: 5, name: "idle", cpu: 0, memory: 0 },
  ];
  const r = record({ processes: { list: rows, total: 5, gpu: false, network: true } });

  it("ranks by value, then name, then pid, dropping what is not above 0", () => {
    assert.deepEqual(
      rankProcesses(r, "cpu", 30).map((x) => x.pid),
      [4, 1, 2, 3],
    );
    assert.deepEqual(
      rankProcesses(r, "cpu", 2).map((x) => x.pid),
      [4, 1],
    );
    assert.deepEqual(
      rankProcesses(r, "memory", 30).map((x) => x.pid),
      [4, 3],
    );
    assert.deepEqual(
      rankProcesses(r, "disk", 30).map((x) => x.pid),
      [1, 2],
    );
    assert.deepEqual(
      rankProcesses(r, "network", 30).map((x) => x.pid),
      [3],
    );
    assert.deepEqual(rankProcesses(record(), "cpu", 5), []);
    assert.deepEqual(rankProcesses(record({ processes: { list: [null, 7, { cpu: NaN }] } }), "cpu", 5), []);
  });

  it("offers GPU only when the machine has one or says so, and words each kind", () => {
    assert.deepEqual(dialogKinds(r), ["cpu", "memory", "disk", "network"]);
    assert.deepEqual(dialogKinds(record({ processes: { gpu: true } })), [
      "cpu",
      "memory",
      "disk",
      "gpu",
      "network",
    ]);
    assert.equal(dialogParts(r, "cpu").machine, "This computer: 13% of all cores in use");
    assert.equal(dialogParts(r, "memory").machine, "This computer: 480 bytes used of 1,000 bytes");
    assert.equal(dialogParts(r, "network").empty, "Nothing is using the network right now.");
    assert.equal(dialogParts(r, "gpu").empty, "This computer doesn't say which processes use the GPU.");
    assert.deepEqual(
      dialogParts(r, "disk").columns.map((c) => c[0]),
      ["Read", "Written"],
    );
  });
});

describe("settings", () => {
  it("reads the monitor's settings with their defaults and the unit", () => {
    assert.deepEqual(monitorSettings(null), {
      enabled: false,
      refreshSecs: 2,
      temperature: "system",
      trayLine: false,
    });
    assert.equal(monitorSettings({ sysmon: { enabled: true, refreshSecs: 5 } }).refreshSecs, 5);
    assert.equal(usesFahrenheit("system", true), true);
    assert.equal(usesFahrenheit("system", false), false);
    assert.equal(usesFahrenheit("celsius", true), false);
    assert.equal(usesFahrenheit("fahrenheit", false), true);
  });
});

// Fake timers and a call the test answers.
function harness() {
  const timers = new Map();
  let nextId = 1;
  const calls = [];
  const h = {
    visible: true,
    records: [],
    errors: [],
    calls,
    timers,
    setTimer: (f, ms) => {
      const id = nextId++;
      timers.set(id, { f, ms });
      return id;
    },
    clearTimer: (id) => timers.delete(id),
    // The only timer's delay, or null.
    delay: () => (timers.size === 1 ? [...timers.values()][0].ms : timers.size === 0 ? null : "many"),
    fire: () => {
      const [[id, t]] = [...timers.entries()];
      timers.delete(id);
      t.f();
    },
  };
  h.poller = createPoller({
    call: (kind) =>
      new Promise((resolve, reject) => {
        calls.push({ kind, resolve, reject });
      }),
    setTimer: h.setTimer,
    clearTimer: h.clearTimer,
    isVisible: () => h.visible,
    onRecord: (r) => h.records.push(r),
    onError: (e) => h.errors.push(e),
  });
  return h;
}
const settle = () => new Promise((r) => setImmediate(r));

describe("asking for readings", () => {
  it("asks at once, then after refreshSecs, 400 ms after none, and again after an error", async () => {
    const h = harness();
    h.poller.start({ kind: "cpu", refreshSecs: 2 });
    await settle();
    assert.equal(h.calls.length, 1);
    assert.equal(h.calls[0].kind, "cpu");
    h.calls[0].resolve(record());
    await settle();
    assert.equal(h.records.length, 1);
    assert.equal(h.delay(), 2000);
    h.fire();
    await settle();
    h.calls[1].resolve(null);
    await settle();
    assert.equal(h.records.length, 1, "none leaves the view as it was");
    assert.equal(h.delay(), 400);
    h.fire();
    await settle();
    h.calls[2].reject("the system reading failed");
    await settle();
    assert.deepEqual(h.errors, ["the system reading failed"]);
    assert.equal(h.delay(), 2000);
  });

  it("keeps one call in flight and asks anew when the kind changes", async () => {
    const h = harness();
    h.poller.start({ kind: "cpu", refreshSecs: 1 });
    await settle();
    h.poller.start({ kind: "network", refreshSecs: 1 });
    await settle();
    assert.equal(h.calls.length, 1, "the first call is still out");
    h.calls[0].resolve(record());
    await settle();
    assert.equal(h.records.length, 0, "an answer for the old kind is not shown");
    assert.equal(h.calls.length, 2);
    assert.equal(h.calls[1].kind, "network");
  });

  it("stops while the page is hidden and asks at once when it shows again", async () => {
    const h = harness();
    h.poller.start({ kind: null, refreshSecs: 1 });
    await settle();
    h.calls[0].resolve(record());
    await settle();
    h.visible = false;
    h.fire();
    await settle();
    assert.equal(h.calls.length, 1);
    assert.equal(h.delay(), null, "a timer while hidden sets no other");
    h.visible = true;
    h.poller.visible();
    await settle();
    assert.equal(h.calls.length, 2);
    assert.equal(h.calls[1].kind, null);
  });

  it("makes no call once stopped", async () => {
    const h = harness();
    h.poller.start({ kind: "cpu", refreshSecs: 1 });
    await settle();
    h.poller.stop();
    h.calls[0].resolve(record());
    await settle();
    assert.equal(h.records.length, 0);
    assert.equal(h.delay(), null);
    h.poller.visible();
    await settle();
    assert.equal(h.calls.length, 1);
  });
});

describe("random records", () => {
  it("never throws on whatever a record holds", () => {
    let seed = 7;
    const rnd = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const values = [null, undefined, NaN, Infinity, -1, 0, 1e300, 57.5, "", "<b>x</b>", [], {}, true];
    const any = (depth) => {
      const pick = rnd();
      if (depth > 3 || pick < 0.5) return values[Math.floor(rnd() * values.length)];
      if (pick < 0.7) return Array.from({ length: Math.floor(rnd() * 4) }, () => any(depth + 1));
      const keys = [
        "usage",
        "cores",
        "total",
        "used",
        "chip",
        "cpu",
        "avg",
        "max",
        "hottest",
        "celsius",
        "battery",
        "percent",
        "state",
        "minutesLeft",
        "volumes",
        "readRate",
        "list",
        "pid",
        "name",
        "kind",
        "thermal",
        "source",
        "gpus",
        "overview",
      ];
      return Object.fromEntries(keys.filter(() => rnd() < 0.3).map((k) => [k, any(depth + 1)]));
    };
    for (let i = 0; i < 500; i += 1) {
      const r = record(
        Object.fromEntries(
          ["overview", "cpu", "memory", "temps", "gpus", "disks", "network", "power", "processes"].map(
            (k) => [k, any(0)],
          ),
        ),
      );
      let h = addToHistory(emptyHistory(), r);
      for (const page of ["cpu", "memory", "gpu", "disk", "network", "temps", "power"])
        pageItem(r, page, h, i % 2 === 0);
      pagesOf(r);
      overviewLine(r);
      coreGroups(r);
      memoryParts(r.memory);
      for (const kind of ["cpu", "memory", "disk", "gpu", "network"]) {
        dialogParts(r, kind);
        for (const row of rankProcesses(r, kind, 30)) dialogParts(r, kind).columns.forEach(([, f]) => f(row));
      }
      h = addToHistory(h, r);
    }
  });
});
