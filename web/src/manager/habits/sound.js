// The check-in's click and the finished chime: one AudioContext, suspended 1.5 s after a sound so
// no audio thread runs while idle. Without an audio device the check-in goes on silently.
let audio = null;
let rest = null;

function play(notes) {
  try {
    audio ??= new AudioContext();
    clearTimeout(rest);
    audio.resume().catch(() => {});
    const start = audio.currentTime;
    for (const [freq, at, length] of notes) {
      const tone = audio.createOscillator();
      const gain = audio.createGain();
      tone.type = "triangle";
      tone.frequency.setValueAtTime(freq, start + at);
      gain.gain.setValueAtTime(0.18, start + at);
      gain.gain.exponentialRampToValueAtTime(0.001, start + at + length);
      tone.connect(gain).connect(audio.destination);
      tone.start(start + at);
      tone.stop(start + at + length);
    }
    rest = setTimeout(() => audio?.suspend().catch(() => {}), 1500);
  } catch {
    // no audio here
  }
}

// `progress` 0..1 raises the click.
export const playClick = (progress) => play([[520 + 360 * Math.min(1, Math.max(0, progress)), 0, 0.05]]);
export const playChime = () =>
  play([
    [660, 0, 0.12],
    [830, 0.1, 0.12],
    [990, 0.2, 0.22],
  ]);
