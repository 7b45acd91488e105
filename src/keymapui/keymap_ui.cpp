#include "keymapui/keymap_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>

#include "boards/board.h"
#include "boards/keymap_layer_hint.h"
#include "boards/km_keys.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_capture.h"
#include "keymap/km_layout.h"
#include "keymap/km_mapping.h"
#include "keymap/mchose_keymap_flow.h"
#include "keymapui/km_access.h"
#include "keymapui/km_dialogs.h"
#include "keymapui/km_editor.h"
#include "keymapui/km_macro_window.h"
#include "keymapui/km_popover.h"
#include "keymapui/km_widgets.h"
#include "platform/files/store_damage.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/new_badge.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The window itself: closing only hides it, and tells the keymap window.
class KMWindowFrame : public KMBackground {
  public:
    explicit KMWindowFrame(KeymapUI& ui) : ui_(ui) {}

  protected:
    void closeEvent(QCloseEvent* e) override {
        ui_.windowWillClose();
        e->accept();
    }

  private:
    KeymapUI& ui_;
};

KeymapUI& KeymapUI::shared() {
    static KeymapUI* ui = new KeymapUI;
    return *ui;
}

KeymapUI::KeymapUI() = default;

KeymapUI::~KeymapUI() {
    *alive_ = false;
    delete win_.data();
}

QWidget* KeymapUI::owner() const {
    return win_;
}

void KeymapUI::open(std::shared_ptr<const Board> board, bool show) {
    if (!win_) build();
    reloadTargets(std::move(board));
    // What the window says about access is learnt anew at each opening.
    KMAccess::shared().check();
    if (show) {
        // A key-map file that could not be read is named where its mappings
        // would be; shown, the note is seen. Only the note read here: one the
        // writer put in its place meanwhile (the file set aside at the start)
        // stays for the next opening.
        const auto note = StoreFile::unseenDamage(KeymapEngine::damageKey);
        notices_.showDamage(note ? std::optional(note->damage) : KeymapEngine::shared().damage());
        if (note) StoreFile::damageSeen(*note);
        win_->show();
        win_->raise();
        win_->activateWindow();
        // The keyboards present now, looked at away from the GUI thread.
        KeymapEngine::shared().lookAtKeyboards();
    }
}

// --- building ----------------------------------------------------------------

void KeymapUI::build() {
    auto* win = new KMWindowFrame(*this);
    win->setWindowTitle(QStringLiteral("改键"));
    win->setMinimumSize(900, 600);
    win->resize(1000, 660);
    Theme::apply(win);
    win_ = win;

    auto* col = new QVBoxLayout(win);
    // The title bar stands above the content on this desktop, so the column
    // starts as close to the top as it ends at the bottom.
    col->setContentsMargins(24, 18, 24, 18);
    col->setSpacing(12);

    col->addWidget(header_.buildHeader());
    notices_.buildAccessRows(col);
    col->addWidget(layers_.buildLayerCard());
    col->addWidget(hard_.buildHardBar());
    board_ = new KMBoardView;
    board_->onClick = [this](const KeySlot& k, const QRectF& r) { clicked(k, r); };
    col->addWidget(board_);
    col->addWidget(hard_.buildHardLabel());

    col->addWidget(transfer_.buildFoot());
    col->addWidget(notices_.buildInfo());
    col->addStretch(1);

    popover_ = new KMPopover(win);
    cheatPop_ = new KMPopover(win);
    layers_.rebuildHintLegend();

    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        win->move(avail.center() - QPoint(win->width() / 2, win->height() / 2));
    }

    followChanges();
}

void KeymapUI::followChanges() {
    // The window follows every change of the engine, and of what is known
    // about access.
    std::weak_ptr<bool> alive = alive_;
    KeymapEngine::shared().onChange = [this, alive] {
        if (alive.expired()) return;
        // What the window says of access may have changed with the apply (a
        // refusal lifted, keyboards another program holds found by the tap
        // that just started): it looks again while it is shown.
        if (win_ && win_->isVisible()) KMAccess::shared().check();
        refresh();
        // A write answered: the macro library's window says how it went too.
        KMMacroWindow::shared().showWriteProblem();
    };
    KeymapEngine::shared().onKeyboards = [this, alive] {
        if (!alive.expired()) keyboardsListed();
    };
    connect(&KMAccess::shared(), &KMAccess::changed, this, [this] { refresh(); });
    // The Fn-layer hint carries the capture's note, which the tap's answer
    // may change.
    catcher_.onTapSettled([this] { refresh(); });
}

// --- refreshing --------------------------------------------------------------

// What the line under the layer row says: the step under way, or how to
// use the layer shown.
QString KeymapUI::fnHintText(int64_t lk, bool recording, const std::string& layout) {
    QString hint;
    if (detecting_) {
        hint = QStringLiteral(
            "检测键盘模式：请按一下键盘左下角印着 Win（或 ⊞ 视窗图标）的那个键。只看系统收到什么，"
            "不会往键盘写任何东西。按 Esc 取消。");
    } else if (fnLayer_ && recording) {
        hint = QStringLiteral(
            "请按要当 Fn 层键的键：~、CapsLock、右 Ctrl、右 Alt、右 Win、Menu 或其他普通键"
            "（左侧 Ctrl / Alt / Win 和 Shift 不行）。按 Esc 取消。");
        if (const QString note = catcher_.shortcutNote(); !note.isEmpty()) {
            hint += note + QStringLiteral("。");
        }
    } else if (fnLayer_ && lk != 0) {
        hint =
            QStringLiteral("按住 Fn 层键再按其他键，用的是这一层的设置；单独点一下还是原来的键。");
    } else if (fnLayer_) {
        hint = QStringLiteral("Fn 层关着。点「打开」选一个层键。");
    } else {
        hint = QStringLiteral("点键盘上的键来改它。");
        if (layout == "mac") {
            hint += QStringLiteral(
                "现在按 Mac 模式标修饰键（大字是系统收到的，角上小字是键帽上印的）。");
        }
    }
    return hint;
}

void KeymapUI::refresh() {
    if (!target_ || !win_) return;
    const KeymapEngine& engine = KeymapEngine::shared();
    const KMConfig& cfg = engine.config();
    header_.enableSw()->setOn(cfg.enabled);
    const size_t macros = cfg.macros ? cfg.macros->size() : 0;
    header_.macroB()->setTitle(QStringLiteral("宏 · ") + QString::number(macros));
    {
        const QSignalBlocker quiet(layers_.hintBox());
        layers_.hintBox()->setChecked(KeymapLayerHint::enabled());
    }
    layers_.hintBox()->setVisible(fnLayer_);
    layers_.hintLegend()->setVisible(fnLayer_);
    layers_.layerCard()->setVisible(!hardMode_);
    transfer_.softFoot()->setVisible(!hardMode_);
    hard_.hardBar()->setVisible(hardMode_);
    hard_.hardL()->setVisible(hardMode_);
    layers_.layerSeg()->setSelectedSegment(fnLayer_ ? 1 : 0);
    const auto prof = engine.profile(target_->id);
    // A keyboard with nothing stored has nothing to reset: said, not a
    // click that does nothing.
    if (PillButton* reset = transfer_.footButton(QStringLiteral("这块键盘全部还原"))) {
        reset->setEnabled(prof.has_value());
        reset->setToolTip(prof ? QString() : QStringLiteral("这块键盘还没有改键"));
    }
    const std::string layout = KMLayout::mode(prof ? &*prof : nullptr);
    header_.layoutSeg()->setSelectedSegment(layout == "win" ? 1 : 0);
    header_.layoutSeg()->setVisible(!hardMode_);
    header_.detectB()->setTitle(detecting_ ? QStringLiteral("取消检测") : QStringLiteral("检测"));
    header_.detectB()->setVisible(!hardMode_);

    // The Fn-layer key row.
    const int64_t lk = currentLayerKey();
    const bool recording = catcher_.active() && !detecting_;
    layers_.fnRow()->setVisible(fnLayer_);
    if (recording != layers_.layerKeyL()->recording()) {
        layers_.layerKeyL()->setRecording(recording);
    }
    layers_.layerKeyL()->setTitle(lk != 0 ? qs(KMKeys::name(lk)) : QStringLiteral("没开"));
    layers_.layerKeyB()->setTitle(recording ? QStringLiteral("取消")
                                  : lk != 0 ? QStringLiteral("更换")
                                            : QStringLiteral("打开"));
    layers_.offB()->setVisible(lk != 0 && !recording);
    layers_.recB()->setVisible(!recording);
    layers_.cheatB()->setVisible(lk != 0 && !recording);

    layers_.fnHint()->setText(fnHintText(lk, recording, layout));

    notices_.refreshAccessAndWarnings(remapperKeyboards_);
    if (hardMode_) {
        hard_.refreshHardCaps();
    } else {
        refreshSoftCaps(lk);
    }

    notices_.refreshInfo();
    board_->reload();
}

// --- the window's own actions ------------------------------------------------

void KeymapUI::windowWillClose() {
    if (catcher_.active()) {
        catcher_.stop();
        detecting_ = false;
    }
    if (popover_) popover_->performClose();
    if (cheatPop_) cheatPop_->performClose();
    KMHotkeys::shared().forceRestore();
}

void KeymapUI::show(KMEditor* editor, const QRectF& rect) {
    QPointer<KMPopover> pop(popover_);
    editor->closer = [pop] {
        if (pop) pop->performClose();
    };
    editor->sticky = [pop](bool on) {
        if (pop) pop->setTransient(!on);
    };
    popover_->setTransient(true);
    popover_->setContent(editor);
    popover_->showRelativeTo(rect, board_);
}

KMEditor* KeymapUI::editor() const {
    return popover_ && popover_->shown() ? qobject_cast<KMEditor*>(popover_->content()) : nullptr;
}

void KeymapUI::setLayerForSnapshot(bool fn) {
    fnLayer_ = fn;
    refresh();
}

}  // namespace ovik
