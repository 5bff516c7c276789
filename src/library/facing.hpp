#pragma once
// Which way a zarvo sheet's two running rows face, read from the lean of the figures: the top of a
// runner lies ahead of its middle.
#include <cstdint>
#include <optional>
#include <vector>

#include "library/image.hpp"
#include "library/library.hpp"

namespace tumbleden::library {

// 96 × 104 cells of 0 or 1: a 192 × 208 zarvo cell at half size, set where alpha is above 32.
using HalfMask = std::vector<std::uint8_t>;
inline constexpr std::uint32_t kHalfMaskWidth = 96;
inline constexpr std::uint32_t kHalfMaskHeight = 104;

// The first n cells of zarvo sheet row `row`.
std::vector<HalfMask> half_size_masks(const RgbaImage& image, std::uint32_t row, std::uint32_t n);

// The sum over the masks of `a` of their best intersection-over-union with a mask of `b` (mirrored
// left to right when asked).
double mirror_similarity(const std::vector<HalfMask>& a, const std::vector<HalfMask>& b, bool mirrored);

// Of each mask that has one, the mean column of its top band minus that of its middle band.
std::vector<double> frame_leans(const std::vector<HalfMask>& masks);

// Sheet rows 1 and 2 of a zarvo sheet; none when the lean is too small to tell.
std::optional<RunFacing> detect_run_facing(const RgbaImage& image, const std::vector<RowInfo>& rows);

}  // namespace tumbleden::library
