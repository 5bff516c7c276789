// The status bar along the bottom of the window, on every tab.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

import { platform } from "../bridge/platform.js";
import { PixelIcon } from "../shared/PixelIcon.jsx";
import { invoke, popupMenu, sayIfMissing, useEvents } from "./bridge.js";
import { dndItems, importMenu, petsMenu } from "./menus.js";
import { useGameView } from "./quest/useGameView.js";
import { dndChip, goldChip, msToNextTick, petsChip, timerChip, updateChip } from "./texts.js";

const nowSeconds = () => Math.floor(Date.now() / 1000);

// A chip shows its short text when the bar is crowded; its accessible name stays the whole text.
function Chip({ icon, text, short, compact, tooltip, onClick, className = "", caret = false, ...rest }) {
  const shown = compact && short ? short : text;
  return (
    <button
      type="button"
      className={`chip ${className}`.trim()}
      title={tooltip}
      aria-label={shown === text ? undefined : text}
      onClick={onClick}
      {...rest}
    >
      {icon ? <PixelIcon name={icon} /> : null}
      <span className="chip-text">{shown}</span>
      {caret ? <PixelIcon name="caret" className="caret" /> : null}
    </button>
  );
}

function ImportButton({ zarvoDir, dispatch, fail }) {
  const report = (r) => dispatch({ type: "report", report: r });
  const importDialog = (folder) => invoke("import_dialog", { folder }).then(report, fail);
  const choose = (id) => {
    if (id === "files") importDialog(false);
    else if (id === "folder") importDialog(true);
    else if (id === "url") dispatch({ type: "url-dialog", open: true });
    else if (id === "rescan") invoke("rescan").catch(sayIfMissing(fail));
    else if (id === "open-zarvo") invoke("open_external", { target: "zarvo-folder" }).catch(fail);
  };
  return (
    <div className="split">
      <button type="button" className="btn split-main" onClick={() => importDialog(false)}>
        <PixelIcon name="import" />
        <span>Import…</span>
      </button>
      <button
        type="button"
        className="btn split-more"
        aria-label="More import options"
        title="More import options"
        onClick={() => popupMenu(importMenu(zarvoDir), choose).catch(fail)}
      >
        <PixelIcon name="caret" />
      </button>
    </div>
  );
}

// Counts down (or up) on whole seconds while something runs.
function TimerChip({ dispatch }) {
  const [view, setView] = useState(null);
  const [now, setNow] = useState(Date.now);
  useEvents({ "buddy-changed": setView }, []);
  useEffect(() => {
    invoke("buddy_view").then(setView, () => {});
  }, []);
  const chip = timerChip(view, now);
  useEffect(() => {
    if (!chip) return undefined;
    const timer = setTimeout(() => setNow(Date.now()), msToNextTick(view, Date.now()));
    return () => clearTimeout(timer);
  }, [chip?.text, view, now]);
  if (!chip) return null;
  return (
    <Chip
      icon="timer"
      text={chip.text}
      tooltip={chip.tooltip}
      onClick={() => dispatch({ type: "open-tab", request: "today" })}
    />
  );
}

function GoldChip({ settings, dispatch }) {
  const { view } = useGameView(true);
  const chip = goldChip(view, settings);
  if (!chip) return null;
  return (
    <Chip
      icon="gold"
      className="gold-chip"
      text={chip.text}
      tooltip={chip.tooltip}
      onClick={() => dispatch({ type: "open-tab", request: "quest" })}
    />
  );
}

function appAction(fail) {
  return (action) => invoke("app_action", { action }).catch(fail);
}

function DndChip({ run, settings, fail, compact }) {
  const [now, setNow] = useState(nowSeconds);
  useEffect(() => {
    if (!run.dndUntil) return undefined;
    setNow(nowSeconds());
    const timer = setInterval(() => setNow(nowSeconds()), 30000);
    return () => clearInterval(timer);
  }, [run.dndUntil]);
  const chip = dndChip(run, settings, now);
  if (!chip) return null;
  return (
    <Chip
      icon="moon"
      className="dnd-chip"
      text={chip.text}
      short={chip.short}
      compact={compact}
      tooltip={chip.tooltip}
      caret
      aria-haspopup="menu"
      onClick={() => popupMenu(dndItems(run, nowSeconds()), appAction(fail)).catch(fail)}
    />
  );
}

function UpdateChip({ update, dispatch, compact }) {
  const chip = updateChip(update);
  if (!chip) return null;
  if (!chip.button)
    return (
      <span className="chip static" role="status" aria-label={chip.text}>
        <PixelIcon name="update" />
        <span className="chip-text">{compact ? chip.short : chip.text}</span>
      </span>
    );
  return (
    <Chip
      icon="update"
      className="accent"
      text={chip.text}
      short={chip.short}
      compact={compact}
      tooltip={chip.tooltip}
      onClick={() => dispatch({ type: "open-update-dialog" })}
    />
  );
}

// Whether the bar's texts overflow it, and by how many pixels.
function overflow(bar) {
  let extra = Math.max(0, bar.scrollWidth - bar.clientWidth);
  for (const text of bar.querySelectorAll(".chip-text"))
    extra += Math.max(0, text.scrollWidth - text.clientWidth);
  return extra;
}

// The short texts take over while the whole ones do not fit, and give way again once the window
// is wide enough for them.
function useCompact(bar, content) {
  const [compact, setCompact] = useState(false);
  const needed = useRef(0);
  useLayoutEffect(() => {
    needed.current = 0;
    setCompact(false);
  }, [content]);
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el) return undefined;
    const check = () => {
      if (!compact) {
        const extra = overflow(el);
        if (extra > 0) {
          needed.current = el.clientWidth + extra;
          setCompact(true);
        }
      } else if (el.clientWidth >= needed.current) {
        setCompact(false);
      }
    };
    check();
    // The window's width, and chips that come and go on their own (timer, gold).
    const resized = new ResizeObserver(check);
    resized.observe(el);
    const changed = new MutationObserver(check);
    changed.observe(el, { childList: true, subtree: true, characterData: true });
    return () => {
      resized.disconnect();
      changed.disconnect();
    };
  }, [bar, compact, content]);
  return compact;
}

export function StatusBar({ state, dispatch, fail }) {
  const { run, settings, instances } = state;
  const pets = petsChip(instances.length, run);
  const bar = useRef(null);
  const compact = useCompact(
    bar,
    `${state.tab === "gallery"}|${state.update.state}|${pets.text}|${run.dndUntil}|${run.inCall}`,
  );
  const openPetsMenu = () =>
    popupMenu(
      petsMenu(run, settings, instances.length, nowSeconds(), platform.hidePetsAccelerator),
      appAction(fail),
    ).catch(fail);
  return (
    <footer className={`statusbar${compact ? " compact" : ""}`} ref={bar}>
      <ImportButton zarvoDir={state.zarvoDir} dispatch={dispatch} fail={fail} />
      {state.tab !== "gallery" ? (
        <button
          type="button"
          className="link"
          onClick={() => dispatch({ type: "open-tab", request: "gallery" })}
        >
          Get more pets
        </button>
      ) : null}
      <span className="spacer" />
      <UpdateChip update={state.update} dispatch={dispatch} compact={compact} />
      <TimerChip dispatch={dispatch} />
      <DndChip run={run} settings={settings} fail={fail} compact={compact} />
      <GoldChip settings={settings} dispatch={dispatch} />
      <Chip
        icon="pets"
        className="pets-chip"
        text={pets.text.slice(0, -2)}
        short={pets.short.slice(0, -2)}
        compact={compact}
        aria-label={pets.text}
        tooltip={pets.tooltip}
        caret
        aria-haspopup="menu"
        onClick={openPetsMenu}
      />
    </footer>
  );
}
