#pragma once
// The program's handle on the window shell. No GTK types: the core and its tests see only this.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "result.hpp"

namespace tumbleden::shell {

// One native window hosting a page, known by its label ("manager", "pet-1a2b3c4d", ...).
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual bool is_visible() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void set_focus() = 0;
  // Asks to close; the window-event hook may refuse it.
  virtual void close() = 0;
  virtual void destroy() = 0;
};

struct Notification {
  std::string title;
  std::string body;
  std::string sound;  // a freedesktop sound name, or empty
};

class App {
 public:
  virtual ~App() = default;

  // Events: the payload is one JSON value, already serialised compactly. Never blocks, never fails
  // its caller: a send that cannot be made is dropped.
  virtual void emit_to(std::string_view label, std::string_view event, std::string payload) = 0;
  virtual void emit_all(std::string_view event, std::string payload) = 0;

  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Runs f on the main thread; from the main thread itself it runs at once.
  virtual void run_on_main(std::function<void()> f) = 0;

  // Shows a desktop notification without waiting for the desktop to display it.
  virtual Result<void> show_notification(const Notification& n) = 0;

  // Asks the event loop to end with this exit code.
  virtual void exit(int code) = 0;

  // Managed state by type: the first value registered for a type stays.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mu_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(state_mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex state_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tumbleden::shell
