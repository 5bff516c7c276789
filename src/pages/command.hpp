#pragma once
// How a page command's handler is written, read and answered; the table of the program's commands
// and the dispatcher that routes calls to them are the assembly's (app/dispatch).
//
// A handler is a plain function whose first parameter is the call's context and whose further
// parameters are read from the call's JSON object, in order, each under its key:
//
//     Result<json::Json> set_pet_lane(const CommandContext& ctx, std::string key, Lane lane);
//
// and its line in the command table (app/dispatch.cpp) names the mode and the keys:
//
//     sync("set_pet_lane", commands::set_pet_lane, {"key", "lane"}),
//     async("summon", pets::summon, {"key"}),
//     sync_later("reveal_pet", commands::reveal_pet, {"key"}),
//
// A parameter of type std::optional<T> is absent when its key is missing or null; one of type
// std::shared_ptr<shell::Channel> takes the page's channel reference. A handler answers
// json::Json, Result<json::Json>, Result<JsonText>, void or Result<void> (void answers null); a
// failure is a sentence for the user and becomes the rejection of the page's call. A handler that
// answers later takes a Later after the context (see sync_later).
#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "model/instance.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tumbleden {

// The program's state is the assembly's (app/state.hpp); a handler reaches it through its context.
struct AppState;

// What every handler receives besides its arguments.
struct CommandContext {
  shell::App& app;
  AppState& state;
  const std::string& window;               // the calling window's real label
  const std::optional<std::string>& body;  // the raw bytes of a call made with a byte body
};

enum class CommandMode { Sync, Async };

// An answer already written as compact JSON: for answers so large that a tree of them would cost
// more than the command itself.
struct JsonText {
  std::string compact;
};

// The answer of a command whose handler answers after it returned (when the desktop has replied),
// from any thread. Dropped unanswered, the call is answered with an error.
class Later {
 public:
  explicit Later(shell::Reply reply) : reply_(std::move(reply)) {}
  void ok(const json::Json& value) const { reply_.ok(value); }
  void fail(std::string_view text) const { reply_.err(json::Json(std::string(text))); }
  // Null, or the failure's text.
  void finish(const Result<void>& outcome) const { outcome ? ok(nullptr) : fail(outcome.error()); }

 private:
  shell::Reply reply_;
};

// One line of the command table.
struct Command {
  std::string_view name;
  CommandMode mode = CommandMode::Sync;
  std::vector<std::string_view> keys;  // the value parameters' keys, in the order they are read
  // Reads the arguments, runs the handler and answers the call, on the calling thread.
  std::function<void(const CommandContext&, const shell::Invoke&)> run;
};

namespace detail {

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using type = T;
};

template <class T>
Result<T> read_value(const CommandContext& ctx, const json::Json& value) {
  if constexpr (std::is_same_v<T, std::shared_ptr<shell::Channel>>) {
    std::optional<std::uint64_t> id = shell::parse_channel_ref(value);
    if (!id) return make_error(fmt::format("invalid type: {}, expected a channel reference", json::describe(value)));
    return ctx.app.channel(ctx.window, *id);
  } else {
    return read_arg(value, ArgTag<T>{});
  }
}

// One value parameter, or the page's failure text.
template <class T>
Result<T> read_param(const CommandContext& ctx, const shell::Invoke& call, std::string_view key) {
  auto fail = [&](std::string_view reason) { return make_error(invalid_args_text(key, call.command, reason)); };
  if (call.bytes)
    return fail(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.command, key));
  const json::Json* value = nullptr;
  if (call.args.is_object())
    if (auto it = call.args.find(key); it != call.args.end()) value = &*it;
  if constexpr (Optional<T>::value) {
    if (!value || value->is_null()) return T{};
    Result<typename Optional<T>::type> r = read_value<typename Optional<T>::type>(ctx, *value);
    if (!r) return fail(r.error());
    return T(std::move(r).value());
  } else {
    if (!value) return fail(fmt::format("command {} missing required key {}", call.command, key));
    Result<T> r = read_value<T>(ctx, *value);
    if (!r) return fail(r.error());
    return r;
  }
}

template <class R>
void answer(const shell::Reply& reply, const std::function<R()>& run) {
  if constexpr (std::is_void_v<R>) {
    run();
    reply.ok(nullptr);
  } else if constexpr (std::is_same_v<R, Result<void>>) {
    Result<void> r = run();
    r ? reply.ok(nullptr) : reply.err(json::Json(r.error()));
  } else if constexpr (std::is_same_v<R, Result<json::Json>>) {
    Result<json::Json> r = run();
    r ? reply.ok(*r) : reply.err(json::Json(r.error()));
  } else if constexpr (std::is_same_v<R, Result<JsonText>>) {
    Result<JsonText> r = run();
    r ? reply.ok_text(std::move(r->compact)) : reply.err(json::Json(r.error()));
  } else {
    static_assert(std::is_same_v<R, json::Json>,
                  "a handler answers json::Json, Result<json::Json>, Result<JsonText>, void or Result<void>");
    reply.ok(run());
  }
}

// Reads the value parameters P... and hands them to run, or answers the first failure.
template <class... P, std::size_t... I, class Run>
void read_then(const std::array<std::string_view, sizeof...(P)>& keys, const CommandContext& ctx,
               const shell::Invoke& call, std::index_sequence<I...>, Run&& run) {
  std::tuple<std::optional<std::decay_t<P>>...> values;
  std::string failure;
  // Left to right; the first argument that does not read ends the call.
  [[maybe_unused]] auto read = [&](auto& slot, std::string_view key) {
    using T = typename std::decay_t<decltype(slot)>::value_type;
    Result<T> r = read_param<T>(ctx, call, key);
    if (!r) {
      failure = r.error();
      return false;
    }
    slot.emplace(std::move(r).value());
    return true;
  };
  if (!(read(std::get<I>(values), keys[I]) && ...)) {
    call.reply.err(json::Json(failure));
    return;
  }
  run(std::move(*std::get<I>(values))...);
}

template <class R, class... P>
void read_and_run(R (*handler)(const CommandContext&, P...), const std::array<std::string_view, sizeof...(P)>& keys,
                  const CommandContext& ctx, const shell::Invoke& call) {
  read_then<P...>(keys, ctx, call, std::index_sequence_for<P...>{}, [&](auto&&... values) {
    answer<R>(call.reply, [&]() -> R { return handler(ctx, std::move(values)...); });
  });
}

template <class R, class... P>
Command make_command(std::string_view name, CommandMode mode, R (*handler)(const CommandContext&, P...),
                     std::array<std::string_view, sizeof...(P)> keys) {
  return Command{name, mode, std::vector<std::string_view>(keys.begin(), keys.end()),
                 [handler, keys](const CommandContext& ctx, const shell::Invoke& call) {
                   read_and_run(handler, keys, ctx, call);
                 }};
}

template <class... P>
Command make_later_command(std::string_view name, void (*handler)(const CommandContext&, Later, P...),
                           std::array<std::string_view, sizeof...(P)> keys) {
  return Command{name, CommandMode::Sync, std::vector<std::string_view>(keys.begin(), keys.end()),
                 [handler, keys](const CommandContext& ctx, const shell::Invoke& call) {
                   read_then<P...>(keys, ctx, call, std::index_sequence_for<P...>{},
                                   [&](auto&&... values) { handler(ctx, Later(call.reply), std::move(values)...); });
                 }};
}

template <std::size_t N>
std::array<std::string_view, N> key_array(const char* const (&keys)[N]) {
  std::array<std::string_view, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = keys[i];
  return out;
}

}  // namespace detail

// A command that runs within the dispatcher's call (on the main thread).
template <class R>
Command sync(std::string_view name, R (*handler)(const CommandContext&)) {
  return detail::make_command(name, CommandMode::Sync, handler, {});
}
template <class R, class... P, std::size_t N>
Command sync(std::string_view name, R (*handler)(const CommandContext&, P...), const char* const (&keys)[N]) {
  static_assert(N == sizeof...(P), "one key per value parameter");
  return detail::make_command(name, CommandMode::Sync, handler, detail::key_array(keys));
}

// A command that starts within the dispatcher's call and answers later through its Later, so that
// the main loop never waits for another process:
//     void reveal_pet(const CommandContext& ctx, Later later, std::string key);
template <class... P, std::size_t N>
Command sync_later(std::string_view name, void (*handler)(const CommandContext&, Later, P...),
                   const char* const (&keys)[N]) {
  static_assert(N == sizeof...(P), "one key per value parameter");
  return detail::make_later_command(name, handler, detail::key_array(keys));
}

// A command that runs as a task on the blocking pool; its arguments are read there. The task does
// its file and network work itself: it never waits for another task of the pool.
template <class R>
Command async(std::string_view name, R (*handler)(const CommandContext&)) {
  return detail::make_command(name, CommandMode::Async, handler, {});
}
template <class R, class... P, std::size_t N>
Command async(std::string_view name, R (*handler)(const CommandContext&, P...), const char* const (&keys)[N]) {
  static_assert(N == sizeof...(P), "one key per value parameter");
  return detail::make_command(name, CommandMode::Async, handler, detail::key_array(keys));
}

}  // namespace tumbleden
