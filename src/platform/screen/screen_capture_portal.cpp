// The screen through the desktop portal: a ScreenCast session (create it,
// choose one display without the cursor, start it, which shows the portal's
// own dialog), then the PipeWire remote of its stream. The D-Bus exchange
// runs on the main thread's event loop, every call asynchronous; the
// capture's caller (the screen meter's queue) waits for its outcome.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/screen/screen_portal.h"

namespace ovik::platform {

ScreenPicture thinPicture(const uint8_t* src, int width, int height, int stride, PixelOrder order,
                          int step) {
    ScreenPicture out;
    if (src == nullptr || width <= 0 || height <= 0 || stride < width * 4) return out;
    step = std::max(step, 1);
    out.width = (width + step - 1) / step;
    out.height = (height + step - 1) / step;
    out.stride = out.width * 4;
    out.bgra.assign(size_t(out.stride) * size_t(out.height), 0);
    // Where blue, green and red sit in a source pixel.
    int b = 0, g = 1, r = 2;
    switch (order) {
        case PixelOrder::bgrx:
            break;
        case PixelOrder::rgbx:
            r = 0, g = 1, b = 2;
            break;
        case PixelOrder::xrgb:
            r = 1, g = 2, b = 3;
            break;
        case PixelOrder::xbgr:
            b = 1, g = 2, r = 3;
            break;
    }
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* row = src + size_t(y) * size_t(step) * size_t(stride);
        uint8_t* o = out.bgra.data() + size_t(y) * size_t(out.stride);
        for (int x = 0; x < out.width; ++x, o += 4) {
            const uint8_t* p = row + size_t(x) * size_t(step) * 4;
            o[0] = p[b];
            o[1] = p[g];
            o[2] = p[r];
            o[3] = 255;
        }
    }
    return out;
}

bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type != nullptr && std::string(type) == "wayland") return true;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && *display != '\0';
}

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// What a start of the portal's exchange ended with.
struct Outcome {
    bool ok = false;
    std::string error;
    QString session;
    int fd = -1;  // the PipeWire remote, owned by whoever takes it
    uint32_t node = 0;
    int width = 0, height = 0;
};

// One start at a time; lives on the main thread.
class PortalClient final : public QObject {
    Q_OBJECT

  public:
    PortalClient(QDBusConnection bus, PortalOptions options)
        : bus_(std::move(bus)), options_(std::move(options)) {}

    // Starts the exchange; `done` gets its outcome on the main thread.
    void start(std::function<void(Outcome)> done) {
        if (done_) {
            // A start that nobody waits for any more still waits for the user.
            Outcome busy;
            busy.error = "桌面门户还在等上一次屏幕共享的授权";
            done(std::move(busy));
            return;
        }
        done_ = std::move(done);
        outcome_ = {};
        if (!bus_.isConnected()) return finish("连不上桌面的会话总线");
        // What the portal offers decides the options: no cursor where it can
        // leave it out, the user's choice kept where it can keep it.
        QDBusMessage get = QDBusMessage::createMethodCall(
            options_.service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("GetAll"));
        get << kCast;
        call(get, options_.callSeconds, [this](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                return finish("这个桌面没有屏幕共享门户（xdg-desktop-portal 的 ScreenCast）");
            }
            const QVariantMap props = qdbus_cast<QVariantMap>(reply.arguments().at(0));
            version_ = props.value(QStringLiteral("version")).toUInt();
            cursorModes_ = props.value(QStringLiteral("AvailableCursorModes")).toUInt();
            if ((props.value(QStringLiteral("AvailableSourceTypes")).toUInt() & 1) == 0) {
                return finish("桌面门户不能共享整块屏幕");
            }
            createSession();
        });
    }

    // Ends the session the last start made, if any; answers are not awaited.
    void closeSession(const QString& session) {
        if (session.isEmpty() || !bus_.isConnected()) return;
        bus_.asyncCall(QDBusMessage::createMethodCall(options_.service, session, kSession,
                                                      QStringLiteral("Close")));
    }

    QString restoreToken() const { return token_; }

  private slots:
    void onResponse(uint response, const QVariantMap& results) {
        if (!waiting_) return;
        auto then = std::move(waiting_);
        waiting_ = nullptr;
        if (timer_ != nullptr) timer_->stop();
        bus_.disconnect(options_.service, requestPath_, kRequest, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
        then(response, results);
    }

  private:
    using Answer = std::function<void(uint, const QVariantMap&)>;

    void call(const QDBusMessage& m, double seconds,
              std::function<void(const QDBusMessage&)> then) {
        auto* w =
            new QDBusPendingCallWatcher(bus_.asyncCall(m, static_cast<int>(seconds * 1000)), this);
        connect(w, &QDBusPendingCallWatcher::finished, this,
                [then = std::move(then)](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    then(w->reply());
                });
    }

    // A request of the portal: the call returns the request's object, whose
    // Response signal carries the answer. The object's path is known before
    // the call, so the answer is listened for before it can come.
    void request(const QString& method, const QList<QVariant>& head, QVariantMap options,
                 double seconds, Answer then) {
        const QString token = QStringLiteral("ovik%1").arg(++counter_);
        options.insert(QStringLiteral("handle_token"), token);
        QString sender = bus_.baseService();
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
        waiting_ = std::move(then);
        if (timer_ == nullptr) {
            timer_ = new QTimer(this);
            timer_->setSingleShot(true);
            connect(timer_, &QTimer::timeout, this, [this] {
                if (!waiting_) return;
                waiting_ = nullptr;
                finish(dialogAsked_ ? "屏幕共享的授权窗口一直没有回应" : "桌面门户一直没有回应");
            });
        }
        timer_->start(static_cast<int>(seconds * 1000));
        QDBusMessage m = QDBusMessage::createMethodCall(options_.service, kPath, kCast, method);
        QList<QVariant> args = head;
        args << options;
        m.setArguments(args);
        call(m, options_.callSeconds, [this, method](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                if (!waiting_) return;
                waiting_ = nullptr;
                if (timer_ != nullptr) timer_->stop();
                return finish("桌面门户拒绝了 " + method.toStdString() + "：" +
                              reply.errorMessage().toStdString());
            }
            // An older portal may answer on another object than announced.
            const QString path = reply.arguments().at(0).value<QDBusObjectPath>().path();
            if (!path.isEmpty() && path != requestPath_ && waiting_) listen(path);
        });
    }

    void listen(const QString& path) {
        if (!requestPath_.isEmpty()) {
            bus_.disconnect(options_.service, requestPath_, kRequest, QStringLiteral("Response"),
                            this, SLOT(onResponse(uint, QVariantMap)));
        }
        requestPath_ = path;
        bus_.connect(options_.service, path, kRequest, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    }

    static std::optional<std::string> refused(uint response) {
        if (response == 0) return std::nullopt;
        if (response == 1) return std::string("屏幕共享没有被允许（在桌面的授权窗口里取消了）");
        return std::string("桌面门户没能开始屏幕共享");
    }

    void createSession() {
        QVariantMap o;
        o.insert(QStringLiteral("session_handle_token"), QStringLiteral("ovik%1").arg(++counter_));
        request(QStringLiteral("CreateSession"), {}, o, options_.callSeconds,
                [this](uint response, const QVariantMap& results) {
                    if (auto why = refused(response)) return finish(*why);
                    const QVariant handle = results.value(QStringLiteral("session_handle"));
                    outcome_.session = handle.userType() == qMetaTypeId<QDBusObjectPath>()
                                           ? handle.value<QDBusObjectPath>().path()
                                           : handle.toString();
                    if (outcome_.session.isEmpty()) return finish("桌面门户没有给出会话");
                    selectSources();
                });
    }

    void selectSources() {
        QVariantMap o;
        o.insert(QStringLiteral("types"), 1u);  // a display, not a window
        o.insert(QStringLiteral("multiple"), false);
        if (cursorModes_ & 1u) o.insert(QStringLiteral("cursor_mode"), 1u);  // hidden
        if (version_ >= 4) {
            // Kept while the program runs; asked again after a restart.
            o.insert(QStringLiteral("persist_mode"), 1u);
            if (!token_.isEmpty()) o.insert(QStringLiteral("restore_token"), token_);
        }
        request(QStringLiteral("SelectSources"),
                {QVariant::fromValue(QDBusObjectPath(outcome_.session))}, o, options_.callSeconds,
                [this](uint response, const QVariantMap&) {
                    if (auto why = refused(response)) return finish(*why);
                    startCast();
                });
    }

    void startCast() {
        dialogAsked_ = true;
        request(QStringLiteral("Start"),
                {QVariant::fromValue(QDBusObjectPath(outcome_.session)), QString()}, {},
                options_.answerSeconds, [this](uint response, const QVariantMap& results) {
                    dialogAsked_ = false;
                    if (auto why = refused(response)) return finish(*why);
                    const QString token = results.value(QStringLiteral("restore_token")).toString();
                    if (!token.isEmpty()) token_ = token;
                    if (!readStream(results.value(QStringLiteral("streams")))) {
                        return finish("桌面门户没有给出屏幕画面");
                    }
                    openRemote();
                });
    }

    bool readStream(const QVariant& streams) {
        if (!streams.canConvert<QDBusArgument>()) return false;
        const QDBusArgument arg = streams.value<QDBusArgument>();
        bool found = false;
        arg.beginArray();
        while (!arg.atEnd()) {
            uint node = 0;
            QVariantMap props;
            arg.beginStructure();
            arg >> node >> props;
            arg.endStructure();
            if (found) continue;
            found = true;
            outcome_.node = node;
            const QVariant size = props.value(QStringLiteral("size"));
            if (size.canConvert<QDBusArgument>()) {
                const QDBusArgument s = size.value<QDBusArgument>();
                int w = 0, h = 0;
                s.beginStructure();
                s >> w >> h;
                s.endStructure();
                outcome_.width = w;
                outcome_.height = h;
            }
        }
        arg.endArray();
        return found;
    }

    void openRemote() {
        QDBusMessage m = QDBusMessage::createMethodCall(options_.service, kPath, kCast,
                                                        QStringLiteral("OpenPipeWireRemote"));
        m << QVariant::fromValue(QDBusObjectPath(outcome_.session)) << QVariantMap();
        call(m, options_.callSeconds, [this](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                return finish("桌面门户打不开屏幕画面的 PipeWire 连接");
            }
            const auto fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
            // The reply's descriptor closes with it: the stream gets its own.
            outcome_.fd = fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
            if (outcome_.fd < 0) return finish("桌面门户打不开屏幕画面的 PipeWire 连接");
            outcome_.ok = true;
            finish({});
        });
    }

    void finish(const std::string& error) {
        if (!done_) return;
        Outcome o = std::move(outcome_);
        outcome_ = {};
        if (!o.ok) {
            o.error = error;
            // A session that never started is ended at once.
            closeSession(o.session);
            o.session.clear();
        }
        auto done = std::move(done_);
        done_ = nullptr;
        done(std::move(o));
    }

    QDBusConnection bus_;
    PortalOptions options_;
    std::function<void(Outcome)> done_;
    Outcome outcome_;
    Answer waiting_;
    QString requestPath_;
    QTimer* timer_ = nullptr;
    uint counter_ = 0;
    uint version_ = 0;
    uint cursorModes_ = 0;
    bool dialogAsked_ = false;
    QString token_;  // the user's choice, for the next start
};

// What the capture shares with the work it queues on the main thread, which
// may run after the capture is gone.
struct PortalShared {
    PortalOptions options;
    QPointer<PortalClient> client;  // made and used on the main thread only
};

class PortalScreenCapture final : public ScreenCapture {
  public:
    explicit PortalScreenCapture(PortalOptions options)
        : shared_(std::make_shared<PortalShared>()) {
        if (!options.stream) options.stream = openPipeWireStream;
        shared_->options = std::move(options);
    }
    ~PortalScreenCapture() override { close(); }

    bool open(std::string& error) override {
        close();
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            error = "程序还没准备好读屏幕";
            return false;
        }
        if (QThread::currentThread() == app->thread()) {
            // Its answers come through this very thread's event loop.
            error = "读屏幕不能在界面线程上等";
            return false;
        }
        const PortalOptions& options = shared_->options;
        auto outcome = startOnMain();
        if (!outcome) {
            error = "桌面门户一直没有回应";
            return false;
        }
        if (!outcome->ok) {
            error = outcome->error;
            return false;
        }
        session_ = outcome->session;
        width_ = outcome->width;
        height_ = outcome->height;
        stream_ = options.stream(outcome->fd, outcome->node, width_, height_, error);
        if (!stream_) {
            close();
            return false;
        }
        // The first picture is waited for a moment, so that the display's
        // size is known and the first grab has something to show.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(int(options.firstPictureSeconds * 1000));
        while (true) {
            std::string why;
            if (auto p = stream_->latest(why)) {
                if (width_ <= 0 || height_ <= 0) {
                    width_ = p->width;
                    height_ = p->height;
                }
                break;
            }
            if (!why.empty()) {
                error = why;
                close();
                return false;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    int displayWidth() const override { return width_; }
    int displayHeight() const override { return height_; }

    std::optional<ScreenPicture> grab(int width, int height, std::string& error) override {
        if (!stream_) {
            error = "屏幕共享没有打开";
            return std::nullopt;
        }
        std::optional<ScreenPicture> p = stream_->latest(error);
        if (!p) {
            if (!error.empty()) {
                close();
                return std::nullopt;
            }
            // Nothing arrived yet: a dark picture until the first one.
            ScreenPicture dark;
            dark.width = width;
            dark.height = height;
            dark.stride = width * 4;
            dark.bgra.assign(size_t(dark.stride) * size_t(std::max(height, 0)), 0);
            return dark;
        }
        return scalePicture(p->bgra.data(), p->width, p->height, p->stride, width, height);
    }

    void close() override {
        stream_.reset();
        if (session_.isEmpty()) return;
        onMain([shared = shared_, session = std::exchange(session_, QString())] {
            if (shared->client) shared->client->closeSession(session);
        });
    }

  private:
    static void onMain(std::function<void()> fn) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        }
    }

    std::optional<Outcome> startOnMain() {
        struct Wait {
            std::mutex mu;  // guards outcome and gaveUp
            std::condition_variable cv;
            std::optional<Outcome> outcome;
            bool gaveUp = false;
        };
        auto wait = std::make_shared<Wait>();
        onMain([shared = shared_, wait] {
            if (!shared->client) {
                const PortalOptions& o = shared->options;
                shared->client =
                    new PortalClient(o.bus ? *o.bus : QDBusConnection::sessionBus(), o);
                // It goes with the application.
                shared->client->setParent(QCoreApplication::instance());
            }
            shared->client->start([shared, wait](Outcome o) {
                std::lock_guard g(wait->mu);
                if (wait->gaveUp) {
                    // Nobody waits for this start any more: it is undone.
                    if (o.fd >= 0) ::close(o.fd);
                    if (shared->client) shared->client->closeSession(o.session);
                    return;
                }
                wait->outcome = std::move(o);
                wait->cv.notify_all();
            });
        });
        const PortalOptions& o = shared_->options;
        const auto limit =
            std::chrono::milliseconds(int((o.answerSeconds + 4 * o.callSeconds) * 1000));
        std::unique_lock g(wait->mu);
        if (!wait->cv.wait_for(g, limit, [&] { return wait->outcome.has_value(); })) {
            wait->gaveUp = true;
            return std::nullopt;
        }
        return std::move(wait->outcome);
    }

    std::shared_ptr<PortalShared> shared_;
    // Used by the one thread that opens, grabs and closes.
    std::unique_ptr<FrameStream> stream_;
    QString session_;
    int width_ = 0, height_ = 0;
};

}  // namespace

std::shared_ptr<ScreenCapture> makePortalScreenCapture(PortalOptions options) {
    return std::make_shared<PortalScreenCapture>(std::move(options));
}

}  // namespace ovik::platform

#include "screen_capture_portal.moc"
