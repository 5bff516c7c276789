// The current tab's body. Each tab's own view comes with its part of the program; until then the
// frame shows the tab's empty state.
import { useEffect, useLayoutEffect, useRef } from "react";

import { PixelIcon } from "../shared/PixelIcon.jsx";
import appIcon from "../../../icons/32x32.png";
import { CREDITS } from "./credits.js";
import { GalleryTab } from "./GalleryTab.jsx";
import { HabitsTab } from "./habits/HabitsTab.jsx";
import { NotesTab } from "./notes/NotesTab.jsx";
import { invoke } from "./bridge.js";
import { PetsTab } from "./PetsTab.jsx";
import { ReleaseNotes } from "./ReleaseNotes.jsx";
import { SettingsTab, Toggle } from "./SettingsTab.jsx";
import { StatsTab } from "./stats/StatsTab.jsx";
import { SystemTab } from "./SystemTab.jsx";
import { tabLabel } from "./tabs.js";
import { TimeTab } from "./time/TimeTab.jsx";
import { TodayTab } from "./today/TodayTab.jsx";
import { aboutUpdateLine } from "./updates.js";

function EmptyTab({ id }) {
  return (
    <div className="empty">
      <div className="empty-art">
        <PixelIcon name={id} scale={6} />
      </div>
      <h1 className="empty-title">{tabLabel(id)}</h1>
      <p className="empty-text">Nothing here yet.</p>
    </div>
  );
}

function UpdateLine({ state, dispatch, updateSettings, fail }) {
  const { update, updatesFrom } = state;
  const line = aboutUpdateLine(update, updatesFrom);
  const readyVersion = update.state === "ready" ? update.version : null;
  // A ready version shown here counts as seen for the tab's dot.
  useEffect(() => {
    if (readyVersion != null) dispatch({ type: "mark-update-seen", version: readyVersion });
  }, [readyVersion, dispatch]);
  const act = line.action ? () => invoke(line.action.command).catch(fail) : null;
  return (
    <section className="about-update" aria-label="Updates">
      <p className="empty-text">
        {line.text}
        {line.action && line.action.kind === "link" ? (
          <>
            {" "}
            <button type="button" className="link" onClick={act}>
              {line.action.label}
            </button>
          </>
        ) : null}
      </p>
      {line.action && line.action.kind === "button" ? (
        <button type="button" className="btn primary" onClick={act}>
          {line.action.label}
        </button>
      ) : null}
      {line.notes ? <ReleaseNotes notes={line.notes} /> : null}
      {updatesFrom == null ? (
        <Toggle
          label="Update automatically"
          checked={state.settings ? state.settings.autoUpdate !== false : true}
          disabled={!state.settings}
          onChange={(autoUpdate) => updateSettings({ autoUpdate })}
        />
      ) : null}
    </section>
  );
}

function AboutTab(ctx) {
  const { version } = ctx.state;
  return (
    <div className="empty about">
      <div className="empty-art">
        <img src={appIcon} alt="" draggable="false" />
      </div>
      <h1 className="empty-title">Tumbleden</h1>
      <p className="empty-text">
        {version ? `Version ${version} ` : ""}
        <button type="button" className="link" onClick={() => ctx.dispatch({ type: "whats-new", open: true })}>
          What's New
        </button>
      </p>
      <p className="empty-text">Desktop pets that wander your screen</p>
      <UpdateLine {...ctx} />
      <section className="credits" aria-label="Credits">
        <h2>Credits</h2>
        <ul>
          {CREDITS.map((c) => (
            <li key={c.name}>
              <span className="credit-name">{c.name}</span> {c.by} · {c.licence}
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}

function CurrentTab(ctx) {
  const { state } = ctx;
  if (state.tab === "about") return <AboutTab {...ctx} />;
  if (state.tab === "settings") return <SettingsTab {...ctx} />;
  if (state.tab === "pets") return <PetsTab {...ctx} />;
  if (state.tab === "system") return <SystemTab {...ctx} />;
  if (state.tab === "gallery") return <GalleryTab {...ctx} />;
  if (state.tab === "notes") return <NotesTab {...ctx} />;
  if (state.tab === "today") return <TodayTab {...ctx} />;
  if (state.tab === "stats") return <StatsTab {...ctx} />;
  if (state.tab === "time") return <TimeTab {...ctx} />;
  if (state.tab === "habits") return <HabitsTab {...ctx} />;
  return <EmptyTab id={state.tab} />;
}

export function TabBody(ctx) {
  const { state } = ctx;
  const body = useRef(null);
  // Each tab opens at its top.
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [state.tab]);
  return (
    <main ref={body} id="tab-body" className="body" role="tabpanel" aria-labelledby={`tab-${state.tab}`}>
      {state.loaded ? <CurrentTab {...ctx} /> : null}
    </main>
  );
}
