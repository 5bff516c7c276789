// The Care panel of a pet's sheet: hearts, mood and meters, and the buttons that feed, play with, nap
// and wake the pet while it is out. The pet's name came from outside and is drawn as text.
import { useEffect, useState } from "react";

import { Hearts, Meter } from "../shared/CareBits.jsx";
import { cardAction, careButtons, changeParts, moodLabel, NEEDS, previewOf } from "../shared/care.js";
import { PixelIcon } from "../shared/PixelIcon.jsx";
import { invoke } from "./bridge.js";
import { petName } from "./pettexts.js";

export function CarePanel({ pet, state, dispatch, fail, isOut }) {
  const settings = state.settings;
  const [pointed, setPointed] = useState(null);
  useEffect(() => setPointed(null), [pet.key]);
  const name = petName(pet);
  if (settings?.care !== true)
    return (
      <div className="care-off">
        <p className="care-title">Pet care is off</p>
        <p className="sheet-note">
          Turn it on to feed your pets, play with them and earn their hearts.
          {settings?.quest === true ? " Well-cared-for heroes fight harder in the Quest." : ""}
        </p>
        <button type="button" className="btn" onClick={() => dispatch({ type: "open-settings", page: "pets" })}>
          Open Settings
        </button>
      </div>
    );
  const needs = state.care?.[pet.key];
  if (needs === null || typeof needs !== "object")
    return <p className="sheet-note">{`Summon ${name} to start looking after it.`}</p>;
  const asleep = needs.asleep === true;
  const buttons = careButtons(needs, { out: isOut, name });
  const shown = buttons.find((b) => b.action === pointed && !b.disabled);
  const preview = shown ? previewOf(needs, shown.changes) : null;
  const press = (b) => invoke("care_action", { key: pet.key, action: cardAction(b.action) }).catch(fail);
  return (
    <div className="care">
      <div className="care-mood">
        <Hearts bond={needs.bond} />
        <span className="mood">
          {asleep ? <PixelIcon name="moon" /> : null}
          {moodLabel(needs)}
        </span>
      </div>
      <div className="care-meters">
        {NEEDS.map(([k, label]) => (
          <Meter key={k} name={label} value={needs[k]} preview={preview ? preview[k] : undefined} />
        ))}
      </div>
      <div className="care-buttons">
        {buttons.map((b) => (
          <button
            key={b.action}
            type="button"
            className="btn care-button"
            title={b.title}
            disabled={b.disabled}
            onClick={() => press(b)}
            onPointerEnter={() => setPointed(b.action)}
            onPointerLeave={() => setPointed(null)}
            onFocus={() => setPointed(b.action)}
            onBlur={() => setPointed(null)}
          >
            <span className="care-label">{b.label}</span>
            <span className="care-changes">
              {changeParts(b.changes).map(([label, n]) => (
                <span key={label} className={n.startsWith("+") ? "gain" : "loss"}>
                  {`${label} ${n}`}
                </span>
              ))}
            </span>
          </button>
        ))}
      </div>
      {asleep ? <p className="sheet-note">Sleeping it off; it wakes up once it's rested.</p> : null}
      {!isOut ? <p className="sheet-note">{`Summon ${name} to feed it and play.`}</p> : null}
    </div>
  );
}
