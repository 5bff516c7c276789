// The preview above the pet's sheet: the selected pet drawn from its sprite sheet onto a canvas over
// a little room, frame by frame. It draws only while the tab and the window show, and only when the
// frame changes.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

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

// The sheet image of a URL, or null while it loads or when it fails.
function useSheet(url) {
  const [sheet, setSheet] = useState({ url: null, image: null, failed: false });
  useEffect(() => {
    if (typeof url !== "string" || !url) {
      setSheet({ url, image: null, failed: true });
      return undefined;
    }
    let gone = false;
    const image = new Image();
    image.onload = () => !gone && setSheet({ url, image, failed: false });
    image.onerror = () => !gone && setSheet({ url, image: null, failed: true });
    image.src = url;
    return () => {
      gone = true;
      image.onload = null;
      image.onerror = null;
    };
  }, [url]);
  return sheet.url === url ? sheet : { url, image: null, failed: false };
}

export function PreviewStage({ pet, settings }) {
  const flipped = Array.isArray(settings?.runFlipped) && settings.runFlipped.includes(pet.key);
  const model = useMemo(() => previewRows(pet, flipped), [pet, flipped]);
  const [rowIndex, setRowIndex] = useState(0);
  const [frame, setFrame] = useState(0);
  const [paused, setPaused] = useState(false);
  const shown = usePageShown();
  const { image, failed } = useSheet(pet.sheetUrl);
  const canvas = useRef(null);

  useEffect(() => {
    setRowIndex(0);
    setFrame(0);
    setPaused(false);
  }, [pet.key]);

  const row = model.rows[Math.min(rowIndex, model.rows.length - 1)] ?? null;
  const frames = row?.frames ?? 1;
  const at = Math.min(frame, frames - 1);

  useEffect(() => {
    if (paused || !shown || !image || !row || frames < 2) return undefined;
    const timer = setTimeout(
      () => setFrame((f) => (Math.min(f, frames - 1) + 1) % frames),
      row.ms[at] ?? 100,
    );
    return () => clearTimeout(timer);
  }, [paused, shown, image, row, frames, at]);

  useLayoutEffect(() => {
    const c = canvas.current;
    if (!c) return;
    const ctx = c.getContext("2d");
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, c.width, c.height);
    if (!image || !row) return;
    ctx.imageSmoothingEnabled = false;
    const { x, y } = frameCell(model, row, at);
    if (row.mirrored) ctx.setTransform(-1, 0, 0, 1, model.cellW, 0);
    ctx.drawImage(image, x, y, model.cellW, model.cellH, 0, 0, model.cellW, model.cellH);
  }, [image, model, row, at]);

  const hold = (f) => {
    setPaused(true);
    setFrame(f);
  };
  const choose = (i) => {
    setRowIndex(i);
    setFrame(0);
  };

  return (
    <section className="preview" aria-label="Preview">
      <div className="stage">
        <canvas
          ref={canvas}
          className="stage-canvas"
          width={model.cellW}
          height={model.cellH}
          style={{ aspectRatio: `${model.cellW} / ${model.cellH}` }}
          role="img"
          aria-label={`${row?.name ?? ""} frame ${at + 1}`}
        />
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
        <button type="button" className="btn small play" onClick={() => setPaused((p) => !p)}>
          {paused ? "Play" : "Pause"}
        </button>
        {frames <= MAX_FRAME_BUTTONS ? (
          <div className="frame-buttons">
            {Array.from({ length: frames }, (_, f) => (
              <button
                key={f}
                type="button"
                className={`frame-btn${f === at ? " on" : ""}`}
                aria-label={`Hold frame ${f + 1}`}
                title={`Hold frame ${f + 1}`}
                onClick={() => hold(f)}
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
            onChange={(e) => hold(Number(e.target.value))}
          />
        )}
        <span className="frame-pos">
          {at + 1} / {frames}
        </span>
      </div>
    </section>
  );
}
