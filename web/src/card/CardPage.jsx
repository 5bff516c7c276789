// The card beside a pet: either the pet's hover view or a nudge bubble whose tail points at the pet.
// It draws nothing until the program sends "show" or "nudge"; the window is shown and hidden by the
// program. Names, kinds and nudge texts came from outside and are drawn as text.
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";

import { Channel, invoke } from "../bridge/core.js";
import { applyMotion, applyTheme } from "../shared/look.js";
import { NudgeContent } from "../shared/NudgeContent.jsx";
import { Hearts, Meter } from "../shared/CareBits.jsx";
import { moodLabel } from "../shared/care.js";
import {
  badgeText,
  INITIAL,
  noticeTimer,
  onCardMessage,
  NOTICE_MS,
} from "./hover.js";

const act = (action) => invoke("card_action", { action }).catch(() => {});
const CLOSE_HINT = "tap the pet to bring it back";
const SHOW_TIME_AFTER_S = 120;

function reducer(state, event) {
  if (event.type === "clearNotice") return { ...state, notice: null };
  return onCardMessage(state, event.message);
}

export function CardPage() {
  const [state, dispatch] = useReducer(reducer, INITIAL);
  const [noticeSeq, setNoticeSeq] = useState(0);

  useEffect(() => {
    let stopMotion = () => {};
    const channel = new Channel((m) => {
      if (m?.type === "show" || m?.type === "nudge") applyTheme(m.theme);
      if (m?.type === "show") {
        stopMotion();
        stopMotion = applyMotion(m.motion);
      }
      if (m?.type === "notice") setNoticeSeq((n) => n + 1);
      dispatch({ type: "message", message: m });
    });
    invoke("card_init", { channel }).catch((e) => console.error("card_init", e));
    return () => stopMotion();
  }, []);

  // A notice stays NOTICE_MS; a newer one starts the wait again.
  const timer = useRef(null);
  if (timer.current === null) timer.current = noticeTimer(() => dispatch({ type: "clearNotice" }));
  useEffect(() => {
    if (noticeSeq > 0) timer.current.shown();
  }, [noticeSeq]);
  useEffect(() => () => timer.current.stop(), []);

  if (state.bubble) return <Bubble bubble={state.bubble} />;
  if (state.view) return <HoverView view={state.view} notice={state.notice} />;
  return null;
}

// ---- the nudge bubble ----------------------------------------------------------------------------------

export function Bubble({ bubble }) {
  const { nudge, tailX, below } = bubble;
  const box = useRef(null);
  const now = useNow(nudge?.since);

  // Measured once for each nudge and place, and again whenever its height changes.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return undefined;
    let last = null;
    const fit = () => {
      const height = Math.ceil(el.getBoundingClientRect().height);
      if (height === last) return;
      last = height;
      invoke("card_fit", { height }).catch(() => {});
    };
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(el);
    document.fonts?.ready.then(fit);
    return () => observer.disconnect();
  }, [nudge, tailX, below]);

  return (
    <div ref={box} className={below ? "bubble-box below" : "bubble-box"}>
      <div className="bubble-body">
        <NudgeContent nudge={nudge} nowSeconds={now} classPrefix="bubble" closeHint={CLOSE_HINT} />
        <Tail left={(Number.isFinite(tailX) ? tailX : 20) - 9} />
      </div>
    </div>
  );
}

// Seconds now; once more when the nudge passes the age at which its time is shown.
function useNow(since) {
  const [now, setNow] = useState(() => Math.floor(Date.now() / 1000));
  useEffect(() => {
    if (typeof since !== "number") return undefined;
    const wait = (since + SHOW_TIME_AFTER_S + 1) * 1000 - Date.now();
    if (wait <= 0) return undefined;
    const t = setTimeout(() => setNow(Math.floor(Date.now() / 1000)), wait);
    return () => clearTimeout(t);
  }, [since]);
  return Math.max(now, Math.floor(Date.now() / 1000));
}

// 14 × 8: the outline, with the body's face colour 6 deep inside it, overlapping the body's edge.
const TAIL_OUTLINE = "M0 0h14v2h-1v1h-1v1h-1v1h-1v1h-1v1h-1v1h-2v-1h-1v-1h-1v-1h-1v-1h-1v-1h-1v-1h-1z";
const TAIL_FACE = "M2 0h10v2h-1v1h-1v1h-1v1h-1v1h-2v-1h-1v-1h-1v-1h-1v-1h-1z";

function Tail({ left }) {
  return (
    <svg
      className="bubble-tail"
      width="14"
      height="8"
      viewBox="0 0 14 8"
      shapeRendering="crispEdges"
      style={{ left }}
    >
      <path className="tail-line" d={TAIL_OUTLINE} />
      <path className="tail-face" d={TAIL_FACE} />
    </svg>
  );
}

// ---- the hover view -----------------------------------------------------------------------------------

export function HoverView({ view, notice }) {
  const { pet, instance, needs, care, level, tier } = view;
  const badge = badgeText(level, tier, pet);
  const showCare = care === true && needs !== null && typeof needs === "object";
  const asleep = showCare && needs.asleep === true;
  return (
    <div className={care === true ? "hover" : "hover plain"}>
      <div className="hover-title">
        <span className="hover-name">{String(pet?.displayName ?? "")}</span>
        {badge ? <span className="hover-badge">{badge}</span> : null}
      </div>
      {showCare ? <CareBlock needs={needs} asleep={asleep} /> : null}
      <div className="hover-tools">
        <button type="button" className="btn" onClick={() => act({ type: "wave" })}>
          Wave
        </button>
        {care === true ? null : (
          <button type="button" className="btn" onClick={() => act({ type: "jump" })}>
            Jump
          </button>
        )}
        <button
          type="button"
          className={instance?.stay === true ? "btn pressed" : "btn"}
          title="Stay in one spot"
          aria-pressed={instance?.stay === true}
          onClick={() => act({ type: "stay" })}
        >
          Stay
        </button>
        <button type="button" className="btn" title="Send home" onClick={() => act({ type: "home" })}>
          Home
        </button>
        <button type="button" className="btn" title="Open Tumbleden" onClick={() => act({ type: "open" })}>
          ⋯
        </button>
      </div>
      {care === true ? null : <p className="hover-note">Pet care is off. Turn it on in Settings.</p>}
      {notice ? (
        <div className="hover-notice" role="status" style={{ animationDuration: `${NOTICE_MS}ms` }}>
          {notice}
        </div>
      ) : null}
    </div>
  );
}

function CareBlock({ needs, asleep }) {
  return (
    <>
      <div className="hover-mood">
        <Hearts bond={needs.bond} />
        <span className="mood">{moodLabel(needs)}</span>
      </div>
      <div className="hover-meters">
        <Meter name="Food" value={needs.food} />
        <Meter name="Energy" value={needs.energy} />
        <Meter name="Fun" value={needs.fun} />
      </div>
      <div className="hover-row">
        {["snack", "meal", "treat"].map((food) => (
          <button
            type="button"
            key={food}
            className="btn"
            disabled={asleep}
            onClick={() => act({ type: "feed", food })}
          >
            {food[0].toUpperCase() + food.slice(1)}
          </button>
        ))}
      </div>
      <div className="hover-row">
        <button type="button" className="btn" disabled={asleep} onClick={() => act({ type: "play" })}>
          Play
        </button>
        {asleep ? (
          <button type="button" className="btn" onClick={() => act({ type: "wake" })}>
            Wake up
          </button>
        ) : (
          <button type="button" className="btn" onClick={() => act({ type: "sleep" })}>
            Nap
          </button>
        )}
      </div>
    </>
  );
}
