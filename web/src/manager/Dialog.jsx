// A modal dialog: a title, a close button, Escape and a click beside it close it (unless it is busy),
// and the keyboard stays inside while it is open.
import { useEffect, useId, useRef } from "react";

import { PixelIcon } from "../shared/PixelIcon.jsx";

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), textarea, select, a[href], [tabindex]:not([tabindex="-1"])';

export function Dialog({
  title,
  name,
  alert = false,
  busy = false,
  escapeWhileBusy = false,
  closeLabel = "Close",
  onClose,
  initialFocus,
  className = "",
  children,
  actions,
}) {
  const titleId = useId();
  const box = useRef(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const busyRef = useRef(busy);
  busyRef.current = busy && !escapeWhileBusy;

  useEffect(() => {
    const before = document.activeElement;
    const actions = box.current?.querySelectorAll(".dialog-actions " + FOCUSABLE) ?? [];
    const first = initialFocus?.current ?? actions[actions.length - 1] ?? box.current;
    first?.focus();
    return () => {
      if (before && document.contains(before)) before.focus();
    };
  }, []);

  const onKeyDown = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (!busyRef.current) closeRef.current();
      return;
    }
    if (e.key !== "Tab") return;
    const items = [...box.current.querySelectorAll(FOCUSABLE)];
    if (!items.length) return;
    const at = items.indexOf(document.activeElement);
    if (e.shiftKey && at <= 0) {
      e.preventDefault();
      items[items.length - 1].focus();
    } else if (!e.shiftKey && at === items.length - 1) {
      e.preventDefault();
      items[0].focus();
    }
  };

  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && !busy && onClose()}>
      <div
        ref={box}
        className={`dialog ${className}`.trim()}
        role={alert ? "alertdialog" : "dialog"}
        aria-modal="true"
        aria-labelledby={name ? undefined : titleId}
        aria-label={name}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div className="dialog-head">
          <h2 id={titleId} className="dialog-title">
            {title}
          </h2>
          <button
            type="button"
            className="icon-btn"
            aria-label={closeLabel}
            title={closeLabel}
            disabled={busy}
            onClick={onClose}
          >
            <PixelIcon name="close" />
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {actions ? <div className="dialog-actions">{actions}</div> : null}
      </div>
    </div>
  );
}
