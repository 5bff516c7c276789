// The pets tab: the roster on the left (collections, sort, filter, search, selection, dragging into
// collections, the bulk bar), the preview and the selected pet's sheet on the right, the remove
// dialogs, and a welcome while the library is empty.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { careBubble } from "../shared/care.js";
import { PixelIcon } from "../shared/PixelIcon.jsx";
import { invoke, popupMenu, sayIfMissing } from "./bridge.js";
import { Dialog } from "./Dialog.jsx";
import {
  bulkMenu,
  collectionMenu,
  headerMenu,
  manyMenu,
  menuCollection,
  rowMenu,
  sortMenu,
  SORTS,
} from "./menus.js";
import {
  COLLECTION_NAME_MAX,
  CREATED_COLLECTION,
  HEADER_TITLE,
  NEW_COLLECTION,
  NEW_COLLECTION_TITLE,
  PET_NAME_MAX,
  ROW_TITLE,
  STARTERS_BUSY,
  noMatchText,
  nothingInZarvoText,
  petFacts,
  petName,
  removeButton,
  removeDialogText,
  rowSubtitle,
  runFacingNote,
  startersNote,
  starterToSummon,
} from "./pettexts.js";
import { CarePanel } from "./CarePanel.jsx";
import { PreviewStage } from "./PreviewStage.jsx";
import { SearchField } from "./SearchField.jsx";
import "./pets.css";
import {
  UNSORTED,
  buildRoster,
  collectionOf,
  outCounts,
  prunedChecked,
  rosterFilter,
  rosterHeader,
  rosterKey,
  rosterSort,
  shownScale,
} from "./roster.js";

const DRAG_START_PX = 6;
const FOLD_DELAY_MS = 220;
const FILTERS = [
  ["all", "All"],
  ["out", "Out"],
  ["home", "Home"],
];

// Every collection edit goes through here; `quiet` leaves failures unsaid.
function editCollections(action, fail, quiet = false) {
  return invoke("edit_collections", { action }).catch((e) => {
    (quiet ? sayIfMissing(fail) : fail)(e);
    throw e;
  });
}

// A thumbnail that falls back to a plain tile when its image does not load.
function Thumb({ url, size = 32 }) {
  // Which address failed, so a new address gets its own try (an effect that reset a flag could
  // run after the new image already failed).
  const [failed, setFailed] = useState(null);
  if (failed === url || typeof url !== "string" || !url)
    return <span className="thumb-tile" style={{ width: size, height: size }} aria-hidden="true" />;
  return (
    <img
      className="pet-thumb"
      src={url}
      alt=""
      width={size}
      height={size}
      loading="lazy"
      draggable="false"
      onError={() => setFailed(url)}
    />
  );
}

// A text field that edits a name in place: Enter or leaving it commits, Escape cancels.
function NameField({ value, max, label, onCommit, onCancel, commitOnBlur = true, className = "" }) {
  const field = useRef(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
    // A new collection's header may open below what the list shows.
    field.current?.scrollIntoView?.({ block: "nearest" });
  }, []);
  const finish = (commit) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(field.current.value);
    else onCancel();
  };
  return (
    <input
      ref={field}
      className={`field name-field ${className}`.trim()}
      defaultValue={value}
      maxLength={max}
      aria-label={label}
      spellCheck="false"
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
      }}
      onBlur={() => finish(commitOnBlur)}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
    />
  );
}

const Row = memo(function Row({ pet, selected, checked, out, bubble, onPress, onOpen, onMenu }) {
  return (
    <li
      role="option"
      aria-selected={selected}
      data-key={pet.key}
      className={`pet-row${selected ? " selected" : ""}${checked ? " checked" : ""}`}
      title={ROW_TITLE}
      onPointerDown={(e) => onPress(e, pet.key)}
      onDoubleClick={() => onOpen(pet.key)}
      onContextMenu={(e) => onMenu(e, pet.key)}
    >
      <Thumb url={pet.thumbUrl} />
      <span className="pet-row-text">
        <span className="pet-row-name">{petName(pet)}</span>
        <span className="pet-row-sub">{rowSubtitle(pet)}</span>
      </span>
      {bubble ? <span className="care-bubble">{bubble}</span> : null}
      {out > 0 ? (
        <span className="badge" title={`${out} on the desktop`}>
          {out > 1 ? `out ×${out}` : "out"}
        </span>
      ) : null}
    </li>
  );
});

function GroupHeader({ group, index, count, editing, setEditing, outMap, fail, onMenu, dropTarget }) {
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const unsorted = group.id === UNSORTED;
  const isEditing = editing === group.id;
  const fold = () =>
    editCollections(
      { type: "setCollapsed", id: unsorted ? null : group.id, collapsed: !group.collapsed },
      fail,
    ).catch(() => {});
  const onClick = (e) => {
    if (isEditing) return;
    if (unsorted || e.target.closest(".fold")) {
      clearTimeout(timer.current);
      fold();
      return;
    }
    clearTimeout(timer.current);
    if (e.detail >= 2) return;
    timer.current = setTimeout(fold, FOLD_DELAY_MS);
  };
  const onDoubleClick = (e) => {
    if (unsorted || isEditing || e.target.closest(".fold")) return;
    clearTimeout(timer.current);
    setEditing(group.id);
  };
  const commit = (text) => {
    setEditing(null);
    const name = text.trim();
    if (name && name !== group.name)
      editCollections({ type: "rename", id: group.id, name }, fail).catch(() => {});
  };
  return (
    <div
      className={`group-head${dropTarget ? " drop-here" : ""}`}
      data-drop={unsorted ? UNSORTED : `c:${index}`}
      title={unsorted ? undefined : HEADER_TITLE}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onContextMenu={(e) => {
        e.preventDefault();
        if (!unsorted) onMenu(group, index);
      }}
    >
      <button
        type="button"
        className="fold"
        aria-expanded={!group.collapsed}
        aria-label={`${group.collapsed ? "Unfold" : "Fold"} ${group.name}`}
      >
        <PixelIcon name="caret" className={group.collapsed ? "folded" : ""} />
      </button>
      {isEditing ? (
        <NameField
          value={group.name}
          max={COLLECTION_NAME_MAX}
          label="Collection name"
          onCommit={commit}
          onCancel={() => setEditing(null)}
        />
      ) : (
        <span className="group-name">{group.name}</span>
      )}
      <span className="group-count">{group.count}</span>
      {outMap && group.pets.some((p) => outMap.has(p.key)) ? (
        <span className="group-out" aria-hidden="true" />
      ) : null}
    </div>
  );
}

function RosterBar({ sort, filter, tryChange, fail }) {
  const sortName = SORTS.find(([id]) => id === sort)[1];
  return (
    <div className="roster-bar">
      <div className="segmented" role="radiogroup" aria-label="Show">
        <span className="segmented-label">Show</span>
        {FILTERS.map(([id, text]) => (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={filter === id}
            className={`seg${filter === id ? " on" : ""}`}
            onClick={() => filter !== id && tryChange({ rosterFilter: id })}
          >
            {text}
          </button>
        ))}
      </div>
      <button
        type="button"
        className="btn sort-btn"
        aria-label={`Sort: ${sortName}`}
        title={`Sort: ${sortName}`}
        aria-haspopup="menu"
        onClick={() =>
          popupMenu(sortMenu(sort), (id) => id !== sort && tryChange({ rosterSort: id })).catch(fail)
        }
      >
        <span>{sortName}</span>
        <PixelIcon name="caret" />
      </button>
    </div>
  );
}

function Roster(ctx) {
  const { state, dispatch, fail, tryChange, pets, roster, out, openRemove, summonKeys, dismissKeys } = ctx;
  const { settings } = state;
  const [query, setQuery] = ctx.queryState;
  const [editing, setEditing] = useState(null);
  const [drag, setDrag] = useState(null); // {key, x, y, target}
  const list = useRef(null);
  const sel = { selected: state.selected, checked: state.checked, anchor: state.anchor };
  const selRef = useRef(sel);
  selRef.current = sel;
  const visibleRef = useRef(roster.visible);
  visibleRef.current = roster.visible;
  const select = useCallback((next) => dispatch({ type: "select", ...next }), [dispatch]);
  const collections = Array.isArray(settings?.collections) ? settings.collections : [];
  const collectionsRef = useRef(collections);
  collectionsRef.current = collections;
  const byKey = useMemo(() => new Map(pets.map((p) => [p.key, p])), [pets]);
  const byKeyRef = useRef(byKey);
  byKeyRef.current = byKey;
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const outRef = useRef(out);
  outRef.current = out;

  const header = rosterHeader(pets.length, out);
  const sort = rosterSort(settings);
  const filter = rosterFilter(settings);

  // The ticks stay on the rows that show.
  useEffect(() => {
    const kept = prunedChecked(state.checked, roster.visible);
    if (kept !== state.checked) select({ ...selRef.current, checked: kept });
  }, [roster.visible, state.checked, select]);

  // The selected row stays in view as the keys move it.
  useLayoutEffect(() => {
    if (state.selected == null || !list.current) return;
    const row = list.current.querySelector(`[data-key="${CSS.escape(state.selected)}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [state.selected]);

  const create = useCallback(
    (petKey, then) =>
      editCollections({ type: "create", name: NEW_COLLECTION, petKey }, fail).then((id) => then?.(id)),
    [fail],
  );

  // Moves pets into a menu's choice: a collection, Unsorted, or a new collection.
  const moveTo = useCallback(
    (keys, choice, onNew) => {
      const c = menuCollection(settingsRef.current, choice);
      if (c)
        return editCollections({ type: "assignMany", petKeys: keys, collectionId: c.id }, fail).catch(
          () => {},
        );
      if (choice === "unsorted")
        return editCollections({ type: "assignMany", petKeys: keys, collectionId: null }, fail).catch(
          () => {},
        );
      if (choice === "new") return onNew();
      return null;
    },
    [fail],
  );

  const createThenAssign = useCallback(
    (keys) =>
      create(null, (id) =>
        editCollections({ type: "assignMany", petKeys: keys, collectionId: id }, fail).catch(() => {}),
      ).catch(() => {}),
    [create, fail],
  );

  const onMenu = useCallback(
    (e, key) => {
      e.preventDefault();
      const visible = visibleRef.current;
      const s = selRef.current;
      const ticked = visible.filter((k) => s.checked.includes(k));
      if (ticked.length >= 2 && ticked.includes(key)) {
        const anyOut = ticked.some((k) => outRef.current.has(k));
        popupMenu(manyMenu(settingsRef.current, anyOut), (id) => {
          if (id === "summon") summonKeys(ticked);
          else if (id === "home") dismissKeys(ticked.filter((k) => outRef.current.has(k)));
          else if (id === "remove") openRemove(ticked);
          else moveTo(ticked, id, () => createThenAssign(ticked));
        }).catch(fail);
        return;
      }
      const entry = byKeyRef.current.get(key);
      const current = collectionOf(key, collectionsRef.current)?.id ?? null;
      popupMenu(rowMenu(entry, settingsRef.current, current, outRef.current.has(key)), (id) => {
        if (id === "summon") summonKeys([key]);
        else if (id === "home") dismissKeys([key]);
        else if (id === "reveal") invoke("reveal_pet", { key }).catch(fail);
        else if (id === "remove") openRemove([key]);
        else if (id === "new") create(key, setEditing).catch(() => {});
        else if (id === "unsorted")
          editCollections({ type: "assign", petKey: key, collectionId: null }, fail).catch(() => {});
        else {
          const c = menuCollection(settingsRef.current, id);
          if (c) editCollections({ type: "assign", petKey: key, collectionId: c.id }, fail).catch(() => {});
        }
      }).catch(fail);
    },
    [fail, summonKeys, dismissKeys, openRemove, moveTo, createThenAssign, create],
  );

  const headerMenuFor = useCallback(
    (group, index) => {
      const home = group.pets.filter((p) => !outRef.current.has(p.key)).map((p) => p.key);
      const outKeys = group.pets.filter((p) => outRef.current.has(p.key)).map((p) => p.key);
      const count = collectionsRef.current.length;
      const at = collectionsRef.current.findIndex((c) => c.id === group.id);
      popupMenu(headerMenu(at, count, home.length > 0, outKeys.length > 0), (id) => {
        if (id === "summon-all") summonKeys(home);
        else if (id === "home-all") dismissKeys(outKeys);
        else if (id === "rename") setEditing(group.id);
        else if (id === "up" || id === "down")
          editCollections({ type: "reorder", id: group.id, delta: id === "up" ? -1 : 1 }, fail, true).catch(
            () => {},
          );
        else if (id === "delete")
          editCollections({ type: "delete", id: group.id }, fail, true).catch(() => {});
      }).catch(fail);
    },
    [fail, summonKeys, dismissKeys],
  );

  // A press on a row: a click on release, or a drag once the pointer moved far enough.
  const onPress = useCallback(
    (e, key) => {
      if (e.button !== 0) return;
      const mods = { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey };
      const x0 = e.clientX;
      const y0 = e.clientY;
      let dragging = false;
      const targetAt = (x, y) =>
        document.elementFromPoint(x, y)?.closest?.("[data-drop]")?.dataset.drop ?? null;
      const move = (m) => {
        if (!dragging && Math.hypot(m.clientX - x0, m.clientY - y0) < DRAG_START_PX) return;
        dragging = true;
        setDrag({ key, x: m.clientX, y: m.clientY, target: targetAt(m.clientX, m.clientY) });
      };
      const end = (u) => {
        window.removeEventListener("pointermove", move, true);
        window.removeEventListener("pointerup", end, true);
        window.removeEventListener("pointercancel", cancel, true);
        if (!dragging) {
          dispatch({ type: "click-row", key, mods, visible: visibleRef.current });
          return;
        }
        setDrag(null);
        const target = targetAt(u.clientX, u.clientY);
        if (target === "new") create(key, setEditing).catch(() => {});
        else if (target === UNSORTED)
          editCollections({ type: "assign", petKey: key, collectionId: null }, fail).catch(() => {});
        else if (target?.startsWith("c:")) {
          const c = collectionsRef.current[Number(target.slice(2))];
          if (c) editCollections({ type: "assign", petKey: key, collectionId: c.id }, fail).catch(() => {});
        }
      };
      const cancel = () => {
        window.removeEventListener("pointermove", move, true);
        window.removeEventListener("pointerup", end, true);
        window.removeEventListener("pointercancel", cancel, true);
        setDrag(null);
      };
      window.addEventListener("pointermove", move, true);
      window.addEventListener("pointerup", end, true);
      window.addEventListener("pointercancel", cancel, true);
    },
    [dispatch, create, fail],
  );

  const onOpen = useCallback((key) => summonKeys([key]), [summonKeys]);

  const onKeyDown = (e) => {
    if (e.target !== e.currentTarget) return;
    const r = rosterKey(sel, { key: e.key, ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey }, roster.visible);
    if (r === null) return;
    e.preventDefault();
    if (r.sel !== sel) select(r.sel);
    if (r.effect?.type === "summon") summonKeys(r.effect.keys);
    else if (r.effect?.type === "remove") openRemove(r.effect.keys);
  };

  const ticked = roster.visible.filter((k) => state.checked.includes(k));
  const checkedSet = new Set(state.checked);
  const draggedName = drag ? petName(byKey.get(drag.key)) : "";

  return (
    <section className="roster" aria-label="Roster">
      <div className="roster-head">
        <h1 className="roster-title">Pets</h1>
        <span className="roster-count">{header.count}</span>
        {header.out ? (
          <span className="roster-out" title={header.outTitle}>
            {header.out}
          </span>
        ) : null}
      </div>
      {roster.barShown ? <RosterBar sort={sort} filter={filter} tryChange={tryChange} fail={fail} /> : null}
      {roster.searchShown ? (
        <SearchField label="Find a pet" placeholder="Find a pet" value={query} onChange={setQuery} />
      ) : null}
      {ticked.length >= 2 ? (
        <div className="bulk-bar" role="toolbar" aria-label="Selected pets">
          <span className="bulk-count">{ticked.length} selected</span>
          <button
            type="button"
            className="icon-btn"
            aria-label="Clear selection"
            title="Clear selection"
            onClick={() => select({ ...sel, checked: [] })}
          >
            <PixelIcon name="close" />
          </button>
          <span className="spacer" />
          <button type="button" className="btn" onClick={() => summonKeys(ticked)}>
            Summon
          </button>
          <button
            type="button"
            className="btn"
            aria-label="More actions"
            title="Send home, move or delete"
            aria-haspopup="menu"
            onClick={() =>
              popupMenu(bulkMenu(settings), (id) => {
                if (id === "home") dismissKeys(ticked.filter((k) => out.has(k)));
                else if (id === "remove") openRemove(ticked);
                else moveTo(ticked, id, () => createThenAssign(ticked));
              }).catch(fail)
            }
          >
            <span>More</span>
            <PixelIcon name="caret" />
          </button>
        </div>
      ) : null}
      <div
        ref={list}
        className="roster-list"
        role="listbox"
        aria-label="Pets"
        aria-multiselectable="true"
        tabIndex={0}
        onKeyDown={onKeyDown}
      >
        {roster.noMatch !== null ? <p className="roster-empty">{noMatchText(roster.noMatch)}</p> : null}
        {roster.groups.map((group, index) => (
          <div key={group.id ?? ""} className="group" role="group" aria-label={group.name || undefined}>
            {group.id !== null ? (
              <GroupHeader
                group={group}
                index={index}
                count={roster.groups.length}
                editing={editing}
                setEditing={setEditing}
                outMap={out}
                fail={fail}
                onMenu={headerMenuFor}
                dropTarget={
                  drag !== null && drag.target === (group.id === UNSORTED ? UNSORTED : `c:${index}`)
                }
              />
            ) : null}
            {group.collapsed ? null : group.pets.length ? (
              <ul className="rows">
                {group.pets.map((pet) => (
                  <Row
                    key={pet.key}
                    pet={pet}
                    selected={pet.key === state.selected}
                    checked={checkedSet.has(pet.key)}
                    out={out.get(pet.key) ?? 0}
                    bubble={
                      state.settings?.care === true && out.has(pet.key) ? careBubble(state.care?.[pet.key]) : null
                    }
                    onPress={onPress}
                    onOpen={onOpen}
                    onMenu={onMenu}
                  />
                ))}
              </ul>
            ) : group.id !== null && group.id !== UNSORTED ? (
              // The box takes a dropped row as the header above it does.
              <p
                className={`drag-here${drag !== null && drag.target === `c:${index}` ? " drop-here" : ""}`}
                data-drop={`c:${index}`}
              >
                Drag pets here
              </p>
            ) : null}
          </div>
        ))}
      </div>
      <button
        type="button"
        className={`btn new-collection${drag?.target === "new" ? " drop-here" : ""}`}
        data-drop="new"
        title={NEW_COLLECTION_TITLE}
        onClick={() => create(null, setEditing).catch(() => {})}
      >
        New collection
      </button>
      {drag ? (
        <div className="drag-tip" style={{ left: drag.x + 12, top: drag.y + 12 }} aria-hidden="true">
          {draggedName}
        </div>
      ) : null}
    </section>
  );
}

function Panel({ id, current, children }) {
  if (id !== current) return null;
  return (
    <div className="sheet-panel" role="tabpanel" id={`panel-${id}`}>
      {children}
    </div>
  );
}

function ScaleSlider({ pet, settings, instances, fail }) {
  const stored = shownScale(pet.key, instances, settings);
  const [local, setLocal] = useState(stored);
  useEffect(() => setLocal(stored), [stored, pet.key]);
  const send = () => {
    if (local !== stored) invoke("set_pet_scale", { key: pet.key, scale: local }).catch(fail);
  };
  return (
    <label className="sheet-slider">
      <span className="sheet-label">Size</span>
      <input
        type="range"
        min="0.25"
        max="1.5"
        step="0.05"
        value={local}
        onChange={(e) => setLocal(Number(e.target.value))}
        onPointerUp={send}
        onKeyUp={send}
      />
      <output>{Math.round(local * 100)}%</output>
    </label>
  );
}

function Sheet({ pet, state, dispatch, fail, toast, out, summonKeys, dismissKeys, openRemove }) {
  const { settings } = state;
  const [renaming, setRenaming] = useState(false);
  const [panel, setPanel] = useState(settings?.care === true ? "care" : "desktop");
  useEffect(() => setRenaming(false), [pet.key]);
  const zarvoPet = pet.source === "zarvo";
  const animation = pet.layout?.kind === "animation";
  const remove = removeButton(pet, state.canRemove);
  const current = collectionOf(pet.key, settings?.collections);
  const flipped = Array.isArray(settings?.runFlipped) && settings.runFlipped.includes(pet.key);
  const faces = pet.layout?.faces === "left" ? "left" : "right";
  const commitName = (text) => {
    setRenaming(false);
    const name = text.trim();
    if (name && name !== pet.displayName) invoke("rename_pet", { key: pet.key, name }).catch(fail);
  };
  const panels = [
    ["care", "Care"],
    ["desktop", "Desktop"],
    ["info", "Info"],
  ];
  const isOut = out.has(pet.key);
  return (
    <section className="sheet" aria-label="Pet">
      <div className="sheet-head">
        {renaming ? (
          <NameField
            value={pet.displayName}
            max={PET_NAME_MAX}
            label="Pet name"
            commitOnBlur={false}
            onCommit={commitName}
            onCancel={() => setRenaming(false)}
            className="pet-name-field"
          />
        ) : (
          <h2 className="sheet-name" onDoubleClick={() => !zarvoPet && setRenaming(true)}>
            {petName(pet)}
          </h2>
        )}
        {!zarvoPet && !renaming ? (
          <button type="button" className="btn small" onClick={() => setRenaming(true)}>
            Rename
          </button>
        ) : null}
        <button
          type="button"
          className="btn small danger"
          title={remove.title}
          onClick={() => openRemove([pet.key])}
        >
          {remove.label}
        </button>
      </div>
      <div className="sheet-actions">
        <button type="button" className="btn primary" onClick={() => summonKeys([pet.key])}>
          Summon
        </button>
        <button type="button" className="btn" disabled={!isOut} onClick={() => dismissKeys([pet.key])}>
          Send home
        </button>
      </div>
      <div className="sheet-tabs" role="tablist" aria-label="Pet panels">
        {panels.map(([id, text]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={panel === id}
            aria-controls={`panel-${id}`}
            className={`seg${panel === id ? " on" : ""}`}
            onClick={() => setPanel(id)}
          >
            {text}
          </button>
        ))}
      </div>
      <Panel id="care" current={panel}>
        <CarePanel pet={pet} state={state} dispatch={dispatch} fail={fail} isOut={isOut} />
      </Panel>
      <Panel id="desktop" current={panel}>
        <ScaleSlider pet={pet} settings={settings} instances={state.instances} fail={fail} />
        {animation ? (
          <div className="sheet-row">
            <span className="sheet-label">Artwork faces</span>
            <div className="segmented" role="radiogroup" aria-label="Artwork faces">
              {[
                ["left", "◀ Left"],
                ["right", "Right ▶"],
              ].map(([id, text]) => (
                <button
                  key={id}
                  type="button"
                  role="radio"
                  aria-checked={faces === id}
                  disabled={zarvoPet}
                  className={`seg${faces === id ? " on" : ""}`}
                  onClick={() =>
                    faces !== id && invoke("set_pet_facing", { key: pet.key, faces: id }).catch(fail)
                  }
                >
                  {text}
                </button>
              ))}
            </div>
          </div>
        ) : (
          <div className="sheet-row column">
            <span className="sheet-label">Running</span>
            <label className="toggle-row">
              <input
                type="checkbox"
                checked={flipped}
                onChange={(e) =>
                  invoke("set_run_flipped", { key: pet.key, flipped: e.target.checked }).catch(fail)
                }
              />
              <span>Flip direction</span>
            </label>
            <p className="sheet-note">{runFacingNote(pet.runFacing)}</p>
          </div>
        )}
      </Panel>
      <Panel id="info" current={panel}>
        <p className="sheet-description">
          {typeof pet.description === "string" && pet.description ? pet.description : "No description."}
        </p>
        <dl className="facts">
          <dt>Collection</dt>
          <dd>
            <button
              type="button"
              className="btn small"
              title="File it in a collection"
              aria-haspopup="menu"
              onClick={() =>
                popupMenu(collectionMenu(settings, current?.id ?? null), (id) => {
                  if (id === "new")
                    editCollections({ type: "create", name: NEW_COLLECTION, petKey: pet.key }, fail).then(
                      () => toast(CREATED_COLLECTION),
                      () => {},
                    );
                  else {
                    const c = menuCollection(settings, id);
                    const collectionId = c ? c.id : null;
                    if (c || id === "unsorted")
                      editCollections({ type: "assign", petKey: pet.key, collectionId }, fail).catch(
                        () => {},
                      );
                  }
                }).catch(fail)
              }
            >
              <span>{current ? String(current.name ?? "") : "Unsorted"}</span>
              <PixelIcon name="caret" />
            </button>
          </dd>
          {petFacts(pet).map(([label, value]) => (
            <div key={label} className="fact">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        <div className="sheet-buttons">
          <button
            type="button"
            className="btn"
            onClick={() => invoke("reveal_pet", { key: pet.key }).catch(fail)}
          >
            Show in file manager
          </button>
          <button
            type="button"
            className="btn danger"
            title={remove.infoTitle}
            onClick={() => openRemove([pet.key])}
          >
            {remove.info}
          </button>
        </div>
      </Panel>
    </section>
  );
}

function RemoveDialog({ entries, ready, onClose, fail }) {
  const t = removeDialogText(entries, ready);
  const confirm = () => {
    onClose();
    const call =
      t.command === "remove_pet"
        ? invoke("remove_pet", { key: entries[0].key })
        : invoke("remove_many", { keys: entries.map((e) => e.key) });
    call.catch(fail);
  };
  return (
    <Dialog
      title={t.title}
      onClose={onClose}
      className="remove"
      actions={
        <>
          {t.button ? (
            <button type="button" className="btn danger" onClick={confirm}>
              {t.button}
            </button>
          ) : null}
          <button type="button" className="btn primary" onClick={onClose}>
            {t.button ? "Cancel" : "OK"}
          </button>
        </>
      }
    >
      <div className="conflict-row">
        {entries.length === 1 ? <Thumb url={entries[0].thumbUrl} size={64} /> : null}
        <p>{t.text}</p>
      </div>
    </Dialog>
  );
}

function Welcome({ state, dispatch, fail, toast }) {
  const busy = useRef(false);
  const addStarters = () => {
    if (busy.current) {
      toast(STARTERS_BUSY);
      return;
    }
    busy.current = true;
    invoke("add_starters")
      .then((report) => {
        dispatch({ type: "report", report });
        const note = startersNote(report);
        if (note) toast(note);
        const first = starterToSummon(report);
        if (first) invoke("summon", { key: first }).catch(fail);
      }, fail)
      .finally(() => {
        busy.current = false;
      });
  };
  const look = () =>
    invoke("rescan").then((count) => {
      if (count === 0) toast(nothingInZarvoText(state.zarvoDir));
    }, fail);
  const trash = state.trash.length;
  return (
    <div className="empty welcome">
      <div className="empty-art">
        <PixelIcon name="pets" scale={6} />
      </div>
      <h1 className="empty-title">No pets yet</h1>
      <p className="empty-text">
        Start with the three starter pets, get more from the Gallery, or drop a .zarvo-pet.zip, a spritesheet
        or a GIF anywhere on this window.
      </p>
      <div className="welcome-buttons">
        <button type="button" className="btn primary" onClick={addStarters}>
          Add the starter pets
        </button>
        <button
          type="button"
          className="btn"
          onClick={() => dispatch({ type: "open-tab", request: "gallery" })}
        >
          Gallery
        </button>
        <button
          type="button"
          className="btn"
          onClick={() =>
            invoke("import_dialog", { folder: false }).then(
              (report) => dispatch({ type: "report", report }),
              fail,
            )
          }
        >
          Import…
        </button>
        <button type="button" className="btn" onClick={() => dispatch({ type: "url-dialog", open: true })}>
          Import from URL…
        </button>
        <button type="button" className="btn" onClick={look}>
          Look in ~/.zarvo/pets
        </button>
        {trash > 0 ? (
          <button type="button" className="btn" title="Deleted pets wait here for 7 days">
            Trash ({trash})
          </button>
        ) : null}
      </div>
    </div>
  );
}

export function PetsTab(ctx) {
  const { state, fail } = ctx;
  const pets = state.pets;
  const queryState = useState("");
  const [removing, setRemoving] = useState(null); // keys
  const out = useMemo(() => outCounts(state.instances), [state.instances]);
  const roster = useMemo(
    () =>
      buildRoster({ pets, instances: state.instances, settings: state.settings, query: queryState[0], out }),
    [pets, state.instances, state.settings, queryState[0], out],
  );

  const summonKeys = useCallback(
    (keys) => {
      if (keys.length === 1) invoke("summon", { key: keys[0] }).catch(fail);
      else if (keys.length > 1)
        invoke("summon_many", { keys }).then((message) => {
          if (typeof message === "string" && message) fail(message);
        }, fail);
    },
    [fail],
  );
  const dismissKeys = useCallback(
    (keys) => {
      if (keys.length === 1) invoke("dismiss_pet", { key: keys[0] }).catch(fail);
      else if (keys.length > 1) invoke("dismiss_many", { keys }).catch(fail);
    },
    [fail],
  );
  const openRemove = useCallback((keys) => setRemoving(keys.length ? keys : null), []);

  if (!pets.length) return <Welcome {...ctx} />;
  const byKey = new Map(pets.map((p) => [p.key, p]));
  const pet = byKey.get(state.selected) ?? null;
  const removingEntries = removing ? removing.map((k) => byKey.get(k)).filter(Boolean) : [];
  const shared = { ...ctx, pets, roster, out, queryState, summonKeys, dismissKeys, openRemove };
  return (
    <div className="pets-tab">
      <Roster {...shared} />
      <div className="pet-side">
        {pet ? (
          <>
            <PreviewStage pet={pet} settings={state.settings} />
            <Sheet pet={pet} {...shared} />
          </>
        ) : (
          <p className="sheet-none">Pick a pet from the roster.</p>
        )}
      </div>
      {removingEntries.length ? (
        <RemoveDialog entries={removingEntries} ready={state.canRemove} onClose={() => setRemoving(null)} fail={fail} />
      ) : null}
    </div>
  );
}
