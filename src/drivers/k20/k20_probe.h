#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace ovik {

// The developer switch --k20-probe: a one-shot look at the K20 GT speaker's
// HID interfaces instead of the tray application. It lists them, counts
// what each reports for a while after one status request written by hand,
// asks a speaker link for three state blocks and reads one input report.
// Output goes to standard output, to the file named by PROBE_OUT, or with
// --to-file to k20probe.txt in the user's runtime folder.
//
// Exit status: 0 when the speaker answered, 1 when no speaker is attached
// (the whole report is printed all the same, and a last line says so), 2
// when it is attached but answered no query.
struct K20Probe {
    static constexpr const char* kOutVar = "PROBE_OUT";
    static constexpr const char* kFileName = "k20probe.txt";
    static constexpr double kListenSeconds = 2.0;

    // Runs the probe, writing its lines to `out`.
    static int run(std::ostream& out, double listenSeconds = kListenSeconds);
};

// The switch body: picks the output as above, then runs the probe.
int k20ProbeSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
