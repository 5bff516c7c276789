// A nudge of the day companion as the notch island and the card draw it: its head, its text, the
// routine's steps and its buttons. Every text in it came from outside and is drawn as text.
import { invoke } from "../bridge/core.js";
import { clockText } from "./clock.js";
import { localeTag } from "./duration.js";
import { PixelIcon } from "./PixelIcon.jsx";
import "./nudge.css";

// The time it was first shown is worth saying once it has waited a while.
const SHOW_TIME_AFTER_S = 120;

const sendBuddy = (action) => invoke("buddy_action", { action }).catch(() => {});

// Each part carries its "nudge-" class, and the host's own prefix beside it ("bubble-head").
const classes = (prefix) => (part) => {
  const end = part ? `-${part}` : "";
  return prefix ? `nudge${end} ${prefix}${end}` : `nudge${end}`;
};

export function NudgeContent({ nudge, nowSeconds, closeHint, classPrefix, act = sendBuddy }) {
  const cls = classes(classPrefix);
  const since = nudge.since;
  const shownAt =
    since != null && nowSeconds - since > SHOW_TIME_AFTER_S ? clockText(since, localeTag()) : null;
  const routine = nudge.key?.kind === "morning" || nudge.key?.kind === "evening" ? nudge.key.kind : null;
  return (
    <div className={cls("")}>
      <div className={cls("head")}>
        <PixelIcon name={nudge.icon} />
        <span className={cls("title")}>{nudge.title}</span>
        {shownAt ? <span className={cls("time")}>{shownAt}</span> : null}
        <button
          type="button"
          className={`icon-btn ${cls("close")}`}
          title={closeHint ? `Not now (${closeHint})` : "Not now"}
          aria-label="Close"
          onClick={() => act({ type: "close" })}
        >
          ×
        </button>
      </div>
      <p className={cls("text")}>{nudge.text}</p>
      {routine && nudge.steps?.length ? (
        <ul className={cls("steps")}>
          {nudge.steps.map((step, index) => (
            <li key={index}>
              <label>
                <input
                  type="checkbox"
                  checked={step.done === true}
                  onChange={(e) => act({ type: "checkStep", routine, step: index, done: e.target.checked })}
                />
                <span>{step.label}</span>
              </label>
            </li>
          ))}
        </ul>
      ) : null}
      {nudge.buttons?.length ? (
        <div className={cls("buttons")}>
          {nudge.buttons.map((button, index) => (
            <button
              type="button"
              key={index}
              className={button.primary ? "btn primary" : "btn"}
              onClick={() => act(button.action)}
            >
              {button.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
