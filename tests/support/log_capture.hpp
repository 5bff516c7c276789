/*
 * Holds the log observer slot for its lifetime and guards the collected lines with a mutex, so
 * records may arrive from other threads while a test reads; destruction empties the slot rather
 * than restoring an earlier observer.
 */
#pragma once
// Collects log records for one test as "LEVEL message" lines.
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace tumbleden::testing {

class LogCapture {
 public:
  LogCapture() {
    log::set_observer([this](const log::Record& r) {
      std::lock_guard lock(mu_);
      lines_.push_back(std::string(log::level_name(r.level)) + " " + r.message);
    });
  }
  ~LogCapture() { log::set_observer(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tumbleden::testing
