#pragma once

#include <QByteArray>
#include <QVariant>
#include <map>
#include <string>

namespace ovik::platform::ini {

// The settings file's format: the INI text QSettings reads and writes, so a
// file written by an older build (or by QSettings itself) reads as it was,
// and what is written here reads the same through QSettings.
//
// Keys are QSettings keys in UTF-8: '/' separates a group from the key
// inside it (the settings store escapes the slashes of its own keys before
// they get here, so its keys never make groups). Values are what QSettings
// gives back for the text: strings, string lists, byte arrays, rectangles,
// sizes, points and the "@Variant(...)" values of other types.
using Values = std::map<std::string, QVariant>;

struct Parsed {
    Values values;
    // False when some line was neither blank, a comment, a group header nor
    // a key with its value: what it held is not in `values`, and a write of
    // `values` would drop it.
    bool clean = true;
};

// Reads the text of a settings file. Never fails: what does not parse is
// skipped and noted in `clean`.
[[nodiscard]] Parsed parse(const QByteArray& text);

// The text of a settings file holding `values`: the keys outside any group
// under "[General]" first, then one section per group, keys in byte order.
[[nodiscard]] QByteArray serialize(const Values& values);

}  // namespace ovik::platform::ini
