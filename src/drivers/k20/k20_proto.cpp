#include "drivers/k20/k20_proto.h"

#include <algorithm>

namespace ovik {

namespace K20 {

bool allowed(Pair cmd, uint8_t p) {
    // Everything the program writes, by command pair; the speaker has
    // settings (factory reset, pairing) that must never go out by mistake.
    static constexpr uint8_t blocks[] = {blockBase, blockScreen, blockImageName, blockLyric,
                                         blockText};
    static constexpr uint8_t settings[] = {
        param::eq,         param::voice, param::lightDetail, param::smartLight,
        param::lightMode,  param::power, param::screen,      param::themeRotation,
        param::lightColor, param::clock, param::lightColor2, param::lyric,
        param::text};
    static constexpr uint8_t uploads[] = {upload::start, upload::data, upload::verify,
                                          upload::name};
    const auto in = [p](const auto& list) {
        return std::find(std::begin(list), std::end(list), p) != std::end(list);
    };
    if (cmd == request) return in(blocks);
    if (cmd == set) return in(settings);
    if (cmd == upImg) return in(uploads);
    return false;
}

std::optional<std::array<uint8_t, reportSize>> frame(Pair cmd, uint8_t p,
                                                     std::span<const uint8_t> payload, bool check) {
    if (payload.size() > maxPayload) return std::nullopt;
    std::array<uint8_t, reportSize> f{};
    f[0] = rid;
    f[1] = 0xAA;
    f[2] = 0x01;
    f[3] = check ? 1 : 0;
    f[4] = uint8_t(payload.size() + 1);
    f[5] = cmd[0];
    f[6] = cmd[1];
    f[7] = p;
    std::copy(payload.begin(), payload.end(), f.begin() + 8);
    if (check) {
        // 8 + 55 = 63: the checksum of the longest payload is the last byte.
        uint8_t x = 0;
        for (size_t i = 3; i < 8 + payload.size(); ++i) x ^= f[i];
        f[8 + payload.size()] = x;
    }
    return f;
}

}  // namespace K20

}  // namespace ovik
