// Collections: the action reader and every action's rule, as one table each.
#include "library/collections.hpp"

#include <gtest/gtest.h>

namespace tumbleden::library {
namespace {

using json::Json;

// "name[pets]" per collection, "*" after a folded one, and "^" at the end when Unsorted is folded.
std::string summary(const Settings& s) {
  // Ids are not part of the summary, so the loop below checks the id of a created collection
  // separately.
  std::string out;
  for (const Collection& c : s.collections) {
    if (!out.empty()) out += ' ';
    out += c.name + (c.collapsed ? "*" : "") + "[";
    for (std::size_t i = 0; i < c.pets.size(); ++i) out += (i ? "," : "") + c.pets[i];
    out += "]";
  }
  return s.unsorted_collapsed ? out + " ^" : out;
}

// The last two names are there for the numbering: they hold "New collection" and its number 2, the
// latter in lower case, so the next free default name is "New collection 3".
Settings start() {
  Settings s;
  s.collections = {{"a", "Cats", false, {"l_1"}},
                   {"b", "Dogs", false, {"l_2"}},
                   {"c", "New collection", false, {}},
                   {"d", "new collection 2", false, {}}};
  return s;
}

// This is summary(start()) written out, so a change to one needs the same change to the other.
constexpr const char* kStart = "Cats[l_1] Dogs[l_2] New collection[] new collection 2[]";

// Names lose control and direction characters and outer spaces, are cut to 40 characters, and
// become "New collection" if nothing is left. A clash is judged without regard to case and gets a
// number: "cats" beside "Cats" becomes "cats 2". A collection does not clash with itself, so "a"
// can be renamed to "CATS".
TEST(Collections, EachActionFollowsItsRule) {
  const std::string long_name(10000, 'x');
  // A pet is in one collection at most: assigning takes it out of the old one, and a null or
  // unknown target leaves it in none. Reorder stops at the ends of the list, so "a" moved by 100
  // becomes last. With INT32_MAX, adding the delta to index 1 would overflow 32 bits, so the sum
  // needs a wider type or a clamp first.
  const struct {
    Json action;
    std::string after;
  } cases[] = {
      {{{"type", "create"}, {"name", "New collection"}}, std::string(kStart) + " New collection 3[]"},
      {{{"type", "create"}, {"name", " \t\u0001\u200f "}}, std::string(kStart) + " New collection 3[]"},
      {{{"type", "create"}, {"name", "\u202eTabby\u0007 "}}, std::string(kStart) + " Tabby[]"},
      {{{"type", "create"}, {"name", long_name}}, std::string(kStart) + " " + std::string(40, 'x') + "[]"},
      {{{"type", "create"}, {"name", "Birds"}, {"petKey", "l_2"}},
       "Cats[l_1] Dogs[] New collection[] new collection 2[] Birds[l_2]"},
      {{{"type", "create"}, {"name", "cats"}, {"petKey", nullptr}}, std::string(kStart) + " cats 2[]"},
      {{{"type", "rename"}, {"id", "a"}, {"name", "CATS"}}, "CATS[l_1] Dogs[l_2] New collection[] new collection 2[]"},
      {{{"type", "rename"}, {"id", "b"}, {"name", "cats"}},
       "Cats[l_1] cats 2[l_2] New collection[] new collection 2[]"},
      {{{"type", "rename"}, {"id", "zzz"}, {"name", "Owls"}}, kStart},
      {{{"type", "delete"}, {"id", "a"}}, "Dogs[l_2] New collection[] new collection 2[]"},
      {{{"type", "delete"}, {"id", "zzz"}}, kStart},
      {{{"type", "reorder"}, {"id", "a"}, {"delta", -1}}, kStart},
      {{{"type", "reorder"}, {"id", "d"}, {"delta", 1}}, kStart},
      {{{"type", "reorder"}, {"id", "a"}, {"delta", 100}}, "Dogs[l_2] New collection[] new collection 2[] Cats[l_1]"},
      {{{"type", "reorder"}, {"id", "b"}, {"delta", 1}}, "Cats[l_1] New collection[] Dogs[l_2] new collection 2[]"},
      {{{"type", "reorder"}, {"id", "c"}, {"delta", INT32_MIN}},
       "New collection[] Cats[l_1] Dogs[l_2] new collection 2[]"},
      {{{"type", "reorder"}, {"id", "b"}, {"delta", INT32_MAX}},
       "Cats[l_1] New collection[] new collection 2[] Dogs[l_2]"},
      {{{"type", "setCollapsed"}, {"collapsed", true}}, std::string(kStart) + " ^"},
      {{{"type", "setCollapsed"}, {"id", "b"}, {"collapsed", true}},
       "Cats[l_1] Dogs*[l_2] New collection[] new collection 2[]"},
      {{{"type", "assign"}, {"petKey", "l_1"}, {"collectionId", "b"}},
       "Cats[] Dogs[l_2,l_1] New collection[] new collection 2[]"},
      {{{"type", "assign"}, {"petKey", "l_1"}, {"collectionId", nullptr}},
       "Cats[] Dogs[l_2] New collection[] new collection 2[]"},
      {{{"type", "assign"}, {"petKey", "l_1"}, {"collectionId", "gone"}},
       "Cats[] Dogs[l_2] New collection[] new collection 2[]"},
      {{{"type", "assignMany"}, {"petKeys", {"l_3", "l_1", "l_2"}}, {"collectionId", "c"}},
       "Cats[] Dogs[] New collection[l_3,l_1,l_2] new collection 2[]"},
      {{{"type", "assign"}, {"petKey", "l_9"}, {"collectionId", "a"}, {"extra", 1}},
       "Cats[l_1,l_9] Dogs[l_2] New collection[] new collection 2[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.dump());
    Result<CollectionAction> action = read_collection_action(c.action);
    ASSERT_TRUE(action.ok()) << action.error();
    // A fresh start for each case keeps one action's effect out of the next.
    Settings s = start();
    // Unknown collection ids are dealt with here and not by the reader: renaming or deleting "zzz"
    // reads well and changes nothing.
    std::optional<std::string> id = apply_collection_action(s, *action);
    EXPECT_EQ(summary(s), c.after);
    if (c.action["type"] == "create") {
      ASSERT_TRUE(id.has_value());
      // A new id is eight lowercase hex digits. It varies, so its form is checked, along with its
      // being the id of the collection added at the end.
      EXPECT_EQ(id->size(), 8u);
      EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(s.collections.back().id, *id);
    } else {
      EXPECT_FALSE(id.has_value());
    }
  }
}

TEST(Collections, ActionsThatDoNotReadAreRefusedWithTheReadersWords) {
  // The two large deltas are one past either end of the 32-bit range, 2147483647 and -2147483648.
  // They are reported as a wrong value, while 1.5 is reported as a wrong type.
  const struct {
    Json action;
    std::string reason;
  } cases[] = {
      {{{"type", "move"}, {"id", "a"}},
       "unknown variant `move`, expected one of `create`, `rename`, `delete`, `reorder`, `setCollapsed`, `assign`, "
       "`assignMany`"},
      {{{"name", "x"}}, "missing field `type`"},
      {"create", "invalid type: string \"create\", expected internally tagged enum CollectionAction"},
      {{{"type", "rename"}, {"id", "a"}}, "missing field `name`"},
      {{{"type", "create"}, {"name", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"type", "create"}, {"name", "x"}, {"petKey", 7}}, "invalid type: integer `7`, expected a string"},
      {{{"type", "reorder"}, {"id", "a"}}, "missing field `delta`"},
      {{{"type", "reorder"}, {"id", "a"}, {"delta", 2147483648u}}, "invalid value: integer `2147483648`, expected i32"},
      {{{"type", "reorder"}, {"id", "a"}, {"delta", -2147483649LL}},
       "invalid value: integer `-2147483649`, expected i32"},
      {{{"type", "reorder"}, {"id", "a"}, {"delta", 1.5}}, "invalid type: floating point `1.5`, expected i32"},
      {{{"type", "setCollapsed"}, {"id", nullptr}}, "missing field `collapsed`"},
      {{{"type", "assign"}, {"collectionId", "a"}}, "missing field `petKey`"},
      {{{"type", "assignMany"}, {"petKeys", {"l_1", 2}}}, "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action.dump());
    // No Settings is needed, because a bad action fails while being read, before there is anything
    // to apply.
    Result<CollectionAction> action = read_collection_action(c.action);
    ASSERT_FALSE(action.ok());
    // The whole reason is compared, so the order of the variants in the first message counts too.
    EXPECT_EQ(action.error(), c.reason);
  }
}

}  // namespace
}  // namespace tumbleden::library
