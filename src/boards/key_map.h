#pragma once

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"

namespace ovik {

// Pairs (LED slot, key slot): the LED shows the colour of the key.
using ExtraLeds = std::vector<std::pair<int64_t, int64_t>>;

// The key-map constants every effect relies on and the key maps built into the
// program. The K99 is the reference layout: its canvas is the frame of every
// effect. The maps are read from shipped files once, on first use, and never
// change afterwards, so any thread reads them without a lock.
class KeyMap {
  public:
    KeyMap() = delete;

    struct Size {
        double width = 0, height = 0;
    };
    // Every key rectangle is given on this canvas, x to the right, y downwards.
    static constexpr Size canvas{655, 240};
    // LED slots of an effect frame (3 bytes each). Not called `slots`: Qt
    // defines that word as a macro.
    static constexpr int64_t slotCount = 128;

    static const KeySlots& k99();
    // The F98 stretched onto the box of the K99 keys.
    static const KeySlots& f98();
    // The MIX 87 centred horizontally on the canvas.
    static const KeySlots& mix87();
    static const ExtraLeds& mix87Extra();

    // The box of the K99 key centres: the frame of every K99 position in 0 to 1.
    // Falls back to the whole canvas when the K99 map has no extent (missing
    // file), so that dividing by its size is always safe.
    static const Rect& keyBox();

    // A small picture of the keyboard in the frame's colours: a dark rounded
    // background and every key whose slot the frame holds.
    static QImage thumbnail(const Frame& frame, const KeySlots& keys, QSize size = QSize(110, 40));

    // --- Reading key-map files ------------------------------------------------
    // Where a named map file is: name + ".json" in the resource folder's resource
    // folder, never the working folder.
    using Finder = std::function<std::optional<std::filesystem::path>(const std::string& name)>;
    static std::optional<std::filesystem::path> find(const std::string& name);

    // The parsed contents of a map file; none when the file is missing or
    // unreadable or is not JSON.
    static std::optional<QJsonDocument> readDocument(const std::string& name,
                                                     const Finder& finder = find);
    // A whole number, or none: a fractional number, a number beyond 64 bits or
    // anything that is not a number does not count.
    static std::optional<int64_t> integral(const QJsonValue& v);

    // The top-level array of objects of a map file; empty when the file is
    // missing or unreadable, is not JSON, or is not an array of objects.
    static std::vector<QJsonObject> load(const std::string& name, const Finder& finder = find);
    // The top-level object of a map file (the template form).
    static std::optional<QJsonObject> loadObject(const std::string& name,
                                                 const Finder& finder = find);

    // One entry of the list form ("slot", "name", "rect" [x0, y0, x1, y1],
    // optional "code"); none when a required member is missing or mistyped.
    static std::optional<KeySlot> listEntry(const QJsonObject& entry);
    static KeySlots fromList(const std::vector<QJsonObject>& entries);
    // The F98 form ("light", "name", "code", "x", "y", "w", "h", all required).
    static KeySlots fromF98(const std::vector<QJsonObject>& entries);
    // The keys stretched so that their bounding box becomes the bounding box
    // of `reference`; empty when either list is empty.
    static KeySlots rescaled(const KeySlots& keys, const KeySlots& reference);
    // The template form: keys shifted right by (canvas width - W) / 2.
    static KeySlots fromTemplate(const QJsonObject& file);
    // The "extra" member, [[led, owner], ...]: pairs of two whole numbers in
    // file order; elements of another length are skipped, but anything that
    // is not an array of whole-number arrays empties the whole list.
    static ExtraLeds extraOf(const QJsonObject& file);

    // The built-in maps as read through a finder (the accessors above use
    // `find`, once).
    static KeySlots readK99(const Finder& finder);
    static KeySlots readF98(const Finder& finder, const KeySlots& k99);
    static KeySlots readMix87(const Finder& finder);
    static ExtraLeds readMix87Extra(const Finder& finder);
};

}  // namespace ovik
