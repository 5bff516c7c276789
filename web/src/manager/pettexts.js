// The pets tab's texts, worked out from library entries and settings: plain functions, so node can
// test them.
import { zarvoFolderText } from "./texts.js";

const text = (value) => (typeof value === "string" ? value : "");
const isAnimation = (entry) => entry?.layout?.kind === "animation";
const isZarvo = (entry) => entry?.source === "zarvo";
const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export const ROW_TITLE =
  "Double-click to summon · drag onto a collection to file it · Ctrl-click to select several";
export const HEADER_TITLE = "Click to fold · double-click to rename · right-click for more";
export const NEW_COLLECTION = "New collection";
export const NEW_COLLECTION_TITLE = "New collection (or drop a pet here to start one with it)";
export const COLLECTION_NAME_MAX = 40;
export const PET_NAME_MAX = 64;
export const CREATED_COLLECTION = "Created a collection. Double-click its name to rename it.";
export const STARTERS_THERE = "The starter pets are already in your roster.";
export const STARTERS_BUSY = "Adding the starter pets…";

export function petName(entry) {
  return text(entry?.displayName) || text(entry?.key);
}

// The line under a row's name: the pet's Quest class when it has a hero, else its sheet's kind.
export function rowSubtitle(entry, heroClass = null) {
  if (typeof heroClass === "string" && heroClass) return heroClass;
  if (isAnimation(entry)) return "GIF";
  return `Zarvo V${Number.isInteger(entry?.version) ? entry.version : 1}`;
}

export function noMatchText(query) {
  return `No pet called “${query}”.`;
}

// The remove button of the sheet, and the entry of the info panel, by where the pet lives; without a
// trash (ready false) their tips promise nothing.
export function removeButton(entry, ready = true) {
  if (!ready) {
    const b = removeButton(entry);
    const title = "Tumbleden can't remove pets in this version yet";
    return { ...b, title, infoTitle: title };
  }
  return isZarvo(entry)
    ? {
        label: "Hide from Tumbleden",
        title: "Hide from Tumbleden (~/.zarvo/pets is left alone); it waits in the Trash for 7 days",
        info: "Hide…",
        infoTitle: "Hides it here; ~/.zarvo/pets is left alone. It waits in the Trash for 7 days",
      }
    : {
        label: "Delete",
        title: "Delete from Tumbleden: it waits in the Trash for 7 days",
        info: "Delete…",
        infoTitle: "Moves it to the Trash, where it waits 7 days before it's deleted",
      };
}

// The remove dialog for the pets (entries): {title, text, button, command}; without a trash (ready
// false: the program has no trash) it only says so, with neither button nor command.
export function removeDialogText(entries, ready = true) {
  if (!ready) {
    const one = entries.length === 1;
    return {
      title: one ? (isZarvo(entries[0]) ? "Hide pet" : "Delete pet") : "Remove pets",
      text: `Tumbleden can't remove pets in this version yet, so ${
        one ? `“${petName(entries[0])}” stays` : "they stay"
      } in your library.`,
      button: null,
      command: null,
    };
  }
  if (entries.length === 1) {
    const name = petName(entries[0]);
    if (isZarvo(entries[0]))
      return {
        title: "Hide pet?",
        text: `Hide “${name}” from Tumbleden? Its files in ~/.zarvo/pets are left alone, and it waits in the Trash for 7 days.`,
        button: "Hide",
        command: "remove_pet",
      };
    return {
      title: "Delete pet?",
      text: `Delete “${name}”? It waits in the Trash for 7 days, hero and all, before it's gone for good.`,
      button: "Delete",
      command: "remove_pet",
    };
  }
  const r = entries.filter(isZarvo).length;
  const i = entries.length - r;
  let body = "";
  if (i > 0) body += `Delete ${plural(i, "pet", "pets")} from Tumbleden`;
  if (i > 0 && r > 0) body += " and ";
  if (r > 0)
    body += `hide ${plural(r, "Zarvo pet", "Zarvo pets")} (their files in ~/.zarvo/pets are left alone)`;
  body += ". They wait in the Trash for 7 days before they're gone for good.";
  return { title: `Remove ${entries.length} pets?`, text: body, button: "Remove", command: "remove_many" };
}

// The note under "Flip direction", from the run facing the sheet analysis found.
export function runFacingNote(runFacing) {
  if (!runFacing || typeof runFacing !== "object") return "Plays the run rows as labelled.";
  if (runFacing.row1 === runFacing.row2)
    return `Both run rows face ${text(runFacing.row1)}; one is mirrored.`;
  if (runFacing.row1 === "left") return "Run rows were swapped; fixed.";
  return "Run rows face the right way.";
}

// The facts of the info panel after "Collection", as [label, value] pairs.
export function petFacts(entry) {
  const facts = [];
  const rows = Array.isArray(entry?.rows) ? entry.rows : [];
  const layout = entry?.layout ?? {};
  if (isAnimation(entry)) {
    facts.push(["Format", "Animation (GIF/WebP)"]);
    const frames = Number.isInteger(rows[0]?.frames) ? rows[0].frames : 0;
    facts.push(["Frames", `${frames} · ${Number(layout.cellW) || 0}×${Number(layout.cellH) || 0}`]);
  } else {
    const version = Number.isInteger(entry?.version) ? entry.version : 1;
    facts.push(["Format", `Zarvo sheet, V${version}`]);
    facts.push(["Sheet", `1536×${rows.length === 11 ? 2288 : 1872} · ${rows.length} rows`]);
  }
  if (typeof entry?.kind === "string" && entry.kind) facts.push(["Kind", entry.kind]);
  facts.push(["From", isZarvo(entry) ? "~/.zarvo/pets" : "Tumbleden library"]);
  facts.push(["ID", text(entry?.id)]);
  return facts;
}

// The welcome's toast after "Look in ~/.zarvo/pets" found nothing.
export function nothingInZarvoText(zarvoDir) {
  return `No pets found in ${zarvoFolderText(zarvoDir)}.`;
}

// What "Add the starter pets" says besides the report: the sentence for a run that added nothing.
export function startersNote(report) {
  const imported = Array.isArray(report?.imported) ? report.imported : [];
  const errors = Array.isArray(report?.errors) ? report.errors : [];
  return imported.length === 0 && errors.length === 0 ? STARTERS_THERE : null;
}

// The pet the starters bring out: the first one imported.
export function starterToSummon(report) {
  const imported = Array.isArray(report?.imported) ? report.imported : [];
  return typeof imported[0] === "string" ? imported[0] : null;
}
