// The BlueZ battery source against a stand-in BlueZ on a private bus: a
// question to BlueZ never holds the main thread. The stand-in keeps each
// call until the test answers it, so a call that waited for its answer
// would find none (the stand-in runs on this same thread) and fail.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <deque>
#include <functional>

#include "app/battery/ble_central.h"
#include "support/gui_app.h"

using BluezInterfaces = QMap<QString, QVariantMap>;
using BluezObjects = QMap<QDBusObjectPath, BluezInterfaces>;
// The metatype lets the map travel inside a QVariant. The alias is needed because the macro would
// split a type with a comma into two arguments.
Q_DECLARE_METATYPE(BluezInterfaces)
Q_DECLARE_METATYPE(BluezObjects)

namespace ovik {
namespace {

// BlueZ as the test plays it: every method call is kept, unanswered, until
// the test replies to it.
class StandInBluez final : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        // Returning false leaves other messages to Qt. For a method call, the delayed reply keeps
        // Qt from answering by itself, and the connection is kept because the answer must go out
        // on it later.
        if (m.type() != QDBusMessage::MethodCallMessage) return false;
        m.setDelayedReply(true);
        calls.push_back(m);
        bus_ = bus;
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    void reply(const QDBusMessage& call, const QVariant& value) {
        // The reply carries the serial of its call, which is how the caller matches the two, so
        // the test has to pass the very message it took from the queue.
        bus_.send(call.createReply(value));
    }
    void fail(const QDBusMessage& call, const QString& name) {
        bus_.send(call.createErrorReply(name, QStringLiteral("refused")));
    }

    std::deque<QDBusMessage> calls;

  private:
    // Not connected until the first call arrives, so a reply can only be sent after that.
    QDBusConnection bus_{QString()};
};

// Runs the event loop until `done` holds; the deadline is only a safety
// net against a test that would otherwise hang.
bool spinUntil(const std::function<bool()>& done) {
    const QDeadlineTimer net(10'000);
    while (!done()) {
        if (net.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Builds an answer to GetManagedObjects: object path, then interface, then properties. Without the
// adapter the devices stay in, so only the missing adapter interface tells that case apart, and
// `powered` has no effect.
QVariant objects(bool powered, bool adapter = true) {
    BluezObjects o;
    if (adapter) {
        o[QDBusObjectPath(QStringLiteral("/org/bluez/hci0"))]
         [QStringLiteral("org.bluez.Adapter1")] = QVariantMap{{QStringLiteral("Powered"), powered}};
    }
    const QDBusObjectPath pad(QStringLiteral("/org/bluez/hci0/dev_AA"));
    o[pad][QStringLiteral("org.bluez.Device1")] = QVariantMap{
        {QStringLiteral("Connected"), true}, {QStringLiteral("Name"), QStringLiteral("Pad")}};
    o[pad][QStringLiteral("org.bluez.Battery1")] = QVariantMap{{QStringLiteral("Percentage"), 77}};
    // Connected without a battery, and a battery not connected: neither counts.
    o[QDBusObjectPath(QStringLiteral("/org/bluez/hci0/dev_BB"))]
     [QStringLiteral("org.bluez.Device1")] = QVariantMap{{QStringLiteral("Connected"), true}};
    const QDBusObjectPath off(QStringLiteral("/org/bluez/hci0/dev_CC"));
    o[off][QStringLiteral("org.bluez.Device1")] = QVariantMap{{QStringLiteral("Connected"), false}};
    o[off][QStringLiteral("org.bluez.Battery1")] = QVariantMap{{QStringLiteral("Percentage"), 5}};
    return QVariant::fromValue(o);
}

class BluezCentralTest : public testing::Test {
  protected:
    void SetUp() override {
        // The application must exist before the event loop and the bus are used, and the map types
        // must be registered before D-Bus can marshal them.
        testing_support::guiApp();
        qDBusRegisterMetaType<BluezInterfaces>();
        qDBusRegisterMetaType<BluezObjects>();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip leaves SetUp here, but TearDown still runs. It must therefore cope with null
        // connections and a daemon that was never started.
        if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon for a private bus";
        // Without forking, the daemon stays the child that QProcess can kill. It prints its
        // address on standard output.
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted());
        // Waits for a whole line, since the first bytes to arrive may be only part of the address.
        ASSERT_TRUE(spinUntil([this] {
            daemon_.waitForReadyRead(10);
            return daemon_.canReadLine();
        }));
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        service_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("ovik-test-bluez")));
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("ovik-test-client")));
        ASSERT_TRUE(service_->isConnected());
        ASSERT_TRUE(client_->isConnected());
        ASSERT_TRUE(service_->registerService(QStringLiteral("org.bluez")));
        ASSERT_TRUE(
            service_->registerVirtualObject(QStringLiteral("/"), &bluez, QDBusConnection::SubPath));
    }
    void TearDown() override {
        // The central goes first because it works on the client connection. Qt keeps connections
        // by name, so both names must be released, or the next test would get the old connection
        // instead of one to its new bus.
        central.reset();
        service_.reset();
        client_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("ovik-test-bluez"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ovik-test-client"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }

    void makeCentral() {
        // Setting the events after creation loses nothing, as the first state is asked for from
        // the event loop, which does not run in between. A second call replaces the previous
        // central.
        central = makeBluezCentral(*client_);
        BleCentral::Events e;
        e.stateChanged = [this] { ++stateChanges; };
        e.valueRead = [this](const BleCentral::Peripheral& p,
                             std::optional<std::vector<uint8_t>> v) {
            values.emplace_back(p.id, v);
        };
        e.listed = [this](std::vector<BleCentral::Peripheral> ps) { lists.push_back(ps); };
        central->setEvents(std::move(e));
    }
    // The next call the stand-in got, once it came.
    QDBusMessage nextCall(const QString& member) {
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // time-out the caller gets an invalid message. Calls are taken oldest first, so a question
        // the test did not expect shows up as a wrong member.
        EXPECT_TRUE(spinUntil([this] { return !bluez.calls.empty(); })) << member.toStdString();
        if (bluez.calls.empty()) return {};
        QDBusMessage m = bluez.calls.front();
        bluez.calls.pop_front();
        EXPECT_EQ(m.member(), member);
        return m;
    }

    StandInBluez bluez;
    std::unique_ptr<BleCentral> central;
    int stateChanges = 0;
    std::vector<std::vector<BleCentral::Peripheral>> lists;
    std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>> values;

  private:
    QProcess daemon_;
    std::unique_ptr<QDBusConnection> service_, client_;
};

TEST_F(BluezCentralTest, TheListingReturnsAtOnceAndItsAnswerComesLater) {
    makeCentral();
    // The first state is asked for from the event loop.
    bluez.reply(nextCall(QStringLiteral("GetManagedObjects")), objects(true));
    ASSERT_TRUE(spinUntil([this] { return stateChanges == 1; }));
    EXPECT_EQ(central->state(), BleCentral::State::poweredOn);

    central->listBatteryPeripherals();
    EXPECT_TRUE(lists.empty()) << "nothing is answered inside the call";
    const QDBusMessage call = nextCall(QStringLiteral("GetManagedObjects"));
    // BlueZ has the question and has not answered: still nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lists.empty());
    bluez.reply(call, objects(true));
    ASSERT_TRUE(spinUntil([this] { return !lists.empty(); }));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], (std::vector<BleCentral::Peripheral>{{"/org/bluez/hci0/dev_AA", "Pad"}}));
}

TEST_F(BluezCentralTest, AFailedListingIsAnEmptyAnswer) {
    makeCentral();
    bluez.reply(nextCall(QStringLiteral("GetManagedObjects")), objects(true));
    // The listing is asked for without waiting for the state to arrive. A failure must still be
    // answered, because BLEReader asks no second question while one is open.
    central->listBatteryPeripherals();
    bluez.fail(nextCall(QStringLiteral("GetManagedObjects")),
               QStringLiteral("org.bluez.Error.Failed"));
    ASSERT_TRUE(spinUntil([this] { return !lists.empty(); }));
    EXPECT_TRUE(lists[0].empty());
}

TEST_F(BluezCentralTest, TheStateFollowsTheAnswerOfBlueZ) {
    struct Case {
        const char* what;
        std::function<void(StandInBluez&, const QDBusMessage&)> answer;
        BleCentral::State want;
    };
    // The error name alone separates a denial from other failures, which end up as unsupported
    // just like a missing adapter.
    const Case cases[] = {
        {"adapter on", [](StandInBluez& b, const QDBusMessage& m) { b.reply(m, objects(true)); },
         BleCentral::State::poweredOn},
        {"adapter off", [](StandInBluez& b, const QDBusMessage& m) { b.reply(m, objects(false)); },
         BleCentral::State::poweredOff},
        {"no adapter",
         [](StandInBluez& b, const QDBusMessage& m) { b.reply(m, objects(true, false)); },
         BleCentral::State::unsupported},
        {"access denied",
         [](StandInBluez& b, const QDBusMessage& m) {
             b.fail(m, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
         },
         BleCentral::State::unauthorized},
        {"other error",
         [](StandInBluez& b, const QDBusMessage& m) {
             b.fail(m, QStringLiteral("org.bluez.Error.Failed"));
         },
         BleCentral::State::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new central on the same bus, so the count starts again and must reach
        // exactly one.
        stateChanges = 0;
        makeCentral();
        QCoreApplication::processEvents();
        EXPECT_EQ(central->state(), BleCentral::State::unknown) << "until BlueZ answers";
        c.answer(bluez, nextCall(QStringLiteral("GetManagedObjects")));
        ASSERT_TRUE(spinUntil([this] { return stateChanges == 1; }));
        EXPECT_EQ(central->state(), c.want);
    }
}

TEST_F(BluezCentralTest, TheBatteryLevelIsReadWithoutWaiting) {
    makeCentral();
    bluez.reply(nextCall(QStringLiteral("GetManagedObjects")), objects(true));
    central->readBattery({"/org/bluez/hci0/dev_AA", "Pad"});
    const QDBusMessage get = nextCall(QStringLiteral("Get"));
    // The peripheral's id is its object path, so the question goes straight to that device, naming
    // the interface and the property.
    EXPECT_EQ(get.path(), QStringLiteral("/org/bluez/hci0/dev_AA"));
    EXPECT_EQ(get.arguments(), (QList<QVariant>{QStringLiteral("org.bluez.Battery1"),
                                                QStringLiteral("Percentage")}));
    EXPECT_TRUE(values.empty());
    // A property's value comes back wrapped in a variant, here holding one byte. The central
    // passes it on as a one-byte vector, the form from which BLEReader takes its percentage.
    bluez.reply(get, QVariant::fromValue(QDBusVariant(QVariant::fromValue(uchar(77)))));
    ASSERT_TRUE(spinUntil([this] { return !values.empty(); }));
    EXPECT_EQ(values[0].first, "/org/bluez/hci0/dev_AA");
    EXPECT_EQ(values[0].second, std::vector<uint8_t>{77});
}

}  // namespace
}  // namespace ovik
