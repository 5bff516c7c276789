#pragma once
// What every HTTP client of the program has in common.
#include <string>

namespace tumbleden {

// What the program's HTTP clients send as their user agent: "Tumbleden/<version>".
std::string app_user_agent();

// The settings of an HTTP client that the program builds; subsystems add their own fields.
struct HttpClientConfig {
  std::string user_agent;
};
HttpClientConfig with_app_user_agent(HttpClientConfig config);

}  // namespace tumbleden
