#pragma once
// A record's members as a table of (key, pointer to member, required), in the record's key order, so
// one list drives both its strict reader and its writer. Each reader keeps its own table trait
// (`Record<T>::members`, plus what its file format needs) and walks it with `for_each_member`.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace tumbleden::members {

template <class T, class M>
struct Member {
  std::string_view key;
  M T::*field;
  bool required = false;
};

template <class T, class M>
constexpr Member<T, M> member(std::string_view key, M T::*field, bool required = false) {
  return {key, field, required};
}

template <class Table>
constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<Table>>;

// Calls f(member, index) for each member, in table order.
template <class Table, class F>
void for_each(const Table& table, F&& f) {
  std::apply(
      [&](const auto&... m) {
        std::size_t i = 0;
        (f(m, i++), ...);
      },
      table);
}

}  // namespace tumbleden::members
