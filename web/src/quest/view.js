// The page's copy of the game view: the newest by `rev`, and holds that keep an animation's screen
// still while pushed views wait. Timers come from the caller, so tests drive them.
// The Quest tab's own logic, bundled by the manager page over the shared game library.
import { num } from "./index.js";

export const HOLD_MS = 6000;

const revOf = (v) => num(v?.rev, -1);

// A view is taken when none is shown yet or its rev is greater; an older or equal one is dropped.
export function newerView(shown, v) {
  if (v === null || typeof v !== "object") return shown;
  if (shown == null || revOf(v) > revOf(shown)) return v;
  return shown;
}

// onChange(view) runs whenever the shown view changes. clock: {setTimeout, clearTimeout}.
export function createViewKeeper(onChange, clock = globalThis) {
  let view = null;
  let holds = 0;
  let pending = null;
  const accept = (v) => {
    const next = newerView(view, v);
    if (next === view) return;
    view = next;
    onChange(view);
  };
  return {
    get view() {
      return view;
    },
    get holds() {
      return holds;
    },
    receive(v) {
      if (v === null || typeof v !== "object") return;
      if (holds === 0) accept(v);
      else if (pending === null || revOf(v) > revOf(pending)) pending = v;
    },
    // Released by its owner or after HOLD_MS, whichever comes first, and only once.
    hold() {
      holds += 1;
      let done = false;
      const release = () => {
        if (done) return;
        done = true;
        clock.clearTimeout(timer);
        holds -= 1;
        if (holds === 0 && pending !== null) {
          const p = pending;
          pending = null;
          accept(p);
        }
      };
      const timer = clock.setTimeout(release, HOLD_MS);
      return release;
    },
  };
}
