// The tab bar: the user's tabs in their order, the fixed tabs at the end, and each tab's native menu.
import { useLayoutEffect, useRef, useState } from "react";

import { PixelIcon } from "../shared/PixelIcon.jsx";
import brand from "../../../icons/32x32.png";
import { popupMenu } from "./bridge.js";
import { updateDot } from "./store.js";
import { FIXED_TABS, barTabs, tabLabel, tabMenu, tabMenuChange } from "./tabs.js";

export function TabBar({ state, dispatch, fail, model, saveSettings }) {
  const tabs = barTabs(model, state.tab);
  const refs = useRef(new Map());
  const dot = updateDot(state);

  // A tab that had the focus may leave the bar or move in it; the focus then goes to the tab the
  // change leaves it on, once the bar shows the change.
  const [focusRequest, setFocusRequest] = useState(null);
  useLayoutEffect(() => {
    if (focusRequest) refs.current.get(focusRequest.tab)?.focus();
  }, [focusRequest]);

  const openMenu = (e, id) => {
    e.preventDefault();
    const hadFocus = e.currentTarget === document.activeElement;
    popupMenu(tabMenu(model, state.tab, id), (choice) => {
      if (choice === "customize") {
        dispatch({ type: "open-settings", page: "tabs" });
        return;
      }
      const change = tabMenuChange(model, state.tab, id, choice);
      if (!change) return;
      const { switchTo, ...saved } = change;
      saveSettings(saved).then(() => {
        if (switchTo) dispatch({ type: "open-tab", request: switchTo });
        if (hadFocus) setFocusRequest({ tab: switchTo ?? (choice === "hide" ? state.tab : id) });
      }, fail);
    }).catch(fail);
  };

  // Arrow keys move along the bar, as in any tab list.
  const onKeyDown = (e, id) => {
    const at = tabs.indexOf(id);
    let next = null;
    if (e.key === "ArrowRight") next = tabs[(at + 1) % tabs.length];
    else if (e.key === "ArrowLeft") next = tabs[(at - 1 + tabs.length) % tabs.length];
    else if (e.key === "Home") next = tabs[0];
    else if (e.key === "End") next = tabs[tabs.length - 1];
    if (next === null || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    dispatch({ type: "open-tab", request: next });
    refs.current.get(next)?.focus();
  };

  return (
    <header className="tabbar">
      <img className="brand" src={brand} width="32" height="32" alt="" draggable="false" />
      <nav className="tabs" role="tablist" aria-label="Tumbleden">
        {tabs.map((id) => (
          <button
            key={id}
            ref={(el) => (el ? refs.current.set(id, el) : refs.current.delete(id))}
            id={`tab-${id}`}
            type="button"
            role="tab"
            aria-selected={id === state.tab}
            aria-controls="tab-body"
            tabIndex={id === state.tab ? 0 : -1}
            className={`tab${id === state.tab ? " active" : ""}${FIXED_TABS[0] === id ? " first-fixed" : ""}`}
            onClick={() => dispatch({ type: "open-tab", request: id })}
            onContextMenu={(e) => openMenu(e, id)}
            onKeyDown={(e) => onKeyDown(e, id)}
          >
            <PixelIcon name={id} />
            <span className="tab-label">{tabLabel(id)}</span>
            {id === "about" && dot ? <span className="dot" role="status" aria-label="Update ready" /> : null}
          </button>
        ))}
      </nav>
    </header>
  );
}
