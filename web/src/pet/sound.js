// The coin sound: a few short square-wave notes. The audio output sleeps between sounds, so an
// idle pet keeps no audio thread busy.

const NOTES = [987.8, 1318.5, 1760];
const NOTE_GAP_S = 0.07;
const NOTE_S = 0.07;
const LAST_NOTE_S = 0.3;
const QUIET = 0.0001;
const SLEEP_AFTER_MS = 1500;

let audio = null;
let failed = false;
let sleepTimer = null;

function output() {
  if (audio === null && !failed) {
    try {
      audio = new AudioContext();
    } catch {
      failed = true;
    }
  }
  return audio;
}

// step: the size of the pile collected (a third note from 3); volume 0..100.
export function playCoins(step, volume) {
  if (!(volume > 0)) return;
  const out = output();
  if (out === null) return;
  clearTimeout(sleepTimer);
  out.resume().catch(() => {});
  const notes = NOTES.slice(0, step >= 3 ? 3 : 2);
  const peak = (Math.min(100, volume) / 100) * 0.12;
  const start = out.currentTime + 0.01;
  let end = start;
  notes.forEach((frequency, i) => {
    const at = start + i * NOTE_GAP_S;
    const length = i === notes.length - 1 ? LAST_NOTE_S : NOTE_S;
    const tone = out.createOscillator();
    const gain = out.createGain();
    tone.type = "square";
    tone.frequency.setValueAtTime(frequency, at);
    gain.gain.setValueAtTime(QUIET, at);
    gain.gain.exponentialRampToValueAtTime(peak, at + 0.005);
    gain.gain.exponentialRampToValueAtTime(QUIET, at + length);
    tone.connect(gain).connect(out.destination);
    tone.start(at);
    tone.stop(at + length);
    end = Math.max(end, at + length);
  });
  const ms = (end - out.currentTime) * 1000 + SLEEP_AFTER_MS;
  sleepTimer = setTimeout(() => out.suspend().catch(() => {}), ms);
}
