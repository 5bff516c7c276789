// The pet page's controller: one pet's behaviour state, its talk with the backend, the pointer, the
// tick that steps the behaviour, places the window and shapes its input, and the drawing it hands
// to the renderer. It touches no DOM itself: main.js gives it the backend, the renderer, the clock
// and the loaders, so it runs under test with stand-ins.
import { gripSquare, inputShape, onGrip, pageHit, shapeKey } from "./clickthrough.js";
import { addHearts, chooseBubble, makeOverlay, nextEffectChange, showEmote } from "./effects.js";
import { Debounce, Press, Stroke, cameToRest, clampScale, gripScale, wheelScale } from "./gestures.js";
import {
  displayAt,
  effectiveScale,
  floorAt,
  isRaised,
  laneWalked,
  laneWorld,
  startAnchor,
  windowSize,
} from "./lanes.js";
import { buildMasks, countDiffering, headPoint, readMasksFile } from "./masks.js";
import { DEFAULT_TUNING, makeState, moodOf, msToNextFrame, step } from "./model.js";
import { CommandQueue } from "./queue.js";
import { LEG_POLL_MS, needsFrames, shortestMs, stepTime, timerWait } from "./schedule.js";
import { ROW_MS, buildSheet } from "./sheet.js";

const HOVER_CARD_MS = 450;
const GRIP_LINGER_MS = 1500;
const BEDTIME_MS = 1200;
const PERSIST_MS = 800;
const SAVE_SCALE_MS = 400;
const FRAME_FALLBACK_MS = 50;
const WALK_SPEED = { slow: 0.6, normal: 1, fast: 1.6 };

const isNum = (v) => typeof v === "number" && Number.isFinite(v);
const isObject = (v) => v !== null && typeof v === "object";
const oneDecimal = (_, v) => (typeof v === "number" ? Math.round(v * 10) / 10 : v);

// The behaviour's tuning from the settings, keeping what the page itself sets.
function tuningFrom(settings, keep) {
  const s = isObject(settings) ? settings : {};
  return {
    wander: s.wander !== false,
    activity: s.activity ?? DEFAULT_TUNING.activity,
    walkSpeed: s.walkSpeed ?? DEFAULT_TUNING.walkSpeed,
    gravity: s.gravity !== false,
    look: s.lookAtCursor === false ? null : (s.lookRange ?? "normal"),
    paused: keep.paused,
    stay: keep.stay,
    mood: keep.mood,
  };
}

const flippedIn = (settings, key) => Array.isArray(settings?.runFlipped) && settings.runFlipped.includes(key);

export class PetPage {
  // env: { invoke(cmd, args), post(cmd, args), channel(onmessage), renderer, now(), setTimer(fn, ms), clearTimer(id),
  //   requestFrame(fn), cancelFrame(id), fetchBytes(url), decode(url), random,
  //   playCoins(step, volume), debug }
  constructor(env) {
    this.env = env;
    this.renderer = env.renderer;
    this.renderer.onChange = () => this.poke();
    this.debug = env.debug === true;
    this.rnd = env.random;
    this.queue = new CommandQueue(
      (cmd, args) => env.invoke(cmd, args),
      (cmd, args) => env.post(cmd, args),
      (level, message) => this.log(level, message),
    );
    this.booted = false;
    this.scale = 0.5;
    this.lane = "bottom";
    this.displays = [];
    this.display = null;
    this.pen = null;
    this.den = null;
    this.settings = {};
    this.tuning = { ...DEFAULT_TUNING };
    this.dockEdges = true;
    this.cursor = null;
    this.hidden = false;
    this.dormant = false;
    this.backendHits = false;
    this.hits = false;
    this.over = false;
    this.near = false;
    this.pending = [];
    this.pointerEvents = [];
    this.needs = null;
    this.attention = false;
    this.hoverCard = true;
    this.hoverSince = 0;
    this.cardAsked = false;
    this.stroke = new Stroke();
    this.hat = null;
    this.stash = 0;
    this.nudge = null;
    this.quiet = false;
    this.sound = { on: true, volume: 70 };
    this.saver = false;
    this.mover = false;
    this.origin = { x: 0, y: 0 };
    this.size = { w: 1, h: 1, margin: 0 };
    this.sizeDirty = true;
    this.hoverUntil = 0;
    this.lastMode = "idle";
    this.entry = null;
    this.loads = 0;
    this.sheet = null;
    this.masks = null;
    this.state = null;
    this.overlay = makeOverlay(env.now());
    this.press = null;
    this.pointer = null; // the last pointer position of a press
    this.resizing = null;
    this.interactive = null;
    this.lastShapeKey = null;
    this.lastPoseKey = null;
    this.leg = null;
    this.legCount = 0;
    this.moverEnd = null;
    this.timer = null;
    this.frameRequest = null;
    this.lastTick = env.now();
    this.lastWait = 16;
    this.world = {};
    this.stepTuning = { ...DEFAULT_TUNING };
    this.input = { dt: 0, world: null, scale: 1, cursor: null, hovering: false, drag: null, asleep: false };
    this.persist = new Debounce(PERSIST_MS, () => this.#sendPersist(), env);
    this.saveScale = new Debounce(
      SAVE_SCALE_MS,
      () => this.#call("pet_set_scale", { scale: this.scale }, "pet_set_scale"),
      env,
    );
  }

  log(level, message) {
    this.env.invoke("pet_log", { level, message: String(message) }).catch(() => {});
  }

  // Sends a command whose answer is not needed; a failure is logged as "<name>: <error>".
  #call(cmd, args, name = null) {
    return this.env.invoke(cmd, args).catch((e) => {
      if (name !== null) this.log("error", `${name}: ${e}`);
      return null;
    });
  }

  get frozen() {
    return this.hidden || this.dormant;
  }

  get laneWalked() {
    return laneWalked(this.lane, this.den);
  }

  get coinsShown() {
    return this.stash > 0 && !this.quiet && this.laneWalked === "bottom";
  }

  // ---- boot

  async start() {
    let start;
    try {
      start = await this.env.invoke("pet_init", { channel: this.env.channel((m) => this.onMessage(m)) });
    } catch (e) {
      this.log("error", `pet failed to start: ${e}`);
      return false;
    }
    const instance = isObject(start.instance) ? start.instance : {};
    this.scale = clampScale(isNum(instance.scale) ? instance.scale : 0.5);
    this.lane = typeof instance.lane === "string" ? instance.lane : "bottom";
    this.pen = start.pen ?? null;
    this.den = start.den ?? null;
    this.needs = start.needs ?? null;
    this.hat = start.hat ?? null;
    this.stash = isNum(start.stash) ? start.stash : 0;
    this.quiet = start.quiet === true;
    this.hidden = start.hidden === true;
    this.dormant = start.dormant === true;
    this.saver = start.saver === true;
    this.mover = start.mover === true;
    this.backendHits = start.hits === true;
    this.displays = Array.isArray(start.displays) ? start.displays : [];
    this.#takeSettings(start.settings, {
      paused: start.paused === true,
      stay: instance.stay === true,
      mood: moodOf(this.needs),
    });
    this.overlay = makeOverlay(this.env.now());
    const x = isNum(start.x) ? start.x : 0;
    const y = isNum(start.y) ? start.y : 0;
    this.display = displayAt(this.displays, x + 1, y + 1);
    await this.load(start.pet);
    const anchor = startAnchor(x, y, this.sheet, this.#k());
    this.state = makeState(anchor.ax, anchor.ay);
    this.booted = true;
    this.lastTick = this.env.now();
    if (this.frozen) {
      this.#place();
      this.#draw(this.env.now());
    } else this.tick();
    await this.#call("pet_ready", {}, "pet_ready");
    return true;
  }

  #takeSettings(settings, keep) {
    this.settings = isObject(settings) ? settings : {};
    this.tuning = tuningFrom(this.settings, keep);
    this.dockEdges = this.settings.dockEdges !== false;
    this.hoverCard = this.settings.hoverCard !== false;
    const volume = this.settings.questVolume;
    this.sound = { on: this.settings.questSound !== false, volume: isNum(volume) ? volume : 70 };
  }

  // Loads a pet's entry: its sheet model, the sheet image and the masks.
  async load(entry) {
    const loading = ++this.loads;
    const e = isObject(entry) ? entry : {};
    const sheet = buildSheet(e, flippedIn(this.settings, e.key));
    const [bytes, shown] = await Promise.all([
      this.env.fetchBytes(e.masksUrl).catch(() => null),
      this.renderer.setSheet(e.sheetUrl, sheet, ...this.#windowFor(sheet)).then(
        () => true,
        (error) => {
          this.log("error", `could not load the sheet of ${e.key}: ${error}`);
          return false;
        },
      ),
    ]);
    const fromFile = bytes !== null ? readMasksFile(bytes, sheet) : null;
    let built = null;
    if ((fromFile === null || this.debug) && shown) {
      try {
        const { pixels, width, height } = await this.env.decode(e.sheetUrl);
        built = buildMasks(pixels, width, height, sheet);
      } catch (error) {
        this.log("error", `could not read the sheet of ${e.key}: ${error}`);
      }
    }
    if (loading !== this.loads) return; // a newer load took over
    this.entry = e;
    this.sheet = sheet;
    this.masks = fromFile ?? built;
    this.hits = this.backendHits && fromFile !== null;
    this.lastPoseKey = null;
    this.lastShapeKey = null;
    this.sizeDirty = true;
    if (this.debug) {
      if (fromFile !== null)
        this.log(
          "info",
          `masks from the file (${built ? countDiffering(fromFile, built) : "?"} cells differ)`,
        );
      else this.log("info", "masks built by the page");
    }
  }

  // The window's size and margin for a sheet: [W, H, margin].
  #windowFor(sheet) {
    const k = effectiveScale({
      scale: this.scale,
      sheet,
      lane: this.laneWalked,
      den: this.den,
      pen: this.pen,
      display: this.display,
    });
    const { w, h, margin } = windowSize(sheet, k, this.laneWalked);
    return [w, h + margin, margin];
  }

  // ---- messages

  onMessage(msg) {
    if (!isObject(msg)) return;
    const now = this.env.now();
    switch (msg.type) {
      case "cursor":
        if (this.frozen || !isNum(msg.x) || !isNum(msg.y)) return;
        if (this.cursor !== null && this.press === null && this.resizing === null && this.#hit()) {
          const moved = Math.hypot(msg.x - this.cursor.x, msg.y - this.cursor.y);
          this.cursor = { x: msg.x, y: msg.y };
          if (this.stroke.add(now, moved)) {
            addHearts(this.overlay, now, 3);
            if (this.needs !== null) this.#call("pet_care", { action: "petted" }, "pet_care");
          }
        } else this.cursor = { x: msg.x, y: msg.y };
        break;
      case "cursorLeave":
        this.cursor = null;
        break;
      case "near":
        this.near = msg.on === true;
        if (this.near) this.lastPoseKey = null;
        break;
      case "over":
        this.over = msg.on === true;
        if (this.debug) this.log("info", `over=${this.over}`);
        break;
      case "settings": {
        const before = this.#floor();
        const wasFlipped = flippedIn(this.settings, this.entry?.key);
        const { paused, stay, mood } = this.tuning;
        this.#takeSettings(msg.settings, { paused, stay, mood });
        this.#floorChanged(before);
        if (this.entry !== null && flippedIn(this.settings, this.entry.key) !== wasFlipped) {
          this.sheet = buildSheet(this.entry, !wasFlipped);
          this.lastShapeKey = null;
          this.lastPoseKey = null;
        }
        break;
      }
      case "displays": {
        const before = this.#floor();
        const old = this.display;
        this.displays = Array.isArray(msg.displays) ? msg.displays : [];
        const same =
          old !== null && this.displays.find((d) => ["x", "y", "w", "h"].every((k) => d?.[k] === old[k]));
        if (same) {
          this.display = same;
          this.#floorChanged(before);
        }
        break;
      }
      case "setScale":
        if (isNum(msg.scale)) this.setScale(msg.scale, false);
        break;
      case "setLane":
        this.lane = typeof msg.lane === "string" ? msg.lane : "bottom";
        this.sizeDirty = true;
        break;
      case "pen":
        this.pen = msg.pen ?? null;
        if (this.laneWalked === "top") this.sizeDirty = true;
        break;
      case "den":
        this.den = msg.den ?? null;
        if (this.lane === "notch") this.sizeDirty = true;
        break;
      case "stay":
        this.tuning.stay = msg.stay === true;
        break;
      case "paused":
        this.tuning.paused = msg.paused === true;
        break;
      case "command":
        if (msg.command === "bedtime") {
          showEmote(this.overlay, "tired", now);
          this.env.setTimer(() => {
            this.pending.push({ type: "command", command: "bedtime" });
            this.poke();
          }, BEDTIME_MS);
        } else this.pending.push({ type: "command", command: msg.command });
        break;
      case "needs":
        this.needs = isObject(msg.needs) ? msg.needs : null;
        this.tuning.mood = moodOf(this.needs);
        break;
      case "care":
        this.#care(isObject(msg.event) ? msg.event : {}, now);
        break;
      case "attention":
        this.attention = msg.on === true;
        if (!this.attention) this.cardAsked = false;
        break;
      case "hat":
        this.hat = typeof msg.hat === "string" ? msg.hat : null;
        break;
      case "stash":
        this.stash = isNum(msg.step) ? Math.max(0, Math.min(3, Math.floor(msg.step))) : 0;
        break;
      case "cheer":
        if (typeof msg.text === "string") this.overlay.cheer = { text: msg.text, since: now };
        break;
      case "nudge":
        this.nudge = typeof msg.icon === "string" ? msg.icon : null;
        break;
      case "quiet":
        this.quiet = msg.on === true;
        break;
      case "reload":
        this.load(msg.pet).then(() => this.poke());
        return;
      case "hidden":
        this.#setFrozen(() => (this.hidden = msg.hidden === true));
        break;
      case "dormant":
        this.#setFrozen(() => (this.dormant = msg.on === true));
        break;
      case "walk":
        if (this.leg !== null && msg.leg === this.leg.id) this.leg.report = msg;
        if (!this.frozen) this.tick();
        return;
      case "saver":
        this.saver = msg.on === true;
        break;
      default:
        return;
    }
    this.poke();
  }

  #care(event, now) {
    if (event.kind === "eat") {
      this.pending.push({ type: "eat" });
      this.overlay.food = { food: event.food, since: now };
      addHearts(this.overlay, now + 2600, 3);
    } else if (event.kind === "play") {
      this.pending.push({ type: "play" });
      addHearts(this.overlay, now, 4);
    } else {
      this.pending.push({ type: "refuse" });
      showEmote(this.overlay, "no", now);
    }
  }

  #setFrozen(change) {
    const was = this.frozen;
    change();
    if (this.frozen && !was) this.#freeze();
    else if (!this.frozen && was) this.lastTick = this.env.now();
  }

  #freeze() {
    this.cursor = null;
    this.#cancelTick();
    this.#stopLeg();
  }

  // ---- ground and size

  #k() {
    return effectiveScale({
      scale: this.scale,
      sheet: this.sheet,
      lane: this.laneWalked,
      den: this.den,
      pen: this.pen,
      display: this.display,
    });
  }

  // The floor under the pet on the bottom lane, or null before boot.
  #floor() {
    if (this.state === null || this.sheet === null) return null;
    const world = laneWorld({
      lane: "bottom",
      display: this.display,
      sheet: this.sheet,
      k: this.#k(),
      dockEdges: this.dockEdges,
      gravity: this.tuning.gravity,
    });
    return floorAt(world, this.state.ax);
  }

  #floorChanged(before) {
    const after = this.#floor();
    if (before !== null && after !== null && before !== after)
      this.pending.push({ type: "floor", from: before });
  }

  setScale(value, fromUser) {
    const next = clampScale(value);
    if (!(Math.abs(next - this.scale) >= 0.001)) return;
    this.scale = next;
    this.sizeDirty = true;
    if (fromUser) this.saveScale.ask();
    this.poke();
  }

  // ---- pointer (window points for the grip, screen points for the rest)

  pointerDown(t, screenX, screenY, windowX, windowY) {
    if (!this.booted) return;
    const grip = this.#grip();
    if (grip !== null && onGrip(grip, this.size.margin, windowX, windowY)) {
      this.resizing = { x: screenX, y: screenY, scale: this.scale, width: this.size.w };
    } else {
      this.press = new Press(t, screenX, screenY, { ax: this.state.ax, ay: this.state.ay });
    }
    this.poke();
  }

  pointerMove(t, screenX, screenY) {
    if (this.resizing !== null) {
      const r = this.resizing;
      this.setScale(gripScale(r.scale, screenX - r.x, screenY - r.y, r.width), true);
    } else if (this.press !== null) {
      if (this.press.move(t, screenX, screenY)) this.pointerEvents.push({ type: "grab" });
      this.pointer = { t, x: screenX, y: screenY };
    } else return;
    this.poke();
  }

  pointerUp(t) {
    const p = this.press;
    if (p !== null) {
      const ev = p.release(t);
      if (ev !== null) this.pointerEvents.push(ev);
      if (ev?.type === "tap" && this.coinsShown && this.nudge === null && this.sound.on)
        this.env.playCoins(this.stash, this.sound.volume);
    }
    this.#resetPointer();
  }

  pointerCancel() {
    if (this.press?.dragging) this.pointerEvents.push({ type: "release", vx: 0, vy: 0 });
    this.#resetPointer();
  }

  #resetPointer() {
    this.press = null;
    this.pointer = null;
    this.resizing = null;
    this.poke();
  }

  contextMenu() {
    this.#call("pet_context_menu", {}, "pet_context_menu");
  }

  // True when the page takes the wheel (Alt or Ctrl held, bottom lane).
  wheel(deltaY, modified) {
    if (!modified || !this.booted || this.laneWalked !== "bottom") return false;
    this.setScale(wheelScale(this.scale, deltaY), true);
    return true;
  }

  // ---- the tick

  #cancelTick() {
    if (this.timer !== null) this.env.clearTimer(this.timer);
    if (this.frameRequest !== null) this.env.cancelFrame(this.frameRequest);
    this.timer = null;
    this.frameRequest = null;
  }

  poke() {
    if (!this.booted || this.frozen) return;
    this.#cancelTick();
    this.#frameTick(FRAME_FALLBACK_MS);
  }

  #frameTick(fallback) {
    const run = () => this.tick();
    this.frameRequest = this.env.requestFrame(run);
    this.timer = this.env.setTimer(run, fallback);
  }

  #cell() {
    return this.sheet.cellIndex(this.state.row, this.state.frame);
  }

  #mirrored() {
    return this.sheet.flippedFor(this.state.row, this.state.dir);
  }

  #hit() {
    if (this.hits) return this.over;
    if (this.state === null || this.sheet === null) return false;
    return pageHit({
      cursor: this.cursor,
      masks: this.masks,
      sheet: this.sheet,
      cell: this.#cell(),
      mirrored: this.#mirrored(),
      origin: this.origin,
      margin: this.size.margin,
      lift: this.state.lift,
      w: this.size.w,
      h: this.size.h,
      den: this.laneWalked === "notch" ? this.den : null,
    });
  }

  #grip() {
    if (this.laneWalked !== "bottom" || this.state === null) return null;
    return gripSquare(this.sheet, this.state.row, this.#mirrored(), this.size.w);
  }

  tick() {
    this.#cancelTick();
    if (!this.booted || this.frozen) return;
    const now = this.env.now();
    const real = now - this.lastTick;
    this.lastTick = now;
    const expected = this.leg !== null ? LEG_POLL_MS : this.lastWait;
    const dt = stepTime(real, expected);
    const s = this.state;

    this.#takeReport();
    this.display = displayAt(this.displays, s.ax, s.ay - 1) ?? this.display;
    const hit = this.#hit();

    const events = this.pending.concat(this.pointerEvents);
    this.pending = [];
    this.pointerEvents = [];
    if (this.cardAsked && events.some((e) => e.type === "grab")) {
      this.cardAsked = false;
      this.#call("pet_hover", { on: false }, "pet_hover");
    }
    if (events.some((e) => e.type === "tap")) this.#tap(now);

    const lane = this.laneWalked;
    const raised = isRaised(lane);
    const k = this.#k();
    const world = laneWorld(
      {
        lane,
        display: this.display,
        den: this.den,
        pen: this.pen,
        sheet: this.sheet,
        k,
        dockEdges: this.dockEdges,
        gravity: raised || this.tuning.gravity,
        ax: s.ax,
      },
      this.world,
    );
    const t = Object.assign(this.stepTuning, this.tuning);
    t.stay = this.tuning.stay || this.attention;
    t.paused = this.tuning.paused || (this.quiet && !(lane === "notch" && this.den?.duck === true));
    if (raised) t.gravity = true;
    const input = this.input;
    input.dt = dt;
    input.world = world;
    input.scale = k;
    input.cursor = this.cursor;
    input.hovering = hit;
    input.drag =
      this.press?.dragging && this.pointer ? this.press.drag(now, this.pointer.x, this.pointer.y) : null;
    input.asleep = this.needs?.asleep === true;
    input.events = events;
    input.tuning = t;
    input.mover = this.leg !== null || this.moverEnd !== null ? { end: this.moverEnd } : null;
    input.den = lane === "notch" ? this.den : null;
    input.gaps = lane === "top" && Array.isArray(this.pen?.gaps) ? this.pen.gaps : null;
    const before = s.mode;
    step(s, input, this.sheet, this.rnd);
    this.moverEnd = null;
    if (this.debug && s.mode !== before) this.#logMode(before, world, t);
    if (lane === "bottom")
      chooseBubble(
        this.overlay,
        {
          nudge: this.nudge,
          sleeping: s.mode === "rest" || s.mode === "wake",
          coins: this.coinsShown ? this.stash : 0,
          mood: this.tuning.mood,
          needsKnown: this.needs !== null,
          quiet: this.quiet,
        },
        now,
        this.rnd,
      );

    if (
      this.leg?.phase === "running" &&
      (s.mode !== "walk" || this.sizeDirty || this.#legKey() !== this.leg.key)
    )
      this.#stopLeg();

    this.#place();
    this.#handOver();
    if (this.leg?.phase !== "holding") this.#draw(now);
    this.#interact(now, hit);
    if (cameToRest(this.lastMode, s.mode) && this.leg?.phase !== "holding") this.persist.ask();
    this.lastMode = s.mode;
    this.#schedule(now);
  }

  #tap(now) {
    if (this.nudge !== null) {
      this.nudge = null;
      if (this.overlay.emote?.kind === "nudge") this.overlay.emote = null;
      this.#call("pet_nudge", {}, "pet_nudge");
    } else if (this.coinsShown) {
      this.overlay.burst = { since: now, step: this.stash };
      this.stash = 0;
      if (this.overlay.emote?.kind === "stash") this.overlay.emote = null;
      this.env
        .invoke("pet_collect", {})
        .catch(() => null)
        .then((got) => {
          const gold = isNum(got?.gold) ? got.gold : 0;
          const ore = isNum(got?.ore) ? got.ore : 0;
          if (gold > 0) this.overlay.gold = { amount: gold, ore, since: this.env.now() };
          this.poke();
        });
    }
    if (this.needs?.asleep === true) {
      this.needs = { ...this.needs, asleep: false };
      this.#call("pet_care", { action: "wake" }, "pet_care");
    }
  }

  #logMode(before, world, tuning) {
    const s = this.state;
    const n = (v) => (Math.round(v * 10) / 10).toString();
    this.log(
      "info",
      `${before} → ${s.mode} row=${s.row} ax=${n(s.ax)} ay=${n(s.ay)} target=${n(s.walkTarget)} ` +
        `world=${JSON.stringify(world, oneDecimal)} tuning=${JSON.stringify(tuning, oneDecimal)}`,
    );
  }

  // ---- placing and drawing

  #place() {
    const s = this.state;
    const k = this.#k();
    this.size = windowSize(this.sheet, k, this.laneWalked);
    const { w, h, margin } = this.size;
    this.origin = {
      x: Math.round(s.ax - w / 2),
      y: Math.round(s.ay - this.sheet.row(s.row).bottom * k) - margin,
    };
    if (this.leg !== null) return;
    if (this.sizeDirty) {
      this.renderer.resize(w, h + margin);
      this.queue.frame({ x: this.origin.x, y: this.origin.y, w, h: h + margin });
      this.sizeDirty = false;
    } else this.queue.frame({ x: this.origin.x, y: this.origin.y });
  }

  #draw(now) {
    const s = this.state;
    const sheet = this.sheet;
    const mirrored = this.#mirrored();
    const cell = this.#cell();
    const row = sheet.bounds(s.row, mirrored);
    const bottom = this.laneWalked === "bottom";
    const view = {
      sheet,
      cell,
      mirrored,
      row,
      tilt: s.tilt,
      lift: s.lift,
      margin: this.size.margin,
      head: this.masks !== null ? headPoint(this.masks, cell) : null,
      hat: bottom ? this.hat : null,
    };
    this.renderer.sprite(view);
    this.renderer.effects({
      sheet,
      overlay: this.overlay,
      now,
      facing: s.dir,
      bottom,
      grip: this.#gripShows(now) ? this.#grip() : null,
      margin: this.size.margin,
      row,
      debug: this.debug && this.masks !== null ? { masks: this.masks, cell, mirrored } : null,
    });
  }

  // Forgets what was drawn, so the next tick draws everything again.
  redrawAll() {
    this.renderer.clear();
    this.poke();
  }

  #gripShows(now) {
    return this.laneWalked === "bottom" && (now < this.hoverUntil || this.resizing !== null);
  }

  // ---- interactivity, hover card and click-through

  #interact(now, hit) {
    if (hit) this.hoverUntil = now + GRIP_LINGER_MS;
    const pressed = this.press !== null || this.resizing !== null;
    if (hit && !pressed && this.hoverCard) {
      if (this.hoverSince === 0) this.hoverSince = now;
      if (!this.cardAsked && now - this.hoverSince >= HOVER_CARD_MS) {
        this.cardAsked = true;
        this.#call("pet_hover", { on: true }, "pet_hover");
      }
    } else if (!hit) {
      this.hoverSince = 0;
      if (!this.attention) this.cardAsked = false;
    }
    if (this.hits) this.#sendPose();
    else this.#sendShape(now, hit, pressed);
  }

  #sendShape(now, hit, pressed) {
    const grip = this.#gripShows(now) ? this.#grip() : null;
    const c = this.cursor;
    const overGrip =
      grip !== null && c !== null && onGrip(grip, this.size.margin, c.x - this.origin.x, c.y - this.origin.y);
    const interactive = hit || overGrip || pressed;
    if (this.debug && interactive !== this.interactive)
      this.log(
        "info",
        `interactive=${interactive} cursor=${JSON.stringify(c)} origin=${JSON.stringify(this.origin)}`,
      );
    this.interactive = interactive;
    const v = {
      interactive,
      masks: this.masks,
      sheet: this.sheet,
      row: this.state.row,
      mirrored: this.#mirrored(),
      w: this.size.w,
      h: this.size.h,
      margin: this.size.margin,
      lift: this.state.lift,
      grip,
    };
    const key = shapeKey(v);
    if (key === this.lastShapeKey) return;
    this.lastShapeKey = key;
    this.#call("pet_set_shape", { rects: inputShape(v) }, "pet_set_shape");
  }

  #sendPose() {
    const s = this.state;
    const lane = this.laneWalked;
    const grip = this.#grip();
    const den = lane === "notch" && this.den !== null ? this.den : null;
    const pose = {
      cell: this.#cell(),
      flip: this.#mirrored(),
      margin: this.size.margin,
      lift: s.lift,
      grip,
      hide: den !== null ? { left: den.hideLeft, right: den.hideRight, floor: den.floor } : null,
      watches: this.sheet.version === 2 && this.tuning.look !== null,
    };
    const key = JSON.stringify({ ...pose, cell: this.near ? pose.cell : null });
    if (key === this.lastPoseKey) return;
    this.lastPoseKey = key;
    this.env.invoke("pet_pose", { pose }).catch((e) => {
      this.log("error", `pet_pose: ${e}`);
      this.hits = false;
      this.lastShapeKey = null;
    });
  }

  #sendPersist() {
    this.#call(
      "pet_persist",
      { x: this.origin.x, y: this.origin.y + this.size.margin, lane: this.lane },
      "pet_persist",
    );
  }

  // ---- scheduling

  #schedule(now) {
    if (this.frozen || this.timer !== null || this.frameRequest !== null) return;
    const s = this.state;
    const pressed = this.press !== null;
    const resizing = this.resizing !== null;
    if (
      needsFrames({
        mode: s.mode,
        legRunning: this.leg !== null,
        pressed,
        resizing,
        sizeDirty: this.sizeDirty,
      })
    ) {
      this.lastWait = shortestMs(this.saver);
      if (this.saver) this.timer = this.env.setTimer(() => this.tick(), shortestMs(true));
      else this.#frameTick(FRAME_FALLBACK_MS);
      return;
    }
    const nextFrame = msToNextFrame(s, this.sheet);
    const hit = this.hoverSince !== 0;
    const wait = timerWait({
      legRunning: this.leg !== null,
      nextFrame,
      gripLeft: this.#gripShows(now) && !resizing ? this.hoverUntil - now : Infinity,
      bubbleNext:
        this.laneWalked === "bottom"
          ? nextEffectChange(this.overlay, now, {
              mood: this.tuning.mood,
              needsKnown: this.needs !== null,
              quiet: this.quiet,
            })
          : Infinity,
      hoverLeft:
        hit && !this.cardAsked && this.hoverCard ? HOVER_CARD_MS - (now - this.hoverSince) : Infinity,
      saver: this.saver,
    });
    this.lastWait = wait;
    this.timer = this.env.setTimer(() => this.tick(), wait);
  }

  // ---- walk hand-over (only when the backend offers to walk the pet)

  #legParams() {
    const s = this.state;
    const sheet = this.sheet;
    const k = this.#k();
    const w = sheet.cellW * k;
    let top = (WALK_SPEED[this.tuning.walkSpeed] ?? 1) * 0.55 * w;
    if (this.tuning.mood === "tired") top *= 0.7;
    const frames = sheet.frames(s.row);
    const ext = sheet.extents(s.row, this.#mirrored(), k, {});
    return {
      target: s.walkTarget,
      dir: s.dir,
      top,
      frames,
      animated: sheet.animated,
      perFrame: (0.55 * w) / frames,
      delays: sheet.delays,
      rowMs: ROW_MS[s.row] ?? ROW_MS[0],
      left: this.world.left,
      right: this.world.right,
      extLeft: ext.left,
      extRight: ext.right,
      halfW: Math.max(1, Math.round(sheet.cellW * k)) / 2,
      y: this.origin.y,
    };
  }

  #legKey() {
    return JSON.stringify(this.#legParams());
  }

  #handOver() {
    const s = this.state;
    if (!this.mover || s.mode !== "walk" || this.leg !== null || this.sizeDirty) return;
    const id = ++this.legCount;
    const params = this.#legParams();
    const leg = {
      id,
      state: {
        ax: s.ax,
        speed: s.speed,
        stride: s.stride,
        frame: s.frame,
        frameTime: s.frameTime,
        loops: s.loops,
        modeTime: s.modeTime,
      },
      ...params,
    };
    this.leg = {
      id,
      phase: "running",
      ax: s.ax,
      key: JSON.stringify(params),
      report: null,
      answer: undefined,
    };
    this.queue.walk(leg).then((ok) => {
      if (ok) return;
      this.mover = false;
      if (this.leg?.id === id) this.leg = null;
      this.poke();
    });
  }

  #stopLeg() {
    const leg = this.leg;
    if (leg === null || leg.phase !== "running") return;
    leg.phase = "holding";
    this.queue.stop(leg.id, this.state.mode !== "walk").then((answer) => {
      leg.answer = answer;
      this.poke();
    });
  }

  // Takes the backend's latest word on the leg it walks.
  #takeReport() {
    const leg = this.leg;
    if (leg === null) return;
    let report = leg.report;
    leg.report = null;
    let ended = false;
    if (leg.phase === "holding") {
      if (leg.answer === undefined) return;
      report = leg.answer;
      ended = true;
    }
    const s = this.state;
    const ws = report?.state;
    if (isObject(ws) && isNum(ws.ax)) {
      if (s.mode === "walk") {
        for (const f of ["ax", "speed", "stride", "frame", "frameTime", "loops", "modeTime"])
          if (isNum(ws[f])) s[f] = ws[f];
      } else s.ax += ws.ax - leg.ax;
      leg.ax = ws.ax;
    }
    if (report?.end === "arrived" || report?.end === "wall") {
      this.moverEnd = report.end;
      ended = true;
    }
    if (ended) this.leg = null;
  }
}
