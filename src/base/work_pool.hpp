#pragma once
// A few threads of their own for work that may hold a thread for minutes (downloads), so that it
// never keeps shorter work waiting on a shared pool. Threads start as work arrives, up to the
// limit, then wait for more without waking; they live as long as the process.
#include <cstddef>
#include <functional>
#include <string>

namespace tumbleden {

class WorkPool {
 public:
  WorkPool(std::string name, std::size_t threads);
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  void post(std::function<void()> job);

 private:
  struct Shared;
  Shared* shared_;  // kept for the process: its threads outlive any owner
};

}  // namespace tumbleden
