// Reading a typed line into what it could be stored as (its candidates), and each candidate's
// chip and command. Plain functions without the DOM, so node can test them.
//
// For now a line is a task or a note, with the task and note prefixes deciding which comes first;
// timers, reminders and drinks are read by the quick-capture box's fuller reading once it is here.

export const MAX_LINE_LENGTH = 240;

const TASK_PREFIXES = ["+ ", "task:", "görev:", "gorev:"];
const NOTE_PREFIXES = ["note:", "not:"];

export function normalizeLine(text) {
  return String(text ?? "")
    .trim()
    .replace(/\s+/g, " ");
}

function afterPrefix(line, prefixes) {
  const lower = line.toLowerCase();
  for (const p of prefixes) if (lower.startsWith(p)) return line.slice(p.length).trim();
  return null;
}

export function readLine(text) {
  const line = normalizeLine(text);
  if (line === "") return [];
  const task = afterPrefix(line, TASK_PREFIXES);
  if (task != null)
    return task === ""
      ? []
      : [
          { kind: "task", text: task },
          { kind: "note", text: task },
        ];
  const note = afterPrefix(line, NOTE_PREFIXES);
  if (note != null)
    return note === ""
      ? []
      : [
          { kind: "note", text: note },
          { kind: "task", text: note },
        ];
  return [
    { kind: "task", text: line },
    { kind: "note", text: line },
  ];
}

const CHIPS = { task: "Task", note: "Note" };

export const chipText = (candidate) => CHIPS[candidate.kind] ?? "";

// The command that stores the candidate, with its arguments.
export function candidateCommand(candidate) {
  if (candidate.kind === "note") return ["notes_save", { id: null, text: candidate.text }];
  return ["buddy_action", { action: { type: "todoAdd", text: candidate.text } }];
}
