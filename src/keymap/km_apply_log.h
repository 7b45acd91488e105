#pragma once

#include <optional>
#include <string>
#include <vector>

#include "keymap/km_config.h"
#include "keymap/km_ledger.h"
#include "keymap/km_mapping.h"
#include "keymap/km_planner.h"

namespace ovik {

// An apply carried out and waiting for the tap's answer to be reported.
struct KMOutcome {
    std::string reason;
    bool quiet = true;
    KMAllocation alloc;
    KMLedger::Pass pass;
    std::vector<KMIssue> issues;
    // The profiles as they were applied: a later change must not show in
    // this apply's report.
    std::vector<KMProfile> profiles;
    std::string blocked;  // why remapping could not run, before the tap's answer
    bool accessChecked = false;
    double mainMs = 0;                    // main-thread time of the apply itself
    std::optional<std::string> tapError;  // the tap's answer, once it came
};

// The log of the applies: what each wrote, which keys do not work and why,
// and each profile's trigger table. A quiet apply that wrote nothing and
// found what the one before found says nothing again. Main thread.
class KMApplyLog {
  public:
    // The last apply's reason and what came of it, in a line.
    const std::string& lastApply() const { return lastApply_; }
    // Logs `o` now that the tap answered (`tapError`, empty when it runs).
    void write(const KMOutcome& o, const std::string& tapError, const KMPlanner& planner);

  private:
    std::string lastApply_;
    std::string lastIssueSig_;
    std::string lastTableSig_;
};

}  // namespace ovik
