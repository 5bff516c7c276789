#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "pets/wakes.hpp"

namespace {

namespace pets = tumbleden::pets;
using Ids = std::vector<pets::Wakes::Id>;
constexpr double kNone = std::numeric_limits<double>::infinity();

TEST(PetWakes, NearWakesShareOnePass) {
  pets::Wakes wakes;
  EXPECT_FALSE(wakes.next());
  wakes.set(1, 100);
  wakes.set(2, 103);
  wakes.set(3, 106);  // within 4 ms of the second, not of the first
  wakes.set(4, 200);
  EXPECT_EQ(wakes.next(), 103);
  EXPECT_EQ(wakes.take_due(102), Ids{1});  // a timer that fires early serves only who is due
  wakes.set(1, 150);
  EXPECT_EQ(wakes.next(), 106);
  EXPECT_EQ(wakes.take_due(106), (Ids{2, 3}));
  EXPECT_EQ(wakes.next(), 150);
  // A late timer serves everyone due, earliest first.
  EXPECT_EQ(wakes.take_due(250), (Ids{1, 4}));
  EXPECT_FALSE(wakes.next());
}

TEST(PetWakes, SetReplacesAndNoneWaits) {
  pets::Wakes wakes;
  wakes.set(7, 50);
  wakes.set(7, 80);  // a pet waits for one wake only
  wakes.set(8, kNone);
  wakes.set(9, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(wakes.next(), 80);
  EXPECT_EQ(wakes.take_due(1000), Ids{7});
  wakes.set(7, 10);
  wakes.remove(7);
  EXPECT_FALSE(wakes.next());
  EXPECT_EQ(wakes.take_due(1000), Ids{});
}

}  // namespace
