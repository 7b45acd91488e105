// One board's GIF clips: the built-in clips, listed once for every board,
// the user's folder, and the thumbnails the page shows.
#include "lights/lights_clips.h"

#include <future>
#include <mutex>
#include <set>

#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_thumbs.h"
#include "platform/files/data_dir.h"
#include "platform/files/home_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

platform::Settings& S() {
    return platform::settings();
}

std::mutex g_builtinMu;  // guards g_builtin
// Empty until the first scan has listed the built-in clips, then kept for the life of the process;
// an engaged but empty vector means the listing found none.
std::optional<std::vector<std::shared_ptr<const Effect>>> g_builtin;

}  // namespace

// Returns a copy taken under the lock, so the caller may walk it freely while the clips themselves
// stay shared. A call made during the first listing waits, since scan() holds the lock until that
// is done.
std::optional<std::vector<std::shared_ptr<const Effect>>> GifClips::builtinGifs() {
    std::lock_guard g(g_builtinMu);
    return g_builtin;
}

std::filesystem::path GifClips::folder() const {
    if (const auto stored = S().text(lights_.key("folder"))) return std::filesystem::path(*stored);
    return platform::homeDir() / "Documents" / "Ovik" / "GIF";
}

std::shared_future<void> GifClips::scan() {
    platform::assertMainThread();
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    // Read here on the main thread, so the background job works on the folder that was set when
    // the scan was asked for.
    const std::filesystem::path dir = folder();
    GifScan::background([weak, dir, done] {
        std::vector<std::shared_ptr<const Effect>> builtin;
        {
            std::lock_guard g(g_builtinMu);
            // The lock stays held while listing, so two controllers that scan at once list the
            // built-in clips once and the second copies the result.
            if (!g_builtin) g_builtin = GifScan::list(platform::resDir() / "gifs").clips;
            builtin = *g_builtin;
        }
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);  // a folder we may not make is fine
        ClipList user = GifScan::list(dir);
        // A built-in clip wins over a user's file of the same name, readable or not:
        // Looks::fxKey() builds setting keys from the name, so twins would share one look.
        std::set<std::string> names;
        for (const auto& c : builtin) names.insert(c->name);
        std::erase_if(user.clips, [&](const auto& c) { return names.contains(c->name); });
        std::erase_if(user.unreadable, [&](const auto& u) { return names.contains(u.name); });
        platform::dispatchMain([weak, builtin = std::move(builtin), user = std::move(user)] {
            auto self = weak.lock();
            if (!self) return;
            self->clips.effects = builtin;
            self->clips.effects.insert(self->clips.effects.end(), user.clips.begin(),
                                       user.clips.end());
            // Also the index of the first user clip: with 3 built-in and 2 user clips, 0 to 2 are
            // built-in and 3 and 4 the user's.
            self->clips.builtinCount = builtin.size();
            self->clips.unreadable = user.unreadable;
            self->clips.scanned_ = true;
            if (self->pageBuilt()) {
                (void)self->clips.rethumb();
            } else {
                self->clips.thumbs.clear();
            }
            self->prepareMono();
            if (self->clips.resumeAfterScan_) {
                self->clips.resumeAfterScan_ = false;
                // A board already playing by now is left alone, and one stored as stopped stays
                // stopped.
                if (!self->player->state().playing() && !S().boolean(self->key("stopped"), false)) {
                    self->resume();
                }
            }
        });
        done->set_value();
    });
    return future;
}

std::shared_future<void> GifClips::rethumb() {
    platform::assertMainThread();
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    if (!lights_.pageBuilt()) {
        thumbs.clear();
        done->set_value();
        return future;
    }
    std::weak_ptr<Lights> weak = lights_.weak_from_this();
    // The job gets copies of the list, transform and size, so a scan that replaces effects
    // meanwhile does not touch what it draws.
    GifScan::background([weak, b = lights_.board, clips = effects, t = lights_.transform, done,
                         size = page::thumbSize()] {
        // A controller that went while this waited needs no pictures.
        if (weak.expired()) {
            done->set_value();
            return;
        }
        auto images = GifScan::thumbnails(*b, clips, t, size);
        platform::dispatchMain([weak, images = std::move(images)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->clips.thumbs = std::move(images);
            if (self->hooks.rebuildRows) self->hooks.rebuildRows(false);
        });
        done->set_value();
    });
    return future;
}

std::shared_future<void> GifClips::setFolder(const std::filesystem::path& dir) {
    platform::assertMainThread();
    // Stored before the scan, which reads the path back through folder().
    S().set(lights_.key("folder"), dir.string());
    return scan();
}

std::string GifClips::hintText() const {
    std::string path = folder().string();
    const std::string home = platform::homeDir().string();
    // The character after the home path must be a slash: with home /home/u, /home/u/GIF becomes
    // ~/GIF but /home/u2/GIF stays whole.
    if (!home.empty() && path.starts_with(home) &&
        (path.size() == home.size() || path[home.size()] == '/')) {
        path = "~" + path.substr(home.size());
    }
    return "文件夹: " + path;
}

std::string GifClips::hintTip() const {
    return folder().string() + "\n自己的 GIF / PNG(655×240,按键盘灯效模板)丢进去,点「重新扫描」";
}

}  // namespace ovik
