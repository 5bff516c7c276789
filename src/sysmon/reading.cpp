/*
 * Takes a reading on a detached thread while the caller waits with a deadline. The two share a
 * OneMessage through shared pointers, so either may finish first. The caller sees a message, a
 * channel closed without one (the worker threw), or a timeout.
 */
#include "sysmon/reading.hpp"

#include <condition_variable>
#include <mutex>

#include "base/log.hpp"
#include "base/threads.hpp"

namespace tumbleden::sysmon {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 10s;

// Carries one message, an optional record, from the worker to the caller.
struct OneMessage {
  // Guards the fields below; both ends change them only while holding it.
  std::mutex mu;
  std::condition_variable cv;
  // The outer optional tells whether anything was sent, the inner one whether there was a reading.
  std::optional<std::optional<SysmonSample>> message;
  // Also set after a successful send, so the caller must look at message first.
  bool closed = false;
  bool receiver_gone = false;
};

// The worker's end: closes the channel when it goes without having sent.
class Sender {
 public:
  explicit Sender(std::shared_ptr<OneMessage> ch) : ch_(std::move(ch)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    {
      // Changing the flag under the lock keeps a waiter from missing it between its check and its
      // sleep.
      std::lock_guard lock(ch_->mu);
      ch_->closed = true;
    }
    ch_->cv.notify_all();
  }
  // False when nobody waits any more; the record is then thrown away.
  bool send(std::optional<SysmonSample> value) {
    {
      std::lock_guard lock(ch_->mu);
      if (ch_->receiver_gone) return false;
      ch_->message = std::move(value);
    }
    ch_->cv.notify_all();
    return true;
  }

 private:
  std::shared_ptr<OneMessage> ch_;
};

void reading_worker(const ReadingPlace& place, std::optional<ProcessKind> kind, Sender& out) {
  // A reading still running holds the lock, so this call answers none instead of queueing.
  std::optional<Locked<std::optional<SysmonSampler>>> slot = place.slot->try_lock();
  if (!slot) {
    out.send(std::nullopt);
    return;
  }
  // With monitoring off, the stored sampler is destroyed, and the next reading after it is turned
  // on creates a new one.
  if (!place.monitor_on->load()) {
    (*slot)->reset();
    slot.reset();
    out.send(std::nullopt);
    return;
  }
  if (!**slot) **slot = create_sysmon_sampler(*place.env, *place.root);
  SysmonSample sample = place.take(***slot, kind);
  // Unlocks before sending, so a caller that asks again at once does not find the slot still
  // locked.
  slot.reset();
  out.send(std::move(sample));
}

}  // namespace

Result<std::optional<SysmonSample>> read_with_deadline(const ReadingPlace& place, std::optional<ProcessKind> kind) {
  auto channel = std::make_shared<OneMessage>();
  // place is captured by value: the copy of keep protects the slot and flag if the worker outlives
  // this call.
  Result<void> started = try_spawn_detached(kWorkerStack, [place, kind, channel] {
    Sender out(channel);
    try {
      reading_worker(place, kind, out);
    } catch (...) {
      // Ends without sending: the caller answers that the reading failed.
    }
  });
  if (!started) return make_error(started.error());
  const MonoTime deadline = place.env->now() + kDeadline;
  std::unique_lock lock(channel->mu);
  place.env->wait_until(channel->cv, lock, deadline, [&] { return channel->message.has_value() || channel->closed; });
  // The wait returns with the lock held, so a late send sees this flag and drops its record.
  channel->receiver_gone = true;
  if (channel->message) return std::move(*channel->message);
  if (channel->closed) return make_error(std::string(kReadingFailed));
  log::warn(kSysmonCommandTarget, "a system reading is taking over {}s", kDeadline.count());
  // A timeout is no reading, not an error. The worker keeps the slot locked until it finishes, so
  // calls until then also answer none.
  return std::optional<SysmonSample>();
}

Result<json::Json> sysmon_answer(const ReadingPlace& place, std::optional<ProcessKind> kind) {
  Result<std::optional<SysmonSample>> r = read_with_deadline(place, kind);
  if (!r) return make_error(r.error());
  if (!*r) return json::Json(nullptr);
  return sample_json(**r);
}

}  // namespace tumbleden::sysmon
