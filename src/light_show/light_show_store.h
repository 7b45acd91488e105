#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "light_show/show_def.h"
#include "platform/files/store_damage.h"

namespace ovik {

namespace platform {
class Clock;
}

// The playback state of one show in one place (a board, or a zone of a zoned
// effect on a board): its plan, the next plan, its time in the plan and its
// generator. Touched only under the store's run lock.
class ShowRun {
  public:
    ShowRun(ShowPtr def, uint64_t seed);

    void advance(double dt);
    ShowCore::At state() const;
    void rebind(ShowPtr def);

    ShowPtr def;
    ShowCore::Plan cur;
    ShowCore::Plan next;
    double T = 0;
    double lastNow = 0;
    const uint64_t seed;
    ShowCore::Rng rng;

  private:
    ShowCore::Plan nextOf(const ShowCore::Plan& p);
};

// The single keeper of light shows: the nine built-in shows and the shows
// the user saved (with their changed versions of built-in ones), kept as one
// JSON document in a file of the data folder. It names and makes the effects
// that play shows, keeps the running clock of every board and zone that plays
// one, and builds their thumbnails. Any thread.
//
// Writes: every change lands in memory at once and reaches the file on the
// store's queue ("ovik.shows"), one atomic write of the whole document for
// the latest list (changes made while a write runs fold into the next). The
// lock of the list is never held across file I/O. A change that would make
// the file larger than maxFileBytes is refused before anything changes.
namespace LightShowStore {

inline constexpr const char* prefix = "灯光秀:";
inline constexpr const char* musicPrefix = "音乐灯光秀:";
inline constexpr const char* group = "灯光秀";
inline constexpr const char* musicGroup = "音乐灯光秀";
inline constexpr const char* newKey = "灯光秀";
inline constexpr const char* musicNewKey = "音乐灯光秀";
inline constexpr const char* addRow = "＋ 新建灯光秀";
inline constexpr const char* musicAddRow = "＋ 新建音乐灯光秀";
inline constexpr const char* zoneRunKey = "ovik.showZoneRun";

// The largest store file, in bytes. The reader refuses a larger file and the
// writer never makes one. A show file read for an import is at most
// ShowShare::maxBytes, and its shows take about as many bytes here, so four
// such files fit into an empty store.
inline constexpr size_t maxFileBytes = size_t{8} << 20;

// The settings key the shows were kept under before they had a file of their
// own: "lights.shows", or the value of OVIK_SHOWS_KEY, settled at first use.
// Shows found there move to the file at the first start that finds them.
const std::string& key();
// The store file: "shows.json" in the data folder; with OVIK_SHOWS_KEY, a
// file named after that key (a store of its own for tests and self-tests).
std::filesystem::path file();
int version();

// How damaged store files are named in the registry of StoreFile.
inline constexpr const char* damageKey = "shows";
inline constexpr const char* damageWhat = "灯光秀";

std::vector<ShowPtr> shows();
std::vector<std::shared_ptr<ShowDef>> savedShows();
std::set<std::string> names();
const std::set<std::string>& builtinNames();
std::shared_ptr<ShowDef> newDef(bool music);
std::string title(const std::string& effectName);

ShowPtr def(const std::optional<std::string>& name);
std::shared_ptr<ShowDef> builtinDefault(const std::string& name);
bool modified(const std::string& name);
std::optional<std::string> displayName(const std::optional<std::string>& effectName);
std::string effectName(const ShowDef& d);
std::string effectName(const std::string& showName);
bool isMusic(const std::string& name);
std::string kindName(bool music);

// The name the show now stands under; none when it did not fit (the store
// is full: nothing changed, and fullText() says so).
std::optional<std::string> put(const ShowDef& d, const std::optional<std::string>& replacing);
// Why put() took nothing.
std::string fullText();
void restore(const std::string& name);
void remove(const std::string& name);

// Copies of the shows stored as new user shows under free names, in one
// save. The shows that fit come in, in order; from the first one that would
// pass the file's limit on, none does.
struct AddOutcome {
    std::vector<std::string> names;  // of the stored ones, in order
    size_t refused = 0;              // how many did not fit
};
AddOutcome addShows(const std::vector<std::shared_ptr<ShowDef>>& shows);
// What an import says when the store was full: how many came in, how many
// did not.
std::string fullText(size_t stored, size_t refused);

// Reads the store file on the store's queue, so that the GUI thread never
// reads it: the program calls this once at the start, before any window
// asks for a show. Without it the file is read at its first use, on the
// thread of that use (tests, tools).
void load();

// Work for the store's queue (imports and exports), run in order with the
// writes: the caller posts and is told the outcome by its own means.
void post(std::function<void()> fn);
// Waits until every change made so far is in the file, or its write failed;
// why it failed, none when it went well. For quit, self-tests and tests;
// on the store's queue it writes in place.
std::optional<std::string> flush();
// Why the last write of the file failed; none when it went well.
std::optional<std::string> writeProblem();
// The damaged store file the user has not met yet (the registry's note).
std::optional<StoreFile::UnseenDamage> damage();

// Called (outside the store's lock) when a show was saved under a new name,
// with the old and new effect names: the zoned effects follow it.
void setRenameHook(std::function<void(const std::string& from, const std::string& to)> hook);

// The effects a light show (music show) may play, by name, and grouped for
// choosing.
const std::map<std::string, ReactiveEffect>& pickable(bool music);
struct CatalogGroup {
    std::string group;
    std::vector<std::string> names;
};
const std::vector<CatalogGroup>& catalog(bool music);

ReactiveEffect make(const ShowDef& d);
std::vector<ReactiveEffect> effects();
std::vector<ReactiveEffect> merged(const std::vector<ReactiveEffect>& list, int key);
std::optional<ReactiveEffect> zoneEffect(const std::string& name);

// The zone a show effect renders in on this thread (set by the zoned effects
// around each show zone); none outside zones.
void setZoneRun(std::optional<std::string> zone);
const std::optional<std::string>& zoneRun();

std::vector<std::string> runKeys();
void restart(const std::string& boardId);
// The status line of the board's show.
std::optional<std::string> status(const std::string& boardId,
                                  const std::optional<ReactiveEffect>& effect,
                                  std::optional<int> solo);
// One still frame that stands for the show in thumbnails.
Frame compositeFrame(const ShowDef& d, const KeySlots& keys, const std::string& board);

// Tests: the wall clock that decides whether two starts share a seed (null:
// the system clock); a new start (every write done, everything in memory
// forgotten, the file read again at the next use); and a new start on an
// empty store (the file removed too).
void setWallClockForTesting(platform::Clock* clock);
void restartForTesting();
void resetForTesting();

}  // namespace LightShowStore

}  // namespace ovik
