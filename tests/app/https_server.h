#pragma once

// A small HTTPS server on the loopback interface for the updater's tests. It
// presents the test-only server certificate (tests/app/data, made by
// scripts/gen_update_test_cert.sh), answers GET requests from a table of
// routes, and can cut an answer short the way a download that stops does.
// It runs on the thread that made it, in its event loop.
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>

namespace ovik::testing_support {

inline QByteArray certFile(const char* name) {
    QFile f(QStringLiteral(OVIK_UPDATE_CERTS "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The authority that signed the server's certificate, for the updater's
// test-only trust hook.
inline QList<QSslCertificate> testAuthority() {
    return QSslCertificate::fromData(certFile("update_ca.pem"), QSsl::Pem);
}

class LocalHttpsServer final : public QTcpServer {
  public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // Send only this many bytes of the body, then close (the length
        // header still announces the whole body); -1 sends it all.
        qsizetype cutAfter = -1;
    };

    LocalHttpsServer() {
        cert_ = QSslCertificate(certFile("update_server.pem"), QSsl::Pem);
        key_ = QSslKey(certFile("update_server_key.pem"), QSsl::Rsa, QSsl::Pem);
        (void)listen(QHostAddress::LocalHost, 0);
    }

    bool ready() const { return isListening() && !cert_.isNull() && !key_.isNull(); }
    // "127.0.0.1:<port>", the value of the host setting.
    std::string host() const { return "127.0.0.1:" + std::to_string(serverPort()); }

    void route(const QString& path, Answer a) { routes_[path] = std::move(a); }

    // The paths asked for, in order.
    QStringList asked;

  protected:
    void incomingConnection(qintptr fd) override {
        auto* s = new QSslSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            return;
        }
        s->setLocalCertificate(cert_);
        s->setPrivateKey(key_);
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* request = new QByteArray;
        connect(s, &QSslSocket::readyRead, s, [this, s, request] {
            request->append(s->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
            request->clear();
            const QString path = line.size() >= 2 ? QString::fromLatin1(line[1]) : QString();
            asked << path;
            answer(*s, path);
        });
        connect(s, &QSslSocket::disconnected, s, [s, request] {
            delete request;
            s->deleteLater();
        });
        s->startServerEncryption();
    }

  private:
    void answer(QSslSocket& s, const QString& path) {
        const auto it = routes_.find(path);
        const Answer a = it != routes_.end() ? *it : Answer{404, "not here", -1};
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) +
                          (a.status == 200 ? " OK" : " Not Found") +
                          "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
                          "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        s.write(head);
        s.write(a.cutAfter < 0 ? a.body : a.body.left(a.cutAfter));
        // Closes once the bytes are out.
        s.disconnectFromHost();
    }

    QSslCertificate cert_;
    QSslKey key_;
    QMap<QString, Answer> routes_;
};

}  // namespace ovik::testing_support
