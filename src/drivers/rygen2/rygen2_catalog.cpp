/*
 * Builds one Board per keyboard model on first use and returns the same one from then on. entry()
 * ties the board to its RyGen2Model, which supplies the key map, the target for new links and the
 * presence test.
 */
#include "drivers/rygen2/rygen2_catalog.h"

#include "drivers/common/usage_hint.h"
#include "drivers/rygen2/rygen2_link.h"
#include "drivers/rygen2/rygen2_proto.h"

namespace ovik::catalog {

namespace {

// Every RyGen2 board: 126 LED slots, no NKRO report, "lights." + id + ".".
std::shared_ptr<const Board> entry(RyGen2Model& m, const char* title, std::pair<int, int> ids,
                                   const char* hint = UsageHint::valkyrie) {
    const std::string id = m.def().tag;
    // Both lambdas hold the model by reference, so it must outlive the board; the models passed
    // below are function-local statics.
    auto b = std::make_shared<Board>(
        id, title, m.map().keys, ids.first, ids.second, -1, "lights." + id + ".",
        [&m]() -> std::shared_ptr<FrameLink> {
            return Air108Link::make(Air108Link::Options{.target = m.target()});
        },
        [&m] { return m.isPresent(); });
    b->withLeds(126).hinted(hint);
    return b;
}

}  // namespace

const std::shared_ptr<const Board>& flAir108() {
    // found() settles the ids once, from a connected keyboard or the model's fallback, and a
    // keyboard plugged in later does not change them.
    static const auto b = entry(Air108::model(), "Air108", Air108::model().found(),
                                "只支持插线（B 版）；用前先完全退出腹灵驱动（包括托盘图标）");
    return b;
}

const std::shared_ptr<const Board>& vk99v2() {
    // This model has two id pairs, so found() chooses between them.
    static const auto b = entry(VK99V2::model(), "VK99 V2", VK99V2::model().found());
    return b;
}

const std::shared_ptr<const Board>& vk87v2() {
    // With a single id pair there is nothing to choose; the literal has to match the pair in the
    // model's definition.
    static const auto b = entry(VK87V2::standard(), "VK87 V2", {0x374A, 0xA267});
    return b;
}

const std::shared_ptr<const Board>& vk87maxv2() {
    static const auto b = entry(VK87V2::max(), "VK87 Max V2", {0x374A, 0xA270});
    return b;
}

const std::shared_ptr<const Board>& vk75max() {
    static const auto b = entry(VK75::max(), "瓦尔基里 VK75 Max · 测试", {0x374A, 0xA250});
    return b;
}

const std::shared_ptr<const Board>& vk75() {
    static const auto b = entry(VK75::standard(), "瓦尔基里 VK75 · 测试", {0x374A, 0xA283});
    return b;
}

}  // namespace ovik::catalog
