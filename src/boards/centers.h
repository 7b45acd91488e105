#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boards/side_bar.h"

namespace ovik {

class MusGeo;

// The centre point of centred figures (rings, spirals, rays, shock waves,
// energy cores, spectrum rings), per board: a built-in default per figure,
// moved onto the board's own keys for music figures, replaced by the point the
// user dragged in the keyboard preview. Points are in the K99 frame: 0 and 1
// are the outermost K99 key centres.
//
// Moved centres live in the user defaults under "lights." + board id +
// ".centers" as {figure: [x, y]}; they are read once per board and then served
// from memory, which every write keeps in step.
class Centers {
  public:
    Centers() = delete;

    // The built-in default centre of each centred figure.
    static const std::map<std::string, Point>& defaults();
    // The name a figure's centre is stored under: the first non-empty part of
    // the name split at "·", when it has a default; none otherwise.
    static std::optional<std::string> key(const std::string& name);

    // The centre of a figure (its base name): the board's stored centre, else
    // the default moved by `geo` when given, else the default ((0.5, 0.5) for
    // a name without one). Without a board id the board this thread renders
    // for is used (RenderContext::board()); with neither, the default.
    static Point get(const std::string& name, const std::optional<std::string>& board = {},
                     const MusGeo* geo = nullptr);

    // Stores a moved centre, each coordinate kept to -0.1 to 1.1, or removes
    // it (no point); then writes the board's whole map.
    static void set(const std::string& name, std::optional<Point> point, const std::string& board);
    // Removes every moved centre of a board, one name at a time.
    static void resetAll(const std::string& board);
    // Makes the moved centres of `to` equal to those of `from`.
    static void copy(const std::string& from, const std::string& to);
    static bool isMoved(const std::string& name, const std::string& board);
    static bool anyMoved(const std::optional<std::string>& name, const std::string& board);
    // Tests: forget what was read, so the next read comes from the settings.
    static void forgetForTesting();

  private:
    using Stored = std::map<std::string, Point>;
    // The board's moved centres, from memory or the user defaults. The caller
    // holds the lock.
    static Stored& load(const std::string& board);
    static std::vector<std::string> storedNames(const std::string& board);
};

}  // namespace ovik
