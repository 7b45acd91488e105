#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovik {

// Eight saved colours, kept as one setting and shown as a strip under the
// shared colour panel. Every write is announced (ColorSlots::notifier()'s
// `changed`), so every open strip refreshes.
namespace ColorSlots {

inline constexpr const char* key = "lights.colorSlots";
inline constexpr int count = 8;
// The name of the change announcement.
inline constexpr const char* changedName = "OvikColorSlotsChanged";

using Slot = std::optional<std::string>;
using Slots = std::array<Slot, count>;

// The slots when nothing is stored.
const Slots& defaults();

// The stored slots: the defaults when the key is absent; otherwise the text
// split at every ",", the first eight parts normalised (invalid ones empty),
// padded with empty slots.
Slots all();
// Stores the slots (empty ones as empty text, joined by ",") and announces
// it, even when nothing changed.
void setAll(const Slots& list);
// Stores one slot (absent or invalid text empties it); an index outside
// 0..7 changes and announces nothing.
void set(int index, std::optional<std::string_view> text);

// The canonical "#RRGGBB": blanks and tabs trimmed, upper-cased, "#" put in
// front; absent unless that is "#" and six hexadecimal digits.
std::optional<std::string> norm(std::string_view text);
// "#RRGGBB" of a colour in sRGB, channels rounded and limited to 0..255.
std::string hex(const QColor& c);
// The colour of "#RRGGBB": the text after its first character read as
// base 16 (0 when unreadable), alpha 1.
QColor color(std::string_view text);
// A 28 x 14 swatch for menu items, at the given pixel ratio.
QImage menuImage(std::string_view text, double dpr = 1.0);

// Announces every write of the slots.
class Notifier final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
  signals:
    void changed();
};
Notifier* notifier();

// Watches the application's clicks: a click on a colour well (outside the
// colour panel) puts the strip under the panel and forgets the page's panel
// target. Does nothing the second time.
void boot();
// Puts a strip under the shared colour panel unless one is there.
void install();
// Hands a colour picked in the strip to whoever uses the panel: the panel
// takes it, every active colour well takes and reports it, and when no well
// was active the page's panel target (if still alive) gets it.
void applyToPanel(const QColor& c);
// The object that gets panel colours no well takes, and what it does with
// them; held weakly.
void setPanelTarget(QObject* target, std::function<void(const QColor&)> action);
QObject* panelTarget();

// Draws the strip, light then dark, side by side into one PNG at `path`;
// with SNAP_PANEL=1 also the whole panel into path + ".panel.png". Prints
// what it wrote; false when a file could not be written.
bool snapshot(const std::string& path);
// The light and dark strip side by side, at a pixel ratio.
QImage snapshotImage(double dpr = 1.0);

// The body of "--colorslots-snapshot <png>": writes the snapshot a moment
// after launch, then ends the process (status 0, 1 when writing failed).
void snapshotSwitch(const std::string& path);

}  // namespace ColorSlots

}  // namespace ovik
