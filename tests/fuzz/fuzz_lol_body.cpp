// The game client's live-data answers come from a local network port: the
// body reader must take any bytes calmly, and whatever it hands on must be
// in range (health and mana 0..1, finite numbers) and never over the cap.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/lol_poller.h"
#include "media/lol_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::optional<ovik::LoLReading> r = ovik::readLoLBody(body, ovik::kLoLBodyCap);
    // A cap below the body's size refuses it unread.
    if (size > 0 && ovik::readLoLBody(body, size - 1)) std::abort();
    if (!r) return 0;
    if (!(r->hp >= 0 && r->hp <= 1)) std::abort();
    if (r->mana && !(*r->mana >= 0 && *r->mana <= 1)) std::abort();
    if (!std::isfinite(r->respawnLeft)) std::abort();
    if (r->dead && r->hp != 0) std::abort();
    for (const std::string& n : r->names) {
        if (n.empty()) std::abort();
    }
    for (const ovik::LoLReading::Event& e : r->events) {
        if (e.killStreak && !std::isfinite(*e.killStreak)) std::abort();
        if (e.id > 9'000'000'000'000'000LL || e.id < -9'000'000'000'000'000LL) std::abort();
    }
    return 0;
}
