// The show document comes back from the settings file, which a user (or a
// damaged disk) may have edited: whatever it holds, the shows read from it
// keep to the editor's limits, and writing them out and reading them again
// gives the same shows.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "light_show/show_def.h"

namespace {

void checkLimits(const ovik::ShowDef& d) {
    using namespace ovik::ShowCore;
    if (d.segs.empty() || d.segs.size() > static_cast<size_t>(maxSegs)) std::abort();
    for (const auto& s : d.segs) {
        if (s.effect.empty()) std::abort();
        if (!(s.sec >= minSec && s.sec <= maxSec)) std::abort();
    }
    if (!(d.trSec >= minTr && d.trSec <= maxTr)) std::abort();
    if (d.every && !(*d.every >= minEvery && *d.every <= maxEvery)) std::abort();
    if (transIndex(d.trFixed) < 0) std::abort();
    for (const auto& t : d.trans) {
        if (transIndex(t) < 0) std::abort();
    }
    if (!std::isfinite(d.total())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto shows = ovik::ShowCore::fromJSON(text);
    for (const auto& s : shows) checkLimits(*s);
    const auto again = ovik::ShowCore::fromJSON(ovik::ShowCore::toJSON(shows));
    if (again.size() != shows.size()) std::abort();
    for (size_t i = 0; i < shows.size(); ++i) {
        if (!shows[i]->sameContent(*again[i])) std::abort();
    }
    return 0;
}
