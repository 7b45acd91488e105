#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/key_map.h"
#include "drivers/common/link_time.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/template_map.h"
#include "platform/hid/hid_service.h"

namespace ovik {

struct NuvotonIds {
    int vid = 0;
    int pid = 0;
};

// The CMK87: a Nuvoton-chip tenkeyless that reports model "K217". In Mac mode
// it shares its ids with the FL980 (model "K220"); the model text tells them
// apart.
namespace CMK87 {

// The product name of the vendor interface (also the catalogue entries'
// product filter).
inline constexpr const char* product = "Gaming Keyboard";
inline constexpr NuvotonIds mac{0x05AC, 0x024F};
inline constexpr NuvotonIds win{0x0416, 0xC345};

const KeySlots& keys();
const ExtraLeds& extra();

// Whether a found interface is the asking board's keyboard.
using Accept = std::function<bool(const platform::HidDeviceRef&)>;

// Every vendor lighting interface with these ids whose product name is
// exactly "Gaming Keyboard".
std::vector<platform::HidDeviceRef> vendorIfaces(int vid, int pid);
// The first of them that `accept` takes (any, when empty); null when there
// is none.
platform::HidDeviceRef vendorIface(int vid, int pid, const Accept& accept = {});

// The CMK87's interface: the first vendor interface whose keyboard says
// "K217" (or nothing). In Mac mode an FL980 may sit on the same ids; each
// board looks at every keyboard there for its own model.
platform::HidDeviceRef iface(int vid, int pid, LinkTime& time);
// iface() finds one.
bool isPresent(int vid, int pid);
bool isPresent(int vid, int pid, LinkTime& time);

// Gives every plugged-in Nuvoton keyboard its own effect back, on handles of
// its own: the CMK87 and FL980 ids, and the ids of every generic board a
// link was made for.
void restoreOnboard();

// Called by every link when it is made: the first call enrols the family's
// one quit hand-back, restoreOnboard() once fence() is closed and idle; a
// generic board's ids join the ones it restores.
void hookQuit(std::optional<std::pair<int, int>> genericIds);
// The link of log tag `tag` streams to the keyboard of registry id
// `registryId` and owes its hand-back under "<tag>.pendingBack": once the
// quit's hand-back reached that keyboard, nothing is owed there any more.
void noteOwed(uint64_t registryId, const std::string& tag);
// Every Nuvoton link writes its frames and releases through this fence.
const std::shared_ptr<WriteFence>& fence();
// Forgets the observer and the generic ids (tests only, after the quit
// notification's own reset).
void resetQuitHookForTesting();

}  // namespace CMK87

// The FL980: a Nuvoton-chip 98-key board that reports model "K220".
namespace FL980 {

inline constexpr NuvotonIds win{0x0416, 0xB23C};  // in Mac mode it uses CMK87::mac

const KeySlots& keys();
const ExtraLeds& extra();

// The FL980's interface: the first vendor interface whose keyboard says
// "K220"; one that says nothing, only on the Windows vendor id.
platform::HidDeviceRef iface(int vid, int pid, LinkTime& time);
// iface() finds one.
bool isPresent(int vid, int pid);
bool isPresent(int vid, int pid, LinkTime& time);

}  // namespace FL980

namespace catalog {
const std::shared_ptr<const Board>& cmk87();
const std::shared_ptr<const Board>& cmk87win();
const std::shared_ptr<const Board>& fl980();
const std::shared_ptr<const Board>& fl980mac();
}  // namespace catalog

}  // namespace ovik
