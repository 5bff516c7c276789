// Everything drawn above the tab body: the drop zone, the dialogs and the toasts.
import { useEffect, useId, useRef, useState } from "react";

import { PixelIcon } from "../shared/PixelIcon.jsx";
import { invoke, useEvents } from "./bridge.js";
import { Dialog } from "./Dialog.jsx";
import { CHANGELOG_SECTIONS } from "./changelog.js";
import { ReleaseNotes } from "./ReleaseNotes.jsx";
import { Toggle } from "./SettingsTab.jsx";
import { queuedDialog, updateDialogShown } from "./store.js";
import { conflictText, isHttpsUrl, newsDialogText, updateDialogText, urlHint } from "./texts.js";
import { newsSections, releasedSections } from "./updates.js";

const TOAST_MS = 3500;
const ERROR_TOAST_MS = 7000;
// eslint-disable-next-line no-undef
const PET_SITE = typeof __PET_SITE_ORIGIN__ === "string" ? __PET_SITE_ORIGIN__ : "";
// The site's bare host name, as the program's messages name it.
const PET_SITE_HOST = PET_SITE.replace(/^https:\/\//, "").replace(/\/+$/, "");

// Files dragged over the window: shown while they hover, imported when dropped.
function DropZone({ dispatch, fail }) {
  const [shown, setShown] = useState(false);
  useEvents(
    {
      "shell:drag-enter": (p) => setShown(Array.isArray(p?.paths) && p.paths.length > 0),
      "shell:drag-leave": () => setShown(false),
      "shell:drag-drop": (p) => {
        setShown(false);
        const paths = Array.isArray(p?.paths) ? p.paths : [];
        if (!paths.length) return;
        invoke("import_paths", { paths, policy: "ask" }).then(
          (report) => dispatch({ type: "report", report }),
          fail,
        );
      },
    },
    [dispatch, fail],
  );
  if (!shown) return null;
  return (
    <div className="dropzone" role="status">
      <div className="dropzone-inner">
        <PixelIcon name="import" scale={6} />
        <p>Drop a pet zip, spritesheet or GIF to import</p>
      </div>
    </div>
  );
}

function ConflictDialog({ conflict, zarvoDir, dispatch, fail }) {
  const { lead, note } = conflictText(conflict, zarvoDir);
  const answer = (policy) => {
    dispatch({ type: "answer-conflict" }); // first, so a second click cannot answer it again
    if (policy === null) return;
    invoke("import_paths", { paths: [conflict.path], policy }).then(
      (report) => dispatch({ type: "report", report }),
      fail,
    );
  };
  return (
    <Dialog
      title="Replace pet?"
      name="Pet already exists"
      closeLabel="Skip"
      className="conflict"
      onClose={() => answer(null)}
      actions={
        <>
          <button type="button" className="btn" onClick={() => answer(null)}>
            Skip
          </button>
          <button type="button" className="btn" onClick={() => answer("keepboth")}>
            Keep both
          </button>
          <button type="button" className="btn primary" onClick={() => answer("replace")}>
            Replace
          </button>
        </>
      }
    >
      <div className="conflict-row">
        {conflict.existingThumbUrl ? (
          <img className="thumb" src={conflict.existingThumbUrl} alt="" width="64" height="64" />
        ) : null}
        <div>
          <p className="lead">{lead}</p>
          <p className="note">{note}</p>
        </div>
      </div>
    </Dialog>
  );
}

function NoticesDialog({ notices, dispatch, fail }) {
  const confirm = () => {
    dispatch({ type: "clear-notices" });
    invoke("dismiss_notices").catch(fail);
  };
  return (
    <Dialog
      title="About your data"
      alert
      closeLabel="OK"
      onClose={confirm}
      actions={
        <>
          <button
            type="button"
            className="btn"
            onClick={() => invoke("open_external", { target: "data-folder" }).catch(fail)}
          >
            Show Files
          </button>
          <button type="button" className="btn primary" onClick={confirm}>
            OK
          </button>
        </>
      }
    >
      <div className="notices">
        <PixelIcon name="warning" scale={4} className="notice-icon" />
        <div>
          {notices.map((text, i) => (
            <p key={i}>{text}</p>
          ))}
        </div>
      </div>
    </Dialog>
  );
}

function UrlDialog({ dispatch, fail }) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const field = useRef(null);
  const hintId = useId();
  const close = () => dispatch({ type: "url-dialog", open: false });
  const valid = isHttpsUrl(text);
  const hint = urlHint(text);
  const submit = (e) => {
    e.preventDefault();
    if (!valid || busy) return;
    setBusy(true);
    invoke("import_url", { url: text.trim() }).then(
      (report) => {
        close();
        dispatch({ type: "report", report });
      },
      (err) => {
        setBusy(false);
        fail(err);
      },
    );
  };
  return (
    <Dialog
      title="Import from URL"
      busy={busy}
      escapeWhileBusy
      closeLabel="Cancel"
      onClose={close}
      initialFocus={field}
      className="url"
    >
      <form onSubmit={submit}>
        <input
          ref={field}
          className="field"
          type="url"
          value={text}
          spellCheck="false"
          aria-label="Pet address"
          aria-describedby={hint ? hintId : undefined}
          placeholder={`${PET_SITE || "https://…"}/pets/…`}
          onChange={(e) => setText(e.target.value)}
        />
        {hint ? (
          <p id={hintId} className="hint" role="status">
            {hint}
          </p>
        ) : null}
        <p className="note">
          {`A ${PET_SITE_HOST || "pet website"} pet page, or a direct link to a .zarvo-pet.zip, spritesheet or GIF.`}
        </p>
        <div className="dialog-actions">
          <button type="button" className="btn" disabled={busy} onClick={close}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={!valid || busy}>
            {busy ? "Importing…" : "Import"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function UpdateDialog({ state, dispatch, fail, updateSettings }) {
  const { update, settings } = state;
  const installing = update.state === "installing";
  const { title, body } = updateDialogText(update, settings);
  const close = () => dispatch({ type: "close-update-dialog" });
  return (
    <Dialog
      title={title}
      busy={installing}
      onClose={close}
      actions={
        <>
          <button type="button" className="btn" disabled={installing} onClick={close}>
            Later
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={installing}
            onClick={() => invoke("update_install").catch(fail)}
          >
            {installing ? "Restarting…" : "Restart to Update"}
          </button>
        </>
      }
    >
      <p>{body}</p>
      {!installing && update.notes ? <ReleaseNotes notes={update.notes} /> : null}
      <AutoUpdateToggle state={state} updateSettings={updateSettings} />
    </Dialog>
  );
}

// Change-log sections, each labelled with its version when labelled is set.
function Sections({ sections, labelled }) {
  return sections.map((s) => (
    <section key={s.version} className="news-section" aria-label={labelled ? `Version ${s.version}` : undefined}>
      {labelled ? <h2>{`Version ${s.version}`}</h2> : null}
      <ReleaseNotes notes={s.notes} />
    </section>
  ));
}

function AutoUpdateToggle({ state, updateSettings }) {
  if (state.updatesFrom != null) return null;
  return (
    <Toggle
      label="Update automatically"
      checked={state.settings ? state.settings.autoUpdate !== false : true}
      disabled={!state.settings}
      onChange={(autoUpdate) => updateSettings({ autoUpdate })}
    />
  );
}

function NewsDialog({ state, dispatch, updateSettings }) {
  const { version, news } = state;
  const close = () => {
    dispatch({ type: "clear-news" });
    invoke("update_news_seen").catch(() => {});
  };
  const { title, body } = newsDialogText(version);
  const sections = newsSections(CHANGELOG_SECTIONS, news, version);
  return (
    <Dialog
      title={title}
      onClose={close}
      className="news"
      actions={
        <button type="button" className="btn primary" onClick={close}>
          OK
        </button>
      }
    >
      <p>{body}</p>
      <Sections sections={sections} labelled={sections.length > 1} />
      <AutoUpdateToggle state={state} updateSettings={updateSettings} />
    </Dialog>
  );
}

// About's "What's New": every released version's notes.
function WhatsNewDialog({ version, dispatch }) {
  const close = () => dispatch({ type: "whats-new", open: false });
  const sections = releasedSections(CHANGELOG_SECTIONS, version);
  return (
    <Dialog
      title="What's New"
      onClose={close}
      className="news"
      actions={
        <button type="button" className="btn primary" onClick={close}>
          OK
        </button>
      }
    >
      {sections.length ? <Sections sections={sections} labelled /> : <p>No release notes for this version.</p>}
    </Dialog>
  );
}

function Toast({ toast, dispatch }) {
  useEffect(() => {
    const timer = setTimeout(
      () => dispatch({ type: "drop-toast", id: toast.id }),
      toast.error ? ERROR_TOAST_MS : TOAST_MS,
    );
    return () => clearTimeout(timer);
  }, [toast.id, toast.error, dispatch]);
  return (
    <li
      className={`toast${toast.error ? " error" : ""}`}
      onClick={() => dispatch({ type: "drop-toast", id: toast.id })}
    >
      {toast.error ? <PixelIcon name="warning" /> : null}
      <span>{toast.text}</span>
    </li>
  );
}

export function Overlays({ state, dispatch, fail, updateSettings }) {
  const queued = queuedDialog(state);
  return (
    <>
      <DropZone dispatch={dispatch} fail={fail} />
      {queued === "conflict" ? (
        <ConflictDialog
          key={`${state.conflicts[0].path}\n${state.conflicts[0].id}`}
          conflict={state.conflicts[0]}
          zarvoDir={state.zarvoDir}
          dispatch={dispatch}
          fail={fail}
        />
      ) : null}
      {queued === "notices" ? (
        <NoticesDialog notices={state.notices} dispatch={dispatch} fail={fail} />
      ) : null}
      {queued === "news" ? <NewsDialog state={state} dispatch={dispatch} updateSettings={updateSettings} /> : null}
      {state.whatsNew ? <WhatsNewDialog version={state.version} dispatch={dispatch} /> : null}
      {state.urlDialog ? <UrlDialog dispatch={dispatch} fail={fail} /> : null}
      {updateDialogShown(state) ? (
        <UpdateDialog state={state} dispatch={dispatch} fail={fail} updateSettings={updateSettings} />
      ) : null}
      <ol className="toasts" aria-live="polite">
        {state.toasts.map((t) => (
          <Toast key={t.id} toast={t} dispatch={dispatch} />
        ))}
      </ol>
    </>
  );
}
