#pragma once

#include <QJsonValue>
#include <optional>
#include <set>
#include <string>

namespace ovik::PresetCodec {

// The one rule set for names, colours, rounded numbers and creation times of
// presets, zoned effects and light shows.

inline constexpr int maxName = 40;

// Line feeds become blanks, white space is trimmed at both ends, and the first
// 40 characters (as a reader counts them) remain.
std::string cleanName(const std::string& s);
// The cleaned name ("未命名组合" when empty), or it + " (" + n + ")" for the
// first n from 2 that is not taken; the name's last characters give way to
// the number so that the whole stays within maxName and reads back as it is.
std::string uniqueName(const std::string& s, const std::set<std::string>& taken);
// A "#RRGGBB" text (blanks around it allowed, any case) upper-cased; none for
// anything else.
std::optional<std::string> normHex(const QJsonValue& v);
std::optional<std::string> normHex(const std::string& s);
// Rounded to four decimals, halves away from 0.
double r4(double x);
// The current time as "YYYY-MM-DDTHH:MM:SSZ" (UTC).
std::string nowISO();
// The first `n` characters (grapheme clusters) of a UTF-8 text.
std::string firstChars(const std::string& s, int n);
// The number of characters (grapheme clusters) of a UTF-8 text.
int charCount(const std::string& s);

}  // namespace ovik::PresetCodec
