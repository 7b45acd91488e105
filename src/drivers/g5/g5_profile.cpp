/*
 * Recognises a keyboard model by the record it answers and builds the link and catalogue board
 * that drive it. The presence check and the link's own search both go through iface(), so they
 * apply the same test. The link is made only when the board's callback runs, and the callbacks
 * hold a bare pointer to the profile record.
 */
#include "drivers/g5/g5_profile.h"

#include "boards/hid_find.h"
#include "drivers/feature/by_gate.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/g5/b75.h"
#include "drivers/g5/g5_descriptor.h"

namespace ovik {

bool G5Profile::answers(const platform::HidDeviceRef& d) const {
    const auto answer = G5Model::psd(d, B75::rid, G5Table::reportLength);
    if (!answer) return false;
    // A full record also separates models whose other bytes agree; without one, only bytes 4 and 5
    // decide, so 00 12 matches model 18.
    if (psd) return *answer == *psd;
    return G5Model::modelOf(*answer) == model;
}

platform::HidDeviceRef G5Profile::iface() const {
    // Asked first because an interface held by a link is not probed, so the search below might not
    // recognise it.
    if (auto held = BYGate::held(tag, vid, pid)) return held;
    platform::HidMatch m;
    m.vendorId = static_cast<uint32_t>(vid);
    m.productId = static_cast<uint32_t>(pid);
    for (const auto& d : HIDFind::devices(m)) {
        // Another model's keyboard on the same ids, held by its own link.
        if (!B75::rid(d) || !BYGate::freeFor(d, tag)) continue;
        // Tested last, since an uncached answer costs a blocking exchange with the device.
        if (answers(d)) return d;
    }
    return nullptr;
}

bool G5Profile::isPresent() const {
    return iface() != nullptr;
}

std::shared_ptr<F87ProLink> G5Profile::link() const {
    F87ProLink::Params p;
    p.iface = [this] { return iface(); };
    p.keys = keys;
    p.tag = tag;
    p.head.assign(B75::head.begin(), B75::head.end());
    p.length = G5Table::reportLength;
    p.minGap = minGap;
    p.keepAlive = keepAlive;
    p.ridOf = B75::rid;
    p.order.assign(order.begin(), order.end());
    p.startPaced = false;
    return std::make_shared<F87ProLink>(std::move(p));
}

std::shared_ptr<Board> G5Profile::board(std::string title) const {
    auto b = std::make_shared<Board>(
        tag, std::move(title), keys, vid, pid, -1, "lights." + tag + ".",
        [this]() -> std::shared_ptr<FrameLink> { return link(); }, [this] { return isPresent(); });
    b->withLeds(126);
    return b;
}

}  // namespace ovik
