/*
 * Builds the switch whose getter reads the stored follow setting and whose setter stores the new
 * state, then logs it.
 */
#include "drivers/mouse/mouse_follow.h"

#include <string>

#include "drivers/mouse/mouse_link.h"

namespace ovik {

Board::Switch mouseFollowSwitch() {
    return Board::Switch{[] { return MouseLight::follow(); },
                         [](bool on) {
                             MouseLight::setFollow(on);
                             MouseLight::log(std::string("跟随键盘 → ") + (on ? "开" : "关"));
                         }};
}

}  // namespace ovik
