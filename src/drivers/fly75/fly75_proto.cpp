#include "drivers/fly75/fly75_proto.h"

#include "boards/key_map.h"

namespace ovik {

namespace Fly75 {

const std::vector<Model>& models() {
    static const std::vector<Model> list = {
        {0x39C6, 0x51DA, "fly75tm", "FLY75 TM", "fly75a_map"},
        {0x39C6, 0x51DE, "fly75", "FLY75", "fly75a_map"},
        {0x39C6, 0x51D7, "bk75", "BK75", "fly75a_map"},
        {0x5590, 0x1677, "fly75b", "FLY75", "fly75b_map"},
        {0x457B, 0x1645, "fly75v2", "FLY75 V2", "fly75b_map"},
        {0x457B, 0x166A, "bk75c", "BK75C", "fly75b_map"},
        {0x457B, 0x1762, "fly75v2b", "FLY75 V2", "fly75c_map"},
    };
    return list;
}

int64_t ledCount(const std::string& map) {
    const auto obj = KeyMap::loadObject(map);
    if (!obj) return 102;
    const auto n = KeyMap::integral(obj->value(QStringLiteral("leds")));
    return n ? *n : 102;
}

}  // namespace Fly75

}  // namespace ovik
