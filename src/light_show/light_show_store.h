#pragma once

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
// JSON document in the user defaults. It names and makes the effects that
// play shows, keeps the running clock of every board and zone that plays one,
// and builds their thumbnails. Any thread.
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

// The user-defaults key of the document: "lights.shows", or the value of
// OVIK_SHOWS_KEY, settled at first use.
const std::string& key();
int version();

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

std::string put(const ShowDef& d, const std::optional<std::string>& replacing);
void restore(const std::string& name);
void remove(const std::string& name);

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

// The settings key a stored document that could not be read was moved to
// this run, to be named to the user; none when the document read well.
std::optional<std::string> damagedAside();

// Tests: the wall clock that decides whether two starts share a seed (null:
// the system clock), and forgetting every run and cached list and document.
void setWallClockForTesting(platform::Clock* clock);
void resetForTesting();

}  // namespace LightShowStore

}  // namespace ovik
