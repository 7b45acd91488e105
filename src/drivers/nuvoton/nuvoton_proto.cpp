/*
 * Builds and checks the fixed-size reports of the lighting protocol and converts between their
 * bytes and the program's frames and texts, with no device access and no state. A sender builds a
 * report and passes it through allowed(), which judges the finished bytes alone and does not rely
 * on how they were made.
 */
#include "drivers/nuvoton/nuvoton_proto.h"

#include <QString>
#include <algorithm>

namespace ovik::NuvotonProto {

std::optional<Report> build(uint8_t command, uint8_t bank, uint8_t index,
                            std::span<const uint8_t> data) {
    if (data.size() > maxData) return std::nullopt;
    // Zeroed first, because allowed() demands a zero byte 3 and zeros after the data.
    Report r{};
    r[0] = reportId;
    r[commandAt] = command;
    r[bankAt] = bank;
    r[indexAt] = index;
    r[lengthAt] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), r.begin() + dataAt);
    return r;
}

namespace {

bool zero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

bool allowed(std::span<const uint8_t> report) {
    if (report.size() != reportSize || report[0] != reportId || report[3] != 0) return false;
    const uint8_t cmd = report[commandAt], bank = report[bankAt], idx = report[indexAt];
    const size_t n = report[lengthAt];
    // The length is bounded before it is used as an offset, since a subspan beyond the end is
    // undefined.
    if (n > maxData || !zero(report.subspan(dataAt + n))) return false;
    switch (cmd) {
        case realTime:
            return bank == 0 && idx == 0 && n == 1 &&
                   (report[dataAt] == realTimeOn || report[dataAt] == realTimeOff);
        case colourBlock:
            if (bank == 0) {
                // Checked first so that the subtraction below cannot pass the end of the LED
                // buffer; the minimum lets the last block be shorter.
                if (idx >= blocks) return false;
                return n == std::min(blockBytes, ledBytes - blockBytes * idx);
            }
            if (bank == blackBank) {
                if (idx == 0) return n == blackFirstBytes && zero(report.subspan(dataAt, n));
                if (idx == 1) return n == blackSecondBytes && zero(report.subspan(dataAt, n));
            }
            return false;
        case modelQuery:
            return bank == 0 && idx == 0 && n == 0;
        default:
            return false;
    }
}

void fillLeds(const Frame& frame, const ExtraLeds& extra, std::vector<uint8_t>& out) {
    // Clearing the reused buffer keeps LEDs beyond a short frame dark instead of showing the
    // previous picture.
    out.assign(ledBytes, 0);
    std::copy_n(frame.begin(), std::min(frame.size(), ledBytes), out.begin());
    for (const auto& [led, slot] : extra) {
        if (slot < 0 || led < 0) continue;
        // Only whole colours are copied: LED 131 ends at byte 396 and fits, LED 132 is skipped.
        // The source is the frame, not the buffer, so one pair never picks up what another wrote.
        if (size_t(slot) * 3 + 3 > frame.size() || size_t(led) * 3 + 3 > ledBytes) continue;
        std::copy_n(frame.begin() + std::ptrdiff_t(3 * slot), 3,
                    out.begin() + std::ptrdiff_t(3 * led));
    }
}

std::optional<std::string> modelText(std::span<const uint8_t> reply) {
    if (reply.size() < modelReplyMin || reply[commandAt] != modelQuery || reply[indexAt] != 0)
        return std::nullopt;
    const auto text = reply.subspan(modelTextAt);
    // Without a zero byte the text runs to the end of the reply.
    const auto end = std::find(text.begin(), text.end(), uint8_t(0));
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(text.data()),
                                        qsizetype(end - text.begin()));
    return s.toStdString();
}

}  // namespace ovik::NuvotonProto
