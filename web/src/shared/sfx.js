// Quest's sound effects, drawn by the page's own audio graph: whether they play, and how loud.
let enabled = false;
let volume = 0.7;
let audio = null;

// `level` is 0..1.
export function setSfx(on, level) {
  enabled = Boolean(on);
  volume = Math.max(0, Math.min(1, Number(level) || 0));
}

// Short square-wave blips; a page without audio stays silent.
const EFFECTS = {
  hit: { from: 420, to: 90, seconds: 0.09 },
};

export function playSfx(name) {
  const effect = EFFECTS[name];
  if (!enabled || volume === 0 || !effect) return;
  try {
    audio ??= new AudioContext();
    const now = audio.currentTime;
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.type = "square";
    tone.frequency.setValueAtTime(effect.from, now);
    tone.frequency.exponentialRampToValueAtTime(effect.to, now + effect.seconds);
    gain.gain.setValueAtTime(0.25 * volume, now);
    gain.gain.exponentialRampToValueAtTime(0.001, now + effect.seconds);
    tone.connect(gain).connect(audio.destination);
    tone.start(now);
    tone.stop(now + effect.seconds);
  } catch {
    // No audio device: the preview is silent.
  }
}
