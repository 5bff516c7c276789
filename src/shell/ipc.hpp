#pragma once
// What travels between pages and the program: command calls with their one-time replies, push
// channels, and custom-scheme requests with their one-time responders. Headless; the GTK shell and
// the test fakes provide the transport.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace tumbleden::shell {

// Answers one command call, once, from any thread. A reply dropped unanswered answers with an error,
// so a page never waits forever.
class Reply {
 public:
  using Send = std::function<void(bool ok, std::string json_value)>;
  Reply() = default;
  explicit Reply(Send send);
  void ok(const json::Json& value) const;
  // A value already written as compact JSON text, sent as it is.
  void ok_text(std::string compact_json) const;
  void err(const json::Json& value) const;  // usually the sentence for the user
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct Invoke {
  std::string command;
  json::Json args = json::Json::object();  // when the page sent JSON
  std::optional<std::string> bytes;        // when the page sent raw bytes
  std::string window;                      // the calling window's real label
  Reply reply;
};
// Answers false when no command of that name exists; the shell then answers "Command {} not found".
using CommandHandler = std::function<bool(Invoke&)>;

// A push channel to one page: messages arrive there in the order sent, then an end mark.
class Channel {
 public:
  using Post = std::function<void(std::string js_data)>;
  Channel(std::string window, std::uint64_t callback_id, Post post);
  const std::string& window() const { return window_; }
  std::uint64_t id() const { return id_; }
  // Thread-safe; a send after end() is dropped.
  void send(const json::Json& message);
  void end();

 private:
  std::string window_;
  std::uint64_t id_;
  Post post_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> ended_{false};
};

// Reads the "__CHANNEL__:<id>" form a page sends for a channel argument.
std::optional<std::uint64_t> parse_channel_ref(const json::Json& value);

struct SchemeRequest {
  std::string uri;
  std::string path;   // as it came, without the query
  std::string query;  // without "?"
  std::string method;
  std::string window;  // label of the requesting view, empty when unknown
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

class Responder {
 public:
  using Send = std::function<void(SchemeResponse)>;
  Responder() = default;
  explicit Responder(Send send);
  void respond(SchemeResponse response) const;  // the first answer counts

 private:
  struct State;
  std::shared_ptr<State> state_;
};
using SchemeHandler = std::function<void(SchemeRequest, Responder)>;

}  // namespace tumbleden::shell
