/*
 * Serves canned answers over TLS on the loopback address, driven by Qt signals, so the event loop
 * of the server's thread must run for anything to be accepted or answered. Each connection gathers
 * bytes until a request head is complete, records it in `requests`, then asks `answer` for the
 * body. Clients accept the certificate while a handle from trustTestCertificate() lives.
 */
#include "support/https_server.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace ovik::testing_support {

namespace {

QByteArray readFile(const char* name) {
    QFile f(QStringLiteral(OVIK_TEST_TLS_DIR "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

QSslCertificate TestHttpsServer::certificate() {
    return QSslCertificate(readFile("server.pem"), QSsl::Pem);
}

TestHttpsServer::TestHttpsServer() : server_(std::make_unique<QSslServer>()) {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(certificate());
    c.setPrivateKey(QSslKey(readFile("server.key"), QSsl::Ec, QSsl::Pem));
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(c);
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* raw = server_->nextPendingConnection()) {
            auto* s = static_cast<QSslSocket*>(raw);
            ++connections;
            // Shared by all readyRead calls of this connection, since a head may arrive in pieces;
            // it is freed with the socket's handler.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QSslSocket::readyRead, s, [this, s, buffer] {
                *buffer += s->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                buffer->clear();
                Request r;
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                r.method = first.value(0);
                r.target = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon < 0) continue;
                    r.headers[lines[i].left(colon).trimmed().toLower()] =
                        lines[i].mid(colon + 1).trimmed();
                }
                // Recorded before the answer is chosen, so a request left unanswered can still be
                // seen by the test.
                requests.push_back(r);
                const auto body = answer ? answer(r) : std::optional<QByteArray>();
                if (!body) return;
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body->size()) + "\r\nConnection: close\r\n\r\n");
                s->write(*body);
                // Closes only after the written bytes have been sent.
                s->disconnectFromHost();
            });
        }
    });
}

TestHttpsServer::~TestHttpsServer() = default;

bool TestHttpsServer::start() {
    // Port 0 lets the system pick a free port, so port() and hostSetting() are meaningful only
    // after this succeeds.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpsServer::port() const {
    return server_->serverPort();
}

QByteArray TestHttpsServer::hostSetting() const {
    return "127.0.0.1:" + QByteArray::number(port());
}

std::shared_ptr<void> trustTestCertificate() {
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration c = before;
    c.addCaCertificate(TestHttpsServer::certificate());
    QSslConfiguration::setDefaultConfiguration(c);
    // A shared_ptr runs its deleter even for a null pointer, so dropping the last copy restores
    // the whole saved configuration. Overlapping handles must therefore go in reverse order.
    return std::shared_ptr<void>(
        nullptr, [before](void*) { QSslConfiguration::setDefaultConfiguration(before); });
}

}  // namespace ovik::testing_support
