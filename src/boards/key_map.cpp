/*
 * Turns JSON key-map files into lists of keys placed on one shared canvas, and paints small
 * keyboard pictures from such lists. A finder turns a name into a path, the file is read and
 * parsed, its top-level shape is checked, and a converter for that file form builds the keys. Bad
 * input is not reported: it ends as a skipped entry or an empty result. The accessors without
 * arguments keep their result in function-local statics, so an edited file shows up only after a
 * restart. The F98 map and the key box are derived from the K99 map, so an empty K99 map affects
 * both.
 */
#include "boards/key_map.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"

namespace ovik {

namespace {

namespace fs = std::filesystem;

// An array whose every element is a whole number.
std::optional<std::vector<int64_t>> integralArray(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    const QJsonArray a = v.toArray();
    std::vector<int64_t> out;
    out.reserve(static_cast<size_t>(a.size()));
    for (const QJsonValue& e : a) {
        // All or nothing: [1, 2.5] gives none, not [1]. An empty array does succeed, with an empty
        // vector, so callers check the size themselves.
        const auto n = KeyMap::integral(e);
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

// An array whose every element is an object.
std::optional<std::vector<QJsonObject>> objectArray(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    const QJsonArray a = v.toArray();
    std::vector<QJsonObject> out;
    out.reserve(static_cast<size_t>(a.size()));
    for (const QJsonValue& e : a) {
        // One element of another type rejects the whole array, while an object with bad members
        // passes here and is dropped later by the converter.
        if (!e.isObject()) return std::nullopt;
        out.push_back(e.toObject());
    }
    return out;
}

// Holds edges instead of a size, so that growing it by a key is a plain min or max per side.
struct Bounds {
    double minX, minY, maxX, maxY;
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
};

// `keys` must not be empty, as front() seeds the box; rescaled checks this first. Keys at x 10,
// width 20 and at x 40, width 15 give minX 10, maxX 55 and a width of 45.
Bounds unionOf(const KeySlots& keys) {
    Bounds b{keys.front().rect.x, keys.front().rect.y, keys.front().rect.x + keys.front().rect.w,
             keys.front().rect.y + keys.front().rect.h};
    for (const KeySlot& k : keys) {
        b.minX = std::min(b.minX, k.rect.x);
        b.minY = std::min(b.minY, k.rect.y);
        b.maxX = std::max(b.maxX, k.rect.x + k.rect.w);
        b.maxY = std::max(b.maxY, k.rect.y + k.rect.h);
    }
    return b;
}

}  // namespace

// Does not look whether the file exists; a missing one surfaces as a failed read in readDocument.
std::optional<fs::path> KeyMap::find(const std::string& name) {
    // Only the resource folder: a folder the program happens to run in is no source.
    return platform::resDir() / (name + ".json");
}

std::optional<QJsonDocument> KeyMap::readDocument(const std::string& name, const Finder& finder) {
    const auto path = finder(name);
    if (!path) return std::nullopt;
    const platform::FileRead read = platform::readBoundedFile(*path, platform::fileCap::keyMap);
    if (!read) return std::nullopt;
    QJsonParseError error{};
    // fromRawData wraps the bytes without copying them, so `read` has to stay alive until the
    // parse is done.
    QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())),
        &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

std::optional<int64_t> KeyMap::integral(const QJsonValue& v) {
    // Qt answers true here for whole JSON numbers as well, so this turns away only values that are
    // not numbers. A missing member arrives as an undefined value and also ends here.
    if (!v.isDouble()) return std::nullopt;
    // toInteger answers its default for anything it cannot give exactly; two
    // different defaults tell that apart from a stored value.
    const qint64 a = v.toInteger(0);
    // 7 answers 7 both times and a stored 0 answers 0 both times, while 2.5 answers 0 and then 1
    // and is rejected.
    const qint64 b = v.toInteger(1);
    if (a != b) return std::nullopt;
    return a;
}

std::vector<QJsonObject> KeyMap::load(const std::string& name, const Finder& finder) {
    const auto doc = readDocument(name, finder);
    if (!doc || !doc->isArray()) return {};
    // A single element that is not an object empties the whole result here.
    auto entries = objectArray(QJsonValue(doc->array()));
    return entries ? std::move(*entries) : std::vector<QJsonObject>{};
}

std::optional<QJsonObject> KeyMap::loadObject(const std::string& name, const Finder& finder) {
    const auto doc = readDocument(name, finder);
    if (!doc || !doc->isObject()) return std::nullopt;
    return doc->object();
}

std::optional<KeySlot> KeyMap::listEntry(const QJsonObject& entry) {
    const auto slot = integral(entry.value("slot"));
    const QJsonValue name = entry.value("name");
    const auto rect = integralArray(entry.value("rect"));
    // A rectangle needs four edges; shorter arrays are left out like any
    // other malformed entry.
    if (!slot || !name.isString() || !rect || rect->size() < 4) return std::nullopt;
    const auto& r = *rect;
    KeySlot key;
    key.slot = *slot;
    key.name = name.toString().toStdString();
    // The code is optional: a missing or fractional one becomes 0, which stands for no usage, and
    // the key is kept.
    key.code = integral(entry.value("code")).value_or(0);
    // The file gives edges, Rect wants a size: [10, 20, 50, 65] becomes x 10, y 20, w 40, h 45.
    // Elements after the fourth are ignored.
    key.rect = Rect{static_cast<double>(r[0]), static_cast<double>(r[1]),
                    static_cast<double>(r[2] - r[0]), static_cast<double>(r[3] - r[1])};
    return key;
}

KeySlots KeyMap::fromList(const std::vector<QJsonObject>& entries) {
    KeySlots keys;
    keys.reserve(entries.size());
    for (const QJsonObject& e : entries) {
        // Bad entries drop out one by one; the rest keep their file order, and duplicates stay.
        if (auto key = listEntry(e)) keys.push_back(std::move(*key));
    }
    return keys;
}

KeySlots KeyMap::fromF98(const std::vector<QJsonObject>& entries) {
    KeySlots keys;
    keys.reserve(entries.size());
    for (const QJsonObject& e : entries) {
        const auto light = integral(e.value("light"));
        const QJsonValue name = e.value("name");
        const auto code = integral(e.value("code"));
        const auto x = integral(e.value("x"));
        const auto y = integral(e.value("y"));
        const auto w = integral(e.value("w"));
        const auto h = integral(e.value("h"));
        // Unlike listEntry, this form also demands a code. Its "w" and "h" are sizes already, so
        // nothing is subtracted below.
        if (!light || !name.isString() || !code || !x || !y || !w || !h) continue;
        keys.push_back(KeySlot{*light, name.toString().toStdString(), *code,
                               Rect{static_cast<double>(*x), static_cast<double>(*y),
                                    static_cast<double>(*w), static_cast<double>(*h)}});
    }
    return keys;
}

KeySlots KeyMap::rescaled(const KeySlots& keys, const KeySlots& reference) {
    // Must come before unionOf, which cannot take an empty list.
    if (keys.empty() || reference.empty()) return {};
    const Bounds src = unionOf(keys);
    const Bounds dst = unionOf(reference);
    // A source without extent on an axis cannot be stretched along it; it
    // keeps its size there instead of turning into infinities.
    const double sx = src.width() > 0 ? dst.width() / src.width() : 1.0;
    const double sy = src.height() > 0 ? dst.height() / src.height() : 1.0;
    // Works on a copy, so slot, name and code carry over and only the rectangles change.
    KeySlots out = keys;
    for (KeySlot& k : out) {
        // Moves the source corner to the origin, scales, then moves to the reference corner. With
        // a source from 0 to 200 and a reference from 50 to 650, sx is 3 and a key at x 20, width
        // 10 lands at x 110, width 30.
        k.rect = Rect{dst.minX + (k.rect.x - src.minX) * sx, dst.minY + (k.rect.y - src.minY) * sy,
                      k.rect.w * sx, k.rect.h * sy};
    }
    return out;
}

KeySlots KeyMap::fromTemplate(const QJsonObject& file) {
    const auto templ = integralArray(file.value("template"));
    const auto entries = objectArray(file.value("keys"));
    // Without a width there is nothing to centre by: such a file counts as empty.
    if (!templ || templ->empty() || !entries) return {};
    // Only the first number of "template" is used, as the width. A width of 555 shifts the keys
    // right by 50; one above 655 gives a negative shift, to the left. The y positions stay as they
    // are.
    const double dx = (canvas.width - static_cast<double>(templ->front())) * 0.5;
    KeySlots keys = fromList(*entries);
    for (KeySlot& k : keys) k.rect.x += dx;
    return keys;
}

ExtraLeds KeyMap::extraOf(const QJsonObject& file) {
    const QJsonValue extra = file.value("extra");
    if (!extra.isArray()) return {};
    ExtraLeds pairs;
    for (const QJsonValue& inner : extra.toArray()) {
        const auto numbers = integralArray(inner);
        // One element that is not an array of whole numbers makes the whole
        // member of another type.
        if (!numbers) return {};
        // [[5, 9], [1, 2, 3]] gives the single pair (5, 9): a wrong length costs just that
        // element, in contrast to the check above.
        if (numbers->size() == 2) pairs.emplace_back((*numbers)[0], (*numbers)[1]);
    }
    return pairs;
}

KeySlots KeyMap::readK99(const Finder& finder) {
    return fromList(load("k99_map", finder));
}

KeySlots KeyMap::readF98(const Finder& finder, const KeySlots& k99) {
    // Rescaling needs the finished K99 keys, so they are passed in and not read again here.
    return rescaled(fromF98(load("f98_map", finder)), k99);
}

KeySlots KeyMap::readMix87(const Finder& finder) {
    // readMix87Extra opens the same file on its own; the keys and the extra pairs are two members
    // of one object.
    const auto file = loadObject("mix87_map", finder);
    return file ? fromTemplate(*file) : KeySlots{};
}

ExtraLeds KeyMap::readMix87Extra(const Finder& finder) {
    const auto file = loadObject("mix87_map", finder);
    return file ? extraOf(*file) : ExtraLeds{};
}

const KeySlots& KeyMap::k99() {
    // C++ runs the initializer of a local static once, even when several threads arrive together.
    // An empty result is kept too, so a failed read is not retried.
    static const KeySlots map = readK99(find);
    return map;
}

const KeySlots& KeyMap::f98() {
    // Calls k99() while this static is being initialized, so k99() must not come to depend on
    // f98().
    static const KeySlots map = readF98(find, k99());
    return map;
}

const KeySlots& KeyMap::mix87() {
    static const KeySlots map = readMix87(find);
    return map;
}

const ExtraLeds& KeyMap::mix87Extra() {
    static const ExtraLeds pairs = readMix87Extra(find);
    return pairs;
}

const Rect& KeyMap::keyBox() {
    static const Rect box = [] {
        const KeySlots& keys = k99();
        if (keys.empty()) return Rect{0, 0, canvas.width, canvas.height};
        // Starting from infinities lets the first key set all four limits. Centres are used, not
        // edges: with the outermost centres at 10 and 640, the box has x 10 and width 630.
        double minX = std::numeric_limits<double>::infinity(), minY = minX;
        double maxX = -minX, maxY = -minX;
        for (const KeySlot& k : keys) {
            minX = std::min(minX, k.rect.midX());
            maxX = std::max(maxX, k.rect.midX());
            minY = std::min(minY, k.rect.midY());
            maxY = std::max(maxY, k.rect.midY());
        }
        // A single key, or keys in one exact row or column, has no extent on some axis and would
        // give a size of 0 to divide by.
        if (!(maxX > minX) || !(maxY > minY)) return Rect{0, 0, canvas.width, canvas.height};
        return Rect{minX, minY, maxX - minX, maxY - minY};
    }();
    return box;
}

QImage KeyMap::thumbnail(const Frame& frame, const KeySlots& keys, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; this also keeps the corners outside the rounded
    // background transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 4, 4);
    if (keys.empty()) return image;

    // Canvas units to pixels, separately per axis: at the default 110 by 40 these are about 0.168
    // and 0.167.
    const double sx = size.width() / canvas.width;
    const double sy = size.height() / canvas.height;
    for (const KeySlot& k : keys) {
        // The sign is tested before the cast, which would turn a negative slot into a huge number.
        // Dividing by 3 counts whole LEDs: 384 bytes cover slots 0 to 127.
        if (k.slot < 0 || static_cast<uint64_t>(k.slot) >= frame.size() / 3) continue;
        // Three bytes per LED: slot 5 reads bytes 15, 16 and 17.
        const size_t at = static_cast<size_t>(k.slot) * 3;
        p.setBrush(QColor(frame[at], frame[at + 1], frame[at + 2]));
        const QRectF r(k.rect.x * sx, k.rect.y * sy, k.rect.w * sx, k.rect.h * sy);
        // Pulls each side in by 0.4 pixels, so two touching keys show a gap of 0.8 between them.
        p.drawRect(r.adjusted(0.4, 0.4, -0.4, -0.4));
    }
    p.end();
    // A painted picture keeps its paint engine (a few KB) until it goes; a
    // page keeps some 300 of these, so what it keeps is a copy without one.
    return image.copy();
}

}  // namespace ovik
