// The notch island: the black shape around the notch with its ears, opening into the Today glance
// or a nudge. It draws nothing until notch_init answers with a view.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { Channel, invoke } from "../bridge/core.js";
import { setLocaleFacts } from "../shared/duration.js";
import { GlancePanel } from "../shared/GlancePanel.jsx";
import { applyMotion } from "../shared/look.js";
import { NudgeContent } from "../shared/NudgeContent.jsx";
import { PixelIcon } from "../shared/PixelIcon.jsx";
import {
  createFitter,
  earWidthFor,
  ears,
  isOpen,
  isPaused,
  MIN_EAR,
  msToNextTick,
  shapeOf,
  statusText,
} from "./island.js";

// A closing island keeps its last content this long, fading it out while it shrinks.
const LINGER_MS = 340;
const CLOSE_HINT = "click the sign beside the notch to bring it back";

const notchAction = (action) => invoke("notch_action", { action }).catch(() => {});

// What the user's close means for what is shown.
function closeWhatIsOpen(view) {
  if (view?.open?.kind === "nudge") invoke("buddy_action", { action: { type: "close" } }).catch(() => {});
  else if (view?.open?.kind === "panel") notchAction({ type: "close" });
}

function Ear({ side, ear, view, nowMs, earRef }) {
  if (!ear) return <div className={`ear ${side}`} />;
  let content = null;
  if (ear.kind === "badge")
    content = (
      <button
        type="button"
        className="ear-badge"
        title="Bring back what's waiting"
        aria-label="Bring back what's waiting"
        onClick={() => notchAction({ type: "reopen" })}
      >
        <PixelIcon name={ear.icon} />
      </button>
    );
  else if (ear.kind === "time")
    content = (
      <>
        {ear.icon ? <PixelIcon name={ear.icon} /> : null}
        <span className={isPaused(view.status) ? "ear-time paused" : "ear-time"}>
          {statusText(view.status, nowMs)}
        </span>
      </>
    );
  else if (ear.kind === "alert") content = <span className={`ear-alert ${ear.tone}`}>{ear.text}</span>;
  else content = <PixelIcon name={ear.icon} />;
  return (
    <div className={`ear ${side}`}>
      <div className="ear-content" ref={earRef}>
        {content}
      </div>
    </div>
  );
}

export function NotchPage() {
  const [view, setView] = useState(null);
  const [glance, setGlance] = useState(null);
  const [shape, setShape] = useState(null);
  const [contentHeight, setContentHeight] = useState(null);
  const [earWidth, setEarWidth] = useState(MIN_EAR);
  const [nowMs, setNowMs] = useState(() => Date.now());
  const [shown, setShown] = useState(null); // {kind, nudge?, leaving}
  const viewRef = useRef(null);
  viewRef.current = view;
  const leftEar = useRef(null);
  const rightEar = useRef(null);
  const content = useRef(null);
  const fitter = useMemo(() => createFitter({ fit: (f) => invoke("notch_fit", f), draw: setShape }), []);

  useEffect(() => {
    let stopMotion = () => {};
    const motion = (m) => {
      stopMotion();
      stopMotion = applyMotion(m);
    };
    const channel = new Channel((m) => {
      if (m?.type === "view") setView(m.view);
      else if (m?.type === "motion") motion(m.motion);
      else if (m?.type === "glance") {
        setLocaleFacts(m.glance?.locale);
        setGlance(m.glance);
      }
    });
    invoke("notch_init", { channel }).then(
      (answer) => {
        if (answer == null) return;
        motion(answer.motion);
        setShape(shapeOf({ ...answer.view, open: { kind: "closed" } }, MIN_EAR, 0));
        setView(answer.view);
      },
      (e) => console.error("notch_init", e),
    );
    const onKey = (e) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      closeWhatIsOpen(viewRef.current);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      stopMotion();
    };
  }, []);

  // The content below the notch; a closing island keeps the last one for a moment.
  const openKind = view?.open?.kind ?? "closed";
  useEffect(() => {
    if (openKind === "panel") setShown({ kind: "panel", leaving: false });
    else if (openKind === "nudge") setShown({ kind: "nudge", nudge: view.open.nudge, leaving: false });
    else {
      setShown((s) => (s ? { ...s, leaving: true } : s));
      const timer = setTimeout(() => setShown(null), LINGER_MS);
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [openKind, view?.open?.nudge]);

  useLayoutEffect(() => {
    const el = content.current;
    if (!el || !shown || shown.leaving) return undefined;
    const measure = () => setContentHeight(Math.ceil(el.getBoundingClientRect().height));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown]);
  useEffect(() => {
    if (!isOpen(view)) setContentHeight(null);
  }, [view]);

  // The ears' time ticks on the whole seconds of what it counts.
  useEffect(() => {
    const wait = msToNextTick(view?.status, nowMs);
    if (wait == null) return undefined;
    const timer = setTimeout(() => setNowMs(Date.now()), wait);
    return () => clearTimeout(timer);
  }, [view?.status, nowMs]);

  useLayoutEffect(() => {
    const widest = Math.max(
      leftEar.current?.getBoundingClientRect().width ?? 0,
      rightEar.current?.getBoundingClientRect().width ?? 0,
    );
    const next = earWidthFor(widest);
    if (next !== earWidth) setEarWidth(next);
  });

  // Fit the window to each new shape; an open island waits for its content's height.
  const open = isOpen(view);
  useEffect(() => {
    if (!view || (open && contentHeight == null)) return;
    fitter.change(shapeOf(view, earWidth, open ? contentHeight : 0));
  }, [view, open, contentHeight, earWidth, fitter]);

  if (!view || !shape) return null;
  const { left, right } = ears(view);
  const earsShown = !open && (left || right);
  const style = {
    "--w": `${shape.w}px`,
    "--h": `${shape.h}px`,
    "--r": `${shape.r}px`,
    "--s": `${shape.s}px`,
    "--notch-w": `${view.notchW}px`,
    "--notch-h": `${view.notchH}px`,
    "--ear": `${earWidth}px`,
  };
  const closing = shape.h <= view.notchH;
  return (
    <div className={closing ? "island closing" : "island"} style={style}>
      <div className="shoulder left" />
      <div className="shoulder right" />
      {earsShown ? (
        <>
          <Ear side="left" ear={left} view={view} nowMs={nowMs} earRef={leftEar} />
          <Ear side="right" ear={right} view={view} nowMs={nowMs} earRef={rightEar} />
        </>
      ) : null}
      <button
        type="button"
        className="notch-button"
        aria-label={open ? "Close" : "Open Today at a glance"}
        title={open ? "Close" : "Open Today at a glance"}
        onClick={() => (open ? closeWhatIsOpen(view) : notchAction({ type: "open" }))}
      />
      {shown ? (
        <div
          className={shown.leaving ? "island-content leaving" : "island-content"}
          key={shown.kind}
          ref={content}
        >
          {shown.kind === "panel" && glance ? (
            <GlancePanel
              glance={glance}
              onHold={(on) => notchAction({ type: "hold", on })}
              onOpenToday={() => notchAction({ type: "openApp", tab: "today" })}
            />
          ) : null}
          {shown.kind === "nudge" && shown.nudge ? (
            <NudgeContent nudge={shown.nudge} nowSeconds={Math.floor(nowMs / 1000)} closeHint={CLOSE_HINT} />
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
