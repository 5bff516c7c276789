// The Time tab: how far through the day, week, month, quarter and year it is, under a sky that
// follows the hour, with a pet. It draws once a minute on the minute, and not at all while hidden.
import { useEffect, useRef, useState } from "react";

import { PixelIcon } from "../../shared/PixelIcon.jsx";
import { localeFacts } from "../../shared/duration.js";
import { Dialog } from "../Dialog.jsx";
import { groupPatch } from "../settings.js";
import { TimePage } from "../SettingsTab.jsx";
import { drawCell, loadSheet, sheetLayout } from "../sheet.js";
import { skyAt, timeLines, timePet, toggledTitle, untilNextMinute } from "./spans.js";
import "./time.css";

// The current time, again at each minute's turn while the page is visible. A clock step or a
// resume shows at the next turn.
export function useMinuteClock(clock = Date.now) {
  const [now, setNow] = useState(clock);
  useEffect(() => {
    let timer = null;
    const schedule = () => {
      clearTimeout(timer);
      timer = null;
      if (document.hidden) return;
      timer = setTimeout(() => {
        setNow(clock());
        schedule();
      }, untilNextMinute(clock()));
    };
    const onVisible = () => {
      if (!document.hidden) setNow(clock());
      schedule();
    };
    schedule();
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [clock]);
  return now;
}

const PET_SCALE = 1;

// The pet's idle pose from its sheet; nothing when the sheet doesn't load.
function TimePetPicture({ pet }) {
  const canvas = useRef(null);
  const [failed, setFailed] = useState(false);
  const layout = sheetLayout(pet);
  useEffect(() => {
    let gone = false;
    let sheet = null;
    setFailed(false);
    loadSheet(pet.sheetUrl)
      .then((bitmap) => {
        sheet = bitmap;
        const c = canvas.current;
        if (gone || !c) return;
        const ctx = c.getContext("2d");
        ctx.clearRect(0, 0, c.width, c.height);
        drawCell(ctx, bitmap, layout, layout.cell(0, 0), 0, 0, PET_SCALE);
      })
      .catch(() => !gone && setFailed(true));
    return () => {
      gone = true;
      sheet?.close?.();
    };
  }, [pet.sheetUrl]); // eslint-disable-line react-hooks/exhaustive-deps
  return (
    <figure className="time-pet">
      {failed ? null : (
        <canvas
          ref={canvas}
          width={layout.cellW * PET_SCALE}
          height={layout.cellH * PET_SCALE}
          aria-hidden="true"
        />
      )}
      <figcaption dir="auto">{pet.displayName ?? ""}</figcaption>
    </figure>
  );
}

function Sky({ now }) {
  const sky = skyAt(now);
  return (
    <div className={`time-sky ${sky.phase}`} aria-hidden="true">
      <span className="time-sun" style={{ left: `calc(24px + (100% - 48px) * ${sky.sun.toFixed(3)})` }} />
      <span className="time-star s1" />
      <span className="time-star s2" />
      <span className="time-star s3" />
    </div>
  );
}

function PetChoice({ pets, value, onChange }) {
  const current = value?.kind === "pet" ? `pet:${value.key}` : (value?.kind ?? "auto");
  const pick = (v) => onChange(v.startsWith("pet:") ? { kind: "pet", key: v.slice(4) } : { kind: v });
  return (
    <section className="settings-group">
      <h2>Pet</h2>
      <label className="control time-pet-choice">
        <span>Shown with the time</span>
        <select value={current} onChange={(e) => pick(e.target.value)}>
          <option value="auto">The first pet out</option>
          <option value="hidden">None</option>
          {pets.map((p) => (
            <option key={p.key} value={`pet:${p.key}`}>
              {p.displayName ?? p.key}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}

export function TimeTab({ state, updateSettings, clock }) {
  const now = useMinuteClock(clock);
  const [dialog, setDialog] = useState(false);
  const s = state.settings ?? {};
  const t = s.time ?? {};
  const lines = timeLines(now, t.weekStart, localeFacts());
  const pet = timePet(t.pet, state.pets, state.instances);
  const setIn = (group, key, value) => updateSettings(groupPatch(s, group, key, value));

  return (
    <div className="time">
      <Sky now={now} />
      <div className="time-head">
        {pet ? <TimePetPicture key={pet.key} pet={pet} /> : null}
        <button
          type="button"
          className="icon-btn time-settings"
          aria-label="Time settings"
          title="Time settings"
          onClick={() => setDialog(true)}
        >
          <PixelIcon name="settings" />
        </button>
      </div>
      <ul className="time-lines">
        {lines.map((l) => {
          const chosen = t.title === l.kind;
          return (
            <li key={l.kind}>
              <button
                type="button"
                className={`time-line${chosen ? " chosen" : ""}`}
                aria-pressed={chosen}
                title={
                  chosen
                    ? "Shown beside the tray icon. Click to hide it there."
                    : "Click to show it beside the tray icon."
                }
                onClick={() => setIn("time", "title", toggledTitle(t.title ?? null, l.kind))}
              >
                <span className="time-text">{l.text}</span>
                <span
                  className="time-bar"
                  role="progressbar"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={Math.floor(l.fraction * 100)}
                >
                  <span className="time-fill" style={{ width: `${l.fraction * 100}%` }} />
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      {dialog ? (
        <Dialog title="Time" onClose={() => setDialog(false)} className="time-dialog">
          <TimePage s={s} setIn={setIn} />
          <PetChoice
            pets={Array.isArray(state.pets) ? state.pets : []}
            value={t.pet}
            onChange={(v) => setIn("time", "pet", v)}
          />
        </Dialog>
      ) : null}
    </div>
  );
}
