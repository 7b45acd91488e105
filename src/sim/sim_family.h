#pragma once

// What a family's registration of its simulated keyboards is made of: each
// family folder names its boards' profiles beside its devices, in
// drivers/<family>/sim/sim_<family>_family.cpp, whose <family>SimFamilies()
// the registry lists (sim_registry.cpp).
//
// Every id, product name, model answer and LED count in those files is the
// board's own, written out there from its catalogue entry and model table:
// the simulated keyboards take nothing from the drivers they check, so a
// wrong id or model number in a driver makes its board go missing under
// OVIK_SIM instead of being mirrored. Key maps come from the resource folder's
// resource files, which describe the keyboards themselves.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_board.h"

namespace ovik::sim {

// Each family's profiles by board id: the ids, product names and usages that
// board's link and presence test look for, and the replies its link waits
// for (acknowledgements, model numbers, identity records).
template <typename Profile>
using Profiles = std::map<std::string, Profile>;

template <typename Profile>
std::vector<std::string> idsOf(const Profiles<Profile>& profiles) {
    std::vector<std::string> ids;
    for (const auto& [id, profile] : profiles) ids.push_back(id);
    return ids;
}

// `f` as a family whose keyboards are given back by a write
// (SimFamily::handBackWrites).
inline SimFamily givenBackByAWrite(SimFamily f) {
    f.handBackWrites = true;
    return f;
}

// A family whose device takes one profile per board id.
template <typename Device, typename Profile>
SimFamily family(std::string name, Profiles<Profile> profiles) {
    auto ids = idsOf(profiles);
    return SimFamily{
        std::move(name), std::move(ids),
        [profiles = std::move(profiles)](platform::SimHid& hid,
                                         const std::string& id) -> std::unique_ptr<SimBoard> {
            const auto it = profiles.find(id);
            if (it == profiles.end()) return nullptr;
            return std::make_unique<Device>(hid, it->second);
        }};
}

// The keyboard interface of each board of `profiles` that `keys` gives one.
template <typename Profile>
SimKeyboardFactory keyboards(
    Profiles<Profile> profiles,
    std::function<std::optional<SimKeyboardProfile>(const std::string& id, const Profile&)> keys) {
    return [profiles = std::move(profiles), keys = std::move(keys)](
               platform::SimHid& hid, const std::string& id) -> std::unique_ptr<SimKeyboard> {
        const auto it = profiles.find(id);
        if (it == profiles.end()) return nullptr;
        auto k = keys(id, it->second);
        return k ? std::make_unique<SimKeyboard>(hid, *k) : nullptr;
    };
}

}  // namespace ovik::sim
