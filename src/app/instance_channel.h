#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class QLocalServer;

namespace ovik {

// One running copy of the program per user (InstanceLock decides which). A
// second start hands what it was started for (an "ovik://" URL, or just
// being opened again) to the running copy over a local socket in the user's
// run-time folder and ends.
//
// What arrives is checked before anything is done with it: one short line,
// either "reopen" or "url " and a URL that begins with "ovik://". Anything
// else is dropped.
class InstanceChannel final : public QObject {
    Q_OBJECT

  public:
    // The longest message taken.
    static constexpr qsizetype kMaxMessage = 2048;

    struct Message {
        enum class Kind { reopen, url };
        Kind kind = Kind::reopen;
        QString url;
        bool operator==(const Message&) const = default;
    };

    // The socket's name; a path in the user's runtime folder.
    static QString defaultName();
    // The line a message travels as.
    static QByteArray encode(const Message& m);
    // The message a received line holds; none when it is not a valid one.
    static std::optional<Message> parse(const QByteArray& line);

    explicit InstanceChannel(QString name = defaultName(), QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Gives the message to a running copy; true when one took it.
    [[nodiscard]] bool handOver(const Message& m, int timeoutMs = 1000) const;
    // Starts taking messages from later starts; false when that is impossible
    // (another copy listens, or the folder cannot be used).
    [[nodiscard]] bool listen();

  signals:
    void reopenRequested();
    void urlReceived(const QString& url);

  private:
    void accept();

    const QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace ovik
