#pragma once
// Conversion limits low enough that a fuzzing run stays quick; the checks are the same at any size.
#include "library/convert.hpp"

inline tumbleden::library::ConvertLimits fuzz_convert_limits() {
  tumbleden::library::ConvertLimits limits;
  limits.max_canvas = 256;
  limits.max_frames = 64;
  limits.max_frame_bytes = 4u << 20;
  limits.kept_frames = 16;
  limits.max_side = 64;
  return limits;
}
