#include "media/offline_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "boards/key_map.h"
#include "support/temp_dir.h"
#include "media/wav_writer.h"
#include "platform/threads/clock.h"
#include "platform/audio/feeder_capture.h"

namespace ovik {
namespace {

// A meter of its own for each test, on a feeder that never delivers.
struct OfflineRig {
    platform::FakeClock clock;
    std::shared_ptr<platform::FeederCapture> feeder = std::make_shared<platform::FeederCapture>();
    AudioMeter meter{clock, feeder};
    test::TempDir dir;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Band k spans 40*350^(k/18) to 40*350^((k+1)/18) Hz; its middle on the log
// scale.
double bandMiddle(int k) {
    return 40 * std::pow(350.0, (k + 0.5) / 18);
}

std::vector<double> csvRow(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) v.push_back(std::stod(cell));
    return v;
}

// A sine in the middle of band k: in the rendered music table the loudest
// band of every row once the analysis has settled is k.
TEST(OfflineAudio, SineLandsInItsBand) {
    for (int k : {3, 9, 14}) {
        OfflineRig rig;
        test::WavFormat format;
        test::writeFile(rig.dir.file("s.wav"),
                        test::wavBytes(format, 48000, test::sineWave(bandMiddle(k))));
        std::ostringstream out;
        renderAudioFile(rig.meter, rig.dir.file("s.wav"), 1.0, {}, rig.dir.file("out"), {},
                        KeyMap::k99(), out);
        const auto rows = lines(slurp(rig.dir.path() / "out" / "music.csv"));
        ASSERT_EQ(rows.size(), 31u) << k;  // header + 30 blocks of 1600 samples
        for (size_t r = 10; r < rows.size(); ++r) {
            const std::vector<double> v = csvRow(rows[r]);
            ASSERT_EQ(v.size(), 3u + 18u);
            const auto loudest = std::max_element(v.begin() + 3, v.end()) - (v.begin() + 3);
            EXPECT_EQ(loudest, k) << "row " << r << ": " << rows[r];
        }
    }
}

// The printed mode of a two-minute file reads from 30 s to 40 s: 100 lines
// from 0.1 s to 10.0 s and the summary, which names the 10 s analysed.
TEST(OfflineAudio, PrintedModeSkipsTheIntroOfLongFiles) {
    OfflineRig rig;
    test::WavFormat format;
    format.rate = 8000;  // keeps the file small; the rule scales with the rate
    // Silence for 30 s, then a loud 100 Hz tone: the first printed line
    // must already hear it.
    test::writeFile(rig.dir.file("long.wav"), test::wavBytes(format, 120 * 8000, [](int, double t) {
                        return t < 30 ? 0.0 : 0.8 * std::sin(2 * M_PI * 100 * t);
                    }));
    std::ostringstream out;
    debugAudioFile(rig.meter, rig.dir.file("long.wav"), 10, {}, out);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), 101u);
    EXPECT_EQ(l[0].substr(0, 7), "  0.1s ");
    EXPECT_EQ(l[99].substr(0, 7), " 10.0s ");
    EXPECT_NE(l[0].find("音量"), std::string::npos);
    EXPECT_EQ(l[0].find("音量0.00"), std::string::npos) << l[0];
    EXPECT_EQ(l[100].rfind("共 ", 0), 0u);
    EXPECT_TRUE(l[100].ends_with(" 个鼓点 / 10 秒")) << l[100];
}

// The summary names whole seconds, cut: 3 s of tenths, however they add up
// in floating point, are 3 s; 2.5 s are 2 s.
TEST(OfflineAudio, TheSummaryNamesWholeSeconds) {
    OfflineRig rig;
    test::WavFormat format;
    format.rate = 8000;
    test::writeFile(rig.dir.file("s.wav"), test::wavBytes(format, 20 * 8000, test::sineWave(100)));
    const struct {
        double seconds;
        const char* summary;
    } cases[] = {
        {3, " 个鼓点 / 3 秒"},
        {2.5, " 个鼓点 / 2 秒"},
        {1, " 个鼓点 / 1 秒"},
        {0.1, " 个鼓点 / 0 秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::ostringstream out;
        debugAudioFile(rig.meter, rig.dir.file("s.wav"), c.seconds, {}, out);
        const auto l = lines(out.str());
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back().rfind("共 ", 0), 0u) << l.back();
        EXPECT_TRUE(l.back().ends_with(c.summary)) << l.back();
    }
}

// A 45 s file is read from its start (not more than twice 30 s), and a file
// shorter than asked ends at its last block; the summary names the 45 s
// analysed, not the 60 s asked for.
TEST(OfflineAudio, PrintedModeShortFiles) {
    OfflineRig rig;
    test::WavFormat format;
    format.rate = 8000;
    test::writeFile(rig.dir.file("mid.wav"), test::wavBytes(format, 45 * 8000, [](int, double t) {
                        return t < 1 ? 0.8 * std::sin(2 * M_PI * 100 * t) : 0.0;
                    }));
    std::ostringstream out;
    debugAudioFile(rig.meter, rig.dir.file("mid.wav"), 60, {}, out);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), 451u);
    EXPECT_EQ(l[0].find("音量0.00"), std::string::npos) << "read from the start: " << l[0];
    EXPECT_TRUE(l[450].ends_with(" 个鼓点 / 45 秒")) << l[450];
}

TEST(OfflineAudio, UnreadableFileSaysSoAndWritesNothing) {
    OfflineRig rig;
    std::ostringstream out;
    debugAudioFile(rig.meter, rig.dir.file("missing.wav"), 10, {}, out);
    EXPECT_EQ(out.str(), "读不了 " + rig.dir.file("missing.wav") + "\n");
    std::ostringstream out2;
    renderAudioFile(rig.meter, rig.dir.file("missing.wav"), 10, {"x"}, rig.dir.file("o"), {},
                    KeyMap::k99(), out2);
    EXPECT_EQ(out2.str(), "读不了 " + rig.dir.file("missing.wav") + "\n");
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "o"));
}

TEST(OfflineAudio, RenderNamesDropEmptyPieces) {
    EXPECT_EQ(renderNames(",a,,b ,"), (std::vector<std::string>{"a", "b "}));
    EXPECT_TRUE(renderNames("").empty());
}

// Render mode: only the named effects that exist, one 384-byte frame per
// block; keys.csv lists the K99 keys without header or final line feed; the
// first row of the table is at 1/30 s.
TEST(OfflineAudio, RenderWritesTablesAndFrames) {
    OfflineRig rig;
    test::WavFormat format;
    test::writeFile(rig.dir.file("a.wav"), test::wavBytes(format, 48000, test::sineWave(200)));
    const std::vector<ReactiveEffect>& all = ReactiveEffect::ambientAll();
    std::vector<ReactiveEffect> music;
    for (const ReactiveEffect& e : all) {
        if (e.music && music.size() < 2) music.push_back(e);
    }
    ASSERT_EQ(music.size(), 2u);
    OfflineAudioEnv env;
    env.render = "," + music[0].name + ",,no such look," + music[1].name + ",";
    env.out = rig.dir.file("deep/out");
    std::ostringstream out;
    debugAudioFile(rig.meter, rig.dir.file("a.wav"), 0.49, env, out);
    EXPECT_EQ(out.str(), "渲染 2 个效果,0 秒\n");
    const auto rows = lines(slurp(rig.dir.path() / "deep/out/music.csv"));
    ASSERT_EQ(rows.size(), 1u + 15u);
    EXPECT_EQ(rows[0].rfind("t,beatN,level,b0,b1,", 0), 0u);
    EXPECT_EQ(rows[0].substr(rows[0].size() - 4), ",b17");
    EXPECT_EQ(rows[1].rfind("0.0333,", 0), 0u) << rows[1];
    for (const ReactiveEffect& e : music) {
        const std::string bin = slurp(rig.dir.path() / "deep/out" / (e.name + ".bin"));
        EXPECT_EQ(bin.size(), 15u * 384u) << e.name;
    }
    const std::string keys = slurp(rig.dir.path() / "deep/out/keys.csv");
    const auto keyLines = lines(keys);
    ASSERT_EQ(keyLines.size(), KeyMap::k99().size());
    EXPECT_NE(keys.back(), '\n');
    const KeySlot& k0 = KeyMap::k99()[0];
    const std::vector<double> first = csvRow(keyLines[0]);
    EXPECT_EQ(first, (std::vector<double>{double(k0.slot), k0.rect.midX(), k0.rect.midY(),
                                          k0.rect.w, k0.rect.h}));
}

// Zero seconds: a header-only table, the full key list, empty frame files
// and a closing line that names 0 seconds.
TEST(OfflineAudio, ZeroSecondsWritesHeadersOnly) {
    OfflineRig rig;
    test::WavFormat format;
    test::writeFile(rig.dir.file("a.wav"), test::wavBytes(format, 4800, test::sineWave(200)));
    const ReactiveEffect& e = ReactiveEffect::ambientAll().front();
    std::ostringstream out;
    renderAudioFile(rig.meter, rig.dir.file("a.wav"), 0, {e.name}, rig.dir.file("z"),
                    ReactiveEffect::ambientAll(), KeyMap::k99(), out);
    EXPECT_EQ(out.str(), "渲染 1 个效果,0 秒\n");
    EXPECT_EQ(lines(slurp(rig.dir.path() / "z/music.csv")).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "z" / (e.name + ".bin")));
    EXPECT_EQ(std::filesystem::file_size(rig.dir.path() / "z" / (e.name + ".bin")), 0u);
}

TEST(OfflineAudio, SecondsArgument) {
    EXPECT_EQ(musicFileSeconds({"ovik", "--music-file", "a.wav"}), 10);
    EXPECT_EQ(musicFileSeconds({"ovik", "--music-file", "a.wav", "2.5"}), 2.5);
    EXPECT_EQ(musicFileSeconds({"ovik", "--music-file", "a.wav", "0"}), 0);
    // Not a number, or not a finite one: no length at all.
    for (const char* bad : {"lots", "abc", "nan", "inf", "", "2.5s"}) {
        EXPECT_EQ(musicFileSeconds({"ovik", "--music-file", "a.wav", bad}), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace ovik
