#pragma once
// One clock for all pets: each pet says when it next wants a tick and the host keeps one timer.
// Wakes a few milliseconds apart are served by one pass at the latest of them: a pet ticked early
// would find nothing changed and ask again, a frame shown 4 ms late is not seen.
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tumbleden::pets {

// Wakes within this of the earliest are served together.
inline constexpr double kGatherMs = 4;

class Wakes {
 public:
  using Id = std::uint64_t;
  // The pet's next wake (ms on the host's monotonic clock); infinity or NaN: none.
  void set(Id id, double at);
  void remove(Id id);
  // When the host's one timer should fire (the latest wake within kGatherMs of the earliest; the
  // host rounds it up to its timer's grain); none while no pet waits.
  std::optional<double> next() const;
  // The pets due by now, earliest first, each taken off until it sets its next wake.
  std::vector<Id> take_due(double now);

 private:
  struct Entry {
    Id id;
    double at;
  };
  std::vector<Entry> entries_;  // a handful of pets: a scan beats a heap
};

}  // namespace tumbleden::pets
