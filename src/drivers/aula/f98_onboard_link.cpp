#include "drivers/aula/f98_onboard_link.h"

#include <string>

#include "drivers/aula/aula_rx_link.h"
#include "platform/files/settings.h"

namespace ovik {

bool f98Apply(const F98Onboard& rec) {
    return AULA::send(rec.payload());
}

void f98LaunchRestore(platform::Settings& s, const std::function<bool(const F98Onboard&)>& apply,
                      const std::function<bool()>& syncClock) {
    const std::string restored(f98keys::restored);
    if (!s.boolean(restored, false)) {
        s.set(restored, true);
        if (apply) (void)apply(F98Onboard::read(s));
    }
    if (f98AutoSync(s) && syncClock) (void)syncClock();
}

}  // namespace ovik
