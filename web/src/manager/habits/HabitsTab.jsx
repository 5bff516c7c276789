// The Habits tab: a shelf of jars, one bead board per active habit with its check-in, the archived
// list, the editor, the delete question, the settings and the picture to share. Everything it shows
// comes from the habits view; every change goes back as one command.
import { memo, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";

import { PixelIcon } from "../../shared/PixelIcon.jsx";
import { prefersReducedMotion } from "../../shared/motion.js";
import { invoke, listenAll, popupMenu } from "../bridge.js";
import { Dialog } from "../Dialog.jsx";
import { groupPatch } from "../settings.js";
import { failureText } from "../texts.js";
import { HabitsSettings } from "../SettingsTab.jsx";
import { BOARD_TOP, LOOKS, boardSize, drawBoard, drawPicture, pictureBytes } from "./draw.js";
import { createHabitStore } from "./habitStore.js";
import * as h from "./habits.js";
import { HABIT_ICONS, drawIcon } from "./icons.js";
import { playChime, playClick } from "./sound.js";
import "./habits.css";

let store = null;
function habitStore(toastError) {
  store ??= createHabitStore({
    api: {
      view: () => invoke("habits_view"),
      action: (action) => invoke("habit_action", { action }),
      save: (draft) => invoke("habits_save", { draft }),
    },
    listen: (fn) => listenAll({ "habits-changed": fn }),
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (t) => clearTimeout(t),
    toast: (text) => toastError.current(text),
    failureText,
  });
  return store;
}

const lookOf = () => (document.documentElement.dataset.theme === "dark" ? LOOKS.dark : LOOKS.light);

function Icon({ id, colour, scale = 2 }) {
  const ref = useRef(null);
  useLayoutEffect(() => {
    const c = ref.current;
    const ctx = c.getContext("2d");
    ctx.clearRect(0, 0, c.width, c.height);
    drawIcon(ctx, id, h.safeColour(colour), 0, 0, scale);
  }, [id, colour, scale]);
  return (
    <canvas ref={ref} className="habit-icon" width={10 * scale} height={10 * scale} aria-hidden="true" />
  );
}

// The width a box has, followed as it changes.
function useWidth(ref, shown) {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    setWidth(el.clientWidth);
    const watch = new ResizeObserver(() => setWidth(el.clientWidth));
    watch.observe(el);
    return () => watch.disconnect();
  }, [ref, shown]);
  return width;
}

const Board = memo(function Board({ row, weekStart, width, theme, onCell, onCellMenu }) {
  const ref = useRef(null);
  const geometry = useRef(null);
  const { pitch, weeks } = h.boardPitch(width);
  const size = boardSize(pitch, weeks);
  const [tip, setTip] = useState("");
  useLayoutEffect(() => {
    const c = ref.current;
    const ctx = c.getContext("2d");
    ctx.clearRect(0, 0, c.width, c.height);
    geometry.current = drawBoard(ctx, row, weekStart, pitch, weeks, lookOf());
  }, [row, weekStart, pitch, weeks, theme]);
  const at = (e) => {
    const g = geometry.current;
    if (!g) return null;
    const r = e.currentTarget.getBoundingClientRect();
    const c = Math.floor((e.clientX - r.left - g.left) / pitch);
    const d = Math.floor((e.clientY - r.top - g.top) / pitch);
    const index = g.board.columns[c]?.days[d];
    return index == null ? null : h.cellInfo(row, index);
  };
  return (
    <canvas
      ref={ref}
      className="habit-board"
      width={size.width}
      height={size.height}
      title={tip}
      data-pitch={pitch}
      data-weeks={weeks}
      onMouseMove={(e) => {
        const info = at(e);
        setTip(info ? h.cellTooltip(row, info) : "");
      }}
      onClick={(e) => {
        const info = at(e);
        if (h.clickable(info)) onCell(row, info);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        const info = at(e);
        if (h.clickable(info)) onCellMenu(row, info);
      }}
    />
  );
});

function HabitRow({ row, index, count, weekStart, width, theme, ctl }) {
  const f = h.rowFacts(row, weekStart);
  return (
    <li className="habit-row" data-id={row.id} onContextMenu={(e) => ctl.rowMenu(e, row, index, count)}>
      <div className="habit-head">
        <Icon id={h.text(row.icon)} colour={row.colour} />
        <span className="habit-name" dir="auto">
          {h.text(row.name)}
        </span>
        <span className="habit-facts">
          {f.schedule}
          {f.target ? ` · ${f.target}` : ""}
        </span>
        <button
          type="button"
          className={`btn small habit-check${row.todayDone ? " done" : ""}`}
          onClick={(e) => ctl.checkIn(row, e.currentTarget)}
          onContextMenu={(e) => ctl.checkMenu(e, row)}
        >
          {h.checkLabel(row)}
        </button>
        <button
          type="button"
          className="icon-btn"
          aria-label="More"
          title="More"
          onClick={(e) => ctl.rowMenu(e, row, index, count)}
        >
          ⋯
        </button>
      </div>
      <Board
        row={row}
        weekStart={weekStart}
        width={width}
        theme={theme}
        onCell={ctl.cell}
        onCellMenu={ctl.cellMenu}
      />
      <div className="habit-foot">
        <span className="habit-streak">{f.streak}</span>
        <span>{f.best}</span>
        <span>{f.rate}</span>
      </div>
    </li>
  );
}

function Shelf({ rows, ctl }) {
  return (
    <div className="habit-shelf" aria-label="Jars">
      {rows.map((row) => (
        <button
          key={row.id}
          type="button"
          className="habit-jar"
          title={h.text(row.name)}
          aria-label={`${h.text(row.name)}: ${h.checkLabel(row)}`}
          onClick={(e) => ctl.checkIn(row, e.currentTarget)}
          onContextMenu={(e) => ctl.checkMenu(e, row)}
        >
          <span
            className="habit-jar-fill"
            style={{ height: `${Math.round(h.jarFill(row) * 100)}%`, background: h.safeColour(row.colour) }}
          />
          <Icon id={h.text(row.icon)} colour={row.colour} scale={1} />
        </button>
      ))}
    </div>
  );
}

function Archived({ rows, ctl }) {
  const [open, setOpen] = useState(false);
  if (!rows.length) return null;
  return (
    <section className="habit-archived">
      <button type="button" className="link" onClick={() => setOpen(!open)} aria-expanded={open}>
        {open ? `Hide archived (${rows.length})` : `Show archived (${rows.length})`}
      </button>
      {open ? (
        <ul>
          {rows.map((row) => (
            <li key={row.id} className="habit-archived-row">
              <Icon id={h.text(row.icon)} colour={row.colour} />
              <span className="habit-name" dir="auto">
                {h.text(row.name)}
              </span>
              <span className="habit-facts">{h.archivedLine(row)}</span>
              <button
                type="button"
                className="btn small"
                onClick={() => ctl.act({ type: "archive", id: row.id, on: false })}
              >
                Bring back
              </button>
              <button type="button" className="btn small" onClick={() => ctl.askDelete(row)}>
                Delete
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

function Ideas({ ctl }) {
  return (
    <div className="habit-ideas">
      <p className="empty-text">
        Pick something small to do most days. Each day you do it, a bead goes on its board, and a week with
        none missed fuses into one strip.
      </p>
      <ul>
        {h.IDEAS.map((idea) => (
          <li key={idea.name}>
            <button type="button" className="btn habit-idea" onClick={() => ctl.newHabit(idea)}>
              <Icon id={idea.icon} colour={idea.colour} />
              {idea.name}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

const hhmm = (m) => `${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`;

function Editor({ initial, weekStart, onSave, onClose }) {
  const [d, setD] = useState(initial);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [mixer, setMixer] = useState(!h.SWATCHES.includes(h.text(initial.colour).toLowerCase()));
  const [hex, setHex] = useState("");
  const lastReminder = useRef(initial.reminder ?? 1200);
  const name = useRef(null);
  const put = (patch) => setD((x) => ({ ...x, ...patch }));
  const save = async () => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await onSave(d);
      onClose();
    } catch (e) {
      setError(failureText(e));
      setBusy(false);
    }
  };
  const kind = d.schedule?.kind ?? "daily";
  const colourButton = (c) => (
    <button
      key={c}
      type="button"
      className={`habit-swatch${d.colour === c ? " chosen" : ""}`}
      style={{ background: c }}
      aria-label={c}
      aria-pressed={d.colour === c}
      onClick={() => put({ colour: c })}
    />
  );
  return (
    <Dialog
      title={d.id == null ? "New habit" : "Edit habit"}
      busy={busy}
      onClose={onClose}
      initialFocus={name}
      className="habit-editor"
      actions={
        <>
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn primary" disabled={busy} onClick={save}>
            {d.id == null ? "Add habit" : "Save"}
          </button>
        </>
      }
    >
      <label className="control">
        <span>Name</span>
        <input
          ref={name}
          aria-label="Name"
          maxLength={40}
          placeholder="Drink water"
          value={d.name}
          onChange={(e) => put({ name: e.target.value })}
          onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), save())}
        />
      </label>
      <fieldset className="habit-icons">
        <legend>Icon</legend>
        {HABIT_ICONS.map((i) => (
          <button
            key={i.id}
            type="button"
            className={`habit-icon-choice${d.icon === i.id ? " chosen" : ""}`}
            title={i.label}
            aria-label={i.label}
            aria-pressed={d.icon === i.id}
            onClick={() => put({ icon: i.id })}
          >
            <Icon id={i.id} colour={d.colour} />
          </button>
        ))}
      </fieldset>
      <fieldset className="habit-colours">
        <legend>Colour</legend>
        {h.SWATCHES.map(colourButton)}
        <button type="button" className="btn small" aria-expanded={mixer} onClick={() => setMixer(!mixer)}>
          Custom
        </button>
        {mixer ? (
          <div className="habit-mixer">
            {h.CUSTOM_COLOURS.map(colourButton)}
            <label className="control">
              <span>Hex</span>
              <input
                aria-label="Hex"
                maxLength={7}
                value={hex}
                placeholder={d.colour}
                onChange={(e) => {
                  setHex(e.target.value);
                  const c = h.parseHex(e.target.value);
                  if (c) put({ colour: c });
                }}
              />
            </label>
          </div>
        ) : null}
      </fieldset>
      <label className="control">
        <span>Repeat</span>
        <select
          aria-label="Repeat"
          value={kind}
          onChange={(e) => put({ schedule: h.repeatSchedule(e.target.value) })}
        >
          <option value="daily">Every day</option>
          <option value="days">Some days</option>
          <option value="weekly">Days a week</option>
        </select>
      </label>
      {kind === "days" ? (
        <div className="habit-days" role="group" aria-label="On">
          {h.dayToggles(weekStart).map((t) => {
            const on = (h.num(d.schedule.mask) & (1 << t.bit)) !== 0;
            return (
              <button
                key={t.bit}
                type="button"
                className={`btn small${on ? " primary" : ""}`}
                aria-pressed={on}
                onClick={() =>
                  put({ schedule: { kind: "days", mask: h.num(d.schedule.mask) ^ (1 << t.bit) } })
                }
              >
                {t.label}
              </button>
            );
          })}
        </div>
      ) : null}
      {kind === "weekly" ? (
        <label className="control">
          <span>How often</span>
          <select
            aria-label="How often"
            value={h.num(d.schedule.times, 3)}
            onChange={(e) => put({ schedule: { kind: "weekly", times: Number(e.target.value) } })}
          >
            {[1, 2, 3, 4, 5, 6, 7].map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <div className="control">
        <span>Goal</span>
        <input
          type="number"
          aria-label="Goal"
          min={1}
          max={99}
          value={d.target}
          onChange={(e) =>
            put({ target: Math.min(99, Math.max(1, Math.floor(Number(e.target.value) || 1))) })
          }
        />
        <input
          aria-label="Unit"
          maxLength={16}
          placeholder={d.target === 1 ? "time" : "times"}
          value={d.unit}
          onChange={(e) => put({ unit: e.target.value })}
        />
      </div>
      <p className="note">{h.goalNote(d.target)}</p>
      <label className="control">
        <input
          type="checkbox"
          checked={d.reminder != null}
          onChange={(e) => put({ reminder: e.target.checked ? lastReminder.current : null })}
        />
        <span>Nudge me at</span>
        <input
          type="time"
          aria-label="Reminder time"
          disabled={d.reminder == null}
          value={hhmm(d.reminder ?? lastReminder.current)}
          onChange={(e) => {
            const m = /^(\d{2}):(\d{2})$/.exec(e.target.value);
            if (!m) return;
            lastReminder.current = Number(m[1]) * 60 + Number(m[2]);
            put({ reminder: lastReminder.current });
          }}
        />
      </label>
      {d.reminder != null ? (
        <p className="note">A pet brings it up from then until it's done, unless you're away or focusing.</p>
      ) : null}
      {error ? (
        <p className="habit-error" role="alert">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}

function Share({ view, onClose, toast, fail }) {
  const [names, setNames] = useState(true);
  const [weeks, setWeeks] = useState(53);
  const [busy, setBusy] = useState(false);
  const canvas = useRef(null);
  useLayoutEffect(() => {
    const c = canvas.current;
    const layout = h.pictureLayout(view, { weeks, names, side: false });
    drawPicture(c.getContext("2d"), layout, view, { weeks, look: lookOf(), side: null, address: null });
  }, [view, names, weeks]);
  const save = async () => {
    setBusy(true);
    try {
      const { bytes } = await pictureBytes(canvas.current);
      if ((await invoke("habits_share_save", bytes)) === true) toast("Saved.");
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  const copy = async () => {
    try {
      const { blob } = await pictureBytes(canvas.current);
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      toast("Copied. Paste it wherever you like.");
    } catch {
      toast("Couldn't copy the picture here. Save it instead.", true);
    }
  };
  return (
    <Dialog
      title="Share your habits"
      busy={busy}
      onClose={onClose}
      className="habit-share"
      actions={
        <>
          <button type="button" className="btn" onClick={copy}>
            Copy
          </button>
          <button type="button" className="btn primary" disabled={busy} onClick={save}>
            Save…
          </button>
        </>
      }
    >
      <canvas ref={canvas} className="habit-picture" width={h.PICTURE.width} height={h.PICTURE.height} />
      <label className="control">
        <input type="checkbox" checked={names} onChange={(e) => setNames(e.target.checked)} />
        <span>Show the habits' names</span>
      </label>
      <label className="control">
        <span>How far back</span>
        <select aria-label="How far back" value={weeks} onChange={(e) => setWeeks(Number(e.target.value))}>
          <option value={53}>A year</option>
          <option value={26}>Six months</option>
        </select>
      </label>
    </Dialog>
  );
}

// A bead that flies from the clicked control to today's cell, then a burst; the row is held meanwhile.
function flyBead(from, to, colour, finished, done) {
  const a = from.getBoundingClientRect();
  const b = to;
  const bead = document.createElement("span");
  bead.className = "habit-flying";
  bead.style.background = colour;
  bead.style.left = `${a.left + a.width / 2}px`;
  bead.style.top = `${a.top + a.height / 2}px`;
  document.body.append(bead);
  const move = bead.animate(
    [
      { transform: "translate(0, 0)" },
      { transform: `translate(${b.x - a.left - a.width / 2}px, ${b.y - a.top - a.height / 2}px)` },
    ],
    { duration: 420, easing: "cubic-bezier(.3,.7,.4,1)" },
  );
  move.onfinish = () => {
    bead.remove();
    done();
    const n = finished ? 10 : 5;
    for (let i = 0; i < n; i += 1) {
      const bit = document.createElement("span");
      bit.className = "habit-spark";
      bit.style.background = colour;
      bit.style.left = `${b.x}px`;
      bit.style.top = `${b.y}px`;
      document.body.append(bit);
      const angle = (2 * Math.PI * i) / n;
      const r = finished ? 22 : 12;
      bit
        .animate(
          [
            { transform: "translate(0,0)", opacity: 1 },
            { transform: `translate(${r * Math.cos(angle)}px, ${r * Math.sin(angle)}px)`, opacity: 0 },
          ],
          {
            duration: 360,
          },
        )
        .finished.finally(() => bit.remove());
    }
  };
  move.oncancel = () => {
    bead.remove();
    done();
  };
}

// Where today's cell of a row's board is on screen, or null when it is out of sight.
function todayCellPoint(row) {
  const c = document.querySelector(`.habit-row[data-id="${row.id}"] .habit-board`);
  if (!c) return null;
  const r = c.getBoundingClientRect();
  const pitch = Number(c.dataset.pitch);
  const index = h.text(row.cells).length - 1;
  const point = { x: r.right - pitch / 2, y: r.top + BOARD_TOP + pitch * 3 };
  const inView = r.bottom > 0 && r.top < window.innerHeight;
  return index >= 0 && inView ? point : null;
}

export function HabitsTab({ state, toast, fail, updateSettings }) {
  const toastError = useRef(null);
  toastError.current = (text) => toast(text, true);
  const habits = habitStore(toastError);
  const { view, held } = useSyncExternalStore(habits.subscribe, habits.get);
  const [dialog, setDialog] = useState(null);
  const list = useRef(null);
  const width = useWidth(list, Boolean(view && state.settings));
  const settings = state.settings ?? {};
  const sound = settings.habits?.sound === true;
  const theme = settings.theme;

  useEffect(() => {
    habits.load();
  }, [habits]);

  if (!view || !state.settings) return <div className="habits" />;
  const weekStart = h.weekStartOf(view);
  const rows = h.activeRows(view).map((r) => held[r.id] ?? r);
  const today = h.todayLine(view);

  const ctl = {
    act: (action) => habits.act(action),
    async checkIn(row, element, count = h.quickCount(row)) {
      const before = habits.get().view;
      const adding = count > h.num(row.todayCount);
      if (adding && sound) playClick(Math.min(1, count / h.targetOf(row)));
      const target = adding && element && !prefersReducedMotion() ? todayCellPoint(row) : null;
      if (target) habits.hold(row.id, row);
      const after = await habits.act({ type: "set", id: row.id, day: view.today, count });
      if (!after) return habits.release(row.id);
      const outcome = h.checkInOutcome(before, after, row.id, adding);
      if (outcome.finished && sound) playChime();
      if (target)
        flyBead(element, target, h.safeColour(row.colour), outcome.finished, () => habits.release(row.id));
      window.dispatchEvent(new CustomEvent("habit-check-in", { detail: outcome }));
    },
    checkMenu(e, row) {
      e.preventDefault();
      e.stopPropagation();
      popupMenu(h.checkMenu(row), (choice) => {
        const action = h.checkChoice(row, view, choice);
        if (!action) return;
        if (action.type === "set") ctl.checkIn(row, null, action.count);
        else habits.act(action);
      }).catch(fail);
    },
    cell(row, info) {
      const count = h.cellClickCount(row, info);
      if (info.key === view.today) return ctl.checkIn(row, null, count);
      if (count > 0 && sound) playClick(1);
      return habits.act({ type: "set", id: row.id, day: info.key, count });
    },
    cellMenu(row, info) {
      popupMenu(h.cellMenu(row, info), (choice) => {
        const action = h.cellChoice(row, info, choice);
        if (action) habits.act(action);
      }).catch(fail);
    },
    rowMenu(e, row, index, count) {
      e.preventDefault();
      e.stopPropagation();
      popupMenu(h.rowMenu(index, count), (choice) => {
        if (choice === "edit") setDialog({ kind: "edit", draft: h.editDraft(row) });
        if (choice === "up" || choice === "down")
          habits.act({ type: "move", id: row.id, up: choice === "up" });
        if (choice === "archive") habits.act({ type: "archive", id: row.id, on: true });
        if (choice === "delete") ctl.askDelete(row);
      }).catch(fail);
    },
    askDelete: (row) => setDialog({ kind: "delete", row }),
    newHabit(idea = null) {
      if (h.activeRows(view).length >= h.MAX_ACTIVE) return toast(h.FULL_TEXT, true);
      return setDialog({ kind: "edit", draft: h.newDraft(view, idea) });
    },
  };
  const close = () => setDialog(null);
  const setIn = (group, key, value) => updateSettings(groupPatch(settings, group, key, value));

  return (
    <div className="habits">
      <div className="habits-bar">
        <button type="button" className="btn primary" onClick={() => ctl.newHabit()}>
          New habit
        </button>
        <button
          type="button"
          className="btn"
          onClick={() => (rows.length ? setDialog({ kind: "share" }) : toast(h.NO_HABIT_TEXT, true))}
        >
          Share…
        </button>
        {today ? <span className="habits-today">{today}</span> : null}
        <button
          type="button"
          className="icon-btn habits-gear"
          aria-label="Habits settings"
          title="Habits settings"
          onClick={() => setDialog({ kind: "settings" })}
        >
          <PixelIcon name="settings" />
        </button>
      </div>
      {rows.length ? <Shelf rows={rows} ctl={ctl} /> : null}
      <div ref={list} className="habits-list">
        {rows.length ? (
          <ul>
            {rows.map((row, i) => (
              <HabitRow
                key={row.id}
                row={row}
                index={i}
                count={rows.length}
                weekStart={weekStart}
                width={width}
                theme={theme}
                ctl={ctl}
              />
            ))}
          </ul>
        ) : (
          <Ideas ctl={ctl} />
        )}
      </div>
      <Archived rows={h.archivedRows(view)} ctl={ctl} />
      {dialog?.kind === "edit" ? (
        <Editor initial={dialog.draft} weekStart={weekStart} onSave={(d) => habits.save(d)} onClose={close} />
      ) : null}
      {dialog?.kind === "delete" ? (
        <Dialog
          title="Delete habit"
          alert
          onClose={close}
          actions={
            <>
              <button
                type="button"
                className="btn danger"
                onClick={() => {
                  close();
                  habits.act({ type: "delete", id: dialog.row.id });
                }}
              >
                Delete
              </button>
              <button type="button" className="btn" onClick={close}>
                Cancel
              </button>
            </>
          }
        >
          <p>{h.deleteQuestion(dialog.row)}</p>
        </Dialog>
      ) : null}
      {dialog?.kind === "settings" ? (
        <Dialog title="Habits settings" onClose={close} className="habits-settings">
          <HabitsSettings s={settings} setIn={setIn} />
        </Dialog>
      ) : null}
      {dialog?.kind === "share" ? <Share view={view} onClose={close} toast={toast} fail={fail} /> : null}
    </div>
  );
}
