// The manager page's frame: the store and its start, the tab bar, the current tab's body, the status
// bar and the overlays, the keys, the theme and the motion switch.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";

import { keyName } from "../bridge/platform.js";
import { setLocaleFacts } from "../shared/duration.js";
import { setReducedMotion } from "../shared/PixelIcon.jsx";
import { invoke, listenAll } from "./bridge.js";
import { finishBeforeClose } from "./closing.js";
import { Overlays } from "./Overlays.jsx";
import { StatusBar } from "./StatusBar.jsx";
import { TabBar } from "./TabBar.jsx";
import { TabBody } from "./TabBody.jsx";
import { initialState, reducer } from "./store.js";
import { tabModel } from "./tabs.js";
import { failureText } from "./texts.js";

// How long the page may take to save what it has before its window goes.
const CLOSE_FLUSH_MS = 1500;
const closeWindow = () =>
  finishBeforeClose(CLOSE_FLUSH_MS).then(() => invoke("plugin:window|destroy").catch(() => {}));

const CHANGE_EVENTS = [
  "library-changed",
  "instances-changed",
  "trash-changed",
  "settings-changed",
  "care-changed",
  "run-state-changed",
  "update-changed",
  "notices-changed",
];

export function App() {
  const [state, dispatch] = useReducer(reducer, initialState);
  const [started, setStarted] = useState(false);

  const toast = useCallback((text, error = false) => dispatch({ type: "toast", text, error }), []);
  const fail = useCallback((error) => toast(failureText(error), true), [toast]);
  const takeImports = useCallback(() => {
    invoke("take_imports").then(
      (reports) => {
        for (const report of Array.isArray(reports) ? reports : []) dispatch({ type: "report", report });
      },
      () => {},
    );
  }, []);

  // Listeners first, then the snapshot; an event that beats the snapshot is overwritten by it.
  useEffect(() => {
    let stop = () => {};
    let gone = false;
    (async () => {
      const handlers = Object.fromEntries(
        CHANGE_EVENTS.map((name) => [name, (payload) => dispatch({ type: name, payload })]),
      );
      handlers.warning = (text) => toast(String(text));
      handlers.error = (text) => toast(String(text), true);
      handlers["import-pending"] = takeImports;
      handlers["close-requested"] = closeWindow;
      handlers["open-tab"] = (request) => {
        dispatch({ type: "open-tab", request });
        invoke("get_snapshot").catch(() => {}); // takes the pending tab; the page applies no later snapshot
      };
      stop = await listenAll(handlers);
      if (gone) return stop();
      try {
        const snapshot = await invoke("get_snapshot");
        setLocaleFacts(snapshot?.locale);
        dispatch({ type: "snapshot", snapshot });
        takeImports();
        invoke("trash_list").then(
          (items) => dispatch({ type: "trash-changed", payload: items }),
          () => {},
        );
      } catch (e) {
        // The window still shows, with what the page can show without it.
        fail(e);
      }
      setStarted(true);
    })();
    return () => {
      gone = true;
      stop();
    };
  }, [toast, fail, takeImports]);

  // The window is built hidden; it shows once the first picture is drawn.
  useEffect(() => {
    if (!started) return undefined;
    const timer = setTimeout(() => invoke("manager_ready").catch(() => {}), 30);
    return () => clearTimeout(timer);
  }, [started]);

  useEffect(() => {
    const onFocus = () => invoke("rescan").catch(() => {});
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  useEffect(() => {
    const onKey = (e) => {
      if (!e.ctrlKey || e.altKey || e.shiftKey || e.metaKey) return;
      const key = keyName(e);
      if (key === ",") dispatch({ type: "open-tab", request: "settings" });
      else if (key === "w") closeWindow();
      else if (key === "q")
        finishBeforeClose(CLOSE_FLUSH_MS).then(() => invoke("app_action", { action: "quit" }).catch(fail));
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [fail]);

  const theme = state.settings?.theme;
  useEffect(() => {
    const root = document.documentElement;
    if (theme === "light" || theme === "dark") root.dataset.theme = theme;
    else delete root.dataset.theme;
  }, [theme]);

  const motion = state.settings?.motion ?? "system";
  useEffect(() => {
    const query = window.matchMedia?.("(prefers-reduced-motion: reduce)");
    const apply = () => {
      const reduced = motion === "reduced" || (motion === "system" && Boolean(query?.matches));
      if (reduced) document.documentElement.dataset.motion = "reduced";
      else delete document.documentElement.dataset.motion;
      setReducedMotion(reduced);
    };
    apply();
    query?.addEventListener?.("change", apply);
    return () => query?.removeEventListener?.("change", apply);
  }, [motion]);

  // The tab menu's changes are saved as the whole settings record; the page shows them only once
  // the program took them.
  const settingsRef = useRef(state.settings);
  settingsRef.current = state.settings;
  const saveSettings = useCallback((patch) => {
    const current = settingsRef.current;
    if (!current) return Promise.reject("Your settings haven't loaded yet.");
    const settings = { ...current, ...patch };
    return invoke("update_settings", { settings }).then(() =>
      dispatch({ type: "settings-changed", payload: settings }),
    );
  }, []);

  // The settings tab's controls: the copy changes at once and the whole record is sent without
  // waiting; what the program stored comes back with "settings-changed".
  const updateSettings = useCallback((patch) => {
    const current = settingsRef.current;
    if (!current) return;
    const settings = { ...current, ...patch };
    settingsRef.current = settings;
    dispatch({ type: "settings-changed", payload: settings });
    invoke("update_settings", { settings }).catch(() => {});
  }, []);

  // A change shown at once and saved without waiting; when the program refuses it, the keys it
  // changed go back (unless changed again meanwhile) and the refusal is shown.
  const tryChange = useCallback(
    (patch) => {
      const before = settingsRef.current;
      if (!before) return;
      const settings = { ...before, ...patch };
      settingsRef.current = settings;
      dispatch({ type: "settings-changed", payload: settings });
      invoke("update_settings", { settings }).catch((error) => {
        const now = settingsRef.current ?? settings;
        const back = { ...now };
        for (const key of Object.keys(patch)) if (now[key] === patch[key]) back[key] = before[key];
        settingsRef.current = back;
        dispatch({ type: "settings-changed", payload: back });
        fail(error);
      });
    },
    [fail],
  );

  const model = useMemo(() => tabModel(state.settings), [state.settings]);
  const ctx = { state, dispatch, toast, fail, model, saveSettings, updateSettings, tryChange };

  return (
    <div className="frame">
      <TabBar {...ctx} />
      <TabBody {...ctx} />
      <StatusBar {...ctx} />
      <Overlays {...ctx} />
    </div>
  );
}
