#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "boards/calibration.h"

namespace ovik {

// Writes a board's calibration file, the one Calibration::load reads.
//
// The file is written whole or not at all (StoreFile::writeAtomic: the
// user's own, 0600), so a failed write leaves the previous file as it was. A
// previous file that is not a calibration at all (not a JSON object) keeps
// its bytes under its name + ".damaged-" + date and time before the new one
// takes its place; anything that is not a regular file or a symbolic link in
// the target's place (a folder, a pipe) is left alone and the write fails. A
// link is written through when it leads to a calibration of the user's own;
// otherwise the copy is made of what it leads to and the new file replaces
// the link itself (StoreFile::copyAside), the link's target left as it was.
// A copy made is noted for the user (StoreFile::noteDamage, under
// Calibration::damageKey of the board) until whoever names it takes the
// note away.
namespace CalibFile {

struct Contents {
    std::string board;           // board id
    std::string title;           // the board's display title
    std::string time;            // local time of writing, "yyyy-MM-dd HH:mm"
    Calibration::Map slotCodes;  // stored as "slots"
};

// The text of the file: a JSON object, pretty-printed with sorted keys.
std::string text(const Contents& c);

struct Result {
    bool ok = false;
    std::string error;      // why it failed, in words for the user and the log
    // Where a damaged previous file went, when one did: also when the write
    // that followed failed, since the copy stays.
    std::string keptAside;
    explicit operator bool() const { return ok; }
};

// Creates the target's folder (with intermediate folders) and writes the file.
// `keptBefore`: where an earlier write that failed already kept the damaged
// file; while that copy is there, no second one is made.
[[nodiscard]] Result write(const std::filesystem::path& target, const Contents& c,
                           const std::optional<std::filesystem::path>& keptBefore = std::nullopt);

}  // namespace CalibFile

}  // namespace ovik
