#include "app/instance_channel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "platform/files/runtime_dir.h"

namespace ovik {

namespace {

// A peer that sends nothing useful is dropped after this long.
constexpr int kReadTimeoutMs = 2000;

}  // namespace

QString InstanceChannel::defaultName() {
    // The run-time folder belongs to the user alone (mode 0700), so nobody
    // else can reach the socket; without one there is no channel.
    const auto dir = platform::runtimeDir();
    if (!dir) return {};
    return QString::fromStdString((*dir / "ovik.sock").string());
}

QByteArray InstanceChannel::encode(const Message& m) {
    if (m.kind == Message::Kind::reopen) return QByteArrayLiteral("reopen\n");
    return QByteArrayLiteral("url ") + m.url.toUtf8() + '\n';
}

std::optional<InstanceChannel::Message> InstanceChannel::parse(const QByteArray& raw) {
    QByteArray line = raw;
    if (line.endsWith('\n')) line.chop(1);
    if (line.size() > kMaxMessage) return std::nullopt;
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    }
    if (line == "reopen") return Message{Message::Kind::reopen, {}};
    if (!line.startsWith("url ")) return std::nullopt;
    const QString url = QString::fromUtf8(line.mid(4));
    if (!url.startsWith(QStringLiteral("ovik://"))) return std::nullopt;
    return Message{Message::Kind::url, url};
}

InstanceChannel::InstanceChannel(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::handOver(const Message& m, int timeoutMs) const {
    if (name_.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(encode(m));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

bool InstanceChannel::listen() {
    if (server_ != nullptr) return true;
    if (name_.isEmpty()) return false;
    // A copy that answers keeps the name. (Listening would not tell: it puts
    // a new socket file in place of the old one.)
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(200)) return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        // A socket file left by a copy that died: nobody answered on it.
        QLocalServer::removeServer(name_);
        if (!server->listen(name_)) {
            delete server;
            return false;
        }
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kReadTimeoutMs, socket, [guard] {
            if (guard) guard->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One line per connection; more than a message's worth is not one.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessage) socket->abort();
                return;
            }
            // At most a message and its line end; a longer line is cut short
            // here and then refused for lacking its end.
            const QByteArray line = socket->readLine(kMaxMessage + 2);
            socket->disconnectFromServer();
            if (!line.endsWith('\n')) return;
            const auto m = parse(line);
            if (!m) return;
            if (m->kind == Message::Kind::reopen) {
                emit reopenRequested();
            } else {
                emit urlReceived(m->url);
            }
        });
    }
}

}  // namespace ovik
