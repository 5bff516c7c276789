// The event bridge: listen to the program's events, and emit.
import { invoke, transformCallback, unregisterCallback } from "./core.js";

// Resolves to a stop function; the handler receives { event, id, payload }.
export async function listen(event, handler) {
  const callbackId = transformCallback(handler);
  let eventId;
  try {
    eventId = await invoke("plugin:event|listen", { event, handler: callbackId });
  } catch (e) {
    unregisterCallback(callbackId);
    throw e;
  }
  let stopped = false;
  return () => {
    if (stopped) return Promise.resolve();
    stopped = true;
    unregisterCallback(callbackId);
    return invoke("plugin:event|unlisten", { event, eventId });
  };
}

export async function once(event, handler) {
  let stop = null;
  let fired = false;
  let stopWhenKnown = false;
  stop = await listen(event, (e) => {
    if (fired) return;
    fired = true;
    // The event may beat the listen reply to the page; then stop as soon as the reply is in.
    if (stop)
      stop().catch(() => {}); // nothing the page could do about a failed unlisten
    else stopWhenKnown = true;
    handler(e);
  });
  if (stopWhenKnown) stop().catch(() => {});
  return stop;
}

export function emit(event, payload) {
  return invoke("plugin:event|emit", { event, payload });
}

export function emitTo(target, event, payload) {
  return invoke("plugin:event|emit_to", { target, event, payload });
}
