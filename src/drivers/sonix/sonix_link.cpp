/*
 * Finds the lighting interface of each wired model and hands out its key map. A finder passes its
 * model's ids and name test to first(), which takes the candidates in the order HidFind lists them
 * and returns the first that passes. The name tests compare upper-cased product names, so models
 * on shared ids must not accept each other's names. KT68 works the other way round: it takes what
 * the tests of the other models refuse. AulaWired skips first() and gives HidFind the product name
 * as part of the match.
 */
#include "drivers/sonix/sonix_link.h"

#include <QString>
#include <functional>

#include "boards/hid_find.h"
#include "boards/unit_key_map.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/sonix/sonix_proto.h"

namespace ovik {

using platform::HidDeviceRef;

namespace {

// A device without the property gives an empty string, which neither equals nor contains any name
// tested through it.
QString productText(const HidDeviceRef& d) {
    const auto& info = d->info();
    return info.has(platform::HidProperty::product) ? QString::fromStdString(info.product)
                                                    : QString();
}

QString upperName(const HidDeviceRef& d) {
    return productText(d).toUpper();
}

// Upper case, every white-space character removed.
QString squeezed(const HidDeviceRef& d) {
    QString s = upperName(d);
    // Makes spacing in the name irrelevant: "Valkyrie 75" becomes "VALKYRIE75".
    s.removeIf([](QChar c) { return c.isSpace(); });
    return s;
}

// Upper case, trimmed of white space and line breaks at both ends.
QString trimmedName(const HidDeviceRef& d) {
    return productText(d).trimmed().toUpper();
}

std::vector<HidDeviceRef> candidates(int vid, int pid) {
    return HidFind::devices({.vendorId = uint32_t(vid),
                             .productId = uint32_t(pid),
                             .primaryUsagePage = SonixProto::kUsagePage});
}

// Null when nothing is plugged in or `ok` refuses every candidate; the presence tests rely on that
// null.
HidDeviceRef first(int vid, int pid, const std::function<bool(const HidDeviceRef&)>& ok) {
    for (const auto& d : candidates(vid, pid)) {
        if (ok(d)) return d;
    }
    return nullptr;
}

// The ZH980, a keyboard of another family on the KT68's ids, which the KT68
// finder leaves alone: its product name without white space is "ZUOHE980".
bool isZh980(const HidDeviceRef& d) {
    return squeezed(d) == QLatin1String("ZUOHE980");
}

KeySlots load(const char* map) {
    return UnitKeyMap::load(map).keys;
}

}  // namespace

// --- KT68 -------------------------------------------------------------------

const KeySlots& KT68::keys() {
    // Loaded on the first call and kept until the program ends, so callers may hold the reference.
    // C++ runs the initialisation of a local static once even when threads race to it; the other
    // models' keys() work the same way.
    static const KeySlots k = load("kt68_map");
    return k;
}

std::vector<HidDeviceRef> KT68::sonix() {
    return candidates(vid, pid);
}

std::string KT68::product(const HidDeviceRef& device) {
    return upperName(device).toStdString();
}

HidDeviceRef KT68::iface() {
    return first(vid, pid, [](const HidDeviceRef& d) {
        // Every other model on these ids has to be refused here, or its keyboard would be found as
        // a KT68 as well. A product "Valkyrie-99", for example, passes VK99V1::matches and is
        // skipped. A new model on 05AC:024F needs its own test in this list.
        return !AK650::isAK650(d) && !isZh980(d) && !VK99V1::matches(d) && !Valkyrie75::isName(d) &&
               !GanssGs3108::isName(d->info());
    });
}

bool KT68::isPresent() {
    return iface() != nullptr;
}

// --- AK650 ------------------------------------------------------------------

const KeySlots& AK650::keys() {
    static const KeySlots k = load("ak650_map");
    return k;
}

bool AK650::isAK650(const HidDeviceRef& device) {
    return upperName(device).contains(QLatin1String("AK650"));
}

HidDeviceRef AK650::iface() {
    return first(KT68::vid, KT68::pid, isAK650);
}

bool AK650::isPresent() {
    return iface() != nullptr;
}

// --- VK99 V1 ----------------------------------------------------------------

const KeySlots& VK99V1::keys() {
    static const KeySlots k = load("valkyrie_vk99v1_map");
    return k;
}

bool VK99V1::matches(const HidDeviceRef& device) {
    // `product` is in mixed case, so it is upper-cased to meet the squeezed name. The hyphen still
    // counts: "Valkyrie 99" squeezes to "VALKYRIE99" and does not match.
    return squeezed(device) == QString::fromLatin1(product).toUpper();
}

HidDeviceRef VK99V1::iface() {
    return first(KT68::vid, KT68::pid, matches);
}

bool VK99V1::isPresent() {
    return iface() != nullptr;
}

// --- Valkyrie VK75 V1 -------------------------------------------------------

const KeySlots& Valkyrie75::keys() {
    static const KeySlots k = load("valkyrie75_map");
    return k;
}

bool Valkyrie75::isName(const HidDeviceRef& device) {
    // Contains rather than equals, so a longer name such as "Valkyrie 75 V1" matches too.
    return squeezed(device).contains(QLatin1String("VALKYRIE75"));
}

HidDeviceRef Valkyrie75::iface() {
    return first(KT68::vid, KT68::pid, isName);
}

bool Valkyrie75::isPresent() {
    return iface() != nullptr;
}

// --- NOVA75 -----------------------------------------------------------------

const KeySlots& Nova75::keys() {
    static const KeySlots k = load("nova75_map");
    return k;
}

bool Nova75::isNova(const HidDeviceRef& device) {
    // Only the case is evened out here: "Nova75 Pro" matches, while "Nova 75" keeps its space and
    // does not.
    return upperName(device).contains(QLatin1String("NOVA75"));
}

HidDeviceRef Nova75::iface() {
    return first(AulaWired::vid, AulaWired::pid, isNova);
}

bool Nova75::isPresent() {
    return iface() != nullptr;
}

// --- AK980 ------------------------------------------------------------------

const KeySlots& AK980::keys() {
    static const KeySlots k = load("ajazz_ak980_map");
    return k;
}

bool AK980::isAK980(const HidDeviceRef& device) {
    // Only the device's side is upper-cased, so `product` itself must stay in upper case. Equality
    // keeps out longer names such as "AK980 Pro".
    return trimmedName(device) == QLatin1String(product);
}

HidDeviceRef AK980::iface() {
    return first(vid, pid, isAK980);
}

bool AK980::isPresent() {
    return iface() != nullptr;
}

// --- Langtu LT104 -----------------------------------------------------------

const KeySlots& LangtuLT104::keys() {
    static const KeySlots k = load("langtu_lt104_map");
    return k;
}

bool LangtuLT104::isLT104(const HidDeviceRef& device) {
    return trimmedName(device) == QLatin1String(product);
}

HidDeviceRef LangtuLT104::iface() {
    return first(vid, pid, isLT104);
}

bool LangtuLT104::isPresent() {
    return iface() != nullptr;
}

// --- AULA S87 Pro -----------------------------------------------------------

const KeySlots& AulaS87Pro::keys() {
    static const KeySlots k = load("aula_s87pro_map");
    return k;
}

bool AulaS87Pro::isS87(const HidDeviceRef& device) {
    return upperName(device).contains(QLatin1String("S87"));
}

HidDeviceRef AulaS87Pro::iface() {
    // The search runs on the AULA F98's ids; the F98's own name, "AULA-F98Pro V3", does not
    // contain "S87" and is passed over.
    return first(AulaWired::vid, AulaWired::pid, isS87);
}

bool AulaS87Pro::isPresent() {
    return iface() != nullptr;
}

}  // namespace ovik

namespace ovik::AulaWired {

// Built once, so the returned reference stays valid for later calls.
const platform::HidMatch& matching() {
    static const platform::HidMatch m{.vendorId = uint32_t(vid),
                                      .productId = uint32_t(pid),
                                      .primaryUsagePage = SonixProto::kUsagePage,
                                      .product = std::string(product)};
    return m;
}

bool isPresent() {
    return !HidFind::devices(matching()).empty();
}

}  // namespace ovik::AulaWired
