#include "drivers/aula/nova98_rx.h"

#include <QMetaType>
#include <QVariant>

#include "boards/hid_find.h"
#include "drivers/aula/aula_text.h"
#include "drivers/aula/nova98_link.h"
#include "platform/settings.h"

namespace ovik::Nova98Rx {

platform::HidDeviceRef iface() {
    const platform::HidMatch m{
        .vendorId = vid, .productId = pid, .primaryUsagePage = usagePage, .primaryUsage = usage};
    static const std::string wanted = aula::upper(product);
    for (const auto& d : HIDFind::devices(m)) {
        const auto& info = d->info();
        if (aula::upper(aula::trimmed(info.text("Product").value_or(""))) != wanted) continue;
        const auto out = info.number("MaxOutputReportSize");
        if (out && *out == int64_t(len)) return d;
    }
    return nullptr;
}

bool isPresent() {
    return iface() != nullptr && !Nova98::isPresent();
}

bool compensationOn() {
    // Read on every frame: the value is kept per thread and read again only
    // when some setting changed.
    thread_local uint64_t seenGen = ~uint64_t(0);
    thread_local bool on = true;
    platform::Settings& s = platform::settings();
    const uint64_t gen = s.generation();
    if (gen != seenGen) {
        seenGen = gen;
        static const std::string key = compensationKey;
        const QVariant v = s.value(key);
        on = true;
        if (v.typeId() == QMetaType::Bool) {
            on = v.toBool();
        } else if (v.typeId() == QMetaType::QString) {
            // The INI store gives a stored Bool back as its text.
            on = v.toString() != QStringLiteral("false");
        }
    }
    return on;
}

}  // namespace ovik::Nova98Rx
