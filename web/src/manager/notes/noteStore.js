// The Notes tab's store: it lives as long as the page (the tab's view comes and goes) and holds the
// notes as page records, the open note and the unsaved marks. The state changes in a pure reducer;
// the store around it owns the one queue that sends saves and deletes one at a time, in the order
// asked, and the per-note save timers. The program's calls, the clock and the timers come in from
// outside, so node can drive it.

export const SAVE_DELAY_MS = 500;

export const initialNotes = {
  loaded: false,
  records: [], // {key, text, created, updated}
  open: null,
  marks: {}, // key → "saving" | "failed"
  ids: {}, // key → stored id
  nextNew: 1,
  newHandled: 0,
};

const isBlank = (text) => text.trim() === "";
const without = (map, key) => {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
};
const record = (note) => ({
  key: `n${note.id}`,
  text: String(note.text ?? ""),
  created: Number(note.created) || 0,
  updated: Number(note.updated) || 0,
});
const isNote = (n) =>
  n && typeof n === "object" && Number.isInteger(n.id) && n.id >= 0 && typeof n.text === "string";

// The key whose stored id is `id`.
export function keyOfId(state, id) {
  for (const [key, stored] of Object.entries(state.ids)) if (stored === id) return key;
  return null;
}

export function notesReducer(state, action) {
  switch (action.type) {
    case "loaded": {
      const notes = (Array.isArray(action.notes) ? action.notes : []).filter(isNote);
      const records = notes.map(record);
      const ids = Object.fromEntries(notes.map((n) => [`n${n.id}`, n.id]));
      const keep = records.some((r) => r.key === state.open) ? state.open : (action.first?.(records) ?? null);
      return { ...state, loaded: true, records, ids, open: keep, marks: {} };
    }
    case "edit": {
      const at = state.records.findIndex((r) => r.key === action.key);
      if (at < 0) return state;
      const records = [...state.records];
      records[at] = { ...records[at], text: action.text, updated: action.now };
      const marks = state.marks[action.key] ? state.marks : { ...state.marks, [action.key]: "saving" };
      return { ...state, records, marks };
    }
    case "select":
      return { ...state, open: action.key };
    case "new": {
      const blank = state.records.find((r) => isBlank(r.text));
      if (blank) return { ...state, open: blank.key };
      const key = `new${state.nextNew}`;
      const fresh = { key, text: "", created: action.now, updated: action.now };
      return { ...state, records: [fresh, ...state.records], open: key, nextNew: state.nextNew + 1 };
    }
    case "remove":
      return {
        ...state,
        records: state.records.filter((r) => r.key !== action.key),
        marks: without(state.marks, action.key),
        open: state.open === action.key ? null : state.open,
      };
    case "saved": {
      const ids = { ...state.ids, [action.key]: action.id };
      const rec = state.records.find((r) => r.key === action.key);
      const current = rec && rec.text === action.text;
      return { ...state, ids, marks: current ? without(state.marks, action.key) : state.marks };
    }
    case "failed":
      return state.records.some((r) => r.key === action.key)
        ? { ...state, marks: { ...state.marks, [action.key]: "failed" } }
        : state;
    case "unmark":
      return { ...state, marks: without(state.marks, action.key) };
    case "forget":
      return { ...state, ids: without(state.ids, action.key) };
    case "changed": {
      if (!state.loaded || !isNote(action.note)) return state;
      const note = action.note;
      const key = keyOfId(state, note.id);
      if (key !== null) {
        if (state.marks[key]) return state;
        const records = state.records.map((r) =>
          r.key === key ? { ...r, text: note.text, updated: Number(note.updated) || r.updated } : r,
        );
        return { ...state, records };
      }
      const fresh = record(note);
      return { ...state, records: [fresh, ...state.records], ids: { ...state.ids, [fresh.key]: note.id } };
    }
    case "new-handled":
      return { ...state, newHandled: action.count };
    default:
      return state;
  }
}

// api: {notes(), saveNote(id, text), deleteNote(id)} (promises); toast(text); now() in milliseconds;
// setTimer(fn, ms) / clearTimer(handle); failureText(error) → sentence; first(records) → the key
// opened after a load; bind({flush, changed}) registers the window's hooks once, after the first load.
export function createNoteStore({ api, toast, now, setTimer, clearTimer, failureText, first, bind }) {
  let state = initialNotes;
  let loading = null;
  let bound = false;
  let queue = Promise.resolve();
  const timers = new Map();
  const listeners = new Set();

  const seconds = () => Math.floor(now() / 1000);
  const dispatch = (action) => {
    const next = notesReducer(state, action);
    if (next === state) return;
    state = next;
    for (const l of [...listeners]) l();
  };
  const enqueue = (step) => {
    queue = queue.then(step).catch(() => {});
    return queue;
  };
  const cancel = (key) => {
    if (!timers.has(key)) return;
    clearTimer(timers.get(key));
    timers.delete(key);
  };

  const store = {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },

    load() {
      if (state.loaded) return Promise.resolve();
      if (loading) return loading;
      loading = api.notes().then(
        (notes) => {
          loading = null;
          dispatch({ type: "loaded", notes, first });
          if (!bound) {
            bound = true;
            bind?.({ flush: store.flush, changed: store.changed });
          }
        },
        (error) => {
          loading = null; // tried again at the next showing
          toast(failureText(error));
        },
      );
      return loading;
    },

    edit(key, text) {
      if (!state.records.some((r) => r.key === key)) return;
      dispatch({ type: "edit", key, text, now: seconds() });
      cancel(key);
      timers.set(
        key,
        setTimer(() => {
          timers.delete(key);
          store.save(key);
        }, SAVE_DELAY_MS),
      );
    },

    save(key) {
      cancel(key);
      return enqueue(async () => {
        const rec = state.records.find((r) => r.key === key);
        if (!rec || !state.marks[key]) return;
        const id = state.ids[key];
        if (id === undefined && isBlank(rec.text)) {
          dispatch({ type: "unmark", key });
          return;
        }
        const text = rec.text;
        try {
          const note = await api.saveNote(id ?? null, text);
          dispatch({ type: "saved", key, text, id: isNote(note) ? note.id : id });
        } catch (error) {
          if (state.marks[key] !== "failed") toast(failureText(error));
          dispatch({ type: "failed", key });
        }
      });
    },

    select(key) {
      const before = state.open;
      if (before === key) return;
      dispatch({ type: "select", key });
      if (before !== null) store.leave(before);
    },

    leave(key) {
      const rec = state.records.find((r) => r.key === key);
      if (!rec) return;
      if (isBlank(rec.text)) store.remove(key);
      else store.save(key);
    },

    newNote() {
      const before = state.open;
      dispatch({ type: "new", now: seconds() });
      if (before !== null && before !== state.open) store.leave(before);
      return state.open;
    },

    remove(key) {
      cancel(key);
      dispatch({ type: "remove", key });
      return enqueue(async () => {
        const id = state.ids[key];
        dispatch({ type: "forget", key });
        if (id === undefined) return;
        try {
          await api.deleteNote(id);
        } catch (error) {
          toast(failureText(error));
        }
      });
    },

    flush() {
      for (const key of [...timers.keys()]) store.save(key);
      return queue;
    },

    changed(note) {
      dispatch({ type: "changed", note });
    },

    // The frame's new-note counter: one new note for every rise seen after the load.
    takeNewNote(count) {
      if (!state.loaded || count <= state.newHandled) return null;
      dispatch({ type: "new-handled", count });
      return store.newNote();
    },
  };
  return store;
}
