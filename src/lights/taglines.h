#pragma once

// The one-sentence look descriptions of the ambient effects and effect
// families, shipped as a resource file (res/effect_taglines.json, written by
// scripts/gen_taglines.py). The key-press effects keep their own blurbs.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ovik::page {

using TaglineTable = std::map<std::string, std::string, std::less<>>;

// The table of the resource folder, read once on first use; empty when the file is
// missing or damaged (the cards then show no description).
const TaglineTable& taglines();

// The description of a name (an ambient effect's name or a family's title),
// or the empty text.
std::string taglineOf(std::string_view name);

// Reads the file's text: a JSON array of {"name", "text"} objects. Entries
// that are not two non-empty strings are skipped; the first of two equal
// names wins. Anything that is not such an array gives an empty table.
TaglineTable parseTaglines(std::string_view json);

}  // namespace ovik::page
