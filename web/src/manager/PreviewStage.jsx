// The preview above the pet's sheet: the selected pet's sprite sheet shown one cell at a time over a
// little room, without smoothing. It moves only while the tab and the window show, and only when the
// frame changes.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { petName } from "./pettexts.js";
import { MAX_FRAME_BUTTONS, frameCell, previewRows } from "./preview.js";

// Whether the window shows: a hidden or minimised window stops the preview's timer.
function usePageShown() {
  const [shown, setShown] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const update = () => setShown(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return shown;
}

// The frame position and the hold-frame buttons' mark are moved, never rewritten: a playing
// preview changes only transforms, which repaint just the boxes they move (a canvas or a changed
// text costs the web view two to four times as much per frame).
const POS_LINE = 20;

// The largest scale that fits a cell into the stage: whole steps for small cells, so their pixels
// stay square.
function fitScale(stage, model) {
  if (!stage) return 1;
  const k = Math.min((stage.clientHeight - 8) / model.cellH, (stage.clientWidth - 8) / model.cellW);
  if (!(k > 0)) return 1;
  return k >= 1 ? Math.floor(k) : k;
}

export function PreviewStage({ pet, settings }) {
  const flipped = Array.isArray(settings?.runFlipped) && settings.runFlipped.includes(pet.key);
  const model = useMemo(() => previewRows(pet, flipped), [pet, flipped]);
  const [rowIndex, setRowIndex] = useState(0);
  const [held, setHeld] = useState(null); // the frame on screen while paused, else null
  const [loaded, setLoaded] = useState(null); // the sheet address that loaded, or {failed}
  const [scale, setScale] = useState(1);
  const shown = usePageShown();
  const stage = useRef(null);
  const sprite = useRef(null);
  const strip = useRef(null);
  const marks = useRef(null);
  const playing = useRef(0); // the frame on screen while playing

  useEffect(() => {
    setRowIndex(0);
    setHeld(null);
    playing.current = 0;
  }, [pet.key]);

  // The stage's size follows the window.
  useLayoutEffect(() => {
    const el = stage.current;
    if (!el) return undefined;
    const fit = () => setScale(fitScale(el, model));
    fit();
    const watch = new ResizeObserver(fit);
    watch.observe(el);
    return () => watch.disconnect();
  }, [model]);

  const url = typeof pet.sheetUrl === "string" ? pet.sheetUrl : "";
  const ready = loaded === url && url !== "";
  const failed = url === "" || (loaded !== null && typeof loaded === "object" && loaded.failed === url);
  const row = model.rows[Math.min(rowIndex, model.rows.length - 1)] ?? null;
  const frames = row?.frames ?? 1;
  const paused = held !== null;
  const at = paused ? Math.min(held, frames - 1) : Math.min(playing.current, frames - 1);

  useLayoutEffect(() => {
    const show = (f) => {
      if (sprite.current && row) {
        const { x, y } = frameCell(model, row, f);
        sprite.current.style.transform = `translate(${-x}px, ${-y}px)`;
      }
      if (strip.current) strip.current.style.transform = `translateY(${-f * POS_LINE}px)`;
      const button = marks.current?.children[f + 1];
      const mark = marks.current?.firstElementChild;
      if (button && mark) mark.style.transform = `translate(${button.offsetLeft}px, ${button.offsetTop}px)`;
    };
    let f = at;
    show(f);
    if (paused || !shown || !ready || !row || frames < 2) return undefined;
    let timer = 0;
    const next = () => {
      timer = setTimeout(() => {
        f = (f + 1) % frames;
        playing.current = f;
        show(f);
        next();
      }, row.ms[f] ?? 100);
    };
    next();
    return () => clearTimeout(timer);
  }, [paused, shown, ready, model, row, frames, at, scale]);

  const choose = (i) => {
    setRowIndex(i);
    playing.current = 0;
    setHeld((h) => (h === null ? null : 0));
  };
  const toggle = () => {
    if (paused) {
      playing.current = at;
      setHeld(null);
    } else setHeld(Math.min(playing.current, frames - 1));
  };

  const box = {
    width: model.cellW,
    height: model.cellH,
    marginLeft: -model.cellW / 2,
    transform: `scale(${row?.mirrored ? -scale : scale}, ${scale})`,
  };
  return (
    <section className="preview" aria-label="Preview">
      <div ref={stage} className="stage">
        <div
          className="stage-sprite"
          style={box}
          role="img"
          aria-label={`${petName(pet)}: ${row?.name ?? ""}`}
        >
          {url ? (
            <img
              ref={sprite}
              key={url}
              src={url}
              alt=""
              draggable="false"
              className={ready ? "" : "loading"}
              onLoad={() => setLoaded(url)}
              onError={() => setLoaded({ failed: url })}
            />
          ) : null}
        </div>
        {failed ? <p className="stage-note">The sprite sheet didn't load.</p> : null}
      </div>
      <div className="preview-rows" role="radiogroup" aria-label="Row">
        {model.animated ? (
          <span className="preview-row-name" title={row?.title}>
            {row?.name}
          </span>
        ) : (
          model.rows.map((r, i) => (
            <button
              key={i}
              type="button"
              role="radio"
              aria-checked={i === rowIndex}
              className={`seg small${i === rowIndex ? " on" : ""}`}
              title={r.title}
              onClick={() => choose(i)}
            >
              {r.name}
            </button>
          ))
        )}
      </div>
      <div className="preview-controls">
        <button type="button" className="btn small play" onClick={toggle}>
          {paused ? "Play" : "Pause"}
        </button>
        {frames <= MAX_FRAME_BUTTONS ? (
          <div ref={marks} className="frame-buttons">
            <span className="frame-mark" aria-hidden="true" />
            {Array.from({ length: frames }, (_, f) => (
              <button
                key={f}
                type="button"
                className="frame-btn"
                aria-label={`Hold frame ${f + 1}`}
                aria-pressed={paused && f === at}
                title={`Hold frame ${f + 1}`}
                onClick={() => setHeld(f)}
              />
            ))}
          </div>
        ) : (
          <input
            type="range"
            className="frame-slider"
            min="0"
            max={frames - 1}
            value={at}
            aria-label="Frame"
            onChange={(e) => setHeld(Number(e.target.value))}
          />
        )}
        <div
          className="frame-pos"
          role="status"
          aria-label={paused ? `${at + 1} / ${frames}` : `${frames} frames`}
        >
          <div ref={strip} className="frame-pos-strip" aria-hidden="true">
            {Array.from({ length: frames }, (_, f) => (
              <div key={f}>
                {f + 1} / {frames}
              </div>
            ))}
          </div>
        </div>
      </div>
    </section>
  );
}
