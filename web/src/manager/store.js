// The page's one store: its initial state and the reducer of every change. Plain functions, so
// node can test them.
import { galleryReducer, initialGallery } from "./gallery.js";
import { clickRow } from "./roster.js";
import { tabModel, tabRequest } from "./tabs.js";
import { reportEffects } from "./texts.js";

export const INITIAL_RUN = {
  paused: false,
  hidden: false,
  hotkeyError: null,
  captureHotkeyError: null,
  saver: false,
  away: false,
  inCall: false,
  dndUntil: 0,
};

export const initialState = {
  loaded: false,
  settings: null,
  hasNotch: false,
  version: "",
  updatesFrom: null,
  zarvoDir: null,
  care: {},
  notices: [],
  run: INITIAL_RUN,
  pets: [],
  instances: [],
  trash: [],
  canRemove: false, // the program has a trash to remove pets into
  selected: null,
  checked: [],
  anchor: null,
  tab: "pets",
  settingsPage: "general",
  newNote: 0,
  toasts: [],
  nextToast: 1,
  conflicts: [],
  urlDialog: false,
  update: { state: "idle" },
  updateSeen: null,
  updateDialog: false,
  whatsNew: false,
  news: null,
  heldGold: null,
  owed: {},
  questHero: null,
  questAuto: false,
  gallery: initialGallery,
};

const list = (value) => (Array.isArray(value) ? value : []);
const object = (value) => (value && typeof value === "object" && !Array.isArray(value) ? value : {});

// The selection stays on pets that exist: a vanished pet moves it to the first pet (or none).
function withPets(state, pets) {
  const keys = new Set(pets.map((p) => p?.key));
  const selected = keys.has(state.selected) ? state.selected : (pets[0]?.key ?? null);
  const checked = state.checked.filter((k) => keys.has(k));
  const anchor = keys.has(state.anchor) ? state.anchor : null;
  return { ...state, pets, selected, checked, anchor };
}

function openTab(state, request) {
  const r = tabRequest(request);
  if (!r) return state;
  return { ...state, tab: r.tab, newNote: r.newNote ? state.newNote + 1 : state.newNote };
}

const UPDATE_DIALOG_STATES = new Set(["ready", "installing"]);

function applySnapshot(state, snap) {
  const s = object(snap);
  let next = withPets(
    {
      ...state,
      loaded: true,
      instances: list(s.instances),
      settings: s.settings ?? null,
      zarvoDir: s.zarvoDir ?? null,
      hasNotch: s.hasNotch === true,
      canRemove: s.canRemove === true,
      version: typeof s.version === "string" ? s.version : "",
      updatesFrom: s.updatesFrom ?? null,
      care: object(s.care),
      notices: list(s.notices),
      run: { ...INITIAL_RUN, ...object(s.run) },
      update: s.update && typeof s.update.state === "string" ? s.update : { state: "idle" },
      news: s.news ?? null,
    },
    list(s.pets),
  );
  if (s.tab != null) next = openTab(next, s.tab);
  else next = { ...next, tab: tabModel(next.settings).start };
  return next;
}

function addToast(state, text, error) {
  return {
    ...state,
    toasts: [...state.toasts, { id: state.nextToast, text: String(text), error: Boolean(error) }],
    nextToast: state.nextToast + 1,
  };
}

// An import report: its toasts, the last imported pet selected on the pets tab (unless the caller
// stays where it is), its conflicts queued.
function applyReport(state, report, stay) {
  const fx = reportEffects(report, state.pets);
  let next = fx.toasts.reduce((s, t) => addToast(s, t.text, t.error), state);
  if (fx.select != null) next = { ...next, selected: fx.select, tab: stay ? next.tab : "pets" };
  return fx.conflicts.length ? { ...next, conflicts: [...next.conflicts, ...fx.conflicts] } : next;
}

export function reducer(state, action) {
  switch (action.type) {
    case "snapshot":
      return applySnapshot(state, action.snapshot);
    case "library-changed":
      return withPets(state, list(action.payload));
    case "instances-changed":
      return { ...state, instances: list(action.payload) };
    case "trash-changed":
      return { ...state, trash: list(action.payload) };
    case "select":
      return { ...state, selected: action.selected, checked: action.checked, anchor: action.anchor };
    case "click-row":
      return { ...state, ...clickRow(state, action.key, action.mods, action.visible) };
    case "settings-changed":
      return { ...state, settings: action.payload ?? null };
    case "care-changed":
      return { ...state, care: object(action.payload) };
    case "run-state-changed":
      return { ...state, run: { ...INITIAL_RUN, ...object(action.payload) } };
    case "update-changed": {
      const update =
        action.payload && typeof action.payload.state === "string" ? action.payload : { state: "idle" };
      return { ...state, update, updateDialog: state.updateDialog && UPDATE_DIALOG_STATES.has(update.state) };
    }
    case "notices-changed":
      return { ...state, notices: list(action.payload) };
    case "open-tab":
      return openTab(state, action.request);
    case "settings-page":
      return { ...state, settingsPage: action.page };
    case "open-settings":
      return { ...state, tab: "settings", settingsPage: action.page ?? state.settingsPage };
    case "toast":
      return addToast(state, action.text, action.error);
    case "report":
      return applyReport(state, action.report, action.stay === true);
    case "drop-toast":
      return { ...state, toasts: state.toasts.filter((t) => t.id !== action.id) };
    case "answer-conflict":
      return { ...state, conflicts: state.conflicts.slice(1) };
    case "url-dialog":
      return { ...state, urlDialog: Boolean(action.open) };
    case "open-update-dialog":
      return UPDATE_DIALOG_STATES.has(state.update.state)
        ? { ...state, updateDialog: true, updateSeen: state.update.version ?? state.updateSeen }
        : state;
    case "close-update-dialog":
      return { ...state, updateDialog: false };
    case "whats-new":
      return { ...state, whatsNew: Boolean(action.open) };
    case "mark-update-seen":
      return state.updateSeen === action.version ? state : { ...state, updateSeen: action.version };
    case "clear-news":
      return { ...state, news: null };
    case "clear-notices":
      return { ...state, notices: [] };
    default: {
      if (typeof action.type !== "string" || !action.type.startsWith("gallery-")) return state;
      const gallery = galleryReducer(state.gallery, action);
      return gallery === state.gallery ? state : { ...state, gallery };
    }
  }
}

// Which dialog of the queue shows: a conflict first, then the notices, then the news.
export function queuedDialog(state) {
  if (state.conflicts.length) return "conflict";
  if (state.notices.length) return "notices";
  if (state.news != null) return "news";
  return null;
}

// The update dialog shows only while the update is ready or installing.
export function updateDialogShown(state) {
  return state.updateDialog && UPDATE_DIALOG_STATES.has(state.update.state);
}

// The About tab's dot: a ready update the user has not looked at.
export function updateDot(state) {
  return state.update.state === "ready" && state.update.version !== state.updateSeen;
}
