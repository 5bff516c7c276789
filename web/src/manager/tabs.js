// The manager's tabs: ids, labels, the user's order and hidden set, and what the tab menu does.

export const TABS = [
  { id: "pets", label: "Pets", main: true },
  { id: "gallery", label: "Gallery", main: true },
  { id: "today", label: "Today", main: true },
  { id: "habits", label: "Habits", main: true },
  { id: "time", label: "Time", main: true },
  { id: "notes", label: "Notes", main: true },
  { id: "stats", label: "Stats", main: true },
  { id: "quest", label: "Quest", main: true },
  { id: "system", label: "System", main: true },
  { id: "settings", label: "Settings", main: false },
  { id: "about", label: "About", main: false },
];
export const MAIN_TABS = TABS.filter((t) => t.main).map((t) => t.id);
export const FIXED_TABS = TABS.filter((t) => !t.main).map((t) => t.id);
const LABELS = new Map(TABS.map((t) => [t.id, t.label]));

export const isTabId = (id) => LABELS.has(id);
export const tabLabel = (id) => LABELS.get(id) ?? id;
const isMain = (id) => MAIN_TABS.includes(id);
const listOf = (value) => (Array.isArray(value) ? value : []);

// The full order of the main tabs: the user's order, each once, then every missing tab right after
// the nearest tab that precedes it in the default order and is already placed (else at the front).
export function tabOrder(userOrder) {
  const order = [];
  for (const id of listOf(userOrder)) if (isMain(id) && !order.includes(id)) order.push(id);
  MAIN_TABS.forEach((id, i) => {
    if (order.includes(id)) return;
    let at = 0;
    for (let j = i - 1; j >= 0; j--) {
      const placed = order.indexOf(MAIN_TABS[j]);
      if (placed >= 0) {
        at = placed + 1;
        break;
      }
    }
    order.splice(at, 0, id);
  });
  return order;
}

// The hidden main tabs, in order; never all of them: then the first is shown after all.
export function hiddenTabs(order, userHidden) {
  const hidden = order.filter((id) => listOf(userHidden).includes(id));
  return hidden.length === order.length ? hidden.slice(1) : hidden;
}

// Everything the bar and the tab menu need from the settings (null before they arrive).
export function tabModel(settings) {
  const order = tabOrder(settings?.tabOrder);
  const hidden = hiddenTabs(order, settings?.hiddenTabs);
  const shown = order.filter((id) => !hidden.includes(id));
  return { order, hidden, shown, start: shown[0] };
}

// The bar: the shown main tabs, the current tab even when hidden, then the fixed tabs.
export function barTabs(model, current) {
  const main = model.order.filter((id) => !model.hidden.includes(id) || id === current);
  return [...main, ...FIXED_TABS];
}

// What saving writes: an empty order when it is the default one.
export function savedTabs(order, hidden) {
  const isDefault = order.length === MAIN_TABS.length && order.every((id, i) => id === MAIN_TABS[i]);
  return { tabOrder: isDefault ? [] : [...order], hiddenTabs: [...hidden] };
}

// Where the page goes when the current tab is hidden: the next shown tab after it in the order,
// else the last shown one before it, else the start tab.
export function tabAfterHiding(model, id) {
  const at = model.order.indexOf(id);
  const shownAfter = model.order.slice(at + 1).find((t) => model.shown.includes(t) && t !== id);
  if (shownAfter) return shownAfter;
  const shownBefore = model.order.slice(0, at).filter((t) => model.shown.includes(t) && t !== id);
  return shownBefore.length ? shownBefore[shownBefore.length - 1] : model.start;
}

// The shown neighbour of a main tab in the bar on one side (-1 left, +1 right), or undefined.
function neighbour(model, current, id, side) {
  const bar = barTabs(model, current).filter(isMain);
  const at = bar.indexOf(id);
  return at < 0 ? undefined : bar[at + side];
}

// The native menu of a tab, as plain items; ids name the change to make.
export function tabMenu(model, current, id) {
  const customize = { id: "customize", text: "Customize Tabs…" };
  if (!isMain(id)) return [customize];
  const label = tabLabel(id);
  const first = model.hidden.includes(id)
    ? { id: "show", text: `Keep ${label} in the Tab Bar` }
    : { id: "hide", text: `Hide ${label}`, enabled: model.shown.length > 1 };
  return [
    first,
    { kind: "separator" },
    { id: "left", text: "Move Left", enabled: neighbour(model, current, id, -1) !== undefined },
    { id: "right", text: "Move Right", enabled: neighbour(model, current, id, +1) !== undefined },
    { kind: "separator" },
    customize,
  ];
}

// The settings change of a tab-menu choice: {tabOrder, hiddenTabs, switchTo}; null when the
// choice changes nothing (or opens the customising page, which the caller does itself).
export function tabMenuChange(model, current, id, choice) {
  const order = [...model.order];
  let hidden = [...model.hidden];
  let switchTo = null;
  if (choice === "show") {
    hidden = hidden.filter((t) => t !== id);
  } else if (choice === "hide") {
    if (model.shown.length <= 1 || hidden.includes(id)) return null;
    if (id === current) switchTo = tabAfterHiding(model, id);
    hidden = order.filter((t) => hidden.includes(t) || t === id);
  } else if (choice === "left" || choice === "right") {
    const next = neighbour(model, current, id, choice === "left" ? -1 : +1);
    if (next === undefined) return null;
    order.splice(order.indexOf(id), 1);
    const at = order.indexOf(next);
    order.splice(choice === "left" ? at : at + 1, 0, id);
  } else {
    return null;
  }
  return { ...savedTabs(order, hidden), switchTo };
}

// A tab request from "open-tab", a snapshot or the page: {tab, newNote} or null when it is none.
export function tabRequest(request) {
  if (request === "notes:new") return { tab: "notes", newNote: true };
  if (typeof request === "string" && isTabId(request)) return { tab: request, newNote: false };
  return null;
}
