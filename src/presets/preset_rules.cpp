#include "presets/preset_rules.h"

#include <QDateTime>
#include <QString>
#include <QTextBoundaryFinder>
#include <cmath>

namespace ovik::PresetCodec {

namespace {

bool isSpaceOrBreak(QChar c) {
    return c.isSpace();
}

}  // namespace

std::string firstChars(const std::string& s, int n) {
    const QString q = QString::fromStdString(s);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, q);
    int count = 0;
    qsizetype end = 0;
    while (count < n) {
        const qsizetype next = f.toNextBoundary();
        if (next < 0) return s;
        end = next;
        ++count;
    }
    return q.left(end).toStdString();
}

int charCount(const std::string& s) {
    const QString q = QString::fromStdString(s);
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, q);
    int count = 0;
    while (f.toNextBoundary() >= 0) ++count;
    return count;
}

namespace {

// The characters that turn the direction of the text around them: a name
// holding them shows as something else than it spells.
bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string cleanName(const std::string& s) {
    // Line breaks and tabs become spaces; other control characters (which
    // draw as boxes or nothing) and direction overrides go.
    QString q;
    for (const char32_t c : QString::fromStdString(s).toUcs4()) {
        if (isBidiControl(c)) continue;
        if (QChar::category(c) == QChar::Other_Control) {
            if (QChar::isSpace(c)) q += QChar(' ');
            continue;
        }
        q += QString::fromUcs4(&c, 1);
    }
    qsizetype b = 0, e = q.size();
    while (b < e && isSpaceOrBreak(q[b])) ++b;
    while (e > b && isSpaceOrBreak(q[e - 1])) --e;
    // The cut may end inside a run of spaces: trim those too, or the name
    // would change again the next time it is read (and lose whatever refers
    // to it by name).
    QString cut = QString::fromStdString(firstChars(q.mid(b, e - b).toStdString(), maxName));
    e = cut.size();
    while (e > 0 && isSpaceOrBreak(cut[e - 1])) --e;
    return cut.left(e).toStdString();
}

std::string uniqueName(const std::string& s, const std::set<std::string>& taken) {
    std::string n = cleanName(s);
    if (n.empty()) n = "未命名组合";
    if (!taken.count(n)) return n;
    for (int k = 2;; ++k) {
        const std::string suffix = " (" + std::to_string(k) + ")";
        // The number stays whole within the characters a reader keeps: the
        // name gives way to it, or the file would bring back a name cut
        // inside its number.
        const std::string base = firstChars(n, maxName - charCount(suffix));
        std::string c = base + suffix;
        if (!taken.count(c)) return c;
    }
}

std::optional<std::string> normHex(const std::string& s) {
    QString q = QString::fromStdString(s);
    qsizetype b = 0, e = q.size();
    while (b < e && (q[b] == ' ' || q[b] == '\t')) ++b;
    while (e > b && (q[e - 1] == ' ' || q[e - 1] == '\t')) --e;
    q = q.mid(b, e - b);
    if (q.size() != 7 || q[0] != '#') return std::nullopt;
    QString out = "#";
    for (qsizetype i = 1; i < 7; ++i) {
        const QChar orig = q[i];
        char16_t c = orig.unicode();
        // Full-width digits and letters count as hexadecimal digits too.
        if (c >= 0xFF10 && c <= 0xFF19) c = char16_t(c - 0xFF10 + '0');
        if (c >= 0xFF21 && c <= 0xFF26) c = char16_t(c - 0xFF21 + 'A');
        if (c >= 0xFF41 && c <= 0xFF46) c = char16_t(c - 0xFF41 + 'a');
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return std::nullopt;
        out += orig.toUpper();
    }
    return out.toStdString();
}

std::optional<std::string> normHex(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return normHex(v.toString().toStdString());
}

double r4(double x) {
    return std::round(x * 10000.0) / 10000.0;
}

std::string nowISO() {
    return QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ssZ").toStdString();
}

}  // namespace ovik::PresetCodec
