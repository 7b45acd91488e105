#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio/now_playing.h"

namespace ovik {

class Scheduler;

// The track the computer plays: its title and artist, its length, the
// position at one moment, that moment and the playback rate.
struct NowPlaying {
    std::string title;
    std::string artist;
    double duration = 0;  // seconds, 0 when not known
    double elapsed = 0;   // seconds into the track at `stamp`
    double stamp = 0;     // seconds since 1970
    double rate = 0;      // 1 playing, 0 paused or stopped

    bool operator==(const NowPlaying&) const = default;

    // The position at `now` (seconds since 1970).
    double position(double now) const {
        return rate > 0 ? elapsed + rate * (now - stamp) : elapsed;
    }
    // A record from a player reading; none without a title.
    static std::optional<NowPlaying> from(const platform::MediaReading& r);
};

// A lyric: (seconds from the track's start, cleaned text), sorted by time,
// lines of equal time in their order in the lyric. Empty: no lyric.
using LyricLines = std::vector<std::pair<double, std::string>>;

// Follows the playing track. The player reader is made at the first start,
// so nothing asks the desktop's players before the lyrics are wanted.
class NowPlayingStream {
  public:
    using Make = std::function<std::unique_ptr<platform::NowPlayingSource>()>;
    explicit NowPlayingStream(Make make) : make_(std::move(make)) {}

    void start();
    void stop();
    bool running() const { return running_; }
    // Every reading, on the main thread; none while nothing plays.
    std::function<void(std::optional<NowPlaying>)> onUpdate;

  private:
    Make make_;
    std::unique_ptr<platform::NowPlayingSource> source_;
    bool running_ = false;
};

namespace Lyrics {

// The setting that names the lyrics service's host ("host" or "host:port");
// without it no lyric is ever looked up and nothing leaves the machine.
inline constexpr const char* kHostKey = "k20.lyricsHost";
// One answer of the service is read up to this size; a longer one counts as
// no answer.
inline constexpr qint64 kMaxReply = 1 << 20;
inline constexpr double kTimeout = 8.0;

// The service's origin, "https://" + host (+ ":" + port), from the setting's
// text; none when the text is empty or not a plain host name or address
// with an optional port (no user, path, query or other scheme).
std::optional<QUrl> origin(const std::string& hostSetting);

// One GET: the answer's body as a JSON object, or none (no body, an error, a
// time-out, a body over kMaxReply, not an object). `done` runs exactly once,
// on the main thread.
using Json = std::optional<QJsonObject>;
using Get = std::function<void(const QUrl& url, const QString& referer, std::function<void(Json)>)>;

// The network's GET: HTTPS only, the peer's certificate verified, redirects
// only within the same origin, the time-out on `scheduler` (Qt timers when
// null). Main thread.
Get networkGet(Scheduler* scheduler = nullptr);

// Looks the track up at the service and downloads its timed lyric. `done`
// runs exactly once: with the lines, or empty when there is no origin (then
// at once, with no request made) or when anything fails.
void fetch(const NowPlaying& np, const std::optional<QUrl>& origin, const Get& get,
           std::function<void(LyricLines)> done);

// How well a search candidate fits the track (0: not at all; 4 to 7).
int score(const QJsonObject& candidate, const NowPlaying& np);
// A text as one query value: ASCII letters, digits and "-._~" kept, every
// other byte of its UTF-8 form as %XX.
QByteArray encodeValue(const QString& text);

// Timed LRC text into lines.
LyricLines parse(std::string_view text);
// Only the characters the speaker's screen can draw, blanks and ideographic
// spaces trimmed from both ends.
std::string clean(std::string_view text);

}  // namespace Lyrics

}  // namespace ovik
