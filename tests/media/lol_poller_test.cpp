/*
 * Checks how the poller turns the game client's answers into the link's state, bursts and
 * connection, and when it sends requests. Most tests pass a JSON body straight to handle, or
 * script the fetch and step a fake clock, then read the result through the link. The events in a
 * connection's first answer only set the known ids, so bursts are expected from the second answer
 * on. The final tests use the Qt transport, against a small server on the loopback interface.
 */
#include "media/lol_poller.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "media/game_fixture.h"
#include "media/game_link.h"
#include "media/qt_app.h"

namespace ovik {
namespace {

// The extra text is raw JSON members without a leading comma, and nothing is escaped. Without it
// the object holds just the id and the name.
std::string event(int id, const std::string& name, const std::string& extra = "") {
    return "{\"EventID\":" + std::to_string(id) + ",\"EventName\":\"" + name + "\"" +
           (extra.empty() ? "" : "," + extra) + "}";
}

// A game client's answer: the local player "Me#EUW" with the given health,
// and the events listed.
std::string answer(double hp, double maxHp, const std::string& events = "",
                   const std::string& me = "\"isDead\":false") {
    // The mana is fixed at 50 of 200, a share of 0.25. Another player stands first in the list, so
    // the local one has to be found by riot id and not by position. The text in me follows a
    // comma, so it must hold at least one member or the JSON is invalid.
    return R"({"activePlayer":{"riotId":"Me#EUW","championStats":{"currentHealth":)" +
           std::to_string(hp) + R"(,"maxHealth":)" + std::to_string(maxHp) +
           R"(,"resourceValue":50,"resourceMax":200}},"allPlayers":[{"riotId":"Other#1"},{"riotId":"Me#EUW",)" +
           me + R"(}],"events":{"Events":[)" + events + "]}}";
}

struct PollerTest : ::testing::Test {
    test::GameSettings settings;
    platform::FakeClock clock{5000.0};
    test::ScriptedFetch fetch;
    GameLink link{clock, fetch.fetch()};

    void SetUp() override {
        // The game switch is off by default, and with it off the link would draw no live state,
        // leaving the tests nothing to read.
        platform::settings().set("game.on", true);
        link.reloadSettings();
    }
    // Also empty when there is no snapshot, so a test that expects no bursts first asserts that
    // the answer was accepted.
    std::vector<GameBurst> bursts() {
        auto s = link.snapshot(clock.now());
        return s ? s->bursts : std::vector<GameBurst>{};
    }
    // Needs a snapshot to exist: call it only after an answer was accepted.
    GameState live() { return link.snapshot(clock.now())->st; }
};

TEST_F(PollerTest, ReadsHealthManaAndConnects) {
    ASSERT_TRUE(link.poller().handle(answer(300, 1200)));
    const GameState st = live();
    EXPECT_EQ(st.kind, GameState::Kind::lol);
    // 300 / 1200 for health and the fixed 50 / 200 for mana give the same share.
    EXPECT_DOUBLE_EQ(*st.hp, 0.25);
    EXPECT_DOUBLE_EQ(*st.mana, 0.25);
    EXPECT_FALSE(st.dead);
    EXPECT_TRUE(link.lolConnected());
}

// Besides text that isn't the expected object, this covers a missing maximum, a maximum of 0,
// which can't be divided by, and a number given as a string, which is not converted.
TEST_F(PollerTest, UnusableBodies) {
    for (const std::string& body :
         {std::string("not json"), std::string("[1,2]"), std::string("{}"),
          std::string(R"({"activePlayer":{"championStats":{"currentHealth":5}}})"), answer(100, 0),
          std::string(
              R"({"activePlayer":{"championStats":{"currentHealth":"5","maxHealth":10}}})")}) {
        EXPECT_FALSE(link.poller().handle(body)) << body;
    }
    // A refused body must not count as a connection either.
    EXPECT_FALSE(link.lolConnected());
}

// The events already listed when a connection begins are counted, never
// shown; a new id in the next answer is; ids not above the running maximum
// never are, whatever their order.
TEST_F(PollerTest, EventsArePrimedThenShownOnce) {
    std::string first;
    // All thirty kills belong to the local player, so the priming alone keeps them from showing.
    for (int i = 0; i < 30; ++i) {
        first += (i ? "," : "") + event(i, "ChampionKill", "\"KillerName\":\"Me#EUW\"");
    }
    ASSERT_TRUE(link.poller().handle(answer(500, 1000, first)));
    EXPECT_TRUE(bursts().empty());
    ASSERT_TRUE(link.poller().handle(
        answer(500, 1000,
               first + "," + event(40, "ChampionKill", "\"KillerName\":\"Me\"") + "," +
                   event(35, "ChampionKill", "\"KillerName\":\"Me\"") + "," +
                   event(41, "ChampionKill", "\"KillerName\":\"Other#1\""))));
    // After the first answer the highest id is 29. Id 40 passes and raises it to 40, 35 is then
    // too low, and 41 is new but another player's kill. The killer is matched by the bare game
    // name as well as by the full riot id.
    auto b = bursts();
    ASSERT_EQ(b.size(), 1u) << "only id 40 is new and mine";
    EXPECT_EQ(std::get<GameBurst::Ring>(b[0].kind), (GameBurst::Ring{1, false}));
    // The client repeats its whole list: nothing new.
    ASSERT_TRUE(link.poller().handle(
        answer(500, 1000, first + "," + event(40, "ChampionKill", "\"KillerName\":\"Me\""))));
    // The clock has not moved, so the one burst left is the earlier one, not yet aged out.
    EXPECT_EQ(bursts().size(), 1u);
}

TEST_F(PollerTest, BurstKinds) {
    // Primes the ids with an empty list. Without this answer the eight events below would be the
    // connection's first and none would show.
    ASSERT_TRUE(link.poller().handle(answer(1, 1)));
    const std::string evs =
        event(1, "Multikill", "\"KillerName\":\"Me#EUW\"") + "," +
        event(2, "Multikill", "\"KillerName\":\"Me#EUW\",\"KillStreak\":5") + "," +
        event(3, "Ace", "\"Acer\":\"Me\"") + "," +
        event(4, "DragonKill", "\"DragonType\":\"Water\",\"KillerName\":\"Other#1\"") + "," +
        event(5, "DragonKill", "\"DragonType\":\"Plasma\"") + "," + event(6, "BaronKill") + "," +
        event(7, "ChampionKill", "\"KillerName\":\"Other#1\"") + "," + event(8, "GameStart");
    ASSERT_TRUE(link.poller().handle(answer(1, 1, evs)));
    const auto b = bursts();
    // Eight events give six bursts: the other player's kill and the game start show nothing.
    ASSERT_EQ(b.size(), 6u);
    // A multikill without a streak counts as 2. A streak of 5 sets the ring's second field, and an
    // ace gives the same ring as that.
    EXPECT_EQ(std::get<GameBurst::Ring>(b[0].kind), (GameBurst::Ring{2, false}));
    EXPECT_EQ(std::get<GameBurst::Ring>(b[1].kind), (GameBurst::Ring{5, true}));
    EXPECT_EQ(std::get<GameBurst::Ring>(b[2].kind), (GameBurst::Ring{5, true}));
    // The flashes do not depend on the killer: the first dragon names another player, while the
    // second dragon and the baron name none.
    EXPECT_EQ(std::get<GameBurst::Flash>(b[3].kind), (GameBurst::Flash{0, 220, 230, 1.1}));
    EXPECT_EQ(std::get<GameBurst::Flash>(b[4].kind), (GameBurst::Flash{255, 120, 40, 1.1}));
    EXPECT_EQ(std::get<GameBurst::Flash>(b[5].kind), (GameBurst::Flash{160, 40, 255, 1.2}));
}

TEST_F(PollerTest, RespawnTotalIsFixedAtTheFirstAnswerAndGrows) {
    ASSERT_TRUE(link.poller().handle(answer(0, 1000, "", "\"isDead\":true,\"respawnTimer\":0.4")));
    GameState st = live();
    EXPECT_TRUE(st.dead);
    EXPECT_EQ(st.hp, 0.0);
    // The timer reads 0.4 but the total is 1, its lower bound. The third value is the time of the
    // answer, from which the countdown runs.
    EXPECT_EQ(*st.respawn, (GameState::Respawn{0.4, 1, clock.now()}));
    ASSERT_TRUE(link.poller().handle(answer(0, 1000, "", "\"isDead\":true,\"respawnTimer\":12")));
    EXPECT_EQ(live().respawn->total, 12);
    ASSERT_TRUE(link.poller().handle(answer(0, 1000, "", "\"isDead\":true,\"respawnTimer\":11")));
    // The total keeps the largest timer seen, so 11 s left is read against 12 and the countdown
    // does not jump back to its start.
    EXPECT_EQ(live().respawn->total, 12);
    // A player missing from the list counts as alive.
    ASSERT_TRUE(link.poller().handle(
        R"({"activePlayer":{"riotId":"Me#EUW","championStats":{"currentHealth":10,"maxHealth":20}}})"));
    EXPECT_FALSE(live().dead);
}

// A riot id with an empty game name: the whole id and the tag both name
// the player.
TEST_F(PollerTest, RiotIdWithoutGameName) {
    const std::string body =
        R"({"activePlayer":{"riotId":"#TAG","championStats":{"currentHealth":1,"maxHealth":2}},)"
        R"("allPlayers":[{"riotId":"#TAG","isDead":true}],"events":{"Events":[]}})";
    // This answer also primes the ids with an empty list, so event 1 in the next body is new.
    ASSERT_TRUE(link.poller().handle(body));
    EXPECT_TRUE(live().dead);
    ASSERT_TRUE(link.poller().handle(
        R"({"activePlayer":{"riotId":"#TAG","championStats":{"currentHealth":1,"maxHealth":2}},)"
        R"("events":{"Events":[{"EventID":1,"EventName":"ChampionKill","KillerName":"TAG"}]}})"));
    EXPECT_EQ(bursts().size(), 1u);
}

// The poll loop: fast while answers come, a loss fades the state and drops
// the connection, slow while nothing answers; off means no requests.
TEST_F(PollerTest, PollLoop) {
    fetch.push(LoLResponse{200, answer(500, 1000)});
    // The body is a good one, so the status alone makes this a loss.
    fetch.push(LoLResponse{500, answer(500, 1000)});
    fetch.push(std::nullopt);
    link.poller().start();
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 1);
    EXPECT_TRUE(link.lolConnected());
    clock.advance(0.2);
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 2) << "0.2 s after an answer";
    EXPECT_FALSE(link.lolConnected()) << "status 500 is a loss";
    ASSERT_TRUE(link.snapshot(clock.now())) << "fading";
    // The loss was at 5000.2, so the next request is due at 5003.2; this stops at 5003.1, just
    // before it.
    clock.advance(2.9);
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 2) << "3 s after a loss";
    clock.advance(0.1);
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 3);
    // The fade began with the first loss, 3 s ago, and lasts one second.
    EXPECT_FALSE(link.snapshot(clock.now()));
    // Switched off: the chain goes on, without requests.
    platform::settings().set("game.lol", false);
    // The settings are not reloaded here: the loop notices the stored switch by itself at its next
    // turn.
    clock.advance(3);
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 3);
}

TEST_F(PollerTest, SwitchingOffDuringAMatchFadesWithinAPoll) {
    fetch.push(LoLResponse{200, answer(500, 1000)});
    link.poller().start();
    link.poller().settle();
    ASSERT_TRUE(link.lolConnected());
    platform::settings().set("game.lol", false);
    // The wait after a good answer is 0.2 s, so the very next turn sees the switch off and drops
    // the connection without sending a request.
    clock.advance(0.2);
    link.poller().settle();
    EXPECT_FALSE(link.lolConnected());
    EXPECT_EQ(fetch.count(), 1);
}

// The program's link polls on demand: nothing until a frame asks, and the
// chain ends once nobody asked for ten seconds; the next question starts it
// again.
TEST_F(PollerTest, TheProgramsLinkPollsOnlyWhileFramesAsk) {
    // One failed answer is enough, as the script repeats its last entry for every later request.
    fetch.push(std::nullopt);
    // Polling on demand is set up through the link. The poller's own start, used in the tests
    // above, sends its first request without any frame asking.
    link.start();
    link.poller().settle();
    clock.advance(30);
    link.poller().settle();
    EXPECT_FALSE(link.polling());
    EXPECT_EQ(fetch.count(), 0) << "no board asked: no request";

    (void)link.active();
    EXPECT_TRUE(link.polling());
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 1) << "the first question polls at once";
    // Asked now and then: 3 s apart while nothing answers.
    for (int i = 0; i < 3; ++i) {
        // The question is asked before settle runs the due poll, so each round renews the ten
        // seconds. Three rounds add three requests to the first: 4.
        clock.advance(3);
        (void)link.active();
        link.poller().settle();
    }
    EXPECT_EQ(fetch.count(), 4);
    // Nobody asks any more: a next poll is planned while the last question
    // is under ten seconds old. The polls 3, 6, 9 and 12 s after it run; the
    // one at 12 s plans none.
    for (int i = 0; i < 3; ++i) {
        clock.advance(3);
        link.poller().settle();
    }
    // Three more polls run with no new question, at 3, 6 and 9 s after the last one: 4 + 3 = 7. At
    // 9 s the question is still young enough to plan another.
    EXPECT_EQ(fetch.count(), 7);
    EXPECT_TRUE(link.polling()) << "9 s after the last question";
    clock.advance(3);
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 8);
    EXPECT_FALSE(link.polling()) << "12 s after it";
    clock.advance(30);
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 8) << "ended";

    (void)link.active();
    // The 30 s spent idle leave no delay behind: the new question polls without the clock moving.
    link.poller().settle();
    EXPECT_EQ(fetch.count(), 9) << "asked again: polls again";
    EXPECT_TRUE(link.polling());
}

TEST(LoLUrl, OnlyTheLoopbackInterface) {
    test::GameSettings settings;
    EXPECT_EQ(lolUrl(), "https://127.0.0.1:2999/liveclientdata/allgamedata");
    platform::settings().set("game.lolHost", "::1");
    // An IPv6 host needs brackets in a URL, or its colons would run into the one before the port.
    EXPECT_EQ(lolUrl(), "https://[::1]:2999/liveclientdata/allgamedata");
    platform::settings().set("game.lolHost", "example.com");
    // A host outside the loopback interface is replaced by the default address, whether it is a
    // name or a number.
    EXPECT_EQ(lolUrl(), "https://127.0.0.1:2999/liveclientdata/allgamedata");
    platform::settings().set("game.lolHost", "10.0.0.1");
    EXPECT_EQ(lolUrl(), "https://127.0.0.1:2999/liveclientdata/allgamedata");
}

// A local HTTP server that answers every request with the response the
// test set, on a thread of its own.
class FakeClient {
  public:
    // Port 0 lets the system pick a free port, which getsockname then reads back for url. The
    // socket already listens before the thread starts, so a client may connect as soon as the
    // constructor returns.
    FakeClient() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        (void)::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag is set before the shutdown, which makes a blocked accept return so that the thread
    // can leave its loop. The thread has to be joined before the members it uses go away.
    ~FakeClient() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    // Takes effect from the next request whose headers have been read. An empty text makes the
    // server close the connection without a word.
    void respond(std::string raw) {
        std::lock_guard g(mu_);
        raw_ = std::move(raw);
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/liveclientdata/allgamedata";
    }

  private:
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            std::string req;
            // Reads up to the blank line that ends the headers, however the request is split into
            // pieces. Its content is not looked at.
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, size_t(n));
            }
            std::string raw;
            {
                // Copies the response under the lock, so that a slow send does not hold up
                // respond.
                std::lock_guard g(mu_);
                raw = raw_;
            }
            size_t off = 0;
            while (off < raw.size()) {
                // A send may take only part of the data, so the loop goes on from where it
                // stopped. MSG_NOSIGNAL turns a client that hung up early into an error return;
                // otherwise SIGPIPE would end the whole test program.
                const ssize_t n = ::send(c, raw.data() + off, raw.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += size_t(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;  // guards raw_
    std::string raw_;
    std::thread thread_;
};

// The length is the body's exact size in bytes, and the close header matches the server, which
// answers one request per connection.
std::string http(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// The program's transport against a local server: a good answer connects;
// an oversized body, garbage, a wrong status and a dead server are losses.
TEST(LoLFetchLocal, RealTransportAgainstALocalServer) {
    test::ensureApp();
    test::GameSettings settings;
    platform::settings().set("game.on", true);
    FakeClient server;
    platform::FakeClock clock(7000);
    // The server's URL is passed in because its port changes from run to run, unlike the fixed one
    // in lolUrl.
    GameLink link(clock, makeQtLoLFetch(), server.url());
    link.reloadSettings();

    struct Case {
        const char* what;
        std::string raw;
        bool connected;
    };
    const std::string good = answer(250, 1000);
    // Trailing spaces keep this valid JSON with the same content as the good answer, so only its
    // size, above the cap, can make it a loss.
    const std::string huge = answer(250, 1000) + std::string(kLoLBodyCap, ' ');
    // Each loss follows a good answer, so the connection has to be dropped for the case to pass,
    // not just stay absent.
    const Case cases[] = {
        {"good", http(200, good), true},
        {"oversized", http(200, huge), false},
        {"good again", http(200, good), true},
        {"garbage", http(200, "\x01\x02 not json at all {{{"), false},
        {"good once more", http(200, good), true},
        {"server error", http(503, good), false},
        {"good after error", http(200, good), true},
        {"no answer", "", false},
    };
    bool first = true;
    for (const Case& c : cases) {
        server.respond(c.raw);
        if (first) {
            link.poller().start();
            first = false;
        } else {
            // Three seconds cover both waits, 0.2 s after an answer and 3 s after a loss, so a
            // request is due in each round.
            clock.advance(3);
        }
        link.poller().settle();
        EXPECT_EQ(link.lolConnected(), c.connected) << c.what;
        if (c.connected) {
            ASSERT_TRUE(link.snapshot(clock.now())) << c.what;
            EXPECT_DOUBLE_EQ(*link.snapshot(clock.now())->st.hp, 0.25) << c.what;
        }
    }
}

// A transport that is asked for anything but the computer itself refuses.
TEST(LoLFetchLocal, RefusesOtherHosts) {
    const LoLFetch f = makeQtLoLFetch();
    // The host is the part under test: the scheme and the path are the same as in the local
    // server's URL.
    EXPECT_FALSE(f("http://192.0.2.1:2999/liveclientdata/allgamedata", 0.2));
}

}  // namespace
}  // namespace ovik
