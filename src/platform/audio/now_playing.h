#pragma once

#include <QString>
#include <QVariantMap>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/threads/clock.h"

namespace ovik::platform {

// What the desktop's media player plays now.
struct MediaReading {
    std::string title;
    std::string artist;   // several artists joined by ", "
    double duration = 0;  // seconds; 0 when the player gives none
    double elapsed = 0;   // seconds into the track at `stamp`
    double stamp = 0;     // seconds since 1970 when `elapsed` was read
    double rate = 0;      // 1 at normal speed; 0 while paused or stopped
    bool operator==(const MediaReading&) const = default;
};

// Follows the active media player. Every reading arrives on the main thread;
// none means nothing plays. A reader that cannot reach the player service
// keeps the last reading standing and tries again later, less and less often.
class NowPlayingSource {
  public:
    using Update = std::function<void(std::optional<MediaReading>)>;
    virtual ~NowPlayingSource() = default;
    // Starts following (main thread); a second start does nothing.
    virtual void start(Update update) = 0;
    // Stops following; no reading arrives after it returns (main thread).
    virtual void stop() = 0;
};

using NowPlayingLog = std::function<void(const std::string& line)>;

// The desktop's media players over the session D-Bus (MPRIS), asked on a
// thread of their own. `busAddress` empty: the user's session bus.
std::unique_ptr<NowPlayingSource> makeMprisSource(Clock& clock, NowPlayingLog log,
                                                  std::string busAddress = {});

// The pure parts of the MPRIS reader.
namespace mpris {

inline constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// How often the players are asked while the reader runs.
inline constexpr double kPollEvery = 1.0;
// Each question's time-out, in milliseconds.
inline constexpr int kCallTimeoutMs = 800;
// What is kept of one player's answer: a player's texts can be of any
// length, the screen shows a few dozen bytes.
inline constexpr size_t kMaxPlayers = 16;
inline constexpr qsizetype kMaxText = 256;
inline constexpr size_t kMaxArtists = 8;

// A reading from the properties of a player's "org.mpris.MediaPlayer2.Player"
// interface, read at `now`: none when the player stopped or has no metadata.
std::optional<MediaReading> reading(const QVariantMap& props, double now);
// Of the players' playback states in name order, the one to follow: the first
// that plays, else the first that is paused; none when none is.
std::optional<size_t> active(const std::vector<QString>& statuses);
// The wait before asking again after `failures` failed attempts in a row.
double retryDelay(int failures);

}  // namespace mpris

}  // namespace ovik::platform
