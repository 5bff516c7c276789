// The pieces of a pet's care that the card and the manager's Care panel both draw.
import { heartKinds, heartsOf, heartsTitle, meter } from "./care.js";
import "./care.css";

export function Hearts({ bond }) {
  const hearts = heartsOf(bond);
  return (
    <span className="hearts" title={heartsTitle(hearts)}>
      {heartKinds(hearts).map((kind, i) => (
        <span key={i} className={`heart heart-${kind}`} />
      ))}
    </span>
  );
}

// One need as a bar; `preview` (a number) shows where a button would take it.
export function Meter({ name, value, preview }) {
  const m = meter(value);
  const p = preview === undefined ? null : meter(preview);
  const changed = p !== null && p.value !== m.value;
  return (
    <div className={m.low ? "meter low" : "meter"} title={`${name}: ${m.value}`}>
      <span className="meter-name">{name}</span>
      <span className="meter-bar">
        <span className="meter-fill" style={{ width: `${m.value}%` }} />
        {changed ? (
          <span
            className={p.value > m.value ? "meter-gain" : "meter-loss"}
            style={{ left: `${Math.min(m.value, p.value)}%`, width: `${Math.abs(p.value - m.value)}%` }}
          />
        ) : null}
      </span>
    </div>
  );
}
