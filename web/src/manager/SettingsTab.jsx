// The settings tab: a list of pages on the left, the open page on the right. Every control sends
// the whole settings record with its one key changed; the program's answer comes back as
// "settings-changed".
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";

import { platform } from "../bridge/platform.js";
import { localeFacts } from "../shared/duration.js";
import { playSfx, setSfx } from "../shared/sfx.js";
import { invoke, sayIfMissing } from "./bridge.js";
import {
  CAPTURE_DESCRIPTION,
  captureDescription,
  SETTINGS_PAGES,
  dragPlace,
  focusAfterMove,
  groupPatch,
  hiddenZarvoButton,
  isDefaultArrangement,
  moveTabBy,
  moveTabTo,
  pageForKey,
  settingsPage,
  showTab,
  systemWeekStartLabel,
  tabRows,
} from "./settings.js";
import { MAIN_TABS } from "./tabs.js";
import { zarvoFolderText } from "./texts.js";

// ---- controls --------------------------------------------------------------------------------

function Group({ title, note, children }) {
  return (
    <section className="settings-group">
      <h2>{title}</h2>
      {note ? <p className="settings-note">{note}</p> : null}
      {children}
    </section>
  );
}

export function Toggle({ label, checked, onChange, description, error, disabled = false, child = false, keys }) {
  return (
    <div className={`control toggle${child ? " child" : ""}${disabled ? " off" : ""}`}>
      <label className="toggle-row">
        <input
          type="checkbox"
          checked={checked === true}
          disabled={disabled}
          onChange={(e) => onChange(e.target.checked)}
        />
        <span className="control-label">{label}</span>
        {keys ? <kbd className="keys">{keys}</kbd> : null}
      </label>
      {description ? <p className="desc">{description}</p> : null}
      {error ? (
        <p className="error-line" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

function Choice({ label, value, options, onChange, disabled = false, child = false }) {
  const name = useId();
  return (
    <fieldset
      className={`control choice${child ? " child" : ""}${disabled ? " off" : ""}`}
      disabled={disabled}
    >
      <legend className="control-label">{label}</legend>
      <div className="choice-options">
        {options.map(([optionValue, text]) => (
          <label key={String(optionValue)} className="radio">
            <input
              type="radio"
              name={name}
              checked={value === optionValue}
              onChange={() => onChange(optionValue)}
            />
            <span>{text}</span>
          </label>
        ))}
      </div>
    </fieldset>
  );
}

const SLIDER_KEYS = new Set([
  "ArrowLeft",
  "ArrowRight",
  "ArrowUp",
  "ArrowDown",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);

// Moves a local value while dragged; sends on release, then plays a preview at the new volume.
function VolumeSlider({ settings, updateSettings }) {
  const stored = settings.questVolume ?? 70;
  const [local, setLocal] = useState(stored);
  useEffect(() => setLocal(stored), [stored]);
  const disabled = settings.quest !== true || settings.questSound !== true;
  const release = () => {
    if (local !== stored) updateSettings({ questVolume: local });
    setSfx(true, local / 100);
    playSfx("hit");
  };
  return (
    <div className={`control slider child${disabled ? " off" : ""}`}>
      <label className="slider-row">
        <span className="control-label">Volume</span>
        <input
          type="range"
          min="0"
          max="100"
          step="5"
          value={local}
          disabled={disabled}
          onChange={(e) => setLocal(Number(e.target.value))}
          onPointerUp={release}
          onKeyUp={(e) => SLIDER_KEYS.has(e.key) && release()}
        />
        <output>{local}%</output>
      </label>
    </div>
  );
}

// ---- pages -------------------------------------------------------------------------------------

function GeneralPage({ s, set, state }) {
  return (
    <>
      <Group
        title="Appearance"
        note="Reduced motion keeps Quest's effects but leaves out screen shakes, flashes, slow motion and confetti. Match system follows the desktop's animations setting."
      >
        <Choice
          label="Theme"
          value={s.theme}
          options={[
            ["system", "Match system"],
            ["light", "Default"],
            ["dark", "Dark"],
          ]}
          onChange={(theme) => set({ theme })}
        />
        <Choice
          label="Motion"
          value={s.motion}
          options={[
            ["system", "Match system"],
            ["full", "Full"],
            ["reduced", "Reduced"],
          ]}
          onChange={(motion) => set({ motion })}
        />
      </Group>
      <Group title="Startup">
        <Toggle
          label="Launch at login"
          checked={s.launchAtLogin}
          onChange={(launchAtLogin) => set({ launchAtLogin })}
        />
      </Group>
      <Group title="Battery">
        <Toggle
          label="Save power on battery"
          checked={s.energySaver}
          onChange={(energySaver) => set({ energySaver })}
          description="Pets slow to 30 frames a second and the tray summary updates every 15 seconds instead of 5."
        />
      </Group>
      <Group title="Updates">
        {state.updatesFrom != null ? (
          <p className="settings-note">{`Tumbleden gets its updates from ${state.updatesFrom}.`}</p>
        ) : (
          <Toggle
            label="Update automatically"
            checked={s.autoUpdate}
            onChange={(autoUpdate) => set({ autoUpdate })}
            description="Every few hours Tumbleden asks its update server for a new version and downloads it in the background. It installs when you restart or quit Tumbleden. Turned off, Tumbleden only looks when you ask in About, and installs only when you restart to update. Nothing about you or your pets is sent."
          />
        )}
      </Group>
    </>
  );
}

function TabsPage({ model, set }) {
  const rows = tabRows(model);
  const list = useRef(null);
  // The row being dragged, {id, start, startY, dy, min, max, pitch}; the handlers read the ref, so
  // events that come before the next render see the latest.
  const [drag, setDragState] = useState(null);
  const dragRef = useRef(null);
  const setDrag = (next) => {
    dragRef.current = next;
    setDragState(next);
  };
  const pendingFocus = useRef(null);

  // Changes the arrangement, then puts the focus on that control of that row.
  const move = (id, patch, control) => {
    pendingFocus.current = { id, control };
    set(patch);
  };

  // After a move the focus follows the moved row; after a reset, which disables its own button, it
  // goes to the top of the list.
  useLayoutEffect(() => {
    const want = pendingFocus.current;
    if (!want) return;
    pendingFocus.current = null;
    const row = rows.find((r) => r.id === want.id);
    if (!row) return;
    const control = focusAfterMove(want.control, row);
    list.current?.querySelector(`[data-row="${row.id}"] [data-control="${control}"]`)?.focus();
  });

  useEffect(() => {
    if (!drag) return undefined;
    const onKey = (e) => {
      if (e.key === "Escape") setDrag(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [drag]);

  const onPointerDown = (e, index) => {
    if (e.button !== 0 || e.target.closest("input, button")) return;
    const items = [...list.current.children];
    const me = items[index];
    const other = items[index + 1] ?? items[index - 1];
    const pitch = other ? Math.abs(other.offsetTop - me.offsetTop) : me.offsetHeight;
    const first = items[0];
    const last = items[items.length - 1];
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // A pointer the window no longer knows: the row still follows while the pointer is over it.
    }
    setDrag({
      id: rows[index].id,
      start: index,
      startY: e.clientY,
      dy: 0,
      min: first.offsetTop - me.offsetTop,
      max: last.offsetTop + last.offsetHeight - (me.offsetTop + me.offsetHeight),
      pitch,
    });
  };
  const onPointerMove = (e) => {
    const d = dragRef.current;
    if (!d) return;
    setDrag({ ...d, dy: Math.max(d.min, Math.min(d.max, e.clientY - d.startY)) });
  };
  const placeOf = (d) => dragPlace(d.start, d.dy, d.pitch, rows.length);
  const target = drag ? placeOf(drag) : null;
  const onPointerUp = () => {
    const d = dragRef.current;
    if (!d) return;
    setDrag(null);
    if (placeOf(d) !== d.start) set(moveTabTo(model, d.id, placeOf(d)));
  };

  // The rows between the dragged row's place and its target make room by one pitch.
  const shift = (i) => {
    if (!drag) return 0;
    if (i === drag.start) return drag.dy;
    if (drag.start < target && i > drag.start && i <= target) return -drag.pitch;
    if (target < drag.start && i >= target && i < drag.start) return drag.pitch;
    return 0;
  };

  const onKeyDown = (e, row) => {
    if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
    e.preventDefault();
    if ((e.key === "ArrowUp" && row.first) || (e.key === "ArrowDown" && row.last)) return;
    move(
      row.id,
      moveTabBy(model, row.id, e.key === "ArrowUp" ? -1 : 1),
      e.target.dataset.control ?? "checkbox",
    );
  };

  return (
    <Group title="Tab bar">
      <ol className={`tab-rows${drag ? " dragging" : ""}`} ref={list} aria-label="Tabs, in order">
        {rows.map((row, i) => (
          <li
            key={row.id}
            data-row={row.id}
            className={`tab-row${row.hidden ? " is-hidden" : ""}${drag?.id === row.id ? " lifted" : ""}`}
            style={shift(i) ? { transform: `translateY(${shift(i)}px)` } : undefined}
            onPointerDown={(e) => onPointerDown(e, i)}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={() => setDrag(null)}
            onKeyDown={(e) => onKeyDown(e, row)}
          >
            <span className="grip" aria-hidden="true" />
            <input
              type="checkbox"
              data-control="checkbox"
              aria-label={`Show ${row.label} in the tab bar`}
              title={
                row.locked
                  ? "One tab always stays in the tab bar"
                  : row.hidden
                    ? `Show ${row.label}`
                    : `Hide ${row.label}`
              }
              checked={!row.hidden}
              disabled={row.locked}
              onChange={(e) => {
                const patch = showTab(model, row.id, e.target.checked);
                if (patch) set(patch);
              }}
            />
            <span className="tab-name">{row.label}</span>
            {row.hidden ? <span className="hidden-tag">Hidden</span> : null}
            <span className="spacer" />
            <button
              type="button"
              className="icon-btn move"
              data-control="up"
              aria-label={`Move ${row.label} up`}
              title="Move up (Alt-Up)"
              disabled={row.first}
              onClick={() => move(row.id, moveTabBy(model, row.id, -1), "up")}
            >
              ▲
            </button>
            <button
              type="button"
              className="icon-btn move"
              data-control="down"
              aria-label={`Move ${row.label} down`}
              title="Move down (Alt-Down)"
              disabled={row.last}
              onClick={() => move(row.id, moveTabBy(model, row.id, 1), "down")}
            >
              ▼
            </button>
          </li>
        ))}
      </ol>
      <p className="settings-note">Settings and About always come last.</p>
      <div>
        <button
          type="button"
          className="btn"
          disabled={isDefaultArrangement(model)}
          onClick={() => move(MAIN_TABS[0], { tabOrder: [], hiddenTabs: [] }, "checkbox")}
        >
          Reset to Default
        </button>
      </div>
    </Group>
  );
}

function PetsPage({ s, set }) {
  return (
    <>
      <Group title="Movement">
        <Toggle label="Wander around" checked={s.wander} onChange={(wander) => set({ wander })} />
        <Choice
          label="Activity"
          value={s.activity}
          options={[
            ["calm", "Calm"],
            ["normal", "Normal"],
            ["lively", "Lively"],
          ]}
          onChange={(activity) => set({ activity })}
        />
        <Choice
          label="Walk speed"
          value={s.walkSpeed}
          options={[
            ["slow", "Slow"],
            ["normal", "Normal"],
            ["fast", "Fast"],
          ]}
          onChange={(walkSpeed) => set({ walkSpeed })}
        />
        <Toggle
          label="Gravity"
          checked={s.gravity}
          onChange={(gravity) => set({ gravity })}
          description="Dropped pets fall to the bottom of the screen."
        />
      </Group>
      <Group title="Cursor">
        <Toggle
          label="Look at the cursor"
          checked={s.lookAtCursor}
          onChange={(lookAtCursor) => set({ lookAtCursor })}
          description="A pet standing still turns its head to watch the cursor when it comes near. Only pets drawn with looking poses can, so GIF pets and older Zarvo pets don't."
        />
        <Choice
          child
          disabled={s.lookAtCursor !== true}
          label="Range"
          value={s.lookRange}
          options={[
            ["near", "Near"],
            ["normal", "Normal"],
            ["far", "Far"],
          ]}
          onChange={(lookRange) => set({ lookRange })}
        />
      </Group>
      <Group title="Care">
        <Toggle
          label="Pets get hungry, tired and bored"
          checked={s.care}
          onChange={(care) => set({ care })}
          description="Needs only change a pet's mood: they never get sick or run away, and time at home is restful. Feed and play from the card; stroke a pet with the cursor to pet it."
        />
        <Choice
          child
          disabled={s.care !== true}
          label="Pace"
          value={s.carePace}
          options={[
            ["relaxed", "Relaxed"],
            ["normal", "Normal"],
            ["demanding", "Demanding"],
          ]}
          onChange={(carePace) => set({ carePace })}
        />
      </Group>
      <Group
        title="Card"
        note="Tip: Ctrl-scroll or Alt-scroll over a pet to resize it. Right-click a pet for more."
      >
        <Toggle
          label="Show a card when the cursor rests on a pet"
          checked={s.hoverCard}
          onChange={(hoverCard) => set({ hoverCard })}
        />
      </Group>
    </>
  );
}

export function HabitsSettings({ s, setIn }) {
  const h = s.habits ?? {};
  return (
    <>
      <Group title="Checking in">
        <Toggle
          label="Click as each bead goes in"
          checked={h.sound}
          onChange={(v) => setIn("habits", "sound", v)}
          description="A soft plastic click, a little higher as the day's count fills up."
        />
        <Toggle
          label="Pets cheer you on"
          checked={h.cheer}
          onChange={(v) => setIn("habits", "cheer", v)}
          description="Pets on the desktop jump when a habit is done for the day, and cheer a streak of 3, 7, 14, 30 days and on, or the day's last habit."
        />
      </Group>
      <Group title="Elsewhere">
        <Toggle
          label="Show the habits in the tray menu"
          checked={h.tray}
          onChange={(v) => setIn("habits", "tray", v)}
          description="A Habits submenu, each habit a click from done: ticked once it is, a counted one adding one."
        />
      </Group>
    </>
  );
}

export function TimePage({ s, setIn }) {
  const t = s.time ?? {};
  return (
    <>
      <Group title="Weeks">
        <Choice
          label="Weeks start on"
          value={t.weekStart}
          options={[
            ["system", systemWeekStartLabel(localeFacts().firstWeekday)],
            ["monday", "Monday"],
            ["sunday", "Sunday"],
            ["saturday", "Saturday"],
          ]}
          onChange={(v) => setIn("time", "weekStart", v)}
        />
      </Group>
      <Group title="Tray" note="A running focus round or timer shows beside the icon instead.">
        <Toggle
          label="Show the five in the tray menu"
          checked={t.trayRows}
          onChange={(v) => setIn("time", "trayRows", v)}
          description="Day, week, month, quarter and year. Click one there to show it beside the tray icon, and click it again to hide it."
        />
        <Choice
          label="Beside the tray icon"
          value={t.title ?? null}
          options={[
            [null, "Nothing"],
            ["day", "Day"],
            ["week", "Week"],
            ["month", "Month"],
            ["quarter", "Quarter"],
            ["year", "Year"],
          ]}
          onChange={(v) => setIn("time", "title", v)}
        />
      </Group>
    </>
  );
}

function QuestPage({ s, set, updateSettings }) {
  const off = s.quest !== true;
  return (
    <Group title="Quest mode">
      <Toggle
        label="Quest mode"
        checked={s.quest}
        onChange={(quest) => set({ quest })}
        description="Pets earn gold, level up and go adventuring."
      />
      <Toggle
        child
        disabled={off}
        label="Coins on pets"
        checked={s.questCoins}
        onChange={(questCoins) => set({ questCoins })}
        description="Pets save some of their gold and hold it up as a coin. Tap one to take it now, or it comes in when you open Quest."
      />
      <Toggle
        child
        disabled={off}
        label="Sound effects"
        checked={s.questSound}
        onChange={(questSound) => set({ questSound })}
      />
      <VolumeSlider settings={s} updateSettings={updateSettings} />
    </Group>
  );
}

const shortcutError = (text) => (text == null ? null : `Tumbleden couldn't take this shortcut. ${text}`);

function ShortcutsPage({ s, set, state }) {
  return (
    <Group title="From any app">
      <Toggle
        label="Hide or show pets"
        keys={platform.hidePetsHotkey}
        checked={s.hideHotkey}
        onChange={(hideHotkey) => set({ hideHotkey })}
        description="Hide and Pause are remembered the next time Tumbleden starts."
        error={shortcutError(state.run.hotkeyError)}
      />
      <Toggle
        label="Open Quick capture"
        keys={platform.captureHotkey}
        checked={s.captureHotkey}
        onChange={(captureHotkey) => set({ captureHotkey })}
        description={CAPTURE_DESCRIPTION}
        error={shortcutError(state.run.captureHotkeyError)}
      />
    </Group>
  );
}

function PrivacyPage({ s, set }) {
  return (
    <>
      <Group title="Screen sharing">
        <Toggle
          label="Hide pets from screen sharing and recordings"
          checked={s.hideFromCapture}
          onChange={(hideFromCapture) => set({ hideFromCapture })}
          description={captureDescription(platform)}
        />
      </Group>
      <Group title="Crash reports">
        <Toggle
          label="Send crash reports"
          checked={s.crashReports}
          onChange={(crashReports) => set({ crashReports })}
          description="If Tumbleden crashes, it sends where in its code the crash happened, with its version and your system's, so it can be fixed. Nothing is sent otherwise, and nothing that names you."
        />
      </Group>
      <Group title="Usage statistics">
        <Toggle
          label="Share usage statistics"
          checked={s.usageStats}
          onChange={(usageStats) => set({ usageStats })}
          description="Once a day Tumbleden reports that it is in use, with its version and your system's and how updates went, counted under a random id made on this computer. Never your pets, your notes or anything you do in them."
        />
      </Group>
    </>
  );
}

function SystemPage({ s, setIn }) {
  const m = s.sysmon ?? {};
  const off = m.enabled !== true;
  return (
    <Group
      title="Readings"
      note="Readings stay on this computer, and nothing is measured while it's off. No permission is needed."
    >
      <Toggle
        label="Show readings in the System tab"
        checked={m.enabled}
        onChange={(v) => setIn("sysmon", "enabled", v)}
        description="CPU, temperatures, memory, disk, network and battery."
      />
      <Toggle
        child
        disabled={off}
        label="Show a summary in the tray menu"
        checked={m.trayLine}
        onChange={(v) => setIn("sysmon", "trayLine", v)}
        description="Updates every 5 seconds, or every 15 on battery."
      />
      <Choice
        child
        disabled={off}
        label="Temperature"
        value={m.temperature}
        options={[
          ["system", "Match system"],
          ["celsius", "Celsius"],
          ["fahrenheit", "Fahrenheit"],
        ]}
        onChange={(v) => setIn("sysmon", "temperature", v)}
      />
    </Group>
  );
}

function ZarvoPage({ s, state, fail }) {
  const hidden = Array.isArray(s.hiddenZarvo) ? s.hiddenZarvo.length : 0;
  return (
    <Group
      title="Folder"
      note="Tumbleden looks in this folder again whenever this window comes to the front."
    >
      <div className="settings-row">
        <span className="control-label">Location</span>
        <code className="path">{zarvoFolderText(state.zarvoDir)}</code>
        <button
          type="button"
          className="btn"
          onClick={() => invoke("open_external", { target: "zarvo-folder" }).catch(fail)}
        >
          Open
        </button>
        <button type="button" className="btn" onClick={() => invoke("rescan").catch(sayIfMissing(fail))}>
          Rescan
        </button>
      </div>
      {hidden > 0 ? (
        <div className="settings-row">
          <span className="control-label">Hidden</span>
          <button type="button" className="btn" onClick={() => invoke("show_hidden_zarvo").catch(fail)}>
            {hiddenZarvoButton(hidden)}
          </button>
        </div>
      ) : null}
    </Group>
  );
}

const PAGES = {
  general: GeneralPage,
  tabs: TabsPage,
  pets: PetsPage,
  habits: HabitsSettings,
  time: TimePage,
  quest: QuestPage,
  shortcuts: ShortcutsPage,
  privacy: PrivacyPage,
  system: SystemPage,
  zarvo: ZarvoPage,
};

export function SettingsTab({ state, dispatch, updateSettings, fail, model }) {
  const buttons = useRef(new Map());
  const panel = useRef(null);
  const page = settingsPage(state.settingsPage);
  // Each page opens at its top; the panel that scrolls stays from page to page.
  useLayoutEffect(() => {
    if (panel.current) panel.current.scrollTop = 0;
  }, [page.id]);
  const s = state.settings;
  if (!s) return null;
  const Page = PAGES[page.id];
  const set = (patch) => updateSettings(patch);
  const setIn = (group, key, value) => updateSettings(groupPatch(s, group, key, value));

  const open = (id) => dispatch({ type: "settings-page", page: id });
  const onKeyDown = (e) => {
    const next = pageForKey(page.id, e.key);
    if (next === null || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    open(next);
    buttons.current.get(next)?.focus();
  };

  return (
    <div className="settings">
      <nav
        className="settings-pages"
        role="tablist"
        aria-orientation="vertical"
        aria-label="Settings pages"
        onKeyDown={onKeyDown}
      >
        {SETTINGS_PAGES.map((p) => (
          <button
            key={p.id}
            ref={(el) => (el ? buttons.current.set(p.id, el) : buttons.current.delete(p.id))}
            id={`settings-page-${p.id}`}
            type="button"
            role="tab"
            aria-selected={p.id === page.id}
            aria-controls="settings-page"
            tabIndex={p.id === page.id ? 0 : -1}
            className={`settings-page-button${p.id === page.id ? " active" : ""}`}
            onClick={() => open(p.id)}
          >
            {p.heading}
          </button>
        ))}
      </nav>
      <section
        ref={panel}
        id="settings-page"
        className="settings-page"
        role="tabpanel"
        aria-labelledby={`settings-page-${page.id}`}
      >
        <h1>{page.heading}</h1>
        <p className="blurb">{page.blurb}</p>
        <Page
          s={s}
          set={set}
          setIn={setIn}
          state={state}
          model={model}
          fail={fail}
          updateSettings={updateSettings}
        />
      </section>
    </div>
  );
}
