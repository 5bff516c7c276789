// A page's theme and motion settings applied to its document.
import { setReducedMotion } from "./motion.js";

// "light" or "dark" fix the palette; "system" follows the desktop.
export function applyTheme(theme, root = document.documentElement) {
  if (theme === "light" || theme === "dark") root.dataset.theme = theme;
  else delete root.dataset.theme;
}

// "reduced", or "system" while the desktop asks for less motion, stills the page's animations.
// Answers a function that stops following the desktop.
export function applyMotion(motion, root = document.documentElement) {
  const query = globalThis.matchMedia?.("(prefers-reduced-motion: reduce)");
  const apply = () => {
    const reduced = motion === "reduced" || (motion === "system" && Boolean(query?.matches));
    if (reduced) root.dataset.motion = "reduced";
    else delete root.dataset.motion;
    setReducedMotion(reduced);
  };
  apply();
  query?.addEventListener?.("change", apply);
  return () => query?.removeEventListener?.("change", apply);
}
