// The manager's calls into the window shell beyond plain commands: native popup menus and events.
import { useEffect } from "react";

import { Channel, invoke, unregisterCallback } from "../bridge/core.js";
import { listen } from "../bridge/event.js";

let openMenu = null;

// Pops a native menu up at the pointer; onChoose gets the id of the clicked entry. Opening a menu
// forgets the one opened before, so a late click there no longer counts.
export function popupMenu(items, onChoose) {
  if (openMenu) unregisterCallback(openMenu.id);
  const channel = new Channel(({ id }) => {
    unregisterCallback(channel.id);
    if (openMenu === channel) openMenu = null;
    onChoose(id);
  });
  openMenu = channel;
  return invoke("plugin:menu|popup", { menu: { items }, channel }).catch((e) => {
    unregisterCallback(channel.id);
    throw e;
  });
}

// Listens to several events at once; resolves once every listener is registered, to one stop
// function for all of them.
export async function listenAll(handlers) {
  const stops = await Promise.all(
    Object.entries(handlers).map(([event, handler]) =>
      listen(event, (e) => handler(e.payload)).catch(() => null),
    ),
  );
  return () => {
    for (const stop of stops) stop?.().catch(() => {});
  };
}

// Listens to events while the component is mounted.
export function useEvents(handlers, deps) {
  useEffect(() => {
    let stop = null;
    let gone = false;
    listenAll(handlers).then((s) => (gone ? s() : (stop = s)));
    return () => {
      gone = true;
      stop?.();
    };
  }, deps); // eslint-disable-line react-hooks/exhaustive-deps
}

export { invoke };
