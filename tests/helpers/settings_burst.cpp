// Writes settings in bursts until it is killed, for the settings store's
// kill test: each burst sets every key to the burst's round, then writes the
// file and says one byte on standard output.
//
//   ovik_settings_burst <file> <keys> <first round>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files/settings.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int keys = std::atoi(argv[2]);
    long round = std::atol(argv[3]);
    auto s = ovik::platform::makeIniSettings(argv[1]);
    // About the size of a user's settings file: a few hundred lines.
    const std::string padding(150, '=');
    for (;; ++round) {
        const std::string value = "round " + std::to_string(round) + " " + padding;
        for (int k = 0; k < keys; ++k) s->set("burst.k" + std::to_string(k), value);
        s->set("burst.count", keys);
        if (!s->flush(10)) return 1;
        if (::write(STDOUT_FILENO, "x", 1) != 1) return 1;
    }
}
