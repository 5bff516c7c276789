// The page's one habits store: the last view, the rows held while a bead flies, the listener of
// "habits-changed" (installed once) and the reload at the next day. Clock and calls are injected,
// so node can test it.
import { reloadDelay } from "./habits.js";

export function createHabitStore({ api, listen, now, setTimer, clearTimer, toast, failureText }) {
  let state = { view: null, held: {} };
  let listening = false;
  let timer = null;
  const subscribers = new Set();
  const set = (patch) => {
    state = { ...state, ...patch };
    for (const s of subscribers) s();
  };
  const take = (view) => {
    if (view && typeof view === "object") set({ view });
    return view;
  };
  const failed = (error) => {
    toast(failureText(error));
    return null;
  };

  async function load() {
    if (!listening) {
      listening = true;
      listen((payload) => take(payload));
    }
    if (timer != null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      load();
    }, reloadDelay(now()));
    try {
      return take(await api.view());
    } catch (error) {
      return failed(error);
    }
  }

  return {
    get: () => state,
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    load,
    // One change; the answer replaces the view. Null when it failed (the toast said why).
    async act(action) {
      try {
        return take(await api.action(action));
      } catch (error) {
        return failed(error);
      }
    },
    // A draft; a refusal is thrown back to the editor, which shows it.
    async save(draft) {
      return take(await api.save(draft));
    },
    hold(id, row) {
      set({ held: { ...state.held, [id]: row } });
    },
    release(id) {
      if (!(id in state.held)) return;
      const held = { ...state.held };
      delete held[id];
      set({ held });
    },
  };
}
