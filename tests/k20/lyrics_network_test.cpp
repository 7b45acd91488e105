// The lyrics service's GET over the network against a local HTTPS server:
// the answer and the Referer header arrive, the peer's certificate is
// verified, a plain-HTTP address is never asked, an answer over the bound
// counts as none, and a server that never answers times out on the given
// scheduler.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>

#include "k20/lyrics.h"
#include "platform/threads/clock.h"
#include "support/fake_scheduler.h"
#include "support/gui_app.h"
#include "support/https_server.h"

namespace ovik {
namespace {

// Turns the Qt event loop in short slices until the condition holds or the given real time runs
// out; the fake clock plays no part in this limit. The condition is tested before the deadline, so
// one that already holds succeeds without handling an event.
bool spinUntil(const std::function<bool()>& done, int ms = 10'000) {
    const QDeadlineTimer net(ms);
    while (!done()) {
        if (net.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct LyricsNetwork : testing::Test {
    testing_support::TestHttpsServer server;
    platform::FakeClock clock;
    // Built from the clock, so the clock has to stay declared above it.
    testing_support::FakeScheduler scheduler{clock};
    int done = 0;
    // Empty before a reply as well as after a failed one, so a test has to look at done too to
    // tell the two apart.
    Lyrics::Json answer;

    void SetUp() override {
        testing_support::guiApp();
        ASSERT_TRUE(server.start());
    }
    // The replies and connections the network let go are deleted before the
    // next test, not left to the end of the process.
    void TearDown() override {
        // processEvents alone leaves deferred deletions waiting when no event loop runs around it,
        // so they are sent explicitly. Several rounds are made because a deletion can post further
        // events.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QUrl url(const char* path) const {
        return QUrl(
            QStringLiteral("https://127.0.0.1:%1%2").arg(server.port()).arg(QLatin1String(path)));
    }
    // Counting the calls, rather than setting a flag, lets a test notice an answer delivered
    // twice.
    void get(const QUrl& u) {
        Lyrics::networkGet (&scheduler)(u, QStringLiteral("https://127.0.0.1"),
                                        [this](Lyrics::Json j) {
                                            ++done;
                                            answer = std::move(j);
                                        });
    }
};

TEST_F(LyricsNetwork, AnAnswerArrivesWithTheReferer) {
    auto trust = testing_support::trustTestCertificate();
    server.answer = [](const auto&) { return std::optional<QByteArray>(R"({"ok":1})"); };
    get(url("/api/x?a=1"));
    ASSERT_TRUE(spinUntil([this] { return done > 0; }));
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(QStringLiteral("ok")).toInt(), 1);
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].target, "/api/x?a=1");
    EXPECT_EQ(server.requests[0].headers.value("referer"), "https://127.0.0.1");
}

TEST_F(LyricsNetwork, AnAnswerThatIsNoObjectIsNone) {
    auto trust = testing_support::trustTestCertificate();
    server.answer = [](const auto&) { return std::optional<QByteArray>("[1, 2]"); };
    get(url("/x"));
    ASSERT_TRUE(spinUntil([this] { return done > 0; }));
    EXPECT_FALSE(answer.has_value());
}

// No trust object is taken here, unlike in the other HTTPS tests, so the handshake has to fail.
// The callback still comes, without a value.
TEST_F(LyricsNetwork, AnUntrustedCertificateIsRefused) {
    server.answer = [](const auto&) { return std::optional<QByteArray>(R"({"ok":1})"); };
    get(url("/x"));
    ASSERT_TRUE(spinUntil([this] { return done > 0; }));
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(server.requests.empty()) << "nothing was sent to a peer that was not verified";
}

TEST_F(LyricsNetwork, PlainHttpIsNeverAsked) {
    get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port())));
    // No event loop has turned since the request, so the refusal is reported from within the call
    // itself.
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(answer.has_value());
    // Gives a connection opened by mistake the chance to reach the server before the count is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.connections, 0);
}

TEST_F(LyricsNetwork, AnAnswerOverTheBoundIsNone) {
    auto trust = testing_support::trustTestCertificate();
    struct Row {
        qint64 size;
        bool kept;
    };
    // A JSON object of exactly the bound, and one byte more.
    for (const Row& r : {Row{Lyrics::kMaxReply, true}, Row{Lyrics::kMaxReply + 1, false}}) {
        SCOPED_TRACE(r.size);
        // Without this reset the second row's wait would end at once on the first row's answer.
        done = 0;
        answer.reset();
        server.answer = [size = r.size](const auto&) {
            QByteArray body = R"({"pad":")";
            // The opening is 8 bytes and the closing 2, so size - 10 filler bytes make a body of
            // exactly size bytes.
            body += QByteArray(size - body.size() - 2, 'x');
            body += R"("})";
            return std::optional<QByteArray>(body);
        };
        get(url("/big"));
        ASSERT_TRUE(spinUntil([this] { return done > 0; }, 30'000));
        EXPECT_EQ(answer.has_value(), r.kept);
    }
}

TEST_F(LyricsNetwork, AServerThatNeverAnswersTimesOut) {
    auto trust = testing_support::trustTestCertificate();
    server.answer = [](const auto&) { return std::optional<QByteArray>(); };
    get(url("/slow"));
    // The time-out is tried only once the request is at the server, so it is the missing answer
    // that ends it and not a slow connection.
    ASSERT_TRUE(spinUntil([this] { return !server.requests.empty(); }));
    scheduler.advance(Lyrics::kTimeout - 0.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(done, 0) << "still waiting before the time-out";
    // Moves the clock from half a second before the limit to half a second after it.
    scheduler.advance(1.0);
    ASSERT_TRUE(spinUntil([this] { return done > 0; }));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace ovik
