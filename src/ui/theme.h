#pragma once

#include <QColor>
#include <QDBusVariant>
#include <QFont>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

class QWidget;

namespace ovik::Theme {

// The one colour set of every window. Each named colour holds a value for
// the light and one for the dark appearance; views resolve it when they draw,
// so switching the appearance needs nothing but a repaint.

enum class Appearance { Light, Dark };

// The application-wide choice ("lights.theme"): follow the desktop, or force
// one appearance.
enum class Choice { System, Light, Dark };

// A colour with a light and a dark value. Plain colours carry the same value
// twice.
class Color {
  public:
    Color() = default;
    Color(const QColor& light, const QColor& dark) : light_(light), dark_(dark) {}

    const QColor& light() const { return light_; }
    const QColor& dark() const { return dark_; }
    // The value drawn under `a`.
    const QColor& resolve(Appearance a) const { return a == Appearance::Dark ? dark_ : light_; }
    // The value drawn under the appearance in effect now.
    QColor now() const;
    operator QColor() const { return now(); }
    // Both values with their alpha replaced.
    Color withAlpha(double alpha) const;

  private:
    QColor light_;
    QColor dark_;
};

// An sRGB colour from 0xRRGGBB; bits above 23 are ignored.
QColor hex(uint32_t rgb, double alpha = 1.0);
// An appearance-dependent colour: the light value first, the dark second.
Color dyn(const QColor& light, const QColor& dark);

// The named colours, created on first read and kept for the process.
const Color& bg();            // dark backdrop of keyboard drawings, fixed
const Color& panel();         // window background, text on a filled pill
const Color& panel2();        // raised surfaces: cards, list cells
const Color& line();          // hairlines and thin borders
const Color& plateLine();     // outlines on the dark keyboard plate, fixed
const Color& accent();        // selection, highlights, lead texts
const Color& line2();         // stronger outlines of buttons and note boxes
const Color& hover();         // hover and pressed fills, chips, inset boxes
const Color& sideFallback();  // solid fill behind the page's sidebar

// Text and status colours of the desktop's kind, following the appearance.
const Color& label();
const Color& secondaryLabel();
const Color& tertiaryLabel();
const Color& quaternaryLabel();
const Color& systemGreen();
const Color& systemRed();
const Color& systemOrange();
const Color& systemBlue();
// The plain window background of scrolling areas.
const Color& windowBackground();

// The appearance in effect: the application-wide choice when it forces one,
// else what the desktop reports (its colour-scheme preference when it states
// one, else the lightness of the application palette's window colour).
Appearance appearance();
Choice choice();

// Sets the application-wide choice and repaints every widget when the
// appearance in effect changes. Main thread.
void applyAppearance(Choice c);
// The same from the "lights.theme" setting's text: "light", "dark", and any
// other text follows the system.
void applyAppearance(const QString& setting);
Choice choiceFromSetting(const QString& setting);

// What the desktop said about its colour scheme: dark, light, or none (no
// preference, or no desktop portal to ask). Main thread.
void setSystemScheme(std::optional<Appearance> scheme);
std::optional<Appearance> systemScheme();
// The portal's "color-scheme" value (1 prefer dark, 2 prefer light, 0 or
// anything else no preference) out of a reply argument, unwrapping the
// variants the portal nests it in.
std::optional<Appearance> schemeFromPortal(const QVariant& value);

// Starts following the desktop's colour-scheme setting: the first reading and
// the change signal are set up on a worker thread, so a slow or absent
// session bus never holds up the event loop; results arrive on the main
// thread. Does nothing the second time. Main thread.
void startFollowingSystem();

// Tells interested views that the appearance in effect changed.
class Notifier : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  signals:
    void appearanceChanged();

  public slots:
    // The portal's change signal: namespace, key, value.
    void portalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);
};
Notifier* notifier();

// Styles a secondary window: its background becomes `panel`, following the
// appearance. Nothing else about the window changes.
void apply(QWidget* window);

// The desktop's user-interface font at a size given in points of the design
// grid (one point is one device-independent pixel), with the given weight.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);

}  // namespace ovik::Theme
