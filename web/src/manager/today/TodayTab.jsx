// The Today tab: focus, timers, stopwatch, tasks, water, reminders and routines. It holds the last
// Today view it got (an answer or a "buddy-changed") and keeps its own clocks for the countdowns,
// which stop while the tab or the window is out of sight.
import { memo, useCallback, useEffect, useRef, useState } from "react";

import { platform } from "../../bridge/platform.js";
import { clockText } from "../../shared/clock.js";
import { PixelIcon } from "../../shared/PixelIcon.jsx";
import { localeFacts } from "../../shared/duration.js";
import { reminderPhrase } from "../../shared/glance.js";
import { parseDuration, parseWater } from "../../shared/quickentry.js";
import { formatWaterAmount, formatWaterProgress, waterButtonLabel } from "../../shared/water.js";
import { invoke, popupMenu, useEvents } from "../bridge.js";
import { Dialog } from "../Dialog.jsx";
import * as t from "./today.js";
import "./today.css";

const { list, num } = t;

// A one-line entry with its submit button, as the timers, tasks, water and reminders panels use:
// Enter or the button submits; `children` sit between the field and the button.
function EntryForm({ label, placeholder, maxLength, value, onChange, onSubmit, ready, submit = "Add", wrap, children }) {
  return (
    <form
      className={wrap ? "today-row wrap" : "today-row"}
      onSubmit={(e) => {
        e.preventDefault();
        if (ready) onSubmit();
      }}
    >
      <input
        className="today-input"
        aria-label={label}
        placeholder={placeholder}
        maxLength={maxLength}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {children}
      <button type="submit" className="btn" disabled={!ready}>
        {submit}
      </button>
    </form>
  );
}

// Whether the window is in view; the clocks only run while it is.
function useVisible() {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const changed = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", changed);
    return () => document.removeEventListener("visibilitychange", changed);
  }, []);
  return visible;
}

// "now" in milliseconds, re-read at each tick of the clocks the tab needs.
function useClock(clocks, visible) {
  const [now, setNow] = useState(Date.now);
  const key = clocks.map((c) => c.join(":")).join(",");
  useEffect(() => {
    if (!visible) return undefined;
    setNow(Date.now());
    let timer;
    const schedule = () => {
      timer = setTimeout(
        () => {
          setNow(Date.now());
          schedule();
        },
        t.nextTick(clocks, Date.now()),
      );
    };
    schedule();
    return () => clearTimeout(timer);
  }, [key, visible]); // eslint-disable-line react-hooks/exhaustive-deps
  return now;
}

const hhmm = (minutes) =>
  `${String(Math.floor(num(minutes) / 60)).padStart(2, "0")}:${String(num(minutes) % 60).padStart(2, "0")}`;
const minutesOf = (text) => {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text);
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
};

function Panel({ title, className = "", onSettings, settingsLabel, children }) {
  return (
    <section className={`today-panel ${className}`.trim()} aria-label={title}>
      <header className="today-head">
        <h2>{title}</h2>
        {onSettings ? (
          <button type="button" className="link" onClick={onSettings}>
            {settingsLabel}
          </button>
        ) : null}
      </header>
      {children}
    </section>
  );
}

// ---- clock ----

function FocusPane({ view, settings, nowS, act, fail }) {
  const d = t.focusDisplay(view, settings, nowS);
  const foot = t.roundsFoot(view.focus);
  const linked = list(view.todos).find((x) => x.id === view.focus?.todo);
  const workingOn = () =>
    popupMenu(t.workingOnMenu(view), (id) =>
      act({ type: "focusLink", id: list(view.todos).find((x) => `todo:${x.id}` === id)?.id ?? null }),
    ).catch(fail);
  return (
    <div className="today-focus">
      <div className={`today-big${d.phase && d.phase !== "focus" ? " resting" : ""}`}>{d.time}</div>
      <div className="today-status">{d.status}</div>
      {d.computer ? (
        <div className="today-sub">
          {d.computer.text} · {d.computer.breakAt}
        </div>
      ) : null}
      <div className="today-row">
        {d.buttons.map((b) => (
          <button
            key={b.label}
            type="button"
            className={`btn${b.type === "focusStart" ? " primary" : ""}`}
            onClick={() => act({ type: b.type })}
          >
            {b.label}
          </button>
        ))}
        <button type="button" className="btn today-menu" aria-haspopup="menu" onClick={workingOn}>
          <span className="today-clip">
            Working on: {linked ? String(linked.text ?? "") : "Nothing in particular"}
          </span>
        </button>
      </div>
      <div className="today-foot">
        <span className="today-marks" aria-hidden="true">
          {Array.from({ length: foot.marks }, (_, i) => (
            <PixelIcon key={i} name="tomato" />
          ))}
        </span>
        {foot.text}
      </div>
    </div>
  );
}

function TimerPane({ view, nowS, act }) {
  const [typed, setTyped] = useState("");
  const parsed = parseDuration(typed);
  const start = async () => {
    if (!parsed) return;
    if (await act({ type: "timerStart", secs: parsed.secs, label: parsed.label })) setTyped("");
  };
  return (
    <div className="today-timers">
      <div className="today-row wrap" role="group" aria-label="Quick timers">
        {t.TIMER_PRESETS.map((m) => (
          <button
            key={m}
            type="button"
            className="btn"
            onClick={() => act({ type: "timerStart", secs: m * 60, label: "" })}
          >
            {m} min
          </button>
        ))}
      </div>
      <EntryForm
        label="Timer length and name"
        placeholder="Like 5 min tea"
        maxLength={240}
        value={typed}
        onChange={setTyped}
        onSubmit={start}
        ready={!!parsed}
        submit="Start"
      />
      <ul className="today-list">
        {list(view.timers).map((timer) => {
          const r = t.timerRow(timer, nowS);
          return (
            <li key={r.id} className={`today-timer${r.done ? " done" : ""}`}>
              <span className="today-text">{r.name}</span>
              <span className="today-time">{r.time}</span>
              <button
                type="button"
                className="btn small"
                onClick={() => act({ type: r.toggle.type, id: r.id })}
              >
                {r.toggle.label}
              </button>
              {!r.done ? (
                <button
                  type="button"
                  className="btn small"
                  onClick={() => act({ type: "timerAdd", id: r.id, secs: 60 })}
                >
                  +1m
                </button>
              ) : null}
              <button
                type="button"
                className="icon-btn"
                aria-label={r.remove}
                title={r.remove}
                onClick={() => act({ type: "timerRemove", id: r.id })}
              >
                ×
              </button>
              <span className="today-bar" aria-hidden="true">
                <span style={{ width: `${r.bar}%` }} />
              </span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

function StopwatchPane({ view, nowMs, act }) {
  const watch = view.stopwatch ?? {};
  const b = t.stopwatchButtons(watch);
  return (
    <div className="today-stopwatch">
      <div className="today-big">{t.stopwatchText(t.stopwatchMs(watch, nowMs))}</div>
      <div className="today-row">
        {b.start ? (
          <button type="button" className="btn primary" onClick={() => act({ type: "stopwatchStart" })}>
            {b.start.label}
          </button>
        ) : null}
        {b.pause ? (
          <button type="button" className="btn" onClick={() => act({ type: "stopwatchPause" })}>
            Pause
          </button>
        ) : null}
        <button type="button" className="btn" disabled={!b.lap} onClick={() => act({ type: "stopwatchLap" })}>
          Lap
        </button>
        <button
          type="button"
          className="btn"
          disabled={!b.reset}
          onClick={() => act({ type: "stopwatchReset" })}
        >
          Reset
        </button>
      </div>
      <ol className="today-list today-laps">
        {t.lapRows(watch.laps).map((l) => (
          <li key={l.n}>
            <span>Lap {l.n}</span>
            <span className="today-time">{l.lap}</span>
            <span className="today-time faint">{l.total}</span>
          </li>
        ))}
      </ol>
    </div>
  );
}

const CHOICES = [
  ["focus", "Focus"],
  ["timer", "Timer"],
  ["stopwatch", "Stopwatch"],
];

function ClockPanel({ view, settings, choice, setChoice, nowMs, act, fail, openSettings }) {
  const running = t.clockRunning(view);
  const nowS = nowMs / 1000;
  return (
    <Panel title="Clock" className="today-clock" onSettings={openSettings} settingsLabel="Clock settings">
      <div className="today-choice" role="tablist" aria-label="Clock">
        {CHOICES.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={choice === id}
            className={`today-choice-btn${running[id] ? " running" : ""}`}
            onClick={() => setChoice(id)}
          >
            {label}
            {running[id] ? <span className="dot" aria-label=" (running)" /> : null}
          </button>
        ))}
      </div>
      {choice === "focus" ? (
        <FocusPane view={view} settings={settings} nowS={nowS} act={act} fail={fail} />
      ) : null}
      {choice === "timer" ? <TimerPane view={view} nowS={nowS} act={act} /> : null}
      {choice === "stopwatch" ? <StopwatchPane view={view} nowMs={nowMs} act={act} /> : null}
    </Panel>
  );
}

// ---- tasks ----

function TaskText({ task, act }) {
  const [text, setText] = useState(String(task.text ?? ""));
  useEffect(() => setText(String(task.text ?? "")), [task.text]);
  const leave = () => {
    const trimmed = text.trim();
    if (trimmed === "") setText(String(task.text ?? ""));
    else if (trimmed !== task.text)
      // Once taken, the field shows what the program kept; a refusal leaves the typed text.
      act({ type: "todoEdit", id: task.id, text: trimmed }).then((answer) => {
        const kept = list(answer?.todos).find((x) => x.id === task.id);
        if (kept) setText(String(kept.text ?? ""));
      });
  };
  return (
    <input
      className={`today-task-text${task.done ? " done" : ""}`}
      aria-label="Task"
      value={text}
      maxLength={240}
      onChange={(e) => setText(e.target.value)}
      onBlur={leave}
      onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
    />
  );
}

const TasksPanel = memo(function TasksPanel({ view, act, fail }) {
  const [typed, setTyped] = useState("");
  const todos = list(view.todos);
  const add = async () => {
    const text = typed.trim();
    if (text && (await act({ type: "todoAdd", text }))) setTyped("");
  };
  const menu = (e, task) => {
    e.preventDefault();
    const { place, items } = t.taskMenu(view, task.id);
    popupMenu(items, (choice) => {
      if (choice === "delete") act({ type: "todoRemove", id: task.id });
      else act({ type: "todoMove", id: task.id, index: t.taskMoveIndex(choice, place) });
    }).catch(fail);
  };
  return (
    <Panel title="Tasks" className="today-tasks">
      <EntryForm
        label="New task"
        placeholder="Add a task"
        maxLength={240}
        value={typed}
        onChange={setTyped}
        onSubmit={add}
        ready={typed.trim() !== ""}
      />
      <ul className="today-list">
        {todos.map((task) => {
          const credit = t.taskCredit(task);
          return (
            <li
              key={task.id}
              className="today-task"
              onContextMenu={task.done ? undefined : (e) => menu(e, task)}
            >
              <input
                type="checkbox"
                aria-label="Done"
                checked={task.done === true}
                onChange={(e) => act({ type: "todoCheck", id: task.id, done: e.target.checked })}
              />
              <TaskText task={task} act={act} />
              {credit ? <span className="today-credit">{credit}</span> : null}
              {!task.done ? (
                <button
                  type="button"
                  className="icon-btn"
                  aria-label="Focus on this"
                  title="Focus on this"
                  onClick={() => act({ type: "focusOn", id: task.id })}
                >
                  <PixelIcon name="tomato" />
                </button>
              ) : null}
              <button
                type="button"
                className="icon-btn"
                aria-label="Delete"
                title="Delete"
                onClick={() => act({ type: "todoRemove", id: task.id })}
              >
                ×
              </button>
            </li>
          );
        })}
      </ul>
      <div className="today-foot">{t.tasksFoot(todos, platform.captureHotkey)}</div>
    </Panel>
  );
});

// ---- water ----

const WaterPanel = memo(function WaterPanel({ view, settings, nowS, act, openSettings }) {
  const config = settings.water ?? {};
  const water = view.water ?? {};
  const facts = localeFacts();
  const [typed, setTyped] = useState("");
  const [added, setAdded] = useState(null);
  const [log, setLog] = useState(false);
  const context = { water: config, locale: facts };
  const other = parseWater(typed, context);
  useEffect(() => {
    if (!added) return undefined;
    const timer = setTimeout(() => setAdded(null), t.UNDO_MS);
    return () => clearTimeout(timer);
  }, [added]);
  const drink = async (ml, clear) => {
    const answer = await act({ type: "drink", ml });
    if (!answer) return;
    if (clear) setTyped("");
    const drinks = list(answer.water?.drinks);
    setAdded({ ml, id: drinks.length ? drinks[drinks.length - 1].id : null });
  };
  const meter = t.waterMeter(water, config.goalMl);
  const pace = t.paceText(water, config, facts);
  const foot = t.waterFoot(water, config, nowS, (s) => reminderPhrase(s, nowS));
  return (
    <Panel title="Water" className="today-water" onSettings={openSettings} settingsLabel="Water settings">
      <div className="today-meter" role="img" aria-label={formatWaterProgress(num(water.ml), config, facts)}>
        <span className="fill" style={{ width: `${meter.fill}%` }} />
        {meter.pace != null ? <span className="pace" style={{ left: `${meter.pace}%` }} /> : null}
      </div>
      <div className="today-row spread">
        <span>{formatWaterProgress(num(water.ml), config, facts)}</span>
        {pace ? <span className="today-pace">{pace}</span> : null}
      </div>
      <div className="today-row">
        <button type="button" className="btn" onClick={() => drink(num(config.glassMl, 250))}>
          {waterButtonLabel("Glass", num(config.glassMl, 250), config, facts)}
        </button>
        <button type="button" className="btn" onClick={() => drink(num(config.bottleMl, 500))}>
          {waterButtonLabel("Bottle", num(config.bottleMl, 500), config, facts)}
        </button>
      </div>
      <EntryForm
        label="Other amount"
        placeholder="Other"
        maxLength={40}
        value={typed}
        onChange={setTyped}
        onSubmit={() => drink(other, true)}
        ready={!!other}
      />
      <div className="today-foot">
        {added ? (
          <>
            Added {formatWaterAmount(added.ml, config, facts)}.{" "}
            <button
              type="button"
              className="link"
              onClick={async () => (await act({ type: "removeDrink", id: added.id })) && setAdded(null)}
            >
              Undo
            </button>
          </>
        ) : (
          <>
            {foot.text}{" "}
            {foot.turnOn ? (
              <button type="button" className="link" onClick={openSettings}>
                Turn on
              </button>
            ) : null}
          </>
        )}
      </div>
      <button type="button" className="link" aria-expanded={log} onClick={() => setLog(!log)}>
        Today's log
      </button>
      {log ? (
        <ul className="today-list">
          {t.drinkLog(water).map((d) => (
            <li key={d.id}>
              <span className="today-time">{clockText(num(d.at))}</span>
              <span className="today-text">{formatWaterAmount(num(d.ml), config, facts)}</span>
              <button
                type="button"
                className="icon-btn"
                aria-label="Remove"
                title="Remove"
                onClick={() => act({ type: "removeDrink", id: d.id })}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </Panel>
  );
});

// ---- reminders ----

const RemindersPanel = memo(function RemindersPanel({ view, nowMs, act, fail }) {
  const [text, setText] = useState("");
  const [when, setWhen] = useState(t.DEFAULT_WHEN);
  const [time, setTime] = useState("");
  const nowS = Math.floor(nowMs / 1000);
  const ready = text.trim() !== "" && (when !== "at" || time !== "");
  const add = async () => {
    const dueAt = t.reminderDueAt(when, time, Date.now());
    if (!ready || dueAt == null) return;
    if (await act({ type: "addReminder", text, dueAt })) setText("");
  };
  const choose = () =>
    popupMenu(
      t.WHEN_CHOICES.map((c) => ({ kind: "check", id: c.id, text: c.text, checked: c.id === when })),
      setWhen,
    ).catch(fail);
  const reminders = list(view.reminders);
  return (
    <Panel title="Reminders" className="today-reminders">
      <EntryForm
        wrap
        label="Reminder"
        placeholder="Remind me to…"
        maxLength={240}
        value={text}
        onChange={setText}
        onSubmit={add}
        ready={ready}
      >
        <button type="button" className="btn" aria-haspopup="menu" onClick={choose}>
          {t.WHEN_CHOICES.find((c) => c.id === when).text}
        </button>
        {when === "at" ? (
          <input type="time" aria-label="Time" value={time} onChange={(e) => setTime(e.target.value)} />
        ) : null}
      </EntryForm>
      {reminders.length === 0 ? <div className="today-foot">Nothing coming up.</div> : null}
      <ul className="today-list">
        {reminders.map((r) => {
          const due = t.reminderDue(r, nowS);
          return (
            <li key={r.id} className={due ? "due" : ""}>
              <span className="today-text">{String(r.text ?? "")}</span>
              <span className="today-time">{due ? "Due now" : reminderPhrase(num(r.dueAt), nowS)}</span>
              <button
                type="button"
                className="icon-btn"
                aria-label={due ? "Done" : "Remove"}
                title={due ? "Done" : "Remove"}
                onClick={() => act({ type: "doneReminder", id: r.id })}
              >
                {due ? "✓" : "×"}
              </button>
            </li>
          );
        })}
      </ul>
    </Panel>
  );
});

// ---- routines ----

const RoutinesPanel = memo(function RoutinesPanel({ view, settings, act, openSettings }) {
  return (
    <Panel
      title="Routines"
      className="today-routines"
      onSettings={openSettings}
      settingsLabel="Routine settings"
    >
      {[
        ["morning", "Morning"],
        ["evening", "Evening"],
      ].map(([key, name]) => {
        const routine = view[key] ?? {};
        const s = t.routineState(routine, settings[key]);
        return (
          <div key={key} className="today-routine">
            <div className="today-row spread">
              <strong>{name}</strong>
              <span className="today-time">{s.time}</span>
              {s.state ? <span className="today-pace">{s.state}</span> : null}
              {s.off ? (
                <button type="button" className="link" onClick={openSettings}>
                  Set up
                </button>
              ) : null}
            </div>
            {!s.off ? (
              <ul className="today-list">
                {list(routine.steps).map((step, i) => (
                  <li key={i}>
                    <label className="today-step">
                      <input
                        type="checkbox"
                        checked={step.done === true}
                        onChange={(e) =>
                          act({ type: "checkStep", routine: key, step: i, done: e.target.checked })
                        }
                      />
                      <span className="today-text">{String(step.label ?? "")}</span>
                    </label>
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
        );
      })}
    </Panel>
  );
});

// ---- settings dialogs ----

// A stored value the list does not offer (set by hand in the file) stays shown as it is.
function Choice({ label, value, options, onChange }) {
  const offered = options.some(([v]) => String(v) === String(value))
    ? options
    : [...options, [value, String(value)]];
  return (
    <label className="today-field">
      <span className="control-label">{label}</span>
      <select value={String(value)} onChange={(e) => onChange(e.target.value)}>
        {offered.map(([v, text]) => (
          <option key={String(v)} value={String(v)}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function Check({ label, checked, onChange }) {
  return (
    <label className="today-field check">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

const GOALS = {
  glasses: [6, 8, 10, 12, 16],
  ounces: [48, 64, 80, 100, 128],
  liters: [1500, 2000, 2500, 3000, 4000],
};

function SettingsDialog({ kind, settings, saveSettings, fail, onClose }) {
  const [draft, setDraft] = useState(() => ({
    focus: { ...settings.focus },
    breaks: { ...settings.breaks },
    timers: { ...settings.timers },
    water: { ...settings.water },
    morning: { ...settings.morning, steps: list(settings.morning?.steps) },
    evening: { ...settings.evening, steps: list(settings.evening?.steps) },
  }));
  const set = (group, patch) => setDraft((d) => ({ ...d, [group]: { ...d[group], ...patch } }));
  const groups = { clock: ["focus", "breaks", "timers"], water: ["water"], routines: ["morning", "evening"] }[
    kind
  ];
  const save = () => {
    const patch = {};
    for (const g of groups) patch[g] = draft[g];
    if (kind === "routines")
      for (const g of groups) patch[g] = { ...draft[g], steps: t.cleanSteps(draft[g].steps) };
    saveSettings(patch).then(onClose, fail);
  };
  const title = { clock: "Clock settings", water: "Water settings", routines: "Routine settings" }[kind];
  const w = draft.water;
  const unit = w.unit === "system" ? (localeFacts().metric ? "liters" : "ounces") : w.unit;
  const goalToMl = (n) =>
    unit === "glasses" ? n * num(w.glassMl, 250) : unit === "ounces" ? Math.round(n * 29.5735) : n;
  return (
    <Dialog
      title={title}
      onClose={onClose}
      className="today-dialog"
      actions={
        <>
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" onClick={save}>
            Save
          </button>
        </>
      }
    >
      {kind === "clock" ? (
        <>
          <Choice
            label="Focus length"
            value={draft.focus.workMin}
            options={[15, 25, 50].map((m) => [m, `${m} minutes`])}
            onChange={(v) => set("focus", { workMin: Number(v) })}
          />
          <Choice
            label="Breaks"
            value={draft.focus.breakMin}
            options={[5, 10].map((m) => [m, `${m} minutes`])}
            onChange={(v) => set("focus", { breakMin: Number(v) })}
          />
          <Check
            label="A long break every 4 rounds"
            checked={num(draft.focus.longEvery) > 0}
            onChange={(on) => set("focus", { longEvery: on ? 4 : 0 })}
          />
          <Check
            label="Break reminders"
            checked={draft.breaks.enabled !== false}
            onChange={(on) => set("breaks", { enabled: on })}
          />
          {draft.breaks.enabled !== false ? (
            <Choice
              label="After"
              value={draft.breaks.afterMin}
              options={[30, 45, 60, 90].map((m) => [m, `${m} minutes`])}
              onChange={(v) => set("breaks", { afterMin: Number(v) })}
            />
          ) : null}
          <Check
            label="Timer sound"
            checked={draft.timers.sound !== false}
            onChange={(on) => set("timers", { sound: on })}
          />
        </>
      ) : null}
      {kind === "water" ? (
        <>
          <Choice
            label="Unit"
            value={w.unit ?? "system"}
            options={[
              ["system", "Match system"],
              ["liters", "Litres"],
              ["glasses", "Glasses"],
              ["ounces", "Ounces"],
            ]}
            onChange={(v) => set("water", { unit: v })}
          />
          <Choice
            label="Daily goal"
            value={w.goalMl}
            options={[
              ...(GOALS[unit] ?? GOALS.liters).map((n) => [goalToMl(n), formatWaterAmount(goalToMl(n), w)]),
              ...((GOALS[unit] ?? GOALS.liters).some((n) => goalToMl(n) === w.goalMl)
                ? []
                : [[w.goalMl, formatWaterAmount(num(w.goalMl), w)]]),
            ]}
            onChange={(v) => set("water", { goalMl: Number(v) })}
          />
          <Choice
            label="Glass"
            value={w.glassMl}
            options={[150, 200, 250, 300, 350, 500].map((n) => [n, `${n} ml`])}
            onChange={(v) => set("water", { glassMl: Number(v) })}
          />
          <Choice
            label="Bottle"
            value={w.bottleMl}
            options={[330, 500, 750, 1000, 1500].map((n) => [n, `${n} ml`])}
            onChange={(v) => set("water", { bottleMl: Number(v) })}
          />
          <label className="today-field">
            <span className="control-label">Drinking hours</span>
            <input
              type="time"
              aria-label="From"
              value={hhmm(w.from)}
              onChange={(e) =>
                minutesOf(e.target.value) != null && set("water", { from: minutesOf(e.target.value) })
              }
            />
            <input
              type="time"
              aria-label="To"
              value={hhmm(w.to)}
              onChange={(e) =>
                minutesOf(e.target.value) != null && set("water", { to: minutesOf(e.target.value) })
              }
            />
          </label>
          <Check
            label="Reminders"
            checked={w.enabled === true}
            onChange={(on) => set("water", { enabled: on })}
          />
          {w.enabled ? (
            <Choice
              label="How often"
              value={num(w.everyMin)}
              options={[[0, "Paced to the goal"], ...[30, 45, 60, 90].map((m) => [m, `Every ${m} minutes`])]}
              onChange={(v) => set("water", { everyMin: Number(v) })}
            />
          ) : null}
          {w.enabled && num(w.everyMin) === 0 ? <p className="note">{t.paceExplanation(w)}</p> : null}
        </>
      ) : null}
      {kind === "routines"
        ? [
            ["morning", "Morning routine"],
            ["evening", "Evening routine"],
          ].map(([key, name]) => {
            const r = draft[key];
            const steps = list(r.steps);
            return (
              <fieldset key={key} className="today-fieldset">
                <legend>{name}</legend>
                <Check label="On" checked={r.enabled === true} onChange={(on) => set(key, { enabled: on })} />
                <label className="today-field">
                  <span className="control-label">Time</span>
                  <input
                    type="time"
                    value={hhmm(r.time)}
                    onChange={(e) =>
                      minutesOf(e.target.value) != null && set(key, { time: minutesOf(e.target.value) })
                    }
                  />
                </label>
                {steps.map((s, i) => (
                  <div key={i} className="today-row">
                    <input
                      className="today-input"
                      aria-label={`Step ${i + 1}`}
                      maxLength={t.MAX_STEP_CHARS}
                      value={s}
                      onChange={(e) =>
                        set(key, { steps: steps.map((x, j) => (j === i ? e.target.value : x)) })
                      }
                    />
                    <button
                      type="button"
                      className="icon-btn"
                      aria-label="Remove step"
                      title="Remove step"
                      onClick={() => set(key, { steps: steps.filter((_, j) => j !== i) })}
                    >
                      ×
                    </button>
                  </div>
                ))}
                {steps.length < t.MAX_STEPS ? (
                  <button type="button" className="link" onClick={() => set(key, { steps: [...steps, ""] })}>
                    Add a step
                  </button>
                ) : null}
              </fieldset>
            );
          })
        : null}
    </Dialog>
  );
}

// ---- the tab ----

export function TodayTab({ state, fail, saveSettings }) {
  const settings = state.settings;
  const [view, setView] = useState(null);
  const [choice, setChoice] = useState(null);
  const [dialog, setDialog] = useState(null);
  const visible = useVisible();
  useEvents({ "buddy-changed": (v) => v && typeof v === "object" && setView(v) }, []);
  useEffect(() => {
    invoke("buddy_view").then((v) => v && typeof v === "object" && setView(v), fail);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The panel starts on what runs, and turns to the timers when one is done.
  const done = view ? t.doneTimers(view) : 0;
  const doneBefore = useRef(0);
  useEffect(() => {
    if (!view) return;
    if (choice == null) setChoice(t.firstChoice(view));
    else if (done > 0 && doneBefore.current === 0) setChoice("timer");
    doneBefore.current = done;
  }, [view, done]); // eslint-disable-line react-hooks/exhaustive-deps

  const shown = choice ?? "focus";
  const nowMs = useClock(t.tabClocks(view, shown), visible);

  const act = useCallback(
    (action) =>
      invoke("buddy_action", { action }).then(
        (answer) => {
          if (answer && typeof answer === "object") setView(answer);
          return answer ?? {};
        },
        (error) => {
          fail(error);
          return null;
        },
      ),
    [fail],
  );

  // The slower panels see the time only at their own clocks' steps, so the 1 s and 100 ms ticks
  // leave them alone.
  const openWater = useCallback(() => setDialog("water"), []);
  const openRoutines = useCallback(() => setDialog("routines"), []);
  if (!view || !settings) return null;
  const nowS = nowMs / 1000;
  const slowNow = Math.floor(nowMs / 30000) * 30;
  const reminderNow = Math.floor(nowMs / 20000) * 20000;
  const missed = t.missedNotice(view.missed);
  const waiting = t.waitingNotice(view.waiting, state.run, settings, nowS);
  return (
    <div className="today">
      {missed || waiting ? (
        <div className="today-notices" role="status">
          {missed ? (
            <p className="today-notice">
              {missed.text} <span className="faint">{missed.note}</span>
            </p>
          ) : null}
          {waiting ? <p className="today-notice">{waiting}</p> : null}
        </div>
      ) : null}
      <div className="today-grid">
        <ClockPanel
          view={view}
          settings={settings}
          choice={shown}
          setChoice={setChoice}
          nowMs={nowMs}
          act={act}
          fail={fail}
          openSettings={() => setDialog("clock")}
        />
        <TasksPanel view={view} act={act} fail={fail} />
        <WaterPanel view={view} settings={settings} nowS={slowNow} act={act} openSettings={openWater} />
        <RemindersPanel view={view} nowMs={reminderNow} act={act} fail={fail} />
        <RoutinesPanel view={view} settings={settings} act={act} openSettings={openRoutines} />
      </div>
      {dialog ? (
        <SettingsDialog
          kind={dialog}
          settings={settings}
          saveSettings={saveSettings}
          fail={fail}
          onClose={() => setDialog(null)}
        />
      ) : null}
    </div>
  );
}
