// The protocol self-tests catch the faults they are there for: each runs here
// with one routine swapped for a faulty one, and the check meant for that
// fault (and only that one) fails, the run goes on to its end and reports
// the count. The trend self-test is fed reference files made for its edges.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/k98_selftest.h"
#include "devtools/mad60q_selftest.h"
#include "devtools/mouse_selftest.h"
#include "devtools/trend_selftest.h"
#include "support/gui_app.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// Splits at newlines; a final newline adds no empty entry, so back() is the last line printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string l;
    while (std::getline(ss, l)) out.push_back(l);
    return out;
}

// The check lines that failed, without their mark.
std::vector<std::string> failed(const std::string& text) {
    // Keeps the order of printing, so comparing the result with a list checks which checks failed,
    // how many and in what order.
    std::vector<std::string> out;
    for (const std::string& l : lines(text)) {
        // The mark's length is taken in bytes from the same literal: ✗ is three bytes in UTF-8, so
        // with its four spaces 7 bytes are cut, not 5.
        if (l.starts_with("  ✗  ")) out.push_back(l.substr(std::string("  ✗  ").size()));
    }
    return out;
}

// Adds 1 for each line with either mark. The summary carries no mark and is left out, so a good
// and a bad run give the same number when both went through the same checks.
size_t checkLines(const std::string& text) {
    size_t n = 0;
    for (const std::string& l : lines(text)) n += l.starts_with("  ✓  ") || l.starts_with("  ✗  ");
    return n;
}

// --- K98 ---------------------------------------------------------------------

TEST(K98Selftest, AWhitelistThatAllowsEveryPairFailsTheWhitelistCheck) {
    std::ostringstream good, bad;
    // The control run: with the standard routines everything passes, so the failure in the second
    // run comes from the swapped routine.
    EXPECT_EQ(runK98Selftest(good), 0) << good.str();
    K98Routines r = K98Routines::standard();
    r.ok = [](uint8_t, uint8_t) { return true; };
    EXPECT_EQ(runK98Selftest(bad, r), 1);
    EXPECT_EQ(failed(bad.str()),
              std::vector<std::string>{"白名单正好 08 01 / 02、82 01 / 02 / 09 / 0F、84 01"});
    EXPECT_EQ(lines(bad.str()).back(), "K98 自测失败 1 项");
    // A failed check skips nothing after it.
    EXPECT_EQ(checkLines(bad.str()), checkLines(good.str()));
    // Pins the number itself; the comparison above would still hold if a check vanished from both
    // runs.
    EXPECT_EQ(checkLines(good.str()), 23u);
}

TEST(K98Selftest, AReplyParserThatIgnoresTheParameterFailsItsCheck) {
    K98Routines r = K98Routines::standard();
    // Takes any reply as the answer to what it says it answers.
    r.reply = [](std::span<const uint8_t> rep, uint8_t cmd, uint8_t, uint8_t rid) {
        // A reply may come with its report id in front or without it, which moves the parameter
        // byte: index 2 with the id, index 1 without.
        const bool withId = !rep.empty() && rep[0] == rid;
        const size_t at = withId ? 2 : 1;
        // A reply too short to hold the byte gives 0 instead of a read past its end.
        const uint8_t own = rep.size() > at ? rep[at] : 0;
        // The real parser is handed the reply's own parameter as the one expected, so a reply to
        // another parameter no longer looks wrong. The command and the report id are still passed
        // on as asked.
        return K98Pro::reply(rep, cmd, own, rid);
    };
    std::ostringstream out;
    EXPECT_EQ(runK98Selftest(out, r), 1);
    EXPECT_EQ(failed(out.str()), std::vector<std::string>{"param 对不上 / 回包太短不算"});
}

TEST(K98Selftest, APackerWhoseGroupsCrossPacketsFailsThePayloadChecks) {
    K98Routines r = K98Routines::standard();
    // One group per colour, one after the other, padded to whole packets:
    // groups run over the 56-byte boundaries.
    r.ipiData = [](std::span<const K98Pro::LedRecord> leds) {
        // A vector rather than a map, so groups stay in the order in which their colours first
        // appear.
        std::vector<std::pair<std::array<uint8_t, 3>, std::vector<uint8_t>>> groups;
        for (const auto& l : leds) {
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const auto& g) { return g.first == l.c; });
            if (it == groups.end()) {
                groups.push_back({l.c, {}});
                // push_back may move the vector's storage and leaves the old end iterator invalid,
                // so the iterator is taken anew.
                it = groups.end() - 1;
            }
            it->second.push_back(l.id);
        }
        std::vector<uint8_t> out;
        // A group is three colour bytes, a count and its ids. With 67 LEDs of one colour that is 3
        // + 1 + 67 = 71 bytes, so the ids run on past byte 56 with no new group head in the second
        // packet.
        for (const auto& [c, ids] : groups) {
            out.insert(out.end(), c.begin(), c.end());
            out.push_back(uint8_t(ids.size()));
            out.insert(out.end(), ids.begin(), ids.end());
        }
        // Rounds up to whole packets of 56: 71 bytes become (71 + 55) / 56 = 2 packets, 112 bytes.
        // An empty list stays empty.
        out.resize((out.size() + 55) / 56 * 56, 0);
        return out;
    };
    std::ostringstream out;
    EXPECT_EQ(runK98Selftest(out, r), 1);
    const auto f = failed(out.str());
    // Three entries must exist before they are indexed below. For the first one just the start of
    // the label is compared.
    ASSERT_EQ(f.size(), 3u) << out.str();
    EXPECT_TRUE(f[0].starts_with("逐键彩虹 67 色:")) << f[0];
    EXPECT_EQ(f[1], "整板一色:52 + 15 拆 2 包,颜色不变");
    EXPECT_EQ(f[2], "颜色少(3 种)不并色、颜色原样");
    EXPECT_EQ(lines(out.str()).back(), "K98 自测失败 3 项");
}

// --- mouse --------------------------------------------------------------------

TEST(MouseSelftest, TheOnlineQueryOnTheCableFailsOnlyTheOmniOnlyCheck) {
    MouseRoutines r = MouseRoutines::standard();
    // A copy taken before r.frame is replaced. The lambda keeps that copy; calling r.frame from
    // inside it would lead back to the lambda itself.
    const auto real = r.frame;
    r.frame = [real](std::span<const uint8_t> c, const MouseProto::Conn& conn) {
        // The size is tested first, so a command shorter than three bytes is not read past its
        // end.
        const bool alive = c.size() >= 3 && c[0] == 0x12 && c[1] == 0x00 && c[2] == 0x02;
        if (alive && conn.kind == "usb") {
            MouseProto::Bytes p(c.begin(), c.end());
            // The forged frame is the command followed by zeros up to 64 bytes. Other commands,
            // and this one on another connection, still go to the real routine.
            p.resize(64, 0);
            return std::optional<MouseProto::Bytes>(p);
        }
        return real(c, conn);
    };
    std::ostringstream out;
    EXPECT_EQ(runMouseSelftest(out, r), 1);
    EXPECT_EQ(failed(out.str()), std::vector<std::string>{"12 00 02 / 12 12 01 只许 Omni"});
    // The query must still be accepted on the Omni connection, which shows that the swap changed
    // the cable case alone.
    EXPECT_NE(out.str().find("  ✓  Omni 查在线 12 00 02 / 型号 12 12 01"), std::string::npos);
    EXPECT_EQ(lines(out.str()).back(), "MOUSE 自测失败 1 项");
}

// --- MAD60Q ---------------------------------------------------------------------

class Mad60QSelftestTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal. Each test gets a folder of its own.
        char tmpl[] = "/tmp/ovik-mad60q-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // With an error code remove_all reports a failure there instead of throwing, so a folder
        // that cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(Mad60QSelftestTest, ABlenderThatWritesByPositionFailsTheShuffledLedCheck) {
    Mad60QRoutines r = Mad60QRoutines::standard();
    // The pictures go to the test's own folder; the file looked for below shows that the run
    // really wrote there.
    r.scratch = dir;
    std::ostringstream good;
    EXPECT_EQ(runMad60QSelftest(good, r), 0) << good.str();
    EXPECT_TRUE(fs::exists(dir / "mad60q-selftest-255-0-0.gif"));

    // Each record's colour lands at its place in the list, not at its LED.
    r.apply = [](std::span<const uint8_t> f, const std::vector<Mad60QLed>& leds, bool on, bool low,
                 std::vector<uint8_t>& out) {
        // Works on a copy, since the list is const, and then calls the real blender, so nothing
        // but the target LED changes. A record at place 0 meant for LED 5 now lights LED 0. A list
        // whose LED numbers equal their places comes out right, which is why it takes the shuffled
        // list to show the fault.
        std::vector<Mad60QLed> byPlace = leds;
        for (size_t i = 0; i < byPlace.size(); ++i) byPlace[i].led = int64_t(i);
        Mad60QBlend::apply(f, byPlace, on, low, out);
    };
    std::ostringstream bad;
    EXPECT_EQ(runMad60QSelftest(bad, r), 1);
    EXPECT_EQ(failed(bad.str()),
              std::vector<std::string>{"MAD 75 Dual:打乱灯号后 176 颗灯都是所属键的颜色"});
    EXPECT_EQ(checkLines(bad.str()), checkLines(good.str()));
}

TEST_F(Mad60QSelftestTest, WithoutAPlaceForThePicturesTheirChecksFail) {
    Mad60QRoutines r = Mad60QRoutines::standard();
    // With no folder the picture checks count as failures and are not skipped. Three fail, yet the
    // status stays 1; the summary gives the number.
    r.scratch = std::nullopt;
    std::ostringstream out;
    EXPECT_EQ(runMad60QSelftest(out, r), 1);
    EXPECT_EQ(failed(out.str()), (std::vector<std::string>{"纯色 GIF (255, 0, 0) 读不出来",
                                                           "纯色 GIF (255, 255, 255) 读不出来",
                                                           "纯色 GIF (0, 0, 255) 读不出来"}));
    EXPECT_EQ(lines(out.str()).back(), "MAD60Q 自测失败 3 项");
}

// --- trend ------------------------------------------------------------------------

class TrendSelftestTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ovik-trend-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the path is handed out.
        std::ofstream(p) << text;
        return p.string();
    }
    std::string write(const std::string& name, const QJsonObject& doc) {
        return write(name, QJsonDocument(doc).toJson().toStdString());
    }
    // The committed reference, made from the scenes' formulas.
    static QJsonObject reference() {
        // An unreadable or broken file ends as an empty object here, without an error. The tests
        // that use it then stop at their own assertions: no channel is found, or the id does not
        // match.
        std::ifstream in(std::string(OVIK_TEST_DATA) + "/fx.expected.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return QJsonDocument::fromJson(QByteArray::fromStdString(ss.str())).object();
    }
    struct Run {
        int status;
        std::vector<std::string> lines;
    };
    // Runs the self-test on one file and keeps its status beside its printed lines, so a test can
    // check both.
    Run run(const std::string& path) {
        std::ostringstream out;
        const int status = runTrendSelftest(path, out);
        return {status, lines(out.str())};
    }
    fs::path dir;
};

TEST_F(TrendSelftestTest, TheCommittedReferenceMatches) {
    const Run r = run(std::string(OVIK_TEST_DATA) + "/fx.expected.json");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 2u);
    // The start and the end of the line are compared; the figures between them, among them the
    // largest error, are left open.
    EXPECT_TRUE(r.lines[0].starts_with("潮流灯效对数:27 个用例 ")) << r.lines[0];
    EXPECT_TRUE(r.lines[0].ends_with(",超 0.5/255 的 0 个")) << r.lines[0];
    EXPECT_EQ(r.lines[1], "全部通过");
}

TEST_F(TrendSelftestTest, UnusableFilesEndWithTwo) {
    // Each of these two documents has one of the two required parts and lacks the other, so either
    // gap alone must make the file unusable.
    QJsonObject noCases;
    noCases["boards"] = QJsonObject();
    QJsonObject noBoards;
    noBoards["cases"] = QJsonArray();
    for (const std::string& path :
         {(dir / "missing.json").string(), write("text.json", std::string("not json")),
          write("nocases.json", noCases), write("noboards.json", noBoards),
          dir.string() /* a folder */}) {
        const Run r = run(path);
        // Status 2 stands apart from 1, which the tests below expect when a comparison fails. The
        // line names the path exactly as it was passed in.
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_EQ(r.lines, std::vector<std::string>{"读不到 " + path});
    }
}

TEST_F(TrendSelftestTest, NoCasesAndAnUnknownEffectPassWithWhatTheyCounted) {
    QJsonObject doc;
    doc["boards"] = QJsonObject();
    doc["cases"] = QJsonArray();
    // An empty list of cases is usable, unlike a missing one: it passes with zero cases and zero
    // channels.
    Run r = run(write("empty.json", doc));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "潮流灯效对数:0 个用例 0 个通道,最大误差 0.0000/255,超 0.5/255 的 0 个",
                           "全部通过"}));

    QJsonObject board;
    board["g"] = QJsonArray{0, 1, 0, 1, 1, 1, 0.5};
    board["keys"] = QJsonArray{QJsonArray{0.5, 0.5}};
    QJsonObject boards;
    boards["one"] = board;
    QJsonObject blur;
    blur["id"] = "blur";
    blur["board"] = "one";
    blur["t"] = 1;
    blur["rgb"] = QJsonArray{0, 0, 0};
    doc["boards"] = boards;
    // The effect's id is unknown, so its rgb is not compared: the case is counted, its channels
    // are not. The line with the ✗ mark is printed, but the status stays 0.
    doc["cases"] = QJsonArray{blur};
    r = run(write("unknown.json", doc));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "  ✗ 不认识的效果 blur",
                           "潮流灯效对数:1 个用例 0 个通道,最大误差 0.0000/255,超 0.5/255 的 0 个",
                           "全部通过"}));
}

// Half a step of 1/255 is the limit: just under it passes, just over fails.
TEST_F(TrendSelftestTest, TheLimitIsHalfAStepEitherSide) {
    const QJsonObject ref = reference();
    // The shift is given in steps of 1/255. Both signs are tried, since the error is measured by
    // its size.
    for (const auto& [shift, over] : {std::pair{0.49, false}, std::pair{-0.49, false},
                                      std::pair{0.51, true}, std::pair{-0.51, true}}) {
        QJsonObject doc = ref;
        QJsonArray cases;
        // One case is kept and one of its channels is moved, so the count over the limit can be
        // just 0 or 1. The boards stay as in the reference.
        QJsonObject c = ref["cases"].toArray().at(0).toObject();  // the first flame eye
        QJsonArray rgb = c["rgb"].toArray();
        // A channel well inside 0..1, so the shift is not clamped away.
        int at = 0;
        // The index is tested before the value is read. If no channel lies within 0.1 to 0.9, the
        // loop ends at size() and the assertion below stops the test.
        while (at < rgb.size() && (rgb.at(at).toDouble() < 0.1 || rgb.at(at).toDouble() > 0.9)) {
            ++at;
        }
        ASSERT_LT(at, rgb.size());
        // Channels run from 0 to 1, so half a step is about 0.00196: a shift of 0.49 adds about
        // 0.00192 and one of 0.51 adds 0.002.
        rgb[at] = rgb.at(at).toDouble() + shift / 255;
        c["rgb"] = rgb;
        cases.append(c);
        doc["cases"] = cases;
        const Run r = run(write("shift.json", doc));
        EXPECT_EQ(r.status, over ? 1 : 0) << shift;
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_TRUE(r.lines[0].ends_with(over ? ",超 0.5/255 的 1 个" : ",超 0.5/255 的 0 个"))
            << r.lines[0];
        // The report prints four decimals and three are compared here, which leaves the last digit
        // free. A shift of -0.51 also reads 0.510.
        const std::string err = over ? "0.510" : "0.490";
        EXPECT_NE(r.lines[0].find("最大误差 " + err), std::string::npos) << r.lines[0];
        EXPECT_EQ(r.lines[1], over ? "有失败" : "全部通过");
    }
}

// A case that cannot be checked as it stands does not pass for one that did.
TEST_F(TrendSelftestTest, ACaseThatCannotBeCheckedFails) {
    const QJsonObject ref = reference();
    QJsonObject police = ref["cases"].toArray().at(5).toObject();
    // Cases are picked by place, so the id is checked too: a reordered reference stops here
    // instead of spoiling the wrong effect.
    ASSERT_EQ(police["id"].toString(), "police");
    QJsonObject eye = ref["cases"].toArray().at(0).toObject();
    ASSERT_EQ(eye["id"].toString(), "eye");

    struct Case {
        const char* why;
        QJsonObject c;
    };
    // Each broken case is a copy of a good one with one thing spoiled, so the reason printed can
    // come from that alone. The audio faults start from the eye case, the others from police.
    QJsonObject noBoard = police;
    noBoard["board"] = "nowhere";
    QJsonObject noAud = eye;
    noAud.remove("aud");
    QJsonObject shortAud = eye;
    shortAud["aud"] = QJsonArray{0.1, 0.2};
    QJsonObject fewColours = police;
    fewColours["rgb"] = QJsonArray{0.1, 0.2, 0.3};
    // The text is the reason the self-test prints, compared word for word at the end of its line.
    const Case cases[] = {{"没有这块键盘", noBoard},
                          {"缺少音频", noAud},
                          {"音频少于 20 个数", shortAud},
                          {"参考颜色不够", fewColours}};
    for (const Case& k : cases) {
        QJsonObject doc = ref;
        doc["cases"] = QJsonArray{k.c};
        const Run r = run(write("broken.json", doc));
        // An incomplete case gives status 1, unlike the unknown effect above, which leaves it at
        // 0.
        EXPECT_EQ(r.status, 1) << k.why;
        ASSERT_EQ(r.lines.size(), 3u) << k.why;
        // Three lines are expected: the complaint, the totals and the verdict. The complaint
        // numbers cases from 1, so the single case at index 0 is called the first.
        EXPECT_EQ(r.lines[0],
                  "  ✗ 第 1 个用例(" + k.c["id"].toString().toStdString() + ")不完整:" + k.why);
        EXPECT_EQ(r.lines[2], "有失败");
    }
}

}  // namespace
}  // namespace ovik
