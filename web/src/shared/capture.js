// Reading a typed line into what it could be stored as (its candidates), and each candidate's
// chip and command, for the glance panel's quick add: the capture box's reading, with the page's
// locale facts and the clock of the moment.
import { localeFacts } from "./duration.js";
import { MAX_LINE, candidateChip, candidateCommand as commandOf, parseCapture } from "./quickentry.js";

export const MAX_LINE_LENGTH = MAX_LINE;

const contextOf = (water) => ({ now: new Date(), water: water ?? {}, locale: localeFacts() });

export function readLine(text, water) {
  return parseCapture(String(text ?? ""), contextOf(water));
}

export function chipText(candidate, water) {
  const { head, free } = candidateChip(candidate, contextOf(water));
  return head + free;
}

// The command that stores the candidate, with its arguments.
export function candidateCommand(candidate) {
  const { command, args } = commandOf(candidate);
  return [command, args];
}
