#pragma once
// Waiting for a sound that reports its end through a callback, never longer than a limit: a stalled
// sound server must not hold the waiting thread forever.
#include <chrono>
#include <functional>

namespace tumbleden::shell {

// start(done) begins a play and answers whether it began; done(ok) may come on any thread, before
// start returns, or (after a cancel) after this call returned. Without done within limit, cancel()
// is called and the answer is false.
bool play_and_wait(const std::function<bool(std::function<void(bool)>)>& start, const std::function<void()>& cancel,
                   std::chrono::milliseconds limit);

}  // namespace tumbleden::shell
