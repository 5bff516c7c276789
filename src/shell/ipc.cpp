/*
 * Carries answers and pushed messages back to a page through callbacks given at construction.
 * Copies of a `Reply` or `Responder` share one state, whose atomic flag lets only the first answer
 * through. When the last copy goes without an answer, the state's destructor sends a failure
 * instead. A `Channel` may send many messages, numbered from one counter, until its end mark.
 */
#include "shell/ipc.hpp"

#include <mutex>

#include <fmt/format.h>

namespace tumbleden::shell {

struct Reply::State {
  Send send;
  std::atomic<bool> answered{false};
  void answer(bool ok, const json::Json& value) {
    if (answered.exchange(true)) return;
    // An answer that cannot be written fails the call with the writer's own message.
    Result<std::string> text = json::to_compact(value);
    // A value that cannot be written turns even a success into a failure. Its error text is dumped
    // with `replace` because the default handler throws on invalid UTF-8.
    send(ok && text.ok(), text ? std::move(text).value()
                               : json::Json(text.error()).dump(-1, ' ', false, json::Json::error_handler_t::replace));
  }
  void answer_text(std::string text) {
    if (answered.exchange(true)) return;
    send(true, std::move(text));
  }
  ~State() {
    if (!answered.load()) send(false, json::Json("the command ended without an answer").dump());
  }
};

Reply::Reply(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }
void Reply::ok(const json::Json& value) const {
  if (state_) state_->answer(true, value);
}
void Reply::ok_text(std::string compact_json) const {
  if (state_) state_->answer_text(std::move(compact_json));
}
void Reply::err(const json::Json& value) const {
  if (state_) state_->answer(false, value);
}
bool Reply::answered() const { return state_ && state_->answered.load(); }

Channel::Channel(std::string window, std::uint64_t callback_id, Post post)
    : window_(std::move(window)), id_(callback_id), post_(std::move(post)) {}

void Channel::send(const json::Json& message) {
  if (ended_.load()) return;
  Result<std::string> text = json::to_compact(message);
  // Returning before `next_` moves keeps the numbering free of gaps when a message cannot be
  // written.
  if (!text) return;
  std::uint64_t index = next_.fetch_add(1);
  post_(fmt::format(R"({{"index":{},"message":{}}})", index, *text));
}

void Channel::end() {
  if (ended_.exchange(true)) return;
  // The end mark uses the same counter: after messages 0 and 1 it carries index 2.
  post_(fmt::format(R"({{"index":{},"end":true}})", next_.fetch_add(1)));
}

std::optional<std::uint64_t> parse_channel_ref(const json::Json& value) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.size() <= kPrefix.size() || s.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::uint64_t id = 0;
  for (std::size_t i = kPrefix.size(); i < s.size(); ++i) {
    // The limit is tested before multiplying: `id` may be at most 1844674407370955160 here, so ten
    // times that plus a 9 still fits in 64 bits.
    if (s[i] < '0' || s[i] > '9' || id > (UINT64_MAX - 9) / 10) return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(s[i] - '0');
  }
  return id;
}

struct Responder::State {
  Send send;
  std::atomic<bool> answered{false};
  ~State() {
    if (!answered.load()) send(SchemeResponse{500, {{"Content-Type", "text/plain"}}, "no answer"});
  }
};

Responder::Responder(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }
void Responder::respond(SchemeResponse response) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->send(std::move(response));
}

}  // namespace tumbleden::shell
