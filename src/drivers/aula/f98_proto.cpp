/*
 * Holds the F98 lighting choice as one record and converts it between three forms: the settings
 * keys, the body that payload() builds for the receiver, and OnboardLights::Setting. read() starts
 * from the defaults and replaces what the store can supply, while saveTo() writes the record back.
 * Ranges are enforced late: read() only keeps numbers small enough for an int, and payload()
 * clamps them to what goes out. In between, a record may hold an odd mode or level, which name()
 * and the conversions accept as it is.
 */
#include "drivers/aula/f98_proto.h"

#include <QVariantList>
#include <algorithm>
#include <optional>

#include "drivers/aula/aula_rx_table.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

std::string key(std::string_view k) {
    return std::string(k);
}

// Clamps before narrowing, because a bare cast would wrap: 300 becomes 255 here instead of 44, and
// -4 becomes 0.
uint8_t byteOf(int64_t v, int64_t lo = 0, int64_t hi = 255) {
    return uint8_t(std::clamp<int64_t>(v, lo, hi));
}

// Three integers, or none: the stored colour must be exactly that.
std::optional<std::array<int64_t, 3>> rgbList(const QVariant& v) {
    if (!v.isValid() || !v.canConvert<QVariantList>()) return std::nullopt;
    // A plain text also converts to a list; only real lists count.
    const auto type = v.typeId();
    if (type != QMetaType::QVariantList && type != QMetaType::QStringList) return std::nullopt;
    const QVariantList list = v.toList();
    if (list.size() != 3) return std::nullopt;
    std::array<int64_t, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const QVariant& e = list[i];
        // toLongLong() would accept both types, turning true into 1 and rounding 12.7, so they are
        // refused first. Texts still pass if they parse as whole numbers: "255" is taken, "red"
        // rejects the whole list.
        if (e.typeId() == QMetaType::Bool || e.typeId() == QMetaType::Double) return std::nullopt;
        bool ok = false;
        out[size_t(i)] = e.toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    return out;
}

}  // namespace

// The row order is part of the data: a mode's number is its row plus 1, so moving a row renames
// stored modes.
const std::array<F98Onboard::Mode, F98Onboard::modeCount>& F98Onboard::modes() {
    static const std::array<Mode, modeCount> table{{
        {"常亮", "Static"},     {"按键点亮", "SingleOn"}, {"按键熄灭", "SingleOff"},
        {"闪烁", "Glittering"}, {"飘动", "Fluttering"},   {"多彩", "Colourful"},
        {"呼吸", "Breath"},     {"光谱", "Spectrum"},     {"外扩", "Outward"},
        {"滚动", "Scrolling"},  {"翻滚", "Rolling"},      {"旋转", "Rotating"},
        {"爆炸", "Explode"},    {"发射", "Launch"},       {"涟漪", "Ripples"},
        {"流动", "Flowing"},    {"脉冲", "Pulsating"},    {"倾斜", "Tilt"},
        {"穿梭", "Shuttle"},    {"关灯", "LED Off"},
    }};
    return table;
}

const std::array<F98Onboard::Color, 8>& F98Onboard::colors() {
    static const std::array<Color, 8> table{{
        {"红", 255, 0, 0},
        {"橙", 255, 128, 0},
        {"黄", 255, 255, 0},
        {"绿", 0, 255, 0},
        {"青", 0, 255, 255},
        {"蓝", 0, 0, 255},
        {"紫", 160, 0, 255},
        {"白", 255, 255, 255},
    }};
    return table;
}

F98Onboard F98Onboard::saved() {
    return read(platform::settings());
}

F98Onboard F98Onboard::read(const platform::Settings& s) {
    F98Onboard rec;
    const auto integer = [&s](std::string_view k, int def) {
        const QVariant v = s.value(key(k));
        // A flag where a number belongs is not a number.
        if (v.typeId() == QMetaType::Bool) return def;
        // Bounded while still 64 bits wide, so the cast to int cannot wrap. This is no range check
        // for the field: a stored brightness of 40 stays 40 in the record.
        return int(std::clamp<int64_t>(s.integer(key(k), def), -1'000'000, 1'000'000));
    };
    rec.mode = integer(f98keys::mode, rec.mode);
    rec.bright = integer(f98keys::bright, rec.bright);
    rec.speed = integer(f98keys::speed, rec.speed);
    rec.dir = integer(f98keys::dir, rec.dir);
    rec.colorful = s.boolean(key(f98keys::colorful), rec.colorful);
    // The colour is taken as a whole or not at all: one bad element keeps the default red instead
    // of mixing stored and default channels.
    if (const auto rgb = rgbList(s.value(key(f98keys::rgb)))) {
        rec.r = byteOf((*rgb)[0]);
        rec.g = byteOf((*rgb)[1]);
        rec.b = byteOf((*rgb)[2]);
    }
    return rec;
}

void F98Onboard::save() const {
    saveTo(platform::settings());
}

void F98Onboard::saveTo(platform::Settings& s) const {
    s.set(key(f98keys::mode), mode);
    // Stored as a list of plain ints, which rgbList() accepts when it is read back.
    s.setValue(key(f98keys::rgb), QVariantList{int(r), int(g), int(b)});
    s.set(key(f98keys::colorful), colorful);
    s.set(key(f98keys::bright), bright);
    s.set(key(f98keys::speed), speed);
    s.set(key(f98keys::dir), dir);
}

std::vector<uint8_t> F98Onboard::payload() const {
    std::vector<uint8_t> p(Aula::onboardBodyLen, 0x00);
    std::copy(Aula::onboardHead.begin(), Aula::onboardHead.end(), p.begin());
    // Limited to a byte, not to the table: mode 25 goes out as 25 and mode 300 as 255.
    p[3] = byteOf(mode);
    p[4] = r;
    p[5] = g;
    p[6] = b;
    p[Aula::onboardColorfulAt] = colorful ? 1 : 0;
    // Levels outside the range move to the nearest end: 0 goes out as 1 and 9 as 6. The record
    // itself keeps its value.
    p[12] = byteOf(bright, levelMin, levelMax);
    p[13] = byteOf(speed, levelMin, levelMax);
    p[14] = byteOf(dir, 0, 1);
    p[17] = Aula::bodyEnd[0];
    p[18] = Aula::bodyEnd[1];
    return p;
}

std::string F98Onboard::name() const {
    // The check comes before the index: mode 12 reads row 11, "旋转", while 0 or 21 would fall
    // outside the array.
    if (mode >= 1 && mode <= modeCount) return std::string(modes()[size_t(mode - 1)].zh);
    return "模式 " + std::to_string(mode);
}

bool f98AutoSync(const platform::Settings& s) {
    const QVariant v = s.value(key(f98keys::autoTime));
    if (!v.isValid()) return true;
    return s.boolean(key(f98keys::autoTime), true);
}

void setF98AutoSync(platform::Settings& s, bool on) {
    s.set(key(f98keys::autoTime), on);
}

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

// Mirror of f98Setting(). A field added to only one of the two would fall back to its default on a
// round trip.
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

}  // namespace ovik
