/*
 * Translates between the F98's stored record and the page's setting, and builds the shared card
 * through which the page lists modes and colours, reads and saves the choice, and sends it. Saving
 * only stores the record; the keyboard is written by the separate send step, on a queue.
 */
#include "drivers/aula/f98_onboard_card.h"

#include "drivers/aula/f98_onboard_link.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

OnboardLights::Setting f98Setting(const F98Onboard& rec) {
    return {.mode = rec.mode,
            .r = rec.r,
            .g = rec.g,
            .b = rec.b,
            .colorful = rec.colorful,
            .bright = rec.bright,
            .speed = rec.speed,
            .dir = rec.dir};
}

// Must list the same fields as f98Setting(), or a choice would change on its way through save and
// load.
F98Onboard f98Record(const OnboardLights::Setting& s) {
    F98Onboard rec;
    rec.mode = s.mode;
    rec.r = s.r;
    rec.g = s.g;
    rec.b = s.b;
    rec.colorful = s.colorful;
    rec.bright = s.bright;
    rec.speed = s.speed;
    rec.dir = s.dir;
    return rec;
}

std::shared_ptr<const OnboardLights> f98OnboardLights() {
    static const std::shared_ptr<const OnboardLights> card = [] {
        auto c = std::make_shared<OnboardLights>();
        for (const auto& m : F98Onboard::modes()) c->modes.emplace_back(m.zh);
        for (const auto& col : F98Onboard::colors())
            c->colors.push_back({std::string(col.name), col.r, col.g, col.b});
        c->levelMin = F98Onboard::levelMin;
        c->levelMax = F98Onboard::levelMax;
        // Reads the record at each call, so the page gets the current choice, not the one from
        // when the card was built.
        c->saved = [] { return f98Setting(F98Onboard::saved()); };
        c->save = [](const OnboardLights::Setting& s) { f98Record(s).save(); };
        c->send = [](const OnboardLights::Setting& s) {
            // One HID write through the receiver: never on the caller's
            // (the page's) thread.
            static platform::SerialQueue queue("lights.f98.onboard");
            // The record is built before queueing and held by value, because `s` may be gone when
            // the job runs.
            queue.async([rec = f98Record(s)] { (void)f98Apply(rec); });
        };
        return c;
    }();
    return card;
}

}  // namespace ovik
