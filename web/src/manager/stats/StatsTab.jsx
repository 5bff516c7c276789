// The Stats tab: the last 7 or 30 days of focus, water, routines, reminders and tasks, as charts or
// a table, and the tasks done with a way to take one out of the count.
import { useCallback, useEffect, useMemo, useState } from "react";

import { PixelIcon } from "../../shared/PixelIcon.jsx";
import { invoke, useEvents } from "../bridge.js";
import { Dialog } from "../Dialog.jsx";
import {
  DEFAULT_RANGE,
  EMPTY_TEXT,
  MISSING_TIP,
  NO_DETAILS,
  RANGES,
  TABLE_COLUMNS,
  forgetAction,
  forgetSentence,
  noTasksText,
  statsModel,
} from "./stats.js";
import "./stats.css";

function Choice({ label, options, value, onChange }) {
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      <span className="segmented-label">{label}</span>
      {options.map(([id, text]) => (
        <button
          key={id}
          type="button"
          role="radio"
          aria-checked={value === id}
          className={`seg${value === id ? " on" : ""}`}
          onClick={() => onChange(id)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

function Tiles({ tiles }) {
  return (
    <div className="stats-tiles">
      {tiles.map((t) => (
        <div key={t.id} className={`stats-tile stats-tile-${t.id}`}>
          <div className="stats-tile-label">{t.label}</div>
          <div className="stats-tile-value">{t.value}</div>
          <div className="stats-tile-detail">{t.detail}</div>
        </div>
      ))}
    </div>
  );
}

const CHART_H = 60;

// Bars on a grid of whole units, so they keep the pixel look at any width.
function BarChart({ chart, name, goal = 0 }) {
  const top = Math.max(goal, ...chart.bars.map((b) => b.value), 1);
  const n = chart.bars.length;
  const step = 4;
  const width = n * step;
  const y = (v) => CHART_H - Math.round((Math.min(v, top) / top) * CHART_H);
  return (
    <figure className={`stats-chart stats-chart-${name}`}>
      <figcaption>{chart.title}</figcaption>
      <svg
        viewBox={`0 0 ${width} ${CHART_H}`}
        preserveAspectRatio="none"
        shapeRendering="crispEdges"
        role="img"
        aria-label={chart.title}
      >
        {chart.bars.map((b, i) => (
          <g key={b.day} className={b.present ? "stats-bar" : "stats-bar missing"} data-day={b.day}>
            <title>{b.tip.join("\n")}</title>
            <rect className="stats-hit" x={i * step} y={0} width={step} height={CHART_H} />
            {b.present ? (
              <rect x={i * step + 0.5} y={y(b.value)} width={step - 1} height={CHART_H - y(b.value)} />
            ) : (
              <rect x={i * step + 0.5} y={CHART_H - 2} width={step - 1} height={2} />
            )}
          </g>
        ))}
        {goal > 0 ? (
          <rect className="stats-goal" x={0} y={Math.min(y(goal), CHART_H - 1)} width={width} height={0.75} />
        ) : null}
      </svg>
    </figure>
  );
}

function RoutineChart({ chart }) {
  return (
    <figure className="stats-chart stats-chart-routines">
      <figcaption>{chart.title}</figcaption>
      {chart.rows.map((row) => (
        <div key={row.name} className="stats-routine-row">
          <span className="stats-routine-name">{row.name}</span>
          <span className="stats-cells">
            {row.cells.map((c) => (
              <span
                key={c.day}
                className={`stats-cell ${c.state.replace(" ", "-").toLowerCase()}`}
                title={c.tip.join("\n")}
                data-day={c.day}
              />
            ))}
          </span>
        </div>
      ))}
    </figure>
  );
}

function Charts({ charts }) {
  return (
    <div className="stats-charts">
      <BarChart chart={charts.focus} name="focus" />
      <BarChart chart={charts.water} name="water" goal={charts.water.goal} />
      <RoutineChart chart={charts.routines} />
      <BarChart chart={charts.tasks} name="tasks" />
    </div>
  );
}

function Table({ rows }) {
  return (
    <div className="stats-table-wrap">
      <table className="stats-table">
        <thead>
          <tr>
            {TABLE_COLUMNS.map((c) => (
              <th key={c} scope="col">
                {c}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.day} className={r.cells ? "" : "missing"}>
              <th scope="row">{r.label}</th>
              {r.cells ? (
                r.cells.map((c, i) => <td key={i}>{c}</td>)
              ) : (
                <td colSpan={TABLE_COLUMNS.length - 1}>{MISSING_TIP[1]}</td>
              )}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function TasksDone({ days, range, onForget }) {
  return (
    <section className="stats-tasks" aria-label="Tasks done">
      <h2>Tasks done</h2>
      {days.length === 0 ? <p className="stats-none">{noTasksText(range)}</p> : null}
      {days.map((d) => (
        <div key={d.day} className="stats-task-day">
          <h3>{d.label}</h3>
          <ul>
            {d.rows.map((r) => (
              <li key={r.key} className={r.text === null ? "stats-task no-details" : "stats-task"}>
                <span className="stats-task-text" dir="auto">
                  {r.text === null ? NO_DETAILS : r.text}
                </span>
                {r.credit ? <span className="stats-task-credit">{r.credit}</span> : null}
                {r.time ? <span className="stats-task-time">{r.time}</span> : null}
                <button
                  type="button"
                  className="icon-btn"
                  aria-label="Delete from Stats"
                  title="Delete from Stats"
                  onClick={() => onForget(d, r)}
                >
                  <PixelIcon name="close" />
                </button>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}

function ForgetDialog({ asked, onDelete, onClose }) {
  const sentence = forgetSentence(asked.row, asked.label);
  return (
    <Dialog
      title="Delete from Stats?"
      alert
      onClose={onClose}
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn danger" onClick={onDelete}>
            Delete
          </button>
        </>
      }
    >
      <p>
        <bdi>{sentence.subject}</bdi>
        {sentence.rest}
      </p>
    </Dialog>
  );
}

export function StatsTab({ state, dispatch, fail }) {
  const [records, setRecords] = useState(null);
  const [range, setRange] = useState(DEFAULT_RANGE);
  const [show, setShow] = useState("charts");
  const [asked, setAsked] = useState(null);

  const load = useCallback(() => {
    invoke("buddy_stats", {})
      .then((r) => setRecords(Array.isArray(r) ? r : []))
      .catch(fail);
  }, [fail]);
  useEffect(load, [load]);
  useEvents({ "buddy-changed": load }, [load]);

  const water = state.settings?.water;
  const model = useMemo(() => (records ? statsModel(records, range, water) : null), [records, range, water]);

  if (!records) return null;
  if (!model) {
    return (
      <div className="empty">
        <div className="empty-art">
          <PixelIcon name="stats" scale={6} />
        </div>
        <p className="empty-text">{EMPTY_TEXT}</p>
        <button
          type="button"
          className="btn primary"
          onClick={() => dispatch({ type: "open-tab", request: "today" })}
        >
          Go to Today
        </button>
      </div>
    );
  }

  const forget = () => {
    const { day, row } = asked;
    setAsked(null);
    invoke("buddy_action", { action: forgetAction(day, row) }).then(load, fail);
  };

  return (
    <div className="stats">
      <div className="stats-bar-row">
        <Choice
          label="Days"
          options={RANGES.map((r) => [r, `${r} days`])}
          value={range}
          onChange={setRange}
        />
        <Choice
          label="Show as"
          options={[
            ["charts", "Charts"],
            ["table", "Table"],
          ]}
          value={show}
          onChange={setShow}
        />
      </div>
      <Tiles tiles={model.tiles} />
      {show === "charts" ? <Charts charts={model.charts} /> : <Table rows={model.table} />}
      <TasksDone
        days={model.taskDays}
        range={range}
        onForget={(d, row) => setAsked({ day: d.day, label: d.label, row })}
      />
      {asked ? <ForgetDialog asked={asked} onDelete={forget} onClose={() => setAsked(null)} /> : null}
    </div>
  );
}
