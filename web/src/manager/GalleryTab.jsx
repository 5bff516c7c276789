// The Gallery tab: the pets people share on the pet website, in pages of posters, with a search,
// an order and a kind, and "Get" to bring one into the library without leaving the tab.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { prefersReducedMotion } from "../shared/motion.js";
import { invoke } from "./bridge.js";
import {
  FRAME_MS,
  FRAME_WIDTH,
  KINDS,
  SORTS,
  cardState,
  closingItem,
  createSearch,
  footerCount,
  frameCount,
  galleryBody,
  libraryKeys,
  retryRequest,
  reusable,
  wantsMore,
} from "./gallery.js";
import { failureText } from "./texts.js";
import "./gallery.css";

// eslint-disable-next-line no-undef
const PET_SITE = typeof __PET_SITE_ORIGIN__ === "string" ? __PET_SITE_ORIGIN__ : "";
const SITE = PET_SITE.replace(/^https:\/\//, "").replace(/\/+$/, "");
// The closing item asks for the next page this far before it comes into view.
const NEAR_PX = 240;

// Requests are numbered for the life of the page, so an answer to one the tab has since replaced
// (even before it was last left) is known and dropped.
let requests = 0;

function useRequest(dispatch) {
  return useCallback(
    (page, filters) => {
      requests += 1;
      const id = requests;
      dispatch({ type: "gallery-request", id, page, filters });
      invoke("gallery_browse", { query: { ...filters, page } }).then(
        (answer) => dispatch({ type: "gallery-answer", id, answer, now: Date.now() }),
        (error) => dispatch({ type: "gallery-failed", id, error: failureText(error) }),
      );
    },
    [dispatch],
  );
}

// Our own stand-in for a poster that did not load.
function Placeholder() {
  return <span className="gallery-placeholder" aria-hidden="true" />;
}

// The poster, and once hovered or focused the preview strip playing over it.
function Art({ pet, playing }) {
  const [failed, setFailed] = useState(false);
  const [frames, setFrames] = useState(0);
  const asked = useRef(false);
  useEffect(() => {
    if (!playing || asked.current || !pet.previewUrl) return;
    asked.current = true;
    const strip = new Image();
    strip.onload = () => setFrames(frameCount(strip.naturalWidth));
    strip.src = pet.previewUrl;
  }, [playing, pet.previewUrl]);
  const play = playing && frames > 1 && !prefersReducedMotion();
  return (
    <span className="gallery-art">
      {failed || !pet.posterUrl ? (
        <Placeholder />
      ) : (
        <img
          className="gallery-poster"
          src={pet.posterUrl}
          alt=""
          width={FRAME_WIDTH}
          height={104}
          loading="lazy"
          decoding="async"
          draggable="false"
          onError={() => setFailed(true)}
        />
      )}
      {play ? (
        <img
          className="gallery-strip"
          src={pet.previewUrl}
          alt=""
          draggable="false"
          style={{
            "--strip-end": `${-FRAME_WIDTH * frames}px`,
            animationDuration: `${FRAME_MS * frames}ms`,
            animationTimingFunction: `steps(${frames})`,
          }}
        />
      ) : null}
    </span>
  );
}

const Card = memo(function Card({ pet, added, petKey, getting, onGet, onSummon }) {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const playing = hovered || focused;
  return (
    <li
      className="gallery-card"
      title={pet.description || undefined}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget)) setFocused(false);
      }}
    >
      <Art pet={pet} playing={playing} />
      <bdi className="gallery-name">{pet.displayName}</bdi>
      <bdi className="gallery-by">{pet.creator ? `by ${pet.creator}` : " "}</bdi>
      {added ? (
        <span className="gallery-actions">
          <span className="badge">Added</span>
          <button type="button" className="btn" onClick={() => onSummon(petKey)}>
            Summon
          </button>
        </span>
      ) : (
        <span className="gallery-actions">
          <button
            type="button"
            className="btn primary"
            aria-label={getting ? undefined : `Get ${pet.displayName}`}
            disabled={getting}
            onClick={() => onGet(pet.id)}
          >
            {getting ? "Getting…" : "Get"}
          </button>
        </span>
      )}
    </li>
  );
});

// The last item of the grid while there are more pages: it asks for the next as it comes near.
function Closing({ item, near, away, retry, generation }) {
  const el = useRef(null);
  useEffect(() => {
    const node = el.current;
    if (!node || typeof IntersectionObserver === "undefined") return undefined;
    const watch = new IntersectionObserver(
      (entries) => {
        const last = entries[entries.length - 1];
        if (last?.isIntersecting) near();
        else away();
      },
      { root: node.closest("#tab-body"), rootMargin: `${NEAR_PX}px` },
    );
    watch.observe(node);
    return () => watch.disconnect();
    // A new observer after each answer tells again whether the item is still near.
  }, [near, away, generation]);
  return (
    <li ref={el} className="gallery-closing" aria-live="polite">
      <span>{item.text}</span>
      {item.kind === "error" ? (
        <button type="button" className="btn" onClick={retry}>
          Try again
        </button>
      ) : null}
    </li>
  );
}

function FilterBar({ filters, dispatch }) {
  const [text, setText] = useState(filters.search);
  const current = useRef(filters.search);
  current.current = filters.search;
  const search = useMemo(
    () =>
      createSearch({
        setTimer: (f, ms) => setTimeout(f, ms),
        clearTimer: (id) => clearTimeout(id),
        current: () => current.current,
        apply: (search) => dispatch({ type: "gallery-filters", filters: { search } }),
      }),
    [dispatch],
  );
  useEffect(() => search.cancel, [search]);
  // "Clear search" elsewhere empties the box too.
  useEffect(() => {
    if (filters.search === "") setText((t) => (t.trim() === "" ? t : ""));
  }, [filters.search]);
  const choose = (key) => (e) => dispatch({ type: "gallery-filters", filters: { [key]: e.target.value } });
  return (
    <div className="gallery-bar">
      <input
        type="search"
        className="gallery-search"
        placeholder={`Search ${SITE}`}
        aria-label={`Search ${SITE}`}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          search.type(e.target.value);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") search.enter(e.currentTarget.value);
          else if (e.key === "Escape") {
            e.preventDefault();
            setText("");
            search.escape();
          }
        }}
      />
      <label className="gallery-choose">
        <span className="control-label">Order</span>
        <select value={filters.sort} onChange={choose("sort")}>
          {SORTS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label className="gallery-choose">
        <span className="control-label">Kind</span>
        <select value={filters.kind} onChange={choose("kind")}>
          {KINDS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

export function GalleryTab({ state, dispatch, fail }) {
  const g = state.gallery;
  const { filters, listing } = g;
  const request = useRequest(dispatch);
  const top = useRef(null);

  // The tab opening or the filters changing ask for a first page, unless the kept listing will do.
  useEffect(() => {
    const running = g.loading;
    if (running && running.page <= 1 && running.filters === filters) return;
    if (!reusable(g, filters, Date.now())) request(1, filters);
    // Only the filters (and the tab opening) start a first page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filters, request]);

  // Each first page shows from the top.
  const shownTop = useRef(g.top);
  useLayoutEffect(() => {
    if (shownTop.current === g.top) return;
    shownTop.current = g.top;
    const body = top.current?.closest("#tab-body");
    if (body) body.scrollTop = 0;
  }, [g.top]);

  const latest = useRef(g);
  latest.current = g;
  const near = useCallback(() => {
    const now = latest.current;
    if (wantsMore(now)) request(now.listing.page + 1, now.listing.filters);
  }, [request]);
  const away = useCallback(() => dispatch({ type: "gallery-away" }), [dispatch]);
  const retry = useCallback(() => {
    const r = retryRequest(latest.current);
    request(r.page, r.filters);
  }, [request]);

  const keys = useMemo(() => libraryKeys(state.pets), [state.pets]);
  const onGet = useCallback(
    (id) => {
      dispatch({ type: "gallery-installing", id });
      invoke("gallery_install", { id })
        .then((report) => dispatch({ type: "report", report, stay: true }), fail)
        .finally(() => dispatch({ type: "gallery-installed", id }));
    },
    [dispatch, fail],
  );
  const onSummon = useCallback((key) => invoke("summon", { key }).catch(fail), [fail]);

  const body = galleryBody(g, SITE);
  const closing = closingItem(g);
  const counted = footerCount(listing);
  const busy = g.loading !== null;
  const reloading = busy && g.loading.page <= 1 && listing !== null;

  let content;
  if (body.kind === "error") {
    content = (
      <div className="empty gallery-panel" role="alert">
        <h1 className="empty-title">{body.title}</h1>
        <p className="empty-text">{body.text}</p>
        <button type="button" className="btn primary" disabled={busy} onClick={retry}>
          Try again
        </button>
      </div>
    );
  } else if (body.kind === "looking") {
    content = (
      <div className="empty gallery-panel">
        <p className="empty-text">{body.text}</p>
      </div>
    );
  } else if (body.kind === "empty") {
    content = (
      <div className="empty gallery-panel">
        <h1 className="empty-title">{body.title}</h1>
        {body.text ? <p className="empty-text">{body.text}</p> : null}
        {body.clear ? (
          <button
            type="button"
            className="btn"
            onClick={() => dispatch({ type: "gallery-filters", filters: { search: "" } })}
          >
            Clear search
          </button>
        ) : null}
      </div>
    );
  } else {
    content = (
      <ul className={`gallery-grid${reloading ? " loading" : ""}`} aria-busy={busy}>
        {listing.pets.map((pet) => {
          const c = cardState(pet, keys, g.installing);
          return (
            <Card
              key={pet.id}
              pet={pet}
              added={c.added}
              petKey={c.key}
              getting={c.getting === true}
              onGet={onGet}
              onSummon={onSummon}
            />
          );
        })}
        {closing ? (
          <Closing
            item={closing}
            near={near}
            away={away}
            retry={retry}
            generation={`${listing.pets.length}|${listing.page}|${busy}|${g.error ? 1 : 0}`}
          />
        ) : null}
      </ul>
    );
  }

  return (
    <div className="gallery" ref={top}>
      <FilterBar filters={filters} dispatch={dispatch} />
      {content}
      <footer className="gallery-footer">
        <span>
          Pets shared by the people who made them, on{" "}
          <button
            type="button"
            className="link"
            onClick={() => invoke("open_external", { target: "zarvo-pets" }).catch(fail)}
          >
            {`${SITE} \u2197`}
          </button>
        </span>
        {counted ? <span className="gallery-count">{counted}</span> : null}
      </footer>
    </div>
  );
}
