#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/install_place.h"
#include "app/update_swap.h"
#include "platform/threads/clock.h"
#include "platform/threads/scheduler.h"

class QMessageBox;
class QNetworkAccessManager;
class QNetworkReply;

namespace ovik {

namespace platform {
class SerialQueue;
}

// Asks the release feed whether a newer version exists, keeps the newest
// release it has seen, tells the tray menu about it, and installs it when
// the user asks: the package is downloaded over HTTPS, checked against the
// feed's SHA-256, unpacked beside the installed tree, checked to be a whole
// Ovik tree, swapped in, and the program starts again. A copy this user
// cannot replace (installed from the Debian package, run from a build
// folder) only says that a newer version exists and offers the download
// page. The feed's host is a setting; without it nothing is ever asked.
//
// Everything here is called on the main thread. The network runs through
// Qt's asynchronous network access there; the package is written, checked,
// unpacked and swapped in on the updater's own queue.
class Updater final : public QObject {
    Q_OBJECT

  public:
    struct Release {
        std::string version;             // dotted numbers such as 1.4.2
        std::string title;               // "" when the feed has none
        std::vector<std::string> notes;  // one line each
        QUrl url;                        // the Linux package, https
        std::string sha256;              // 64 lower-case hex digits
        bool operator==(const Release&) const = default;
    };

    struct State {
        enum class Kind { idle, downloading, installing, failed };
        Kind kind = Kind::idle;
        int percent = 0;      // downloading
        std::string message;  // failed
        bool operator==(const State&) const = default;
        static State idle() { return {}; }
        static State downloading(int p) { return {Kind::downloading, p, {}}; }
        static State installing() { return {Kind::installing, 0, {}}; }
        static State failed(std::string m) { return {Kind::failed, 0, std::move(m)}; }
    };

    // The settings: the host (with an optional ":port") of the feed
    // "https://<host>/data/releases.json", and the host of the download page
    // "https://<host>/download.html" (the feed's host when unset).
    static constexpr const char* kHostKey = "update.host";
    static constexpr const char* kPageHostKey = "update.pageHost";

    static constexpr double kFirstCheckAfter = 10;
    static constexpr double kCheckEvery = 21600;
    static constexpr double kStaleAfter = 3600;
    static constexpr int kFeedTimeoutMs = 15000;
    // A download that moves no byte for this long has stopped.
    static constexpr int kDownloadStallMs = 60000;
    static constexpr int64_t kFeedCap = int64_t(1) << 20;
    static constexpr int64_t kPackageCap = int64_t(512) << 20;

    struct Env {
        platform::Clock* clock = nullptr;  // null: the system clock
        Scheduler* scheduler = nullptr;    // null: Qt timers owned by the updater
        // Reads a text setting; null: the program's settings.
        std::function<std::optional<std::string>(const std::string& key)> setting;
        // Where the running program lives; null: runningInstallPlace().
        // Asked on the updater's queue.
        std::function<InstallPlace()> place;
        // The process the restart waits for; 0: this process.
        int64_t pid = 0;
        // Ends the program once the new version is in place; null: the
        // application's quit.
        std::function<void()> quit;
        // Opens the download page in the browser; null: the desktop's.
        std::function<bool(const QUrl&)> openUrl;
        // Keeps keyboards held in software lighting mode for the next
        // process; null: every EV soft-mode controller.
        std::function<void()> keepKeyboards;
        // Tests only: the certificate authority trusted instead of the
        // system's (the program never sets it; verification stays on).
        QList<QSslCertificate> testCa;
        // Tests only: stands in for the system's rename during the swap.
        update::Rename rename;
        int64_t packageCap = kPackageCap;
    };

    // The program's one updater, made on first use.
    static Updater& shared();
    explicit Updater(Env env, QObject* parent = nullptr);
    ~Updater() override;
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // The running version: the build's.
    static std::string current();
    // Whether version text a is newer than b: dotted numbers compared from
    // the left, a missing or unreadable number counting as 0.
    static bool newer(std::string_view a, std::string_view b);
    // The first release of a feed body, with its package resolved against
    // the feed's URL; none when the body is not a feed of the expected form,
    // or the package is not an https URL or its digest not 64 hex digits.
    static std::optional<Release> parseFeed(const QByteArray& body, const QUrl& feed);

    // The feed's and the download page's URLs; none while no host is set.
    std::optional<QUrl> feed() const;
    std::optional<QUrl> downloadPage() const;
    // Why the menu cannot check (no host is set); none when it can.
    std::optional<std::string> checkUnavailable() const;

    // Once after launch: a check 10 s later, then every six hours. Without
    // a host nothing is scheduled.
    void start();
    // Asks the feed once. `done`, when given, is called once on the main
    // thread: true when a newer release is known afterwards, false when the
    // feed's release is not newer, none when the check failed.
    void check(std::function<void(std::optional<bool>)> done = {});
    // When the menu opens: a check when the last one started over an hour ago.
    void checkIfStale();
    // The menu's "检查更新…" and "ovik://check-update": a check answered in
    // a window.
    void checkInteractive();
    // The title of the menu's update item; none while no newer release is
    // known.
    std::optional<std::string> menuTitle() const;
    // The update item and the window's "更新": installs the newer release,
    // or, where this copy cannot replace itself, opens the download page.
    void install();

    const std::optional<Release>& available() const { return available_; }
    const State& state() const { return state_; }
    // Where the running program lives, once the updater found out.
    const std::optional<InstallPlace>& place() const { return place_; }
    // The window the last interactive check opened, while it is open.
    QMessageBox* alert() const;

    // Called on the main thread after every change of what the menu shows.
    std::function<void()> onChange;

  private:
    struct Job;

    std::optional<std::string> setting(const char* key) const;
    void setState(State s);
    void answer(std::optional<bool> newerKnown);
    void showAlert(const QString& text, const QString& info, const QStringList& buttons,
                   std::function<void(int)> chosen);
    void openDownloadPage();
    void beginDownload(std::shared_ptr<Job> job);
    void takeChunk(QNetworkReply& reply, const std::shared_ptr<Job>& job);
    void downloadFinished(std::shared_ptr<Job> job);
    void fail(const std::shared_ptr<Job>& job, const std::string& message);
    QNetworkAccessManager& network();

    Env env_;
    platform::Clock& clock_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    std::optional<Release> available_;
    State state_;
    double lastCheck_ = -1e300;
    bool started_ = false;
    bool preparing_ = false;  // the install's checks run before the download
    std::optional<InstallPlace> place_;
    QPointer<QMessageBox> alert_;
    QNetworkAccessManager* nam_ = nullptr;
    QPointer<QNetworkReply> download_;
    // Last: it finishes its work before the fields it uses go.
    std::unique_ptr<platform::SerialQueue> q_;
};

}  // namespace ovik
