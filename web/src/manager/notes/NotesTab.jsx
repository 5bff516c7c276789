// The Notes tab: the list of notes with its search on the left, the open note's editor (or the empty
// pane) on the right. The notes live in a store that outlives the tab.
import {
  memo,
  startTransition,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";

import { keyName } from "../../bridge/platform.js";
import { localeTag } from "../../shared/duration.js";
import { PixelIcon } from "../../shared/PixelIcon.jsx";
import { invoke, listenAll, popupMenu } from "../bridge.js";
import { beforeClose } from "../closing.js";
import { Dialog } from "../Dialog.jsx";
import { SearchField } from "../SearchField.jsx";
import { failureText } from "../texts.js";
import { PlainCache, sortedNotes, visibleNotes } from "./list.js";
import { NoteEditor } from "./NoteEditor.jsx";
import { createNoteStore } from "./noteStore.js";
import { titleAndSnippet, wordCount } from "./plain.js";
import { fullTime, relativeTime } from "./when.js";
import "./notes.css";

const CLOCK_MS = 60_000;
// Rows drawn at once when the list opens or its search changes (more than a tall window shows);
// the rest follow in an update that gives way to typing and clicks.
const FIRST_ROWS = 80;
const cache = new PlainCache();
let store = null;

// The page's one note store, made on first showing; its error toasts go to the frame.
function noteStore(toastError) {
  if (store) return store;
  store = createNoteStore({
    api: {
      notes: () => invoke("notes_list"),
      saveNote: (id, text) => invoke("notes_save", { id, text }),
      deleteNote: (id) => invoke("notes_delete", { id }),
    },
    toast: (text) => toastError.current(text),
    now: () => Date.now(),
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (t) => clearTimeout(t),
    failureText,
    first: (records) => sortedNotes(records)[0]?.key ?? null,
    bind({ flush, changed }) {
      window.addEventListener("blur", () => flush());
      beforeClose(flush);
      listenAll({ "notes-changed": changed });
    },
  });
  return store;
}

// Rows ask for their title and snippet; a record keeps its object until it changes.
const shown = new WeakMap();
function rowText(rec) {
  let t = shown.get(rec);
  if (!t) {
    t = titleAndSnippet(rec.text);
    shown.set(rec, t);
  }
  return t;
}

const isBlank = (text) => text.trim() === "";

const Row = memo(function Row({ rec, selected, now, onSelect, onMenu }) {
  const { title, snippet } = rowText(rec);
  return (
    <li
      role="option"
      aria-selected={selected}
      data-key={rec.key}
      className={`note-row${selected ? " selected" : ""}`}
      onMouseDown={(e) => e.button === 0 && onSelect(rec.key)}
      onContextMenu={(e) => onMenu(e, rec.key)}
    >
      <span className="note-row-head">
        <span className="note-row-title">{title || "New note"}</span>
        <span className="note-row-when">{relativeTime(rec.updated, now, localeTag())}</span>
      </span>
      {snippet ? <span className="note-row-snippet">{snippet}</span> : null}
    </li>
  );
});

function statusText(mark, text) {
  if (mark === "failed") return "Not saved";
  if (mark) return "Saving…";
  return isBlank(text) ? "" : "Saved";
}

export function NotesTab({ state, toast, fail }) {
  const toastError = useRef(null);
  toastError.current = (text) => toast(text, true);
  const notes = noteStore(toastError);
  const book = useSyncExternalStore(notes.subscribe, notes.get);
  const [query, setQuery] = useState("");
  const [now, setNow] = useState(() => Math.floor(Date.now() / 1000));
  const [asking, setAsking] = useState(null);
  const search = useRef(null);
  const list = useRef(null);
  const editor = useRef(null);
  const focusEditor = useRef(false);

  useEffect(() => {
    notes.load();
    return () => {
      notes.flush();
    };
  }, [notes]);

  // The relative times move on once a minute, from the clock's reading then (a suspend or a
  // clock step shows at the next tick).
  useEffect(() => {
    const timer = setInterval(() => setNow(Math.floor(Date.now() / 1000)), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  const visible = useMemo(() => visibleNotes(book.records, query, cache), [book.records, query]);
  const [limit, setLimit] = useState(FIRST_ROWS);
  useLayoutEffect(() => setLimit(FIRST_ROWS), [query]);
  useEffect(() => {
    if (limit < visible.length) startTransition(() => setLimit(Infinity));
  }, [limit, visible.length]);
  const rows = limit < visible.length ? visible.slice(0, limit) : visible;
  const open = book.records.find((r) => r.key === book.open) ?? null;
  // Counting the words of a long note waits until the keystroke has been shown.
  const openText = useDeferredValue(open?.text ?? "");
  const words = useMemo(() => wordCount(openText), [openText]);

  const startNew = useCallback(() => {
    setQuery("");
    notes.newNote();
    focusEditor.current = true;
  }, [notes]);

  // "New note…" from the tray or the frame: one new note however many requests came before the load.
  useEffect(() => {
    if (book.loaded && state.newNote > book.newHandled) {
      setQuery("");
      notes.takeNewNote(state.newNote);
      focusEditor.current = true;
    }
  }, [book.loaded, book.newHandled, state.newNote, notes]);

  useEffect(() => {
    if (focusEditor.current && open) {
      focusEditor.current = false;
      editor.current?.focus();
    }
  });

  useLayoutEffect(() => {
    if (!book.open) return;
    const row = list.current?.querySelector(`[data-key="${CSS.escape(book.open)}"]`);
    row?.scrollIntoView({ block: "nearest" });
  }, [book.open, rows]);

  const removeNow = useCallback(
    (key) => {
      const wasOpen = notes.get().open === key;
      const at = visible.findIndex((r) => r.key === key);
      const next = at >= 0 ? (visible[at + 1] ?? visible[at - 1] ?? null) : null;
      notes.remove(key);
      if (wasOpen) notes.select(next?.key ?? null);
    },
    [notes, visible],
  );

  const askDelete = useCallback(
    (key) => {
      const rec = notes.get().records.find((r) => r.key === key);
      if (!rec) return;
      if (isBlank(rec.text)) removeNow(key);
      else setAsking(key);
    },
    [notes, removeNow],
  );

  const onMenu = useCallback(
    (e, key) => {
      e.preventDefault();
      notes.select(key);
      popupMenu([{ id: "delete", text: "Delete Note…" }], (id) => id === "delete" && askDelete(key)).catch(
        fail,
      );
    },
    [notes, askDelete, fail],
  );

  // Ctrl+N and Ctrl+F anywhere on the tab, unless the delete dialog is up.
  useEffect(() => {
    const onKey = (e) => {
      if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey || asking !== null) return;
      const key = keyName(e);
      if (key === "n") startNew();
      else if (key === "f") {
        search.current?.focus();
        search.current?.select();
      } else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [asking, startNew]);

  const onListKey = (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const at = visible.findIndex((r) => r.key === book.open);
    let target = null;
    if (e.key === "ArrowDown") target = at < 0 ? visible[0] : visible[Math.min(at + 1, visible.length - 1)];
    else if (e.key === "ArrowUp") target = at < 0 ? visible[0] : visible[Math.max(at - 1, 0)];
    else if (e.key === "Home") target = visible[0];
    else if (e.key === "End") target = visible[visible.length - 1];
    else if (e.key === "Enter") {
      if (open) editor.current?.focus();
    } else if (e.key === "Backspace" || e.key === "Delete") {
      if (book.open) askDelete(book.open);
    } else return;
    e.preventDefault();
    if (target) notes.select(target.key);
  };

  const asked = asking ? book.records.find((r) => r.key === asking) : null;
  const askedTitle = asked ? rowText(asked).title : "";

  return (
    <div className="notes-tab">
      <section className="notes-list-pane" aria-label="Quick Notes">
        <div className="notes-head">
          <h2 className="notes-title">Quick Notes</h2>
          <button type="button" className="btn" title="New note (Ctrl+N)" onClick={startNew}>
            New
          </button>
        </div>
        <SearchField inputRef={search} label="Search notes" placeholder="Search" value={query} onChange={setQuery} />
        <ul
          ref={list}
          className="notes-list"
          role="listbox"
          aria-label="Notes"
          tabIndex={0}
          onKeyDown={onListKey}
        >
          {book.loaded && !visible.length ? (
            <li className="notes-none" role="presentation">
              {book.records.length ? "No notes match." : "No notes yet."}
            </li>
          ) : null}
          {rows.map((rec) => (
            <Row
              key={rec.key}
              rec={rec}
              selected={rec.key === book.open}
              now={now}
              onSelect={notes.select}
              onMenu={onMenu}
            />
          ))}
        </ul>
      </section>
      {!book.loaded ? (
        <section className="note-pane" aria-label="Note" />
      ) : open ? (
        <section className="note-pane" aria-label="Note">
          <h2 className="notes-title">Note</h2>
          <NoteEditor
            key={open.key}
            handle={editor}
            text={open.text}
            onEdit={(text) => notes.edit(open.key, text)}
            onOpenLink={(url) => invoke("open_link", { url }).catch(fail)}
          />
          <footer className="note-foot">
            <span className="note-words">{`${words} ${words === 1 ? "word" : "words"}`}</span>
            <span aria-hidden="true">·</span>
            <span className="note-edited" title={fullTime(open.updated, localeTag())}>
              Edited {relativeTime(open.updated, now, localeTag())}
            </span>
            <span className="note-status" role="status">
              {statusText(book.marks[open.key], open.text)}
            </span>
            <span className="spacer" />
            <button
              type="button"
              className="btn"
              title="Delete this note"
              onClick={() => askDelete(open.key)}
            >
              Delete
            </button>
          </footer>
        </section>
      ) : (
        <section className="note-pane note-empty" aria-label="Note">
          <h2 className="notes-title">Note</h2>
          <div className="empty">
            <div className="empty-art">
              <PixelIcon name="notes" scale={6} />
            </div>
            <p className="empty-text">
              {book.records.length
                ? "Pick a note, or start a new one."
                : "Jot something down. Notes save as you type."}
            </p>
            <button type="button" className="btn primary" onClick={startNew}>
              New note
            </button>
            <p className="empty-text hint">
              <kbd>Ctrl+</kbd>N makes a new note anywhere on this tab.
            </p>
          </div>
        </section>
      )}
      {asked ? (
        <Dialog
          title="Delete note?"
          alert
          onClose={() => setAsking(null)}
          actions={
            <>
              <button type="button" className="btn" onClick={() => setAsking(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn primary"
                onClick={() => {
                  setAsking(null);
                  removeNow(asked.key);
                }}
              >
                Delete
              </button>
            </>
          }
        >
          <p>
            {askedTitle
              ? `“${askedTitle}” will be deleted. This can’t be undone.`
              : "This note will be deleted. This can’t be undone."}
          </p>
        </Dialog>
      ) : null}
    </div>
  );
}
