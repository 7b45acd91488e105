// The MPRIS reader: the players on the session bus are asked once a second
// from a thread of their own, so a slow or absent bus never holds up the
// event loop. Readings go to the main thread.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/threads/main_queue.h"
#include "platform/audio/now_playing.h"
#include "platform/threads/thread_util.h"

namespace ovik::platform {

namespace mpris {

namespace {

// Takes off one D-Bus variant wrapper if there is one; a plain value passes through, so callers
// need not know which form a player sent.
QVariant unwrap(const QVariant& v) {
    if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>()) {
        return v.value<QDBusVariant>().variant();
    }
    return v;
}

// QtDBus hands over a nested container still marshalled as a QDBusArgument, which toMap() cannot
// read, so that form goes through qdbus_cast. Anything that is not a map ends as an empty one.
QVariantMap asMap(const QVariant& raw) {
    const QVariant v = unwrap(raw);
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto arg = v.value<QDBusArgument>();
        if (arg.currentType() != QDBusArgument::MapType) return {};
        return qdbus_cast<QVariantMap>(arg);
    }
    return v.toMap();
}

// Like asMap() for a list of strings. A player that sends one bare string instead of a list gets a
// list of one entry.
QStringList asStrings(const QVariant& raw) {
    const QVariant v = unwrap(raw);
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const auto arg = v.value<QDBusArgument>();
        if (arg.currentType() != QDBusArgument::ArrayType) return {};
        return qdbus_cast<QStringList>(arg);
    }
    if (v.metaType() == QMetaType::fromType<QString>()) return {v.toString()};
    return v.toStringList();
}

// A text of the player's, cut to what is kept.
std::string cut(const QString& s) {
    // The limit counts UTF-16 units, not bytes: 256 units can become up to 768 bytes of UTF-8. If
    // unit 256 is the first half of a pair, 255 are kept.
    QString t = s.left(kMaxText);
    // Never half of a surrogate pair.
    if (!t.isEmpty() && t.back().isHighSurrogate()) t.chop(1);
    return t.toStdString();
}

std::optional<double> number(const QVariant& raw) {
    const QVariant v = unwrap(raw);
    switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return v.toDouble();
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<MediaReading> reading(const QVariantMap& props, double now) {
    const QString status = unwrap(props.value(QStringLiteral("PlaybackStatus"))).toString();
    // A missing status reads as an empty string and ends here too.
    if (status != QLatin1String("Playing") && status != QLatin1String("Paused")) {
        return std::nullopt;
    }
    const QVariantMap meta = asMap(props.value(QStringLiteral("Metadata")));
    if (meta.isEmpty()) return std::nullopt;
    MediaReading r;
    r.title = cut(unwrap(meta.value(QStringLiteral("xesam:title"))).toString());
    QStringList artists = asStrings(meta.value(QStringLiteral("xesam:artist")));
    // The list is cut before joining so that a huge one is never built into one text; cut() then
    // limits the joined text again.
    if (size_t(artists.size()) > kMaxArtists) artists = artists.mid(0, qsizetype(kMaxArtists));
    r.artist = cut(artists.join(QStringLiteral(", ")));
    // Both in microseconds.
    if (const auto len = number(meta.value(QStringLiteral("mpris:length"))); len && *len > 0) {
        // A length of 241000000 becomes 241 seconds. A missing, zero or negative one leaves the 0
        // that stands for unknown.
        r.duration = *len / 1e6;
    }
    if (const auto pos = number(props.value(QStringLiteral("Position"))); pos && *pos > 0) {
        r.elapsed = *pos / 1e6;
    }
    // Belongs to `elapsed`: with elapsed 30, stamp 1000 and rate 1, the track is at 35 seconds
    // when the clock says 1005.
    r.stamp = now;
    // A paused player keeps the rate 0 of a fresh reading, whatever Rate it reports.
    if (status == QLatin1String("Playing")) {
        const auto rate = number(props.value(QStringLiteral("Rate")));
        // A player that leaves the rate out plays at normal speed.
        r.rate = rate && *rate > 0 ? *rate : 1.0;
    }
    return r;
}

// Two passes, so a playing player late in the list beats a paused one before it: Paused, Stopped,
// Playing gives index 2.
std::optional<size_t> active(const std::vector<QString>& statuses) {
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i] == QLatin1String("Playing")) return i;
    }
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i] == QLatin1String("Paused")) return i;
    }
    return std::nullopt;
}

// Doubles from the normal interval: 0 failures wait 1 second, 1 waits 2, 5 wait 32, and from 6 on
// it stays at 60. The cap also keeps the shift small however long the bus is away.
double retryDelay(int failures) {
    if (failures <= 0) return kPollEvery;
    if (failures >= 6) return 60.0;
    return double(1 << failures);
}

}  // namespace mpris

namespace {

// One run of the reader, from start to stop; the thread holds it.
struct Run {
    std::mutex mu;  // guards stop with cv
    std::condition_variable cv;
    bool stop = false;
    // Lets a reading already queued for the main thread be dropped after stop() without taking mu.
    std::atomic<bool> stopped{false};   // read on the main thread
    std::atomic<bool> finished{false};  // the thread is about to end
};

// The answer to one round of questions: none when the bus failed.
std::optional<std::optional<MediaReading>> askPlayers(QDBusConnection& bus, Clock& clock) {
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage names = bus.call(list, QDBus::Block, mpris::kCallTimeoutMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) {
        return std::nullopt;
    }
    QStringList players;
    for (const QString& n : names.arguments().at(0).toStringList()) {
        if (n.startsWith(QLatin1String(mpris::kPrefix))) players.push_back(n);
    }
    // ListNames promises no order; sorting keeps the choice among several playing players the same
    // from round to round.
    players.sort();
    // Each player kept can cost a full time-out, so the cap bounds a round: ListNames and 16
    // silent players take at most about 17 x 0.8 = 13.6 seconds.
    if (size_t(players.size()) > mpris::kMaxPlayers) {
        players = players.mid(0, qsizetype(mpris::kMaxPlayers));
    }
    // Filled in step, so the index active() returns for statuses also fits props. A player that
    // was passed over is in neither.
    std::vector<QVariantMap> props;
    std::vector<QString> statuses;
    for (const QString& p : players) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            p, QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        get << QString::fromLatin1(mpris::kPlayerInterface);
        const QDBusMessage answer = bus.call(get, QDBus::Block, mpris::kCallTimeoutMs);
        // A player that does not answer is passed over; the others count.
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) continue;
        const QVariant first = answer.arguments().at(0);
        QVariantMap m;
        if (first.metaType() == QMetaType::fromType<QDBusArgument>()) {
            m = qdbus_cast<QVariantMap>(first.value<QDBusArgument>());
        } else {
            m = first.toMap();
        }
        statuses.push_back(m.value(QStringLiteral("PlaybackStatus")).toString());
        props.push_back(std::move(m));
    }
    const auto pick = mpris::active(statuses);
    // The outer optional is set and the inner one empty: the bus answered and nothing plays, which
    // loop() counts as a success and passes on.
    if (!pick) return std::optional<MediaReading>();
    return mpris::reading(props[*pick], clock.now());
}

// Each start() makes a Run and a thread that polls until the Run is told to stop. stop() only
// signals and lets go of the Run; the thread stays in threads_ until a later start() or the
// destructor joins it.
class MprisSource final : public NowPlayingSource {
  public:
    MprisSource(Clock& clock, NowPlayingLog log, std::string address)
        : clock_(clock), log_(std::move(log)), address_(std::move(address)) {}

    ~MprisSource() override {
        stop();
        // The threads use the caller's clock by reference, so none may outlive this object. The
        // join can last until a round of questions in progress is over.
        for (auto& [thread, run] : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

    void start(Update update) override {
        if (run_) return;
        reap();
        run_ = std::make_shared<Run>();
        // Qt keeps bus connections by name for the whole process. A fresh name per run stops a new
        // thread from sharing, or closing, the connection of an old one that is still winding
        // down.
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("ovik-mpris-%1").arg(++serial);
        // The thread gets its own copies of everything but the clock, so it never reads this
        // object's fields.
        std::thread t([run = run_, update = std::move(update), &clock = clock_, log = log_,
                       address = address_, name] {
            setCurrentThreadName("ovik.mpris");
            loop(*run, run, update, clock, log, address, name);
            // Set last, so a reap() that sees it joins almost without waiting.
            run->finished.store(true);
        });
        threads_.emplace_back(std::move(t), run_);
    }

    void stop() override {
        if (!run_) return;
        run_->stopped.store(true);
        {
            // Changed under the mutex, otherwise the notify could fall between the thread's check
            // of `stop` and its sleep, and be missed for up to 60 seconds.
            std::lock_guard lock(run_->mu);
            run_->stop = true;
        }
        run_->cv.notify_all();
        // The thread ends by itself once its current question is answered
        // or timed out; nobody waits for it here.
        run_.reset();
    }

  private:
    // One turn connects if needed, asks, posts the answer to the main thread, then sleeps. `stop`
    // is looked at before and after the sleep, not during a round.
    static void loop(Run& run, const std::shared_ptr<Run>& keep, const Update& update, Clock& clock,
                     const NowPlayingLog& log, const std::string& address, const QString& name) {
        int failures = 0;
        bool connected = false;
        for (;;) {
            {
                std::lock_guard lock(run.mu);
                if (run.stop) break;
            }
            if (!connected) {
                // connectToBus() would return the old, dead connection while its name is still
                // registered. On the first turn there is nothing to remove.
                QDBusConnection::disconnectFromBus(name);
                const QDBusConnection bus =
                    address.empty()
                        ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                        : QDBusConnection::connectToBus(QString::fromStdString(address), name);
                connected = bus.isConnected();
            }
            std::optional<std::optional<MediaReading>> answer;
            if (connected) {
                QDBusConnection bus(name);
                answer = askPlayers(bus, clock);
                // A failed question on a live connection is only asked again later; the connection
                // is rebuilt only when it is really lost.
                if (!answer && !bus.isConnected()) connected = false;
            }
            if (answer) {
                // Logged once per outage, as is the failure below, and on this thread rather than
                // the main one.
                if (failures > 0 && log) log("[K20] 又能读到正在播放的曲目了");
                failures = 0;
                // A queued reading does not keep the run alive. When it is delivered, a run that
                // is gone or marked stopped means that it is dropped.
                std::weak_ptr<Run> weak = keep;
                dispatchMain([weak, update, r = *answer] {
                    const auto run = weak.lock();
                    if (run && !run->stopped.load() && update) update(r);
                });
            } else {
                ++failures;
                if (failures == 1 && log) {
                    log("[K20] 读不到正在播放的曲目(会话总线不通),稍后再试,间隔逐步拉长到 60 秒");
                }
            }
            const double wait = mpris::retryDelay(failures);
            std::unique_lock lock(run.mu);
            // The predicate ends the sleep at once on stop, also when stop was set before the wait
            // began. The delay starts after the round, so slow answers stretch the interval.
            run.cv.wait_for(lock, std::chrono::duration<double>(wait), [&run] { return run.stop; });
            if (run.stop) break;
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // Joins the threads of earlier runs that have ended (at once: they are
    // past their last question).
    void reap() {
        // Only threads marked finished are joined; one still waiting for an answer is left for a
        // later call, so start() does not block on it.
        std::erase_if(threads_, [](auto& entry) {
            auto& [thread, run] = entry;
            if (!run->finished.load()) return false;
            if (thread.joinable()) thread.join();
            return true;
        });
    }

    Clock& clock_;
    NowPlayingLog log_;
    std::string address_;
    std::shared_ptr<Run> run_;                                           // main thread only
    std::vector<std::pair<std::thread, std::shared_ptr<Run>>> threads_;  // main thread only
};

}  // namespace

// The bus is not touched until start().
std::unique_ptr<NowPlayingSource> makeMprisSource(Clock& clock, NowPlayingLog log,
                                                  std::string busAddress) {
    return std::make_unique<MprisSource>(clock, std::move(log), std::move(busAddress));
}

}  // namespace ovik::platform
