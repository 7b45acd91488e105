#include "boards/extra_link.h"

namespace ovik {

ExtraLink::ExtraLink(std::shared_ptr<FrameLink> innerLink, Pairs pairs)
    : inner(std::move(innerLink)), extra(std::move(pairs)) {}

bool ExtraLink::connected() const {
    return inner->connected();
}

bool ExtraLink::send(const Frame& frame) {
    out_.assign(frame.begin(), frame.end());
    // Slots are read from the frame as received, so a source that is itself
    // an extra LED still gives its key colour, whatever the pair order.
    const int64_t slots = static_cast<int64_t>(frame.size() / 3);
    for (const auto& [led, src] : extra) {
        if (led < 0 || src < 0 || led >= slots || src >= slots) continue;
        const size_t to = static_cast<size_t>(led) * 3;
        const size_t from = static_cast<size_t>(src) * 3;
        out_[to] = frame[from];
        out_[to + 1] = frame[from + 1];
        out_[to + 2] = frame[from + 2];
    }
    return inner->send(out_);
}

void ExtraLink::release() {
    inner->release();
}

bool ExtraLink::sendBars(const Bars& bars) {
    return inner->sendBars(bars);
}

double ExtraLink::frameInterval() const {
    return inner->frameInterval();
}

bool ExtraLink::selfPaced() const {
    return inner->selfPaced();
}

void ExtraLink::hint(bool keysChanged) {
    inner->hint(keysChanged);
}

bool ExtraLink::beforeRender(const std::function<bool()>& newPress) {
    return inner->beforeRender(newPress);
}

}  // namespace ovik
