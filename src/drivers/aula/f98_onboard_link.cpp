/*
 * Writes an F98 lighting record through the receiver, on request from the page's card or once at
 * launch. The launch step restores the stored record the first time only, then sets the clock if
 * that is enabled.
 */
#include "drivers/aula/f98_onboard_link.h"

#include <string>

#include "drivers/aula/aula_rx_link.h"
#include "platform/files/settings.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

bool f98Apply(const F98Onboard& rec) {
    return Aula::send(rec.payload());
}

void f98LaunchRestore(platform::Settings& s, const std::function<bool(const F98Onboard&)>& apply,
                      const std::function<bool()>& syncClock) {
    const std::string restored(f98keys::restored);
    if (!s.boolean(restored, false)) {
        // The flag is set before the write, so a failed write or an empty `apply` is not tried
        // again at the next launch.
        s.set(restored, true);
        if (apply) (void)apply(F98Onboard::read(s));
    }
    // Independent of the flag above: the clock is set on later launches too.
    if (f98AutoSync(s) && syncClock) (void)syncClock();
}

std::shared_ptr<const OnboardLights> f98OnboardLights() {
    static const std::shared_ptr<const OnboardLights> card = [] {
        auto c = std::make_shared<OnboardLights>();
        for (const auto& m : F98Onboard::modes()) c->modes.emplace_back(m.zh);
        for (const auto& col : F98Onboard::colors())
            c->colors.push_back({std::string(col.name), col.r, col.g, col.b});
        c->levelMin = F98Onboard::levelMin;
        c->levelMax = F98Onboard::levelMax;
        c->saved = [] { return f98Setting(F98Onboard::saved()); };
        c->save = [](const OnboardLights::Setting& s) { f98Record(s).save(); };
        c->send = [](const OnboardLights::Setting& s) {
            // One HID write through the receiver: never on the caller's
            // (the page's) thread.
            static platform::SerialQueue queue("lights.f98.onboard");
            // The static queue outlives this call, and the job owns its record. A failed write is
            // dropped without telling the page.
            queue.async([rec = f98Record(s)] { (void)f98Apply(rec); });
        };
        return c;
    }();
    return card;
}

}  // namespace ovik
