#pragma once
// One running instance per login: the first launch owns a well-known name on the session bus; a later
// launch hands its arguments and launching folder to it and ends.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbleden::shell {

class SingleInstance {
 public:
  // A later launch's arguments (without the program's path; relative paths already made absolute)
  // and the folder it was launched in.
  using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

  struct Options {
    std::string bus_address;  // empty: the session bus
    std::chrono::milliseconds timeout{10000};
    std::optional<unsigned> user;  // whose launches are taken; none: this process's own user
  };

  // What one later launch may hand over; a launch with more is refused.
  static constexpr std::size_t kMaxArgs = 1024;
  static constexpr std::size_t kMaxArgBytes = 4096;  // an argument, and the folder

  // Called on the main thread before the main loop runs; waits for the bus (at most `timeout` per
  // call), as the launch cannot go on before it knows. Either this process becomes the running
  // instance (later launches of the same user reach `on_launch` on the main loop while the returned
  // object lives), or another instance runs: then this launch was handed to it (handed_over()), or it
  // did not take it (not_taken(), logged); either way the caller ends, and in the second case tells
  // the user. Without a session bus this process runs alone, with a warning.
  static std::unique_ptr<SingleInstance> start(std::string_view app_id, std::vector<std::string> args,
                                               Callback on_launch, Options options);
  static std::unique_ptr<SingleInstance> start(std::string_view app_id, std::vector<std::string> args,
                                               Callback on_launch) {
    return start(app_id, std::move(args), std::move(on_launch), Options{});
  }

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool handed_over() const;
  bool not_taken() const;

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tumbleden::shell
