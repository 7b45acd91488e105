// The settings file's text, checked against QSettings itself: what the
// codec writes reads through QSettings exactly as what QSettings writes, and
// what QSettings writes (or a person typed) reads through the codec exactly
// as QSettings reads it.
#include "platform/files/settings_ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own that also names fresh files in it.
class TempDir : public test::TempDir {
  public:
    // A file name never used before in this process: QSettings keeps what it
    // read of a path and would not read a second file at the same path anew.
    QString fresh() {
        static std::atomic<int> n{0};
        return QString::fromStdString((path() / ("f" + std::to_string(++n) + ".ini")).string());
    }
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// What QSettings writes for the values.
QByteArray qtWrite(TempDir& dir, const ini::Values& values) {
    const QString path = dir.fresh();
    {
        QSettings s(path, QSettings::IniFormat);
        for (const auto& [k, v] : values) s.setValue(QString::fromStdString(k), v);
        s.sync();
        EXPECT_EQ(s.status(), QSettings::NoError);
    }
    return readAll(path);
}

struct QtRead {
    ini::Values values;
    bool clean = true;
};

// What a fresh QSettings reads from the text.
QtRead qtRead(TempDir& dir, const QByteArray& text) {
    const QString path = dir.fresh();
    writeAll(path, text);
    QtRead out;
    QSettings s(path, QSettings::IniFormat);
    for (const QString& k : s.allKeys()) out.values[k.toStdString()] = s.value(k);
    out.clean = s.status() == QSettings::NoError;
    return out;
}

void expectSame(const ini::Values& got, const ini::Values& want) {
    for (const auto& [k, v] : want) {
        SCOPED_TRACE("key " + k);
        const auto it = got.find(k);
        ASSERT_NE(it, got.end());
        EXPECT_EQ(it->second.typeId(), v.typeId()) << it->second.typeName() << " " << v.typeName();
        EXPECT_EQ(it->second, v) << it->second.toString().toStdString() << " | "
                                 << v.toString().toStdString();
    }
    for (const auto& [k, v] : got) EXPECT_TRUE(want.count(k)) << "extra key " << k;
}

// Keys as the settings store hands them over (its own '/', '\' and '%'
// already escaped), and keys of groups as other writers leave them.
ini::Values trickyValues() {
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b) allBytes += char(b);
    return {
        {"lights.k99.flipH", QVariant(true)},
        {"lights.k99.flipV", QVariant(false)},
        {"lights.saturation", QVariant(0.1)},
        {"third", QVariant(1.0 / 3.0)},
        {"tiny", QVariant(-2.5e-7)},
        {"huge", QVariant(1e300)},
        {"big", QVariant(qlonglong(9'007'199'254'740'993))},
        {"neg", QVariant(-42)},
        {"unsigned", QVariant(uint(4'000'000'000u))},
        {"name", QVariant(QStringLiteral("键盘 K99 = \"x\"; #not a comment"))},
        {"padded", QVariant(QStringLiteral("  lead and trail  "))},
        {"tabbed", QVariant(QStringLiteral("\tinner\ttabs\t"))},
        {"empty", QVariant(QString())},
        {"at", QVariant(QStringLiteral("@Variant(abc)"))},
        {"atat", QVariant(QStringLiteral("@@twice"))},
        {"slashes", QVariant(QStringLiteral("a/b\\c//d\\\\e %2F %25 %"))},
        {"lines", QVariant(QStringLiteral("one\ntwo\r\nthree\\"))},
        {"controls", QVariant(QStringLiteral("\a\b\f\v\x01\x1f\x7f end"))},
        {"nul", QVariant(QString::fromUtf16(u"a\0001b", 4))},
        {"hexAfterEscape", QVariant(QStringLiteral("\x01"
                                                   "abc"))},
        {"emoji", QVariant(QStringLiteral("🎹 键 ü é"))},
        {"commas", QVariant(QStringLiteral("a,b, c"))},
        {"list", QVariant(QStringList{"a", "b,c", " d ", "@x", "", "键"})},
        {"oneItemList", QVariant(QStringList{"only"})},
        {"emptyList", QVariant(QStringList{})},
        {"mixedList", QVariant(QVariantList{1, QStringLiteral("x"), true})},
        {"bytes", QVariant(allBytes)},
        {"rect", QVariant(QRect(1, -2, 30, 40))},
        {"size", QVariant(QSize(640, 480))},
        {"point", QVariant(QPoint(-5, 7))},
        {"map", QVariant(QVariantMap{{"k", 1}, {"s", QStringLiteral("v")}})},
        {"a%2Fb", QVariant(1)},
        {"pct%252F", QVariant(2)},
        {"back%5Cslash", QVariant(3)},
        {"sp ace", QVariant(4)},
        {"键盘.亮度", QVariant(5)},
        {"General", QVariant(6)},
        {"semi;colon=eq\"q", QVariant(7)},
        {"grp/inner", QVariant(8)},
        {"grp/deeper/still", QVariant(9)},
        {"General/inGroup", QVariant(10)},
        {"Zeta/k", QVariant(11)},
    };
}

TEST(SettingsIni, WhatTheCodecWritesReadsThroughQSettingsAsWhatQSettingsWrites) {
    TempDir dir;
    const ini::Values values = trickyValues();
    const QtRead fromQt = qtRead(dir, qtWrite(dir, values));
    const QByteArray ours = ini::serialize(values);
    const QtRead fromOurs = qtRead(dir, ours);
    EXPECT_TRUE(fromOurs.clean) << ours.toStdString();
    expectSame(fromOurs.values, fromQt.values);
}

TEST(SettingsIni, WhatQSettingsWritesReadsThroughTheCodecAsThroughQSettings) {
    TempDir dir;
    const QByteArray text = qtWrite(dir, trickyValues());
    const ini::Parsed ours = ini::parse(text);
    EXPECT_TRUE(ours.clean);
    expectSame(ours.values, qtRead(dir, text).values);
}

TEST(SettingsIni, TheCodecReadsBackWhatItWrote) {
    TempDir dir;
    const ini::Values values = trickyValues();
    const ini::Parsed back = ini::parse(ini::serialize(values));
    EXPECT_TRUE(back.clean);
    // As every reader of the file sees it (bools and numbers come back as
    // text), the same as through QSettings.
    expectSame(back.values, qtRead(dir, qtWrite(dir, values)).values);
}

// The store has no empty key: a line without one is skipped (QSettings
// would list "" as a key), and the file is still sound.
TEST(SettingsIni, ALineWithoutAKeyIsSkipped) {
    const ini::Parsed p = ini::parse("[General]\n=x\n  = y\na=1\n");
    EXPECT_TRUE(p.clean);
    ASSERT_EQ(p.values.size(), 1u);
    EXPECT_EQ(p.values.begin()->first, "a");
}

TEST(SettingsIni, KeysOutsideAGroupAreUnderGeneralFirst) {
    const QByteArray text =
        ini::serialize({{"b", QVariant(2)}, {"a", QVariant(QStringLiteral("x y"))}, {"g/k", 3}});
    EXPECT_EQ(text.toStdString(), "[General]\na=x y\nb=2\n\n[g]\nk=3\n");
    EXPECT_EQ(ini::serialize({}).toStdString(), "");
}

// Text a person or another program may have left: the codec reads it as
// QSettings does, and says when a line did not parse (QSettings' format
// error).
struct HandText {
    const char* name;
    const char* text;
    // QSettings 6.4 takes a file that starts with a byte order mark for one
    // with a line it cannot read (once a value is asked for); it reads every
    // value all the same. The codec reads such a file as sound.
    bool sameVerdict = true;
};

void PrintTo(const HandText& c, std::ostream* os) {
    *os << c.name;
}

class SettingsIniHandText : public ::testing::TestWithParam<HandText> {};

TEST_P(SettingsIniHandText, ReadsAsQSettingsReads) {
    TempDir dir;
    const QByteArray text(GetParam().text);
    const QtRead want = qtRead(dir, text);
    const ini::Parsed got = ini::parse(text);
    if (GetParam().sameVerdict) {
        EXPECT_EQ(got.clean, want.clean);
    } else {
        EXPECT_TRUE(got.clean);
    }
    expectSame(got.values, want.values);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsIniHandText,
    ::testing::Values(
        HandText{"plain", "[General]\nflag=true\nn=42\nx=0.5\nspaced= 17 \n"},
        HandText{"noHeader", "a=1\nb=two words\n"},
        HandText{"comments", "; top\n[General]\n; inside\na=1 ; trailing\nb=\"in ; quotes\"\n"},
        HandText{"crlf", "[General]\r\na=1\r\nb=2\r\n"},
        HandText{"bom", "\xEF\xBB\xBF[General]\r\na=1\r\nb=2\r\n", false},
        HandText{"bomNoHeader", "\xEF\xBB\xBF"
                                "a=1\nb=2\n",
                 false},
        HandText{"continuation", "[General]\na=first \\\n  second\nb=x\n"},
        HandText{"quotedBlanks", "[General]\na=\"  kept  \"\nb=  cut  \nc=\"a\" \"b\"\n"},
        HandText{"lists", "[General]\na=x, y ,\"z, w\"\nb=@Invalid()\nc=,\nd=@@a, b\n"},
        HandText{"escapes", "[General]\na=\\x41\\x4a1\\101\\7x\\q\\?\\'\nb=tab\\there\n"},
        HandText{"atForms",
                 "[General]\na=@ByteArray(raw)\nb=@String(s)\nc=@Rect(1 2 3 4)\nd=@Size(5 6)\n"
                 "e=@Point(7 8)\nf=@Unknown(x)\ng=@\nh=@Rect(1 2)\n"},
        HandText{"keyEscapes", "[General]\na%2Fb=1\nc\\d=2\n%U952E=3\n%zz=4\nend%=5\n"},
        HandText{"groups", "[grp]\nk=1\n[General]\ntop=2\n[%General]\ng=3\n[grp]\nk2=4\n"},
        HandText{"lineWithoutEquals", "[General]\nspeed=2\nthis line is no setting\n"},
        HandText{"hashComment", "[General]\n# not a comment to QSettings\na=1\n"},
        HandText{"headerWithoutClose", "[General\na=1\n"},
        HandText{"emptyValue", "[General]\nempty=\nblank=   \n"},
        HandText{"duplicateKeys", "[General]\na=1\na=2\n"},
        HandText{"utf8", "[General]\nname=键盘 ü\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovik::platform
