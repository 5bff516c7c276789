// What the page finishes before its window goes (a note typed a moment ago): parts register a flush,
// the close asks every one and waits at most a limit.
const flushes = new Set();

export function beforeClose(flush) {
  flushes.add(flush);
  return () => flushes.delete(flush);
}

export function finishBeforeClose(limitMs, wait = (ms) => new Promise((r) => setTimeout(r, ms))) {
  const all = Promise.all(
    [...flushes].map((f) =>
      Promise.resolve()
        .then(f)
        .catch(() => {}),
    ),
  );
  return Promise.race([all, wait(limitMs)]).then(() => {});
}
