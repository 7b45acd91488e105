/*
 * Turns a map of setting keys and values into INI text and back. Writing groups the keys by the
 * part before their first '/', then escapes each key and value into one growing buffer. Reading
 * cuts the text into logical lines, remembers the current group, and undoes the escapes to rebuild
 * full keys and typed values. The two directions mirror each other, so a change to an escape, a
 * '@' marker or a stream version on one side needs its counterpart on the other, or stored values
 * come back different. The functions keep no state between calls and work on their arguments
 * alone.
 */
#include "platform/files/settings_ini.h"

#include <QByteArrayView>
#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace ovik::platform::ini {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Takes both letter cases, because keys are written with capital digits while the \x escapes in
// values come from QByteArray::number, which writes small ones. The -1 for other characters is
// what ends a run of digits in the readers.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octValue(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// --- keys -------------------------------------------------------------------

// A key as the file spells it: letters, digits, '_', '-' and '.' as they are,
// '/' as '\', every other character as %XX or %UXXXX.
void escapeKey(const QString& key, QByteArray& out) {
    // Works on UTF-16 units, so a character outside the basic plane becomes two %U groups, which
    // unescapeKey appends one after the other to form the pair again. A blank becomes %20 and
    // U+20AC becomes %U20AC. A '\' in the key becomes %5C, which leaves a bare '\' in the file
    // free to mean '/'.
    for (QChar qc : key) {
        uint ch = qc.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                   ch == '_' || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHex[ch / 16];
            out += kHex[ch % 16];
        } else {
            out += "%U";
            char digits[4];
            // Filled from the last digit back, since each step takes the lowest four bits; leading
            // zeros stay, as the reader expects exactly four digits after %U.
            for (int j = 3; j >= 0; --j) {
                digits[j] = kHex[ch % 16];
                ch >>= 4;
            }
            out.append(digits, 4);
        }
    }
}

// Never fails: a '%' without enough hex digits after it is kept as a plain '%' and reading goes on
// at the next character. So "a%2" stays "a%2", while "a%20b" becomes "a b".
QString unescapeKey(QByteArrayView key) {
    const QString in = QString::fromUtf8(key);
    QString out;
    out.reserve(in.size());
    qsizetype i = 0;
    while (i < in.size()) {
        const QChar c = in[i];
        if (c == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == in.size() - 1) {
            out += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (in[i + 1] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= in.size();
        uint code = 0;
        for (int d = 0; ok && d < digits; ++d) {
            const QChar h = in[first + d];
            // The range check comes before the cast to char, which would cut a wide character down
            // to its low byte: U+0130 would otherwise pass as the digit '0'.
            const int v = h.unicode() < 0x80 ? hexValue(char(h.unicode())) : -1;
            ok = v >= 0;
            // With v at -1 this value is meaningless, but ok is then false, so the loop stops and
            // the code is not used.
            code = code * 16 + uint(v);
        }
        if (!ok) {
            out += u'%';
            ++i;
            continue;
        }
        out += QChar(char16_t(code));
        i = first + digits;
    }
    return out;
}

// --- values: writing ----------------------------------------------------------

void appendUtf8(QByteArray& out, char32_t cp) {
    // Splits the code point into groups of six bits behind a lead byte: U+00E9 gives C3 A9, U+20AC
    // gives E2 82 AC. Half surrogates must be replaced before the call, as they are not caught
    // here.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// One value's text: control characters, '"' and '\' escaped; quoted when it
// holds ';', ',' or '=' or starts or ends with a blank. Byte arrays and
// streamed variants carry bytes, not text: their characters from 0x7F up are
// escaped instead of written as UTF-8.
void escapeString(const QString& str, QByteArray& out) {
    bool needsQuotes = false;
    // Set after \0 or a \x escape. The reader takes as many digits as follow such an escape, so a
    // literal digit right after it would be swallowed.
    bool escapeNextIfDigit = false;
    const bool text = !(str.startsWith(QLatin1StringView("@ByteArray(")) ||
                        str.startsWith(QLatin1StringView("@Variant(")));
    // The buffer already holds the key and maybe earlier list items; the quoting at the end must
    // look at and wrap just the part from here on.
    const qsizetype start = out.size();
    out.reserve(start + str.size() * 3 / 2);
    for (qsizetype i = 0; i < str.size(); ++i) {
        const uint ch = str[i].unicode();
        if (ch == ';' || ch == ',' || ch == '=') needsQuotes = true;
        // The flag stays set past this branch, because the \x escape just written would swallow a
        // following digit too. U+0001 followed by "AB" becomes \x1\x41\x42. The 'g' stands in for
        // characters beyond ASCII, as it is no hex digit.
        if (escapeNextIfDigit && hexValue(ch < 0x80 ? char(ch) : 'g') >= 0) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
            case '\0':
                out += "\\0";
                escapeNextIfDigit = true;
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            case '"':
            case '\\':
                out += '\\';
                out += char(ch);
                break;
            default:
                if (ch <= 0x1F || (ch >= 0x7F && !text)) {
                    out += "\\x" + QByteArray::number(ch, 16);
                    escapeNextIfDigit = true;
                } else if (!text || ch < 0x80) {
                    out += char(ch);
                } else if (QChar::isHighSurrogate(ch) && i + 1 < str.size() &&
                           str[i + 1].isLowSurrogate()) {
                    appendUtf8(out, QChar::surrogateToUcs4(char16_t(ch), str[i + 1].unicode()));
                    ++i;
                } else if (QChar::isSurrogate(ch)) {
                    appendUtf8(out, 0xFFFD);  // half a pair has no UTF-8 form
                } else {
                    appendUtf8(out, ch);
                }
        }
    }
    // Unquoted, a ';' would end the line, a ',' would split the value into a list, and outer
    // blanks would be trimmed on reading. Tabs need no check here since they were written as \t.
    // An empty string stays empty, without quotes.
    if (needsQuotes ||
        (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// Strings, numbers and booleans are written as bare text with no type mark, so an integer 5 comes
// back as the string "5" and the reader of the setting has to convert it. Other types get a '@'
// marker that stringToVariant recognizes.
QString variantToString(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            return QStringLiteral("@Invalid()");
        case QMetaType::QByteArray:
            // Latin-1 maps each byte to one character of the same number, so the bytes can travel
            // through a QString and toLatin1() gets them back.
            return QLatin1StringView("@ByteArray(") + QLatin1StringView(v.toByteArray()) + u')';
        case QMetaType::QString:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Bool:
        case QMetaType::Float:
        case QMetaType::Double: {
            QString s = v.toString();
            if (s.contains(QChar::Null)) return QLatin1StringView("@String(") + s + u')';
            // Doubling a leading '@' keeps plain text apart from the markers: "@Size(1 2)" typed
            // as text is stored as "@@Size(1 2)" and loses one '@' on reading. Text inside
            // @String( ) is not doubled, because the reader returns it as it stands.
            if (s.startsWith(u'@')) s.prepend(u'@');
            return s;
        }
        case QMetaType::QRect: {
            const QRect r = v.toRect();
            return QStringLiteral("@Rect(%1 %2 %3 %4)")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        }
        case QMetaType::QSize: {
            const QSize s = v.toSize();
            return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
        }
        case QMetaType::QPoint: {
            const QPoint p = v.toPoint();
            return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
        }
        default: {
            QByteArray bytes;
            {
                QDataStream s(&bytes, QIODevice::WriteOnly);
                // The stream version is pinned so that the byte layout does not depend on the Qt
                // in use. It must equal the one stringToVariant sets for @Variant.
                s.setVersion(QDataStream::Qt_4_0);
                s << v;
            }
            return QLatin1StringView("@Variant(") + QLatin1StringView(bytes) + u')';
        }
    }
}

void escapeValue(const QVariant& v, QByteArray& out) {
    // A QVariantList of one item would have no ',' in the file and would read back as a bare
    // value, so it goes through the @Variant stream, which keeps it a list. A QStringList of one
    // item is written bare and comes back as a plain string.
    const bool list = v.typeId() == QMetaType::QStringList ||
                      (v.typeId() == QMetaType::QVariantList && v.toList().size() != 1);
    if (!list) {
        escapeString(variantToString(v), out);
        return;
    }
    const QVariantList items = v.toList();
    if (items.isEmpty()) {
        // An empty list and a list of one empty string must differ.
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        escapeString(variantToString(items[i]), out);
    }
}

// --- values: reading ----------------------------------------------------------

QStringList splitArgs(const QString& s, qsizetype open) {
    // `open` is the index of the '('. "@Size(3 4)" with open 5 gives "3" and "4". Two blanks in a
    // row yield an empty item, so the caller's check of the item count then turns the text down.
    QStringList out;
    QString item;
    for (qsizetype i = open + 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u')') {
            out.append(item);
        } else if (c == u' ') {
            out.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return out;
}

QVariant stringToVariant(const QString& s) {
    // A marker counts just when the text also ends in ')', which makes the slicing below in range.
    // Text with an unknown marker, or with the wrong number of arguments, falls through and is
    // returned as a plain string.
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            if (s.startsWith(QLatin1StringView("@ByteArray("))) {
                return QVariant(QStringView(s).sliced(11).chopped(1).toLatin1());
            }
            if (s.startsWith(QLatin1StringView("@String("))) {
                return QVariant(QStringView(s).sliced(8).chopped(1).toString());
            }
            if (s.startsWith(QLatin1StringView("@Variant(")) ||
                s.startsWith(QLatin1StringView("@DateTime("))) {
                // Both markers hold a streamed QVariant but differ in prefix length and stream
                // version. variantToString does not write @DateTime; it is accepted on reading.
                const bool dateTime = s.at(1) == u'D';
                QByteArray bytes = QStringView(s).sliced(dateTime ? 10 : 9).chopped(1).toLatin1();
                QDataStream stream(&bytes, QIODevice::ReadOnly);
                stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                QVariant out;
                stream >> out;
                return out;
            }
            if (s.startsWith(QLatin1StringView("@Rect("))) {
                const QStringList a = splitArgs(s, 5);
                if (a.size() == 4)
                    return QVariant(QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()));
            } else if (s.startsWith(QLatin1StringView("@Size("))) {
                const QStringList a = splitArgs(s, 5);
                if (a.size() == 2) return QVariant(QSize(a[0].toInt(), a[1].toInt()));
            } else if (s.startsWith(QLatin1StringView("@Point("))) {
                const QStringList a = splitArgs(s, 6);
                if (a.size() == 2) return QVariant(QPoint(a[0].toInt(), a[1].toInt()));
            } else if (s == QLatin1StringView("@Invalid()")) {
                return QVariant();
            }
        }
        if (s.startsWith(QLatin1StringView("@@"))) return QVariant(s.sliced(1));
    }
    return QVariant(s);
}

QVariant stringListToVariant(const QStringList& list) {
    // Stays a string list while each leading '@' is a doubled one. The first single '@' may be a
    // typed item, so the whole list is then made again as variants: "@@a, @Point(1 2)" gives the
    // string "@a" and a QPoint.
    QStringList out = list;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QString& s = out[i];
        if (!s.startsWith(u'@')) continue;
        if (s.size() < 2 || s[1] != u'@') {
            QVariantList variants;
            variants.reserve(list.size());
            // Starts over from `list`, not `out`: items of `out` may have lost their extra '@'
            // already, and stringToVariant would then take "@Point(1 2)" meant as text for a
            // point.
            for (const QString& item : list) variants.append(stringToVariant(item));
            return variants;
        }
        out[i].remove(0, 1);
    }
    return out;
}

void chopTrailingBlanks(QString& s, qsizetype limit) {
    // Characters before `limit` came from escapes or closed quotes and were meant, so they stay
    // even when blank. On an empty string n is -1 and nothing is touched.
    qsizetype n = s.size() - 1;
    while (n >= limit && (s[n] == u' ' || s[n] == u'\t')) s.truncate(n--);
}

// The text after '=': one string, or a list when an unquoted ',' splits it.
QVariant unescapeValue(QByteArrayView str) {
    static constexpr char kCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                         {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                         {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString cur;
    QStringList list;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;  // the current item had quotes: its blanks stay
    qsizetype i = 0;
    const qsizetype n = str.size();
    const auto skipBlanks = [&] {
        while (i < n && (str[i] == ' ' || str[i] == '\t')) ++i;
    };
    skipBlanks();
    // Length of the part of `cur` that trimming must not touch; it moves up after each escape and
    // closing quote and restarts at 0 for each list item.
    qsizetype chopLimit = 0;
    while (i < n) {
        const char c = str[i];
        if (c == '\\') {
            ++i;
            if (i >= n) break;
            const char e = str[i++];
            bool done = false;
            for (const auto& code : kCodes) {
                if (e == code[0]) {
                    cur += QLatin1Char(code[1]);
                    done = true;
                    break;
                }
            }
            if (!done) {
                if (e == 'x' && i < n && hexValue(str[i]) >= 0) {
                    // Sixteen bits are kept, so excess leading digits drop out: \x12345 gives
                    // U+2345. Characters beyond the basic plane are not expected as one escape.
                    char16_t v = 0;
                    while (i < n && hexValue(str[i]) >= 0) v = char16_t((v << 4) + hexValue(str[i++]));
                    cur += QChar(v);
                } else if (e != 'x' && octValue(e) >= 0) {
                    char16_t v = char16_t(octValue(e));
                    while (i < n && octValue(str[i]) >= 0) v = char16_t((v << 3) + octValue(str[i++]));
                    cur += QChar(v);
                } else if (e == '\n' || e == '\r') {
                    // An escaped line end continues the value on the next line.
                    if (i < n && (str[i] == '\n' || str[i] == '\r') && str[i] != e) ++i;
                }
                // Any other escaped character is dropped.
            }
            chopLimit = cur.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks between a closing quote and the next ',' or the end are layout, not value.
            // Skipping them here is needed because a quoted item is not trimmed later.
            if (!inQuotes) {
                skipBlanks();
                chopLimit = cur.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted) chopTrailingBlanks(cur, chopLimit);
            isList = true;
            list.append(cur);
            cur.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        // Starting at i + 1 takes at least one byte, which keeps the loop moving when c is a ','
        // inside quotes. Decoding the run as a whole keeps multi-byte UTF-8 characters together;
        // the three stop characters are ASCII and cannot occur inside one.
        qsizetype j = i + 1;
        while (j < n && str[j] != '\\' && str[j] != '"' && str[j] != ',') ++j;
        cur += QString::fromUtf8(str.sliced(i, j - i));
        i = j;
    }
    if (!quoted) chopTrailingBlanks(cur, chopLimit);
    if (!isList) return stringToVariant(cur);
    // The item after the last ',' has not been stored yet. "a," therefore gives two items, the
    // second one empty.
    list.append(cur);
    return stringListToVariant(list);
}

// --- lines --------------------------------------------------------------------

// The next line of the file from `pos`: blanks before it, comment lines and
// line ends skipped; a line ends at a line end or a ';' outside quotes, and
// an escaped line end does not end it. False at the end of the text.
bool nextLine(QByteArrayView data, qsizetype& pos, qsizetype& start, qsizetype& len,
              qsizetype& equals) {
    // `start` and `equals` are offsets into the whole text, not into the line, and `equals` is -1
    // when the line has no '=' outside quotes. The caller passes the same `pos` each time, and it
    // is left where the next call must begin.
    const qsizetype n = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < n && isSpace(data[start])) ++start;
    qsizetype i = start;
    while (i < n) {
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && equals == -1) equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            // The character after '\' is taken along unseen, so \" does not switch the quotes. For
            // an escaped line end of two characters both are taken, or the second would end the
            // line.
            if (i < n) {
                const char e = data[i++];
                if (i < n) {
                    const char e2 = data[i];
                    if ((e == '\n' && e2 == '\r') || (e == '\r' && e2 == '\n')) ++i;
                }
            }
        } else if (ch == '"') {
            // Inside quotes line ends and ';' are ordinary characters, so a quote that is never
            // closed draws the following lines into this one.
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
                while (i < n && isSpace(data[i])) ++i;
                start = i;
            } else if (!inQuotes) {
                // Stepping back leaves the ';' as the first character of the next call, which then
                // skips the rest as a comment. "a=1 ; note" yields "a=1 " and no second line.
                --i;
                break;
            }
        }
    }
    pos = i;
    len = i - start;
    return len > 0;
}

}  // namespace

// Reads what it can and does not stop at a bad line: a group header without ']' or a line without
// '=' clears `clean`, and the lines after it are still read.
Parsed parse(const QByteArray& text) {
    Parsed out;
    QByteArrayView data(text);
    if (data.startsWith("\xEF\xBB\xBF")) data = data.sliced(3);
    QString section;  // with its trailing '/', empty outside any group
    qsizetype pos = 0, start = 0, len = 0, equals = -1;
    while (nextLine(data, pos, start, len, equals)) {
        const QByteArrayView line = data.sliced(start, len);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            QByteArrayView name;
            if (close == -1) {
                out.clean = false;
                name = line.sliced(1);
            } else {
                name = line.sliced(1, close - 1);
            }
            name = name.trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else {
                // The '%' marks a real group of that name, since plain [General] holds the keys
                // outside any group. It is cut off before unescapeKey could see it, and the name
                // keeps its spelling: [%General] gives "General/".
                if (name.compare("%general", Qt::CaseInsensitive) == 0) {
                    section = QString::fromLatin1(name.sliced(1));
                } else {
                    section = unescapeKey(name);
                }
                section += u'/';
            }
            continue;
        }
        if (equals == -1) {
            out.clean = false;
            continue;
        }
        const QByteArrayView key = line.first(equals - start).trimmed();
        const QString name = section + unescapeKey(key);
        if (key.isEmpty()) continue;
        // A key that occurs twice, also through a repeated group header, keeps its last value.
        // `equals` counts from the start of the text, so `start` is subtracted to index into the
        // line.
        out.values[name.toStdString()] = unescapeValue(line.sliced(equals - start + 1));
    }
    return out;
}

QByteArray serialize(const Values& values) {
    // Keys outside a group first, then each group in order.
    struct Entry {
        QString key;  // within the section
        // Points into the map passed in, which spares copying values; the entries live no longer
        // than this call.
        const QVariant* value;
    };
    std::map<QString, std::vector<Entry>> sections;
    std::vector<Entry> general;
    for (const auto& [k, v] : values) {
        const QString key = QString::fromStdString(k);
        // The first '/' alone makes the group; later ones stay in the key and are written as '\'.
        // "a/b/c" becomes b\c under [a], and parse joins it to "a/b/c" again.
        const qsizetype slash = key.indexOf(u'/');
        if (slash == -1) {
            general.push_back({key, &v});
        } else {
            sections[key.left(slash)].push_back({key.mid(slash + 1), &v});
        }
    }
    QByteArray out;
    const auto writeSection = [&out](const QByteArray& header, const std::vector<Entry>& entries) {
        if (!out.isEmpty()) out += '\n';
        out += header;
        out += '\n';
        for (const Entry& e : entries) {
            escapeKey(e.key, out);
            out += '=';
            escapeValue(*e.value, out);
            out += '\n';
        }
    };
    if (!general.empty()) writeSection("[General]", general);
    for (const auto& [name, entries] : sections) {
        QByteArray header = "[";
        if (name.compare(QLatin1StringView("general"), Qt::CaseInsensitive) == 0) {
            // Added by hand, because escapeKey would turn '%' into %25. For the same reason a
            // group really named "%general" is written as [%25general] and is not mistaken for
            // this one.
            header += '%';
            header += name.toLatin1();
        } else {
            escapeKey(name, header);
        }
        header += ']';
        writeSection(header, entries);
    }
    return out;
}

}  // namespace ovik::platform::ini
