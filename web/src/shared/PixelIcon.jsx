// The pixel icon component, and the reduced-motion preference that animated parts follow.
import { memo, useSyncExternalStore } from "react";

import { ICONS, ICON_PALETTE, spritePaths, spriteSize } from "./pixelart.js";
import { onReducedMotion, prefersReducedMotion, setReducedMotion } from "./motion.js";

export { onReducedMotion, prefersReducedMotion, setReducedMotion };

export function useReducedMotion() {
  return useSyncExternalStore(onReducedMotion, prefersReducedMotion);
}

const cache = new Map();
function pathsOf(name) {
  if (!cache.has(name)) cache.set(name, spritePaths(ICONS[name] ?? [], ICON_PALETTE));
  return cache.get(name);
}

// A named icon at a whole scale (2 by default: one icon pixel is two CSS pixels), crisp edges.
export const PixelIcon = memo(function PixelIcon({ name, scale = 2, className = "", title }) {
  const { width, height } = spriteSize(ICONS[name] ?? []);
  return (
    <svg
      className={`px-icon ${className}`.trim()}
      width={width * scale}
      height={height * scale}
      viewBox={`0 0 ${width} ${height}`}
      shapeRendering="crispEdges"
      aria-hidden={title ? undefined : "true"}
      role={title ? "img" : undefined}
    >
      {title ? <title>{title}</title> : null}
      {pathsOf(name).map((p) => (
        <path key={p.fill} fill={p.fill} d={p.d} />
      ))}
    </svg>
  );
});
