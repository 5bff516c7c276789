// The status bar's native menus as plain items (the window shell's menu form); the ids are what
// a click reports.
import { dndChoice, zarvoFolderText } from "./texts.js";

// The Zarvo entries name the folder actually used, which ZARVO_HOME may move.
export function importMenu(zarvoDir) {
  const folder = zarvoFolderText(zarvoDir);
  return [
    { id: "files", text: "Pet Zip, pet.json, Spritesheet or GIF…" },
    { id: "folder", text: "Pet Folder…" },
    { id: "url", text: "Import from URL…" },
    { kind: "separator" },
    { id: "rescan", text: `Rescan ${folder}` },
    { id: "open-zarvo", text: `Open ${folder}` },
  ];
}

export function dndItems(run, nowSeconds) {
  const choice = dndChoice(run, nowSeconds);
  return [
    { kind: "check", id: "dnd-1h", text: "For 1 hour", checked: choice === "1h" },
    { kind: "check", id: "dnd-tomorrow", text: "Until tomorrow", checked: choice === "tomorrow" },
    { kind: "check", id: "dnd-off", text: "Off", checked: choice === "off" },
  ];
}

// The hide-pets entry shows its global shortcut while that shortcut is on and registered.
export function petsMenu(run, settings, instanceCount, nowSeconds, hideAccelerator) {
  const hideShortcut = settings?.hideHotkey === true && run.hotkeyError == null;
  return [
    { kind: "check", id: "pause", text: "Pause wandering", checked: run.paused },
    {
      kind: "check",
      id: "hide",
      text: "Hide pets",
      checked: run.hidden,
      ...(hideShortcut ? { accelerator: hideAccelerator } : {}),
    },
    { id: "dismiss-all", text: "Send all home", enabled: instanceCount > 0 },
    { kind: "submenu", text: "Do Not Disturb", items: dndItems(run, nowSeconds) },
    { kind: "separator" },
    { id: "quit", text: "Quit Tumbleden", accelerator: "Control+Q" },
  ];
}

// ---- the pets tab -------------------------------------------------------------------------------
// Collections are named by their place in the list ("move:2"), so no id of a collection ever
// becomes a menu id; `menuCollection` reads a choice back.

const collectionList = (settings) =>
  (Array.isArray(settings?.collections) ? settings.collections : []).filter(
    (c) => c && typeof c.id === "string",
  );

export function menuCollection(settings, choice) {
  const m = /^move:(\d+)$/.exec(String(choice));
  return m ? (collectionList(settings)[Number(m[1])] ?? null) : null;
}

// "Move to" entries: the collections (the current one ticked when `current` is given, a collection
// id or null), then "Unsorted" and "New Collection…".
function moveItems(settings, { current, ticks, unsortedEnabled }) {
  const collections = collectionList(settings);
  const items = collections.map((c, i) => ({
    kind: "check",
    id: `move:${i}`,
    text: String(c.name ?? ""),
    checked: ticks && c.id === current,
  }));
  if (collections.length) items.push({ kind: "separator" });
  items.push(
    ticks
      ? {
          kind: "check",
          id: "unsorted",
          text: "Unsorted",
          checked: current == null,
          enabled: unsortedEnabled,
        }
      : { id: "unsorted", text: "Unsorted", enabled: unsortedEnabled },
  );
  items.push({ id: "new", text: "New Collection…" });
  return items;
}

// A row's menu: one pet.
export function rowMenu(entry, settings, current, out) {
  return [
    { id: "summon", text: "Summon" },
    { id: "home", text: "Send Home", enabled: out },
    { kind: "separator" },
    {
      kind: "submenu",
      text: "Move to",
      items: moveItems(settings, { current, ticks: true, unsortedEnabled: current != null }),
    },
    { kind: "separator" },
    { id: "reveal", text: "Show in file manager" },
    { kind: "separator" },
    entry?.source === "zarvo"
      ? { id: "remove", text: "Hide from Tumbleden…" }
      : { id: "remove", text: "Delete…" },
  ];
}

// The menu of a row among two or more ticked ones: it acts on all of them.
export function manyMenu(settings, anyOut) {
  return [
    { id: "summon", text: "Summon" },
    { id: "home", text: "Send home", enabled: anyOut },
    {
      kind: "submenu",
      text: "Move to",
      items: moveItems(settings, { ticks: false, unsortedEnabled: false }),
    },
    { id: "remove", text: "Delete…" },
  ];
}

// The bulk bar's "More actions".
export function bulkMenu(settings) {
  return [
    { id: "home", text: "Send home" },
    { kind: "submenu", text: "Move to", items: moveItems(settings, { ticks: false, unsortedEnabled: true }) },
    { kind: "separator" },
    { id: "remove", text: "Delete…" },
  ];
}

// A collection header's menu; the group at `index` of `count` collections.
export function headerMenu(index, count, anyHome, anyOut) {
  return [
    { id: "summon-all", text: "Summon all", enabled: anyHome },
    { id: "home-all", text: "Send all home", enabled: anyOut },
    { kind: "separator" },
    { id: "rename", text: "Rename…" },
    { kind: "separator" },
    { id: "up", text: "Move Up", enabled: index > 0 },
    { id: "down", text: "Move Down", enabled: index < count - 1 },
    { kind: "separator" },
    { id: "delete", text: "Delete Collection (keeps its pets)" },
  ];
}

export const SORTS = [
  ["name", "Name"],
  ["added", "Recently added"],
  ["out", "Out first"],
];

export function sortMenu(sort) {
  return SORTS.map(([id, text]) => ({ kind: "check", id, text, checked: id === sort }));
}

// The info panel's "Collection" button.
export function collectionMenu(settings, current) {
  return moveItems(settings, { current, ticks: true, unsortedEnabled: true });
}
