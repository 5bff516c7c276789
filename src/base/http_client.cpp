#include "base/http_client.hpp"

#include "base/version.hpp"

namespace tumbleden {

std::string app_user_agent() { return std::string(kProductName) + "/" + kVersion; }

HttpClientConfig with_app_user_agent(HttpClientConfig config) {
  config.user_agent = app_user_agent();
  return config;
}

}  // namespace tumbleden
