// The Today flyout: the glance beside the tray icon, with a tip when the icon is tucked away. It
// shows nothing until the program sends "open"; each opening's content stays held until the
// window has been placed for it.
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";

import { Channel, invoke } from "../bridge/core.js";
import { setLocaleFacts } from "../shared/duration.js";
import { GlancePanel } from "../shared/GlancePanel.jsx";
import { applyMotion, applyTheme } from "../shared/look.js";
import { initialReveal, reveal, REVEAL_AFTER_MS, startsRevealTimer } from "./reveal.js";

const flyoutAction = (type) => invoke("flyout_action", { action: { type } }).catch(() => {});

const TIP =
  "The paw is hidden under ^, so the time left doesn't show. To keep it on the taskbar, turn " +
  "Tumbleden on under Other system tray icons.";

export function FlyoutPage() {
  const [content, setContent] = useState(null); // {seq, glance, tip}
  const [revealed, dispatch] = useReducer(reveal, initialReveal);
  const revealRef = useRef(revealed);
  revealRef.current = revealed;
  const box = useRef(null);

  useEffect(() => {
    let stopMotion = () => {};
    const channel = new Channel((m) => {
      setLocaleFacts(m?.glance?.locale);
      if (m?.type === "open") {
        applyTheme(m.theme);
        stopMotion();
        stopMotion = applyMotion(m.motion);
        setContent({ seq: m.seq, glance: m.glance, tip: m.tip === true });
        dispatch({ type: "open", seq: m.seq });
      } else if (m?.type === "glance") {
        setContent((c) => (c ? { ...c, glance: m.glance } : c));
      }
    });
    invoke("flyout_init", { channel }).catch((e) => console.error("flyout_init", e));
    const onKey = (e) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      flyoutAction("close");
    };
    const onBlur = () => flyoutAction("blur");
    window.addEventListener("keydown", onKey);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("blur", onBlur);
      stopMotion();
    };
  }, []);

  // Each opening is measured once the fonts are in, and again whenever its height changes.
  const seq = content?.seq;
  useLayoutEffect(() => {
    const el = box.current;
    if (seq == null || !el) return undefined;
    let gone = false;
    let lastSent = null;
    let observer = null;
    const timers = [];
    const fit = () => {
      const h = Math.ceil(el.getBoundingClientRect().height);
      if (gone || h === lastSent) return;
      lastSent = h;
      if (startsRevealTimer(revealRef.current, seq))
        timers.push(setTimeout(() => dispatch({ type: "timeout", seq }), REVEAL_AFTER_MS));
      dispatch({ type: "fitSent", seq });
      invoke("flyout_fit", { seq, h }).then(
        (shown) => dispatch({ type: "fitAnswered", seq, shown }),
        () => dispatch({ type: "fitFailed", seq }),
      );
    };
    document.fonts.ready.then(() => {
      if (gone) return;
      fit();
      observer = new ResizeObserver(fit);
      observer.observe(el);
    });
    return () => {
      gone = true;
      observer?.disconnect();
      timers.forEach(clearTimeout);
    };
  }, [seq]);

  if (!content) return null;
  const held = revealed.seq !== content.seq || revealed.held;
  return (
    <div className={held ? "flyout held" : "flyout"} ref={box}>
      {content.tip ? (
        <div className="flyout-tip">
          <p>{TIP}</p>
          <div className="flyout-tip-buttons">
            <button type="button" className="btn primary" onClick={() => flyoutAction("taskbarSettings")}>
              Taskbar settings
            </button>
            <button
              type="button"
              className="btn"
              onClick={() => {
                flyoutAction("closeTip");
                setContent((c) => ({ ...c, tip: false }));
              }}
            >
              Got it
            </button>
          </div>
        </div>
      ) : null}
      <GlancePanel glance={content.glance} onOpenToday={() => flyoutAction("openToday")} />
    </div>
  );
}
