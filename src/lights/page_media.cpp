/*
 * Keeps the list of applications that play sound and drives the media parts of a lights page: the
 * game panel, the screen-region button, the application rows and the automatic music line. A
 * snapshot of the audio streams is taken on a serial queue and published on the main queue into
 * one state shared by all pages. From it and the stored choice list() works out the rows, and
 * PageMedia::refreshApps() rebuilds the widgets when a text key of those rows differs from the
 * last one. A click on a row goes the other way: it stores the choice, applies the audio filter
 * and forces a refresh.
 */
#include "lights/page_media.h"

#include <unistd.h>

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>

#include "effects/meters.h"
#include "lights/lights.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "lights/page_rows.h"
#include "media/game_panel.h"
#include "media/region_picker.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/threads/thread_check.h"
#include "ui/buttons.h"

namespace ovik {

namespace audioapps {

namespace {

// One instance for the process, used on the main thread. The worker in fetch() gets its own copy
// of the source and hands its result back through the main queue, so no lock is needed.
struct Shared {
    Snap snap;
    double at = 0;
    bool busy = false;
    // Names of applications seen in a snapshot, for the chosen ones that
    // stopped running.
    std::map<std::string, std::string> names;
    // An empty source or clock stands for the built-in one: systemSnap and the steady clock.
    Source source;
    std::function<double()> clock;
};

Shared& shared() {
    static Shared s;
    return s;
}

platform::SerialQueue& queue() {
    static platform::SerialQueue q("ovik.audioapps");
    return q;
}

// The sound server's streams of other processes; each application once, in
// the order its first stream came.
Snap systemSnap() {
    Snap s;
    s.procs = AudioMeter::shared().audioProcs();
    // Ovik's own streams are dropped, so it does not offer itself as an application to listen to.
    const int32_t self = static_cast<int32_t>(::getpid());
    std::erase_if(s.procs, [self](const auto& p) { return p.pid == self; });
    for (const auto& p : s.procs) {
        // A stream without an application stays in procs but gives no row. It still counts when
        // list() asks whether the snapshot holds any stream.
        if (p.app.empty()) continue;
        const bool seen = std::any_of(s.apps.begin(), s.apps.end(),
                                      [&](const auto& a) { return a.first == p.app; });
        // The identifier serves as the name too, as no other name is at hand here.
        if (!seen) s.apps.emplace_back(p.app, p.app);
    }
    return s;
}

}  // namespace

bool onlyApps() {
    return platform::settings().boolean("lights.audioOnlyApps", false);
}

std::vector<std::string> chosen() {
    std::vector<std::string> ids;
    const QVariant v = platform::settings().value("lights.audioApps");
    // A setting that was never stored gives an invalid value and so an empty list.
    if (v.isValid()) {
        for (const QString& id : v.toStringList()) ids.push_back(id.toStdString());
    }
    return ids;
}

void setOnlyApps(bool on) {
    platform::settings().set("lights.audioOnlyApps", on);
}

void toggle(const std::string& id, bool on) {
    std::vector<std::string> ids = chosen();
    // Erasing first keeps an identifier from being listed twice. With a, b stored, toggle(a, true)
    // stores b, a.
    std::erase(ids, id);
    if (on) ids.push_back(id);
    QStringList list;
    for (const auto& i : ids) list << QString::fromStdString(i);
    platform::settings().setValue("lights.audioApps", QVariant(list));
}

std::vector<AudioApp> list(const Snap& snap, const std::vector<std::string>& chosenIds,
                           const std::function<std::string(const std::string&)>& nameOf) {
    auto isChosen = [&](const std::string& id) {
        return std::find(chosenIds.begin(), chosenIds.end(), id) != chosenIds.end();
    };
    std::vector<AudioApp> out;
    auto listed = [&](const std::string& id) {
        return std::any_of(out.begin(), out.end(), [&](const AudioApp& a) { return a.id == id; });
    };
    for (const auto& [id, name] : snap.apps) {
        if (listed(id)) continue;
        // Without any stream there is nothing to judge the applications by, so each is listed as
        // running and silent.
        if (snap.procs.empty()) {
            out.push_back({id, name, true, false});
            continue;
        }
        bool any = false, sounding = false;
        for (const auto& p : snap.procs) {
            if (!AudioMeter::matches(p.app, {id})) continue;
            any = true;
            // One application may own several streams; a single one with output is enough to mark
            // it as sounding.
            sounding = sounding || p.output;
        }
        if (!any && !isChosen(id)) continue;
        out.push_back({id, name, true, sounding});
    }
    // What is chosen but not listed yet is added as not running, so the user can still untick it.
    // The listed() test also absorbs repeats within chosenIds.
    for (const std::string& id : chosenIds) {
        if (listed(id)) continue;
        out.push_back({id, nameOf(id), false, false});
    }
    // With b chosen and a, b, c listed, the order becomes b, a, c. Rows equal in both respects
    // keep the order they were added in.
    std::stable_sort(out.begin(), out.end(), [&](const AudioApp& a, const AudioApp& b) {
        const bool ca = isChosen(a.id), cb = isChosen(b.id);
        if (ca != cb) return ca;
        return a.name < b.name;
    });
    return out;
}

void setSource(Source source) {
    shared().source = std::move(source);
}

void setClock(std::function<double()> clock) {
    shared().clock = std::move(clock);
}

double now() {
    if (shared().clock) return shared().clock();
    using namespace std::chrono;
    // Steady time does not jump when the wall clock is set, so the ages computed from it hold. Its
    // zero point is arbitrary, which makes the values good for differences alone.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::shared_future<void> fetch(std::function<void()> done) {
    platform::assertMainThread();
    Shared& s = shared();
    // At most one snapshot is under way. The flag is set here and cleared on the main thread, so
    // testing it needs no further guard.
    if (s.busy) return {};
    s.busy = true;
    // Copied here on the main thread, so a later setSource() does not touch the job already
    // queued.
    Source source = s.source;
    if (!source) {
        // The meter is made before the queue that asks it, so that it is
        // also destroyed after it at exit.
        (void)AudioMeter::shared();
        source = systemSnap;
    }
    auto ready = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = ready->get_future().share();
    // Asking the sound server may wait; never on the GUI thread.
    queue().async([source = std::move(source), done = std::move(done), ready] {
        platform::assertNotMainThread();
        Snap snap = source();
        platform::dispatchMain([snap = std::move(snap), done] {
            Shared& s = shared();
            // Names are merged and never removed, so current() can still name a chosen application
            // after it has quit.
            for (const auto& [id, name] : snap.apps) s.names[id] = name;
            s.snap = snap;
            s.at = now();
            // Cleared before done runs, so that done may itself start the next fetch.
            s.busy = false;
            if (done) done();
        });
        // Waiting for the future does not make snap() current: the publication still has to run on
        // the main queue.
        ready->set_value();
    });
    return future;
}

const Snap& snap() {
    return shared().snap;
}

double snapAt() {
    return shared().at;
}

bool busy() {
    return shared().busy;
}

std::vector<AudioApp> current() {
    return list(shared().snap, chosen(), [](const std::string& id) {
        const auto& names = shared().names;
        const auto it = names.find(id);
        // An application not seen in any snapshot since the start is shown by its identifier.
        return it != names.end() ? it->second : id;
    });
}

}  // namespace audioapps

// ------------------------------------------------------------ check box

AppCheck::AppCheck(const QString& title, std::string id, QWidget* parent)
    : QAbstractButton(parent), id_(std::move(id)) {
    setText(title);
    setCheckable(true);
    setToolTip(QString::fromStdString(id_));
    setFont(page::uiFont(13));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize AppCheck::sizeHint() const {
    // The title starts at 22: the box spans 1 to 15 and leaves a gap of 7. paintEvent() uses the
    // same 22, so the two must change together.
    return {22 + fontMetrics().horizontalAdvance(text()), std::max(18, fontMetrics().height())};
}

QSize AppCheck::minimumSizeHint() const {
    // Narrower than the hint on purpose: a long title may shrink to 18 units and is then cut with
    // an ellipsis when painted.
    return {40, sizeHint().height()};
}

void AppCheck::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double a = isEnabled() ? 1.0 : 0.4;
    p.setOpacity(a);
    const QRectF box(1, (height() - 14) / 2.0, 14, 14);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(page::accent());
        p.drawRoundedRect(box, 3.5, 3.5);
        QPainterPath tick;
        // At a height of 18 the box's top is at 2, and the tick runs (4.5, 9.5), (7, 12.5), (12,
        // 5.5).
        tick.moveTo(box.left() + 3.5, box.center().y() + 0.5);
        tick.lineTo(box.left() + 6, box.bottom() - 3.5);
        tick.lineTo(box.right() - 3, box.top() + 3.5);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(page::line2(), 1));
        p.setBrush(page::panel2());
        // Drawn half a unit inside, so that the one-unit outline stays within the box instead of
        // straddling its edge.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    }
    p.setPen(page::label());
    const QRect textR(22, 0, width() - 22, height());
    p.drawText(textR, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, textR.width()));
}

// ------------------------------------------------------------ the page's part

namespace {
QColor green() {
    return page::dark() ? QColor(48, 209, 88) : QColor(52, 199, 89);
}
}  // namespace

// The widgets are made without a parent and are not deleted by this class; the page that places
// them must give them an owner.
PageMedia::PageMedia(Lights& owner) : owner_(owner) {
    platform::assertMainThread();
    regionB_ = new PillButton(QStringLiteral("框选区域"));
    regionB_->setToolTip(QStringLiteral("拖一块屏幕区域，屏幕取色只看这里"));
    regionB_->hide();
    connect(regionB_, &QAbstractButton::clicked, this, [this] { pickRegion(); });

    // The colour is a function that reads autoWarn_, so updateAutoState() changes the flag and
    // asks for a repaint rather than setting a colour.
    auto* state = page::rows::lbl(
        {}, [this] { return autoWarn_ ? page::systemOrange() : page::secondaryLabel(); }, 12);
    state->setWordWrap(true);
    autoStateL_ = state;

    appsStack_ = new QWidget;
    appsLayout_ = new QVBoxLayout(appsStack_);
    appsLayout_->setContentsMargins(0, 0, 0, 0);
    appsLayout_->setSpacing(6);
    appsLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

// Defined here because the header only declares GamePanel, and destroying the unique_ptr needs the
// complete type.
PageMedia::~PageMedia() = default;

GamePanel& PageMedia::gamePanel() {
    if (!game_) game_ = std::make_unique<GamePanel>();
    return *game_;
}

void PageMedia::gameOpened() {
    platform::settings().set("lights.seenGameTab", true);
    gamePanel().refresh(true);
}

void PageMedia::gameTick(bool needPlay, bool popOpen) {
    // Does not call gamePanel(), which would make the panel on the first tick even if the pop-over
    // was never opened.
    if (!game_) return;
    game_->needPlay = needPlay;
    if (popOpen) game_->refresh(false);
}

void PageMedia::regionTick(bool screenLook) {
    // isHidden() equal to the wanted visibility means the two disagree, so the button is touched
    // on a change and not on every tick.
    if (regionB_->isHidden() == screenLook) regionB_->setVisible(screenLook);
}

void PageMedia::pickRegion() {
    ScreenRegionPicker::pick(owner_.board->prefix);
}

// Works in two passes when the snapshot is old: this call draws from what is there and requests a
// new one, whose arrival calls back here with force. By then snapAt() is fresh, so the second pass
// does not fetch again. If another page's fetch is running, the request is dropped and a later
// call picks up the result.
void PageMedia::refreshApps(bool force, bool onlyApps) {
    const double t = audioapps::now();
    if (!force && t - appsAt_ <= 1) return;
    appsAt_ = t;
    onlyApps_ = onlyApps;
    if (audioapps::snapAt() <= 0 || t - audioapps::snapAt() > 1) {
        // The page may be gone when the snapshot arrives, so the callback checks a guarded
        // pointer. It reads onlyApps_ at that moment, so a mode changed meanwhile counts.
        QPointer<PageMedia> self(this);
        (void)audioapps::fetch([self] {
            if (self) self->refreshApps(true, self->onlyApps_);
        });
    }
    if (audioapps::snapAt() <= 0) return;
    const auto apps = audioapps::current();
    const auto ticked = audioapps::chosen();
    auto isTicked = [&](const std::string& id) {
        return std::find(ticked.begin(), ticked.end(), id) != ticked.end();
    };
    auto tf = [](bool b) { return std::string(b ? "true" : "false"); };
    // One running, sounding, unticked application x with onlyApps set gives
    // "x|true|true|false|true". With no applications the key is still "|true" or "|false", which
    // differs from the initial empty key, so the hint for an empty list gets built.
    std::string key;
    for (const auto& a : apps) {
        if (!key.empty()) key += ",";
        key += a.id + "|" + tf(a.running) + "|" + tf(a.sounding) + "|" + tf(isTicked(a.id));
    }
    key += "|" + tf(onlyApps);
    if (key == appsKey_) return;
    appsKey_ = key;
    while (QLayoutItem* item = appsLayout_->takeAt(0)) {
        // Deleted later, not at once: this rebuild can run inside the clicked signal of one of
        // these very check boxes, by way of appToggled().
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    using page::rows::lbl;
    for (const auto& a : apps) {
        auto* check = new AppCheck(QString::fromStdString(a.name), a.id);
        check->setChecked(isTicked(a.id));
        check->setEnabled(onlyApps);
        // clicked comes from the user and not from setChecked(), so filling in the rows never
        // stores a choice.
        connect(check, &QAbstractButton::clicked, this, [this, check] { appToggled(check); });
        const QString status = a.sounding  ? QStringLiteral("● 在出声")
                               : a.running ? QString()
                                           : QStringLiteral("没在运行");
        auto* state = lbl(status, a.sounding ? green : page::tertiaryLabel, 11, QFont::Medium);
        state->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* row = new QWidget;
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(6);
        rl->addWidget(check, 1, Qt::AlignVCenter);
        rl->addWidget(state, 0, Qt::AlignVCenter);
        appsLayout_->addWidget(row);
    }
    if (apps.empty()) {
        auto* empty =
            lbl(QStringLiteral("还没有软件出过声音。打开播放器放首歌，它就会出现在这里。"),
                page::tertiaryLabel, 12);
        empty->setWordWrap(true);
        appsLayout_->addWidget(empty);
    }
}

void PageMedia::appsModeChanged(bool onlyApps) {
    // Stored before the filter is applied, since applyAudioFilter() is passed no mode.
    audioapps::setOnlyApps(onlyApps);
    LightsProcess::applyAudioFilter();
    refreshApps(true, onlyApps);
}

void PageMedia::appToggled(AppCheck* sender) {
    if (sender == nullptr || sender->id().empty()) return;
    audioapps::toggle(sender->id(), sender->isChecked());
    LightsProcess::applyAudioFilter();
    refreshApps(true, onlyApps_);
}

QWidget* PageMedia::autoStateL() const {
    return autoStateL_;
}

void PageMedia::updateAutoState() {
    const auto [text, warn] = owner_.autoMusic.autoState();
    // The member is a plain QWidget pointer, but the constructor sets it to the label from
    // page::rows::lbl, which is what makes this cast valid.
    auto* l = static_cast<page::Label*>(autoStateL_);
    const QString t = QString::fromStdString(text);
    if (l->text() != t) l->setText(t);
    if (autoWarn_ != warn) {
        autoWarn_ = warn;
        l->update();
    }
}

void PageMedia::autoFxChanged() {
    // Nothing happens unless the automatic switch is on and an effect is stored.
    if (!owner_.autoMusic.autoDaily()) return;
    const auto fx = owner_.autoMusic.autoMusicFx();
    if (!fx) return;
    owner_.autoMusic.autoFxName = fx->name;
    owner_.player->play(*fx);
    // The hooks may be unset, so each is tested before it is called; the rows are rebuilt just for
    // a visible page.
    if (owner_.hooks.pageVisible && owner_.hooks.pageVisible() && owner_.hooks.rebuildRows)
        owner_.hooks.rebuildRows(true);
    updateAutoState();
}

std::vector<AppCheck*> PageMedia::appChecks() const {
    std::vector<AppCheck*> out;
    for (int i = 0; i < appsLayout_->count(); ++i) {
        QWidget* row = appsLayout_->itemAt(i)->widget();
        if (row == nullptr) continue;
        // The hint shown for an empty list has no check box inside and is skipped. Rows waiting
        // for deletion have already left the layout and are not found.
        if (auto* c = row->findChild<AppCheck*>()) out.push_back(c);
    }
    return out;
}

}  // namespace ovik
