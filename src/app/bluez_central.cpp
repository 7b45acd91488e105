// The Bluetooth battery source on Linux: BlueZ on the system D-Bus. BlueZ
// reads the Battery Service of every connected LE device itself and shows its
// level as the "Percentage" of an org.bluez.Battery1 interface on the device
// object, so there is nothing to connect to: "connecting" a device here only
// means taking it into the pass, and letting it go disconnects nothing.
#include <QDBusArgument>
#include <QDBusConnection>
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

#include "app/ble_central.h"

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

// A local bus answers in milliseconds; a stuck daemon must not hold the main
// thread for long.
constexpr int kListTimeoutMs = 1000;
constexpr int kReadTimeoutMs = 5000;

class BluezCentral final : public QObject, public BleCentral {
    Q_OBJECT

  public:
    BluezCentral() : bus_(QDBusConnection::systemBus()) {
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

    std::vector<Peripheral> connectedBatteryPeripherals() override {
        std::vector<Peripheral> out;
        const auto objects = list();
        if (!objects) return out;
        for (auto it = objects->cbegin(); it != objects->cend(); ++it) {
            const BluezInterfaces& ifaces = it.value();
            if (!ifaces.contains(kDevice) || !ifaces.contains(kBattery)) continue;
            const QVariantMap dev = ifaces.value(kDevice);
            if (!dev.value(QStringLiteral("Connected")).toBool()) continue;
            Peripheral p;
            p.id = it.key().path().toStdString();
            const QVariant name = dev.value(QStringLiteral("Name"));
            if (name.isValid() && !name.toString().isEmpty())
                p.name = name.toString().toStdString();
            out.push_back(std::move(p));
        }
        return out;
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
    // The managed objects of BlueZ; none when the bus cannot be asked, with
    // the state that explains why.
    std::optional<BluezObjects> list(State* why = nullptr) {
        if (!bus_.isConnected()) {
            if (why) *why = State::unsupported;
            return std::nullopt;
        }
        QDBusMessage msg = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kObjects,
                                                          QStringLiteral("GetManagedObjects"));
        const QDBusMessage reply = bus_.call(msg, QDBus::Block, kListTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (why) {
                const QString err = reply.errorName();
                *why = err == QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")
                           ? State::unauthorized
                           : State::unsupported;
            }
            return std::nullopt;
        }
        return qdbus_cast<BluezObjects>(reply.arguments().at(0));
    }

    State readState() {
        State why = State::unsupported;
        const auto objects = list(&why);
        if (!objects) return why;
        bool anyAdapter = false;
        for (const BluezInterfaces& ifaces : *objects) {
            if (!ifaces.contains(kAdapter)) continue;
            anyAdapter = true;
            if (ifaces.value(kAdapter).value(QStringLiteral("Powered")).toBool()) {
                return State::poweredOn;
            }
        }
        return anyAdapter ? State::poweredOff : State::unsupported;
    }

    void recheck() {
        const State now = readState();
        if (now == state_) return;
        state_ = now;
        if (events().stateChanged) events().stateChanged();
    }

    QDBusConnection bus_;
    State state_ = State::unknown;
};

}  // namespace

std::unique_ptr<BleCentral> makeBluezCentral() {
    return std::make_unique<BluezCentral>();
}

}  // namespace ovik

#include "bluez_central.moc"
