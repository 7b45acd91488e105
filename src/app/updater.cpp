/*
 * Carries an update from the feed request to the restart, with network replies, dialogs and menu
 * state on the main thread and disk work on one serial queue. check() sets available_; install()
 * copies that release into a shared Job, which passes through beginDownload(), takeChunk() and
 * downloadFinished(). The queue runs its tasks in order, so the package is closed and verified
 * after its last chunk is written. Results come back through dispatchMain with a QPointer, which
 * is tested before the updater is touched.
 */
#include "app/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSslConfiguration>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/scheduler.h"
#include "boards/ev_modes.h"
#include "log/lights_log.h"
#include "platform/session/app_launch.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/files/tar_unpack.h"
#include "platform/session/version.h"

namespace ovik {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFeedPath = "/data/releases.json";
constexpr const char* kPagePath = "/download.html";
constexpr const char* kPackageName = "package.tar.gz";
constexpr size_t kMaxNotes = 8;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A host setting: a name or address with an optional port, nothing that
// could change the URL's path, user or scheme.
std::optional<QUrl> hostUrl(const std::optional<std::string>& host, const char* path) {
    if (!host || host->empty()) return std::nullopt;
    for (const char c : *host) {
        // Tested on the raw text, before it becomes part of a URL: "host:8443" passes, while
        // "host/x" or "user@host" is refused. The cast keeps UTF-8 bytes above 127 from comparing
        // as negative, and so as control characters, where char is signed.
        if (c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' ||
            static_cast<unsigned char>(c) <= ' ') {
            return std::nullopt;
        }
    }
    const QUrl url(QStringLiteral("https://") + q(*host) + QLatin1String(path), QUrl::StrictMode);
    // Catches what the character test lets through, such as ":8443", which has no name, or a port
    // that is not a number.
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String(path)) {
        return std::nullopt;
    }
    return url;
}

// The whole part must be a number: "12" gives 12, but "2rc" gives 0 because parsing stops before
// its end. A number too large for int also gives 0.
int versionNumber(std::string_view part) {
    int v = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc() || end != part.data() + part.size()) return 0;
    return v;
}

// "1.4.2" gives 1, 4, 2. Empty parts are dropped rather than counted as 0, so "1..2" reads like
// "1.2", and empty text gives an empty list.
std::vector<int> versionNumbers(std::string_view text) {
    std::vector<int> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.push_back(versionNumber(text.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// Capital digits are refused, so the caller lowers the text first. The digest is later compared as
// text with toHex(), which writes lower case.
bool isHex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A request that never takes a cached answer and is checked against the
// system's certificate authorities (in tests, theirs).
QNetworkRequest request(const QUrl& url, const QList<QSslCertificate>& testCa, int timeoutMs) {
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects may move to another https host, never down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt counts this as time without any bytes moving, not as a limit on the whole transfer, so a
    // slow download that keeps moving is not cut off.
    req.setTransferTimeout(timeoutMs);
    req.setHeader(QNetworkRequest::UserAgentHeader,
                  QStringLiteral("Ovik/") + q(Updater::current()) + QStringLiteral(" linux"));
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Tests trust their own authority in place of the system's (whose whole
    // list would have to be read first to add one).
    if (!testCa.isEmpty()) conf.setCaCertificates(testCa);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    req.setSslConfiguration(conf);
    return req;
}

// What went wrong with a download, for the menu.
std::string downloadError(QNetworkReply& reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The HTTP status comes first, so a 404 gets the plain message instead of Qt's error text.
    // Without any response the attribute is invalid and the network error decides.
    if (status.isValid() && status.toInt() != 200) return "下载出错";
    switch (reply.error()) {
        case QNetworkReply::NoError:
            return "下载出错";
        case QNetworkReply::RemoteHostClosedError:
            return "下载中断";
        // Qt reports an expired transfer timeout as a cancelled operation, so both codes mean a
        // timeout here.
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            return "下载超时";
        case QNetworkReply::SslHandshakeFailedError:
            return "下载服务器的证书不可信";
        case QNetworkReply::InsecureRedirectError:
            return "下载地址被转到了不加密的 http";
        case QNetworkReply::HostNotFoundError:
            return "找不到下载服务器";
        case QNetworkReply::ConnectionRefusedError:
            return "下载服务器拒绝连接";
        default:
            break;
    }
    return "下载出错(" + reply.errorString().toStdString() + ")";
}

std::string tooLargeMessage(int64_t cap) {
    // The shift drops the fraction: a cap of 512 << 20 reads "512 MB". Caps under 1 MB are given
    // in bytes, since they would otherwise read "0 MB".
    const std::string size = cap >= (int64_t(1) << 20) ? std::to_string(cap >> 20) + " MB"
                                                       : std::to_string(cap) + " 字节";
    return "安装包太大(超过 " + size + ")";
}

}  // namespace

// One installation attempt. The worker's half is used on the updater's queue
// only, the network's half on the main thread only.
struct Updater::Job {
    // A copy, so a check that finishes during the installation and changes available_ does not
    // alter the URL or digest in use.
    Release release;
    // Worker.
    InstallPlace place;
    fs::path stage;  // the attempt's own folder beside the installed tree
    int fd = -1;     // the package as it arrives
    QCryptographicHash hash{QCryptographicHash::Sha256};
    std::string writeError;
    // Main thread.
    int64_t received = 0;
    bool tooLarge = false;

    // Runs when the last task or signal handler holding the job lets go of it. A descriptor of -1
    // has been closed already or was never opened.
    ~Job() {
        if (fd >= 0) ::close(fd);
    }

    // Worker: the package file is complete.
    bool closeFile() {
        // The field is cleared before closing, so a second call returns true and cannot close a
        // number the system has since given to another file. A failing close can report a late
        // write error, so its result counts.
        const int f = fd;
        fd = -1;
        return f < 0 || ::close(f) == 0;
    }
    // Worker: the attempt's folder goes, whatever is in it.
    void removeStage() {
        (void)closeFile();
        // The path is empty before a folder is made and after it has been removed, which lets
        // install() clean up itself and fail() ask again without harm.
        if (stage.empty()) return;
        std::error_code ec;
        fs::remove_all(stage, ec);
        stage.clear();
    }
};

Updater& Updater::shared() {
    // Never destroyed: the program ends without running static destructors.
    static Updater* one = new Updater(Env{});
    return *one;
}

Updater::Updater(Env env, QObject* parent)
    : QObject(parent),
      env_(std::move(env)),
      clock_(env_.clock ? *env_.clock : platform::Clock::system()),
      q_(std::make_unique<platform::SerialQueue>("ovik.update")) {
    if (env_.scheduler) {
        scheduler_ = env_.scheduler;
    } else {
        ownScheduler_ = makeQtScheduler(this);
        scheduler_ = ownScheduler_.get();
    }
    // Where this copy lives decides what the update item does; finding out
    // touches the disk, so it is done on the queue.
    QPointer<Updater> weak(this);
    // Copied because the task runs on the queue, while env_ belongs to the main thread. For the
    // same reason `weak` is tested only after the hop back.
    auto placeFn = env_.place;
    q_->async([weak, placeFn] {
        InstallPlace place = placeFn ? placeFn() : runningInstallPlace();
        platform::dispatchMain([weak, place] {
            if (!weak) return;
            weak->place_ = place;
            // The place changes the menu item's title only when a release is known; otherwise
            // there is no title to change.
            if (weak->available_ && weak->onChange) weak->onChange();
        });
    });
}

Updater::~Updater() {
    if (download_) {
        // Disconnected first because abort() emits finished, which would otherwise run
        // downloadFinished() on an updater that is being destroyed.
        download_->disconnect(this);
        download_->abort();
    }
    // The queue drains; what it posts to the main thread finds the updater
    // gone.
    q_.reset();
}

std::string Updater::current() {
    return version();
}

// The numbers are compared as integers, so "1.10" is newer than "1.9". "1.4" and "1.4.0" are
// equal, and neither is newer than the other.
bool Updater::newer(std::string_view a, std::string_view b) {
    const std::vector<int> x = versionNumbers(a), y = versionNumbers(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const int l = i < x.size() ? x[i] : 0;
        const int r = i < y.size() ? y[i] : 0;
        if (l != r) return l > r;
    }
    return false;
}

std::optional<Updater::Release> Updater::parseFeed(const QByteArray& body, const QUrl& feed) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().isEmpty()) {
        return std::nullopt;
    }
    // The entries are not compared with each other: the order of the feed decides which release is
    // offered. A bad first entry fails the whole feed, and the next one is not tried.
    const QJsonValue first = doc.array().first();
    if (!first.isObject()) return std::nullopt;
    const QJsonObject o = first.toObject();
    const QJsonValue ver = o.value(QStringLiteral("version"));
    const QJsonValue pkg = o.value(QStringLiteral("linux"));
    if (!ver.isString() || !pkg.isObject()) return std::nullopt;
    const QJsonValue file = pkg.toObject().value(QStringLiteral("file"));
    const QJsonValue sha = pkg.toObject().value(QStringLiteral("sha256"));
    if (!file.isString() || !sha.isString()) return std::nullopt;

    Release r;
    r.version = ver.toString().toStdString();
    if (const QJsonValue t = o.value(QStringLiteral("title")); t.isString()) {
        r.title = t.toString().toStdString();
    }
    if (const QJsonValue n = o.value(QStringLiteral("notes")); n.isArray()) {
        std::vector<std::string> notes;
        bool allText = true;
        // One note that is not text drops the whole list, but the release stays usable. Title and
        // notes are optional, unlike the version and the package.
        for (const QJsonValue& line : n.toArray()) {
            allText = allText && line.isString();
            notes.push_back(line.toString().toStdString());
        }
        if (allText) r.notes = std::move(notes);
    }
    // Relative to the feed server's root: the feed's path without its last
    // two components ("/data/releases.json" leaves "/").
    const QUrl root = feed.resolved(QUrl(QStringLiteral("..")));
    const QUrl ref(file.toString(), QUrl::StrictMode);
    if (!ref.isValid() || file.toString().isEmpty()) return std::nullopt;
    // "files/a.tar.gz" lands under the root, while an absolute URL replaces it and may name
    // another host. The scheme is tested after resolving, so an absolute http URL is refused too.
    r.url = root.resolved(ref);
    if (!r.url.isValid() || r.url.scheme() != QLatin1String("https") || r.url.host().isEmpty()) {
        return std::nullopt;
    }
    r.sha256 = sha.toString().toLower().toStdString();
    if (!isHex64(r.sha256)) return std::nullopt;
    return r;
}

QMessageBox* Updater::alert() const {
    return alert_.data();
}

std::optional<std::string> Updater::setting(const char* key) const {
    if (env_.setting) return env_.setting(key);
    return platform::settings().text(key);
}

std::optional<QUrl> Updater::feed() const {
    return hostUrl(setting(kHostKey), kFeedPath);
}

std::optional<QUrl> Updater::downloadPage() const {
    std::optional<std::string> host = setting(kPageHostKey);
    // The feed's host steps in only for an unset or empty page host. A page host that hostUrl()
    // refuses gives no page at all.
    if (!host || host->empty()) host = setting(kHostKey);
    return hostUrl(host, kPagePath);
}

std::optional<std::string> Updater::checkUnavailable() const {
    if (feed()) return std::nullopt;
    const std::optional<std::string> host = setting(kHostKey);
    // feed() is empty both for a missing host and for one that cannot be used; the raw setting
    // tells which message fits.
    return host && !host->empty() ? "更新服务器的设置不对" : "未设置更新服务器";
}

QNetworkAccessManager& Updater::network() {
    // Made at the first request and owned by the updater as its Qt parent, so a program without a
    // host never creates one.
    if (nam_ == nullptr) nam_ = new QNetworkAccessManager(this);
    return *nam_;
}

void Updater::setState(State s) {
    // An equal state posts nothing, so repeated progress with the same percentage does not redraw
    // the menu. The callback is queued, so it sees the state at the time it runs, which may be
    // later than the one that caused it.
    if (s == state_) return;
    state_ = std::move(s);
    QPointer<Updater> weak(this);
    // After the assignment, as every change of what the menu shows.
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak && weak->onChange) weak->onChange();
        },
        Qt::QueuedConnection);
}

void Updater::start() {
    // The flag is set before the host is looked at, so a second call schedules nothing even if a
    // host was set in between.
    if (started_) return;
    started_ = true;
    // Without a host there is nothing to ask, and no timer either.
    if (!feed()) return;
    QPointer<Updater> weak(this);
    scheduler_->after(kFirstCheckAfter, [weak] {
        if (weak) weak->check();
    });
    scheduler_->every(kCheckEvery, [weak] {
        if (weak) weak->check();
    });
}

void Updater::checkIfStale() {
    // lastCheck_ starts at -1e300, so the first call checks at once. check() sets it when it
    // starts, whatever the outcome, so a feed that fails is not asked again at every opening of
    // the menu.
    if (clock_.now() - lastCheck_ > kStaleAfter) check();
}

void Updater::check(std::function<void(std::optional<bool>)> done) {
    lastCheck_ = clock_.now();
    QPointer<Updater> weak(this);
    const std::optional<QUrl> url = feed();
    if (!url) {
        if (done) {
            // Queued rather than called directly, so that `done` runs after check() has returned,
            // as it does when a request is made.
            QMetaObject::invokeMethod(
                this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        }
        return;
    }
    QNetworkReply* reply = network().get(request(*url, env_.testCa, kFeedTimeoutMs));
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, tooLarge] {
        // Reads up to one byte past the cap, which tells a body of exactly kFeedCap bytes, still
        // accepted, from a longer one.
        body->append(reply->read(kFeedCap + 1 - body->size()));
        // The flag must be set before abort(), which emits finished: the handler below relies on
        // it to discard the partial body.
        if (body->size() > kFeedCap) {
            *tooLarge = true;
            reply->abort();
        }
    });
    const QUrl feedUrl = *url;
    connect(reply, &QNetworkReply::finished, this, [weak, reply, body, tooLarge, done, feedUrl] {
        reply->deleteLater();
        if (!weak) return;
        std::optional<Release> release;
        if (!*tooLarge && reply->error() == QNetworkReply::NoError) {
            // Takes what was still buffered when the reply ended. The cap is tested again because
            // these bytes did not pass through the handler above.
            body->append(reply->read(kFeedCap + 1 - body->size()));
            if (body->size() <= kFeedCap) release = parseFeed(*body, feedUrl);
        }
        if (!release) {
            // A failed check changes nothing; a release found before stays.
            if (done) done(std::nullopt);
            return;
        }
        const std::optional<std::string> before =
            weak->available_ ? std::optional(weak->available_->version) : std::nullopt;
        // A feed whose release is not newer also clears one found earlier, so a withdrawn release
        // leaves the menu.
        if (newer(release->version, current())) {
            weak->available_ = *release;
        } else {
            weak->available_.reset();
        }
        const std::optional<std::string> after =
            weak->available_ ? std::optional(weak->available_->version) : std::nullopt;
        // Only the version text is compared. New notes for the same version are stored, but cause
        // neither a log line nor a menu update.
        if (before != after) {
            LightsLog::write("[更新] 官网最新 v" + release->version + ",本机 v" + current());
            if (weak->onChange) weak->onChange();
        }
        if (done) done(weak->available_.has_value());
    });
}

void Updater::checkInteractive() {
    if (const auto why = checkUnavailable()) {
        showAlert(QStringLiteral("不能检查更新:") + q(*why),
                  QStringLiteral(
                      "在 ~/.config/Ovik/Ovik.ini 的 [General] 段写上 "
                      "update.host=更新服务器的主机名(可带 :端口)，重启 Ovik 后就能检查更新。"),
                  {QStringLiteral("好")}, {});
        return;
    }
    QPointer<Updater> weak(this);
    check([weak](std::optional<bool> newerKnown) {
        if (weak) weak->answer(newerKnown);
    });
}

void Updater::answer(std::optional<bool> newerKnown) {
    QPointer<Updater> weak(this);
    if (newerKnown && !*newerKnown) {
        showAlert(QStringLiteral("已经是最新版本 v") + q(current()), {}, {QStringLiteral("好")},
                  {});
        return;
    }
    // available_ is tested again because this reads the current field, not a copy taken when the
    // check ended. If it is empty, the answer falls through to the offer of the download page.
    if (newerKnown && available_) {
        const Release& r = *available_;
        QStringList lines{q(r.title)};
        for (size_t i = 0; i < r.notes.size() && i < kMaxNotes; ++i) {
            lines << QStringLiteral("· ") + q(r.notes[i]);
        }
        const QString text = QStringLiteral("发现新版本 v") + q(r.version) +
                             QStringLiteral("(当前 v") + q(current()) + QStringLiteral(")");
        // A place that is not known yet counts as no refusal. Offering the update is still right
        // then, since install() finds the place out again before it writes anything.
        const std::optional<std::string> refusal =
            place_ ? selfUpdateRefusal(*place_) : std::nullopt;
        if (refusal) {
            showAlert(text, lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + q(*refusal),
                      {QStringLiteral("打开下载页"), QStringLiteral("以后再说")}, [weak](int b) {
                          if (weak && b == 0) weak->openDownloadPage();
                      });
            return;
        }
        showAlert(text,
                  lines.join(QLatin1Char('\n')) +
                      QStringLiteral("\n\n现在更新吗?下载完会自动重启 Ovik。"),
                  {QStringLiteral("更新"), QStringLiteral("以后再说")}, [weak](int b) {
                      if (weak && b == 0) weak->install();
                  });
        return;
    }
    showAlert(QStringLiteral("连不上更新服务器"), QStringLiteral("要打开官网下载页吗?"),
              {QStringLiteral("打开下载页"), QStringLiteral("取消")}, [weak](int b) {
                  if (weak && b == 0) weak->openDownloadPage();
              });
}

// `chosen` receives the position of the button in `buttons`; the first one is the default. An
// empty `chosen` makes a box that only informs.
void Updater::showAlert(const QString& text, const QString& info, const QStringList& buttons,
                        std::function<void(int)> chosen) {
    // At most one alert is open at a time: a new one closes the one before it.
    if (alert_) alert_->close();
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Ovik"));
    box->setText(text);
    if (!info.isEmpty()) box->setInformativeText(info);
    std::vector<QAbstractButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
        made.push_back(
            box->addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    // The cast holds because addButton() with a text and a role returns a QPushButton.
    if (!made.empty()) box->setDefaultButton(static_cast<QPushButton*>(made.front()));
    connect(box, &QMessageBox::buttonClicked, box, [this, made, chosen](QAbstractButton* b) {
        for (size_t i = 0; i < made.size(); ++i) {
            if (made[i] != b || !chosen) continue;
            // After this box has closed: an alert the choice opens (the
            // browser that did not start) would otherwise be closed or
            // covered as this one finishes its click.
            QPointer<Updater> weak(this);
            QMetaObject::invokeMethod(
                this,
                [weak, chosen, i] {
                    if (weak) chosen(static_cast<int>(i));
                },
                Qt::QueuedConnection);
        }
    });
    // The box deletes itself on closing, and the QPointer then becomes null, so neither alert()
    // nor the next showAlert() meets a dead window.
    alert_ = box;
    // Not modal: the tray and the other windows keep working meanwhile.
    box->show();
    box->raise();
    box->activateWindow();
}

void Updater::openDownloadPage() {
    const std::optional<QUrl> page = downloadPage();
    if (!page) {
        showAlert(QStringLiteral("打不开下载页"),
                  QStringLiteral("没有设置更新服务器(update.host)。"), {QStringLiteral("好")}, {});
        return;
    }
    const bool opened = env_.openUrl ? env_.openUrl(*page) : QDesktopServices::openUrl(*page);
    if (!opened) {
        showAlert(QStringLiteral("打不开浏览器"), QStringLiteral("请自己打开 ") + page->toString(),
                  {QStringLiteral("好")}, {});
    }
}

std::optional<std::string> Updater::menuTitle() const {
    if (!available_) return std::nullopt;
    const std::string& v = available_->version;
    // Comes before the state because a click does something else here: install() opens the
    // download page for such a copy.
    if (place_ && selfUpdateRefusal(*place_)) return "新版本 v" + v + " 可以下载,打开下载页…";
    switch (state_.kind) {
        case State::Kind::idle:
            return "更新到 v" + v + "…";
        case State::Kind::downloading:
            return "正在下载 v" + v + "  " + std::to_string(state_.percent) + "%";
        case State::Kind::installing:
            return "正在安装 v" + v + "…";
        case State::Kind::failed:
            return "更新失败(" + state_.message + "),点这里重试";
    }
    return std::nullopt;
}

void Updater::install() {
    if (!available_) return;
    // preparing_ covers the time between the click and the first downloading state, while state_
    // still says idle or failed. The failed state is let through, which is how a retry starts.
    if (state_.kind == State::Kind::downloading || state_.kind == State::Kind::installing ||
        preparing_) {
        return;
    }
    if (place_ && selfUpdateRefusal(*place_)) {
        openDownloadPage();
        return;
    }
    preparing_ = true;
    auto job = std::make_shared<Job>();
    job->release = *available_;
    QPointer<Updater> weak(this);
    auto placeFn = env_.place;
    // The checks and the attempt's folder touch the installed tree: on the
    // queue, then back here for the download.
    q_->async([weak, job, placeFn] {
        // Asked again instead of using place_, which may still be unknown, and stored in the job
        // so that the check, the folder and the swap all use the same prefix.
        job->place = placeFn ? placeFn() : runningInstallPlace();
        std::optional<std::string> why = selfUpdateRefusal(job->place);
        if (!why) why = whyNotReplaceable(job->place.prefix);
        if (!why) {
            // A fresh folder beside the tree, on its file system, so that the
            // swap is a rename.
            std::string tmpl = (job->place.prefix / ".ovik-update-XXXXXX").string();
            // mkdtemp writes the chosen name over the X's in the buffer, so `tmpl` holds the real
            // path afterwards. The folder it makes is open to this user only.
            if (::mkdtemp(tmpl.data()) == nullptr) {
                why = "没有权限替换 " + job->place.prefix.string();
            } else {
                job->stage = tmpl;
                job->fd = ::open((job->stage / kPackageName).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (job->fd < 0) {
                    // The message is built before removeStage(), whose system calls may change
                    // errno.
                    why = std::string("写不了安装包: ") + std::strerror(errno);
                    job->removeStage();
                }
            }
        }
        platform::dispatchMain([weak, job, why] {
            if (!weak) return;
            // Cleared for both outcomes. After a failure this is what lets the next click start a
            // new attempt.
            weak->preparing_ = false;
            if (why) {
                weak->fail(job, *why);
                return;
            }
            weak->beginDownload(job);
        });
    });
}

void Updater::fail(const std::shared_ptr<Job>& job, const std::string& message) {
    LightsLog::write("[更新] 失败 " + message);
    // Queued behind the chunk writes already waiting, so the folder does not go while one of them
    // still uses the file. The lambda keeps the job alive until then.
    q_->async([job] { job->removeStage(); });
    setState(State::failed(message));
}

void Updater::beginDownload(std::shared_ptr<Job> job) {
    setState(State::downloading(0));
    QNetworkReply* reply = network().get(request(job->release.url, env_.testCa, kDownloadStallMs));
    download_ = reply;
    QPointer<Updater> self(this);
    connect(reply, &QNetworkReply::readyRead, this, [self, reply, job] {
        if (self) self->takeChunk(*reply, job);
    });
    QPointer<Updater> weak(this);
    connect(reply, &QNetworkReply::downloadProgress, this, [weak](qint64 got, qint64 total) {
        // Without a known length the total is not positive and the menu stays at 0%. The state
        // test keeps a late signal from turning installing back into downloading.
        if (!weak || total <= 0 || weak->state_.kind != State::Kind::downloading) return;
        // 150 of 400 bytes give 37: the division rounds down, so 100 appears only when all bytes
        // are there.
        const int p = static_cast<int>(got * 100 / total);
        if (p != weak->state_.percent) weak->setState(State::downloading(p));
    });
    connect(reply, &QNetworkReply::finished, this, [weak, job] {
        if (weak) weak->downloadFinished(job);
    });
}

void Updater::takeChunk(QNetworkReply& reply, const std::shared_ptr<Job>& job) {
    if (job->tooLarge || reply.bytesAvailable() <= 0) return;
    // As with the feed, one byte past the cap may be read: a package of exactly packageCap bytes
    // passes, and the next byte trips the test below.
    QByteArray chunk = reply.read(env_.packageCap + 1 - job->received);
    job->received += chunk.size();
    if (job->received > env_.packageCap) {
        // Set before abort(), whose finished signal leads to downloadFinished(), which must find
        // the flag to give the right message.
        job->tooLarge = true;
        reply.abort();
        return;
    }
    // Written and hashed on the queue, in arrival order.
    q_->async([job, chunk = std::move(chunk)] {
        // After the first write error the later chunks are dropped. The error waits in writeError
        // until the install task reads it, ahead of the digest.
        if (job->fd < 0 || !job->writeError.empty()) return;
        // The digest is built from the bytes as they arrive, so the file need not be read again.
        // It is right only if each chunk is added once and in order.
        job->hash.addData(chunk);
        qsizetype off = 0;
        while (off < chunk.size()) {
            // write() may take fewer bytes than asked, so the loop goes on from `off`. An
            // interrupted call is repeated and does not count as an error.
            const ssize_t w = ::write(job->fd, chunk.constData() + off, size_t(chunk.size() - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                job->writeError = std::string("写不了安装包: ") + std::strerror(errno);
                return;
            }
            off += w;
        }
    });
}

void Updater::downloadFinished(std::shared_ptr<Job> job) {
    // Taken and cleared at once, so a second finished signal for this download finds null and
    // returns.
    QNetworkReply* reply = download_;
    download_ = nullptr;
    if (reply == nullptr) return;
    reply->deleteLater();
    // Tested before the reply's error, because the abort for size also shows up as a cancelled
    // operation and would be reported as a timeout.
    if (job->tooLarge) {
        fail(job, tooLargeMessage(env_.packageCap));
        return;
    }
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        fail(job, downloadError(*reply));
        return;
    }
    // Bytes that came with the end are taken like the others.
    takeChunk(*reply, job);
    // download_ is already null, so a finished signal caused by the abort would be ignored; an
    // overflow in this last read has to be reported here.
    if (job->tooLarge) {
        fail(job, tooLargeMessage(env_.packageCap));
        return;
    }
    // A shorter body than announced is called an interrupted download here, before the digest
    // would call it a bad package. A reply without a length skips this test.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != job->received) {
        fail(job, "下载中断");
        return;
    }
    setState(State::installing());

    QPointer<Updater> weak(this);
    const int64_t pid = env_.pid != 0 ? env_.pid : QCoreApplication::applicationPid();
    // Copied for the queue, like the process id, since env_ is read on the main thread.
    const update::Rename rename = env_.rename;
    q_->async([weak, job, pid, rename] {
        std::string why;
        // Runs once; each break leaves with `why` set and goes on to the common cleanup. An empty
        // `why` afterwards means success.
        do {
            if (!job->writeError.empty()) {
                why = job->writeError;
                break;
            }
            // Closed before unpacking, which opens the package by its path, and so that an error
            // reported only at closing still stops the installation.
            if (!job->closeFile()) {
                why = "写不了安装包";
                break;
            }
            // Nothing is unpacked before the digest matches the feed's.
            if (job->hash.result().toHex().toStdString() != job->release.sha256) {
                why = "安装包校验不对";
                break;
            }
            const fs::path tree = job->stage / "tree";
            std::error_code ec;
            fs::create_directory(tree, ec);
            const platform::UnpackResult unpacked =
                platform::unpackTarGz(job->stage / kPackageName, tree);
            if (!unpacked.ok) {
                LightsLog::write("[更新] 安装包解不开: " + unpacked.error);
                why = "打不开安装包";
                break;
            }
            if (const auto whole = update::checkTree(tree)) {
                why = *whole;
                break;
            }
            // swapIn() creates this folder. It lies inside the attempt's folder, so one
            // removeStage() clears the package, the unpacked tree and the old version.
            const fs::path backup = job->stage / "old";
            const update::SwapResult swapped =
                update::swapIn(job->place.prefix, tree, backup, rename);
            if (!swapped.ok) {
                why = swapped.error;
                break;
            }
            LightsLog::write("[更新] v" + job->release.version + " 已就绪,重启替换");
            const fs::path program = job->place.prefix / "bin" / "ovik";
            // The restart is arranged only once the new program is in place. If that fails,
            // swapBack() still needs `tree` and `backup`, so the folder must not be removed before
            // the loop ends.
            if (!platform::startAfterExit(pid, program.string())) {
                const bool back = update::swapBack(job->place.prefix, tree, backup, rename);
                why = back ? "没能安排重启,已换回原来的版本" : "没能安排重启,也没能换回原来的版本";
                break;
            }
        } while (false);
        // The old version's files go with the attempt's folder; the running
        // program keeps what it has open.
        job->removeStage();
        // Posted after the cleanup, so the folder is gone before the program is asked to quit. On
        // success the state stays at installing, which keeps install() from starting again in the
        // meantime.
        platform::dispatchMain([weak, job, why] {
            if (!weak) return;
            if (!why.empty()) {
                weak->fail(job, why);
                return;
            }
            if (weak->env_.keepKeyboards) {
                weak->env_.keepKeyboards();
            } else {
                // Must be set before the quit below, so that the flag is in place when the
                // controllers are shut down.
                for (const auto& mode : EvModes::all()) mode->keepForRestart = true;
            }
            if (weak->env_.quit) {
                weak->env_.quit();
            } else {
                platform::quitTheEventLoop();
            }
        });
    });
}

}  // namespace ovik
