// The command bridge to the window shell: command calls, callbacks the shell calls back, push channels.

const callbacks = new Map();
let nextCallbackId = 1;

// The shell runs window.__tumbleden_callback(id, data) through script evaluation.
globalThis.__tumbleden_callback = (id, data) => {
  const entry = callbacks.get(id);
  if (!entry) return; // a stopped listener or an ended channel: late deliveries are expected
  if (entry.once) callbacks.delete(id);
  entry.fn(data);
};

export function transformCallback(fn, once = false) {
  const id = nextCallbackId++;
  callbacks.set(id, { fn, once });
  return id;
}

export function unregisterCallback(id) {
  callbacks.delete(id);
}

function isBytes(args) {
  return args instanceof Uint8Array || args instanceof ArrayBuffer;
}

// Typed arrays do not survive the message's serialisation to the shell; Base64 text does.
function toBase64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export async function invoke(cmd, args = {}) {
  const message = isBytes(args)
    ? { cmd, bytes: toBase64(args instanceof Uint8Array ? args : new Uint8Array(args)) }
    : { cmd, json: JSON.stringify(args) };
  const reply = JSON.parse(await globalThis.webkit.messageHandlers.tumbleden.postMessage(message));
  if (Object.hasOwn(reply, "ok")) return reply.ok;
  throw Object.hasOwn(reply, "err") ? reply.err : `Malformed reply to ${cmd}`;
}

// A call whose answer nobody waits for: one message to the program and none back, for the calls a
// page makes every display frame. A failure is the program's to log.
export function post(cmd, args = {}) {
  globalThis.webkit.messageHandlers.tumbleden_post.postMessage({ cmd, json: JSON.stringify(args) });
}

// Messages come tagged with their send index; they reach the handler in that order, none dropped.
export class Channel {
  id;
  onmessage;
  #expected = 0;
  #early = new Map();
  #end = null;

  constructor(onmessage = () => {}) {
    this.onmessage = onmessage;
    this.id = transformCallback((data) => this.#receive(data));
  }

  #receive({ index, message, end }) {
    if (end) {
      if (index === this.#expected) unregisterCallback(this.id);
      else this.#end = index;
      return;
    }
    if (index !== this.#expected) {
      this.#early.set(index, message);
      return;
    }
    this.#deliver(message);
    while (this.#early.has(this.#expected)) {
      const next = this.#early.get(this.#expected);
      this.#early.delete(this.#expected);
      this.#deliver(next);
    }
    if (this.#expected === this.#end) unregisterCallback(this.id);
  }

  #deliver(message) {
    this.#expected++;
    // A throwing handler must not strand the messages stored behind it.
    try {
      this.onmessage(message);
    } catch (e) {
      console.error(e);
    }
  }

  toJSON() {
    return `__CHANNEL__:${this.id}`;
  }
}
