#pragma once

#include <string>

namespace ovik {

// How an effect lies on a board: mirrored left to right, top to bottom, and
// run backwards in time. Stored per board under its prefix.
struct Transform {
    bool flipH = false;
    bool flipV = false;
    bool reverse = false;

    bool operator==(const Transform&) const = default;

    // The three flags stored under prefix + "flipH", "flipV" and "reverse";
    // a flag never written reads false.
    static Transform saved(const std::string& prefix);
    void save(const std::string& prefix) const;
};

}  // namespace ovik
