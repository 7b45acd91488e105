#include "k20/lyrics.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/threads/scheduler.h"
#include "platform/threads/thread_check.h"

namespace ovik {

std::optional<NowPlaying> NowPlaying::from(const platform::MediaReading& r) {
    if (r.title.empty()) return std::nullopt;
    return NowPlaying{r.title, r.artist, r.duration, r.elapsed, r.stamp, r.rate};
}

void NowPlayingStream::start() {
    if (running_) return;
    running_ = true;
    if (!source_ && make_) source_ = make_();
    if (!source_) return;
    source_->start([this](std::optional<platform::MediaReading> r) {
        if (!onUpdate) return;
        onUpdate(r ? NowPlaying::from(*r) : std::nullopt);
    });
}

void NowPlayingStream::stop() {
    running_ = false;
    if (source_) source_->stop();
}

namespace Lyrics {

namespace {

QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Texts of the same characters compare equal whatever their composition.
QString normal(const QString& s) {
    return s.normalized(QString::NormalizationForm_C);
}

// "Contains" as the service's texts need it: the empty text is in none.
bool has(const QString& in, const QString& what) {
    return !what.isEmpty() && in.contains(what);
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A network access of its own for each request: a lookup is two requests
// per track, and nothing (no connection, no thread) stays behind once both
// are answered.
QNetworkAccessManager* network() {
    return new QNetworkAccessManager(QCoreApplication::instance());
}

// One request's progress; the reply and the time-out both reach it.
struct Pending {
    QByteArray body;
    bool cut = false;  // over the size bound, or timed out: no answer
    bool done = false;
    std::function<void(Json)> finish;
    std::shared_ptr<Scheduler::Job> timeout;
};

}  // namespace

std::optional<QUrl> origin(const std::string& hostSetting) {
    static const QRegularExpression plain(QStringLiteral(
        R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)"
        R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)(?::([0-9]{1,5}))?$)"));
    const QString s = QString::fromStdString(hostSetting);
    const auto m = plain.match(s);
    if (s.isEmpty() || s.size() > 255 || !m.hasMatch()) return std::nullopt;
    QUrl u;
    u.setScheme(QStringLiteral("https"));
    QString host = m.captured(1);
    if (host.startsWith(QLatin1Char('['))) host = host.mid(1, host.size() - 2);
    u.setHost(host, QUrl::StrictMode);
    if (m.capturedLength(2) > 0) {
        const int port = m.captured(2).toInt();
        if (port < 1 || port > 65535) return std::nullopt;
        u.setPort(port);
    }
    if (!u.isValid() || u.host().isEmpty()) return std::nullopt;
    return u;
}

QByteArray encodeValue(const QString& value) {
    // Unreserved characters stay; everything else, "&", "=", "+", "#", "?"
    // and the blank among it, is escaped, so no text can change the request.
    return value.toUtf8().toPercentEncoding();
}

Get networkGet(Scheduler* scheduler) {
    platform::assertMainThread();
    return [scheduler](const QUrl& url, const QString& referer, std::function<void(Json)> done) {
        if (url.scheme() != QLatin1String("https") || !url.isValid()) {
            done(std::nullopt);
            return;
        }
        QNetworkRequest req(url);
        req.setRawHeader("Referer", referer.toUtf8());
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
        QSslConfiguration tls = req.sslConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        req.setSslConfiguration(tls);
        QNetworkAccessManager* nam = network();
        QNetworkReply* reply = nam->get(req);
        // What the network holds for us beyond what was read stays small.
        reply->setReadBufferSize(64 * 1024);
        auto p = std::make_shared<Pending>();
        p->finish = std::move(done);
        QPointer<QNetworkReply> guard(reply);
        const auto stopReading = [p, guard] {
            p->cut = true;
            // Never from inside one of the reply's own signals.
            QMetaObject::invokeMethod(
                guard,
                [guard] {
                    if (guard) guard->abort();
                },
                Qt::QueuedConnection);
        };
        const auto take = [p, guard, stopReading] {
            if (!guard || p->cut) return;
            const qint64 room = kMaxReply + 1 - p->body.size();
            p->body += guard->read(std::max<qint64>(room, 0));
            if (p->body.size() > kMaxReply) stopReading();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, stopReading] {
            if (!guard) return;
            const QVariant length = guard->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > kMaxReply) stopReading();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
        QObject::connect(reply, &QNetworkReply::finished, reply, [p, guard, take, nam] {
            if (p->done) return;
            p->done = true;
            if (p->timeout) p->timeout->cancel();
            take();
            Json out;
            // A transport failure gives no answer; an answer with an HTTP
            // error status still counts by its body.
            const bool transportError =
                !guard || (guard->error() != QNetworkReply::NoError &&
                           !guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
            if (!p->cut && !transportError && !p->body.isEmpty()) {
                const QJsonDocument doc = QJsonDocument::fromJson(p->body);
                if (doc.isObject()) out = doc.object();
            }
            if (guard) guard->deleteLater();
            nam->deleteLater();
            auto finish = std::move(p->finish);
            finish(std::move(out));
        });
        if (scheduler != nullptr) {
            p->timeout = scheduler->after(kTimeout, stopReading);
        } else {
            QTimer::singleShot(int(kTimeout * 1000), reply, stopReading);
        }
    };
}

int score(const QJsonObject& c, const NowPlaying& np) {
    const QString name = normal(text(c, "name"));
    const QString title = normal(QString::fromStdString(np.title));
    const QString artist = normal(QString::fromStdString(np.artist));
    const QJsonValue ms = c.value(QLatin1String("duration"));
    const double seconds = ms.isDouble() ? ms.toDouble() / 1000.0 : 0.0;
    int t = 0;
    if (!name.isEmpty() && name == title) {
        t = 2;
    } else if (has(name, title) || has(title, name)) {
        t = 1;
    }
    int a = 0;
    const QJsonValue artists = c.value(QLatin1String("artists"));
    if (artists.isArray()) {
        for (const QJsonValue& v : artists.toArray()) {
            if (!v.isObject()) continue;
            if (has(artist, normal(text(v.toObject(), "name")))) {
                a = 3;
                break;
            }
        }
    }
    if (t == 0 || a == 0) return 0;
    int s = t + a;
    if (np.duration > 0 && std::fabs(seconds - np.duration) < 3.0) s += 2;
    return s;
}

void fetch(const NowPlaying& np, const std::optional<QUrl>& origin, const Get& get,
           std::function<void(LyricLines)> done) {
    if (!origin || !get) {
        done({});
        return;
    }
    const QByteArray base = origin->toEncoded();
    const QString referer = QString::fromLatin1(base);
    const QByteArray query = encodeValue(QString::fromStdString(np.title + " " + np.artist));
    const QUrl search = QUrl::fromEncoded(
        base + "/api/search/get/web?s=" + query + "&type=1&limit=10", QUrl::StrictMode);
    if (!search.isValid()) {
        done({});
        return;
    }
    get(search, referer, [np, base, referer, get, done = std::move(done)](Json answer) mutable {
        const QJsonObject result =
            answer ? answer->value(QLatin1String("result")).toObject() : QJsonObject();
        const QJsonValue songs = result.value(QLatin1String("songs"));
        if (!songs.isArray()) {
            done({});
            return;
        }
        int best = 0;
        std::optional<QJsonObject> pick;
        for (const QJsonValue& v : songs.toArray()) {
            if (!v.isObject()) continue;
            const int s = score(v.toObject(), np);
            if (!pick || s > best) {
                best = s;
                pick = v.toObject();
            }
        }
        if (!pick || best <= 0 || !pick->contains(QLatin1String("id"))) {
            done({});
            return;
        }
        const QJsonValue id = pick->value(QLatin1String("id"));
        QByteArray idText;
        if (id.isDouble()) {
            const double d = id.toDouble();
            idText = d == std::floor(d) && std::fabs(d) < 9.0e15
                         ? QByteArray::number(qint64(d))
                         : encodeValue(QString::number(d, 'g', 17));
        } else if (id.isString()) {
            idText = encodeValue(id.toString());
        } else {
            done({});
            return;
        }
        const QUrl lyric = QUrl::fromEncoded(base + "/api/song/lyric?id=" + idText + "&lv=1&tv=-1",
                                             QUrl::StrictMode);
        if (!lyric.isValid()) {
            done(parse({}));
            return;
        }
        get(lyric, referer, [done = std::move(done)](Json a) {
            const QString lrc =
                a ? text(a->value(QLatin1String("lrc")).toObject(), "lyric") : QString();
            done(parse(lrc.toStdString()));
        });
    });
}

LyricLines parse(std::string_view lrc) {
    static const QRegularExpression tag(QStringLiteral(R"(\[(\d+):(\d+(?:\.\d+)?)\])"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression credit(QStringLiteral("^[^\\s：:]{1,12}\\s*[：:]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QString all = QString::fromUtf8(lrc.data(), qsizetype(lrc.size()));
    LyricLines out;
    const auto handle = [&](const QString& line) {
        std::vector<std::pair<QString, QString>> tags;
        qsizetype lastEnd = -1;
        for (auto it = tag.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            tags.emplace_back(m.captured(1), m.captured(2));
            lastEnd = m.capturedEnd(0);
        }
        if (tags.empty()) return;
        const std::string cleaned = clean(line.mid(lastEnd).toStdString());
        if (credit.match(QString::fromStdString(cleaned)).hasMatch()) return;
        for (const auto& [minutes, seconds] : tags) {
            bool okM = false, okS = false;
            const double m = minutes.toDouble(&okM);
            const double s = seconds.toDouble(&okS);
            if (!okM || !okS) continue;
            out.emplace_back(m * 60 + s, cleaned);
        }
    };
    // Every line break is a BMP character, so the text splits by UTF-16 unit.
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!isLineBreak(char32_t(all[i].unicode()))) continue;
        handle(all.mid(start, i - start));
        start = i + 1;
    }
    handle(all.mid(start));
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::string clean(std::string_view in) {
    const QString s = QString::fromUtf8(in.data(), qsizetype(in.size()));
    std::u32string kept;
    for (uint c : s.toUcs4()) {
        const bool keep = (c >= 0x20 && c <= 0x7E) || (c >= 0x3000 && c <= 0x30FF) ||
                          (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
                          (c >= 0xFF00 && c <= 0xFFEF);
        if (keep) kept.push_back(char32_t(c));
    }
    const auto blank = [](char32_t c) { return c == 0x20 || c == 0x3000; };
    size_t a = 0, b = kept.size();
    while (a < b && blank(kept[a])) ++a;
    while (b > a && blank(kept[b - 1])) --b;
    return QString::fromUcs4(kept.data() + a, qsizetype(b - a)).toStdString();
}

}  // namespace Lyrics

}  // namespace ovik
