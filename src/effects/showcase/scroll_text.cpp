/*
 * Turns the text option into a scrolling picture for the keyboard. columns() normalises the text,
 * splits it into user-perceived characters and lays their glyphs out as one bit mask per pixel
 * column; text() cuts a moving window out of that strip and paints it into a grid. scrollTextAt()
 * drives both and is asked key by key: its two thread-local caches let the first key of a frame do
 * the work, while the other keys read the finished grid. Frames are told apart by their time value
 * alone.
 */
#include "effects/showcase/scroll_text.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

#include "effects/color_routines.h"
#include "effects/option_store.h"
#include "effects/option_table.h"

namespace ovik::ExtraCore {

namespace {

// clang-format off
constexpr Glyph kFont[] = {
    {U'A', {".##.", "#..#", "####", "#..#", "#..#"}},
    {U'B', {"###.", "#..#", "###.", "#..#", "###."}},
    {U'C', {".###", "#...", "#...", "#...", ".###"}},
    {U'D', {"###.", "#..#", "#..#", "#..#", "###."}},
    {U'E', {"####", "#...", "###.", "#...", "####"}},
    {U'F', {"####", "#...", "###.", "#...", "#..."}},
    {U'G', {".###", "#...", "#.##", "#..#", ".###"}},
    {U'H', {"#..#", "#..#", "####", "#..#", "#..#"}},
    {U'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {U'J', {"..##", "...#", "...#", "#..#", ".##."}},
    {U'K', {"#..#", "#.#.", "##..", "#.#.", "#..#"}},
    {U'L', {"#...", "#...", "#...", "#...", "####"}},
    {U'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {U'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {U'O', {".##.", "#..#", "#..#", "#..#", ".##."}},
    {U'P', {"###.", "#..#", "###.", "#...", "#..."}},
    {U'Q', {".##.", "#..#", "#..#", "#.#.", ".#.#"}},
    {U'R', {"###.", "#..#", "###.", "#.#.", "#..#"}},
    {U'S', {".###", "#...", ".##.", "...#", "###."}},
    {U'T', {"#####", "..#..", "..#..", "..#..", "..#.."}},
    {U'U', {"#..#", "#..#", "#..#", "#..#", ".##."}},
    {U'V', {"#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {U'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {U'X', {"#..#", "#..#", ".##.", "#..#", "#..#"}},
    {U'Y', {"#...#", ".#.#.", "..#..", "..#..", "..#.."}},
    {U'Z', {"####", "...#", ".##.", "#...", "####"}},
    {U'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {U'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {U'2', {"###", "..#", "###", "#..", "###"}},
    {U'3', {"###", "..#", "###", "..#", "###"}},
    {U'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {U'5', {"###", "#..", "###", "..#", "###"}},
    {U'6', {"###", "#..", "###", "#.#", "###"}},
    {U'7', {"###", "..#", "..#", ".#.", ".#."}},
    {U'8', {"###", "#.#", "###", "#.#", "###"}},
    {U'9', {"###", "#.#", "###", "..#", "###"}},
    {U'\u2665', {".#.#.", "#####", "#####", ".###.", "..#.."}},
    {U'!', {"#", "#", "#", ".", "#"}},
    {U'?', {"###", "..#", ".##", "...", ".#."}},
    {U'.', {".", ".", ".", ".", "#"}},
    {U',', {"..", "..", "..", ".#", "#."}},
    {U'-', {"...", "...", "###", "...", "..."}},
    {U'+', {"...", ".#.", "###", ".#.", "..."}},
    {U':', {".", "#", ".", "#", "."}},
    {U'/', {"..#", "..#", ".#.", "#..", "#.."}},
    {U'\'', {"#", "#", ".", ".", "."}},
    {U'_', {"...", "...", "...", "...", "###"}},
    {U' ', {"..", "..", "..", "..", ".."}},
};
// clang-format on

constexpr size_t kMaxChars = 40;
constexpr char32_t kHeart = U'\u2665';

// The glyph a text element (one user-perceived character) is drawn with.
const Glyph& glyphFor(const QString& element) {
    // Glyphs are keyed by a single code point, so a cluster of several, such as an emoji joined
    // from parts, falls through to "?". That entry has to stay in kFont, because the last line
    // dereferences its lookup directly.
    const QList<uint> points = element.toUcs4();
    if (points.size() == 1) {
        if (const Glyph* g = glyphOf(static_cast<char32_t>(points.front()))) return *g;
    }
    return *glyphOf(U'?');
}

// The grapheme clusters of a text, in order.
std::vector<QString> elements(const QString& text) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary() returns -1 once the end has been passed, which ends the loop. Each boundary
    // closes the cluster that began at the one before it.
    for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
        if (next > start) out.push_back(text.mid(start, next - start));
        start = next;
    }
    return out;
}

}  // namespace

std::span<const Glyph> font() {
    return kFont;
}

// The result points into the static table, so it stays valid for the life of the program and the
// caller does not own it.
const Glyph* glyphOf(char32_t ch) {
    for (const Glyph& g : kFont) {
        if (g.ch == ch) return &g;
    }
    return nullptr;
}

std::vector<int> columns(std::string_view textIn) {
    QString q = QString::fromUtf8(textIn.data(), static_cast<qsizetype>(textIn.size()));
    const QString heart = QString::fromUcs4(&kHeart, 1);
    // Hearts are unified before anything is counted, since "<3" would otherwise use up two of the
    // 40 characters. Dropping U+FE0F, the emoji presentation mark, leaves U+2764 U+FE0F as the one
    // code point that glyphFor() needs.
    q.replace(QStringLiteral("<3"), heart);
    q.replace(QChar(0x2764), heart);
    q.remove(QChar(0xFE0F));

    // Upper-casing comes before the cut because it can lengthen a text: "ß" becomes "SS". Cutting
    // by clusters keeps a letter and its combining accent together.
    q = q.toUpper();
    std::vector<QString> chars = elements(q);
    if (chars.size() > kMaxChars) {
        QString cut;
        for (size_t i = 0; i < kMaxChars; ++i) cut += chars[i];
        q = cut;
    }
    // Trimming after the cut also removes blanks that the cut left at the end. Forty spaces before
    // a word leave nothing, so "?" is shown.
    q = q.trimmed();
    if (q.isEmpty()) q = QStringLiteral("?");
    chars = elements(q);

    std::vector<int> strip;
    for (const QString& ch : chars) {
        const Glyph& g = glyphFor(ch);
        // The "!" glyph is one column wide and lit in rows 0, 1, 2 and 4, so it yields 1 + 2 + 4 +
        // 16 = 23. The text "!" thus becomes 23 and seven zeros, a strip of 8 columns.
        for (size_t n = 0; n < g.rows[0].size(); ++n) {
            int bits = 0;
            for (size_t row = 0; row < g.rows.size(); ++row) {
                if (g.rows[row][n] == '#') bits |= 1 << row;
            }
            strip.push_back(bits);
        }
        strip.push_back(0);
    }
    strip.insert(strip.end(), 6, 0);
    return strip;
}

Grid text(double t, const std::vector<int>& strip, int mode, const Rgb& colour) {
    Grid grid = blank();
    if (strip.empty()) return grid;
    const auto n = static_cast<int64_t>(strip.size());
    double f = fmodP(5 * t, static_cast<double>(n));
    // A non-finite position could not be cast to an integer index below, so such a time shows the
    // start of the strip.
    if (!std::isfinite(f)) f = 0;
    for (int i = 0; i < C; ++i) {
        const double g = f + i;
        const double h = std::floor(g);
        const double a = g - h;
        const auto hi = static_cast<int64_t>(h);
        // With a strip of 8 columns and t = 0.5, f is 2.5: board column 0 blends strip[2] and
        // strip[3] half and half, and column 6 at 8.5 wraps round to strip[0] and strip[1]. The
        // remainder also lets a strip shorter than the window repeat within it.
        const int colA = strip[static_cast<size_t>(hi % n)];
        const int colB = strip[static_cast<size_t>((hi + 1) % n)];
        const Rgb c = mode == 1 ? colour : hue(0.035 * i - 0.12 * t, 0.9, 1);
        for (int j = 0; j < 5; ++j) {
            // A pixel lit in both columns gets (1 - a) + a = 1, so horizontal strokes keep full
            // brightness while they move.
            const double v = ((colA >> j) & 1 ? 1 - a : 0.0) + ((colB >> j) & 1 ? a : 0.0);
            if (v > 0) grid[static_cast<size_t>(j + 1)][static_cast<size_t>(i)] = sc(c, v);
        }
    }
    return grid;
}

Rgb scrollTextAt(double t, const KeySlot& key) {
    // The last text turned into columns ("ovik.scrolltext") and the last grid
    // drawn ("ovik.scrolltext.f"), per rendering thread.
    struct Strip {
        // Without this flag an empty option text would equal the initial empty string, and the
        // strip would stay empty instead of showing "?".
        bool set = false;
        std::string text;
        std::vector<int> strip;
    };
    struct Drawn {
        bool set = false;
        double t = 0;
        Grid grid{};
    };
    thread_local Strip strip;
    thread_local Drawn drawn;

    // Just the time is compared here, so a changed text, mode or colour appears with the next
    // different t.
    if (!drawn.set || drawn.t != t) {
        // Compared in place: the text is copied only when it changed.
        if (!strip.set || !optIs(oTextStr(), strip.text)) {
            strip.text = optValue(oTextStr());
            strip.strip = columns(strip.text);
            strip.set = true;
        }
        const int mode = optIs(oTextMode(), "1") ? 1 : 0;
        drawn.grid = text(t, strip.strip, mode, optColor(oTextColor()));
        drawn.t = t;
        drawn.set = true;
    }
    return FcGrid::at(drawn.grid, key);
}

}  // namespace ovik::ExtraCore
