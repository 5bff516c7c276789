// The System tab: readings of the machine while the monitor is on and the tab is in view, a minute
// of history, and a page each for CPU, memory, GPU, disk, network, temperatures and power.
import { memo, useEffect, useMemo, useRef, useState } from "react";

import { formatNumber, localeFacts } from "../shared/duration.js";
import { invoke } from "./bridge.js";
import { Dialog } from "./Dialog.jsx";
import {
  DASH,
  HISTORY_LENGTH,
  TREND_LENGTH,
  addToHistory,
  askedKind,
  batteryLevel,
  batteryLong,
  chartPath,
  chartTop,
  coreGroups,
  count,
  createPoller,
  dialogKinds,
  dialogParts,
  diskSize,
  duration,
  emptyHistory,
  groupText,
  loadText,
  mainDisk,
  mainTemperature,
  memoryParts,
  memorySize,
  monitorSettings,
  num,
  overviewLine,
  pageItem,
  pagesOf,
  peak,
  percent,
  perSecond,
  PRESSURE,
  processFigure,
  rankProcesses,
  rate,
  seriesNote,
  shownPage,
  SOURCE_TEXT,
  span,
  stepPage,
  temperature,
  temperatureLevel,
  THERMAL,
  usageLevel,
  usedShare,
  usesFahrenheit,
  volumeTitle,
  watts,
} from "./system.js";
import "./system.css";

const KIND_LABEL = { cpu: "CPU", memory: "Memory", disk: "Disk", gpu: "GPU", network: "Network" };
const BUSIEST = 5;
const IN_DIALOG = 30;

// ---- drawing -------------------------------------------------------------------------------------

// The drawing itself, from its path texts alone: a record that leaves a chart as it was leaves its
// element untouched.
const ChartShape = memo(function ChartShape({ mini, label, length, height, areaName, area, lineName, line }) {
  return (
    <svg
      className={mini ? "sys-trend" : "sys-chart"}
      viewBox={`0 0 ${length} ${height}`}
      preserveAspectRatio="none"
      role="img"
      aria-label={label}
      shapeRendering="crispEdges"
    >
      {area ? <path className={`sys-area ${areaName}`} d={area} /> : null}
      {line ? (
        <path className={`sys-line ${lineName}`} d={line} vectorEffect="non-scaling-stroke" fill="none" />
      ) : null}
    </svg>
  );
});

// The first series is drawn as an area, the second (if any) as a line over it.
function Chart({ series, top, bottom = 0, label, length = HISTORY_LENGTH, height = 40, mini = false }) {
  const [a, b] = series;
  const grid = { length, bottom, top, height };
  return (
    <ChartShape
      mini={mini}
      label={label}
      length={length}
      height={height}
      areaName={a?.name}
      area={a ? chartPath(a.values, grid) : ""}
      lineName={b?.name}
      line={b ? chartPath(b.values, { ...grid, line: true }) : ""}
    />
  );
}

function Bar({ share, level, title }) {
  const n = num(share);
  return (
    <div className={`sys-bar ${level ?? ""}`} title={title} role="img" aria-label={title}>
      {n === null ? null : (
        <div className="sys-bar-fill" style={{ width: `${Math.min(100, Math.max(0, n))}%` }} />
      )}
    </div>
  );
}

// Lists of rows of plain values, compared value by value.
const sameRow = (a, b) =>
  a === b || (Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => x === b[i]));
const sameRows = (a, b) => a.length === b.length && a.every((row, i) => sameRow(row, b[i]));

// Rows of label and value; a row whose value is missing is left out.
const Rows = memo(
  function Rows({ rows, title }) {
    const kept = rows.filter((r) => r && r[1] != null);
    if (!kept.length) return null;
    return (
      <section className="sys-rows">
        {title ? <h3>{title}</h3> : null}
        <dl>
          {kept.map(([label, value, level, hint]) => (
            <div key={label} className="sys-row" title={hint}>
              <dt>{label}</dt>
              <dd className={level ? `lv-${level}` : undefined}>{value}</dd>
            </div>
          ))}
        </dl>
      </section>
    );
  },
  (a, b) => a.title === b.title && sameRows(a.rows, b.rows),
);

const Big = memo(function Big({ value, text, level }) {
  return (
    <div className="sys-big">
      <span className={`sys-big-value${level ? ` lv-${level}` : ""}`}>{value}</span>
      {text ? <span className="sys-big-text">{text}</span> : null}
    </div>
  );
});

function ChartBox({ note, legend, children }) {
  return (
    <figure className="sys-chartbox">
      {children}
      {legend ? (
        <figcaption className="sys-legend">
          {legend.map(([name, label]) => (
            <span key={name} className={`sys-key ${name}`}>
              {label}
            </span>
          ))}
        </figcaption>
      ) : null}
      {note ? <p className="sys-note">{note}</p> : null}
    </figure>
  );
}

// A one-series chart with its note.
function SeriesChart({ values, top, bottom, format, label, refreshSecs }) {
  return (
    <ChartBox note={seriesNote(values, refreshSecs, format)}>
      <Chart label={label} series={[{ name: "main", values }]} top={top} bottom={bottom} />
    </ChartBox>
  );
}

function PairChart({ a, b, names, labels, format, refreshSecs, what, label }) {
  const top = chartTop([...a, ...b], 10000);
  const n = Math.max(a.length, b.length);
  const note =
    n >= 2
      ? `Peak in the last ${span(n, refreshSecs)}: ${format(peak(a))} ${what[0]}, ${format(peak(b))} ${what[1]}`
      : null;
  return (
    <ChartBox
      note={note}
      legend={[
        [names[0], labels[0]],
        [names[1], labels[1]],
      ]}
    >
      <Chart
        label={label}
        series={[
          { name: names[0], values: a },
          { name: names[1], values: b, line: true },
        ]}
        top={top}
      />
    </ChartBox>
  );
}

// ---- processes -----------------------------------------------------------------------------------

const ProcessList = memo(
  function ProcessList({ rows }) {
    return (
      <ol className="sys-procs">
        {rows.map(([pid, name, figure]) => (
          <li key={pid}>
            <bdi className="sys-proc-name" title={name}>
              {name}
            </bdi>
            <span className="sys-proc-value">{figure}</span>
          </li>
        ))}
      </ol>
    );
  },
  (a, b) => sameRows(a.rows, b.rows),
);

function Busiest({ view, kind, openDialog }) {
  const list = view.processes;
  let body;
  if (!list || typeof list !== "object") body = <p className="sys-empty">Measuring…</p>;
  else {
    const rows = rankProcesses(view, kind, BUSIEST).map((row) => [
      String(row.pid),
      String(row.name ?? ""),
      processFigure(row, kind),
    ]);
    body = rows.length ? (
      <ProcessList rows={rows} />
    ) : (
      <p className="sys-empty">{dialogParts(view, kind).empty}</p>
    );
  }
  return (
    <section className="sys-busiest">
      <h3>Busiest processes</h3>
      {body}
      <button type="button" className="link" onClick={() => openDialog(kind)}>
        All processes…
      </button>
    </section>
  );
}

function ProcessesDialog({ view, kind, setKind, onClose }) {
  const offered = dialogKinds(view);
  const shown = offered.includes(kind) ? kind : "cpu";
  const parts = dialogParts(view, shown);
  const rows = rankProcesses(view, shown, IN_DIALOG);
  const hasList = view.processes && typeof view.processes === "object";
  return (
    <Dialog title="Processes" onClose={onClose} className="sys-dialog">
      <label className="sys-choose">
        <span className="control-label">Processes using</span>
        <select value={shown} onChange={(e) => setKind(e.target.value)}>
          {offered.map((k) => (
            <option key={k} value={k}>
              {KIND_LABEL[k]}
            </option>
          ))}
        </select>
      </label>
      <p className="sys-machine">{parts.machine}</p>
      {!hasList ? (
        <p className="sys-empty">Measuring…</p>
      ) : rows.length ? (
        <div className="sys-table-wrap">
          <table className="sys-table">
            <thead>
              <tr>
                <th scope="col">Process</th>
                <th scope="col">{parts.columns[0][0]}</th>
                <th scope="col">{parts.columns[1][0]}</th>
                <th scope="col">PID</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <tr key={String(row.pid)}>
                  <td className="sys-proc-name" title={String(row.name ?? "")}>
                    <bdi>{String(row.name ?? "")}</bdi>
                  </td>
                  <td>{parts.columns[0][1](row)}</td>
                  <td>{parts.columns[1][1](row)}</td>
                  <td>{count(row.pid)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : (
        <p className="sys-empty">{parts.empty}</p>
      )}
      <p className="settings-note">{parts.note}</p>
    </Dialog>
  );
}

function SettingsDialog({ m, change, onClose }) {
  const choice = (label, key, options) => (
    <fieldset className="control choice">
      <legend className="control-label">{label}</legend>
      <div className="choice-options">
        {options.map(([value, text]) => (
          <label key={String(value)} className="radio">
            <input type="radio" checked={m[key] === value} onChange={() => change({ [key]: value })} />
            <span>{text}</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
  return (
    <Dialog title="System monitor settings" onClose={onClose} className="sys-dialog">
      {choice("Refresh every", "refreshSecs", [
        [1, "1 s"],
        [2, "2 s"],
        [5, "5 s"],
      ])}
      {choice("Temperature", "temperature", [
        ["system", "Match system"],
        ["celsius", "\u00b0C"],
        ["fahrenheit", "\u00b0F"],
      ])}
      <fieldset className="control">
        <legend className="control-label">Tray</legend>
        <label className="toggle-row">
          <input
            type="checkbox"
            checked={m.trayLine}
            onChange={(e) => change({ trayLine: e.target.checked })}
          />
          <span>Show readings in its menu</span>
        </label>
      </fieldset>
      <fieldset className="control">
        <legend className="control-label">Monitor</legend>
        <button
          type="button"
          className="btn"
          onClick={() => {
            change({ enabled: false });
            onClose();
          }}
        >
          Turn off
        </button>
        <p className="desc">Stops all readings.</p>
      </fieldset>
    </Dialog>
  );
}

// ---- the pages -----------------------------------------------------------------------------------

const Core = memo(function Core({ title, level, height }) {
  return (
    <div className={`sys-core lv-${level}`} title={title} role="img" aria-label={title}>
      <div className="sys-core-fill" style={{ height: `${height}%` }} />
    </div>
  );
});

function CpuPage({ view, history, refreshSecs }) {
  const cpu = view.cpu ?? {};
  const user = num(cpu.user);
  const system = num(cpu.system);
  return (
    <>
      <Big value={percent(cpu.usage)} text="of all cores in use" level={usageLevel(cpu.usage)} />
      <SeriesChart
        label="CPU use"
        values={history.cpu}
        top={100}
        format={percent}
        refreshSecs={refreshSecs}
      />
      {coreGroups(view).map((g) => (
        <section key={g.kind} className="sys-cores">
          <h3>
            {g.label} <span className="sys-count">{count(g.cores.length)}</span>
          </h3>
          <div className="sys-core-bars">
            {g.cores.map((c) => (
              <Core
                key={c.n}
                title={c.title}
                level={usageLevel(c.usage)}
                height={Math.round(Math.min(100, Math.max(0, c.usage ?? 0)))}
              />
            ))}
          </div>
        </section>
      ))}
      <Rows
        rows={[
          ["Apps", user === null ? null : percent(user, 1)],
          ["System", system === null ? null : percent(system, 1)],
          ["Idle", user === null || system === null ? null : percent(Math.max(0, 100 - user - system), 1)],
          ["Load average", loadText(cpu.load)],
          ["Processes", num(view.processes?.total) === null ? null : count(view.processes.total)],
          ["Chip", typeof view.overview?.chip === "string" ? view.overview.chip : null],
        ]}
      />
    </>
  );
}

function MemoryPage({ view, history, refreshSecs }) {
  const m = view.memory ?? {};
  const parts = memoryParts(m);
  const pressure = PRESSURE[m.pressure];
  return (
    <>
      <Big value={memorySize(m.used)} text={`used of ${memorySize(m.total)}`} />
      <SeriesChart
        label="Memory use"
        values={history.memory}
        top={100}
        format={percent}
        refreshSecs={refreshSecs}
      />
      {parts.length ? (
        <div
          className="sys-split"
          role="img"
          aria-label={parts.map((p) => `${p.label} ${memorySize(p.bytes)}`).join(", ")}
        >
          {parts.map((p) => (
            <div
              key={p.label}
              className={`sys-part part-${p.label.split(" ")[0].toLowerCase()}`}
              style={{ width: `${p.share}%` }}
              title={`${p.label}: ${memorySize(p.bytes)}`}
            />
          ))}
        </div>
      ) : null}
      {parts.length ? (
        <ul className="sys-parts">
          {parts.map((p) => (
            <li key={p.label} className={`part-${p.label.split(" ")[0].toLowerCase()}`}>
              {p.label} <span>{memorySize(p.bytes)}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <Rows
        rows={[
          ["Pressure", pressure ? pressure[0] : null, pressure?.[1]],
          [
            "Swap used",
            num(m.swapTotal) === 0
              ? "None"
              : num(m.swapTotal) === null
                ? null
                : `${memorySize(m.swapUsed)} of ${memorySize(m.swapTotal)}`,
          ],
        ]}
      />
    </>
  );
}

function GpuPage({ view, history, refreshSecs }) {
  const gpus = (Array.isArray(view.gpus) ? view.gpus : []).filter((g) => g && typeof g === "object");
  const first = gpus[0] ?? {};
  const what = [
    typeof first.model === "string" ? first.model : null,
    num(first.cores) !== null ? `${count(first.cores)} cores` : null,
  ]
    .filter(Boolean)
    .join(" \u00b7 ");
  return (
    <>
      <Big value={percent(first.usage)} text={what || "busy"} level={usageLevel(first.usage)} />
      <SeriesChart
        label="GPU use"
        values={history.gpu}
        top={100}
        format={percent}
        refreshSecs={refreshSecs}
      />
      {gpus.map((g, i) => (
        <Rows
          key={i}
          rows={[
            gpus.length > 1
              ? [typeof g.model === "string" ? g.model : `GPU ${i + 1}`, percent(g.usage)]
              : null,
            ["Rendering", num(g.renderer) === null ? null : percent(g.renderer)],
            ["Geometry", num(g.tiler) === null ? null : percent(g.tiler)],
            ["Memory in use", num(g.memoryInUse) === null ? null : memorySize(g.memoryInUse)],
          ]}
        />
      ))}
    </>
  );
}

function DiskPage({ view, history, refreshSecs }) {
  const d = view.disks ?? {};
  const main = mainDisk(view);
  const volumes = (Array.isArray(d.volumes) ? d.volumes : []).filter((v) => v && typeof v === "object");
  const optional = (v, f) => (num(v) === null ? null : f(v));
  return (
    <>
      {main ? (
        <Big
          value={diskSize(main.available)}
          text={`free of ${diskSize(main.total)} on ${String(main.name ?? "")}`}
        />
      ) : (
        <Big value={DASH} text="no disks found" />
      )}
      {d.readRate != null ? (
        <PairChart
          label="Disk activity"
          a={history.read}
          b={history.write}
          names={["read", "write"]}
          labels={["Read", "Written"]}
          what={["read", "written"]}
          format={rate}
          refreshSecs={refreshSecs}
        />
      ) : null}
      <Rows
        rows={[
          ["Reading", optional(d.readRate, rate)],
          ["Writing", optional(d.writeRate, rate)],
          ["Reads", optional(d.readsPerSec, perSecond)],
          ["Writes", optional(d.writesPerSec, perSecond)],
          ["Read since startup", optional(d.readTotal, diskSize)],
          ["Written since startup", optional(d.writeTotal, diskSize)],
        ]}
      />
      {volumes.length ? (
        <section className="sys-volumes">
          {volumes.map((v, i) => {
            const share = usedShare(v);
            return (
              <div key={i} className="sys-volume" title={volumeTitle(v)}>
                <div className="sys-volume-head">
                  <bdi className="sys-volume-name">{String(v.name ?? "")}</bdi>
                  <span>{`${diskSize(v.available)} free`}</span>
                </div>
                <Bar share={share} level={share === null ? null : usageLevel(share)} title={volumeTitle(v)} />
                {share === null ? <span className="sys-dash">{DASH}</span> : null}
              </div>
            );
          })}
        </section>
      ) : null}
    </>
  );
}

function NetworkPage({ view, history, refreshSecs }) {
  const n = view.network ?? {};
  const optional = (v, f) => (num(v) === null ? null : f(v));
  const connection =
    typeof n.interface === "string" && n.interface
      ? [n.interface, typeof n.ipv4 === "string" && n.ipv4 ? n.ipv4 : null].filter(Boolean).join(" \u00b7 ")
      : null;
  return (
    <>
      <div className="sys-bigs">
        <Big value={`\u2193 ${rate(n.rxRate)}`} text="in" />
        <Big value={`\u2191 ${rate(n.txRate)}`} text="out" />
      </div>
      <PairChart
        label="Network activity"
        a={history.rx}
        b={history.tx}
        names={["rx", "tx"]}
        labels={["In", "Out"]}
        what={["in", "out"]}
        format={rate}
        refreshSecs={refreshSecs}
      />
      <Rows
        rows={[
          ["Connection", connection],
          ["Packets in", optional(n.packetsIn, perSecond)],
          ["Packets out", optional(n.packetsOut, perSecond)],
          ["Received since startup", optional(n.rxTotal, diskSize)],
          ["Sent since startup", optional(n.txTotal, diskSize)],
        ]}
      />
    </>
  );
}

function TempsPage({ view, history, refreshSecs, fahrenheit }) {
  const t = view.temps ?? {};
  const main = mainTemperature(view);
  const thermal = THERMAL[t.thermal];
  const deg = (c) => temperature(c, fahrenheit);
  const one = (v) => (num(v) === null ? null : deg(v));
  const sensors = (Array.isArray(t.sensors) ? t.sensors : []).filter((s) => s && typeof s === "object");
  const hottest = t.hottest && typeof t.hottest === "object" ? t.hottest : null;
  return (
    <>
      {main ? (
        <Big
          value={deg(main.celsius)}
          text={main.name.toLowerCase()}
          level={temperatureLevel(main.celsius)}
        />
      ) : (
        <p className="sys-big-text">This computer doesn't share its temperature sensors.</p>
      )}
      <SeriesChart
        label="Temperature"
        values={history.temp}
        bottom={20}
        top={110}
        format={deg}
        refreshSecs={refreshSecs}
      />
      <div className="sys-columns">
        <Rows
          rows={[
            ["Thermal state", thermal ? thermal[0] : null, thermal?.[1]],
            ["Chip", groupText(t.chip, fahrenheit)],
            ["CPU", groupText(t.cpu, fahrenheit)],
            ["GPU", groupText(t.gpu, fahrenheit)],
            ["Around the chip", groupText(t.board, fahrenheit)],
            ["SSD", one(t.ssd)],
            ["Battery", one(t.battery)],
            [
              "Hottest sensor",
              hottest ? one(hottest.celsius) : null,
              null,
              hottest ? String(hottest.label ?? "") : undefined,
            ],
          ]}
        />
        {sensors.length ? (
          <section className="sys-rows sys-sensors">
            <h3>{`All sensors (${count(sensors.length)})`}</h3>
            <dl>
              {sensors.map((s, i) => (
                <div key={i} className="sys-row">
                  <dt>
                    <bdi title={String(s.label ?? "")}>{String(s.label ?? "")}</bdi>
                  </dt>
                  <dd className={`lv-${temperatureLevel(s.celsius)}`}>{deg(s.celsius)}</dd>
                </div>
              ))}
            </dl>
          </section>
        ) : null}
      </div>
    </>
  );
}

function PowerPage({ view, history, refreshSecs, fahrenheit }) {
  const p = view.power ?? {};
  const b = p.battery && typeof p.battery === "object" ? p.battery : null;
  const charging = b?.state === "charging";
  const supply = [
    b ? ["Power source", SOURCE_TEXT[p.source] ?? null] : null,
    b ? [charging ? "Charging at" : "Using", num(b.watts) === null ? null : watts(b.watts)] : null,
    b
      ? [
          "Voltage",
          num(b.voltage) === null
            ? null
            : `${formatNumber(b.voltage, { minimumFractionDigits: 2, maximumFractionDigits: 2 })} V`,
        ]
      : null,
    ["Power adapter", num(p.adapterWatts) === null ? null : `${count(p.adapterWatts)} W`],
    ["Battery saver", p.lowPowerMode === true ? "On" : "Off"],
  ];
  if (!b) {
    return (
      <>
        <Big value={SOURCE_TEXT[p.source] ?? DASH} />
        <Rows rows={supply} />
      </>
    );
  }
  const time = num(b.minutesLeft) > 0 ? duration(b.minutesLeft * 60) : null;
  const mah = (v) => (num(v) === null ? null : `${count(v)} mAh`);
  const useWatts = history.watts.length > 0;
  return (
    <>
      <Big value={percent(b.percent)} text={batteryLong(b)} level={batteryLevel(b.percent)} />
      <Bar share={b.percent} level={batteryLevel(b.percent)} title={percent(b.percent)} />
      {useWatts ? (
        <SeriesChart
          label="Battery power"
          values={history.watts}
          top={chartTop(history.watts, 10)}
          format={watts}
          refreshSecs={refreshSecs}
        />
      ) : (
        <SeriesChart
          label="Battery charge"
          values={history.battery}
          top={100}
          format={percent}
          refreshSecs={refreshSecs}
        />
      )}
      <div className="sys-columns">
        <Rows
          title="Battery"
          rows={[
            [charging ? "Time to full" : "Time left", time],
            [
              "Charge",
              num(b.chargeMah) === null || num(b.fullMah) === null
                ? null
                : `${count(b.chargeMah)} of ${count(b.fullMah)} mAh`,
            ],
            ["Condition", typeof b.condition === "string" && b.condition ? b.condition : null],
            ["Maximum capacity", num(b.health) === null ? null : percent(b.health)],
            ["Designed for", mah(b.designMah)],
            ["Cycle count", num(b.cycles) === null ? null : count(b.cycles)],
            ["Temperature", num(b.celsius) === null ? null : temperature(b.celsius, fahrenheit)],
          ]}
        />
        <Rows title="Power" rows={supply} />
      </div>
    </>
  );
}

const PAGE_VIEWS = {
  cpu: CpuPage,
  memory: MemoryPage,
  gpu: GpuPage,
  disk: DiskPage,
  network: NetworkPage,
  temps: TempsPage,
  power: PowerPage,
};

const TREND_HEIGHT = 16;

// One entry of the page list; `buttons` keeps each entry's button for the arrow keys.
const PageEntry = memo(function PageEntry({ id, on, label, value, level, detail, trend, buttons, select }) {
  return (
    <button
      ref={(el) => (el ? buttons.current.set(id, el) : buttons.current.delete(id))}
      type="button"
      role="tab"
      id={`sys-tab-${id}`}
      aria-selected={on}
      aria-controls="sys-page"
      tabIndex={on ? 0 : -1}
      className={`sys-item${on ? " active" : ""}`}
      onClick={() => select(id)}
    >
      <span className="sys-item-label">{label}</span>
      <span className={`sys-item-value${level ? ` lv-${level}` : ""}`}>{value}</span>
      <span className="sys-item-detail">{detail}</span>
      <ChartShape mini label="" length={TREND_LENGTH} height={TREND_HEIGHT} areaName="main" area={trend} />
    </button>
  );
});

function PageList({ view, pages, page, history, fahrenheit, select }) {
  const buttons = useRef(new Map());
  const onKeyDown = (e) => {
    if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
    e.preventDefault();
    const next = stepPage(pages, page, e.key === "ArrowUp" ? -1 : 1);
    select(next);
    buttons.current.get(next)?.focus();
  };
  return (
    <div
      className="sys-list"
      role="tablist"
      aria-orientation="vertical"
      aria-label="Readings"
      onKeyDown={onKeyDown}
    >
      {pages.map((id) => {
        const item = pageItem(view, id, history, fahrenheit);
        const { values, min, max } = item.trend;
        return (
          <PageEntry
            key={id}
            id={id}
            on={id === page}
            label={item.label}
            value={item.value}
            level={item.level}
            detail={item.detail}
            trend={chartPath(values, { length: TREND_LENGTH, bottom: min, top: max, height: TREND_HEIGHT })}
            buttons={buttons}
            select={select}
          />
        );
      })}
    </div>
  );
}

function OffPanel({ turnOn }) {
  return (
    <div className="empty sys-off">
      <h1 className="empty-title">System monitor</h1>
      <p className="empty-text">
        See how your computer is doing at a glance: CPU, temperatures, GPU, memory, disk, network and battery.
      </p>
      <ul className="sys-points">
        <li>
          Readings are taken only while it's on, and only while this tab is open (or the tray line is on).
        </li>
        <li>Everything stays on this computer. Nothing is sent anywhere.</li>
        <li>No permission is needed.</li>
      </ul>
      <button type="button" className="btn primary" onClick={turnOn}>
        Turn on
      </button>
    </div>
  );
}

export function SystemTab({ state, tryChange }) {
  const m = monitorSettings(state.settings);
  const fahrenheit = usesFahrenheit(m.temperature, localeFacts().fahrenheit);
  const [view, setView] = useState(null);
  const [history, setHistory] = useState(emptyHistory);
  const [page, setPage] = useState("cpu");
  const [dialogKind, setDialogKind] = useState(null);
  const [settingsOpen, setSettingsOpen] = useState(false);

  const pages = useMemo(() => pagesOf(view), [view]);
  const shown = shownPage(page, pages);
  // A kind the dialog does not offer (no GPU) shows and asks as CPU.
  const dialogShown = dialogKind && (dialogKinds(view).includes(dialogKind) ? dialogKind : "cpu");
  const kind = askedKind(shown, dialogShown);

  // Every change goes out as the whole record; a refusal puts the stored settings back and says why.
  const change = (patch) => tryChange({ sysmon: { ...(state.settings?.sysmon ?? {}), ...patch } });

  const poller = useRef(null);
  if (!poller.current) {
    poller.current = createPoller({
      call: (processes) => invoke("sysmon_sample", { processes }),
      setTimer: (f, ms) => setTimeout(f, ms),
      clearTimer: (id) => clearTimeout(id),
      isVisible: () => document.visibilityState === "visible",
      onRecord: (record) => {
        setView(record);
        setHistory((h) => addToHistory(h, record));
      },
      onError: (error) => console.error("system reading failed", error),
    });
  }

  useEffect(() => {
    if (!m.enabled) {
      setView(null);
      setHistory(emptyHistory());
      return undefined;
    }
    poller.current.start({ kind, refreshSecs: m.refreshSecs });
    return () => poller.current.stop();
  }, [m.enabled, m.refreshSecs, kind]);

  useEffect(() => {
    const onVisibility = () => poller.current.visible();
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);

  if (!m.enabled) return <OffPanel turnOn={() => change({ enabled: true })} />;

  const Page = PAGE_VIEWS[shown];
  return (
    <div className="system">
      <header className="sys-head">
        <p className="sys-overview">{view ? overviewLine(view) : "Measuring…"}</p>
        {view ? (
          <button type="button" className="btn" onClick={() => setSettingsOpen(true)}>
            Monitor settings
          </button>
        ) : null}
      </header>
      {view ? (
        <div className="sys-main">
          <PageList
            view={view}
            pages={pages}
            page={shown}
            history={history}
            fahrenheit={fahrenheit}
            select={setPage}
          />
          <section id="sys-page" className="sys-page" role="tabpanel" aria-labelledby={`sys-tab-${shown}`}>
            <Page view={view} history={history} refreshSecs={m.refreshSecs} fahrenheit={fahrenheit} />
            {shown in KIND_LABEL ? <Busiest view={view} kind={shown} openDialog={setDialogKind} /> : null}
          </section>
        </div>
      ) : (
        <p className="sys-measuring">Measuring…</p>
      )}
      {view && dialogKind ? (
        <ProcessesDialog
          view={view}
          kind={dialogKind}
          setKind={setDialogKind}
          onClose={() => setDialogKind(null)}
        />
      ) : null}
      {settingsOpen ? <SettingsDialog m={m} change={change} onClose={() => setSettingsOpen(false)} /> : null}
    </div>
  );
}
