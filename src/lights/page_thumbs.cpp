// The effect list's row pictures: kept per entry, drawn on one worker for
// every page, or at once where a picture must have them.
#include "lights/page_thumbs.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>

#include "boards/key_map.h"
#include "zones/custom_fx_store.h"
#include "effects/ambient_groups.h"
#include "effects/vendor/ipi_effects.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"

namespace ovik::page {

namespace {

// Held while the worker draws a thumbnail: a closing page, and the
// application as it ends, wait for the one being drawn and for no more, so
// that no drawing outlives what it reads.
std::mutex g_thumbDrawing;
std::atomic<bool> g_thumbsEnd{false};

}  // namespace

void waitForThumbDrawing() {
    std::lock_guard g(g_thumbDrawing);
}

namespace {

// One worker for every page's list thumbnails, apart from the clip queue so
// that a long GIF scan does not hold them up.
platform::SerialQueue& thumbQueue() {
    static platform::SerialQueue queue("ovik.thumbs");
    static const bool once = [] {
        qAddPostRoutine([] {
            g_thumbsEnd = true;
            waitForThumbDrawing();
        });
        return true;
    }();
    (void)once;
    return queue;
}

}  // namespace

ListThumbs::ListThumbs(Lights& owner, std::function<EffectList()> list,
                       std::function<void()> filled)
    : owner_(owner), list_(std::move(list)), filled_(std::move(filled)) {}

ListThumbs::~ListThumbs() {
    *stop_ = true;
}

void ListThumbs::stop() {
    *stop_ = true;
    waitForThumbDrawing();
}

QImage ListThumbs::of(const Row& row) {
    if (row.kind == Row::Kind::gif) {
        // Clip thumbnails are rendered off the GUI thread by the controller;
        // until then the line has none.
        const Effect* c = list_().clip(row);
        if (c == nullptr) return {};
        const auto it = owner_.clips.thumbs.find(c->url);
        return it == owner_.clips.thumbs.end() ? QImage() : it->second;
    }
    if (row.kind == Row::Kind::bar) {
        if (auto it = bars_.find(row.index); it != bars_.end()) return it->second;
        const BarEffect* b = list_().bar(row);
        if (b == nullptr || owner_.board->keys.empty()) return {};
        const QImage img =
            KeyMap::thumbnail(b->demo(owner_.board->keys), owner_.board->keys, thumbSize());
        bars_[row.index] = img;
        return img;
    }
    if (row.kind != Row::Kind::reactive) return {};
    if (auto it = reactive_.find(row.index); it != reactive_.end()) return it->second;
    const ReactiveEffect* e = list_().effect(row);
    if (e == nullptr) return {};
    ShowPtr show = showOf(*e);
    const QImage img = thumbImage(*e, show, *owner_.board, kThumbMoment, thumbSize());
    keep(row.index, img, std::move(show));
    return img;
}

void ListThumbs::keep(int64_t index, const QImage& image, ShowPtr show) {
    reactive_.insert_or_assign(index, image);
    if (show) {
        shownOf_.insert_or_assign(index, std::move(show));
    } else {
        shownOf_.erase(index);
    }
}

void ListThumbs::refreshShowNames() {
    const int v = LightShowStore::version();
    if (v == showByNameVer_) return;
    // def() walks the store for one name; a list asks for thousands.
    showByName_.clear();
    for (auto& d : LightShowStore::shows()) showByName_.try_emplace(d->name, d);
    showByNameVer_ = v;
}

ShowPtr ListThumbs::showOf(const ReactiveEffect& e) {
    const auto name = LightShowStore::displayName(e.name);
    if (!name) return nullptr;
    refreshShowNames();
    const auto it = showByName_.find(*name);
    if (it == showByName_.end()) return nullptr;
    return LightShowStore::effectName(*it->second) == e.name ? it->second : nullptr;
}

QImage ListThumbs::forLine(const Row& row) {
    if (row.kind != Row::Kind::reactive || now_) return of(row);
    if (const auto it = reactive_.find(row.index); it != reactive_.end()) return it->second;
    if (pending_.insert(row.index).second) wanted_.push_back(row.index);
    return {};
}

QImage ListThumbs::kept(int64_t index) const {
    const auto it = reactive_.find(index);
    return it == reactive_.end() ? QImage() : it->second;
}

bool ListThumbs::storesMoved() const {
    return CustomFxStore::shared().version() != customVer_ ||
           LightShowStore::version() != showVer_;
}

void ListThumbs::followStores() {
    const int cv = CustomFxStore::shared().version(), sv = LightShowStore::version();
    if (cv == customVer_ && sv == showVer_) return;
    customVer_ = cv;
    showVer_ = sv;
    const auto stored = static_cast<int64_t>(LightsCatalog::allReactives().size());
    // A show never changes once stored, and neither does its picture: a
    // picture stays, at its entry's new place, while the show its entry
    // plays now is the one it was drawn of. A full store's import moves
    // thousands of entries and brings a few hundred.
    std::map<int64_t, QImage> moved;
    std::map<int64_t, ShowPtr> movedOf;
    const EffectList l = list_();
    entries_ = l.ownedReactives();
    if (!shownOf_.empty()) {
        refreshShowNames();
        for (const auto& [i, show] : shownOf_) {
            const auto pic = reactive_.find(i);
            if (pic == reactive_.end()) continue;
            // The show its entry plays now is the one found by its name.
            const auto now = showByName_.find(show->name);
            if (now == showByName_.end() || now->second != show) continue;
            const auto to = l.rowNamed(LightShowStore::effectName(*show));
            if (!to || to->index < stored) continue;
            moved.emplace(to->index, pic->second);
            movedOf.emplace(to->index, show);
        }
    }
    std::erase_if(reactive_, [stored](const auto& kv) { return kv.first >= stored; });
    reactive_.merge(moved);
    shownOf_ = std::move(movedOf);
    std::erase_if(pending_, [stored](int64_t i) { return i >= stored; });
    ++gen_;
}

void ListThumbs::queue() {
    if (wanted_.empty()) return;
    const EffectList l = list_();
    struct Work {
        int64_t index;
        // The entry in the list the worker holds on to; else a copy, the
        // list being the caller's, which may go before the worker is done. A
        // full store's shows are thousands of entries of several KB each:
        // copying them held the page on every store change.
        const ReactiveEffect* effect;
        std::optional<ReactiveEffect> copy;
        ShowPtr show;  // a light show's definition: its thumbnail is its composite
    };
    const auto held = l.ownedReactives();
    const bool shared = held != nullptr || l.indexesCatalogue();
    std::vector<Work> work;
    for (const int64_t i : std::exchange(wanted_, {})) {
        if (const ReactiveEffect* e = l.effect(Row::reactive(i))) {
            Work w{i, shared ? e : nullptr, std::nullopt, showOf(*e)};
            if (!shared) w.copy.emplace(*e);
            work.push_back(std::move(w));
        } else {
            pending_.erase(i);
        }
    }
    auto done = std::make_shared<std::promise<void>>();
    drawn_ = done->get_future().share();
    thumbQueue().async([this, stop = stop_, board = owner_.board, work = std::move(work), held,
                        done, gen = gen_, size = thumbSize()] {
        // Handed over in small batches so that the first lines fill in soon.
        constexpr size_t kBatch = 16;
        std::vector<Drawn> images;
        for (size_t n = 0; n < work.size(); ++n) {
            {
                std::lock_guard g(g_thumbDrawing);
                if (*stop || g_thumbsEnd) break;
                const Work& w = work[n];
                images.push_back({w.index,
                                  thumbImage(w.copy ? *w.copy : *w.effect, w.show, *board,
                                             kThumbMoment, size),
                                  w.show});
            }
            if (images.size() == kBatch || n + 1 == work.size()) {
                // The page closes on the main thread, so the flag read there
                // tells whether it is still open.
                platform::dispatchMain([this, stop, gen, images = std::exchange(images, {})] {
                    if (!*stop) take(images, gen);
                });
            }
        }
        // A picture is of one moment: the simulations its shows ran are not
        // stepped again, so their canvases (hundreds of KB each) go now
        // rather than stay with this queue's thread for good.
        IpiCore::Runs::mine().runs.clear();
#if defined(__GLIBC__)
        // The drawing's scratch is freed in pieces all over this thread's
        // heap, which keeps the pages; they go back to the system once the
        // batch is done (a page of pictures is several MB).
        (void)::malloc_trim(0);
#endif
        done->set_value();
    });
}

void ListThumbs::take(const std::vector<Drawn>& images, uint64_t gen) {
    const auto stored = static_cast<int64_t>(LightsCatalog::allReactives().size());
    for (const auto& d : images) {
        // A picture asked for before a store changed may be of an entry that
        // now sits elsewhere.
        if (d.index >= stored && gen != gen_) continue;
        pending_.erase(d.index);
        keep(d.index, d.image, d.show);
    }
    filled_();
}

std::shared_future<void> ListThumbs::drawn() const {
    if (drawn_.valid()) return drawn_;
    std::promise<void> none;
    none.set_value();
    return none.get_future().share();
}

QSize thumbSize() {
    constexpr double kShownW = 72, kShownH = 26;
    const double ratio = qGuiApp != nullptr ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    return {static_cast<int>(std::ceil(kShownW * ratio)),
            static_cast<int>(std::ceil(kShownH * ratio))};
}

QImage thumbImage(const ReactiveEffect& e, const ShowPtr& show, const Board& board, double moment,
                  QSize size) {
    // A show has no one moment that stands for it: its picture samples its
    // segments. Any other look shows one still moment, the same for every
    // opening.
    const Frame f = show ? LightShowStore::compositeFrame(*show, board.keys, board.id)
                         : demoFrame(e, board.keys, moment);
    return KeyMap::thumbnail(f, board.keys, size);
}

}  // namespace ovik::page
