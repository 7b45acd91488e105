#pragma once

// The small keyboard pictures of the effect list's rows. Drawing a few
// hundred of them would hold the page's opening, so a row's picture is asked
// for when its line is made and drawn on a worker; the picture of a clip
// comes from the controller, that of a bar effect is drawn at once. Main
// thread only, apart from the worker's drawing.

#include <QImage>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "light_show/show_def.h"
#include "lights/page_list.h"

namespace ovik {

class Lights;

namespace page {

class ListThumbs {
  public:
    // `list` is the list the rows index; `filled` runs on the main thread
    // each time pictures the worker drew came in.
    ListThumbs(Lights& owner, std::function<EffectList()> list, std::function<void()> filled);
    ~ListThumbs();
    ListThumbs(const ListThumbs&) = delete;
    ListThumbs& operator=(const ListThumbs&) = delete;

    // The row's picture, drawn now when it is not kept yet.
    QImage of(const Row& row);
    // The picture a line shows: a key-press or ambient entry's is asked of
    // the worker when it is not kept (null until it is drawn); the others
    // as of().
    QImage forLine(const Row& row);
    // The kept picture of a key-press or ambient entry; null when none is.
    QImage kept(int64_t index) const;
    // The entries after the catalogue are what the user made: their indices
    // change with the stores. After a store changed, the pictures of the
    // shows still stored as they were move to where their entries sit now;
    // the others go.
    void followStores();
    // The list whose entries the kept pictures are of, as of the last
    // followStores.
    const std::shared_ptr<const std::vector<ReactiveEffect>>& follows() const { return entries_; }
    // Whether the stores changed since the last followStores.
    bool storesMoved() const;
    // Hands the pictures asked for since the last call to the worker.
    void queue();
    // From now on every picture is drawn at once.
    void drawAtOnce() { now_ = true; }
    // Done once the pictures queued last are drawn (at once when none were).
    std::shared_future<void> drawn() const;
    // The page went away: the worker stops and the one picture it may be
    // drawing is waited for.
    void stop();

  private:
    struct Drawn {
        int64_t index;
        QImage image;
        ShowPtr show;  // the definition a show's picture is of
    };
    void take(const std::vector<Drawn>& images, uint64_t gen);
    // The definition of a light show's entry (its picture is the show's
    // composite frame), null for any other effect: the stored show of the
    // entry's name, looked up by name once per version of the store.
    ShowPtr showOf(const ReactiveEffect& e);
    void refreshShowNames();
    // Keeps a stored entry's picture and the show it is of.
    void keep(int64_t index, const QImage& image, ShowPtr show);

    Lights& owner_;
    std::function<EffectList()> list_;
    std::function<void()> filled_;
    std::map<int64_t, QImage> reactive_;
    // The list the kept pictures' indices are of.
    std::shared_ptr<const std::vector<ReactiveEffect>> entries_;
    // The show each kept picture of a stored entry is of.
    std::map<int64_t, ShowPtr> shownOf_;
    // The store's shows by name (the first of a name), for the store's
    // version; the names are those of the shows the map holds.
    std::unordered_map<std::string_view, ShowPtr> showByName_;
    int showByNameVer_ = -1;
    std::map<int64_t, QImage> bars_;
    // The stores' versions the stored entries' pictures were drawn for, and
    // a count that tells the worker's late answers for older entries apart.
    int customVer_ = -1, showVer_ = -1;
    uint64_t gen_ = 0;
    std::vector<int64_t> wanted_;  // asked for since the last queueing
    std::set<int64_t> pending_;    // asked for and not yet drawn
    bool now_ = false;
    std::shared_future<void> drawn_;
    // Set when the page closes: the worker stops and its results are dropped.
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// Returns once no list thumbnail is being drawn.
void waitForThumbDrawing();

// The picture of an entry on a board: a show's composite frame, else the
// look at `moment`.
QImage thumbImage(const ReactiveEffect& e, const ShowPtr& show, const Board& board, double moment,
                  QSize size);
// The pictures' size in device pixels: the largest place that shows them
// (the light show panel's 72 x 26) at the screens' pixel ratio, so that a
// page of some 300 entries keeps no larger copies than it draws.
QSize thumbSize();
// The moment of an effect its thumbnail shows, the same for every opening.
inline constexpr double kThumbMoment = 5001.2;

}  // namespace page
}  // namespace ovik
