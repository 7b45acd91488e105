#pragma once

namespace ovik::KMMacro {

// What one synthetic key event is: a modifier change, a key down or a key up.
enum class Kind { flags, down, up };

}  // namespace ovik::KMMacro
