/*
 * Decides whether the light or the dark appearance is in effect and supplies the colours, window
 * background and font that depend on it. Two shared values feed the decision: the application-wide
 * choice and the scheme last reported by the desktop portal, with the application palette as the
 * last resort. Both setters pass through one helper that compares the appearance before and after,
 * and only a real difference repaints the widgets and emits the notifier's signal. Portal readings
 * start on a pool thread but are stored on the main thread, which the setters assert.
 */
#include "platform/threads/thread_check.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <atomic>

namespace ovik::Theme {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceNs = QStringLiteral("org.freedesktop.appearance");
const QString kColorSchemeKey = QStringLiteral("color-scheme");
// The portal answers at once when it runs; a bus that does not answer within
// this time is taken as having no preference.
constexpr int kPortalTimeoutMs = 2000;

// Both are written and read on the main thread only; atomics keep a stray
// read from a worker harmless.
std::atomic<Choice> gChoice{Choice::System};
// -1 no preference, 0 light, 1 dark.
std::atomic<int> gSystem{-1};

// The halfway test uses HSL lightness, the mean of the largest and smallest channel: a window
// colour of 0x1C1D22 gives (28 + 34) / 2 / 255, about 0.12, so dark. Exactly 0.5 counts as light.
// Without a GUI application there is no palette to ask, hence the early light answer.
Appearance fromPalette() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return Appearance::Light;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Active, QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

// Widgets exist only under a QApplication, so other application kinds have nothing to repaint. The
// update() call merely queues a paint, and colours are resolved once that paint runs.
void repaintAll() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    for (QWidget* w : QApplication::allWidgets()) w->update();
}

// Runs `change`, then tells the views when the appearance in effect moved.
template <typename F>
void changing(F&& change) {
    // Must be read before the change runs. Comparing results rather than inputs means that going
    // from System to Dark on a desktop that is already dark repaints nothing and emits nothing.
    const Appearance before = appearance();
    change();
    if (appearance() != before) {
        repaintAll();
        emit notifier()->appearanceChanged();
    }
}

Color plain(const QColor& c) {
    return Color(c, c);
}

QColor black(double alpha) {
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}
QColor white(double alpha) {
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

}  // namespace

QColor Color::now() const {
    return resolve(appearance());
}

// Replaces the alpha instead of scaling it: 0.5 applied to a colour with alpha 0.08 gives 0.5, not
// 0.04. The result keeps both values, so it still follows the appearance.
Color Color::withAlpha(double alpha) const {
    QColor l = light_;
    QColor d = dark_;
    l.setAlphaF(float(alpha));
    d.setAlphaF(float(alpha));
    return Color(l, d);
}

QColor hex(uint32_t rgb, double alpha) {
    // For 0x0A84FF the shifts and masks give red 10, green 132 and blue 255.
    const int r = int((rgb >> 16) & 0xFF);
    const int g = int((rgb >> 8) & 0xFF);
    const int b = int(rgb & 0xFF);
    QColor c(r, g, b);
    c.setAlphaF(float(alpha));
    return c;
}

Color dyn(const QColor& light, const QColor& dark) {
    return Color(light, dark);
}

// Each accessor's static holds both values, not a resolved one, so it is built once and stays
// right after a switch. Callers that keep a resolved QColor must fetch it again.
const Color& bg() {
    static const Color c = plain(hex(0x0A0B0F));
    return c;
}
const Color& panel() {
    static const Color c = dyn(hex(0xF7F7F8), hex(0x111218));
    return c;
}
const Color& panel2() {
    static const Color c = dyn(hex(0xFFFFFF), hex(0x16171E));
    return c;
}
const Color& line() {
    static const Color c = dyn(black(0.08), white(0.08));
    return c;
}
const Color& plateLine() {
    static const Color c = plain(white(0.08));
    return c;
}
const Color& accent() {
    static const Color c = dyn(hex(0x0A84FF), hex(0x8FD3FF));
    return c;
}
const Color& line2() {
    static const Color c = dyn(black(0.14), white(0.14));
    return c;
}
const Color& hover() {
    static const Color c = dyn(black(0.045), white(0.06));
    return c;
}
const Color& sideFallback() {
    static const Color c = dyn(hex(0xE8E8EA), hex(0x1A1B22));
    return c;
}

// The label colours are black or white at partial alpha, so the shade seen depends on the surface
// they are drawn over.
const Color& label() {
    static const Color c = dyn(black(0.86), white(0.87));
    return c;
}
const Color& secondaryLabel() {
    static const Color c = dyn(black(0.52), white(0.56));
    return c;
}
const Color& tertiaryLabel() {
    static const Color c = dyn(black(0.27), white(0.26));
    return c;
}
const Color& quaternaryLabel() {
    static const Color c = dyn(black(0.11), white(0.11));
    return c;
}
const Color& systemGreen() {
    static const Color c = dyn(hex(0x2EBD4E), hex(0x3ED35E));
    return c;
}
const Color& systemRed() {
    static const Color c = dyn(hex(0xF0443A), hex(0xFF5A50));
    return c;
}
const Color& systemOrange() {
    static const Color c = dyn(hex(0xF08A00), hex(0xFF9F0A));
    return c;
}
const Color& systemBlue() {
    static const Color c = dyn(hex(0x0A7AF5), hex(0x1A8CFF));
    return c;
}
const Color& windowBackground() {
    static const Color c = dyn(hex(0xEDEDEF), hex(0x1C1D22));
    return c;
}

Appearance appearance() {
    switch (gChoice.load()) {
        case Choice::Light:
            return Appearance::Light;
        case Choice::Dark:
            return Appearance::Dark;
        case Choice::System:
            break;
    }
    // Reached only when the choice is System. A scheme stated by the desktop wins over the
    // palette, which is consulted only when none is stored.
    if (auto s = systemScheme()) return *s;
    return fromPalette();
}

Choice choice() {
    return gChoice.load();
}

// The match is exact and case-sensitive: "Dark" or an empty text gives System.
Choice choiceFromSetting(const QString& setting) {
    if (setting == QLatin1String("light")) return Choice::Light;
    if (setting == QLatin1String("dark")) return Choice::Dark;
    return Choice::System;
}

void applyAppearance(Choice c) {
    platform::assertMainThread();
    changing([c] { gChoice.store(c); });
}

void applyAppearance(const QString& setting) {
    applyAppearance(choiceFromSetting(setting));
}

void setSystemScheme(std::optional<Appearance> scheme) {
    platform::assertMainThread();
    // Stored as 1 for dark, 0 for light and -1 for none. While the choice forces an appearance the
    // value is still kept but repaints nothing; it counts once the choice returns to System.
    changing([scheme] { gSystem.store(scheme ? (*scheme == Appearance::Dark ? 1 : 0) : -1); });
}

std::optional<Appearance> systemScheme() {
    const int s = gSystem.load();
    if (s < 0) return std::nullopt;
    return s == 1 ? Appearance::Dark : Appearance::Light;
}

std::optional<Appearance> schemeFromPortal(const QVariant& value) {
    QVariant v = value;
    // Read wraps the value in one more variant than the signal does; a few
    // levels are plenty.
    for (int depth = 0; depth < 4 && v.canConvert<QDBusVariant>() &&
                        v.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        // Each pass removes one wrapper: a value nested twice around the number 1 takes two
        // passes, one nested once takes a single pass, and a bare number none.
        v = v.value<QDBusVariant>().variant();
    }
    // A compound D-Bus value is still marshalled here and holds no single number to read.
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) return std::nullopt;
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return Appearance::Dark;
    if (scheme == 2) return Appearance::Light;
    return std::nullopt;
}

void Notifier::portalSettingChanged(const QString& ns, const QString& key,
                                    const QDBusVariant& value) {
    // The signal covers other settings too, so both names must match. A value stating no
    // preference clears the stored scheme and hands the decision back to the palette.
    if (ns != kAppearanceNs || key != kColorSchemeKey) return;
    setSystemScheme(schemeFromPortal(QVariant::fromValue(value)));
}

Notifier* notifier() {
    // Made on the main thread by the first caller there; it lives for the
    // process, as the colours do.
    static Notifier* n = new Notifier();
    return n;
}

void startFollowingSystem() {
    platform::assertMainThread();
    static bool started = false;
    if (started) return;
    started = true;
    // Calling notifier() here, before the worker starts, creates the object on the main thread, so
    // its slot and the queued call below run there.
    QPointer<Notifier> target = notifier();
    QThreadPool::globalInstance()->start([target] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return;
        // Changes first, so none is missed between the reading and the
        // subscription.
        if (target) {
            bus.connect(kPortalService, kPortalPath, kPortalSettings,
                        QStringLiteral("SettingChanged"), target.data(),
                        SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                           kPortalSettings, QStringLiteral("Read"));
        call << kAppearanceNs << kColorSchemeKey;
        const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
        // An error or a timeout leaves the stored scheme as it was instead of clearing it.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        const std::optional<Appearance> scheme = schemeFromPortal(reply.arguments().first());
        if (!target) return;
        // Queued because setSystemScheme() asserts the main thread and may touch widgets.
        QMetaObject::invokeMethod(
            target.data(), [scheme] { setSystemScheme(scheme); }, Qt::QueuedConnection);
    });
}

void apply(QWidget* window) {
    if (window == nullptr) return;
    // A palette stores a fixed colour, so a repaint alone would keep the old background; it has to
    // be written again at each change.
    auto paint = [window] {
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, panel().now());
        window->setPalette(pal);
    };
    window->setAutoFillBackground(true);
    paint();
    // With the window as context object, the connection ends when the window is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(notifier(), &Notifier::appearanceChanged, window, paint);
}

QFont systemFont(double points, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    // Qt sizes fonts in typographic points at the logical 96 dpi of the
    // desktop; the design grid counts device-independent pixels.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

}  // namespace ovik::Theme
