// The Quest's game library for the pages: pure functions, no DOM.
export * from "./numbers.js";
export * from "./talents.js";
export * from "./heroes.js";
export * from "./stages.js";
export * from "./battle.js";
export * from "./costs.js";
export * from "./words.js";
