/*
 * Draws comparison sheets from made-up input and writes them as PNG files: battery titles on light
 * and dark bars, key-press effects over a scripted typing run, and ambient effects over evenly
 * spaced times. Each sheet has a painter that returns a QImage and a switch body that reads the
 * path and options, creates the offscreen GUI object before any painting, and saves the result.
 * The painters take their effects, moments and keys as arguments, while the switch bodies and
 * their helpers read the environment variables. Exit codes are 0 for a written sheet, 1 for a
 * failed write and, for the two effect sheets, 2 for a missing argument.
 */
#include "devtools/preview_sheets.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include "app/style.h"
#include "boards/key_map.h"
#include "boards/render_board.h"
#include "zones/custom_fx_store.h"
#include "zones/zone_core.h"
#include "devtools/sheet_writer.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/mad60q/mad60q_catalog.h"
#include "drivers/mad60q/mad60q_proto.h"
#include "light_show/light_show_store.h"
#include "platform/threads/thread_util.h"

namespace ovik {

namespace {

QColor grey(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white));
}

// Rounds to whole pixels and never goes below 1, because Qt rejects a pixel size of zero or less.
QFont sized(double px, bool bold = false) {
    QFont f;
    f.setPixelSize(std::max(1, int(std::lround(px))));
    f.setBold(bold);
    return f;
}

// The effect names hold Chinese text in UTF-8, which is the encoding fromStdString assumes.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The argument after `option`, when there is one.
std::optional<std::string> valueAfter(const std::vector<std::string>& args,
                                      const std::string& option) {
    // The first occurrence decides, and whatever follows it is taken as it stands, even when it
    // starts with dashes.
    const auto at = std::find(args.begin(), args.end(), option);
    if (at == args.end() || at + 1 == args.end()) return std::nullopt;
    return *(at + 1);
}

bool has(const std::vector<std::string>& args, const std::string& option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

// A whole number: an optional sign and decimal digits, nothing else.
std::optional<int> integerOf(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    if (*p == '\0') return std::nullopt;
    // Checking the digits first keeps out what strtol would let through, such as leading blanks or
    // the tail of "4x".
    for (const char* q = p; *q != '\0'; ++q) {
        if (*q < '0' || *q > '9') return std::nullopt;
    }
    // A number too long for a long saturates in strtol and the clamp then brings it into range, so
    // a string of thirty nines gives 1000000 and the cast to int cannot overflow.
    const long v = std::strtol(text, nullptr, 10);
    return int(std::clamp<long>(v, -1000000, 1000000));
}

std::optional<double> numberOf(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Three refusals: nothing was parsed, something is left over after the number ("0.9s"), or the
    // value is an infinity or NaN, which strtod itself accepts as words.
    if (end == text || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The sheet is written whole or the run says why and fails.
int finishSheet(const QImage& sheet, const std::string& path, const char* what) {
    if (writePng(sheet, path)) return 0;
    std::cerr << what << "写不进 " << path << std::endl;
    return 1;
}

// --- the made-up battery situations ------------------------------------------

struct Situation {
    const char* label;
    std::vector<Reading> readings;
};

// The reading is stamped with the current time in epoch seconds even when stale is set, so the
// sleeping case differs by its flag and not by an old timestamp.
Reading mk(const char* name, int percent, bool mouse, bool stale) {
    Reading r;
    r.name = name;
    r.percent = percent;
    r.isMouse = mouse;
    r.stale = stale;
    r.estimated = false;
    r.updated = double(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    r.source = Reading::Source::hidpp;
    return r;
}

// One sheet row per entry, in this order. The last entry has no readings at all, so the title code
// is also drawn for an empty list. Adding a row needs no layout change, since the sheet height
// follows the number of entries.
std::vector<Situation> situations() {
    return {
        {"正常", {mk("G903", 96, true, false), mk("AULA", 72, false, false)}},
        {"键盘电量低", {mk("G903", 96, true, false), mk("AULA", 28, false, false)}},
        {"两个都告急", {mk("G903", 12, true, false), mk("AULA", 9, false, false)}},
        {"只有鼠标", {mk("G903", 96, true, false)}},
        {"鼠标休眠中", {mk("G903", 96, true, true), mk("AULA", 69, false, false)}},
        {"无设备", {}},
    };
}

// A bar's palette: its text colour is what the title is drawn from.
QPalette barPalette(bool dark) {
    // Only the active group's WindowText is set for the bar; the other roles keep Qt's defaults
    // and say nothing about light or dark.
    QPalette p;
    p.setColor(QPalette::Active, QPalette::WindowText, dark ? Qt::white : Qt::black);
    return p;
}

// The typing sequence of the reactive sheet, one key name per press.
const std::vector<std::string>& typingNames() {
    // The position in the list sets a press's time and hue, so inserting a name shifts the ones
    // after it. Repeated names, such as the double L, are separate presses of the same key. With
    // 31 names at 0.18 s apart the last press falls 5.4 s after the start.
    static const std::vector<std::string> names = {
        "H", "E", "L", "L", "O", "Space", "K", "9",   "Enter", "W", "A", "S", "D", "F5", "↑", "G",
        "J", "Q", "P", "Z", "M", "1",     "0", "Tab", "/",     "R", "T", "Y", "U", "I",  "O"};
    return names;
}

KeySlots keysFromEnv(const char* var) {
    const char* name = std::getenv(var);
    // An unset variable and an empty one mean the same thing: the default k99 layout.
    if (name == nullptr || *name == '\0') return KeyMap::k99();
    return HidHelpers::map(name).keys;
}

// The two zoned effects built around a saved show with a zone effect: the
// show on the main keys with a rainbow wave on the function row, and the
// show on both. Memory only: nothing is saved to the zoned-effect or show
// stores. Answers the show's zone effect and the first zoned effect for the
// sheet; none when the show is unknown or has no zone effect.
std::optional<std::pair<ReactiveEffect, ReactiveEffect>> zonedCheck(const std::string& show,
                                                                    const KeySlots& keys) {
    if (!LightShowStore::def(show)) return std::nullopt;
    const std::optional<ReactiveEffect> z =
        LightShowStore::zoneEffect(LightShowStore::effectName(show));
    if (!z) return std::nullopt;

    CustomDef a;
    a.name = "分区·" + show;
    a.zones = {CustomDef::Zone{"主键区", {}, z->name, 1.0, std::nullopt},
               CustomDef::Zone{"功能键行", {}, "波浪·彩虹", 1.0, std::nullopt}};
    a.rest = "dim";
    a.restColor = "#000000";
    const auto zk = CustomFxStore::zkeys(keys);
    ZoneCore::assign(a, 0, ZoneCore::quick("main", zk), true);
    ZoneCore::assign(a, 1, ZoneCore::quick("fn", zk), true);
    // Copied after both assignments, so the second definition has the same keys in each zone and
    // differs in its name and in what the second zone plays.
    CustomDef b = a;
    b.name = "分区·双秀";
    b.zones[1].effect = z->name;
    // The same show now runs in both zones at speeds 1.0 and 2, which makes the two zones
    // distinguishable in the progress keys printed below.
    b.zones[1].speed = 2;
    const ReactiveEffect ea = CustomFxStore::makeEffect(a);
    const ReactiveEffect eb = CustomFxStore::makeEffect(b);

    const auto word = [](bool v) { return v ? "true" : "false"; };
    std::cout << "分区灯效 music = " << word(ea.music)
              << "  块 0 已知 = " << word(CustomFxStore::zoneKnown(z->name)) << "  缺少的秀已知 = "
              << word(
                     CustomFxStore::zoneKnown(std::string(LightShowStore::prefix) + "已经删掉的秀"))
              << std::endl;

    // The threaded run is opt-in and takes exactly "1". This is also the one place where the
    // two-show effect is rendered; it is not part of the returned pair.
    const char* run = std::getenv("PREVIEW_CFX_RUNTEST");
    if (run != nullptr && std::string(run) == "1") {
        // Rendered as a player renders: on a board's thread at clock time,
        // so that the show runtime makes its per-zone runs.
        std::promise<void> done;
        // The lambda borrows the effects, the keys and the promise by reference, so the thread has
        // to be joined before this function returns.
        std::thread worker([&] {
            platform::setCurrentThreadName("lights.selftest");
            RenderContext::setBoard("selftest");
            for (int i = 0; i < 6; ++i) {
                const double now = std::chrono::duration<double>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
                // The six passes run back to back without sleeping; the time handed to the effects
                // moves on by 0.5 s per pass, from now to 2.5 s ahead.
                const double at = now + 0.5 * i;
                for (const ReactiveEffect* e : {&*z, &ea, &eb}) {
                    (void)e->render(at, {}, {}, 1, keys);
                }
            }
            done.set_value();
        });
        done.get_future().wait();
        worker.join();
        std::string joined;
        // Read after the join, so the list is taken once all 18 renders (six passes of three
        // effects) are over.
        for (const std::string& k : LightShowStore::runKeys()) {
            if (!joined.empty()) joined += "  /  ";
            joined += k;
        }
        std::cout << "秀的进度键:" << joined << std::endl;
    }
    return std::make_pair(*z, ea);
}

}  // namespace

// --- --preview -------------------------------------------------------------------

QImage titlePreviewSheet(double scale) {
    const auto rows = situations();
    // Sizes are in unscaled units: six rows give a height of 30 * 6 + 40 = 220. The image is
    // allocated at scale times that, rounded up so that a fractional scale does not cut off the
    // edge.
    const double W = 660, H = 30.0 * double(rows.size()) + 40;
    QImage sheet(int(std::ceil(W * scale)), int(std::ceil(H * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    // The layout is given from the bottom edge up; Qt counts from the top.
    p.setPen(Qt::black);
    p.setFont(sized(11, true));
    p.drawText(QPointF(120, 24), QStringLiteral("浅色菜单栏"));
    p.drawText(QPointF(390, 24), QStringLiteral("深色菜单栏"));
    for (size_t i = 0; i < rows.size(); ++i) {
        // y is a height above the bottom edge, and H - y turns it into Qt's downward axis. For the
        // first row of six, y = 220 - 40 + 8 - 30 = 158, so the baseline is at 62 and the 26-high
        // cell starts at 42. H cancels out, so the rows keep their place when more are added.
        const double y = H - 40 + 8 - 30.0 * double(i + 1);
        const double baseline = H - y;
        p.setPen(grey(1.0 / 3.0));
        p.setFont(sized(11));
        p.drawText(QPointF(10, baseline), QString::fromUtf8(rows[i].label));
        for (const bool dark : {false, true}) {
            const double cellX = dark ? 390 : 120;
            const QRectF cell(cellX, H - (y - 6 + 26), 260, 26);
            p.fillRect(cell, grey(dark ? 0.16 : 0.96));
            const QImage title =
                Style::titleImage(Style::title(rows[i].readings, barPalette(dark)), scale);
            // The title is already drawn at the sheet's scale, so its pixel size is divided back
            // before the painter multiplies it again. At scale 2 a picture 200 pixels wide takes
            // 100 units, which is 200 sheet pixels, and is not resampled to another size.
            const QSizeF size(title.width() / scale, title.height() / scale);
            // The title starts 10 points into the cell, centred on its height
            // (its own picture has a 4-point margin on the left).
            const QPointF at(cellX + 10 - 4, cell.top() + (cell.height() - size.height()) / 2);
            p.drawImage(QRectF(at, size), title);
        }
    }
    p.end();
    return sheet;
}

int previewSwitchBody(const std::vector<std::string>& args) {
    // The picture goes where the last argument says; with the switch itself
    // last there is no path, and a file named after the switch would be a
    // surprise.
    std::string path = args.size() > 1 ? args.back() : "/tmp/preview.png";
    if (path == "--preview") path = "preview.png";
    // Kept in a local until the function returns, because Qt needs a live QGuiApplication to work
    // with fonts and draw text.
    const auto gui = offscreenGui();
    if (!writePng(titlePreviewSheet(), path)) {
        std::cerr << "预览写不进 " << path << std::endl;
        return 1;
    }
    std::cout << "预览已写入 " << path << std::endl;
    return 0;
}

// --- shared -------------------------------------------------------------------------

std::optional<std::vector<std::string>> listOption(const std::vector<std::string>& args,
                                                   const std::string& option) {
    // Callers can tell three cases apart: no value means the option is absent, an empty list means
    // it has no argument or one made of commas alone, and otherwise the list holds the items.
    if (!has(args, option)) return std::nullopt;
    std::vector<std::string> items;
    const auto value = valueAfter(args, option);
    if (!value) return items;
    size_t at = 0;
    // Empty pieces are dropped: "a,,b" gives a at 0, nothing at 2 and b at 3, after which the
    // position is 5, past the size of 4, and the loop ends. Blanks around an item are kept.
    while (at <= value->size()) {
        size_t end = value->find(',', at);
        if (end == std::string::npos) end = value->size();
        if (end > at) items.push_back(value->substr(at, end - at));
        at = end + 1;
    }
    return items;
}

std::vector<double> numbersOf(const std::vector<std::string>& items) {
    std::vector<double> out;
    for (const std::string& s : items) {
        // Items that are not finite numbers are dropped silently, so "0.5,x,2" yields two moments
        // and the result may be empty.
        if (const auto v = numberOf(s.c_str())) out.push_back(*v);
    }
    return out;
}

// --- --reactive-preview ---------------------------------------------------------

const std::vector<double>& defaultMoments() {
    // Seconds after the start of the typing run. The run's last press comes at 5.4, so 5.43 shows
    // it just begun and the later moments show the effects fading or at rest.
    static const std::vector<double> m = {0.05, 0.35, 0.6, 1.1, 2.2, 5.43, 5.6, 6.5, 8.5};
    return m;
}

// Rebuilds, for one instant, the presses an effect would be given: those already made and less
// than 4 s old, oldest first. It keeps no state, so the moments can be drawn in any order.
Presses typingPresses(const KeySlots& keys, double tau) {
    Presses out;
    const auto& names = typingNames();
    for (size_t i = 0; i < names.size(); ++i) {
        const double p = 1000 + 0.18 * double(i);
        // At tau = 1000.35 the presses at 1000 and 1000.18 pass, while the third, at 1000.36, has
        // not happened yet.
        if (!(tau >= p && tau - p < 4)) continue;
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const KeySlot& k) { return k.name == names[i]; });
        // A name the layout lacks leaves a gap: the later presses keep their own times and hues,
        // because both come from the index.
        if (key == keys.end()) continue;
        Press press;
        press.slot = key->slot;
        press.x = key->rect.midX();
        press.y = key->rect.midY();
        press.t = p;
        // The hue is not wrapped here and passes 1 from the ninth press on (0.137 * 8 = 1.096).
        press.hue = 0.137 * double(i);
        // The release may lie after the drawn instant: at tau = 1000.05 the first press has up =
        // 1000.1, so the key is still held.
        press.up = p + 0.1;
        out.push_back(press);
    }
    return out;
}

QImage reactiveSheet(const std::vector<ReactiveEffect>& effects, const std::vector<double>& moments,
                     const KeySlots& keys) {
    // A column is a 520-wide picture and an 8-wide gap, after 80 for the names; nine moments give
    // 4832. The added margins keep the image valid when there are no effects or no moments.
    const int W = 528 * int(moments.size()) + 80;
    const int H = 220 * int(effects.size()) + 10;
    QImage sheet(W, H, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(grey(0.12));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t k = 0; k < effects.size(); ++k) {
        const int rowTop = 220 * int(k);  // y = H − 220·(k + 1) from the bottom
        p.setPen(Qt::white);
        p.setFont(sized(14));
        p.drawText(QPointF(8, rowTop + 220 - 97), qs(effects[k].name));
        for (size_t j = 0; j < moments.size(); ++j) {
            // The 1000 has to match the base time in typingPresses, otherwise the presses fall
            // outside the window and the effects are drawn untouched.
            const double tau = moments[j] + 1000;
            // An effect with no render function gets an all-zero frame, since calling an empty
            // std::function would throw.
            const Frame frame = effects[k].render
                                    ? effects[k].render(tau, typingPresses(keys, tau), {}, 1, keys)
                                    : Frame(kFrameBytes, 0);
            const QImage pic = KeyMap::thumbnail(frame, keys);
            const double x = 80 + 528.0 * double(j);
            p.drawImage(QRectF(x, rowTop + 220 - 194, 520, 194), pic);
            char caption[32];
            // The moments can come from the command line, and snprintf cuts a very long number to
            // fit the buffer instead of running past it.
            std::snprintf(caption, sizeof caption, "%.2fs", moments[j]);
            p.setPen(Qt::gray);
            p.setFont(sized(11));
            p.drawText(QPointF(x, rowTop + 220 - 198), QString::fromUtf8(caption));
        }
    }
    p.end();
    return sheet;
}

int reactivePreviewSwitchBody(const std::vector<std::string>& args) {
    const auto path = valueAfter(args, "--reactive-preview");
    if (!path) return 2;
    const auto gui = offscreenGui();
    const KeySlots keys = keysFromEnv("GIF_MAP");
    const auto only = listOption(args, "--only");
    // The second test separates a missing argument, which is an error, from a list of bare commas,
    // which is accepted and selects nothing.
    if (only && only->empty() && !valueAfter(args, "--only")) {
        std::cerr << "--only 需要参数: 用逗号隔开的灯效名" << std::endl;
        return 2;
    }
    if (has(args, "--times") && !valueAfter(args, "--times")) {
        std::cerr << "--times 需要参数: 用逗号隔开的秒数" << std::endl;
        return 2;
    }
    const auto times = listOption(args, "--times");
    // The defaults apply when the switch is absent. If it is present but none of its items parse,
    // the sheet has names and no columns.
    const std::vector<double> moments = times ? numbersOf(*times) : defaultMoments();

    // Rows follow this order (reactive, ambient, shows), not the order of the names in the option.
    std::vector<ReactiveEffect> candidates = ReactiveEffect::all();
    const auto& ambient = ReactiveEffect::ambientAll();
    candidates.insert(candidates.end(), ambient.begin(), ambient.end());
    const auto shows = LightShowStore::effects();
    candidates.insert(candidates.end(), shows.begin(), shows.end());
    std::vector<ReactiveEffect> selected;
    for (const ReactiveEffect& e : candidates) {
        const auto showName = LightShowStore::displayName(e.name);
        // Without the option nothing is picked here, unlike on the ambient sheet, where leaving it
        // out picks everything. Names must match in full, and a show can also be given by its
        // display name.
        const bool picked =
            only && std::any_of(only->begin(), only->end(), [&](const std::string& item) {
                return item == e.name || (showName && item == *showName);
            });
        if (picked) selected.push_back(e);
    }
    // The show's zone effect and its zoned variant come after the picked rows, so the two can be
    // compared one above the other. An unknown show adds no rows.
    if (const char* show = std::getenv("PREVIEW_CFX_SHOW"); show != nullptr && *show != '\0') {
        if (const auto zoned = zonedCheck(show, keys)) {
            selected.push_back(zoned->first);
            selected.push_back(zoned->second);
        }
    }
    return finishSheet(reactiveSheet(selected, moments, keys), *path, "按键灯效对照表");
}

// --- --ambient-preview ---------------------------------------------------------------

void ledView(Frame& frame, LedView view) {
    if (view == LedView::keys) return;
    if (view == LedView::low) {
        const auto& low = Mad60QLow::table();
        // Each byte is used as an index, so the table has to cover 0 to 255. The near-black
        // cleaning works on the mapped values and therefore has to come second.
        for (uint8_t& v : frame) v = low[v];
        NearBlack::clean(frame);
    }
    for (uint8_t& v : frame) {
        // A 1/2.2 power curve that lifts dark values and keeps the ends: 0 stays 0, 1 becomes 21,
        // 64 becomes 136 and 255 stays 255. Adding 0.5 before the floor rounds to the nearest
        // step.
        v = uint8_t(std::floor(255 * std::pow(v / 255.0, 1 / 2.2) + 0.5));
    }
}

AmbientSheetSetup ambientSetupFromEnv() {
    AmbientSheetSetup s;
    // A count below 0 draws no columns, as 0 does.
    s.columns = std::max(0, integerOf(std::getenv("SNAP_COLS")).value_or(4));
    s.step = numberOf(std::getenv("SNAP_STEP")).value_or(0.9);
    s.t0 = numberOf(std::getenv("SNAP_T0")).value_or(1000);
    // Any value other than "low", even an empty one, selects the led view; leaving the variable
    // unset keeps the struct's own default.
    if (const char* v = std::getenv("SNAP_LEDVIEW"); v != nullptr) {
        s.view = std::string(v) == "low" ? LedView::low : LedView::led;
    }
    return s;
}

std::vector<ReactiveEffect> ambientSelection(const std::vector<ReactiveEffect>& catalogue,
                                             bool newOnly,
                                             const std::optional<std::vector<std::string>>& only) {
    const size_t keep = newOnly ? 19 : 999;
    // Takes the tail of the catalogue, so newOnly relies on new effects being appended at the end:
    // with 50 entries it starts at index 31. The comparison comes first because the subtraction is
    // unsigned and would wrap for a catalogue shorter than keep.
    const size_t from = catalogue.size() > keep ? catalogue.size() - keep : 0;
    std::vector<ReactiveEffect> out;
    for (size_t i = from; i < catalogue.size(); ++i) {
        const ReactiveEffect& e = catalogue[i];
        const bool picked =
            !only || std::any_of(only->begin(), only->end(), [&](const std::string& item) {
                return e.name.find(item) != std::string::npos;
            });
        if (picked) out.push_back(e);
    }
    return out;
}

QImage ambientSheet(const std::vector<ReactiveEffect>& effects, const AmbientSheetSetup& setup,
                    const KeySlots& keys) {
    // Clamped here as well, since a setup may be filled in by a caller that did not go through the
    // environment.
    const int C = std::max(0, setup.columns);
    // Names take 150 on the left and each column is a 220-wide picture plus a gap of 8; four
    // columns give 1084.
    const int W = 228 * C + 150 + 22;
    const int H = 90 * int(effects.size()) + 10;
    QImage sheet(W, H, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(grey(0.12));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t k = 0; k < effects.size(); ++k) {
        const int rowTop = 90 * int(k);  // y = H − 90·(k + 1) from the bottom
        p.setPen(Qt::white);
        p.setFont(sized(15));
        p.drawText(QPointF(12, rowTop + 90 - 33), qs(effects[k].name));
        for (int j = 0; j < C; ++j) {
            // Computed from the index, so rounding errors do not build up along the row. With the
            // defaults the columns show 1000, 1000.9, 1001.8 and 1002.7, and the effects get no
            // presses.
            const double t = setup.t0 + j * setup.step;
            Frame frame =
                effects[k].render ? effects[k].render(t, {}, {}, 1, keys) : Frame(kFrameBytes, 0);
            // Applied to the finished frame, so the effect itself renders the same for every view.
            ledView(frame, setup.view);
            const QImage pic = KeyMap::thumbnail(frame, keys);
            p.drawImage(QRectF(150 + 228.0 * j, rowTop + 90 - 82, 220, 82), pic);
        }
    }
    p.end();
    return sheet;
}

int ambientPreviewSwitchBody(const std::vector<std::string>& args) {
    const auto path = valueAfter(args, "--ambient-preview");
    if (!path) return 2;
    // Checked before the GUI object is made and before the selection, where a missing argument
    // would look like an empty list and give a sheet without rows.
    if (has(args, "--only") && !valueAfter(args, "--only")) {
        std::cerr << "--only 需要参数: 用逗号隔开的名字片段" << std::endl;
        return 2;
    }
    const auto gui = offscreenGui();
    const char* board = std::getenv("SNAP_BOARD");
    // The comparison is exact; another board name, or none, falls back to the k99 layout.
    const KeySlots keys = board != nullptr && std::string(board) == "mad60q"
                              ? catalog::mad60q()->keys.list()
                              : KeyMap::k99();
    const auto selected = ambientSelection(ReactiveEffect::ambientAll(), has(args, "--new"),
                                           listOption(args, "--only"));
    return finishSheet(ambientSheet(selected, ambientSetupFromEnv(), keys), *path,
                       "氛围灯效对照表");
}

}  // namespace ovik
