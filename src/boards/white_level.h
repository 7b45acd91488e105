#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ovik {

// The white level a key of a single-colour board shows for a colour: the
// luma curve, but never below 35 % of the strongest channel so saturated
// colours still light the key. The Logitech white boards are driven by it
// and the keyboard preview draws their keys with it.
uint8_t whiteLevel(uint8_t r, uint8_t g, uint8_t b);

// A frame of RGB triples as a single-colour board shows it: every whole
// triple becomes its white level three times; a trailing partial triple is
// kept as it is.
std::vector<uint8_t> whiteFrame(std::span<const uint8_t> frame);

}  // namespace ovik
