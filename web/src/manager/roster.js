// The pets tab's roster without the DOM: the groups built from the library, the instances and the
// settings, the rows that show, and the selection that the pointer and the keys move over them.
import { localeTag } from "../shared/duration.js";

export const SEARCH_FROM = 8;
export const UNSORTED = "unsorted";

const list = (value) => (Array.isArray(value) ? value : []);
const text = (value) => (typeof value === "string" ? value : "");

let collator = null;
let collatorTag = null;
// The page's locale-aware text comparison; made again only when the locale changes.
function compareNames(a, b) {
  const tag = localeTag();
  if (collator === null || collatorTag !== tag) {
    try {
      collator = new Intl.Collator(tag, { numeric: true });
    } catch {
      collator = new Intl.Collator(undefined, { numeric: true });
    }
    collatorTag = tag;
  }
  return collator.compare(a, b);
}

// How many instances each pet has on the desktop.
export function outCounts(instances) {
  const counts = new Map();
  for (const i of list(instances)) {
    const key = i?.petKey;
    if (typeof key === "string") counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

// The size the sheet shows for a pet: that of its newest window out (its menu and Ctrl+wheel resize
// only the window), else the size it comes out at.
export function shownScale(key, instances, settings) {
  const outScales = list(instances).filter((i) => i?.petKey === key && Number.isFinite(i?.scale));
  if (outScales.length) return outScales[outScales.length - 1].scale;
  const kept = Number(settings?.petScales?.[key]);
  return Number.isFinite(kept) && kept > 0 ? kept : 0.5;
}

// The bar with the filter and the sort shows once a roster is long, or while either is not the default.
export function barShown(petCount, sort, filter) {
  return petCount >= SEARCH_FROM || filter !== "all" || sort !== "name";
}

export function rosterSort(settings) {
  const s = settings?.rosterSort;
  return s === "added" || s === "out" ? s : "name";
}

export function rosterFilter(settings) {
  const f = settings?.rosterFilter;
  return f === "out" || f === "home" ? f : "all";
}

function sorter(sort, out) {
  const byName = (a, b) => compareNames(text(a.displayName), text(b.displayName));
  if (sort === "added")
    return (a, b) => {
      const d = (Number(b.added) || 0) - (Number(a.added) || 0);
      return d !== 0 ? Math.sign(d) : byName(a, b);
    };
  if (sort === "out")
    return (a, b) => {
      const d = Number(out.has(b.key)) - Number(out.has(a.key));
      return d !== 0 ? d : byName(a, b);
    };
  return byName;
}

// The collection a pet is filed in: the first that lists it, or null.
export function collectionOf(key, collections) {
  for (const c of list(collections)) if (list(c?.pets).includes(key)) return c;
  return null;
}

/**
 * The roster as shown: {groups, visible, searchShown, barShown, noMatch}. A group is
 * {id, name, collapsed, pets, count} with id the collection's id, UNSORTED, or null for the one
 * group without a header; `visible` holds the keys of the rows shown, in display order.
 */
export function buildRoster({ pets, instances, settings, query = "", out = outCounts(instances) }) {
  const all = list(pets).filter((p) => p && typeof p.key === "string");
  const sort = rosterSort(settings);
  const filter = rosterFilter(settings);
  const searchShown = all.length >= SEARCH_FROM;
  const kept = all.filter((p) =>
    filter === "out" ? out.has(p.key) : filter === "home" ? !out.has(p.key) : true,
  );
  const compare = sorter(sort, out);
  const q = searchShown ? String(query).trim().toLowerCase() : "";
  const result = {
    groups: [],
    visible: [],
    searchShown,
    barShown: barShown(all.length, sort, filter),
    noMatch: null,
  };

  if (q) {
    const found = kept
      .filter((p) => `${text(p.displayName)} ${text(p.id)}`.toLowerCase().includes(q))
      .sort(compare);
    result.groups.push({ id: null, name: "", collapsed: false, pets: found, count: found.length });
    result.visible = found.map((p) => p.key);
    if (!found.length) result.noMatch = String(query).trim();
    return result;
  }

  const collections = list(settings?.collections).filter((c) => c && typeof c.id === "string");
  if (!collections.length) {
    const sorted = kept.slice().sort(compare);
    result.groups.push({ id: null, name: "", collapsed: false, pets: sorted, count: sorted.length });
    result.visible = sorted.map((p) => p.key);
    return result;
  }

  const byKey = new Map(kept.map((p) => [p.key, p]));
  const placed = new Set();
  for (const c of collections) {
    const members = [];
    for (const key of list(c.pets)) {
      const pet = byKey.get(key);
      if (pet && !placed.has(key)) {
        placed.add(key);
        members.push(pet);
      }
    }
    members.sort(compare);
    result.groups.push({
      id: c.id,
      name: text(c.name),
      collapsed: c.collapsed === true,
      pets: members,
      count: members.length,
    });
  }
  const rest = kept.filter((p) => !placed.has(p.key)).sort(compare);
  if (rest.length)
    result.groups.push({
      id: UNSORTED,
      name: "Unsorted",
      collapsed: settings?.unsortedCollapsed === true,
      pets: rest,
      count: rest.length,
    });
  for (const g of result.groups) if (!g.collapsed) for (const p of g.pets) result.visible.push(p.key);
  return result;
}

// The roster's header: the number of pets and, while any is out, how many distinct pets are.
export function rosterHeader(petCount, out) {
  const n = out.size;
  return {
    count: String(petCount),
    out: n > 0 ? `${n} out` : null,
    outTitle: n > 0 ? `${n} of your pets ${n === 1 ? "is" : "are"} on the desktop` : null,
  };
}

// ---- selection ----------------------------------------------------------------------------------

function range(visible, from, to) {
  const a = visible.indexOf(from);
  const b = visible.indexOf(to);
  if (a < 0 || b < 0) return [to];
  return visible.slice(Math.min(a, b), Math.max(a, b) + 1);
}

const toggled = (checked, key) =>
  checked.includes(key) ? checked.filter((k) => k !== key) : [...checked, key];

// The ticked rows a bulk action works on: the ticked visible rows when two or more, else the
// selected pet alone.
export function actedOn(sel, visible) {
  const ticked = visible.filter((k) => sel.checked.includes(k));
  if (ticked.length >= 2) return ticked;
  return sel.selected != null ? [sel.selected] : [];
}

// A click on a row, with the Ctrl and Shift keys as pressed.
export function clickRow(sel, key, { ctrl = false, shift = false } = {}, visible = []) {
  if (shift) {
    const from = sel.anchor ?? sel.selected ?? key;
    return { selected: key, checked: range(visible, from, key), anchor: from };
  }
  if (ctrl) return { selected: key, checked: toggled(sel.checked, key), anchor: key };
  return { selected: key, checked: [key], anchor: key };
}

const MOVES = new Set(["ArrowDown", "ArrowUp", "Home", "End"]);

/**
 * A key pressed in the roster: {sel, effect} with the new selection (or the same one) and what
 * else it asks for ({type: "summon" | "remove", keys}); null for a key the roster leaves alone.
 */
export function rosterKey(sel, { key, ctrl = false, shift = false }, visible) {
  if (MOVES.has(key)) {
    if (!visible.length) return { sel, effect: null };
    const at = visible.indexOf(sel.selected);
    let target;
    if (key === "Home") target = visible[0];
    else if (key === "End") target = visible[visible.length - 1];
    else if (at < 0) target = visible[0];
    else if (key === "ArrowDown") target = visible[Math.min(at + 1, visible.length - 1)];
    else target = visible[Math.max(at - 1, 0)];
    if (shift) {
      const from = sel.anchor != null && visible.includes(sel.anchor) ? sel.anchor : (sel.selected ?? target);
      return { sel: { selected: target, checked: range(visible, from, target), anchor: from }, effect: null };
    }
    if (ctrl) return { sel: { ...sel, selected: target }, effect: null };
    return { sel: { selected: target, checked: [target], anchor: target }, effect: null };
  }
  if (key === " " && !ctrl) {
    if (sel.selected == null) return { sel, effect: null };
    return {
      sel: { ...sel, checked: toggled(sel.checked, sel.selected), anchor: sel.selected },
      effect: null,
    };
  }
  if (key === "Escape") return { sel: { ...sel, checked: [] }, effect: null };
  if (ctrl && (key === "a" || key === "A"))
    return { sel: { ...sel, checked: visible.slice() }, effect: null };
  if (key === "Enter") {
    const keys = actedOn(sel, visible);
    return { sel, effect: keys.length ? { type: "summon", keys } : null };
  }
  if (key === "Delete") {
    if (sel.selected == null) return { sel, effect: null };
    return { sel, effect: { type: "remove", keys: actedOn(sel, visible) } };
  }
  return null;
}

// The ticks stay on rows that show.
export function prunedChecked(checked, visible) {
  const shown = new Set(visible);
  const kept = checked.filter((k) => shown.has(k));
  return kept.length === checked.length ? checked : kept;
}
