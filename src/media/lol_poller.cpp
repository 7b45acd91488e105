#include "media/lol_poller.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>

#include "media/game_link.h"
#include "platform/bounded_file.h"
#include "platform/settings.h"

namespace ovik {

namespace {

constexpr double kTimeout = 1.5;
constexpr double kFast = 0.2;
constexpr double kSlow = 3;
constexpr const char* kPath = "/liveclientdata/allgamedata";
constexpr int kPort = 2999;
const char* const kNameKeys[] = {"riotIdGameName", "summonerName", "riotId"};

// A JSON number (or a Bool as 0 and 1).
std::optional<double> num(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isBool()) return v.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<std::string> text(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    return v.toString().toStdString();
}

bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    QHostAddress a;
    return a.setAddress(QString::fromStdString(host)) && a.isLoopback();
}

// The trust anchor of the game client's endpoint, from the PEM file the
// setting names; none when unset or unreadable.
QList<QSslCertificate> anchor() {
    const std::optional<std::string> path = platform::settings().text("game.lolCert");
    if (!path || path->empty()) return {};
    const platform::FileRead f = platform::readBoundedFile(*path, 256 * 1024);
    if (!f) return {};
    return QSslCertificate::fromData(QByteArray::fromStdString(f.bytes), QSsl::Pem);
}

}  // namespace

std::string lolUrl() {
    std::string host = platform::settings().text("game.lolHost", "127.0.0.1");
    if (!isLoopback(host)) host = "127.0.0.1";
    const bool v6 = host.find(':') != std::string::npos;
    return "https://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(kPort) + kPath;
}

LoLFetch makeQtLoLFetch(size_t cap) {
    return [cap](const std::string& url, double timeout) -> std::optional<LoLResponse> {
        // One manager per polling thread, made on that thread.
        thread_local std::unique_ptr<QNetworkAccessManager> nam;
        if (!nam) {
            nam = std::make_unique<QNetworkAccessManager>();
            nam->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        const QUrl qurl(QString::fromStdString(url));
        // Only ever the computer itself.
        if (!qurl.isValid() || !isLoopback(qurl.host().toStdString())) return std::nullopt;
        QNetworkRequest req(qurl);
        req.setTransferTimeout(int(timeout * 1000));
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        if (qurl.scheme() == QLatin1String("https")) {
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setCaCertificates(anchor());
            conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
            req.setSslConfiguration(conf);
        }
        QNetworkReply* reply = nam->get(req);
        std::unique_ptr<QNetworkReply> own(reply);
        QByteArray body;
        bool tooLarge = false;
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            body += reply->read(qint64(cap + 1 - size_t(body.size())));
            if (size_t(body.size()) > cap) {
                tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) loop.exec();
        if (tooLarge || reply->error() != QNetworkReply::NoError) return std::nullopt;
        body += reply->read(qint64(cap + 1 - size_t(body.size())));
        if (size_t(body.size()) > cap) return std::nullopt;
        LoLResponse r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = body.toStdString();
        return r;
    };
}

LoLPoller::LoLPoller(GameLink& link, platform::Clock& clock, LoLFetch fetch,
                     std::optional<std::string> url)
    : link_(link),
      clock_(clock),
      fetch_(std::move(fetch)),
      url_(std::move(url)),
      q_("ovik.game.lol", clock) {}

LoLPoller::~LoLPoller() = default;

void LoLPoller::start() {
    q_.async([this] { poll(); });
}

void LoLPoller::settle() {
    (void)q_.sync([] {});
}

void LoLPoller::next(bool fast) {
    q_.asyncAfter(fast ? kFast : kSlow, [this] { poll(); });
}

void LoLPoller::poll() {
    if (!GameLink::on() || !GameLink::lolOn()) {
        lost();
        next(false);
        return;
    }
    const std::optional<LoLResponse> r =
        fetch_ ? fetch_(url_ ? *url_ : lolUrl(), kTimeout) : std::nullopt;
    if (r && r->status == 200 && r->body.size() <= kLoLBodyCap && handle(r->body)) {
        next(true);
        return;
    }
    lost();
    next(false);
}

bool LoLPoller::handle(const std::string& body) {
    if (body.size() > kLoLBodyCap) return false;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject top = doc.object();
    const QJsonObject ap = top.value("activePlayer").toObject();
    const QJsonObject cs = ap.value("championStats").toObject();
    const std::optional<double> cur = num(cs.value("currentHealth"));
    const std::optional<double> mx = num(cs.value("maxHealth"));
    if (!top.value("activePlayer").isObject() || !ap.value("championStats").isObject() || !cur ||
        !mx || *mx <= 0) {
        return false;
    }
    std::set<std::string> names;
    for (const char* key : kNameKeys) {
        const std::optional<std::string> t = text(ap.value(key));
        if (!t || t->empty()) continue;
        names.insert(*t);
        // A riot id is "name#tag": its first non-empty part names the player too.
        size_t start = 0;
        while (start <= t->size()) {
            size_t end = t->find('#', start);
            if (end == std::string::npos) end = t->size();
            if (end > start) {
                names.insert(t->substr(start, end - start));
                break;
            }
            start = end + 1;
        }
    }
    std::optional<double> mana;
    const std::optional<double> rMax = num(cs.value("resourceMax"));
    const std::optional<double> rVal = num(cs.value("resourceValue"));
    if (rMax && *rMax > 0 && rVal) mana = std::clamp(*rVal / *rMax, 0.0, 1.0);

    QJsonObject me;
    bool haveMe = false;
    for (const QJsonValue& v : top.value("allPlayers").toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject p = v.toObject();
        for (const char* key : kNameKeys) {
            const std::optional<std::string> t = text(p.value(key));
            if (t && names.count(*t)) {
                me = p;
                haveMe = true;
                break;
            }
        }
        if (haveMe) break;
    }
    const double now = clock_.now();
    GameState st;
    st.kind = GameState::Kind::lol;
    st.mana = mana;
    if (haveMe && me.value("isDead").isBool() && me.value("isDead").toBool()) {
        const double left = num(me.value("respawnTimer")).value_or(0);
        if (!wasDead_ || left > deadTotal_) deadTotal_ = std::max(1.0, left);
        wasDead_ = true;
        st.hp = 0;
        st.dead = true;
        st.respawn = GameState::Respawn{left, deadTotal_, now};
    } else {
        st.hp = std::clamp(*cur / *mx, 0.0, 1.0);
        wasDead_ = false;
    }
    const QJsonArray events = top.value("events").toObject().value("Events").toArray();
    for (const QJsonValue& v : events) {
        if (!v.isObject()) continue;
        const QJsonObject ev = v.toObject();
        const std::optional<double> idNum = num(ev.value("EventID"));
        if (!idNum || !std::isfinite(*idNum) || std::fabs(*idNum) > 9e15) continue;
        const long long id = static_cast<long long>(*idNum);
        if (id <= maxEvent_) continue;
        maxEvent_ = id;
        if (!primed_) continue;
        const std::optional<std::string> killer = text(ev.value("KillerName"));
        const bool mine = killer && names.count(*killer);
        const std::optional<std::string> name = text(ev.value("EventName"));
        if (!name) continue;
        if (*name == "ChampionKill") {
            if (mine) link_.addBurst(GameBurst::Ring{1, false});
        } else if (*name == "Multikill") {
            if (mine) {
                const double k = num(ev.value("KillStreak")).value_or(2);
                link_.addBurst(GameBurst::Ring{k, k >= 5});
            }
        } else if (*name == "Ace") {
            const std::optional<std::string> acer = text(ev.value("Acer"));
            if (acer && names.count(*acer)) link_.addBurst(GameBurst::Ring{5, true});
        } else if (*name == "DragonKill") {
            GameLink::Colour c{255, 120, 40};
            const std::optional<std::string> type = text(ev.value("DragonType"));
            if (type) {
                const auto it = GameLink::dragonColors().find(*type);
                if (it != GameLink::dragonColors().end()) c = it->second;
            }
            link_.addBurst(GameBurst::Flash{c.r, c.g, c.b, 1.1});
        } else if (*name == "BaronKill") {
            link_.addBurst(GameBurst::Flash{160, 40, 255, 1.2});
        }
    }
    primed_ = true;
    link_.setLive(st);
    link_.setConnected(true, names.empty() ? "" : "(" + *names.begin() + ")");
    return true;
}

void LoLPoller::lost() {
    if (!primed_ && !link_.lolConnected()) {
        primed_ = false;
        maxEvent_ = -1;
        wasDead_ = false;
        return;
    }
    link_.setLive(std::nullopt);
    link_.dropConnection();
    primed_ = false;
    maxEvent_ = -1;
    wasDead_ = false;
}

}  // namespace ovik
