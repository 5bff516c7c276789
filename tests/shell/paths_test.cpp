// Folder resolution by the XDG rules.
#include "shell/paths.hpp"

#include <map>

#include <gtest/gtest.h>

namespace tumbleden::shell {
namespace {

// The map is copied into the lookup, so it outlives the call. An absent name gives no value, while
// a name set to "" gives an empty string.
EnvLookup table(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

TEST(Paths, XdgVariablesCountOnlyWhenAbsolute) {
  // The relative rel/cfg and the empty cache value are both passed over in favour of folders under
  // /h.
  auto env = table({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel/cfg"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", ""}});
  EXPECT_EQ(config_base_dir(env), "/h/.config");
  EXPECT_EQ(data_base_dir(env), "/d");
  EXPECT_EQ(cache_base_dir(env), "/h/.cache");
  EXPECT_EQ(data_base_dir(table({{"HOME", "/h"}})), "/h/.local/share");
}

TEST(Paths, EmptyHomeFallsBackToTheUserDatabase) {
  auto home = home_dir(table({{"HOME", ""}}));
  ASSERT_TRUE(home.has_value());
  EXPECT_TRUE(home->is_absolute());
}

}  // namespace
}  // namespace tumbleden::shell
