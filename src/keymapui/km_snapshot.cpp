/*
 * Renders one key-mapping panel or the main window to a PNG from command-line arguments, then ends
 * the program with an exit code. handle parses the switch, gives the engine a made-up
 * configuration and queues KeymapUI::snapshot on the event loop. That method picks a drawing by
 * mode name: panels are built in windows kept off the screen, while other names use the real main
 * window. The drawings share the engine's configuration and the theme, so both must be set before
 * any widget is built. Exit code 0 means the image was written.
 */
#include "keymapui/km_snapshot.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "boards/board.h"
#include "boards/key_map.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_ovik.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_access.h"
#include "keymapui/km_board_view.h"
#include "keymapui/km_cheat_sheet.h"
#include "keymapui/km_editor.h"
#include "keymapui/km_macro_window.h"
#include "keymapui/km_pickers.h"
#include "keymapui/km_targets.h"
#include "keymapui/km_widgets.h"
#include "ui/theme.h"

namespace ovik {

namespace {

KMAction ovik(const std::string& id) {
    KMAction a;
    a.type = "ovik";
    a.action = id;
    return a;
}

KMAction key(int64_t usage) {
    KMAction a;
    a.type = "key";
    a.usage = usage;
    return a;
}

KMStep step(int64_t usage, std::optional<std::string> edge = std::nullopt) {
    KMStep s;
    s.usage = usage;
    s.edge = std::move(edge);
    return s;
}

// Draws a view, as laid out, into a PNG; false when it cannot be written.
bool draw(QWidget* w, const std::string& path) {
    // The image is allocated in device pixels, rounded up so that a fractional scale cuts nothing
    // off: 101 by 50 at 1.5 becomes 152 by 75. With the ratio set on the image before rendering,
    // the widget still paints in its own logical coordinates.
    const qreal dpr = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    const QSize size = w->size();
    if (size.isEmpty()) return false;
    QImage img(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Theme::panel().now());
    w->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return img.save(QString::fromStdString(path), "PNG");
}

// A window of its own for a panel, never shown on screen.
QWidget* frame(QWidget* content, QSize size) {
    auto* win = new KMBackground;
    win->setAttribute(Qt::WA_DontShowOnScreen);
    win->setWindowFlags(Qt::FramelessWindowHint);
    auto* l = new QVBoxLayout(win);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    if (!size.isEmpty()) win->resize(size);
    win->show();
    l->activate();
    if (size.isEmpty()) win->adjustSize();
    return win;
}

bool macroSnapshot(const std::string& path, bool keyTab) {
    const auto& macros = KeymapEngine::shared().config().macros;
    KMAction a;
    if (keyTab) {
        a = key(230);
    } else {
        a.type = "macro";
        // With no macros in the configuration macroId stays unset, and the editor is drawn for a
        // macro action that names none.
        if (macros && !macros->empty()) a.macroId = macros->front().id;
        a.repeat = KMRepeat{"toggle", std::nullopt};
    }
    auto* editor =
        new KMEditor(KMEditor::Mode::soft(false), "F1", std::nullopt, a, std::nullopt, {});
    auto* card = new KMCard;
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(editor);
    QWidget* win = frame(card, {});
    // The card is sized first, then the window around it, so that the image ends at the card's
    // edge.
    card->adjustSize();
    win->adjustSize();
    return draw(win, path);
}

bool macroPageSnapshot(const std::string& path) {
    const auto& macros = KeymapEngine::shared().config().macros;
    std::optional<std::string> first;
    if (macros && !macros->empty()) first = macros->front().id;
    KMMacroWindow& mw = KMMacroWindow::shared();
    mw.open(first, std::nullopt, false);
    QWidget* win = mw.windowForSnapshot();
    if (win == nullptr) return false;
    win->setAttribute(Qt::WA_DontShowOnScreen);
    win->resize(860, 540);
    win->show();
    win->layout()->activate();
    mw.reload();
    // The reload comes after the first layout pass, so a second pass places whatever it added or
    // changed.
    win->layout()->activate();
    return draw(win, path);
}

bool pickerSnapshot(const std::string& path, bool actions) {
    QWidget* picker = nullptr;
    if (actions) {
        const char* b = std::getenv("SNAP_BOARD");
        picker = new KMActionPicker("toggleFlipH",
                                    b != nullptr ? std::optional<std::string>(b) : std::nullopt);
    } else {
        picker = new KMKeyPicker(230);
    }
    auto* bg = new KMBackground;
    bg->setFixedSize(470, 380);
    // Parented before frame shows the window: setParent hides a widget, and showing the parent
    // then brings it up with the rest.
    picker->setParent(bg);
    picker->move(0, 0);
    QWidget* win = frame(bg, QSize(470, 380));
    return draw(win, path);
}

bool recommendSnapshot(const std::string& path) {
    KMActionMap fn;
    // Sets up a layer that is already partly filled: up to four recommendations are in place, and
    // key 26 holds a plain key action instead. The plan is then made against the K99's keys less
    // key 39, so it also meets a key the board does not have.
    const auto& rec = KMOvik::recommended();
    for (size_t i = 0; i < rec.size() && i < 4; ++i)
        fn[kmKeyText(rec[i].usage)] = ovik(rec[i].action);
    fn["26"] = key(82);
    std::set<int64_t> keys;
    for (const KeySlot& k : KeyMap::k99()) {
        // A slot whose usage is 0 is left out of the set.
        if (const int64_t u = kmUsage(k); u != 0) keys.insert(u);
    }
    keys.erase(39);
    QDialog* dlg = KeymapUI::recommendAlert(KMOvik::plan(fn, 228, keys), 228);
    dlg->setAttribute(Qt::WA_DontShowOnScreen);
    dlg->show();
    dlg->layout()->activate();
    dlg->adjustSize();
    return draw(dlg, path);
}

bool cheatSnapshot(const std::string& path) {
    KMActionMap fn;
    for (const auto& r : KMOvik::recommended()) fn[kmKeyText(r.usage)] = ovik(r.action);
    fn["26"] = key(82);
    auto* sheet = new KMCheatSheet(fn, 228);
    // The whole sheet, without its scroll view's cut.
    const QSize doc = sheet->document()->size();
    sheet->scroll()->setGeometry(0, 0, doc.width(), doc.height());
    sheet->setFixedSize(doc);
    QWidget* win = frame(sheet, doc);
    return draw(win, path);
}

}  // namespace

namespace KMSnapshot {

const std::vector<std::string>& boardIds() {
    static const std::vector<std::string> ids = {"f98wired", "k99",  "k99wired", "mix87",
                                                 "halo96",   "g813", "cmk87",    "fl980"};
    return ids;
}

// Builds one profile tied to the given board by its vendor and product ids. Without macros, the
// two keys that would run m1 are left out together with the definitions, so no action points at a
// macro that does not exist, and c.macros stays unset rather than empty.
KMConfig demoConfig(const Board& board, bool withMacros) {
    KMConfig c;
    c.enabled = false;
    c.clearOnQuit = true;
    KMProfile p;
    p.id = kmVidPid(board.vid, board.pid);
    p.name = board.title;
    p.vendorId = board.vid;
    p.productId = board.pid;
    p.layerKey = 228;
    p.base["57"] = key(224);
    KMAction combo;
    combo.type = "combo";
    combo.usage = 33;
    combo.mods = std::vector<std::string>{"cmd", "shift"};
    p.base["70"] = combo;
    p.base["101"] = ovik("togglePause");
    KMAction m1;
    m1.type = "macro";
    m1.macroId = "m1";
    if (withMacros) p.base["228"] = m1;
    for (const auto& r : KMOvik::recommended()) p.fn[kmKeyText(r.usage)] = ovik(r.action);
    // Assigned after the loop on purpose: a recommendation for the same key is replaced by these
    // entries.
    p.fn["26"] = key(82);
    if (withMacros) p.fn["18"] = m1;
    c.profiles.push_back(p);
    if (withMacros) {
        c.macros = std::vector<KMMacroDef>{
            {"m1",
             "切到右边桌面",
             {step(228, "down"), step(79, "down"), step(79, "up"), step(228, "up")},
             10},
            {"m2",
             "签名",
             {step(225, "down"), step(15), step(225, "up"), step(18), step(23), step(44), step(4)},
             30},
            {"m3",
             "复制粘贴",
             {step(227, "down"), step(6), step(227, "up"), step(227, "down"), step(25),
              step(227, "up")},
             std::nullopt},
        };
    }
    return c;
}

namespace {
// A function-local static, so it exists by its first use whatever the start-up order. It is empty
// until setAppearanceApplier is called, and the queued run then falls back to the theme's own
// switch.
std::function<void(bool)>& applier() {
    static std::function<void(bool)> f;
    return f;
}
}  // namespace

void setAppearanceApplier(std::function<void(bool light)> apply) {
    applier() = std::move(apply);
}

double widthFrom(const char* text) {
    if (text == nullptr) return 1000;
    char* end = nullptr;
    // The whole text has to be a finite number above zero: "1200" gives 1200, while "12px", "0",
    // "inf" and an empty text all give 1000.
    const double v = std::strtod(text, &end);
    if (end == text || *end != 0 || !std::isfinite(v) || v <= 0) return 1000;
    return v;
}

// Returns true once the switch is found, bad arguments included, as an exit is then already
// queued; false means the program was started normally. Only the first occurrence of the switch
// counts.
bool handle(const std::vector<std::shared_ptr<const Board>>& boards,
            const std::vector<std::string>& args) {
    size_t at = args.size();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--keymap-snapshot") {
            at = i;
            break;
        }
    }
    if (at == args.size()) return false;
    // Without its two words the switch would still hold the program in the
    // snapshot run, touching nothing and never ending: it says so instead.
    if (at + 2 >= args.size()) {
        std::cerr << "--keymap-snapshot 需要参数: 模式 输出图片路径" << std::endl;
        // Queued rather than called here, because QCoreApplication::exit does nothing until the
        // event loop runs.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
        return true;
    }
    const std::string mode = args[at + 1];
    const std::string path = args[at + 2];
    if (boards.empty()) {
        std::cerr << "改键截图:没有键盘可画" << std::endl;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
        return true;
    }
    const char* want = std::getenv("SNAP_BOARD");
    // The first board stands in when no id matches SNAP_BOARD or, with that unset, f98wired.
    std::shared_ptr<const Board> board = boards.front();
    for (const auto& b : boards) {
        if (b && b->id == (want != nullptr ? std::string(want) : std::string("f98wired"))) {
            board = b;
            break;
        }
    }
    // A damaged file leaves the defaults: nothing mapped, no macros.
    const KMConfig demo = mode == "damaged" ? KMConfig() : demoConfig(*board, mode != "macroempty");
    // The lookup holds its own copy of the configuration, since it is called after this function
    // has returned.
    KMMacroNames::set([demo](const std::string& id) -> std::optional<std::string> {
        if (const auto m = demo.macro(id)) return m->name;
        return std::nullopt;
    });
    KeymapEngine::shared().setConfigForSnapshot(demo, boards);
    const bool light = std::getenv("SNAP_LIGHT") != nullptr;
    const double width = widthFrom(std::getenv("SNAP_W"));
    // Captured by value, as the timer fires after the caller's arguments may be gone. The
    // appearance is applied before snapshot because colours are read from the theme at the moment
    // of painting.
    QTimer::singleShot(300, qApp, [board, mode, path, light, width] {
        if (applier()) {
            applier()(light);
        } else {
            Theme::applyAppearance(light ? Theme::Choice::Light : Theme::Choice::Dark);
        }
        KMAccess::fakeMissing = mode == "noperm";
        KMAccess::State granted;
        granted.granted = true;
        KMAccess::shared().assume(granted);
        KeymapUI::shared().snapshot(board, mode, path, width);
    });
    return true;
}

}  // namespace KMSnapshot

void KeymapUI::snapshot(std::shared_ptr<const Board> board, const std::string& mode,
                        const std::string& path, double width) {
    const auto finish = [path](bool ok, const std::string& why = "") {
        if (!ok) {
            std::cerr << "改键截图没写成 " << path << (why.empty() ? "" : ":" + why) << std::endl;
        }
        QCoreApplication::exit(ok ? 0 : 1);
    };
    // The panel modes finish here without building the main window. A mode name not matched
    // anywhere below is drawn as the main window on its base layer.
    if (mode == "macro" || mode == "macroempty") return finish(macroSnapshot(path, false));
    if (mode == "keytab") return finish(macroSnapshot(path, true));
    if (mode == "picker") return finish(pickerSnapshot(path, false));
    if (mode == "actions") return finish(pickerSnapshot(path, true));
    if (mode == "recommend") return finish(recommendSnapshot(path));
    if (mode == "cheat") return finish(cheatSnapshot(path));
    if (mode == "macropage") return finish(macroPageSnapshot(path));

    if (!win_) build();
    win_->setAttribute(Qt::WA_DontShowOnScreen);
    reloadTargets(board);
    fnLayer_ = mode == "fn" || mode == "rec";
    if (mode == "damaged") {
        // A key-map file of one wrong field, as the window names it once
        // set aside; nothing is read or moved.
        std::filesystem::path copy = KeymapEngine::shared().file();
        // Appends to the file name itself, with no separator, so the copy is named beside the
        // original.
        copy += StoreFile::damagedSuffix();
        notices_.showDamage(StoreFile::Damage{KeymapEngine::shared().file(),
                                              "profiles[0].base[4].usage: 不是数", copy});
    }
    refresh();
    // Runs after the refresh, so the window already shows the board and layer when the layer-key
    // change begins.
    if (mode == "rec") changeLayerKey();
    const auto drawWindow = [this, width, finish, path] {
        win_->resize(int(width), 680);
        win_->show();
        win_->layout()->activate();
        // Refreshed again at the final size, then laid out once more, so the image does not show
        // positions worked out for the earlier size.
        refresh();
        win_->layout()->activate();
        finish(draw(win_, path));
    };
    if (mode != "hard") return drawWindow();
    // The on-board mode, read from the keyboard (a simulated one in
    // developer runs): drawn once the read's result is on screen.
    if (!target_ || !target_->isK99()) return finish(false, "板载模式只有 K99 V3 有");
    setHardMode(true);
    // Set before the read starts, so its end cannot be missed. The program exits from within this
    // callback, once the drawing is done.
    onJobDone = [this, drawWindow] {
        // Clearing onJobDone destroys the running lambda and its captures, so drawWindow is copied
        // to the stack first and only the copy is used afterwards.
        const auto drawNow = drawWindow;
        onJobDone = nullptr;
        drawNow();
    };
    hard_.hardRead();
}

}  // namespace ovik
