/*
 * Polls the game client over loopback and turns its answers into calls on the game link. start()
 * queues the first poll(), which fetches a body, passes it to handle() and lets next() schedule
 * the following poll, quickly after a usable body and slowly otherwise. The event and death fields
 * carry over from one body to the next, so that old events stay silent and the respawn bar keeps
 * its length; lost() resets them. They have no lock and rely on the serial queue.
 */
#include "media/lol_poller.h"

#include <QEventLoop>
#include <QHostAddress>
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
#include "media/lol_reading.h"
#include "platform/files/bounded_file.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

constexpr double kTimeout = 1.5;
constexpr double kFast = 0.2;
constexpr double kSlow = 3;
constexpr const char* kPath = "/liveclientdata/allgamedata";
constexpr int kPort = 2999;
// Apart from the literal "localhost", the host must parse as an IP address. Other host names are
// refused without being resolved.
bool isLoopback(const std::string& host) {
    if (host == "localhost") return true;
    QHostAddress a;
    return a.setAddress(QString::fromStdString(host)) && a.isLoopback();
}

// The trust anchor of the game client's endpoint, from the PEM file the
// setting names; none when unset or unreadable.
QList<QSslCertificate> anchor() {
    // Called for each HTTPS request, so a changed setting or certificate file counts from the next
    // poll.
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
            // A redirect is not followed, since its target would bypass the loopback check below.
            // The 3xx status comes back instead, and poll() treats it as no match.
            nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        const QUrl qurl(QString::fromStdString(url));
        // Only ever the computer itself.
        if (!qurl.isValid() || !isLoopback(qurl.host().toStdString())) return std::nullopt;
        QNetworkRequest req(qurl);
        // Qt takes milliseconds, so 1.5 becomes 1500, and it counts time in which no bytes move.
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
        // Declared before the loop and therefore destroyed after it. The connections below end
        // with the loop, so deleting the reply can't call into dead locals.
        std::unique_ptr<QNetworkReply> own(reply);
        QByteArray body;
        bool tooLarge = false;
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            // Asks for at most one byte beyond the cap, which is enough to detect a body that is
            // too large without storing the rest.
            body += reply->read(qint64(cap + 1 - size_t(body.size())));
            if (size_t(body.size()) > cap) {
                tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished won't emit finished again, so entering the loop then
        // would wait forever.
        if (!reply->isFinished()) loop.exec();
        if (tooLarge || reply->error() != QNetworkReply::NoError) return std::nullopt;
        // Picks up bytes that arrived after the last readyRead; the cap has to be checked again
        // for them.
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

// Each poll queues at most one successor. Once keepPolling() refuses, the chain ends and needs a
// call from outside to begin again.
void LoLPoller::next(bool fast) {
    if (!link_.keepPolling(clock_.now())) return;
    q_.asyncAfter(fast ? kFast : kSlow, [this] { poll(); });
}

void LoLPoller::poll() {
    // While switched off the chain still runs at the slow pace, which is how it notices the switch
    // being turned on again.
    if (!GameLink::on() || !GameLink::lolOn()) {
        lost();
        next(false);
        return;
    }
    const std::optional<LoLResponse> r =
        fetch_ ? fetch_(url_ ? *url_ : lolUrl(), kTimeout) : std::nullopt;
    // A missing answer, another status and an unusable body share one path: lost(), then a slow
    // retry.
    if (r && r->status == 200 && r->body.size() <= kLoLBodyCap && handle(r->body)) {
        next(true);
        return;
    }
    lost();
    next(false);
}

bool LoLPoller::handle(const std::string& body) {
    const std::optional<LoLReading> r = readLoLBody(body, kLoLBodyCap);
    if (!r) return false;
    const std::set<std::string>& names = r->names;
    const double now = clock_.now();
    GameState st;
    st.kind = GameState::Kind::lol;
    st.mana = r->mana;
    if (r->dead) {
        const double left = r->respawnLeft;
        // The longest time seen in this death is the bar's full length. First seen at 30 s it is
        // 30, and at 20 s left it stays 30; a rise to 35 makes it 35. The minimum of 1 keeps the
        // length above zero.
        if (!wasDead_ || left > deadTotal_) deadTotal_ = std::max(1.0, left);
        wasDead_ = true;
        st.hp = 0;
        st.dead = true;
        st.respawn = GameState::Respawn{left, deadTotal_, now};
    } else {
        st.hp = r->hp;
        wasDead_ = false;
    }
    for (const LoLReading::Event& ev : r->events) {
        // The body can repeat earlier events, so only ids above the highest seen count. The mark
        // moves even while unprimed: a first body with ids 0 to 2 draws nothing, and id 3 in the
        // next one does.
        if (ev.id <= maxEvent_) continue;
        maxEvent_ = ev.id;
        if (!primed_ || !ev.name) continue;
        const bool mine = ev.killer && names.count(*ev.killer);
        const std::string& name = *ev.name;
        if (name == "ChampionKill") {
            if (mine) link_.addBurst(GameBurst::Ring{1, false});
        } else if (name == "Multikill") {
            if (mine) {
                // A multikill without a streak number counts as 2; from 5 on the ring is gold.
                const double k = ev.killStreak.value_or(2);
                link_.addBurst(GameBurst::Ring{k, k >= 5});
            }
        } else if (name == "Ace") {
            if (ev.acer && names.count(*ev.acer)) link_.addBurst(GameBurst::Ring{5, true});
        } else if (name == "DragonKill") {
            // This colour stays when the dragon type is absent or not in the table.
            GameLink::Colour c{255, 120, 40};
            if (ev.dragonType) {
                const auto it = GameLink::dragonColors().find(*ev.dragonType);
                if (it != GameLink::dragonColors().end()) c = it->second;
            }
            link_.addBurst(GameBurst::Flash{c.r, c.g, c.b, 1.1});
        } else if (name == "BaronKill") {
            link_.addBurst(GameBurst::Flash{160, 40, 255, 1.2});
        }
    }
    // Set only after the loop, so that the first body's events are recorded but not drawn.
    primed_ = true;
    link_.setLive(st);
    // The set is sorted, so with "Ann" and "Ann#EU" the label is "(Ann)".
    link_.setConnected(true, names.empty() ? "" : "(" + *names.begin() + ")");
    return true;
}

void LoLPoller::lost() {
    // With nothing connected the link is left alone, so idle polls don't clear it again and again.
    if (!primed_ && !link_.lolConnected()) {
        primed_ = false;
        maxEvent_ = -1;
        wasDead_ = false;
        return;
    }
    link_.setLive(std::nullopt);
    link_.dropConnection();
    primed_ = false;
    // Back to -1, or a later match whose ids start low would have its events skipped.
    maxEvent_ = -1;
    wasDead_ = false;
}

}  // namespace ovik
