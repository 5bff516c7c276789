// The manager's calls into the program and the window shell: commands, native popup menus and
// events.
import { useEffect } from "react";

import { Channel, invoke as call, unregisterCallback } from "../bridge/core.js";
import { listen } from "../bridge/event.js";
import { missingCommandText } from "./texts.js";

// A refusal the page shows in the program's words: a command this version does not have yet.
export class MissingCommand extends Error {
  name = "MissingCommand";
}

// Every call of the manager goes through here, so no "Command … not found" ever reaches the user:
// such a call fails with the sentence for its command instead.
export function invoke(command, args) {
  return call(command, args).catch((error) => {
    const text = missingCommandText(error);
    throw text === null ? error : new MissingCommand(text);
  });
}

// For calls whose failures the page leaves unsaid: a control whose command is missing still says so.
export const sayIfMissing = (fail) => (error) => {
  if (error instanceof MissingCommand) fail(error);
};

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
  return call("plugin:menu|popup", { menu: { items }, channel }).catch((e) => {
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
