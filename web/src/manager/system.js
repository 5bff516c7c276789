// The System tab's plain parts: its history of readings, which pages show, the busiest processes,
// every number's text and level, the charts' tops, and the loop that asks for readings. A reading
// comes from outside: every number in it may be missing, not finite or absurd.
import { formatNumber, localeTag } from "../shared/duration.js";

export const DASH = "\u2014";
export const HISTORY_LENGTH = 60;
export const TREND_LENGTH = 20;
export const SERIES = ["cpu", "memory", "gpu", "read", "write", "rx", "tx", "temp", "battery", "watts"];
export const PAGES = ["cpu", "memory", "gpu", "disk", "network", "temps", "power"];
export const KINDS = ["cpu", "memory", "disk", "gpu", "network"];

const obj = (v) => (v && typeof v === "object" && !Array.isArray(v) ? v : null);
const arr = (v) => (Array.isArray(v) ? v : []);
// A finite number, else null.
export const num = (v) => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v) => (typeof v === "string" && v !== "" ? v : null);

// ---- settings ----------------------------------------------------------------------------------

export function monitorSettings(settings) {
  const m = obj(settings?.sysmon) ?? {};
  const refresh = num(m.refreshSecs);
  return {
    enabled: m.enabled === true,
    refreshSecs: refresh !== null && refresh > 0 ? refresh : 2,
    temperature: ["system", "celsius", "fahrenheit"].includes(m.temperature) ? m.temperature : "system",
    trayLine: m.trayLine === true,
  };
}

export function usesFahrenheit(temperature, localeFahrenheit) {
  return temperature === "fahrenheit" || (temperature === "system" && localeFahrenheit === true);
}

// ---- numbers -----------------------------------------------------------------------------------

export function count(v) {
  const n = num(v);
  return n === null ? DASH : formatNumber(Math.round(n), { maximumFractionDigits: 0 });
}

export function percent(v, decimals = 0) {
  const n = num(v);
  return n === null ? DASH : `${formatNumber(n, { maximumFractionDigits: decimals })}%`;
}

function scaled(v, base, units) {
  let n = num(v);
  if (n === null) return DASH;
  n = Math.max(0, n);
  let i = 0;
  while (n >= base && i < units.length - 1) {
    n /= base;
    i += 1;
  }
  let decimals = n < 10 && i > 0 ? 1 : 0;
  // 999,999 bytes would read "1000 KB": one unit up instead.
  if (Number(n.toFixed(decimals)) >= base && i < units.length - 1) {
    n /= base;
    i += 1;
    decimals = 1;
  }
  return `${formatNumber(n, { maximumFractionDigits: decimals })} ${units[i]}`;
}

export const diskSize = (v) => scaled(v, 1000, ["bytes", "KB", "MB", "GB", "TB", "PB"]);
export const memorySize = (v) => scaled(v, 1024, ["bytes", "KB", "MB", "GB", "TB"]);
export const rate = (v) => scaled(v, 1000, ["B/s", "KB/s", "MB/s", "GB/s"]);
export const perSecond = (v) => (num(v) === null ? DASH : `${count(v)}/s`);

export function temperature(celsius, fahrenheit) {
  const c = num(celsius);
  if (c === null) return DASH;
  const shown = fahrenheit ? (c * 9) / 5 + 32 : c;
  if (!Number.isFinite(shown)) return DASH;
  return `${formatNumber(Math.round(shown), { maximumFractionDigits: 0 })} \u00b0${fahrenheit ? "F" : "C"}`;
}

export function duration(seconds) {
  const s = num(seconds);
  if (s === null || s < 0) return DASH;
  if (s < 60) return "<1 m";
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (d) return h ? `${d} d ${h} h` : `${d} d`;
  if (h) return m ? `${h} h ${m} m` : `${h} h`;
  return `${m} m`;
}

export function watts(v) {
  const n = num(v);
  if (n === null) return DASH;
  return `${formatNumber(n, { maximumFractionDigits: Math.abs(n) < 10 ? 1 : 0 })} W`;
}

export function span(values, refreshSecs) {
  const seconds = values * refreshSecs;
  return seconds < 60 ? `${seconds} s` : duration(seconds);
}

// "0.52", at most two decimals.
const load = (v) => (num(v) === null ? DASH : formatNumber(v, { maximumFractionDigits: 2 }));

// ---- levels ------------------------------------------------------------------------------------

export function usageLevel(v) {
  const n = num(v);
  if (n === null || n < 60) return "ok";
  return n < 85 ? "warm" : "hot";
}

export function temperatureLevel(celsius) {
  const n = num(celsius);
  if (n === null || n < 70) return "ok";
  return n < 90 ? "warm" : "hot";
}

export function batteryLevel(v) {
  const n = num(v);
  if (n === null || n > 20) return "ok";
  return n > 10 ? "warm" : "hot";
}

// ---- charts ------------------------------------------------------------------------------------

// The smallest of 1, 2, 5 or 10 times the power of ten at or below the highest value that is not
// below it; floor raises the highest value first.
export function chartTop(values, floor = 0) {
  let high = floor;
  for (const v of values) if (num(v) !== null && v > high) high = v;
  if (!(high > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(high));
  for (const m of [1, 2, 5, 10]) if (m * power >= high) return m * power;
  return 10 * power;
}

// The outline of a series on a grid of one unit per value, the newest value at the right edge: a
// stepped line, or (area) the same steps closed along the bottom. One path per series, so a new
// value changes one attribute, and every edge falls on a whole unit.
export function chartPath(values, { length, bottom, top, height, line = false }) {
  const shown = values.length > length ? values.slice(-length) : values;
  if (!shown.length) return "";
  const range = top - bottom || 1;
  const y = (v) => Math.round(height - ((Math.min(Math.max(v, bottom), top) - bottom) / range) * height);
  const start = length - shown.length;
  let d = line ? `M${start} ${y(shown[0])}H${start + 1}` : `M${start} ${height}V${y(shown[0])}H${start + 1}`;
  for (let i = 1; i < shown.length; i += 1) d += `V${y(shown[i])}H${start + i + 1}`;
  return line ? d : `${d}V${height}Z`;
}

export function seriesNote(values, refreshSecs, format) {
  if (values.length < 2) return null;
  const sum = values.reduce((a, b) => a + b, 0);
  return `Last ${span(values.length, refreshSecs)}: average ${format(sum / values.length)}, peak ${format(Math.max(...values))}`;
}

export function peak(values) {
  return values.length ? Math.max(...values) : null;
}

// ---- the reading -------------------------------------------------------------------------------

// The main temperature and what it is, or null.
export function mainTemperature(r) {
  const t = obj(r?.temps);
  if (!t) return null;
  const chip = num(obj(t.chip)?.avg);
  if (obj(t.chip)) return chip === null ? null : { celsius: chip, name: "Chip average" };
  const cpu = num(obj(t.cpu)?.avg);
  if (obj(t.cpu)) return cpu === null ? null : { celsius: cpu, name: "CPU average" };
  const hot = num(obj(t.hottest)?.celsius);
  if (obj(t.hottest)) return hot === null ? null : { celsius: hot, name: "Hottest sensor" };
  return null;
}

export function memoryShare(r) {
  const total = num(r?.memory?.total);
  const used = num(r?.memory?.used);
  if (total === null || !(total > 0) || used === null) return null;
  return (used / total) * 100;
}

const battery = (r) => obj(obj(r?.power)?.battery);
const firstGpu = (r) => obj(arr(r?.gpus)[0]);

function seriesValue(r, name) {
  switch (name) {
    case "cpu":
      return r?.cpu?.usage;
    case "memory":
      return memoryShare(r);
    case "gpu":
      return firstGpu(r)?.usage;
    case "read":
      return r?.disks?.readRate;
    case "write":
      return r?.disks?.writeRate;
    case "rx":
      return r?.network?.rxRate;
    case "tx":
      return r?.network?.txRate;
    case "temp":
      return mainTemperature(r)?.celsius;
    case "battery":
      return battery(r)?.percent;
    case "watts":
      return battery(r)?.watts;
    default:
      return null;
  }
}

export function emptyHistory() {
  return Object.fromEntries(SERIES.map((s) => [s, []]));
}

export function addToHistory(history, r) {
  const next = {};
  for (const s of SERIES) {
    const v = num(seriesValue(r, s));
    const old = history[s] ?? [];
    next[s] = v === null ? old : [...(old.length >= HISTORY_LENGTH ? old.slice(1) : old), v];
  }
  return next;
}

export function pagesOf(r) {
  const thermal = obj(r?.temps)?.thermal;
  const power = obj(r?.power) ?? {};
  const shown = {
    cpu: true,
    memory: true,
    gpu: arr(r?.gpus).length > 0,
    disk: arr(r?.disks?.volumes).length > 0 || r?.disks?.readRate != null,
    network: true,
    temps: mainTemperature(r) !== null || thermal != null,
    power:
      battery(r) !== null || (power.source != null && power.source !== "ac") || power.lowPowerMode === true,
  };
  return PAGES.filter((p) => shown[p]);
}

export const shownPage = (selected, pages) => (pages.includes(selected) ? selected : "cpu");

// The page Up (-1) or Down (+1) selects, wrapping at the ends.
export function stepPage(pages, current, delta) {
  const at = pages.indexOf(current);
  const n = pages.length;
  return pages[((((at < 0 ? 0 : at) + delta) % n) + n) % n];
}

export function mainDisk(r) {
  const volumes = arr(r?.disks?.volumes).filter(obj);
  return volumes.find((v) => v.startup === true) ?? volumes[0] ?? null;
}

// The kind a reading asks processes for: the dialog's, else the page's.
export function askedKind(page, dialogKind) {
  if (dialogKind) return dialogKind;
  return KINDS.includes(page) ? page : null;
}

// ---- processes ---------------------------------------------------------------------------------

function sum(a, b) {
  const x = num(a);
  const y = num(b);
  if (x === null && y === null) return null;
  return (x ?? 0) + (y ?? 0);
}

export function processValue(row, kind) {
  switch (kind) {
    case "cpu":
      return num(row.cpu);
    case "memory":
      return num(row.memory);
    case "disk":
      return sum(row.diskRead, row.diskWrite);
    case "gpu":
      return num(row.gpu);
    case "network":
      return sum(row.netIn, row.netOut);
    default:
      return null;
  }
}

let collator = null;
let collatorTag = null;
function compareNames(a, b) {
  const tag = localeTag();
  if (!collator || collatorTag !== tag) {
    try {
      collator = new Intl.Collator(tag);
    } catch {
      collator = new Intl.Collator();
    }
    collatorTag = tag;
  }
  return collator.compare(a, b);
}

export function rankProcesses(r, kind, limit) {
  const rows = [];
  for (const row of arr(obj(r?.processes)?.list)) {
    if (!obj(row)) continue;
    const value = processValue(row, kind) ?? 0;
    if (value > 0)
      rows.push({ row, value, name: typeof row.name === "string" ? row.name : "", pid: num(row.pid) ?? 0 });
  }
  rows.sort((a, b) => b.value - a.value || compareNames(a.name, b.name) || a.pid - b.pid);
  return rows.slice(0, limit).map((x) => x.row);
}

// The figure a process list shows for a kind.
export function processFigure(row, kind) {
  switch (kind) {
    case "memory":
      return memorySize(row.memory);
    case "disk":
      return rate(processValue(row, "disk"));
    case "network":
      return rate(processValue(row, "network"));
    case "gpu":
      return percent(row.gpu, 1);
    default:
      return percent(row.cpu, 1);
  }
}

// The kinds the processes dialog offers.
export function dialogKinds(r) {
  const gpu = arr(r?.gpus).length > 0 || obj(r?.processes)?.gpu === true;
  return KINDS.filter((k) => k !== "gpu" || gpu);
}

const OWN_ONLY =
  "Only your own processes: other users' and the system's can't be measured without admin rights.";

// The dialog's parts for a kind: the machine's line, the two figure columns, the empty text, the note.
export function dialogParts(r, kind) {
  const gpu = firstGpu(r);
  const procs = obj(r?.processes) ?? {};
  switch (kind) {
    case "memory":
      return {
        machine: `This computer: ${memorySize(r?.memory?.used)} used of ${memorySize(r?.memory?.total)}`,
        columns: [
          ["Memory", (row) => memorySize(row.memory)],
          ["CPU", (row) => percent(row.cpu, 1)],
        ],
        empty: "Your processes can't be measured.",
        note: OWN_ONLY,
      };
    case "disk":
      return {
        machine: `This computer: reading ${rate(r?.disks?.readRate)}, writing ${rate(r?.disks?.writeRate)}`,
        columns: [
          ["Read", (row) => rate(row.diskRead)],
          ["Written", (row) => rate(row.diskWrite)],
        ],
        empty: "None of your processes is reading or writing right now.",
        note: OWN_ONLY,
      };
    case "gpu":
      return {
        machine: `This computer: ${percent(gpu?.usage)} busy`,
        columns: [
          ["GPU", (row) => percent(row.gpu, 1)],
          ["CPU", (row) => percent(row.cpu, 1)],
        ],
        empty:
          procs.gpu === true
            ? "Nothing is using the GPU right now."
            : "This computer doesn't say which processes use the GPU.",
        note: "Every process using the GPU, the system's included. CPU is only measured for your own.",
      };
    case "network":
      return {
        machine: `This computer: \u2193 ${rate(r?.network?.rxRate)} in, \u2191 ${rate(r?.network?.txRate)} out`,
        columns: [
          ["In", (row) => rate(row.netIn)],
          ["Out", (row) => rate(row.netOut)],
        ],
        empty:
          procs.network === true
            ? "Nothing is using the network right now."
            : "This computer doesn't say which processes use the network.",
        note: "Every process with a connection, the system's included.",
      };
    default:
      return {
        machine: `This computer: ${percent(r?.cpu?.usage)} of all cores in use`,
        columns: [
          ["CPU", (row) => percent(row.cpu, 1)],
          ["Memory", (row) => memorySize(row.memory)],
        ],
        empty: "None of your processes is using the CPU right now.",
        note: OWN_ONLY,
      };
  }
}

// ---- texts -------------------------------------------------------------------------------------

export function coresText(r) {
  const o = obj(r?.overview) ?? {};
  const p = num(o.performanceCores);
  const e = num(o.efficiencyCores);
  if (p !== null && e !== null) return `${count(p)}P + ${count(e)}E cores`;
  const n = arr(r?.cpu?.cores).length;
  const physical = num(o.physicalCores);
  if (physical !== null && n > physical) return `${count(physical)} cores \u00b7 ${count(n)} threads`;
  const cores = n || physical;
  return cores ? `${count(cores)} cores` : null;
}

// Threads rather than cores: more entries than physical cores.
export function threadsShown(r) {
  const physical = num(r?.overview?.physicalCores);
  return physical !== null && arr(r?.cpu?.cores).length > physical;
}

export function overviewLine(r) {
  const o = obj(r?.overview) ?? {};
  const parts = [];
  if (text(o.chip)) parts.push(o.chip);
  const cores = coresText(r);
  if (cores) parts.push(cores);
  const gpuCores = num(firstGpu(r)?.cores);
  if (gpuCores !== null) parts.push(`${count(gpuCores)}-core GPU`);
  if (num(o.memoryBytes) > 0) parts.push(memorySize(o.memoryBytes));
  if (text(o.osVersion)) parts.push(`${text(o.osName) ?? "Linux"} ${o.osVersion}`);
  if (num(o.uptimeSecs) > 0) parts.push(`up ${duration(o.uptimeSecs)}`);
  return parts.join(" \u00b7 ");
}

const timeOf = (b) => (num(b?.minutesLeft) > 0 ? duration(b.minutesLeft * 60) : null);

export function batteryShort(b) {
  const time = timeOf(b);
  switch (b?.state) {
    case "charging":
      return time ? `${time} to full` : "Charging";
    case "charged":
      return "Charged";
    case "notCharging":
      return "Not charging";
    default:
      return time ? `${time} left` : "On battery";
  }
}

export function batteryLong(b) {
  const time = timeOf(b);
  switch (b?.state) {
    case "charging":
      return time ? `Charging, ${time} to full` : "Charging";
    case "charged":
      return "Charged";
    case "notCharging":
      return "Plugged in, not charging";
    default:
      return time ? `On battery, ${time} left` : "On battery";
  }
}

export const SOURCE_TEXT = { ac: "AC power", battery: "Battery", ups: "UPS" };
export const THERMAL = {
  nominal: ["Normal", "ok"],
  fair: ["Slightly warm", "ok"],
  serious: ["Hot: running slower", "warm"],
  critical: ["Very hot: running much slower", "hot"],
};
export const PRESSURE = {
  normal: ["Normal", "ok"],
  warning: ["Elevated", "warm"],
  critical: ["Critical", "hot"],
};

const lastOf = (values, n) => values.slice(-n);

// The page list's entry for a page: label, value, detail, level and its mini trend.
export function pageItem(r, page, history, fahrenheit) {
  const trend = (values, min, max) => ({ values: lastOf(values, TREND_LENGTH), min, max });
  const sumSeries = (a, b) => {
    const n = Math.max(a.length, b.length);
    const out = [];
    for (let i = 0; i < n; i += 1) out.push((a[a.length - n + i] ?? 0) + (b[b.length - n + i] ?? 0));
    return out;
  };
  switch (page) {
    case "memory":
      return {
        label: "Memory",
        value: percent(memoryShare(r)),
        detail: `${memorySize(r?.memory?.used)} of ${memorySize(r?.memory?.total)}`,
        level: usageLevel(memoryShare(r)),
        trend: trend(history.memory, 0, 100),
      };
    case "gpu": {
      const g = firstGpu(r);
      return {
        label: "GPU",
        value: percent(g?.usage),
        detail: text(g?.model) ?? "Graphics",
        level: usageLevel(g?.usage),
        trend: trend(history.gpu, 0, 100),
      };
    }
    case "disk": {
      const d = mainDisk(r);
      const values = lastOf(sumSeries(history.read, history.write), TREND_LENGTH);
      return {
        label: "Disk",
        value: diskSize(d?.available),
        detail: `free of ${diskSize(d?.total)}`,
        level: null,
        trend: { values, min: 0, max: chartTop(values, 10000) },
      };
    }
    case "network": {
      const values = lastOf(sumSeries(history.rx, history.tx), TREND_LENGTH);
      return {
        label: "Network",
        value: `\u2193 ${rate(r?.network?.rxRate)}`,
        detail: `\u2191 ${rate(r?.network?.txRate)}`,
        level: null,
        trend: { values, min: 0, max: chartTop(values, 10000) },
      };
    }
    case "temps": {
      const main = mainTemperature(r);
      if (!main) {
        return {
          label: "Temperature",
          value: (THERMAL[r?.temps?.thermal] ?? [DASH])[0],
          detail: "Thermal state",
          level: (THERMAL[r?.temps?.thermal] ?? [null, "ok"])[1],
          trend: trend(history.temp, 20, 110),
        };
      }
      return {
        label: "Temperature",
        value: temperature(main.celsius, fahrenheit),
        detail: main.name,
        level: temperatureLevel(main.celsius),
        trend: trend(history.temp, 20, 110),
      };
    }
    case "power": {
      const b = battery(r);
      if (!b) {
        const p = obj(r?.power) ?? {};
        let detail = "Plugged in";
        if (p.lowPowerMode === true) detail = "Battery saver on";
        else if (num(p.adapterWatts) !== null) detail = `${count(p.adapterWatts)} W adapter`;
        return {
          label: "Power",
          value: SOURCE_TEXT[p.source] ?? "AC power",
          detail,
          level: null,
          trend: trend([], 0, 100),
        };
      }
      return {
        label: "Battery",
        value: percent(b.percent),
        detail: batteryShort(b),
        level: batteryLevel(b.percent),
        trend: trend(history.battery, 0, 100),
      };
    }
    default: {
      const l = obj(r?.cpu?.load);
      return {
        label: "CPU",
        value: percent(r?.cpu?.usage),
        detail: l && num(l.one) !== null ? `Load ${load(l.one)}` : (coresText(r) ?? ""),
        level: usageLevel(r?.cpu?.usage),
        trend: trend(history.cpu, 0, 100),
      };
    }
  }
}

// "0.52  0.40  0.31": two decimals, one from 10 on, two spaces between.
export function loadText(l) {
  const o = obj(l);
  if (!o) return null;
  const one = (v) => {
    const n = num(v);
    return n === null
      ? DASH
      : formatNumber(n, { minimumFractionDigits: n >= 10 ? 1 : 2, maximumFractionDigits: n >= 10 ? 1 : 2 });
  };
  return [o.one, o.five, o.fifteen].map(one).join("  ");
}

// The cores in groups: efficiency, performance, then unknown.
export function coreGroups(r) {
  const threads = threadsShown(r);
  const groups = [
    ["efficiency", "Efficiency"],
    ["performance", "Performance"],
    ["unknown", threads ? "Threads" : "Cores"],
  ];
  const cores = arr(r?.cpu?.cores).map((c, i) => ({
    n: i + 1,
    usage: num(obj(c)?.usage),
    kind: obj(c)?.kind,
  }));
  const known = new Set(["efficiency", "performance"]);
  return groups
    .map(([kind, label]) => ({
      kind,
      label,
      cores: cores.filter((c) => (kind === "unknown" ? !known.has(c.kind) : c.kind === kind)),
    }))
    .filter((g) => g.cores.length > 0)
    .map((g) => ({
      ...g,
      cores: g.cores.map((c) => ({
        ...c,
        title: `${threads ? "Thread" : "Core"} ${c.n}: ${percent(c.usage)}`,
      })),
    }));
}

// The memory bar's parts, each cut to what is left of the total.
export function memoryParts(m) {
  const o = obj(m) ?? {};
  const total = num(o.total);
  if (total === null || !(total > 0)) return [];
  let left = total;
  const parts = [];
  const add = (label, v) => {
    const n = Math.min(Math.max(num(v) ?? 0, 0), left);
    left -= n;
    parts.push({ label, bytes: n, share: (n / total) * 100 });
  };
  if (num(o.app) !== null && num(o.wired) !== null && num(o.compressed) !== null) {
    add("App", o.app);
    add("Wired", o.wired);
    add("Compressed", o.compressed);
  } else {
    add("Used", o.used);
  }
  if (num(o.cached) !== null) add("Cached files", o.cached);
  add("Free", left);
  return parts;
}

export function usedShare(v) {
  const total = num(v?.total);
  const available = num(v?.available);
  if (total === null || !(total > 0) || available === null) return null;
  return Math.min(100, Math.max(0, ((total - available) / total) * 100));
}

export function volumeTitle(v) {
  return `${String(v?.name ?? "")}${v?.startup === true ? " (startup disk)" : ""}: ${diskSize(v?.available)} free of ${diskSize(v?.total)}`;
}

export function groupText(g, fahrenheit) {
  const o = obj(g);
  if (!o) return null;
  return `${temperature(o.avg, fahrenheit)} \u00b7 max ${temperature(o.max, fahrenheit)}`;
}

// ---- asking for readings -----------------------------------------------------------------------

// The loop that asks for readings while the tab is shown and the monitor on. Timers, the call and
// the page's visibility come in, so tests drive it with fake ones.
export function createPoller({ call, setTimer, clearTimer, isVisible, onRecord, onError }) {
  let params = null; // {kind, refreshSecs} while running
  let generation = 0;
  let inFlight = false;
  let timer = null;

  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
  const later = (ms) => {
    cancel();
    timer = setTimer(() => {
      timer = null;
      ask();
    }, ms);
  };
  function ask() {
    if (!params || inFlight || !isVisible()) return;
    inFlight = true;
    const asked = generation;
    const { kind, refreshSecs } = params;
    const settle = (after) => {
      inFlight = false;
      if (!params) return;
      // The loop started again while this call was out: its first ask was skipped, so ask now.
      if (asked !== generation) ask();
      else after();
    };
    Promise.resolve()
      .then(() => call(kind))
      .then(
        (record) =>
          settle(() => {
            if (record == null) return later(400);
            onRecord(record);
            later(refreshSecs * 1000);
          }),
        (error) =>
          settle(() => {
            onError(error);
            later(refreshSecs * 1000);
          }),
      );
  }
  return {
    start(next) {
      cancel();
      generation += 1;
      params = next;
      ask();
    },
    stop() {
      cancel();
      generation += 1;
      params = null;
    },
    // The page became visible again: the pending timer goes and an ask is made at once.
    visible() {
      if (!params || !isVisible()) return;
      cancel();
      ask();
    },
  };
}
