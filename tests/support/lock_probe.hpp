#pragma once
// Whether another thread can take the library's lock while a sheet is analysed.
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/guarded.hpp"
#include "library/library.hpp"
#include "library/sheet.hpp"

namespace tumbleden::testing {

// At the first analysis, a reader thread asks for the lock; the wait is a cap for a caller that
// holds it, not a measure.
class LockWhileAnalysing {
 public:
  explicit LockWhileAnalysing(Guarded<library::PetLibrary>& library) : library_(library) {
    library::analysis_hook = [this] {
      if (reader_.joinable()) return;
      reader_ = std::thread([this] {
        auto held = library_.lock();
        free_.set_value();
      });
      took.push_back(free_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    };
  }
  ~LockWhileAnalysing() {
    library::analysis_hook = nullptr;
    if (reader_.joinable()) reader_.join();
  }
  std::vector<bool> took;

 private:
  Guarded<library::PetLibrary>& library_;
  std::promise<void> free_;
  std::thread reader_;
};

}  // namespace tumbleden::testing
