#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovik {

// A custom zoned effect: up to eight zones of keys, each running one effect
// (at its own speed, optionally tinted, or as a flat colour), and a rest
// colour for the keys in no zone. A plain value.
struct CustomDef {
    // A key as a definition names it: by HID usage, or by its key-map name
    // when it has no usable usage.
    struct KeyId {
        std::variant<int64_t, std::string> v;

        static KeyId hid(int64_t code) { return KeyId{code}; }
        static KeyId named(std::string name) { return KeyId{std::move(name)}; }
        bool isHid() const { return v.index() == 0; }
        int64_t code() const { return std::get<0>(v); }
        const std::string& name() const { return std::get<1>(v); }

        // Every usage before every name; usages by number, names by text.
        bool operator<(const KeyId& o) const { return v < o.v; }
        bool operator==(const KeyId&) const = default;

        // "44" or "n:Fn".
        std::string text() const;
        // A JSON integer, or the text "n:" + name.
        QJsonValue json() const;
        // One JSON value to an id, or none.
        static std::optional<KeyId> from(const QJsonValue& v);
    };

    struct Zone {
        std::string name;
        std::vector<KeyId> keys;
        std::string effect;
        double speed = 1.0;
        std::optional<std::string> tint;

        bool operator==(const Zone&) const = default;
    };

    static constexpr int maxZones = 8;
    static const std::vector<std::string>& rests();  // "black", "dim", "light", "color"

    std::string name;
    std::vector<Zone> zones;
    std::string rest = "black";
    std::string restColor = "#000000";

    bool operator==(const CustomDef&) const = default;

    // The definition's JSON object (without its name, which the enclosing
    // preset carries).
    QJsonObject dict() const;

    using ZoneKnown = std::function<bool(const std::string&)>;
    // Reads one definition; notes for the user are appended. None when the
    // value is not an object.
    static std::optional<CustomDef> parse(const QJsonValue& v, const std::string& name,
                                          const ZoneKnown& zoneKnown,
                                          std::vector<std::string>& notes);

    // Name + "{" + zones + "}rest=" + mode + colour: the content in one text.
    std::string summary() const;
    // Equal in everything but the names.
    bool sameContent(const CustomDef& other) const;
};

}  // namespace ovik
