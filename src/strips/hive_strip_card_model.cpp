/*
 * Holds the values behind the strip card's controls and carries them to and from HiveStrip.
 * Construction and reloadExternal copy settings into one ZoneControls per zone; after a control
 * has changed its value there, changed writes the whole zone back. The remaining functions turn
 * modes and numbers into visible rows and text. Nothing here posts a notification.
 */
#include "strips/hive_strip_card_model.h"

#include <cmath>
#include <cstdio>

namespace ovik {

// controls_ is sized from zones_, so zones_ must be declared before it in the class. Each zone
// pointer must be non-null, because load reads its id.
HiveStripCardModel::HiveStripCardModel(std::string prefix,
                                       std::vector<std::shared_ptr<const HiveZone>> zones)
    : prefix_(std::move(prefix)), zones_(std::move(zones)), controls_(zones_.size()) {
    keysOn_ = HiveStrip::keysOn(prefix_);
    for (size_t i = 0; i < zones_.size(); ++i) load(i);
    if (showsLoop()) loopOn_ = HiveStrip::loop(prefix_);
}

void HiveStripCardModel::load(size_t i) {
    if (i >= zones_.size()) return;
    const HiveStrip::Cfg c = HiveStrip::cfg(HiveStrip::key(prefix_, zones_[i]->id));
    ZoneControls& z = controls_[i];
    // Index 0 is follow, which stays selected if no mode matches.
    z.modeIndex = 0;
    for (size_t m = 0; m < HiveStrip::allCases.size(); ++m) {
        if (HiveStrip::allCases[m] == c.mode) z.modeIndex = static_cast<int>(m);
    }
    z.r = c.r;
    z.g = c.g;
    z.b = c.b;
    z.speed = c.speed;
    z.bright = c.bright;
    z.reverse = c.reverse;
    z.rainbow = c.rainbow;
    z.soft = c.soft;
}

// An index outside the list, such as -1 for no selection, counts as follow. i itself is not
// checked and must name a zone.
HiveStrip::Mode HiveStripCardModel::mode(size_t i) const {
    const int m = controls_[i].modeIndex;
    if (m < 0 || m >= static_cast<int>(HiveStrip::allCases.size())) return HiveStrip::Mode::follow;
    return HiveStrip::allCases[static_cast<size_t>(m)];
}

// The flags are filled by position, so they depend on the field order of Rows. For chase and music
// the first one is cleared while rainbow is on, since running hues then replace the colour.
HiveStripCardModel::Rows HiveStripCardModel::rowsFor(HiveStrip::Mode mode, bool rainbow) {
    using M = HiveStrip::Mode;
    switch (mode) {
        case M::follow:
            return {false, false, false, false, true, true};
        case M::solid:
            return {true, false, false, false, false, true};
        case M::breathe:
            return {true, true, false, false, false, true};
        case M::rainbow:
            return {false, true, true, false, false, true};
        case M::chase:
            return {!rainbow, true, true, true, false, true};
        case M::music:
            return {!rainbow, false, false, true, false, true};
        case M::off:
            return {};
    }
    return {};
}

std::string HiveStripCardModel::speedText(double speed) {
    char buf[64];
    // Two decimals are always printed, so the stripping of zeros stops at the point: 1.50 becomes
    // "1.5×", and 10.00 becomes "10×", not "1×".
    std::snprintf(buf, sizeof buf, "%.2f", speed);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s + "×";
}

std::string HiveStripCardModel::brightText(double bright) {
    // Rounded because products can fall just short: 0.29 * 100 is slightly below 29 and would be
    // cut to 28.
    return std::to_string(static_cast<long long>(std::round(bright * 100))) + "%";
}

double HiveStripCardModel::snap(double v) {
    // std::round halves away from 0; the quotient is taken to a millionth
    // first so that 1.225 (24.4999... fifths of a tenth) counts as a half.
    const double steps = std::round(v / 0.05 * 1e6) / 1e6;
    // Back from steps to the value: 1.225 is 24.5 steps, rounds to 25 and gives 1.25, while 0.52
    // is 10.4 steps and gives 0.5. No range is enforced here.
    return std::round(steps) * 0.05;
}

// tag is the zone's index; an unknown one returns false and stores nothing.
bool HiveStripCardModel::changed(int tag, Control sender) {
    if (tag < 0 || static_cast<size_t>(tag) >= zones_.size()) return false;
    ZoneControls& z = controls_[static_cast<size_t>(tag)];
    // Only the slider that was moved is snapped, so touching another control does not shift a
    // stored value that lies between steps.
    if (sender == Control::speed) z.speed = snap(z.speed);
    if (sender == Control::bright) z.bright = snap(z.bright);
    // Every field is filled because set replaces the zone's whole entry; one left out would fall
    // back to its default.
    HiveStrip::Cfg c;
    c.mode = mode(static_cast<size_t>(tag));
    c.r = z.r;
    c.g = z.g;
    c.b = z.b;
    c.speed = z.speed;
    c.bright = z.bright;
    c.reverse = z.reverse;
    c.rainbow = z.rainbow;
    c.soft = z.soft;
    HiveStrip::set(prefix_, zones_[static_cast<size_t>(tag)]->id, c);
    return true;
}

void HiveStripCardModel::keysChanged(bool on) {
    keysOn_ = on;
    HiveStrip::setKeysOn(prefix_, on);
}

void HiveStripCardModel::loopChanged(bool on) {
    loopOn_ = on;
    HiveStrip::setLoop(prefix_, on);
}

// Rereads the key switch and the zones, the settings that toggleKeys and toggleZone change.
// loopOn_ keeps its value.
void HiveStripCardModel::reloadExternal() {
    keysOn_ = HiveStrip::keysOn(prefix_);
    for (size_t i = 0; i < zones_.size(); ++i) load(i);
}

std::string HiveStripCardModel::loopNote() const {
    // With no zones the name is empty and the sentence is still built.
    const std::string first = zones_.empty() ? std::string() : zones_.front()->name;
    return "两块灯条选同一种呼吸 / 彩虹流动 / 流光 / 音乐律动时，按" + first +
           "的颜色和速度绕键盘连成一圈；亮度各自调。";
}

const std::array<std::string, 3>& HiveStripCardModel::notes() {
    static const std::array<std::string, 3> n = {
        "按键灯、灯箱、灯带各自开关：按键灯在上面关，灯箱 / 灯带把模式选「关」。键盘上的 Ovik "
        "灭灯快捷键（Fn 层 O）是一下全灭、再按一下全亮；改键里还能给「轴灯 / 灯箱 / 灯带 灭 / "
        "亮」各设一个键。",
        "灯箱 / 灯带不跟着变（一直是键盘自己的灯效）：先在蜜氪 Hive "
        "的灯光页把「合并控制氛围灯」关掉，再关掉 Hive 打开 Ovik。",
        "跟随灯效：灯条取旁边按键的颜色，波浪会流进灯条。其他模式由 Ovik "
        "实时生成，只走灯效流、不改键盘里存的灯条设置，停止播放后键盘回到自己的灯效。",
    };
    return n;
}

}  // namespace ovik
