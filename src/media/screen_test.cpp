/*
 * Keeps the screen meter wanted through thirty pauses, then prints one line about its reading and
 * a line of three colour bytes for each of five keys found in the first screen effect's frame. The
 * switch body supplies the shared meter, the system clock, a 0.1 s sleep and standard output.
 */
#include "media/screen_test.h"

#include <charconv>
#include <cmath>
#include <iostream>

#include "boards/key_map.h"
#include "effects/screen_looks.h"

namespace ovik {

namespace {

// Shortest text that reads back as the same value, independent of the locale. Whole numbers gain a
// ".0", so 3 prints as "3.0", while 0.5, exponent forms, infinities and NaN stay as they are.
std::string number(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

void screenTest(ScreenMeter& meter, platform::Clock& clock, const std::function<void()>& pause,
                std::ostream& out) {
    // The meter captures on its own queue; this thread only keeps it wanted.
    for (int i = 0; i < 30; ++i) {
        meter.touch();
        pause();
    }
    const ScreenFrame f = meter.read(clock.now());
    const Frame frame = screenEffects().front().render(0, {}, {}, 1.0, KeyMap::k99());
    const std::optional<std::string> problem = meter.problem();
    out << "problem: " << (problem ? *problem : std::string("无")) << "  格子 " << f.gw << "×"
        << f.gh << "  主色 (" << number(f.main.r) << ", " << number(f.main.g) << ", "
        << number(f.main.b) << ")  moving " << (meter.moving() ? "true" : "false") << "\n";
    for (const char* name : {"Esc", "Q", "G", "Space", "Enter"}) {
        for (const KeySlot& k : KeyMap::k99()) {
            if (k.name != name) continue;
            const size_t at = size_t(k.slot) * 3;
            // A slot takes three bytes, so slot 4 reads bytes 12 to 14. Keys with a negative slot
            // or one past the frame print nothing.
            if (k.slot >= 0 && at + 2 < frame.size()) {
                out << name << " " << int(frame[at]) << " " << int(frame[at + 1]) << " "
                    << int(frame[at + 2]) << "\n";
            }
            break;
        }
    }
}

int screenTestSwitchBody(const std::vector<std::string>&) {
    platform::Clock& clock = platform::Clock::system();
    screenTest(
        ScreenMeter::shared(), clock, [&clock] { clock.sleepFor(0.1); }, std::cout);
    std::cout.flush();
    return 0;
}

}  // namespace ovik
