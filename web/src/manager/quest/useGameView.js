// The view hook every Quest part of the manager keeps its game view through: it asks for the view
// once while enabled, listens to "game-changed", and lets only newer views in (holds aside).
import { useEffect, useRef, useState } from "react";

import { createViewKeeper } from "../../quest/view.js";
import { invoke, listenAll } from "../bridge.js";

// → {view, apply(view), hold() → release}; view is null until one arrives or while disabled.
export function useGameView(enabled) {
  const [view, setView] = useState(null);
  const keeper = useRef(null);
  if (keeper.current === null) keeper.current = createViewKeeper(setView);
  useEffect(() => {
    if (!enabled) return undefined;
    const k = keeper.current;
    let gone = false;
    let stop = null;
    listenAll({ "game-changed": (v) => k.receive(v) }).then((s) => (gone ? s() : (stop = s)));
    invoke("game_view").then(
      (v) => k.receive(v),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [enabled]);
  const k = keeper.current;
  return { view: enabled ? view : null, apply: k.receive, hold: k.hold };
}
