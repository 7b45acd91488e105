/*
 * Keeps a fixed list of optional colours in one comma-joined setting and routes a picked colour to
 * whoever uses the panel. Reads go through all(), which normalises every part anew; writes go
 * through setAll(), which stores the whole list and then emits changed, so changing one slot means
 * reading and rewriting them all. A pick enters applyToPanel(), which sets the panel, then the
 * active wells, and falls back to the target held in panelTargetSlot(). The click filter that
 * boot() installs clears that target when a well is pressed.
 */
#include "colorslots/color_slots.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "colorslots/color_slots_view.h"
#include "platform/files/settings.h"
#include "ui/color_panel.h"
#include "ui/color_well.h"
#include "ui/theme.h"

namespace ovik::ColorSlots {

namespace {

// The page's fallback for panel colours no well takes.
struct PanelTarget {
    // Turns null when the object is destroyed, which is why applyToPanel() tests it before running
    // an action that may refer to that object.
    QPointer<QObject> target;
    std::function<void(const QColor&)> action;
};
PanelTarget& panelTargetSlot() {
    static PanelTarget t;
    return t;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// 0.5 gives 127.5, which lround takes to 128. Channels outside 0..1 are clamped, and NaN or
// infinity becomes 0 first because lround has no usable result for them.
int channel(double c) {
    if (!std::isfinite(c)) return 0;
    return static_cast<int>(std::clamp(std::lround(c * 255.0), 0L, 255L));
}

// A click on a colour well outside the panel: the strip goes under the
// panel the well is about to open.
class WellClickWatch final : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returns false on every path, so the press still reaches the widget. Climbing the parents
    // finds the well even when the press lands on a child inside it.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonPress) return false;
        if (static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (w == nullptr || ColorPanel::shared().owns(w)) return false;
        for (QWidget* at = w; at != nullptr; at = at->parentWidget()) {
            if (qobject_cast<ColorWell*>(at) != nullptr) {
                // The filter runs before the well sees the press. The action stays stored but
                // cannot run while the target is null; a page gets panel colours again only
                // through setPanelTarget().
                panelTargetSlot().target = nullptr;
                install();
                break;
            }
        }
        return false;
    }
};

// Weak because the watch is a child of qApp and dies with it; boot() reads null as not installed.
QPointer<WellClickWatch>& monitor() {
    static QPointer<WellClickWatch> m;
    return m;
}

}  // namespace

const Slots& defaults() {
    static const Slots d{Slot("#FF3CAC"), Slot("#FF7A1A"), Slot("#FFD23F"), Slot("#3DDC97"),
                         Slot("#00C2FF"), Slot("#7B61FF"), std::nullopt,    std::nullopt};
    return d;
}

std::optional<std::string> norm(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const size_t last = text.find_last_not_of(" \t");
    std::string t = upper(text.substr(first, last - first + 1));
    if (!t.starts_with('#')) t.insert(t.begin(), '#');
    if (t.size() != 7) return std::nullopt;
    // The search starts at 1 to pass over the leading "#", so "##12345" has the right length but
    // is still refused. "\t3ddc97 " comes out as "#3DDC97", while the short form "#FFF" fails the
    // length test above.
    if (t.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos) return std::nullopt;
    return t;
}

Slots all() {
    const std::optional<std::string> stored = platform::settings().text(key);
    if (!stored) return defaults();
    Slots out{};
    const std::string& s = *stored;
    size_t start = 0;
    // start may equal the size so that an empty last part is still read: in "#FF3CAC," the second
    // part begins at 8, the size, and gives an empty slot.
    for (int i = 0; i < count && start <= s.size(); ++i) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        out[size_t(i)] = norm(std::string_view(s).substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

void setAll(const Slots& list) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        // An empty slot still keeps its comma, so positions survive the round trip: colours in
        // slots 0 and 2 alone give "#FF0000,,#00FF00,,,,,".
        if (list[size_t(i)]) text += *list[size_t(i)];
    }
    platform::settings().set(key, text);
    // Must follow the write, because listeners such as ColorSlotsView::refresh() read the setting
    // back through all().
    emit notifier()->changed();
}

void set(int index, std::optional<std::string_view> text) {
    if (index < 0 || index >= count) return;
    // With nothing stored yet this starts from the defaults, so the first write saves those of the
    // other slots too.
    Slots s = all();
    s[size_t(index)] = text ? norm(*text) : std::nullopt;
    setAll(s);
}

std::string hex(const QColor& c) {
    QColor rgb = c.toRgb();
    if (!rgb.isValid()) rgb = c;
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()),
                  channel(rgb.blueF()));
    return buf;
}

QColor color(std::string_view text) {
    unsigned long v = 0;
    if (text.size() > 1) {
        const std::string rest(text.substr(1));
        char* end = nullptr;
        v = std::strtoul(rest.c_str(), &end, 16);
        if (end != rest.c_str() + rest.size()) v = 0;
    }
    return QColor(int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255));
}

QImage menuImage(std::string_view text, double dpr) {
    // Rounded up so that no part of the swatch is cut off: at ratio 1.25 the image is 35 x 18
    // pixels, from 35 x 17.5.
    QImage img(QSize(int(std::ceil(28 * dpr)), int(std::ceil(14 * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-unit inset keeps the whole width of the outline inside the image.
    path.addRoundedRect(QRectF(0, 0, 28, 14).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(path, color(text));
    p.setPen(QPen(Theme::line2().now(), 1));
    p.drawPath(path);
    return img;
}

Notifier* notifier() {
    static Notifier* n = new Notifier();
    return n;
}

void boot() {
    if (monitor() || qApp == nullptr) return;
    monitor() = new WellClickWatch(qApp);
    qApp->installEventFilter(monitor());
}

void install() {
    ColorPanel& panel = ColorPanel::shared();
    if (qobject_cast<ColorSlotsView*>(panel.accessory()) != nullptr) return;
    auto* strip =
        new ColorSlotsView([] { return std::optional<QColor>(ColorPanel::shared().color()); },
                           [](const QColor& c) { applyToPanel(c); });
    panel.setAccessory(strip);
}

void applyToPanel(const QColor& c) {
    ColorPanel& panel = ColorPanel::shared();
    panel.setColor(c);
    bool found = false;
    // Depth first through every window but the panel, a view before its
    // children.
    std::function<void(QWidget*)> walk = [&](QWidget* w) {
        if (auto* well = qobject_cast<ColorWell*>(w); well != nullptr && well->isActive()) {
            // The walk goes on after a hit, so several active wells each take the colour; found
            // only rules out the fallback.
            found = true;
            well->take(c);
        }
        for (QObject* child : w->children()) {
            if (auto* cw = qobject_cast<QWidget*>(child)) walk(cw);
        }
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (panel.owns(top)) continue;
        walk(top);
    }
    PanelTarget& t = panelTargetSlot();
    if (!found && t.target && t.action) t.action(panel.color());
}

// Replaces the earlier pair; a null target switches the fallback off whatever the action is.
void setPanelTarget(QObject* target, std::function<void(const QColor&)> action) {
    panelTargetSlot() = {target, std::move(action)};
}

QObject* panelTarget() {
    return panelTargetSlot().target;
}

}  // namespace ovik::ColorSlots
