#include "k20/k20.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdlib>

#include "platform/files/data_dir.h"

namespace ovik {

namespace K20 {

Bytes utf8(std::string_view text, size_t max) {
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    Bytes out;
    qsizetype from = 0;
    while (from < s.size()) {
        qsizetype to = finder.toNextBoundary();
        if (to < 0) to = s.size();
        const QByteArray piece = s.mid(from, to - from).toUtf8();
        if (out.size() + size_t(piece.size()) > max) break;
        out.insert(out.end(), piece.begin(), piece.end());
        from = to;
    }
    return out;
}

std::string decodeText(std::span<const uint8_t> bytes) {
    // QString repairs malformed sequences with U+FFFD.
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toStdString();
}

std::optional<std::filesystem::path> presetFile(int theme, int index, std::string_view kind,
                                                const std::filesystem::path& root) {
    const std::filesystem::path base = (root.empty() ? platform::resDir() : root) / "k20presets";
    for (const char* ext : {"png", "gif"}) {
        const std::string name = "theme" + std::to_string(theme) + "_" + std::to_string(index) +
                                 "_" + std::string(kind) + "." + ext;
        std::error_code ec;
        if (std::filesystem::is_regular_file(base / name, ec)) return base / name;
    }
    return std::nullopt;
}

}  // namespace K20

namespace {

Rgb8 rgb(uint8_t r, uint8_t g, uint8_t b) {
    return Rgb8{r, g, b};
}

// A length byte and the text after it, the length cut at the block's end.
std::string lengthText(std::span<const uint8_t> block, size_t lengthAt) {
    const size_t want = block[lengthAt];
    const size_t have = block.size() - (lengthAt + 1);
    return K20::decodeText(block.subspan(lengthAt + 1, std::min(want, have)));
}

}  // namespace

void K20State::parseBase(std::span<const uint8_t> b) {
    if (b.size() < 14) return;
    smartLight = (b[0] & 0x80) != 0;
    voice = (b[0] & 0x40) != 0;
    workMode = b[0] & 0x0F;
    eqMode = b[1];
    lightMode = b[2];
    brightness = b[3];
    cycle = b[4];
    color = rgb(b[11], b[12], b[13]);
}

void K20State::parseScreen(std::span<const uint8_t> b) {
    if (b.size() < 24) return;
    screenOn = b[0] != 0;
    // The screen colour travels green first.
    screenColor = rgb(b[2], b[1], b[3]);
    screenMode = b[4];
    theme = b[5];
    for (size_t t = 0; t < 8; ++t) {
        themeOn[t] = b[6 + t] != 0;
        themeIndex[t] = b[14 + t];
    }
    themeOn[8] = b[22] != 0;
    themeIndex[8] = b[23];
}

void K20State::parseLyricSettings(std::span<const uint8_t> b) {
    if (b.size() < 6) return;
    lyricFont = b[1];
    lyricSize = b[2];
    lyricAlign = b[3];
    lyricDir = b[4];
    lyricAnim = b[5];
}

void K20State::parseText(std::span<const uint8_t> b) {
    if (b.size() < 7) return;
    textDynamic = b[0] == 1;
    textLarge = b[2] != 0;
    textAlign = b[3];
    textScroll = b[5];
    text = lengthText(b, 6);
}

void K20State::parseImageName(std::span<const uint8_t> b) {
    if (b.empty()) return;
    imageName = lengthText(b, 0);
}

int K20State::speedLevel() const {
    int best = 1;
    int bestDistance = std::abs(int(K20::cycles[0]) - cycle);
    for (int level = 2; level <= 10; ++level) {
        const int d = std::abs(int(K20::cycles[size_t(level - 1)]) - cycle);
        if (d < bestDistance) {
            best = level;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace ovik
