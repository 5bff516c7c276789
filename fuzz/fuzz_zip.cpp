// Zip packages of any bytes: the end-record count and the package reader stay inside their limits,
// close what they open, and whatever they hand back is a sheet that fits its manifest.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert_limits.hpp"
#include "library/zip.hpp"

using namespace tumbleden;
using namespace tumbleden::library;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_zip_" + std::to_string(::getpid()) + ".zarvo-pet.zip";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  (void)count_zip_entries(fd);
  ::close(fd);

  const ConvertLimits limits = fuzz_convert_limits();
  LibResult<PreparedPet> pet = prepare_zip_pet(path, limits);
  if (pet) {
    Result<ImageSize> sheet = read_sheet_size(pet->sheet, pet->format);
    if (!sheet) __builtin_trap();
    if (pet->manifest.animation && !check_animation_layout(*pet->manifest.animation, sheet->width, sheet->height))
      __builtin_trap();
  }
  // Every descriptor was closed on the way out: the next one is the lowest free number again.
  const int probe = ::open("/dev/null", O_RDONLY);
  if (probe > 64) __builtin_trap();
  ::close(probe);
  return 0;
}
