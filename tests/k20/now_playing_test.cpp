// What plays: a media player's MPRIS properties into a reading, the choice
// of the player to follow, the reader's back-off, and the reader itself
// against stand-in players on a private session bus.
#include "platform/audio/now_playing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "k20/lyrics.h"
#include "platform/threads/clock.h"
#include "platform/audio/now_playing_fake.h"
#include "support/gui_app.h"

namespace ovik {
namespace {

using platform::MediaReading;
namespace mpris = platform::mpris;

// Builds the property map a player would answer with. A negative `lengthUs` leaves out
// mpris:length and an empty `rate` leaves out Rate, so a row can test a missing entry as well as a
// zero one. Times go in as microseconds and are expected back in seconds: 200'000'000 becomes
// 200.0.
QVariantMap player(const QString& status, const QString& title, const QStringList& artists,
                   qlonglong lengthUs, qlonglong positionUs, std::optional<double> rate = 1.0) {
    QVariantMap meta{{QStringLiteral("xesam:title"), title},
                     {QStringLiteral("xesam:artist"), artists}};
    if (lengthUs >= 0) meta.insert(QStringLiteral("mpris:length"), lengthUs);
    QVariantMap p{{QStringLiteral("PlaybackStatus"), status},
                  {QStringLiteral("Metadata"), meta},
                  {QStringLiteral("Position"), positionUs}};
    if (rate) p.insert(QStringLiteral("Rate"), *rate);
    return p;
}

TEST(MprisReading, PropertiesIntoAReading) {
    struct Row {
        const char* what;
        QVariantMap props;
        std::optional<MediaReading> want;
    };
    // Passed in rather than read from a clock, so the expected readings can hold the exact moment,
    // their fifth value.
    const double now = 1'772'355'907.0;
    // The paused row still carries the default Rate of 1.0, so its expected 0.0 shows that the
    // status overrides the rate. An empty title gives a reading here; NowPlayingStream is what
    // turns it into nothing.
    const std::vector<Row> rows = {
        {"playing", player("Playing", "Song", {"Ann", "Bob"}, 200'000'000, 12'500'000),
         MediaReading{"Song", "Ann, Bob", 200.0, 12.5, now, 1.0}},
        {"paused counts as rate 0", player("Paused", "Song", {"Ann"}, 200'000'000, 3'000'000),
         MediaReading{"Song", "Ann", 200.0, 3.0, now, 0.0}},
        {"half speed", player("Playing", "Song", {"Ann"}, -1, 0, 0.5),
         MediaReading{"Song", "Ann", 0.0, 0.0, now, 0.5}},
        {"no rate given plays at normal speed",
         player("Playing", "Song", {"Ann"}, -1, 0, std::nullopt),
         MediaReading{"Song", "Ann", 0.0, 0.0, now, 1.0}},
        {"stopped", player("Stopped", "Song", {"Ann"}, 1, 1), std::nullopt},
        {"no metadata", QVariantMap{{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}},
         std::nullopt},
        {"an empty title still reads", player("Playing", "", {}, -1, 0),
         MediaReading{"", "", 0, 0, now, 1.0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(mpris::reading(r.props, now), r.want);
    }
}

TEST(MprisReading, TextsAreCutToTheirBound) {
    const QString at(mpris::kMaxText, QLatin1Char('a'));
    const QString over(mpris::kMaxText + 1, QLatin1Char('b'));
    // A text of exactly the bound keeps its full length; one character more, as in `over`, loses
    // just that one.
    auto r = mpris::reading(player("Playing", at, {}, -1, 0), 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title.size(), size_t(mpris::kMaxText));
    r = mpris::reading(player("Playing", over, {}, -1, 0), 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, std::string(size_t(mpris::kMaxText), 'b'));
    // A character outside the BMP is never cut in half.
    const QString emoji = QString(mpris::kMaxText - 1, QLatin1Char('c')) + QStringLiteral("😀");
    // The emoji takes two UTF-16 units, so this text is one unit over the bound. Cutting at the
    // bound would leave half a surrogate pair, so the whole character goes and kMaxText - 1
    // letters remain.
    r = mpris::reading(player("Playing", emoji, {}, -1, 0), 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->title, std::string(size_t(mpris::kMaxText - 1), 'c'));
    QStringList many;
    // Nine names, 0 to 8, go in and 0 to 7 are expected back: the ninth artist is dropped.
    for (int i = 0; i < 9; ++i) many << QString::number(i);
    r = mpris::reading(player("Playing", "t", many, -1, 0), 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->artist, "0, 1, 2, 3, 4, 5, 6, 7");
}

TEST(MprisReading, ThePlayerToFollow) {
    using S = std::vector<QString>;
    // The result is an index into the statuses. A playing player wins over a paused one listed
    // before it, the first wins among equals, and a stopped one is not chosen even when it is
    // alone.
    EXPECT_EQ(mpris::active(S{"Paused", "Playing"}), std::optional<size_t>(1));
    EXPECT_EQ(mpris::active(S{"Playing", "Playing"}), std::optional<size_t>(0));
    EXPECT_EQ(mpris::active(S{"Stopped", "Paused", "Paused"}), std::optional<size_t>(1));
    EXPECT_EQ(mpris::active(S{"Stopped"}), std::nullopt);
    EXPECT_EQ(mpris::active(S{}), std::nullopt);
}

TEST(MprisReading, AFailingReaderWaitsLongerEachTimeUpToAMinute) {
    // The wait is 2 to the power of the failures, in seconds: 5 failures give 32, and 6 would give
    // 64 but are held at 60. The row with 100 checks that a long run of failures stays at the cap
    // instead of overflowing.
    const std::vector<std::pair<int, double>> rows = {{0, 1.0},  {1, 2.0},  {2, 4.0},  {3, 8.0},
                                                      {4, 16.0}, {5, 32.0}, {6, 60.0}, {100, 60.0}};
    for (const auto& [failures, wait] : rows) EXPECT_DOUBLE_EQ(mpris::retryDelay(failures), wait);
}

TEST(NowPlayingStream, MadeAtTheFirstStartAndMapsAnUntitledReadingToNothing) {
    // Shared with the source the factory makes, so the test can still drive the player and read
    // its counters while the stream owns the source.
    auto fake = std::make_shared<platform::FakeNowPlayingSource::Player>();
    int made = 0;
    NowPlayingStream stream([&made, fake] {
        ++made;
        return std::make_unique<platform::FakeNowPlayingSource>(fake);
    });
    std::vector<std::optional<NowPlaying>> seen;
    stream.onUpdate = [&seen](std::optional<NowPlaying> np) { seen.push_back(std::move(np)); };
    EXPECT_EQ(made, 0);
    stream.start();
    // A second start while running must neither make another source nor start the existing one
    // again.
    stream.start();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(fake->starts, 1);
    fake->play(MediaReading{"T", "A", 1, 2, 3, 1});
    // The untitled reading is not swallowed: it still causes an update, an empty one, so a
    // listener learns that the earlier track no longer holds.
    fake->play(MediaReading{"", "A", 1, 2, 3, 1});
    fake->play(std::nullopt);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (NowPlaying{"T", "A", 1, 2, 3, 1}));
    EXPECT_EQ(seen[1], std::nullopt);
    EXPECT_EQ(seen[2], std::nullopt);
    stream.stop();
    EXPECT_FALSE(fake->running);
    fake->play(MediaReading{"T", "A", 1, 2, 3, 1});
    EXPECT_EQ(seen.size(), 3u);
    stream.start();
    EXPECT_EQ(made, 1) << "the reader is made once";
    EXPECT_EQ(fake->starts, 2);
}

// Media players as the test plays them: each answers its properties.
class StandInPlayer final : public QDBusVirtualObject {
  public:
    // Returning false leaves a message unhandled, and Qt then answers a method call with a D-Bus
    // error. GetAll is matched by member name alone; its interface argument is not looked at.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        if (m.member() != QLatin1String("GetAll")) return false;
        std::lock_guard lock(mu);
        ++asked;
        bus.send(m.createReply(QVariant(props)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::mutex mu;  // guards props, asked
    QVariantMap props;
    int asked = 0;
};

// Runs the event loop until `done` holds or `ms` milliseconds have passed. The condition is
// checked before the first pass, so one that already holds returns at once without handling any
// events. False means the time ran out.
bool spinUntil(const std::function<bool()>& done, int ms = 10'000) {
    const QDeadlineTimer net(ms);
    while (!done()) {
        if (net.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class MprisSourceTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a private bus";
        // With --nofork the daemon stays the process QProcess started, so the kill in TearDown
        // reaches it. The address it prints on standard output is the one the players and the
        // reader connect to.
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted());
        // Waits for a whole line, since the output may arrive in pieces and a partial address
        // would not connect.
        ASSERT_TRUE(spinUntil([this] {
            daemon_.waitForReadyRead(10);
            return daemon_.canReadLine();
        }));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    void TearDown() override {
        // The reader has to go first. Its callbacks write to `seen_` and `log_`, and `log_` and
        // `logMu_` are declared after `source_`, so they would be destroyed before it if the
        // reader were left to the destructor.
        source_.reset();
        for (const QString& n : names_) QDBusConnection::disconnectFromBus(n);
        // TearDown also runs after a skipped SetUp, when no daemon was started.
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }
    // A player on a connection of its own under `service`.
    void serve(const QString& service, StandInPlayer& p) {
        // leave() builds the same connection name from the service, so the two must stay in step.
        const QString name = QStringLiteral("ovik-test-player-") + service;
        names_.push_back(name);
        QDBusConnection c = QDBusConnection::connectToBus(address_, name);
        ASSERT_TRUE(c.isConnected());
        // The object is registered before the name, so a reader that sees the name appear finds
        // something there to answer it.
        ASSERT_TRUE(c.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &p));
        ASSERT_TRUE(c.registerService(service));
    }
    void leave(const QString& service) {
        // Finds the connection serve() opened by its name. Just the service name is given up; the
        // connection stays open until TearDown.
        QDBusConnection c(QStringLiteral("ovik-test-player-") + service);
        c.unregisterService(service);
    }
    void startReader() {
        // The explicit address keeps the reader on the private bus, away from players running in
        // the user's own session.
        source_ = platform::makeMprisSource(clock_, logger(), address_.toStdString());
        // `seen_` has no lock, unlike `log_`: the tests read it between event loop passes and
        // count on readings arriving on their own thread.
        source_->start([this](std::optional<MediaReading> r) { seen_.push_back(std::move(r)); });
    }

    QProcess daemon_;
    QString address_;
    std::vector<QString> names_;
    platform::FakeClock clock_{1'772'355'907.0};
    std::unique_ptr<platform::NowPlayingSource> source_;
    std::vector<std::optional<MediaReading>> seen_;
    // The reader logs from its own thread.
    platform::NowPlayingLog logger() {
        return [this](const std::string& l) {
            std::lock_guard lock(logMu_);
            log_.push_back(l);
        };
    }
    std::vector<std::string> logged() {
        // Hands out a copy, so a test can look through the lines while the reader goes on logging.
        std::lock_guard lock(logMu_);
        return log_;
    }
    std::mutex logMu_;  // guards log_
    std::vector<std::string> log_;
};

TEST_F(MprisSourceTest, FollowsThePlayingPlayerAndSeesItGo) {
    StandInPlayer paused, playing;
    paused.props = player("Paused", "Other", {"Cid"}, 100'000'000, 1'000'000);
    playing.props = player("Playing", "Song", {"Ann", "Bob"}, 200'000'000, 12'500'000);
    serve(QStringLiteral("org.mpris.MediaPlayer2.alpha"), paused);
    serve(QStringLiteral("org.mpris.MediaPlayer2.beta"), playing);
    startReader();
    ASSERT_TRUE(spinUntil([this] { return !seen_.empty(); }));
    ASSERT_TRUE(seen_.front().has_value());
    // The first reading must already be the playing player's, not one of the paused player on the
    // way there. The fake clock stands still, so now() still gives the time of the reading.
    EXPECT_EQ(*seen_.front(), (MediaReading{"Song", "Ann, Bob", 200.0, 12.5, clock_.now(), 1.0}));
    leave(QStringLiteral("org.mpris.MediaPlayer2.beta"));
    ASSERT_TRUE(spinUntil([this] { return seen_.back() && seen_.back()->title == "Other"; }));
    // The paused player's properties say Rate 1.0; the zero comes from its status.
    EXPECT_DOUBLE_EQ(seen_.back()->rate, 0.0);
    leave(QStringLiteral("org.mpris.MediaPlayer2.alpha"));
    ASSERT_TRUE(spinUntil([this] { return !seen_.back().has_value(); }));
    // Players leaving the bus is ordinary and must not be logged as a failure.
    EXPECT_TRUE(logged().empty());
}

TEST_F(MprisSourceTest, NoReadingAfterStop) {
    StandInPlayer playing;
    playing.props = player("Playing", "Song", {"Ann"}, -1, 0);
    serve(QStringLiteral("org.mpris.MediaPlayer2.gamma"), playing);
    startReader();
    ASSERT_TRUE(spinUntil([this] { return !seen_.empty(); }));
    source_->stop();
    const size_t count = seen_.size();
    // Whatever the reader still had on its way is dropped; the next question
    // it would ask (a second later) is never asked.
    int asked = 0;
    {
        // Held just for the copy: handleMessage takes the same mutex to answer, so keeping it
        // while events run or the reader's thread is joined could block both sides.
        std::lock_guard lock(playing.mu);
        asked = playing.asked;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(seen_.size(), count);
    source_.reset();  // joins the reader's thread
    std::lock_guard lock(playing.mu);
    // One more question is allowed, as it may have been on its way when `asked` was copied.
    EXPECT_LE(playing.asked, asked + 1);
}

TEST_F(MprisSourceTest, AnUnreachableBusIsSaidOnceAndNothingIsReported) {
    source_ = platform::makeMprisSource(clock_, logger(), "unix:path=/nonexistent/ovik-test-bus");
    source_->start([this](std::optional<MediaReading> r) { seen_.push_back(std::move(r)); });
    ASSERT_TRUE(spinUntil([this] { return !logged().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen_.empty()) << "the last reading stands while the bus is away";
    // One copy serves both checks below, so the count and the text belong to the same moment.
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("读不到正在播放的曲目"), std::string::npos);
    source_->stop();
}

}  // namespace
}  // namespace ovik
