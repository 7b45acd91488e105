#pragma once

#include <cstdint>

namespace ovik {

// The white level a key of a single-colour board shows for a colour: the
// luma curve, but never below 35 % of the strongest channel so saturated
// colours still light the key. The Logitech white boards are driven by it
// and the keyboard preview draws their keys with it.
uint8_t whiteLevel(uint8_t r, uint8_t g, uint8_t b);

}  // namespace ovik
