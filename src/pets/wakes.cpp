/*
 * Keeps at most one wake per id in an unsorted list, which next scans for the time to fire and
 * take_due empties of what is due.
 */
#include "pets/wakes.hpp"

#include <algorithm>
#include <cmath>

namespace tumbleden::pets {

void Wakes::set(Id id, double at) {
  remove(id);
  if (std::isfinite(at)) entries_.push_back({id, at});
}

void Wakes::remove(Id id) {
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
}

std::optional<double> Wakes::next() const {
  if (entries_.empty()) return std::nullopt;
  double first = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; })->at;
  double fire = first;
  // Measured from the earliest wake, so gathering does not chain: 100, 103 and 106 fire at 103.
  for (const auto& e : entries_)
    if (e.at <= first + kGatherMs) fire = std::max(fire, e.at);
  return fire;
}

std::vector<Wakes::Id> Wakes::take_due(double now) {
  std::vector<Entry> due;
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.at > now) return false;
    due.push_back(e);
    return true;
  });
  // Stable, so pets due at the same time keep their list order.
  std::stable_sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
  std::vector<Id> ids;
  ids.reserve(due.size());
  for (const auto& e : due) ids.push_back(e.id);
  return ids;
}

}  // namespace tumbleden::pets
