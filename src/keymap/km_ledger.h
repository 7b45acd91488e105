#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keymap/km_config.h"
#include "keymap/km_mapping.h"
#include "keymap/km_planner.h"

namespace ovik {

namespace platform {
class KeyMappingStore;
}

// One keyboard service present now.
struct KMService {
    uint64_t id = 0;
    std::string idText;  // lower-case hexadecimal, "?" without an id
    KMDevice device;
};

// The program's pairs in the keyboards' system key mappings and the records
// that let it take them back: which pairs are ours ("keymap.owned"), what
// they displaced ("keymap.displaced"), every trigger key ever used
// ("keymap.trigEver") and the trigger keys handed out last
// ("keymap.triggers"), all in the settings store. It writes the pairs a plan
// wants into each keyboard, reads them back, and at quit takes them out and
// puts back what they displaced. Main thread (and the quit).
class KMLedger {
  public:
    // The store is the process's installed one when null.
    explicit KMLedger(std::shared_ptr<platform::KeyMappingStore> mappings);
    KMLedger(const KMLedger&) = delete;
    KMLedger& operator=(const KMLedger&) = delete;

    const std::shared_ptr<platform::KeyMappingStore>& mappings() const { return mappings_; }
    // The keyboards of `store` now, which scans the input devices; none in
    // a snapshot run. Any thread.
    static std::vector<KMService> services(const platform::KeyMappingStore& store);

    // What the ledger tells of its work outside itself; every member may
    // stay empty but `now`.
    struct Timing {
        std::function<double()> now;  // seconds on a monotonic clock
        // A mapping write took `ms`; a refused mapping was not rewritten.
        std::function<void(double ms)> wrote;
        std::function<void()> skippedRewrite;
    };

    // What one pass over the keyboards wrote and found, for the apply's
    // report.
    struct Pass {
        std::map<std::string, std::vector<std::string>> profileLines;
        std::vector<std::string> changeLines;
        std::vector<std::string> detailLines;
        bool written = false;
        bool swaps = false;  // a keyboard present got plain swaps of ours
    };

    // The trigger keys handed out last, which every key keeps while it can.
    const KMAllocation& trigMemory() const { return trigMemory_; }
    void rememberAllocation(const KMAllocation& alloc);
    // "keymap.owned" records pairs of ours in some keyboard.
    bool hasOwnedPairs() const;

    // Writes into every service the pairs `planner` wants of it under
    // `alloc` (none while remapping is not `active`; no plain swaps unless
    // `trusted`), keeping what other software put there, reads them back
    // and rewrites once when they do not match; a `quiet` pass leaves a
    // service alone that refused the same pairs before.
    void servicePass(const KMPlanner& planner, bool active, bool trusted, const KMAllocation& alloc,
                     bool quiet, const std::vector<KMService>& services, const Timing& timing,
                     Pass& pass);
    // Takes the program's pairs out of every service (all of them when
    // `clearOnQuit`, else only those onto triggers) and puts back what they
    // displaced; pairs a service keeps after a retry stay recorded as ours.
    void handBack(const std::vector<KMService>& services, bool clearOnQuit, const Timing& timing);

  private:
    using Pair = KMMapping::Pair;
    using PairDict = std::map<std::string, std::vector<Pair>>;
    struct Sweep;
    std::set<int64_t> noteTriggers(const std::vector<int64_t>& used, const PairDict& owned);
    // One service of a pass: what `w` wants of it written, read back, and
    // recorded in `sw`.
    void writeService(const KMService& svc, const KMPlanner::Wanted& w, bool quiet,
                      const Timing& timing, Sweep& sw, Pass& pass);
    // Reads back what was written, rewrites once when it does not match;
    // what the service holds after.
    std::vector<Pair> verifyService(const KMService& svc, const KMPlanner::Wanted& w,
                                    const std::vector<Pair>& ownedPairs, const std::string& sig,
                                    const std::optional<std::set<int64_t>>& ever,
                                    const Timing& timing, Pass& pass);
    std::vector<Pair> readMapping(uint64_t id) const;
    void writeMapping(uint64_t id, const std::vector<Pair>& pairs, const Timing& timing) const;

    std::shared_ptr<platform::KeyMappingStore> mappings_;
    KMAllocation trigMemory_;
    // Services whose read-back still differed after a rewrite, by id text:
    // the signature of the pairs they refused.
    std::map<std::string, std::string> verifyFailed_;
};

}  // namespace ovik
