// When the flyout's content shows: for each opening (seq) it stays held until the first fit of
// that opening has shown the window or failed, or 300 ms after that fit at the latest. Plain
// functions without the DOM, so node can test them.

export const REVEAL_AFTER_MS = 300;

export const initialReveal = { seq: null, held: true, fitSent: false };

// Events: {type: "open", seq}, {type: "fitSent", seq}, {type: "fitAnswered", seq, shown},
// {type: "fitFailed", seq}, {type: "timeout", seq}.
export function reveal(state, event) {
  if (event.type === "open")
    return event.seq === state.seq ? state : { seq: event.seq, held: true, fitSent: false };
  if (event.seq !== state.seq || !state.held) return state;
  switch (event.type) {
    case "fitSent":
      return state.fitSent ? state : { ...state, fitSent: true };
    case "fitAnswered":
      return event.shown === true ? { ...state, held: false } : state;
    case "fitFailed":
    case "timeout":
      return { ...state, held: false };
    default:
      return state;
  }
}

// Whether this fit is the opening's first, which starts the 300 ms limit.
export const startsRevealTimer = (state, seq) => state.seq === seq && state.held && !state.fitSent;
