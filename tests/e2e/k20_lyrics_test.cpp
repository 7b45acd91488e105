// The lyric display end to end: on a private session bus of its own
// (dbus-run-session) a media player played by the test announces a track
// over MPRIS, a local HTTPS server stands in for the lyrics service, and the
// program's speaker (under OVIK_SIM=k20gt) sends the track's current lyric
// line to the simulated K20 GT once the user ticks the lyrics box; with the
// box off, neither the player nor the service is asked anything.
//
// The outer test starts this binary again under dbus-run-session with the
// inner tests; run alone, the inner tests skip.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>
#include <mutex>

#include "e2e/k20_app_rig.h"
#include "k20/lyrics.h"
#include "platform/files/settings.h"
#include "support/https_server.h"

namespace ovik {
namespace {

using e2e::K20AppRig;
using e2e::spinUntil;

constexpr const char* kInner = "OVIK_E2E_PRIVATE_BUS";

bool inner() {
    return std::getenv(kInner) != nullptr;
}

TEST(K20Lyrics, OnAPrivateSessionBus) {
    if (inner()) GTEST_SKIP() << "the inner run";
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    ASSERT_FALSE(runner.isEmpty())
        << "dbus-run-session comes with the dbus package (scripts/deps.sh)";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    p.start(runner, {QStringLiteral("--"), QString::fromStdString(self),
                     QStringLiteral("--gtest_filter=K20LyricsInner.*")});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(p.waitForFinished(120'000));
    const QString out = QString::fromUtf8(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << out.toStdString();
}

// A media player as the test plays it, under its MPRIS name.
class StandInPlayer final : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        std::lock_guard lock(mu);
        ++asked;
        if (m.member() != QLatin1String("GetAll")) return false;
        const QVariantMap meta{{QStringLiteral("xesam:title"), QStringLiteral("Song")},
                               {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Ann")}},
                               {QStringLiteral("mpris:length"), qlonglong(200'000'000)}};
        const QVariantMap props{{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")},
                                {QStringLiteral("Metadata"), meta},
                                {QStringLiteral("Position"), qlonglong(10'000'000)},
                                {QStringLiteral("Rate"), 1.0}};
        bus.send(m.createReply(QVariant(props)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::mutex mu;  // guards asked
    int asked = 0;
    int askedNow() {
        std::lock_guard lock(mu);
        return asked;
    }
};

class K20LyricsInner : public testing::Test {
  protected:
    void SetUp() override {
        if (!inner()) GTEST_SKIP() << "runs inside K20Lyrics.OnAPrivateSessionBus";
        testing_support::guiApp();
        player_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                QStringLiteral("ovik-test-player"));
        ASSERT_TRUE(player_.isConnected());
        ASSERT_TRUE(
            player_.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &stand_));
        ASSERT_TRUE(player_.registerService(QStringLiteral("org.mpris.MediaPlayer2.ovikTest")));
        server_.answer =
            [](const testing_support::TestHttpsServer::Request& r) -> std::optional<QByteArray> {
            if (r.target.startsWith("/api/search/get/web?")) {
                const QJsonArray songs{
                    QJsonObject{{"name", "Song"},
                                {"id", 42},
                                {"duration", 200000},
                                {"artists", QJsonArray{QJsonObject{{"name", "Ann"}}}}}};
                return QJsonDocument(QJsonObject{{"result", QJsonObject{{"songs", songs}}}})
                    .toJson(QJsonDocument::Compact);
            }
            if (r.target.startsWith("/api/song/lyric?")) {
                return QJsonDocument(
                           QJsonObject{
                               {"lrc", QJsonObject{{"lyric", "[00:00.00]Hello\n[59:00.00]Later"}}}})
                    .toJson(QJsonDocument::Compact);
            }
            return QByteArray("{}");
        };
        ASSERT_TRUE(server_.start());
        trust_ = testing_support::trustTestCertificate();
        platform::settings().set(Lyrics::kHostKey, server_.hostSetting().toStdString());
    }
    void TearDown() override {
        if (!inner()) return;
        if (QWidget* w = K20AppRig::window()) w->hide();
        if (!player_.isConnected()) return;
        player_.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.ovikTest"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ovik-test-player"));
    }

    // Opens the speaker window from the tray as a user does.
    void openWindow(K20AppRig& rig) {
        ASSERT_NE(rig.speaker, nullptr);
        ASSERT_TRUE(spinUntil([&] { return rig.speaker->requests()[0x10] >= 1; }));
        QAction* row = rig.speakerRowOnceFound();
        ASSERT_NE(row, nullptr);
        row->trigger();
        ASSERT_TRUE(
            spinUntil([] { return K20AppRig::window() && K20AppRig::window()->isVisible(); }));
    }

    QDBusConnection player_{QString()};
    StandInPlayer stand_;
    testing_support::TestHttpsServer server_;
    std::shared_ptr<void> trust_;
};

TEST_F(K20LyricsInner, WithTheLyricsBoxOffNothingIsAsked) {
    K20AppRig rig;
    openWindow(rig);
    auto* box = qobject_cast<QCheckBox*>(K20AppRig::control("lyrics"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    // The window's own read pass ran; nothing of the lyric machinery started
    // with it or with the launch's refresh.
    ASSERT_TRUE(spinUntil([&] { return rig.speaker->requests()[0x10] >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(stand_.askedNow(), 0) << "the media player was asked";
    EXPECT_EQ(server_.connections, 0) << "the lyrics service was asked";
    EXPECT_TRUE(server_.requests.empty());
    for (const auto& s : rig.speaker->sets()) EXPECT_NE(s.param, 0x27);
}

TEST_F(K20LyricsInner, TheCurrentLineOfThePlayingTrackReachesTheSpeaker) {
    K20AppRig rig;
    openWindow(rig);
    auto* box = qobject_cast<QCheckBox*>(K20AppRig::control("lyrics"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(spinUntil([box] { return box->isEnabled(); }));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const auto& l : rig.speaker->lyricLines()) {
                if (l.shown && l.text == "Hello") return true;
            }
            return false;
        },
        30'000));
    EXPECT_GT(stand_.askedNow(), 0);
    // The search, then the lyric of the best candidate.
    ASSERT_GE(server_.requests.size(), 2u);
    const QByteArray origin = "https://" + server_.hostSetting();
    EXPECT_EQ(server_.requests[0].target, "/api/search/get/web?s=Song%20Ann&type=1&limit=10");
    EXPECT_EQ(server_.requests[1].target, "/api/song/lyric?id=42&lv=1&tv=-1");
    for (const auto& r : server_.requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers.value("referer"), origin);
    }
    // The line's one packet, byte for byte, with the speaker's own lyric
    // settings (font 0, size 0, align 1, direction 0, animation 2).
    std::vector<uint8_t> want{0xBC, 0xAA, 0x01, 0x00, 0x10, 0x00, 0x02, 0x27,
                              0x01, 0x00, 0x00, 0x01, 0x00, 0x02, 0x01, 0x05,
                              0x01, 0x05, 0x48, 0x65, 0x6C, 0x6C, 0x6F};
    want.resize(64, 0);
    bool seen = false;
    for (const auto& r : rig.speaker->device()->outputs()) seen = seen || r.bytes == want;
    EXPECT_TRUE(seen);
    auto* song = K20AppRig::control("song");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(song)->text(), QStringLiteral("Song - Ann"));
    // Off again: the screen is cleared and the player is left alone.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    ASSERT_TRUE(spinUntil([&] {
        const auto lines = rig.speaker->lyricLines();
        return !lines.empty() && !lines.back().shown;
    }));
}

}  // namespace
}  // namespace ovik
