// The settings tab's rules without the DOM: its pages, the patches its controls send, the texts
// worked out from the settings, and the arranging of the tabs on the Tabs page.
import { MAIN_TABS, savedTabs, tabLabel } from "./tabs.js";

export const SETTINGS_PAGES = [
  {
    id: "general",
    heading: "General",
    blurb: "How Tumbleden looks, how it starts, and how it stays up to date.",
  },
  {
    id: "tabs",
    heading: "Tabs",
    blurb:
      "Choose which tabs appear at the top of the window, and in what order. Drag a tab to move it, or right-click one in the tab bar.",
  },
  { id: "pets", heading: "Pets", blurb: "How pets move around your desktop, and what they need from you." },
  {
    id: "habits",
    heading: "Habits",
    blurb: "The beads on your habit boards, and what your pets do when a habit is done.",
  },
  {
    id: "time",
    heading: "Time",
    blurb: "How far through the day, week, month, quarter and year it is, in the Time tab and the tray.",
  },
  { id: "quest", heading: "Quest", blurb: "Gold, levels and adventures for your pets." },
  {
    id: "shortcuts",
    heading: "Shortcuts",
    blurb: "Keys that work from any app, even while Tumbleden is in the background.",
  },
  {
    id: "privacy",
    heading: "Focus & privacy",
    blurb: "Keep pets out of screen sharing and recordings, and choose whether crash reports are sent.",
  },
  {
    id: "system",
    heading: "System monitor",
    blurb: "Readings from this computer, in the System tab and the tray.",
  },
  {
    id: "zarvo",
    heading: "Zarvo pets",
    blurb: "Pets from Zarvo's pets folder join your library on their own.",
  },
];

// An unknown page shows the first one.
export function settingsPage(id) {
  return SETTINGS_PAGES.find((p) => p.id === id) ?? SETTINGS_PAGES[0];
}

// The page a key moves to in the page list (wrapping round), or null for other keys.
export function pageForKey(id, key) {
  const at = SETTINGS_PAGES.indexOf(settingsPage(id));
  const n = SETTINGS_PAGES.length;
  if (key === "ArrowUp") return SETTINGS_PAGES[(at - 1 + n) % n].id;
  if (key === "ArrowDown") return SETTINGS_PAGES[(at + 1) % n].id;
  if (key === "Home") return SETTINGS_PAGES[0].id;
  if (key === "End") return SETTINGS_PAGES[n - 1].id;
  return null;
}

// A control of a nested group sends the whole group with its one key changed.
export function groupPatch(settings, group, key, value) {
  return { [group]: { ...(settings?.[group] ?? {}), [key]: value } };
}

const WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];

// "Match system (Monday)": the locale's first weekday, 0 for Monday to 6 for Sunday.
export function systemWeekStartLabel(firstWeekday) {
  const day =
    Number.isInteger(firstWeekday) && firstWeekday >= 0 && firstWeekday < 7
      ? WEEKDAYS[firstWeekday]
      : "Monday";
  return `Match system (${day})`;
}

export function hiddenZarvoButton(count) {
  return `Show ${count} hidden Zarvo ${count === 1 ? "pet" : "pets"}`;
}

export const CAPTURE_DESCRIPTION =
  "Type a task with a duration (“stretch 10m”), a time with a task (“3pm call Sam”), an amount in millilitres " +
  "(“250ml”) or a note. Tab switches what the entry becomes.";

// What the screen-capture switch says: what it does, or that this system cannot do it (the switch
// keeps its value all the same).
export function captureDescription(facts) {
  return facts.captureProtection
    ? "Works with most screen sharing and recording apps."
    : "This system can't keep windows out of screen sharing and recordings, so pets still show in them. The switch keeps your choice.";
}

// ---- the Tabs page ---------------------------------------------------------------------------

// One row per arrangeable tab, in the current order.
export function tabRows(model) {
  const last = model.order.length - 1;
  return model.order.map((id, i) => {
    const hidden = model.hidden.includes(id);
    return {
      id,
      label: tabLabel(id),
      hidden,
      // The only tab still shown cannot be hidden.
      locked: !hidden && model.shown.length === 1,
      first: i === 0,
      last: i === last,
    };
  });
}

// The settings patch that moves a tab to a place in the whole order.
export function moveTabTo(model, id, place) {
  const order = model.order.filter((t) => t !== id);
  const at = Math.max(0, Math.min(order.length, place));
  order.splice(at, 0, id);
  return savedTabs(
    order,
    model.order.filter((t) => model.hidden.includes(t)),
  );
}

export function moveTabBy(model, id, delta) {
  return moveTabTo(model, id, model.order.indexOf(id) + delta);
}

// The patch that shows or hides one tab; null when the last shown tab would go.
export function showTab(model, id, shown) {
  if (!shown && model.shown.length <= 1 && !model.hidden.includes(id)) return null;
  const hidden = model.order.filter((t) => (t === id ? !shown : model.hidden.includes(t)));
  return savedTabs(model.order, hidden);
}

export function isDefaultArrangement(model) {
  return model.hidden.length === 0 && model.order.every((id, i) => id === MAIN_TABS[i]);
}

// Where a dragged row lands: its place plus the rows it was moved over, kept within the list.
export function dragPlace(start, distance, pitch, count) {
  if (!(pitch > 0)) return start;
  return Math.max(0, Math.min(count - 1, start + Math.round(distance / pitch)));
}

// After a move, the focus stays on the same control of the moved row, or goes to the other move
// button when that control is disabled there (to "up" from the checkbox).
export function focusAfterMove(control, row) {
  const disabled = { checkbox: row.locked, up: row.first, down: row.last };
  if (!disabled[control]) return control;
  if (control === "up") return "down";
  if (control === "down") return "up";
  return row.first ? "down" : "up";
}
