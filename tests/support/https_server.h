#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSslServer;

namespace ovik::testing_support {

// A local HTTPS server on 127.0.0.1 for the tests, with the test certificate
// of tests/support/tls (which only a test trusts, see trustTestCertificate).
// Each request's answer comes from `answer`: a body sent with status 200, or
// none to keep the connection open without ever answering.
class TestHttpsServer final : public QObject {
  public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // the path and query as sent
        QMap<QByteArray, QByteArray> headers;  // names in lower case
    };
    using Answer = std::function<std::optional<QByteArray>(const Request&)>;

    TestHttpsServer();
    ~TestHttpsServer() override;

    // Listens on a free port; false when it could not.
    bool start();
    quint16 port() const;
    // "127.0.0.1:<port>", the form the lyrics host setting takes.
    QByteArray hostSetting() const;

    Answer answer;
    std::vector<Request> requests;
    int connections = 0;  // connections whose handshake completed

    static QSslCertificate certificate();

  private:
    std::unique_ptr<QSslServer> server_;
};

// Makes the process's TLS clients trust the test certificate (in addition to
// the system's), until the returned handle is dropped.
std::shared_ptr<void> trustTestCertificate();

}  // namespace ovik::testing_support
