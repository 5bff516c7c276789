#pragma once
// The program's one source of time, replaceable in tests.
#include <chrono>
#include <cstdint>

namespace tumbleden {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall() const = 0;
  virtual std::chrono::steady_clock::time_point mono() const = 0;
};

// The process clock: the system clocks unless a test installed its own.
const Clock& clock();
// Installs a clock for tests; nullptr puts the system clocks back. Not thread-safe against readers.
void set_clock(const Clock* c);

// Whole Unix seconds of the wall clock; 0 before 1970.
std::uint64_t now_unix_seconds();
std::uint64_t unix_seconds_of(std::chrono::system_clock::time_point t);

}  // namespace tumbleden
