// The page's reduced-motion preference: parts that animate read it and are told when it changes.
let reduced = false;
const listeners = new Set();

export function setReducedMotion(value) {
  const next = Boolean(value);
  if (next === reduced) return;
  reduced = next;
  for (const listener of listeners) listener(reduced);
}

export function prefersReducedMotion() {
  return reduced;
}

export function onReducedMotion(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
