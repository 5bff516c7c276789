// The status bar's and the dialogs' texts, worked out from the store: plain functions without the
// DOM, so node can test them.
import { clockText, nextDayStart } from "../shared/clock.js";
import { clockDuration, formatAmount, localeTag } from "../shared/duration.js";
import { timerName } from "../shared/glance.js";

export function petsChip(instanceCount, run) {
  let text = `${instanceCount} on desktop`;
  if (run.hidden) text += " · hidden";
  else if (run.paused) text += " · paused";
  const short = `${text} ▾`;
  if (run.saver) text += " · saving power";
  return {
    text: `${text} ▾`,
    short,
    tooltip: run.saver
      ? "Saving power: pets animate at 30 fps and Tumbleden checks the cursor less often."
      : "Pause, hide or send home the pets on the desktop",
  };
}

export const dndActive = (run, nowSeconds) => run.dndUntil > nowSeconds;

// The Do-Not-Disturb chip, or null while it is off. Its short text, for a crowded status bar,
// leaves the naming to the chip's moon.
export function dndChip(run, settings, nowSeconds) {
  if (dndActive(run, nowSeconds)) {
    const until =
      run.dndUntil === nextDayStart(nowSeconds)
        ? "until tomorrow"
        : `until ${clockText(run.dndUntil, localeTag())}`;
    return { text: `Do Not Disturb ${until}`, short: until, tooltip: "Do Not Disturb" };
  }
  if (run.inCall && settings?.quietCalls === true)
    return { text: "Quiet · in a call", short: "in a call", tooltip: "Do Not Disturb" };
  return null;
}

// Which Do-Not-Disturb entry carries the check mark.
export function dndChoice(run, nowSeconds) {
  if (!dndActive(run, nowSeconds)) return "off";
  return run.dndUntil === nextDayStart(nowSeconds) ? "tomorrow" : "1h";
}

// The timer chip from the Today view at a moment (milliseconds), or null when nothing runs:
// {text, tooltip, stopwatch} where stopwatch tells the chip to tick on the stopwatch's own seconds.
export function timerChip(view, nowMs) {
  const focus = view?.focus;
  if (focus && focus.phase != null) {
    const left = focus.paused || focus.endsAt == null ? focus.left : focus.endsAt - nowMs / 1000;
    const prefix = focus.paused ? "Paused " : focus.phase !== "focus" ? "Break " : "";
    return { text: prefix + clockDuration(left), tooltip: "Focus timer", stopwatch: false };
  }
  const running = (Array.isArray(view?.timers) ? view.timers : []).filter((t) => !t.done && t.endsAt != null);
  if (running.length) {
    const first = running.reduce((a, b) => (b.endsAt < a.endsAt ? b : a));
    return {
      text: clockDuration(first.endsAt - nowMs / 1000),
      tooltip: timerName({ label: typeof first.label === "string" ? first.label : "", secs: first.secs }),
      stopwatch: false,
    };
  }
  const watch = view?.stopwatch;
  if (watch && watch.since != null) {
    const elapsedMs = (watch.elapsedMs ?? 0) + (nowMs - watch.since);
    return { text: clockDuration(elapsedMs / 1000), tooltip: "Stopwatch", stopwatch: true };
  }
  return null;
}

// Milliseconds until the chip's text next changes: the next whole second of what it counts.
export function msToNextTick(view, nowMs) {
  const watch = view?.stopwatch;
  const counting =
    view?.focus?.phase == null && !(view?.timers ?? []).some((t) => !t.done && t.endsAt != null);
  if (counting && watch && watch.since != null) {
    const elapsed = (watch.elapsedMs ?? 0) + (nowMs - watch.since);
    return 1000 - (((elapsed % 1000) + 1000) % 1000) || 1000;
  }
  return 1000 - (nowMs % 1000) || 1000;
}

// A game view replaces the shown one only when it is newer.
export { newerView as newerGameView } from "../quest/view.js";

export function goldChip(view, settings) {
  if (settings?.quest === false || view == null) return null;
  return { text: formatAmount(view.gold), tooltip: "Quest gold" };
}

export function updateChip(update) {
  if (update.state === "installing")
    return { text: "Installing update…", short: "Installing…", button: false };
  if (update.state === "ready")
    return {
      text: "Restart to update…",
      short: "Update…",
      tooltip: `Tumbleden ${update.version} is downloaded`,
      button: true,
    };
  return null;
}

export function updateDialogText(update, settings) {
  const auto = settings?.autoUpdate !== false;
  return {
    title: `Tumbleden ${update.version} is ready`,
    body:
      "It's downloaded. Restart Tumbleden to start using it" +
      (auto ? ", or it installs the next time you quit." : ".") +
      " Your pets come back where they were.",
  };
}

// The news dialog names the version now running, whichever version the news starts from (none,
// after an upgrade that left no record of what was seen).
export function newsDialogText(version) {
  return {
    title: `What's New in Tumbleden ${version}`,
    body: `Tumbleden was updated to version ${version}.`,
  };
}

// A path as the program sends it: a name that is not UTF-8 comes as a file URI of its bytes,
// shown with U+FFFD for what cannot be read.
export function pathText(path) {
  const text = String(path);
  if (!text.startsWith("file://")) return text;
  const bytes = [];
  const rest = text.slice("file://".length);
  for (let i = 0; i < rest.length; i++) {
    const hex = rest[i] === "%" ? rest.slice(i + 1, i + 3) : "";
    if (/^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(...new TextEncoder().encode(rest[i]));
    }
  }
  return new TextDecoder("utf-8").decode(new Uint8Array(bytes));
}

// The last component of a path, split at "/" or "\".
export function fileName(path) {
  const parts = pathText(path).split(/[/\\]/);
  return parts[parts.length - 1] || String(path);
}

// The Zarvo pets folder as the page names it: the one in use, or the usual one before it is known.
export function zarvoFolderText(zarvoDir) {
  return typeof zarvoDir === "string" && zarvoDir ? zarvoDir : "~/.zarvo/pets";
}

export function conflictText(c, zarvoDir) {
  const file = fileName(c.path);
  if (c.existingSource === "zarvo") {
    const folder = zarvoFolderText(zarvoDir);
    return {
      lead: `“${c.existingName}” in ${folder} has the same id (${c.id}) as ${file}.`,
      note: `Replace shows “${c.displayName}” in its place. The files in ${folder} are left alone.`,
    };
  }
  return {
    lead: `“${c.existingName}” is already in your library with the same id (${c.id}) as ${file}.`,
    note: `Replace puts “${c.existingName}” in the Trash for 7 days and adds “${c.displayName}” in its place.`,
  };
}

// Whether the URL dialog may import this text: it must parse as an https address.
export function isHttpsUrl(text) {
  const trimmed = String(text).trim();
  if (!trimmed) return false;
  try {
    return new URL(trimmed).protocol === "https:";
  } catch {
    return false;
  }
}

// Why the URL dialog's Import stays off for text that is there but no https address; null otherwise.
export function urlHint(text) {
  return String(text).trim() && !isHttpsUrl(text) ? "Only https:// addresses can be imported." : null;
}

// What one import report means for the page: toasts, the pet to select, the conflicts to ask about.
export function reportEffects(report, pets) {
  const imported = Array.isArray(report?.imported) ? report.imported : [];
  const toasts = [];
  let select = null;
  if (imported.length === 1) {
    const key = imported[0];
    const name = pets.find((p) => p.key === key)?.displayName ?? key;
    toasts.push({ text: `Imported ${name}`, error: false });
  } else if (imported.length > 1) {
    toasts.push({ text: `Imported ${imported.length} pets`, error: false });
  }
  if (imported.length) select = imported[imported.length - 1];
  for (const e of Array.isArray(report?.errors) ? report.errors : []) {
    toasts.push({ text: e.path ? `${fileName(e.path)}: ${e.message}` : String(e.message), error: true });
  }
  return { toasts, select, conflicts: Array.isArray(report?.conflicts) ? report.conflicts : [] };
}

// What the user reads when the page calls a command this version does not have yet; null for any
// other failure. One sentence per command the page calls, and one for any other.
const NOT_IN_THIS_VERSION = new Map([
  ["import_dialog", "Tumbleden can't import pets in this version yet."],
  ["import_paths", "Tumbleden can't import pets in this version yet."],
  ["add_starters", "Tumbleden can't add the starter pets in this version yet."],
]);
const NOT_FOUND = /^Command (\S+) not found$/;

export function missingCommandText(error) {
  const found = typeof error === "string" ? NOT_FOUND.exec(error) : null;
  if (!found) return null;
  return NOT_IN_THIS_VERSION.get(found[1]) ?? "Tumbleden can't do that in this version yet.";
}

// A rejected call's text for the user.
export function failureText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}
