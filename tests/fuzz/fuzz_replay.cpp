// Replay recordings are read from the resource folder, where a user can replace them:
// parsing one and playing it back must be safe whatever the bytes say.
#include <cstdint>
#include <vector>

#include "effects/showcase/ref_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::optional<ovik::RefCore::Replay> rec = ovik::RefCore::parseReplay(bytes);
    if (!rec) return 0;
    rec = ovik::RefCore::withSeam(std::move(rec), 7);
    for (const double t : {-3.3, 0.0, 0.49, 12.0, 1e9}) {
        for (const double x : {-1.0, 0.0, 5.5, 30.0}) (void)ovik::RefCore::replay(rec, t, x, 2.0);
    }
    return 0;
}
