/*
 * Shows a short read-out in a floating window and fades it in and out. show() builds the window on
 * first use, hands the content to the view, fades towards opaque while alpha_ is below 1, and
 * queues the fade-out. The view measures and paints from the same layout(), so the rectangles it
 * reports are the ones it draws in. animGen_ and hideGen_ number the fades and the waits: a queued
 * callback that carries an older number returns without effect. Callbacks also pass through
 * later(), which drops them once the object is gone.
 */
#include "lights/hud/km_hud.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/thread_check.h"
#include "ui/symbols.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr double W = KMHUD::kWidth;
constexpr double H = KMHUD::kHeight;
// The fades step at the display's usual rate.
constexpr double kFadeStep = 1.0 / 60.0;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QFont titleFont() {
    return sys::font(13, QFont::DemiBold);
}
QFont bigFont() {
    return sys::font(14, QFont::DemiBold);
}
QFont smallFont() {
    return sys::font(11, QFont::Normal);
}
QFont valueFont() {
    return sys::font(11, QFont::Medium, sys::Face::monospacedDigits);
}

// Measures through the same sys helper and font that the drawing uses, so layout() can place
// neighbours by the result.
double textWidth(const QFont& f, const std::string& text) {
    return sys::textSize(f, qs(text)).width();
}

// The text cut at its tail to fit `r`, drawn from the rectangle's top left.
void drawLine(QPainter& p, const QRectF& r, const QFont& f, const QColor& c,
              const std::string& text) {
    // Font and pen are set before the save, so they stay on the painter after the call; only the
    // clip is undone.
    p.setFont(f);
    p.setPen(c);
    const QFontMetricsF fm(f, p.device());
    // The width may be negative when a wide thumbnail leaves no text column, hence the floor at 0.
    const QString shown = fm.elidedText(qs(text), Qt::ElideRight, std::max(0.0, r.width()));
    p.save();
    // The clip reaches 4 units below the box so that descenders are not cut off, while the other
    // sides stay strict.
    p.setClipRect(r.adjusted(0, 0, 0, 4));
    sys::drawText(p, r.topLeft(), shown);
    p.restore();
}

}  // namespace

// ---------------------------------------------------------------- info

KMHUDInfo KMHUDInfo::text(std::string title, std::string symbol, std::string big,
                          std::optional<std::string> small) {
    KMHUDInfo i;
    i.title = std::move(title);
    // The thumbnail stays null, which makes layout() and paintOn() use the symbol; a caller with a
    // picture sets `thumb` in the body afterwards.
    i.body = Text{std::move(symbol), std::move(big), std::move(small), QImage()};
    return i;
}

KMHUDInfo KMHUDInfo::bar(std::string title, double value, std::string left, std::string right,
                         int ticks, std::string valueText) {
    KMHUDInfo i;
    i.title = std::move(title);
    i.body = Bar{value, std::move(left), std::move(right), ticks, std::move(valueText)};
    return i;
}

// ---------------------------------------------------------------- view

KMHUDView::KMHUDView(QWidget* parent) : QWidget(parent) {
    resize(KMHUD::kWidth, KMHUD::kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KMHUDView::setInfo(KMHUDInfo info) {
    info_ = std::move(info);
    update();
}

// An override wins over the theme, and the theme is asked again at each paint, so a changed
// appearance shows with the next redraw.
bool KMHUDView::dark() const {
    if (darkOverride) return *darkOverride;
    return Theme::appearance() == Theme::Appearance::Dark;
}

// Works out every rectangle from info_ alone, in view units. The optional parts stay empty when
// they are not to be drawn, and paintOn() tests them before use.
KMHUDLayout KMHUDView::layout() const {
    KMHUDLayout out;
    if (const auto* t = std::get_if<KMHUDInfo::Text>(&info_.body)) {
        const double c = H * 0.5 + 1;
        double iconW = 22;
        if (!t->thumb.isNull()) {
            const QSizeF s = t->thumb.deviceIndependentSize();
            // Scales the thumbnail to 22 high and keeps its proportions: a 110 x 40 picture
            // becomes 60.5 x 22, so the text column starts at 30 + 60.5 + 12 = 102.5.
            const double w = s.width() * 22.0 / std::max(s.height(), 1.0);
            out.icon = QRectF(30, c - 11, w, 22);
            iconW = w;
        } else {
            const QSizeF s = Symbols::size(qs(t->symbol), 18);
            // A symbol without a size leaves the icon out, but iconW stays 22. Narrow symbols
            // reserve 22 as well, so the text column starts at x = 64 in both cases.
            if (!s.isEmpty()) {
                out.icon = QRectF(QPointF(30, c - s.height() / 2), s);
                iconW = std::max(s.width(), 22.0);
            }
        }
        const double x = 30 + iconW + 12;
        const double avail = W - x - 26;
        out.column = x;
        out.title = QRectF(x, 12, avail, 18);
        const double bw = std::min(avail, textWidth(bigFont(), t->big));
        // The one unit on top of the measured width keeps rounding from eliding a text that just
        // fits.
        out.big = QRectF(x, 36, bw + 1, 20);
        // The note needs some room left after the large line. With avail 200 and bw 120 at x = 64
        // it starts at 192 and gets 72 units; from bw 192 on it is left out.
        if (t->small && bw + 8 < avail) {
            const double sx = x + bw + 8;
            out.small = QRectF(sx, 39, W - sx - 26, 16);
        }
        return out;
    }
    const auto& b = std::get<KMHUDInfo::Bar>(info_.body);
    out.title = QRectF(30, 12, W - 56, 18);
    // Where the track starts without a left symbol; with one, it starts 10 units after the symbol.
    double x0 = 40;
    const QSizeF ls = Symbols::size(qs(b.left), 12);
    if (!ls.isEmpty()) {
        out.leftSymbol = QRectF(QPointF(30, 46 - ls.height() / 2), ls);
        x0 = 30 + ls.width() + 10;
    }
    const QSizeF ts = sys::textSize(valueFont(), qs(b.valueText));
    double rw = 0;
    const QSizeF rs = Symbols::size(qs(b.right), 14);
    if (!rs.isEmpty()) {
        out.rightSymbol = QRectF(QPointF(W - 26 - rs.width(), 46 - rs.height() / 2), rs);
        rw = rs.width();
    }
    // The right side is laid out from the edge inwards. A 14 wide symbol and a 26 wide read-out
    // put the text at 290 - 26 - 14 - 8 - 26 = 216, and the track ends at 208, 8 units before it.
    out.valueText = QRectF(QPointF(W - 26 - rw - 8 - ts.width(), 46 - ts.height() / 2), ts);
    const double x1 = W - 26 - rw - 16 - ts.width();
    // A long read-out can use up the whole row. Track, fill and ticks are then all left out
    // together, which is why paintOn() tests only the track.
    if (x0 < x1) {
        const double bw = x1 - x0;
        out.track = QRectF(x0, 44, bw, 4);
        // Marks the inner borders of the segments only. With 4 ticks over 160 units from x0 = 48
        // the dots are centred at 88, 128 and 168; the -1 is half a dot's width.
        for (int i = 1; b.ticks > 1 && i < b.ticks; ++i) {
            out.ticks.emplace_back(x0 + i * bw / b.ticks - 1, 53, 2, 2);
        }
        // A level that is not a number shows as empty.
        const double v = std::isnan(b.value) ? 0.0 : std::clamp(b.value, 0.0, 1.0);
        // The fill is at least as wide as it is high, so a level of 0 still shows as a round dot
        // at the left end.
        out.fill = QRectF(x0, 44, std::max(bw * v, 4.0), 4);
    }
    return out;
}

void KMHUDView::paintOn(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // This replaces the painter's own opacity for the drawing; the save and restore around the
    // body give the caller its state back.
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    const bool d = dark();
    const QColor P = d ? QColor(255, 255, 255) : QColor::fromRgbF(0.08f, 0.08f, 0.08f);
    const QColor F = sys::withAlpha(P, 0.28);
    if (drawBackdrop) {
        // Half a unit of inset keeps the 1 wide edge line inside the view instead of being cut in
        // half at its border.
        const QRectF r = QRectF(0, 0, W, H).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, H * 0.5, H * 0.5);
        const float fill = d ? 0.13f : 0.96f;
        p.fillPath(path, QColor::fromRgbF(fill, fill, fill, 0.86f));
        const float edge = d ? 1.0f : 0.0f;
        p.setPen(QPen(QColor::fromRgbF(edge, edge, edge, 0.16f), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    const KMHUDLayout l = layout();
    drawLine(p, l.title, titleFont(), P, info_.title);
    if (const auto* t = std::get_if<KMHUDInfo::Text>(&info_.body)) {
        if (l.icon) {
            if (!t->thumb.isNull()) {
                p.drawImage(*l.icon, t->thumb);
            } else {
                Symbols::paint(p, qs(t->symbol), l.icon->topLeft(), 18, P,
                               Symbols::Weight::Semibold);
            }
        }
        drawLine(p, l.big, bigFont(), P, t->big);
        // layout() sets the rectangle only when the note has a value, so the text can be
        // dereferenced here.
        if (l.small) drawLine(p, *l.small, smallFont(), sys::withAlpha(P, 0.6), *t->small);
    } else {
        const auto& b = std::get<KMHUDInfo::Bar>(info_.body);
        if (l.leftSymbol) {
            Symbols::paint(p, qs(b.left), l.leftSymbol->topLeft(), 12, P,
                           Symbols::Weight::Semibold);
        }
        if (l.rightSymbol) {
            Symbols::paint(p, qs(b.right), l.rightSymbol->topLeft(), 14, P,
                           Symbols::Weight::Semibold);
        }
        p.setFont(valueFont());
        p.setPen(sys::withAlpha(P, 0.75));
        sys::drawText(p, l.valueText.topLeft(), qs(b.valueText));
        if (l.track) {
            // Without a pen the track, dots and fill are painted as plain shapes with no outline
            // around them.
            p.setPen(Qt::NoPen);
            p.setBrush(sys::withAlpha(P, 0.18));
            p.drawRoundedRect(*l.track, 2, 2);
            p.setBrush(F);
            for (const QRectF& tick : l.ticks) p.drawEllipse(tick);
            p.setBrush(P);
            p.drawRoundedRect(*l.fill, 2, 2);
        }
    }
    p.restore();
}

void KMHUDView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintOn(p);
}

// ---------------------------------------------------------------- panel

namespace {

bool waylandSession() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

// The primary screen goes first because place() falls back to the front entry, and it is skipped
// in the loop so that it is not listed twice.
std::vector<KMHUD::Screen> desktopScreens() {
    std::vector<KMHUD::Screen> out;
    QScreen* main = QGuiApplication::primaryScreen();
    if (main != nullptr) out.push_back({main->geometry(), main->availableGeometry()});
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != main) out.push_back({s->geometry(), s->availableGeometry()});
    }
    return out;
}

}  // namespace

KMHUD::KMHUD() : KMHUD(Env{}) {}

KMHUD::KMHUD(Env env) : env_(std::move(env)) {
    // Empty callbacks get their defaults here once, so later code calls them without a test.
    // `clock` and `later` stay as given and are tested at each use.
    if (!env_.pointer) {
        env_.pointer = []() -> std::optional<QPoint> {
            // A Wayland client learns the pointer only over its own windows.
            if (waylandSession()) return std::nullopt;
            return QCursor::pos();
        };
    }
    if (!env_.screens) env_.screens = desktopScreens;
    if (!env_.canPlace) env_.canPlace = [] { return !waylandSession(); };
}

KMHUD::~KMHUD() {
    *alive_ = false;
}

KMHUD& KMHUD::shared() {
    // Kept for the life of the process: it must not be torn down after the
    // application object.
    static KMHUD* hud = new KMHUD();
    return *hud;
}

// Fades are timed by this clock, so an injected one controls their progress.
double KMHUD::now() const {
    return (env_.clock != nullptr ? *env_.clock : platform::Clock::system()).now();
}

// The callbacks passed in capture a bare `this`. The wrapper holds only a weak reference to
// alive_, so a callback that fires after the object's end does nothing.
void KMHUD::later(double seconds, std::function<void()> fn) {
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [alive, fn = std::move(fn)] {
        if (const auto a = alive.lock(); a && *a) fn();
    };
    if (env_.later) {
        env_.later(seconds, std::move(guarded));
    } else {
        platform::dispatchMainAfter(seconds, std::move(guarded));
    }
}

QWidget* KMHUD::panel() const {
    return panel_.get();
}

// Before the first show() there is no view, so a static empty value gives the returned reference
// something lasting to refer to.
const KMHUDInfo& KMHUD::info() const {
    static const KMHUDInfo none;
    return view_ != nullptr ? view_->info() : none;
}

void KMHUD::show(const KMHUDInfo& info) {
    platform::assertMainThread();
    if (!panel_) {
        // A window of its own that the window manager leaves alone: above
        // the others and full-screen windows, on every workspace, never
        // focused and never clicked (clicks go to what is under it).
        Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
        if (env_.canPlace()) flags |= Qt::BypassWindowManagerHint;
        panel_ = std::make_unique<QWidget>(nullptr, flags);
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel_->setFocusPolicy(Qt::NoFocus);
        panel_->setWindowTitle(QStringLiteral("Ovik"));
        panel_->setFixedSize(kWidth, kHeight);
        // The panel owns the view as its Qt child; view_ is a plain pointer that is valid as long
        // as the panel is.
        view_ = new KMHUDView(panel_.get());
        view_->setGeometry(0, 0, kWidth, kHeight);
        view_->drawBackdrop = true;
    }
    view_->setInfo(info);
    // Starting from 0 makes the first frame transparent and sends a hidden panel through the
    // branch below.
    if (!panel_->isVisible()) setAlpha(0);
    if (alpha_ < 1) {
        place();
        panel_->show();
        panel_->raise();
        // The fade starts from the current alpha: an update at 0.4 during a fade-out rises from
        // 0.4 to 1 instead of jumping.
        animate(1, kFadeInSeconds, {});
    } else {
        panel_->raise();
    }
    // Each update takes a new number. After updates at 0 s and 1.0 s, the callback at 1.4 s
    // carries the older number and returns, and the one at 2.4 s starts the fade-out.
    const uint64_t gen = ++hideGen_;
    later(kHoldSeconds, [this, gen] { hide(gen); });
}

// The first screen that contains the pointer wins; with no known pointer, or one outside every
// screen, the front entry is used.
void KMHUD::place() {
    const std::vector<Screen> screens = env_.screens();
    if (screens.empty()) return;
    const Screen* at = &screens.front();
    if (const std::optional<QPoint> p = env_.pointer()) {
        for (const Screen& s : screens) {
            if (s.frame.contains(*p)) {
                at = &s;
                break;
            }
        }
    }
    const QRect& a = at->available;
    // An available area from (0, 25) that is 1920 wide puts the panel at x = 1920 - 290 - 12 =
    // 1618 and y = 33.
    panel_->move(a.x() + a.width() - kWidth - 12, a.y() + 8);
    if (!env_.canPlace()) {
        // The compositor places the window itself; the screen is as near as
        // it lets us come.
        for (QScreen* s : QGuiApplication::screens()) {
            if (s->geometry() == at->frame) panel_->setScreen(s);
        }
    }
}

void KMHUD::setAlpha(double a) {
    alpha_ = a;
    if (view_ == nullptr) return;
    view_->opacity = a;
    view_->update();
}

void KMHUD::animate(double to, double seconds, std::function<void()> done) {
    // The fade must be stored before step() runs, since step() reads it. Replacing a running fade
    // drops its `done` without calling it, and the new number turns its queued step away.
    anim_ = Anim{alpha_, to, now(), seconds, std::move(done)};
    step(++animGen_);
}

void KMHUD::step(uint64_t anim) {
    platform::assertMainThread();
    if (anim != animGen_ || !anim_ || !panel_) return;
    // A fade without a duration counts as finished at once.
    const double t = anim_->seconds > 0 ? (now() - anim_->start) / anim_->seconds : 1.0;
    // A clock that went backwards gives a negative t; the fade then jumps to its end rather than
    // waiting for the clock to catch up.
    if (t >= 1 || t < 0) {
        setAlpha(anim_->to);
        // `done` is moved out and anim_ cleared before the call, so a `done` that starts another
        // fade does not have it wiped afterwards.
        std::function<void()> done = std::move(anim_->done);
        anim_.reset();
        if (done) done();
        return;
    }
    // Linear from start to end: 0.1 s into a 0.25 s fade-out t is 0.4 and alpha 1 - 0.4 = 0.6.
    // Late steps lose nothing, since t comes from the clock and not from a step count.
    setAlpha(anim_->from + (anim_->to - anim_->from) * t);
    later(kFadeStep, [this, anim] { step(anim); });
}

void KMHUD::hide(uint64_t hideGen) {
    // A newer update restarted the wait.
    if (hideGen != hideGen_ || !panel_) return;
    // The number is compared again when the fade ends, because an update may have come while it
    // ran; the window is hidden only if none did.
    animate(0, kFadeOutSeconds, [this, hideGen] {
        if (hideGen == hideGen_ && alpha_ <= 0 && panel_) panel_->hide();
    });
}

}  // namespace ovik
