// Share codes and ".ovikshow" files come from other people: any text either
// is refused with a reason or gives at most the allowed number of shows, each
// within the editor's limits, and those shows survive a second round trip.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "light_show/show_def.h"
#include "light_show/show_share.h"

namespace {

void checkDecoded(const std::variant<ovik::ShowShare::Decoded, std::string>& r) {
    using namespace ovik;
    if (const auto* why = std::get_if<std::string>(&r)) {
        if (why->empty()) std::abort();
        return;
    }
    const auto& dec = std::get<ShowShare::Decoded>(r);
    if (dec.shows.size() > static_cast<size_t>(ShowShare::maxShows)) std::abort();
    if (dec.skipped < 0) std::abort();
    std::vector<ShowPtr> shows;
    for (const auto& s : dec.shows) {
        if (!s || s->segs.empty() || s->segs.size() > static_cast<size_t>(ShowCore::maxSegs)) {
            std::abort();
        }
        for (const auto& seg : s->segs) {
            if (!(seg.sec >= ShowCore::minSec && seg.sec <= ShowCore::maxSec)) std::abort();
        }
        if (!(s->trSec >= ShowCore::minTr && s->trSec <= ShowCore::maxTr)) std::abort();
        shows.push_back(s);
    }
    if (shows.empty()) return;
    const auto again = ShowShare::decode(ShowShare::encode(shows));
    const auto* back = std::get_if<ShowShare::Decoded>(&again);
    if (!back || back->shows.size() != shows.size()) std::abort();
    for (size_t i = 0; i < shows.size(); ++i) {
        if (!shows[i]->sameContent(*back->shows[i])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The same bytes as a file and, when they read as one, as a share code.
    checkDecoded(ovik::ShowShare::decode(QByteArray(text.data(), qsizetype(text.size()))));
    if (const auto inner = ovik::ShowShare::dataFromCode(text)) {
        // A code may hold more than a file may: its document is refused for
        // its size, never read.
        const auto r = ovik::ShowShare::decode(*inner);
        if (inner->size() > ovik::ShowShare::maxBytes) {
            const auto* why = std::get_if<std::string>(&r);
            if (!why || *why != "文件太大，不是灯光秀配置") std::abort();
        }
        checkDecoded(r);
    }
    return 0;
}
