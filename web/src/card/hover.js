// The hover card's words and numbers, and how its page state follows the card channel. No DOM here.
import { class_name, class_of_pet, tierName } from "../quest/index.js";

export const NOTICE_MS = 2200;

const whole = (v) => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.floor(v)) : 0);

export function badgeText(level, tier, pet) {
  if (level === null || level === undefined) return null;
  return `Lv ${whole(level)} ${tierName(tier)} ${class_name(class_of_pet(pet))}`;
}

export const INITIAL = { view: null, bubble: null, notice: null };

// The page state after one message of the card channel.
export function onCardMessage(state, m) {
  switch (m?.type) {
    case "show":
      return {
        view: {
          pet: m.pet,
          instance: m.instance,
          needs: m.needs,
          care: m.care,
          level: m.level,
          tier: m.tier,
        },
        bubble: null,
        notice: null,
      };
    case "nudge":
      return { ...state, bubble: { nudge: m.nudge, tailX: m.tailX, below: m.below === true } };
    case "update":
      if (!state.view || state.view.instance?.id !== m.instance?.id) return state;
      return { ...state, view: { ...state.view, instance: m.instance, needs: m.needs } };
    default:
      return { ...state, notice: typeof m?.text === "string" ? m.text : "" };
  }
}

// Clears a notice NOTICE_MS after it was set; a newer notice starts the wait again.
export function noticeTimer(clear, timers = globalThis) {
  let handle = null;
  return {
    shown() {
      if (handle !== null) timers.clearTimeout(handle);
      handle = timers.setTimeout(() => {
        handle = null;
        clear();
      }, NOTICE_MS);
    },
    stop() {
      if (handle !== null) timers.clearTimeout(handle);
      handle = null;
    },
  };
}
