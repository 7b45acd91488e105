#pragma once

#include <QImage>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/effect_clip.h"
#include "lights/gif_scan.h"

namespace ovik {

class Lights;

// One board's GIF clips: the built-in ones and those of the user's folder,
// listed and drawn as thumbnails off the GUI thread and published on the
// main thread.
class GifClips {
  public:
    explicit GifClips(Lights& lights) : lights_(lights) {}
    GifClips(const GifClips&) = delete;
    GifClips& operator=(const GifClips&) = delete;

    std::vector<std::shared_ptr<const Effect>> effects;  // built-in first
    size_t builtinCount = 0;
    // Clip files of the user's folder that could not be read.
    std::vector<UnreadableClip> unreadable;
    std::map<std::string, QImage> thumbs;  // by clip url
    // The built-in clips, listed by the first scan of any controller.
    static std::optional<std::vector<std::shared_ptr<const Effect>>> builtinGifs();
    // The board's clip folder.
    std::filesystem::path folder() const;
    // Lists the built-in and the user's clips off the GUI thread and
    // publishes them on the main queue. The future is ready once the listing
    // is done and its publication is queued.
    std::shared_future<void> scan();
    // Renders the thumbnails off the GUI thread (only once the page exists);
    // the future as for scan().
    std::shared_future<void> rethumb();
    // Stores a new folder and scans it.
    std::shared_future<void> setFolder(const std::filesystem::path& dir);
    // The folder label's text and tool tip.
    std::string hintText() const;
    std::string hintTip() const;

  private:
    friend class Lights;
    // The first scan has been published.
    bool scanned_ = false;
    // resume() found nothing before the first scan was in; it tries again
    // then.
    bool resumeAfterScan_ = false;
    Lights& lights_;
};

}  // namespace ovik
