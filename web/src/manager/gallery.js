// The Gallery tab's plain parts: the listing kept across tab switches and its reducer, when a
// listing is reused, which page to ask for next, the tab's texts and the preview's frame count.
// Listings come from outside: every field may be missing, of the wrong type or absurd.
import { formatNumber } from "../shared/duration.js";

export const REUSE_MS = 600000;
export const SEARCH_DELAY_MS = 350;
export const FRAME_WIDTH = 96;
export const FRAME_MS = 160;
export const SORTS = [
  ["new", "New"],
  ["popular", "Popular"],
  ["views", "Most viewed"],
];
export const KINDS = [
  ["all", "All"],
  ["animal", "Animals"],
  ["creature", "Creatures"],
  ["person", "People"],
  ["object", "Objects"],
];
export const INITIAL_FILTERS = { search: "", sort: "new", kind: "all" };

// filters: what the bar shows and the next first page asks for. listing: the last answer's pets with
// the filters they were asked with, or null. loading: the running request, the only one whose
// answer counts. error: the last failure and the page it was for. top: counts first pages applied,
// so the grid scrolls to the top on each. stalled: a later page added no pet, so the closing item
// has to leave the view before it asks again. installing: the ids being got.
export const initialGallery = {
  filters: INITIAL_FILTERS,
  listing: null,
  loading: null,
  error: null,
  top: 0,
  stalled: false,
  installing: [],
};

const text = (v) => (typeof v === "string" ? v : "");
const count = (v) => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : 0);

export const sameFilters = (a, b) => a.search === b.search && a.sort === b.sort && a.kind === b.kind;

// The pets of an answer as the tab shows them: objects with an id, each field a text, each id once.
export function answerPets(answer, known = new Set()) {
  const seen = new Set(known);
  const pets = [];
  for (const p of Array.isArray(answer?.pets) ? answer.pets : []) {
    if (!p || typeof p !== "object" || typeof p.id !== "string" || p.id === "" || seen.has(p.id)) continue;
    seen.add(p.id);
    pets.push({
      id: p.id,
      displayName: text(p.displayName) || p.id,
      description: text(p.description),
      creator: text(p.creator),
      posterUrl: text(p.posterUrl),
      previewUrl: text(p.previewUrl),
    });
  }
  return pets;
}

// Whether opening the tab or changing the filters shows the kept listing without asking again.
export function reusable(gallery, filters, now) {
  const l = gallery.listing;
  return l !== null && sameFilters(l.filters, filters) && now - l.fetchedAt < REUSE_MS;
}

// The next page of the listing may be asked for: there is one, nothing runs, no error shows, and
// the last page added something (or the closing item has left the view since).
export function wantsMore(gallery) {
  const l = gallery.listing;
  return (
    l !== null &&
    l.page < l.totalPages &&
    gallery.loading === null &&
    gallery.error === null &&
    !gallery.stalled
  );
}

// What "Try again" asks for: the failed later page of the listing shown, else a first page.
export function retryRequest(gallery) {
  const { error, listing } = gallery;
  if (error && error.page > 1 && listing && listing.pets.length)
    return { page: error.page, filters: listing.filters };
  return { page: 1, filters: gallery.filters };
}

export function galleryReducer(gallery, action) {
  switch (action.type) {
    case "gallery-filters":
      return { ...gallery, filters: { ...gallery.filters, ...action.filters } };
    case "gallery-request":
      return { ...gallery, loading: { id: action.id, page: action.page, filters: action.filters } };
    case "gallery-answer": {
      const asked = gallery.loading;
      if (!asked || asked.id !== action.id) return gallery;
      const a = action.answer;
      const shape = { page: count(a?.page), totalPages: count(a?.totalPages), total: count(a?.total) };
      const base = { ...gallery, loading: null, error: null };
      if (asked.page <= 1 || !gallery.listing) {
        const listing = { filters: asked.filters, pets: answerPets(a), ...shape, fetchedAt: action.now };
        return { ...base, listing, top: gallery.top + 1, stalled: false };
      }
      const known = new Set(gallery.listing.pets.map((p) => p.id));
      const added = answerPets(a, known);
      const pets = added.length ? [...gallery.listing.pets, ...added] : gallery.listing.pets;
      return {
        ...base,
        listing: { ...gallery.listing, pets, ...shape, fetchedAt: action.now },
        stalled: added.length === 0,
      };
    }
    case "gallery-failed": {
      const asked = gallery.loading;
      if (!asked || asked.id !== action.id) return gallery;
      return { ...gallery, loading: null, error: { text: String(action.error), page: asked.page } };
    }
    // The closing item left the view: the next time it comes near it may ask again.
    case "gallery-away":
      return gallery.stalled ? { ...gallery, stalled: false } : gallery;
    case "gallery-installing":
      return gallery.installing.includes(action.id)
        ? gallery
        : { ...gallery, installing: [...gallery.installing, action.id] };
    case "gallery-installed":
      return { ...gallery, installing: gallery.installing.filter((id) => id !== action.id) };
    default:
      return gallery;
  }
}

// What the tab's body shows: the error panel, the first look, an empty listing, or the grid.
export function galleryBody(gallery, site) {
  const { error, listing } = gallery;
  if (error && (error.page <= 1 || !listing || !listing.pets.length))
    return { kind: "error", title: "Can't reach the gallery", text: error.text };
  if (!listing) return { kind: "looking", text: `Looking on ${site}…` };
  if (!listing.pets.length) {
    const search = listing.filters.search;
    return search
      ? {
          kind: "empty",
          title: "No pets found",
          text: `Nothing on ${site} matches \u201c${search}\u201d.`,
          clear: true,
        }
      : { kind: "empty", title: "No pets here yet", text: null, clear: false };
  }
  return { kind: "grid" };
}

// The closing item's state while there are more pages: loading, the later page's error, or waiting.
export function closingItem(gallery) {
  const l = gallery.listing;
  if (!l || l.page >= l.totalPages) return null;
  if (gallery.error && gallery.error.page > 1) return { kind: "error", text: gallery.error.text };
  return { kind: "more", text: "Loading more…" };
}

const number = (n) => formatNumber(n, { maximumFractionDigits: 0 });

// "30 of 100 pets" while fewer than the total are listed, else the total; nothing for a total of 0.
export function footerCount(listing) {
  if (!listing || !(listing.total > 0)) return null;
  const listed = listing.pets.length;
  return listed < listing.total
    ? `${number(listed)} of ${number(listing.total)} pets`
    : `${number(listing.total)} pets`;
}

// The frames of a preview strip 96 pixels a frame: its width over 96, to the nearest whole, at least 1.
export function frameCount(naturalWidth) {
  const w = Number(naturalWidth);
  return Number.isFinite(w) ? Math.max(1, Math.round(w / FRAME_WIDTH)) : 1;
}

// The card of a pet: added (with the library pet's key to summon) or gettable, and whether it is
// being got.
export function cardState(pet, libraryKeys, installing) {
  const key = libraryKeys.get(pet.id);
  return key !== undefined ? { added: true, key } : { added: false, getting: installing.includes(pet.id) };
}

// The library's pets by id, for the cards' "Added".
export function libraryKeys(pets) {
  const keys = new Map();
  for (const p of Array.isArray(pets) ? pets : [])
    if (p && typeof p.id === "string" && !keys.has(p.id)) keys.set(p.id, p.key);
  return keys;
}

// The search box: the search filter follows the trimmed text 350 ms after the last keystroke unless
// it already equals it; Enter applies it at once; Escape empties it. Timers come in, so tests drive it.
export function createSearch({ setTimer, clearTimer, current, apply }) {
  let timer = null;
  const cancel = () => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
  const settle = (value) => {
    cancel();
    const t = value.trim();
    if (t !== current()) apply(t);
  };
  return {
    type(value) {
      cancel();
      timer = setTimer(() => {
        timer = null;
        settle(value);
      }, SEARCH_DELAY_MS);
    },
    enter: settle,
    escape: () => settle(""),
    cancel,
  };
}
