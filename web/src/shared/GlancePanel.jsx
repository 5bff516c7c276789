// The "Today at a glance" panel, drawn from a glance by the notch island and the flyout. The host
// page gives it two hooks: hold (the quick-add field has the keyboard) and open Today.
import { useEffect, useMemo, useRef, useState } from "react";

import { invoke } from "../bridge/core.js";
import { candidateCommand, chipText, MAX_LINE_LENGTH, readLine } from "./capture.js";
import {
  focusRow,
  glanceTicks,
  habitsRow,
  msToNextMinute,
  msToNextSecond,
  nextReminder,
  openTasks,
  periodRings,
  reminderPhrase,
  runningTimers,
  waterFill,
} from "./glance.js";
import "./glance.css";
import { PixelIcon } from "./PixelIcon.jsx";
import { formatWaterAmount, formatWaterProgress } from "./water.js";

const ADDED_FOR_MS = 1400;
const HEX_COLOUR = /^#[0-9a-f]{3,8}$/i;

const act = (action) => invoke("buddy_action", { action }).catch(() => {});

// Now, in milliseconds: once a second while something counts down, else once a minute.
function useNow(everySecond) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const wait = everySecond ? msToNextSecond(now) : msToNextMinute(now);
    const timer = setTimeout(() => setNow(Date.now()), wait);
    return () => clearTimeout(timer);
  }, [now, everySecond]);
  return now;
}

function Ring({ name, fraction, percent }) {
  const around = 2 * Math.PI * 9;
  return (
    <div className="glance-ring" title={`${name}: ${percent}% gone`}>
      <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
        <circle className="ring-track" cx="12" cy="12" r="9" />
        <circle
          className="ring-fill"
          cx="12"
          cy="12"
          r="9"
          strokeDasharray={`${fraction * around} ${around}`}
          transform="rotate(-90 12 12)"
        />
      </svg>
      <span className="ring-name">{name}</span>
      <span className="ring-percent">{percent}%</span>
    </div>
  );
}

function QuickAdd({ onHold }) {
  const [text, setText] = useState("");
  const [index, setIndex] = useState(0);
  const [status, setStatus] = useState(null); // null, "added", or a failure's text
  const busy = useRef(false);
  const candidates = useMemo(() => readLine(text), [text]);
  const current = candidates.length ? candidates[index % candidates.length] : null;

  useEffect(() => {
    if (status !== "added") return undefined;
    const timer = setTimeout(() => setStatus(null), ADDED_FOR_MS);
    return () => clearTimeout(timer);
  }, [status]);

  const add = () => {
    if (!current || busy.current) return;
    busy.current = true;
    const [command, args] = candidateCommand(current);
    invoke(command, args)
      .then(
        () => {
          setText("");
          setIndex(0);
          setStatus("added");
        },
        (e) => setStatus(typeof e === "string" ? e : "That didn't work. Try again."),
      )
      .finally(() => {
        busy.current = false;
      });
  };

  const onKeyDown = (e) => {
    if (e.key === "Tab") {
      e.preventDefault();
      if (candidates.length > 1)
        setIndex((i) => (i + (e.shiftKey ? candidates.length - 1 : 1)) % candidates.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      add();
    }
  };

  return (
    <div className="glance-add">
      <input
        className="field"
        type="text"
        value={text}
        maxLength={MAX_LINE_LENGTH}
        placeholder="Add: task, 5 min tea, 15:00 call Ada, 330 ml"
        aria-label="Add a task, a timer, a reminder, a drink or a note"
        onChange={(e) => {
          setText(e.target.value);
          setIndex(0);
          setStatus(null);
        }}
        onKeyDown={onKeyDown}
        onFocus={() => onHold(true)}
        onBlur={() => onHold(false)}
      />
      <div className="glance-add-status" aria-live="polite">
        {current ? <span className="chip">{chipText(current)}</span> : null}
        {candidates.length > 1 ? <span className="hint">Tab: next</span> : null}
        {status === "added" ? <span className="added">Added ✓</span> : null}
        {status && status !== "added" ? (
          <span className="failed" title={status}>
            {status}
          </span>
        ) : null}
      </div>
    </div>
  );
}

export function GlancePanel({ glance, onHold = () => {}, onOpenToday }) {
  const buddy = glance.buddy ?? {};
  const now = useNow(glanceTicks(buddy));
  const nowSeconds = Math.floor(now / 1000);
  const water = glance.water ?? {};
  const drunk = buddy.water?.ml ?? 0;
  const focus = focusRow(buddy.focus, glance.focusMin ?? 25, nowSeconds);
  const habits = glance.habits ?? [];
  const habitRow = habits.length ? habitsRow(habits) : null;
  const timers = runningTimers(buddy.timers ?? [], nowSeconds);
  const reminder = nextReminder(buddy.reminders ?? []);
  const tasks = openTasks(buddy.todos ?? []);
  const glass = formatWaterAmount(water.glassMl ?? 250, water);

  return (
    <section className="glance" aria-label="Today at a glance">
      {glance.time != null ? (
        <div className="glance-rings">
          {periodRings(new Date(now), glance.time).map((ring) => (
            <Ring key={ring.name} {...ring} />
          ))}
        </div>
      ) : null}

      <div className="glance-row">
        <PixelIcon name={focus.icon} />
        <span className="glance-text">
          {focus.text}
          {focus.time ? <span className="glance-time"> {focus.time}</span> : null}
        </span>
        {focus.actions.map((a) => (
          <button type="button" key={a.type} className="btn" onClick={() => act({ type: a.type })}>
            {a.label}
          </button>
        ))}
      </div>

      <div className="glance-row">
        <PixelIcon name="drop" />
        <span className="glance-text">{formatWaterProgress(drunk, water)}</span>
        <span className="glance-meter" aria-hidden="true">
          <span style={{ width: `${waterFill(drunk, water.goalMl ?? 0)}%` }} />
        </span>
        <button
          type="button"
          className="btn"
          title={`Log a glass (${glass})`}
          onClick={() => act({ type: "drink", ml: water.glassMl ?? 250 })}
        >
          +{glass}
        </button>
      </div>

      {habitRow ? (
        <div className="glance-row">
          <span className="glance-label">Habits</span>
          <span className="glance-count" title={habitRow.countTitle}>
            {habitRow.count}
          </span>
          <span className="glance-beads">
            {habitRow.beads.map((bead, i) => {
              const colour = habits[i].colour;
              return (
                <button
                  type="button"
                  key={bead.id}
                  className={`bead${bead.dim ? " dim" : ""}`}
                  aria-pressed={bead.pressed}
                  title={bead.title}
                  aria-label={bead.title}
                  style={HEX_COLOUR.test(colour ?? "") ? { "--bead": colour } : undefined}
                  onClick={() => act({ type: "habitSet", id: bead.id, count: bead.next })}
                />
              );
            })}
          </span>
        </div>
      ) : null}

      {timers.map((t) => (
        <div className="glance-row" key={t.id}>
          <PixelIcon name="hourglass" />
          <span className="glance-text">{t.name}</span>
          <span className="glance-time">{t.left}</span>
        </div>
      ))}

      {reminder ? (
        <div className="glance-row">
          <PixelIcon name="bell" />
          <span className="glance-text">{reminder.text}</span>
          <span className="glance-when">{reminderPhrase(reminder.dueAt, nowSeconds)}</span>
        </div>
      ) : null}

      <div className="glance-tasks">
        <div className="glance-row">
          <span className="glance-label">{tasks.shown.length ? "Tasks" : "Nothing on the list"}</span>
          {tasks.more ? <span className="glance-count">{tasks.more} more</span> : null}
        </div>
        {tasks.shown.map((t) => (
          <label className="glance-task" key={t.id}>
            <input
              type="checkbox"
              checked={false}
              onChange={() => act({ type: "todoCheck", id: t.id, done: true })}
            />
            <span>{t.text}</span>
          </label>
        ))}
      </div>

      <QuickAdd onHold={onHold} />
      <button type="button" className="link glance-open" onClick={onOpenToday}>
        Open Today
      </button>
    </section>
  );
}
