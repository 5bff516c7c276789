// The current tab's body. Each tab's own view comes with its part of the program; until then the
// frame shows the tab's empty state.
import { useLayoutEffect, useRef } from "react";

import { PixelIcon } from "../shared/PixelIcon.jsx";
import appIcon from "../../../icons/32x32.png";
import { CREDITS } from "./credits.js";
import { GalleryTab } from "./GalleryTab.jsx";
import { NotesTab } from "./notes/NotesTab.jsx";
import { PetsTab } from "./PetsTab.jsx";
import { SettingsTab } from "./SettingsTab.jsx";
import { StatsTab } from "./stats/StatsTab.jsx";
import { SystemTab } from "./SystemTab.jsx";
import { tabLabel } from "./tabs.js";
import { TimeTab } from "./time/TimeTab.jsx";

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

function AboutTab({ version }) {
  return (
    <div className="empty about">
      <div className="empty-art">
        <img src={appIcon} alt="" draggable="false" />
      </div>
      <h1 className="empty-title">Tumbleden</h1>
      <p className="empty-text">{version ? `Version ${version}` : ""}</p>
      <p className="empty-text">Desktop pets that wander your screen</p>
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
  if (state.tab === "about") return <AboutTab version={state.version} />;
  if (state.tab === "settings") return <SettingsTab {...ctx} />;
  if (state.tab === "pets") return <PetsTab {...ctx} />;
  if (state.tab === "system") return <SystemTab {...ctx} />;
  if (state.tab === "gallery") return <GalleryTab {...ctx} />;
  if (state.tab === "notes") return <NotesTab {...ctx} />;
  if (state.tab === "stats") return <StatsTab {...ctx} />;
  if (state.tab === "time") return <TimeTab {...ctx} />;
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
