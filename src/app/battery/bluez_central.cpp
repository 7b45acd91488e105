// The Bluetooth battery source on Linux: BlueZ on the system D-Bus. BlueZ
// reads the Battery Service of every connected LE device itself and shows its
// level as the "Percentage" of an org.bluez.Battery1 interface on the device
// object, so there is nothing to connect to: "connecting" a device here only
// means taking it into the pass, and letting it go disconnects nothing.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>

#include "app/battery/ble_central.h"

using BluezInterfaces = QMap<QString, QVariantMap>;
using BluezObjects = QMap<QDBusObjectPath, BluezInterfaces>;
Q_DECLARE_METATYPE(BluezInterfaces)
Q_DECLARE_METATYPE(BluezObjects)

namespace ovik {

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kBattery = QStringLiteral("org.bluez.Battery1");
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kObjects = QStringLiteral("org.freedesktop.DBus.ObjectManager");

// A stuck daemon is given up on after this long; the main thread never waits
// for it: every call to BlueZ is asynchronous and answered from the event
// loop.
constexpr int kListTimeoutMs = 1000;
constexpr int kReadTimeoutMs = 5000;

// The managed objects of BlueZ from a reply; none when the bus could not be
// asked, with the state that explains why.
std::optional<BluezObjects> objectsOf(const QDBusMessage& reply, BleCentral::State* why = nullptr) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (why) {
            *why = reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")
                       ? BleCentral::State::unauthorized
                       : BleCentral::State::unsupported;
        }
        return std::nullopt;
    }
    return qdbus_cast<BluezObjects>(reply.arguments().at(0));
}

std::vector<BleCentral::Peripheral> batteryPeripherals(const BluezObjects& objects) {
    std::vector<BleCentral::Peripheral> out;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const BluezInterfaces& ifaces = it.value();
        if (!ifaces.contains(kDevice) || !ifaces.contains(kBattery)) continue;
        const QVariantMap dev = ifaces.value(kDevice);
        if (!dev.value(QStringLiteral("Connected")).toBool()) continue;
        BleCentral::Peripheral p;
        p.id = it.key().path().toStdString();
        const QVariant name = dev.value(QStringLiteral("Name"));
        if (name.isValid() && !name.toString().isEmpty()) p.name = name.toString().toStdString();
        out.push_back(std::move(p));
    }
    return out;
}

BleCentral::State stateOf(const BluezObjects& objects) {
    bool anyAdapter = false;
    for (const BluezInterfaces& ifaces : objects) {
        if (!ifaces.contains(kAdapter)) continue;
        anyAdapter = true;
        if (ifaces.value(kAdapter).value(QStringLiteral("Powered")).toBool()) {
            return BleCentral::State::poweredOn;
        }
    }
    return anyAdapter ? BleCentral::State::poweredOff : BleCentral::State::unsupported;
}

class BluezCentral final : public QObject, public BleCentral {
    Q_OBJECT

  public:
    explicit BluezCentral(const QDBusConnection& bus) : bus_(bus) {
        qDBusRegisterMetaType<BluezInterfaces>();
        qDBusRegisterMetaType<BluezObjects>();
        if (bus_.isConnected()) {
            // Adapters switched on or off, added or removed: the state may
            // have changed. Empty paths match every object.
            bus_.connect(kService, QString(), kProps, QStringLiteral("PropertiesChanged"), this,
                         SLOT(onBusSignal(QDBusMessage)));
            bus_.connect(kService, QString(), kObjects, QStringLiteral("InterfacesAdded"), this,
                         SLOT(onBusSignal(QDBusMessage)));
            bus_.connect(kService, QString(), kObjects, QStringLiteral("InterfacesRemoved"), this,
                         SLOT(onBusSignal(QDBusMessage)));
        }
        // The first state arrives as an event, as it does when the stack
        // starts up.
        QTimer::singleShot(0, this, [this] { recheck(); });
    }

    State state() const override { return state_; }

    void listBatteryPeripherals() override {
        list([this](const QDBusMessage& reply) {
            const auto objects = objectsOf(reply);
            std::vector<Peripheral> found;
            if (objects) found = batteryPeripherals(*objects);
            if (events().listed) events().listed(std::move(found));
        });
    }

    void connect(const Peripheral& p) override {
        // BlueZ holds the connection already.
        QTimer::singleShot(0, this, [this, p] {
            if (events().connected) events().connected(p);
        });
    }

    void readBattery(const Peripheral& p) override {
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, QString::fromStdString(p.id),
                                                          kProps, QStringLiteral("Get"));
        msg << kBattery << QStringLiteral("Percentage");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(msg, kReadTimeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, p](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             QDBusPendingReply<QDBusVariant> reply = *w;
                             std::optional<std::vector<uint8_t>> value;
                             if (!reply.isError()) {
                                 bool ok = false;
                                 const uint v = reply.value().variant().toUInt(&ok);
                                 if (ok && v <= 0xFF) value = std::vector<uint8_t>{uint8_t(v)};
                             }
                             if (events().valueRead) events().valueRead(p, value);
                         });
    }

    void cancel(const Peripheral&) override {}

  private slots:
    // Only adapter changes can change the state; device chatter (signal
    // strength and the like) is let through without a look at the bus.
    void onBusSignal(const QDBusMessage& m) {
        const QList<QVariant> args = m.arguments();
        if (args.size() < 2) return;
        bool adapter = false;
        if (m.member() == QStringLiteral("PropertiesChanged")) {
            adapter = args.at(0).toString() == kAdapter;
        } else if (m.member() == QStringLiteral("InterfacesAdded")) {
            adapter = qdbus_cast<BluezInterfaces>(args.at(1)).contains(kAdapter);
        } else if (m.member() == QStringLiteral("InterfacesRemoved")) {
            adapter = args.at(1).toStringList().contains(kAdapter);
        }
        if (adapter) recheck();
    }

  private:
    // Asks BlueZ for its managed objects; `done` gets the reply (an error
    // reply when the bus cannot be asked) later, from the event loop.
    void list(std::function<void(const QDBusMessage&)> done) {
        if (!bus_.isConnected()) {
            QTimer::singleShot(0, this, [done = std::move(done)] {
                done(QDBusMessage::createError(QDBusError::Disconnected, QString()));
            });
            return;
        }
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kObjects,
                                                          QStringLiteral("GetManagedObjects"));
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(msg, kListTimeoutMs), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [done = std::move(done)](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             done(w->reply());
                         });
    }

    // The state follows the newest answer only: an older listing that
    // arrives late says nothing about now.
    void recheck() {
        const uint64_t ticket = ++asked_;
        list([this, ticket](const QDBusMessage& reply) {
            if (ticket != asked_) return;
            State now = State::unsupported;
            if (const auto objects = objectsOf(reply, &now)) now = stateOf(*objects);
            if (now == state_) return;
            state_ = now;
            if (events().stateChanged) events().stateChanged();
        });
    }

    QDBusConnection bus_;
    State state_ = State::unknown;
    uint64_t asked_ = 0;  // state listings asked for so far
};

}  // namespace

std::unique_ptr<BleCentral> makeBluezCentral() {
    return makeBluezCentral(QDBusConnection::systemBus());
}

std::unique_ptr<BleCentral> makeBluezCentral(const QDBusConnection& bus) {
    return std::make_unique<BluezCentral>(bus);
}

}  // namespace ovik

#include "bluez_central.moc"
