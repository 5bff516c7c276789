// What the program ships that others made.
export const CREDITS = [
  { name: "Tiny5", by: "by the Tiny5 Project Authors", licence: "SIL Open Font License 1.1" },
  { name: "Silkscreen", by: "by the Silkscreen Project Authors", licence: "SIL Open Font License 1.1" },
  { name: "React", by: "by Meta Platforms, Inc. and affiliates", licence: "MIT License" },
];
