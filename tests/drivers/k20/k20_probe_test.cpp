// The speaker probe names what each open and transfer answered by a word:
// the result's name, or the errno an open left.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/k20/k20_link.h"
#include "drivers/k20/sim/sim_k20.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

using platform::HidResult;

// A new simulated speaker is built for each case, so a fault set in one cannot carry into the
// next.
TEST(K20ProbeLines, EveryOutcomeIsNamedByAWord) {
    struct Case {
        const char* name;
        std::function<void(sim::SimK20&)> fault;
        // These are looked for as substrings anywhere in the probe's output, so a case lists just
        // the lines its fault bears on, and their order goes unchecked. The request's bytes stay
        // the same in the failing cases: a refused write is still printed with what was to be
        // sent.
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"nothing fails",
         [](sim::SimK20&) {},
         {"open[0] rc=ok out=35\n", "open[1] rc=ok out=64\n",
          "SetReport rc=ok out=bc aa 01 00 01 00 01 00 00 00\n"}},
        {"the 35-byte interface does not open",
         [](sim::SimK20& s) { s.otherInterface()->failOpen(true); },
         {"open[0] rc=error out=35\n", "open[1] rc=ok out=64\n"}},
        {"the request times out",
         [](sim::SimK20& s) { s.device()->failWrites(HidResult::timeout, 1); },
         {"SetReport rc=timeout out=bc aa 01 00 01 00 01 00 00 00\n"}},
        {"the speaker is refused the request",
         [](sim::SimK20& s) { s.device()->failWrites(HidResult::error, 1); },
         {"SetReport rc=error out=bc aa 01 00 01 00 01 00 00 00\n"}},
        {"the speaker is gone",
         [](sim::SimK20& s) { s.device()->failWrites(HidResult::removed, 1); },
         {"SetReport rc=removed out=bc aa 01 00 01 00 01 00 00 00\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hid = platform::SimHid::create();
        // The simulated service must be in place before the probe runs, since the probe is handed
        // no service of its own.
        platform::ScopedHidService use{hid};
        sim::SimK20 speaker{*hid};
        c.fault(speaker);
        std::ostringstream out;
        (void)K20Probe::run(out, 0);
        const std::string text = out.str();
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        }
        // This covers the whole output, so a raw hex result on a line the case does not list also
        // fails.
        EXPECT_EQ(text.find("rc=0x"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace ovik
