#include "lights/gif_scan.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "boards/key_map.h"
#include "boards/white_level.h"
#include "platform/files/bounded_file.h"
#include "platform/threads/serial_queue.h"

namespace ovik::GifScan {

namespace {

// What a listed file was when it was loaded, so an unchanged file is not
// decoded again.
struct Cached {
    uintmax_t size = 0;
    std::filesystem::file_time_type mtime;
    std::shared_ptr<const Effect> clip;
};

std::mutex g_cacheMu;  // guards g_cache
std::map<std::string, Cached> g_cache;
// More entries than this and the cache starts over.
constexpr size_t kCacheCap = 4 * kMaxClips;

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Compares two digit runs by value: leading zeros dropped, then length, then
// digits. 0 when equal.
int compareNumber(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Natural comparison without the byte tie-break; 0 when equal by it.
int naturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ie = i;
            size_t je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            if (int c = compareNumber(a.substr(i, ie - i), b.substr(j, je - j)); c != 0) return c;
            i = ie;
            j = je;
            continue;
        }
        const auto ca = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(a[i])));
        const auto cb = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b[j])));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

struct Candidate {
    std::string fileName;
    std::filesystem::path path;
};

bool candidateLess(const Candidate& a, const Candidate& b) {
    return naturalLess(a.fileName, b.fileName);
}

std::shared_ptr<const Effect> loadCached(const std::filesystem::path& path, std::string& reason) {
    if (const auto problem = platform::checkBoundedFile(path, platform::fileCap::gifClip)) {
        reason = platform::describe(*problem);
        return nullptr;
    }
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    const auto mtime = std::filesystem::last_write_time(path, ec);
    const std::string key = path.string();
    if (!ec) {
        std::lock_guard g(g_cacheMu);
        const auto it = g_cache.find(key);
        if (it != g_cache.end() && it->second.size == size && it->second.mtime == mtime) {
            return it->second.clip;
        }
    }
    auto clip = Effect::load(path);
    if (!clip) {
        reason = "不是能读的 GIF 动图";
        return nullptr;
    }
    if (!ec) {
        std::lock_guard g(g_cacheMu);
        if (g_cache.size() >= kCacheCap) g_cache.clear();
        g_cache[key] = Cached{size, mtime, clip};
    }
    return clip;
}

}  // namespace

bool isClipFile(std::string_view fileName) {
    if (fileName.empty() || fileName.front() == '_') return false;
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string ext = lowerAscii(fileName.substr(dot + 1));
    return ext == "gif" || ext == "png";
}

bool naturalLess(std::string_view a, std::string_view b) {
    const int c = naturalCompare(a, b);
    if (c != 0) return c < 0;
    return a < b;
}

ClipList list(const std::optional<std::filesystem::path>& folder) {
    ClipList out;
    if (!folder) return out;
    std::error_code ec;
    std::filesystem::directory_iterator it(*folder, ec);
    if (ec) return out;

    // Keep the first kMaxClips names in order: a heap whose top is the last
    // of those kept, so a folder of any size costs at most kMaxClips entries.
    std::vector<Candidate> kept;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string fileName = it->path().filename().string();
        if (!isClipFile(fileName)) continue;
        Candidate c{fileName, it->path()};
        if (kept.size() < kMaxClips) {
            kept.push_back(std::move(c));
            std::push_heap(kept.begin(), kept.end(), candidateLess);
        } else {
            out.truncated = true;
            if (!candidateLess(c, kept.front())) continue;
            std::pop_heap(kept.begin(), kept.end(), candidateLess);
            kept.back() = std::move(c);
            std::push_heap(kept.begin(), kept.end(), candidateLess);
        }
    }
    std::sort_heap(kept.begin(), kept.end(), candidateLess);

    for (const Candidate& c : kept) {
        std::string reason;
        if (auto clip = loadCached(c.path, reason)) {
            out.clips.push_back(std::move(clip));
        } else {
            out.unreadable.push_back({c.path.stem().string(), c.path.string(), reason});
        }
    }
    return out;
}

std::map<std::string, QImage> thumbnails(const Board& board,
                                         const std::vector<std::shared_ptr<const Effect>>& clips,
                                         const Transform& transform, QSize size) {
    std::map<std::string, QImage> out;
    for (const auto& clip : clips) {
        std::vector<Frame> frames = clip->sample(transform, board.keys, true);
        Frame frame = frames.empty() ? Frame{} : std::move(frames.front());
        if (board.mono) frame = whiteFrame(frame);
        out[clip->url] = KeyMap::thumbnail(frame, board.keys, size);
    }
    return out;
}

namespace {

// One queue for every board: scans of the same folder follow each other and
// meet the cache, and at most one clip is decoded at a time. It is closed
// while the application still exists: its work draws thumbnails, which the
// painter can no longer do once the application has gone.
std::mutex g_queueMu;  // guards g_queue and g_closesWithApp
std::unique_ptr<platform::SerialQueue> g_queue;
std::atomic<bool> g_closing{false};
bool g_closesWithApp = false;  // guarded by g_queueMu

void closeQueue() {
    g_closing = true;
    std::unique_ptr<platform::SerialQueue> queue;
    {
        std::lock_guard g(g_queueMu);
        queue = std::move(g_queue);
    }
    // Waits for the work under way; what is still queued sees the closing
    // and does nothing.
    queue.reset();
}

}  // namespace

void background(std::function<void()> fn) {
    std::lock_guard g(g_queueMu);
    if (g_closing) return;
    if (!g_queue) {
        g_queue = std::make_unique<platform::SerialQueue>("ovik.gifs");
        // Without an application (a tool, a test) the work under way is
        // waited for when the process ends, before the statics it reads go.
        static const bool registered = std::atexit(closeQueue) == 0;
        (void)registered;
    }
    // An application made after the queue closes it too, before it goes.
    if (!g_closesWithApp && QCoreApplication::instance() != nullptr) {
        g_closesWithApp = true;
        qAddPostRoutine(closeQueue);
    }
    g_queue->async([fn = std::move(fn)] {
        if (!g_closing) fn();
    });
}

}  // namespace ovik::GifScan
