#pragma once
// A value behind its own lock: g.lock() gives access for as long as the handle lives.
#include <mutex>
#include <optional>
#include <utility>

namespace tumbleden {

template <class T>
class Locked {
 public:
  Locked(std::mutex& mu, T& value) : lock_(mu), value_(&value) {}
  Locked(std::unique_lock<std::mutex> held, T& value) : lock_(std::move(held)), value_(&value) {}
  T& operator*() { return *value_; }
  T* operator->() { return value_; }

 private:
  std::unique_lock<std::mutex> lock_;
  T* value_;
};

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Locked<T> lock() { return Locked<T>(mu_, value_); }
  // Access only when the lock is free right now.
  std::optional<Locked<T>> try_lock() {
    std::unique_lock<std::mutex> held(mu_, std::try_to_lock);
    if (!held.owns_lock()) return std::nullopt;
    return Locked<T>(std::move(held), value_);
  }
  T copy() {
    std::lock_guard g(mu_);
    return value_;
  }

 private:
  std::mutex mu_;
  T value_{};
};

}  // namespace tumbleden
