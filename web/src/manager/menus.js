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
