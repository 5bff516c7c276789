/*
 * Loads whole files under a size limit and derives a display name from a path. Reading opens first
 * and then examines the open descriptor, so the file that was checked is the one that is read.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/encoding.hpp"

namespace tumbleden {

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit, bool follow_link) {
  // Non-blocking, so that a FIFO put in a file's place cannot hold the reader at open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return make_error(std::error_code(errno, std::generic_category()).message());
  struct stat st {};
  std::string bytes;
  // Empty while all goes well; any text here skips or ends the reading loop, and the descriptor is
  // still closed on the single way out.
  std::string failure;
  if (::fstat(fd, &st) != 0) failure = std::error_code(errno, std::generic_category()).message();
  else if (!S_ISREG(st.st_mode)) failure = "not a regular file";
  else if (static_cast<std::uint64_t>(st.st_size) > limit) failure = "the file is too large";
  else bytes.reserve(static_cast<std::size_t>(st.st_size));
  while (failure.empty()) {
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = std::error_code(errno, std::generic_category()).message();
    // Zero is the end of the file; a negative count has already set failure.
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (bytes.size() > limit) failure = "the file is too large";
  }
  ::close(fd);
  if (!failure.empty()) return make_error(std::move(failure));
  return bytes;
}

// Works on the text alone and never touches the disk. "/a/b/./" shrinks to "/a/b/." and then
// "/a/b", giving "b".
std::string file_name_of(const std::filesystem::path& path) {
  std::string s = path.native();
  // Trailing separators and "." components add no name of their own.
  for (;;) {
    // The size test keeps a lone "/" from being stripped.
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
      s.resize(s.size() - 2);
    } else {
      break;
    }
  }
  auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return {};
  return lossy_utf8(last);
}

}  // namespace tumbleden
