// The capture box's key and busy logic, apart from the view so it can be tested alone.

export const HIDE_DELAY_MS = 600;

// What a key in the text field does: "next", "previous", "add", "hide" or null (typing).
export function keyEffect(e) {
  if (e.isComposing) return null;
  if (e.key === "Tab") return e.shiftKey ? "previous" : "next";
  if (e.key === "Enter") return "add";
  if (e.key === "Escape") return "hide";
  return null;
}

// The next index after a Tab (step 1) or Shift+Tab (step −1), wrapping; unchanged without candidates.
export function stepIndex(index, step, count) {
  if (count <= 0) return index;
  return (((index + step) % count) + count) % count;
}

// The text of a failure as the page shows it.
export function failureText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

// One add at a time: while a command runs, further adds do nothing, and after one succeeded they do
// nothing until the line changes (unlock): a second Enter may arrive before the page has redrawn
// without the line it added.
export function makeAdder(run) {
  let busy = false;
  let added = false;
  return {
    get busy() {
      return busy;
    },
    unlock() {
      added = false;
    },
    async add(candidate, { onStart, onDone, onFail }) {
      if (busy || added || !candidate) return false;
      busy = true;
      onStart?.();
      try {
        await run(candidate);
        added = true;
        onDone?.();
        return true;
      } catch (e) {
        onFail?.(failureText(e));
        return false;
      } finally {
        busy = false;
      }
    },
  };
}
