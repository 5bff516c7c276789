/*
 * Points HOME and the XDG variables at folders under a fresh temporary root, and puts the old
 * values back on destruction. The environment belongs to the whole process, so nested homes must
 * end in reverse order.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/version.hpp"

namespace tumbleden::testing {

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tumbleden-test-XXXXXX").string();
  // mkdtemp creates the folder and writes its unique name over the X's in tmpl.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  const std::map<std::string, std::filesystem::path> env = {
      {"HOME", root_ / "home"},
      {"XDG_CONFIG_HOME", root_ / "config"},
      {"XDG_DATA_HOME", root_ / "data"},
      {"XDG_CACHE_HOME", root_ / "cache"},
  };
  for (const auto& [name, value] : env) {
    const char* old = std::getenv(name.c_str());
    // Copied before setenv, which may invalidate the pointer from getenv; nullopt records that the
    // variable was unset.
    saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    std::filesystem::create_directories(value);
    setenv(name.c_str(), value.c_str(), 1);
  }
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_env_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempHome::config_dir() const { return root_ / "config" / kIdentifier; }
std::filesystem::path TempHome::data_dir() const { return root_ / "data" / kIdentifier; }
std::filesystem::path TempHome::cache_dir() const { return root_ / "cache" / kIdentifier; }

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tumbleden::testing
