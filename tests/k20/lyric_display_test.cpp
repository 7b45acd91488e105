// The lyric line on the speaker's screen: the controller against the
// simulated K20 GT, a media player and a lyrics service played by the test,
// time on a fake clock. Packets are checked byte for byte against the lyric
// packet layout (header: shown, font, size, align, direction, animation,
// packet count, line bytes, packet number, packet bytes; then the text).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "k20/lyrics.h"
#include "k20/speaker_fixture.h"
#include "platform/audio/now_playing_fake.h"

namespace ovik {
namespace {

using Set = sim::SimK20::SetReport;

// One packet of a line with the default settings (font 0, size 0, align 1,
// direction 0, animation 2) unless others are given.
Bytes packet(uint8_t shown, uint8_t count, uint8_t total, uint8_t number, const std::string& part,
             std::array<uint8_t, 5> settings = {0, 0, 1, 0, 2}) {
    // Built by size: an insert behind a short initialiser list trips a false
    // bounds warning of the release build's optimiser.
    Bytes p(10 + part.size());
    p[0] = shown;
    std::copy(settings.begin(), settings.end(), p.begin() + 1);
    p[6] = count;
    p[7] = total;
    p[8] = number;
    p[9] = uint8_t(part.size());
    std::copy(part.begin(), part.end(), p.begin() + 10);
    return p;
}

struct LyricTest : SpeakerTest {
    std::shared_ptr<platform::FakeNowPlayingSource::Player> player =
        std::make_shared<platform::FakeNowPlayingSource::Player>();
    int made = 0;
    // The lyrics service: every request, and the lyric of each title.
    std::vector<std::string> calls;
    std::map<std::string, std::string> lrcOf;
    std::mutex pauseMu;  // guards pauses (written on the link thread)
    std::vector<double> pauses;
    int panelUpdates = 0;

    void configure(Speaker::Env& env) override {
        env.nowPlaying = [this] {
            ++made;
            return std::make_unique<platform::FakeNowPlayingSource>(player);
        };
        env.lyricsGet = [this](const QUrl& url, const QString&,
                               std::function<void(Lyrics::Json)> done) {
            const std::string u = url.toString(QUrl::FullyEncoded).toStdString();
            calls.push_back(u);
            if (u.find("/api/search/") != std::string::npos) {
                QJsonArray songs;
                for (const auto& [title, lrc] : lrcOf) {
                    if (u.find(Lyrics::encodeValue(QString::fromStdString(title)).toStdString()) ==
                        std::string::npos) {
                        continue;
                    }
                    songs.append(QJsonObject{
                        {"name", QString::fromStdString(title)},
                        {"id", QString::fromStdString(title)},
                        {"artists",
                         QJsonArray{QJsonObject{{"name", "Ann"}}, QJsonObject{{"name", "Bob"}}}}});
                }
                done(QJsonObject{{"result", QJsonObject{{"songs", songs}}}});
                return;
            }
            for (const auto& [title, lrc] : lrcOf) {
                if (u.find(
                        "id=" + Lyrics::encodeValue(QString::fromStdString(title)).toStdString() +
                        "&") != std::string::npos) {
                    done(QJsonObject{{"lrc", QJsonObject{{"lyric", QString::fromStdString(lrc)}}}});
                    return;
                }
            }
            done(std::nullopt);
        };
        env.pause = [this](double s) {
            std::lock_guard lock(pauseMu);
            pauses.push_back(s);
        };
        store->set(Lyrics::kHostKey, "lyrics.example");
    }

    void SetUp() override {
        SpeakerTest::SetUp();
        speaker->onPanelUpdate = [this] { ++panelUpdates; };
    }

    // The player reports a track `elapsed` seconds in, as of now.
    void play(const std::string& title, const std::string& artist, double elapsed,
              double rate = 1.0) {
        player->play(platform::MediaReading{title, artist, 200, elapsed, clock.now(), rate});
        settle();
    }
    void tick(double seconds) {
        scheduler.advance(seconds);
        settle();
    }
    std::vector<Bytes> lyricPackets() const {
        std::vector<Bytes> out;
        for (const Set& s : device.sets()) {
            if (s.param == 0x27) out.push_back(s.payload);
        }
        return out;
    }
    std::vector<double> pausesSoFar() {
        std::lock_guard lock(pauseMu);
        return pauses;
    }
};

TEST_F(LyricTest, WithLyricsOffNothingFollowsThePlayerAndNothingIsAsked) {
    EXPECT_FALSE(speaker->lyricsEnabled());
    speaker->refresh();
    tick(10);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(player->starts, 0);
    EXPECT_FALSE(speaker->lyricsRunning());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(lyricPackets().empty());
    EXPECT_EQ(speaker->nowPlayingLine(), std::nullopt);
}

TEST_F(LyricTest, TheSwitchIsRememberedAndReadAtStart) {
    speaker->setLyrics(true);
    EXPECT_TRUE(store->boolean(Speaker::kLyricsKey, false));
    EXPECT_TRUE(speaker->lyricsRunning());
    EXPECT_EQ(player->starts, 1);
    speaker.reset();
    SpeakerTest::SetUp();
    EXPECT_TRUE(speaker->lyricsEnabled());
    EXPECT_FALSE(speaker->lyricsRunning())
        << "it starts with the first refresh that finds the speaker";
    speaker->refresh();
    EXPECT_TRUE(speaker->lyricsRunning());
}

TEST_F(LyricTest, TheCurrentLineGoesOutByteForByte) {
    lrcOf["Song"] = "[00:00.00]First\n[00:30.00]Second";
    speaker->setLyrics(true);
    play("Song", "Ann", 10);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(speaker->lyricLines(), (LyricLines{{0.0, "First"}, {30.0, "Second"}}));
    tick(0.05);
    ASSERT_EQ(lyricPackets(), (std::vector<Bytes>{packet(1, 1, 5, 1, "First")}));
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("First"));
    ASSERT_EQ(device.lyricLines().size(), 1u);
    EXPECT_EQ(device.lyricLines()[0].text, "First");
    EXPECT_EQ(device.strange(), 0);
    // The whole report as it went to the speaker.
    const auto out = device.device()->outputs();
    ASSERT_FALSE(out.empty());
    Bytes want{0xBC, 0xAA, 0x01, 0x00, 0x10, 0x00, 0x02, 0x27, 0x01, 0x00, 0x00, 0x01,
               0x00, 0x02, 0x01, 0x05, 0x01, 0x05, 'F',  'i',  'r',  's',  't'};
    want.resize(64, 0);
    EXPECT_EQ(out.back().bytes, want);
    const std::string dump = speaker->stateDump();
    EXPECT_TRUE(
        dump.ends_with(" lyrics=true shown=First np=Song/Ann rate=1.0 lines=2 upload=- note=-"))
        << dump;
    // The same line is not sent again.
    tick(1);
    EXPECT_EQ(lyricPackets().size(), 1u);
}

TEST_F(LyricTest, ALineGoesOutItsAnimationsLeadBeforeItsTime) {
    lrcOf["Song"] = "[00:00.00]First\n[00:30.00]Second";
    ASSERT_TRUE(speaker->setLyricAnim(9));  // 0.85 s ahead: Second is due at 29.15
    speaker->setLyrics(true);
    play("Song", "Ann", 28.0);
    tick(0.1);
    ASSERT_EQ(speaker->lyricShown(), std::optional<std::string>("First"));
    // Paused a while, so that only the position decides what follows.
    play("Song", "Ann", 29.0, 0.0);
    tick(2);
    // Every tick of the next 0.1 s sees a position of at most 29.13.
    play("Song", "Ann", 29.03);
    tick(0.1);
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("First")) << "before 29.15";
    // And here of at least 29.17.
    play("Song", "Ann", 29.17);
    tick(0.1);
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("Second")) << "after 29.15";
    const std::array<uint8_t, 5> anim9{0, 0, 1, 0, 9};
    EXPECT_EQ(lyricPackets().back(), packet(1, 1, 6, 1, "Second", anim9));
}

TEST_F(LyricTest, BeforeTheFirstLineANoteAndWithoutALyricTheTitle) {
    lrcOf["Tune"] = "[00:50.00]Late";
    speaker->setLyrics(true);
    play("Tune", "Ann", 10);
    tick(0.05);
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("♪"));
    EXPECT_EQ(lyricPackets(), (std::vector<Bytes>{packet(1, 1, 0, 1, "")}));
    // A track the service does not know shows its title and artist, cleaned.
    play("Café Song", "Ann", 0);
    tick(1);
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("Café Song - Ann"));
    EXPECT_EQ(lyricPackets().back(), packet(1, 1, 14, 1, "Caf Song - Ann"));
    EXPECT_EQ(speaker->nowPlayingLine(),
              std::optional<std::string>("Café Song - Ann(没找到歌词,显示歌名)"));
}

TEST_F(LyricTest, TheGapBetweenTwoSendsFollowsTheAnimation) {
    struct Row {
        int anim;
        std::string first;
        double gap;
    };
    // Typing and the random animation: 0.1 s per character of the line
    // shown plus 0.3 s, at least 1 s; the centre animation: its lead + 0.1 s.
    const std::vector<Row> rows = {
        {10, "ABCDEFGHIJKLMNOPQRST", 2.3}, {2, "ABC", 0.6}, {0, "AB", 1.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.anim);
        TearDown();
        SpeakerTest::SetUp();
        lrcOf.clear();
        lrcOf["Song"] = "[00:00.00]" + r.first + "\n[00:10.00]Next";
        ASSERT_TRUE(speaker->setLyricAnim(r.anim));
        speaker->setLyrics(true);
        play("Song", "Ann", 5.0);
        tick(0.1);
        ASSERT_EQ(speaker->lyricShown(), std::optional<std::string>(r.first));
        // Next is due from here on. The line on the screen goes out again
        // now (a change of size does that), so the gap counts from now.
        play("Song", "Ann", 12.0);
        speaker->setLyricLarge(true);
        tick(r.gap - 0.1);
        EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>(r.first)) << "inside the gap";
        tick(0.2);
        EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("Next")) << "after the gap";
    }
}

TEST_F(LyricTest, ALongLineIsCutToWholeCharactersAndSentInPackets) {
    const std::string a200(200, 'a');
    lrcOf["Song"] = "[00:00.00]" + a200 + "b";
    speaker->setLyrics(true);
    play("Song", "Ann", 1);
    tick(0.05);
    const auto p = lyricPackets();
    ASSERT_EQ(p.size(), 5u);
    for (uint8_t i = 0; i < 4; ++i) EXPECT_EQ(p[i], packet(1, 5, 200, i + 1, std::string(45, 'a')));
    EXPECT_EQ(p[4], packet(1, 5, 200, 5, std::string(20, 'a')));
    EXPECT_EQ(pausesSoFar(), (std::vector<double>{0.01, 0.01, 0.01, 0.01}));
    ASSERT_EQ(device.lyricLines().size(), 1u);
    EXPECT_EQ(device.lyricLines()[0].text, a200);
    EXPECT_EQ(device.strange(), 0);

    // 67 characters of three bytes each: 66 fit in 200 bytes.
    std::string han;
    for (int i = 0; i < 67; ++i) han += "字";
    lrcOf["Other"] = "[00:00.00]" + han;
    play("Other", "Ann", 1);
    tick(1);
    const auto q = lyricPackets();
    ASSERT_EQ(q.size(), 10u);
    EXPECT_EQ(q[5][7], 198);
    EXPECT_EQ(q[9][9], 18);
    ASSERT_EQ(device.lyricLines().size(), 2u);
    EXPECT_EQ(device.lyricLines()[1].text, han.substr(0, 198));
}

TEST_F(LyricTest, PausedForMoreThanFiveSecondsClearsTheScreen) {
    lrcOf["Song"] = "[00:00.00]First";
    speaker->setLyrics(true);
    play("Song", "Ann", 1);
    tick(0.05);
    ASSERT_EQ(lyricPackets().size(), 1u);
    play("Song", "Ann", 1.05, 0.0);
    EXPECT_EQ(speaker->nowPlayingLine(), std::optional<std::string>("Song - Ann  · 暂停中"));
    tick(4.9);
    EXPECT_EQ(lyricPackets().size(), 1u) << "not yet 4.9 s after playback stopped";
    tick(0.2);
    ASSERT_EQ(lyricPackets().size(), 2u);
    EXPECT_EQ(lyricPackets().back(), packet(0, 1, 0, 1, ""));
    EXPECT_EQ(speaker->lyricShown(), std::nullopt);
    ASSERT_EQ(device.lyricLines().size(), 2u);
    EXPECT_FALSE(device.lyricLines()[1].shown);
}

TEST_F(LyricTest, AfterTheSpeakerLeftItsLyricDisplayTheNextLineEntersAgain) {
    lrcOf["Song"] = "[00:00.00]First\n[00:02.00]Second";
    speaker->setLyrics(true);
    play("Song", "Ann", 0.5);
    tick(0.05);
    device.notify(0x20);
    settle();
    EXPECT_TRUE(speaker->lyricExited);
    play("Song", "Ann", 1.6);
    tick(1);
    const auto p = lyricPackets();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1], packet(0, 1, 0, 1, "")) << "a clearing packet first";
    EXPECT_EQ(p[2], packet(1, 1, 6, 1, "Second"));
    EXPECT_EQ(pausesSoFar(), (std::vector<double>{0.05}));
    EXPECT_FALSE(speaker->lyricExited);
    // A clearing send never enters again first.
    device.notify(0x20);
    settle();
    speaker->setLyrics(false);
    settle();
    const auto q = lyricPackets();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[3], packet(0, 1, 0, 1, ""));
}

TEST_F(LyricTest, SizeAndAnimationSendTheLineAgainAtOnce) {
    lrcOf["Song"] = "[00:00.00]Hi";
    speaker->setLyrics(true);
    play("Song", "Ann", 1);
    tick(0.05);
    speaker->setLyricLarge(true);
    settle();
    EXPECT_EQ(lyricPackets().back(), packet(1, 1, 2, 1, "Hi", {0, 1, 1, 0, 2}));
    ASSERT_TRUE(speaker->setLyricAnim(7));
    settle();
    EXPECT_EQ(lyricPackets().back(), packet(1, 1, 2, 1, "Hi", {0, 1, 1, 0, 7}));
    EXPECT_EQ(lyricPackets().size(), 3u);
    EXPECT_FALSE(speaker->setLyricAnim(256));
    EXPECT_EQ(speaker->state().lyricAnim, 7);
}

TEST_F(LyricTest, TheSameTrackIsLookedUpOnce) {
    lrcOf["Song"] = "[00:00.00]Hi";
    speaker->setLyrics(true);
    play("Song", "Ann", 1);
    ASSERT_EQ(calls.size(), 2u);
    speaker->setLyrics(false);
    EXPECT_FALSE(player->running);
    speaker->setLyrics(true);
    play("Song", "Ann", 2);
    EXPECT_EQ(calls.size(), 2u) << "switching off and on during a track fetches nothing";
    // Another artist with the same title is another track; the window
    // hears of it only once its lyric is in.
    const int before = panelUpdates;
    lrcOf["Song"] = "[00:00.00]Other";
    player->play(platform::MediaReading{"Song", "Bob", 200, 3, clock.now(), 1});
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(panelUpdates, before) << "the new record alone does not redraw";
    settle();
    EXPECT_EQ(panelUpdates, before + 1);
}

TEST_F(LyricTest, DuringAnUploadNoNewLineGoesOutButTheClearingDoes) {
    lrcOf["Song"] = "[00:00.00]First\n[00:02.00]Second";
    speaker->setLyrics(true);
    play("Song", "Ann", 0.5);
    tick(0.05);
    speaker->uploading = 0;
    play("Song", "Ann", 2.0);
    tick(1);
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("First"));
    play("Song", "Ann", 2.0, 0.0);
    tick(5.5);
    EXPECT_EQ(speaker->lyricShown(), std::nullopt);
    EXPECT_EQ(lyricPackets().back(), packet(0, 1, 0, 1, ""));
}

TEST_F(LyricTest, AnAbsentSpeakerCostsNoTimerAndNoReader) {
    lrcOf["Song"] = "[00:00.00]First";
    speaker->setLyrics(true);
    play("Song", "Ann", 1);
    tick(0.05);
    device.device()->unplug();
    device.otherInterface()->unplug();
    tick(6);
    EXPECT_FALSE(speaker->lyricsRunning());
    EXPECT_FALSE(player->running);
    EXPECT_EQ(scheduler.pendingOnce(), 0u);
    EXPECT_TRUE(speaker->lyricsEnabled()) << "the user's choice stands";
    speaker->refresh();
    EXPECT_FALSE(speaker->lyricsRunning()) << "still absent";
    device.device()->plug();
    settle();  // the controller hears the speaker come back
    speaker->refresh();
    EXPECT_TRUE(speaker->lyricsRunning());
    EXPECT_TRUE(player->running);
}

TEST_F(LyricTest, WithoutAServiceTheTitleShowsAndNothingIsAsked) {
    store->remove(Lyrics::kHostKey);
    lrcOf["Song"] = "[00:00.00]First";
    speaker->setLyrics(true);
    play("Song", "Ann", 1);
    tick(0.05);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(lyricPackets(), (std::vector<Bytes>{packet(1, 1, 10, 1, "Song - Ann")}));
    EXPECT_EQ(speaker->nowPlayingLine(),
              std::optional<std::string>("Song - Ann(没有设置歌词服务,显示歌名)"));
}

TEST_F(LyricTest, SwitchingOffClearsTheScreenAndForgetsThePlayer) {
    lrcOf["Song"] = "[00:00.00]First";
    speaker->setLyrics(true);
    play("Song", "Ann", 1);
    tick(0.05);
    EXPECT_EQ(speaker->nowPlayingLine(), std::optional<std::string>("Song - Ann"));
    speaker->setLyrics(false);
    settle();
    EXPECT_FALSE(store->boolean(Speaker::kLyricsKey, true));
    EXPECT_EQ(lyricPackets().back(), packet(0, 1, 0, 1, ""));
    EXPECT_EQ(speaker->nowPlayingLine(), std::nullopt);
    EXPECT_FALSE(speaker->lyricsRunning());
    EXPECT_EQ(player->stops, 1);
}

TEST(LyricTiming, LeadAndGapByAnimation) {
    struct Row {
        int id;
        double lead, gapShort, gapLong;
    };
    // Gaps for a 3-character and a 20-character line on the screen.
    const std::vector<Row> rows = {
        {1, 0.5, 0.6, 0.6},  {7, 0.5, 0.6, 0.6},  {2, 0.5, 0.6, 0.6}, {3, 0.5, 0.6, 0.6},
        {4, 0.5, 0.6, 0.6},  {5, 0.5, 0.6, 0.6},  {8, 0.5, 0.6, 0.6}, {9, 0.85, 0.95, 0.95},
        {10, 0.8, 1.0, 2.3}, {11, 0.5, 0.6, 0.6}, {0, 0.3, 1.0, 2.3}, {6, 0.5, 0.6, 0.6},
    };
    const std::string three = "abc", twenty = "一二三四五六七八九十一二三四五六七八九十";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_DOUBLE_EQ(Speaker::animLead(r.id), r.lead);
        EXPECT_NEAR(Speaker::animBusy(r.id, three), r.gapShort, 1e-9);
        EXPECT_NEAR(Speaker::animBusy(r.id, twenty), r.gapLong, 1e-9);
    }
    // Seven characters give exactly the floor of 1.0 s; eight go above it.
    EXPECT_NEAR(Speaker::animBusy(10, "abcdefg"), 1.0, 1e-9);
    EXPECT_NEAR(Speaker::animBusy(10, "abcdefgh"), 1.1, 1e-9);
    // A joined emoji counts as one character.
    EXPECT_NEAR(Speaker::animBusy(0, "👩‍👩‍👧abcdefg"), 1.1, 1e-9);
}

}  // namespace
}  // namespace ovik
