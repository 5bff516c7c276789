// The Notes tab's list: its order and its search. Plain functions, so node can test them.
import { plainText } from "./plain.js";

// Newest edit first, then newest note; ties keep the store's order (the sort is stable).
export function sortedNotes(records) {
  return [...records].sort((a, b) => b.updated - a.updated || b.created - a.created);
}

export const CACHE_LIMIT = 500;

// Each note's plain text in lower case, by key and text, so a search does not read every note again
// on each keystroke. Emptied when it grows past 500 entries, or past twice the notes there are when
// that is more (keys of notes long gone pile up otherwise; a smaller bound would empty it on every
// search of a long list).
export class PlainCache {
  entries = new Map();

  lower(key, text, count = 0) {
    const hit = this.entries.get(key);
    if (hit && hit.text === text) return hit.lower;
    const lower = plainText(text).toLocaleLowerCase();
    if (!hit && this.entries.size >= Math.max(CACHE_LIMIT, 2 * count)) this.entries.clear();
    this.entries.set(key, { text, lower });
    return lower;
  }
}

export function visibleNotes(records, query, cache) {
  const sorted = sortedNotes(records);
  const q = query.trim().toLocaleLowerCase();
  if (!q) return sorted;
  return sorted.filter((r) => cache.lower(r.key, r.text, records.length).includes(q));
}
