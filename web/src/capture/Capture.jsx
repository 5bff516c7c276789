import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { invoke } from "../bridge/core.js";
import { listen } from "../bridge/event.js";
import { setLocaleFacts } from "../shared/duration.js";
import { MAX_LINE, candidateChip, candidateCommand, parseCapture } from "../shared/quickentry.js";
import { HIDE_DELAY_MS, keyEffect, makeAdder, stepIndex } from "./box.js";

const HINT = "Tab: next · Enter: add · Esc: close";
const PLACEHOLDER = "Task, 5 min tea, 15:00 call Ada, 330 ml, note: …";

function applyTheme(theme) {
  if (theme === "light" || theme === "dark") document.documentElement.setAttribute("data-theme", theme);
  else document.documentElement.removeAttribute("data-theme");
}

export function Capture() {
  const [text, setText] = useState("");
  const [index, setIndex] = useState(0);
  const [status, setStatus] = useState({ kind: "idle" });
  const [start, setStart] = useState(null);
  const field = useRef(null);
  const hideTimer = useRef(null);
  const adder = useMemo(() => makeAdder(({ command, args }) => invoke(command, args)), []);

  const loadStart = useCallback(() => {
    invoke("capture_init")
      .then((data) => {
        setLocaleFacts(data?.locale);
        applyTheme(data?.theme);
        setStart(data);
      })
      .catch(() => {});
  }, []);

  const hide = useCallback(() => {
    adder.unlock();
    clearTimeout(hideTimer.current);
    hideTimer.current = null;
    setText("");
    setIndex(0);
    setStatus({ kind: "idle" });
    invoke("capture_hide").catch(() => {});
  }, [adder]);

  useEffect(() => {
    loadStart();
    const stop = listen("capture-show", () => {
      loadStart();
      field.current?.focus();
      field.current?.select();
    });
    const onBlur = () => {
      if (adder.busy) return;
      invoke("capture_blur")
        .then((keep) => !keep && hide())
        .catch(() => hide());
    };
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("blur", onBlur);
      stop.then((f) => f()).catch(() => {});
    };
  }, [adder, hide, loadStart]);

  // Read afresh on every draw: "now" moves, and so do the water settings.
  const context = start ? { now: new Date(), water: start.water ?? {}, locale: start.locale ?? {} } : null;
  const candidates = context ? parseCapture(text, context) : [];
  const current = candidates.length ? candidates[index % candidates.length] : null;
  const chip = current ? candidateChip(current, context) : null;

  const add = () => {
    if (!current || !start) return;
    adder.add(candidateCommand(current), {
      onStart: () => setStatus({ kind: "busy" }),
      onDone: () => {
        setText("");
        setIndex(0);
        setStatus({ kind: "added" });
        clearTimeout(hideTimer.current);
        hideTimer.current = setTimeout(hide, HIDE_DELAY_MS);
      },
      onFail: (message) => {
        setStatus({ kind: "error", message });
        field.current?.focus();
      },
    });
  };

  const onKeyDown = (e) => {
    const effect = keyEffect(e);
    if (!effect) return;
    e.preventDefault();
    if (effect === "next" || effect === "previous")
      setIndex((i) =>
        stepIndex(i % Math.max(candidates.length, 1), effect === "next" ? 1 : -1, candidates.length),
      );
    else if (effect === "add") add();
    else hide();
  };

  const statusText = status.kind === "added" ? "Added ✓" : status.kind === "error" ? status.message : HINT;

  return (
    <div className="capture">
      <input
        ref={field}
        className="capture-field"
        type="text"
        value={text}
        maxLength={MAX_LINE}
        placeholder={PLACEHOLDER}
        aria-label="Quick capture"
        spellCheck={false}
        autoFocus
        onChange={(e) => {
          adder.unlock();
          setText(e.target.value);
          setIndex(0);
          setStatus({ kind: "idle" });
        }}
        onKeyDown={onKeyDown}
      />
      <div className="capture-row">
        {chip ? (
          <span className="capture-chip">
            {chip.head}
            {chip.free ? <span className="capture-free">{chip.free}</span> : null}
          </span>
        ) : null}
        <span
          className={`capture-status${status.kind === "error" ? " is-error" : ""}`}
          title={status.kind === "error" ? status.message : undefined}
        >
          {statusText}
        </span>
      </div>
    </div>
  );
}
