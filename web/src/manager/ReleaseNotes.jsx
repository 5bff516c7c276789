// Release notes drawn from their blocks: text only, never markup.
import { releaseNoteBlocks } from "./updates.js";

export function ReleaseNotes({ notes }) {
  const blocks = releaseNoteBlocks(notes);
  if (blocks.length === 0) return null;
  return (
    <div className="release-notes">
      {blocks.map((b, i) => {
        if (b.kind === "heading") return <h3 key={i}>{b.text}</h3>;
        if (b.kind === "list")
          return (
            <ul key={i}>
              {b.items.map((item, j) => (
                <li key={j}>{item}</li>
              ))}
            </ul>
          );
        return <p key={i}>{b.text}</p>;
      })}
    </div>
  );
}
