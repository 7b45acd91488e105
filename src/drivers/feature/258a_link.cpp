/*
 * Supplies the key layouts and the model tests that the catalogue's entries are built from. Each
 * layout is loaded from a named template on first use, and each test compares a keyboard's model
 * with a list in Models258A. The K98 section at the end has no model test: it finds its keyboards
 * by product id and derives a tag from that id.
 */
#include "drivers/feature/258a_link.h"

#include <algorithm>
#include <cstdio>

#include "drivers/common/template_map.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/feature_link.h"

namespace ovik {

namespace {

template <size_t N>
bool among(const std::array<int, N>& models, std::optional<int> model) {
    // An unknown model matches no list; testing the optional first also keeps *model from being
    // read while empty.
    return model && std::find(models.begin(), models.end(), *model) != models.end();
}

// Returns the slots by value, so the static in each keys() owns its copy and doesn't depend on the
// loaded template.
KeySlots templateKeys(const char* name) {
    return KeyTemplate::load(name).keys;
}

}  // namespace

namespace AulaF99 {
const KeySlots& keys() {
    // Loaded once, on the first call, even if several threads arrive together. The catalogue's
    // Entry stores a reference to these slots, so they must not become a local or a temporary. The
    // other keys() functions that load a template work the same way.
    static const KeySlots k = templateKeys("aula_f99_map");
    return k;
}
// The model tests share this signature because the catalogue stores them as plain function
// pointers.
bool isF99(std::optional<int> model) {
    return among(Models258A::aulaF99, model);
}
}  // namespace AulaF99

namespace AulaF75 {
const std::set<int>& models() {
    // Holds the model list as a set, which isF75() searches in place of among().
    static const std::set<int> s(Models258A::aulaF75.begin(), Models258A::aulaF75.end());
    return s;
}
const KeySlots& keys() {
    static const KeySlots k = templateKeys("aula_f75_map");
    return k;
}
bool isF75(std::optional<int> model) {
    return model && models().count(*model) > 0;
}
platform::HidDeviceRef iface() {
    // The id and test are those of the catalogue's aulaF75() entry, so this lookup asks the same
    // question as that board's link and presence test.
    return F87Pro::iface("aula-f75", isF75);
}
}  // namespace AulaF75

namespace LeobogHi98 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("leobog_hi98_map");
    return k;
}
bool isHi98(std::optional<int> model) {
    return among(Models258A::leobogHi98, model);
}
}  // namespace LeobogHi98

namespace LeobogHi8 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("leobog_hi8_map");
    return k;
}
bool isHi8(std::optional<int> model) {
    return among(Models258A::leobogHi8, model);
}
}  // namespace LeobogHi8

namespace SG75 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("sg75_map");
    return k;
}
bool isSG75(std::optional<int> model) {
    return among(Models258A::sg75, model);
}
}  // namespace SG75

namespace LeobogHi75 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("leobog_hi75_map");
    return k;
}
bool isHi75(std::optional<int> model) {
    return among(Models258A::leobogHi75, model);
}
}  // namespace LeobogHi75

namespace LingbaoK98 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("lingbao_k98_map");
    return k;
}
bool isK98(std::optional<int> model) {
    return among(Models258A::lingbaoK98, model);
}
}  // namespace LingbaoK98

namespace K99V2 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("k99v2_map");
    return k;
}
bool isK99V2(std::optional<int> model) {
    return among(Models258A::k99v2, model);
}
}  // namespace K99V2

namespace MchoseG98 {
const KeySlots& keys() {
    // Returns the K99 V2's own object, not a copy: changing that template changes both keyboards.
    return K99V2::keys();
}
bool isG98(std::optional<int> model) {
    return among(Models258A::mchoseG98, model);
}
}  // namespace MchoseG98

namespace KX75 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("kx75_map");
    return k;
}
bool isKX75(std::optional<int> model) {
    return among(Models258A::kx75, model);
}
}  // namespace KX75

namespace AusdomH75 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("ausdom_h75_map");
    return k;
}
bool isH75(std::optional<int> model) {
    return among(Models258A::ausdomH75, model);
}
}  // namespace AusdomH75

namespace MxrsScc100 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("mxrskey_scc100_map");
    return k;
}
bool isSCC100(std::optional<int> model) {
    return among(Models258A::mxrsScc100, model);
}
}  // namespace MxrsScc100

namespace K98 {
const KeySlots& keys() {
    static const KeySlots k = templateKeys("k98_map");
    return k;
}
std::string tag(int pid) {
    // This product id keeps the short tag, without a number.
    if (pid == 0x0195) return "k98";
    char id[16];
    // Four hex digits with leading zeros: 0x027d gives "k98-027d". Even eight digits would need
    // only 13 bytes with the final null, so 16 are enough.
    std::snprintf(id, sizeof id, "k98-%04x", static_cast<unsigned>(pid));
    return id;
}
platform::HidDeviceRef iface(int pid) {
    // The tag passed here is also the id of the catalogue's board and the tag of its link, so the
    // three stay in step through tag().
    return featureInterface(vid, pid, tag(pid));
}
bool isPresent(int pid) {
    // Runs the full lookup on each call and keeps nothing between calls.
    return iface(pid) != nullptr;
}
}  // namespace K98

}  // namespace ovik
