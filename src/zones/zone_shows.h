#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "light_show/show_def.h"
#include "presets/custom_def.h"

namespace ovik {

// The light shows that zoned effects run, carried in preset files under
// "shows": added on export, installed (without duplicating or overwriting the
// receiver's shows) and re-pointed on import. Main thread.
namespace ZoneShows {

std::string fx(const std::string& name, bool music);
std::optional<std::pair<std::string, bool>> ref(const std::string& effect);
std::vector<std::shared_ptr<ShowDef>> used(const std::vector<CustomDef>& defs);
QByteArray embed(const QByteArray& data, const std::vector<CustomDef>& defs);
int install(const QByteArray& data, std::vector<CustomDef>& defs, std::vector<std::string>& notes);
bool zoneKnownForImport(const std::string& effect);

}  // namespace ZoneShows

}  // namespace ovik
