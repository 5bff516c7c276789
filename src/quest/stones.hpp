#pragma once
// Stone prices: fusing stones of one size into one of the next.
#include <cstdint>

namespace tumbleden::game {

// Fusing stones of size 1, 2 or 3: 2, 6 or 18 × (1.1^record × 72) × the star factor, priced at the
// best stage.
double fuse_price(std::uint8_t size, std::uint32_t record, std::uint32_t stars);

}  // namespace tumbleden::game
