#pragma once
// One running instance per login: the first launch owns a well-known name on the session bus; a later
// launch hands its arguments and launching folder to it and ends.
#include <chrono>
#include <functional>
#include <memory>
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
  };

  // Called on the main thread before the main loop runs; waits for the bus (at most `timeout` per
  // call), as the launch cannot go on before it knows. Either this process becomes the running
  // instance (later launches reach `on_launch` on the main loop while the returned object lives), or
  // another instance runs: then this launch was handed to it (or it did not answer, logged),
  // handed_over() is true and the caller exits. Without a session bus this process runs alone, with
  // a warning.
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

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tumbleden::shell
