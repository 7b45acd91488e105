#pragma once

#include <QImage>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/board.h"
#include "boards/transform.h"
#include "effects/effect_clip.h"

namespace ovik {

// A clip file that was listed but could not be played: the page shows it as
// a row marked unreadable instead of leaving the user to wonder where it went.
struct UnreadableClip {
    std::string name;    // file name without extension
    std::string path;    // the file
    std::string reason;  // why, in words for the row's tool tip
};

// The clips of one folder, in the order the page lists them.
struct ClipList {
    std::vector<std::shared_ptr<const Effect>> clips;
    std::vector<UnreadableClip> unreadable;
    // More clip files than kMaxClips were in the folder; the first kMaxClips
    // by name were kept.
    bool truncated = false;
};

// Listing GIF folders and rendering clip thumbnails. Everything here may
// block on the file system, so it runs on the clip queue, never on the GUI
// thread; the lights controller publishes the results on the main queue.
namespace GifScan {

// A folder yields at most this many clips; memory stays bounded whatever
// the user drops into it.
inline constexpr size_t kMaxClips = 2000;

// A folder entry is a clip file when its extension, in lower case, is "gif"
// or "png" and its name does not begin with "_".
bool isClipFile(std::string_view fileName);

// The order file browsers show names in: letters compared without case,
// runs of digits by their value (so "2" comes before "10"); names that are
// still equal fall back to their bytes so the order is total.
bool naturalLess(std::string_view a, std::string_view b);

// The clip files of a folder, sorted; each one loaded. Files that do not
// load (not a regular file, too large, unreadable, not a GIF) come back in
// `unreadable`. No folder, or one that cannot be read: an empty list. Loaded
// clips are kept by path, size and change time, so the many boards that list
// the same folder decode each file once.
ClipList list(const std::optional<std::filesystem::path>& folder);

// One thumbnail per clip (by its url): the first frame sampled under the
// board's keys with the transform, single-coloured on a single-colour
// board, drawn at `size` (device pixels).
std::map<std::string, QImage> thumbnails(const Board& board,
                                         const std::vector<std::shared_ptr<const Effect>>& clips,
                                         const Transform& transform, QSize size = QSize(110, 40));

// Runs work on the clip queue, one job at a time in submission order.
void background(std::function<void()> fn);

}  // namespace GifScan

}  // namespace ovik
