#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

// One keyboard service as the remapping engine sees it. Two devices are the
// same when their keys are: the name takes no part.
struct KMDevice {
    int64_t vid = 0;
    int64_t pid = 0;
    int64_t loc = 0;  // the service's location id
    std::string name;

    // "%04X:%04X" of vendor and product id.
    std::string vp() const;
    // vp() + "@" + decimal location id: the device key.
    std::string key() const;
    bool operator==(const KMDevice& o) const { return key() == o.key(); }
};

// A key of a profile that needs a trigger: (profile id, HID usage).
struct KMNeed {
    std::string profile;
    int64_t usage = 0;
    bool operator==(const KMNeed&) const = default;
};

// Profile id -> (key usage -> trigger usage).
using KMAllocation = std::map<std::string, std::map<int64_t, int64_t>>;

// The spare function keys (F13..F20) that keys needing more than a swap are
// mapped onto, so that the event tap can recognise them.
namespace KMTrigger {

// F16..F20, then F13..F15: allocation order.
const std::vector<int64_t>& pool();
// F13..F15: PrtSc, ScrLk and Pause share their key codes, so those keys
// would fire the same actions.
const std::set<int64_t>& risky();

struct Allocated {
    KMAllocation assign;
    std::vector<KMNeed> overflow;  // needs without a trigger, in need order
};

// Gives every need a trigger, keeping remembered assignments where it can.
Allocated allocate(const std::vector<KMNeed>& needs, const KMAllocation& previous,
                   const std::vector<int64_t>& pool = KMTrigger::pool());
// "CapsLock→F16、F1→F17": one profile's table for the log.
std::string table(const std::map<int64_t, int64_t>& entry);
// Position in the pool; 99 for a usage outside it.
int poolIndex(int64_t usage);

}  // namespace KMTrigger

// System key-mapping pairs and the arithmetic that shares a keyboard's
// mapping with pairs other software put there.
namespace KMMapping {

// Keyboard usage page in bits 32..63.
inline constexpr int64_t page = 0x700000000;

struct Pair {
    int64_t src = 0;
    int64_t dst = 0;

    bool operator==(const Pair&) const = default;
    auto operator<=>(const Pair&) const = default;  // by src, then dst
    // "CapsLock→Esc"
    std::string display() const;
    // decimal src ":" decimal dst
    std::string signature() const;
};

// A keyboard-page pair from two usages.
inline Pair pair(int64_t srcUsage, int64_t dstUsage) {
    return Pair{page | srcUsage, page | dstUsage};
}

// Page 7 and the low 16 bits one of the pool's usages.
bool isTrigger(int64_t v);
// A trigger the program counts as its own: every pool usage when `triggers`
// is none, else the usages in the set.
bool ovikOwnsTrigger(int64_t v, const std::optional<std::set<int64_t>>& triggers);

struct Merged {
    std::vector<Pair> merged;
    std::vector<Pair> displaced;
    bool same = false;  // the merged mapping equals `cur` up to order
};

// The new mapping of one keyboard: foreign pairs kept (displaced ones put
// back where the program no longer maps their key), the program's own
// earlier pairs dropped, `mine` appended and winning over foreign pairs of
// the same source.
Merged merge(const std::vector<Pair>& cur, const std::vector<Pair>& mine,
             const std::vector<Pair>& owned, const std::vector<Pair>& displaced,
             const std::optional<std::set<int64_t>>& ovikTriggers);

struct Checked {
    std::vector<Pair> missing;  // wanted but not read back
    std::vector<Pair> wrong;    // read back onto our triggers against the plan
    bool ok() const { return missing.empty() && wrong.empty(); }
};

// Checks a mapping read back after a write; `plan` maps trigger usage -> the
// usage of the key that should be mapped onto it.
Checked verify(const std::vector<Pair>& readback, const std::vector<Pair>& mine,
               const std::map<int64_t, int64_t>& plan,
               const std::optional<std::set<int64_t>>& ovikTriggers);

// Stored form: [[src, dst], ...]; entries that are not two numbers dropped.
std::vector<Pair> pairs(const std::vector<std::vector<int64_t>>& stored);
std::vector<std::vector<int64_t>> stored(const std::vector<Pair>& pairs);

}  // namespace KMMapping

}  // namespace ovik
