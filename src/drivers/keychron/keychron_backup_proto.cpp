/*
 * Turns a KeychronBackup into a finished list of output reports without touching a device.
 * Commands are added in a fixed order and parts that are unset are left out, so a partial backup
 * gives a shorter list.
 */
#include "drivers/keychron/keychron_backup_proto.h"

#include <algorithm>
#include <span>

#include "drivers/keychron/keychron_proto.h"

namespace ovik::Keychron {

std::vector<uint8_t> brightnessCommand(int level) {
    // Capping before the addition keeps 255 from wrapping to 0: 254 and 255 both go out as 255.
    return {0x07, 0x03, 0x01, uint8_t(std::min(level, 254) + 1)};
}

std::vector<OwedReport> owedReports(const KeychronBackup& backup, int leds, bool black,
                                    int outLen) {
    using Bytes = KeychronBackup::Bytes;
    std::vector<OwedReport> out;
    if (!backup.colours) return out;
    const auto add = [&](const Bytes& cmd) {
        Bytes report(size_t(outLen), 0);
        // A command longer than the report is cut to fit.
        std::copy_n(cmd.begin(), std::min(cmd.size(), report.size()), report.begin());
        out.push_back(
            {.type = platform::HidReportType::output, .id = 0, .bytes = std::move(report)});
    };
    // As the hand-back writes them, in its order.
    const Bytes& colours = *backup.colours;
    // Colours for another LED count are skipped whole, yet the parts below still go out.
    if (int(colours.size() / 3) == leds) {
        for (int s = 0; s < leds; s += 9) {
            const int n = std::min(9, leds - s);
            add(colourPacket(s, n, std::span(colours).subspan(size_t(s) * 3, size_t(n) * 3)));
        }
    }
    if (backup.regions) {
        for (int s = 0; s < leds; s += 28) {
            const int n = std::min(28, leds - s);
            // Stops at the first packet the table cannot fill: 40 entries for 84 LEDs give one
            // packet of 28.
            if (backup.regions->size() < size_t(s + n)) break;
            add(regionPacket(s, n, *backup.regions));
        }
    }
    if (backup.lists) {
        for (int g = 0; g < 2; ++g) {
            const Bytes& list = (*backup.lists)[size_t(g)];
            // A short list is skipped on its own; the other one is still sent.
            if (list.size() < 40) continue;
            for (const Bytes& packet : listPackets(g, list)) add(packet);
        }
    }
    if (backup.type && *backup.type != 0) add({0xA8, 0x08, *backup.type});
    const uint8_t mode = black ? mixedEffect : perKeyEffect;
    if (backup.effect && *backup.effect != mode) add({0x07, 0x03, 0x02, *backup.effect});
    if (backup.brightnessOwed && backup.brightness) add(brightnessCommand(*backup.brightness));
    return out;
}

}  // namespace ovik::Keychron
