/*
 * Edits a working action, act_, and turns the selected tab's controls into one Result. The
 * constructor fills act_ from the current action or the on-board entry, makes the controls and
 * copies act_ into them. Changing tabs stops a running capture, then build() empties the body and
 * moves the needed controls into it, so their values survive the switch. Captures, pickers and the
 * file dialog answer later and write into the controls or act_. okTapped() reads them, closes the
 * editor and calls onDone_; cancelling closes without a call.
 */
#include "keymapui/km_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "boards/km_keys.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_macro_chips.h"
#include "keymap/km_ovik.h"
#include "keymap/km_tables.h"
#include "keymapui/km_access.h"
#include "keymapui/km_dialogs.h"
#include "keymapui/km_macro_pickers.h"
#include "keymapui/km_pickers.h"
#include "keymapui/km_popover.h"
#include "keymapui/km_widgets.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/opts_controls.h"
#include "ui/scroll_views.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// `id` is also the type stored in the KMAction, and the constructor finds the first tab by
// comparing the two, so renaming an id changes what is saved. `hard` marks the tabs that hard mode
// offers too.
struct TabDef {
    const char* id;
    const char* label;
    bool hard;
};
constexpr TabDef kTabs[] = {
    {"key", "普通键", true},    {"combo", "组合键", true},  {"media", "媒体键", true},
    {"macro", "宏", false},     {"app", "打开应用", false}, {"ovik", "Ovik 功能", false},
    {"disable", "禁用", false},
};

// `id` becomes the check box's object name and is compared with the names in KMAction::mods, so it
// must be spelled as in mods() and maskOf().
struct ModBox {
    const char* id;
    const char* title;
};
constexpr ModBox kModBoxes[] = {
    {"ctrl", "Ctrl"},
    {"shift", "Shift ⇧"},
    {"alt", "Alt"},
    {"cmd", "Win ⊞"},
};

// A wrapping note. 488 is the editor's fixed width of 520 less the two 16 margins; change them
// together.
ThemedLabel* hint(const QString& text, Theme::Color color = Theme::secondaryLabel()) {
    auto* l = kmLabel(text, std::move(color), 12, QFont::Normal, true);
    l->setMaximumWidth(488);
    return l;
}

// Lays the views out from the left. The new widget becomes their parent and would delete them with
// itself, which is why clearBody() takes the lasting controls back first.
QWidget* row(std::initializer_list<QWidget*> views) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    for (QWidget* v : views) h->addWidget(v);
    h->addStretch(1);
    return w;
}

}  // namespace

// --- the on-board entry helpers ----------------------------------------------

std::optional<int64_t> KMEditor::modUsage(uint8_t byte) {
    // Just one bit may be set: 0x02 gives 0xE1, while 0 and 0x03 give nothing.
    for (int i = 0; i < 8; ++i) {
        if (byte == (1u << i)) return 0xE0 + i;
    }
    return std::nullopt;
}

// Each mask covers a left bit and its right twin four places higher, so 0x01 and 0x10 both read as
// "ctrl" and the side is not kept. 0x21 gives ctrl and shift.
std::vector<std::string> KMEditor::mods(uint8_t byte) {
    std::vector<std::string> out;
    if (byte & 0x11) out.push_back("ctrl");
    if (byte & 0x22) out.push_back("shift");
    if (byte & 0x44) out.push_back("alt");
    if (byte & 0x88) out.push_back("cmd");
    return out;
}

// Names other than these four add no bit. Together with mods(), a right-hand 0x10 comes back as
// the left-hand 0x01.
uint8_t KMEditor::maskOf(const std::vector<std::string>& names) {
    uint8_t m = 0;
    for (const std::string& n : names) {
        if (n == "ctrl") m |= 0x01;
        if (n == "shift") m |= 0x02;
        if (n == "alt") m |= 0x04;
        if (n == "cmd") m |= 0x08;
    }
    return m;
}

// A modifier on its own is stored as its bit, with no key code: 0xE1 gives 1 << 1 = 0x02, and 0xE4
// gives 0x10, so here the side is kept. The shift relies on isModifier() accepting nothing outside
// 0xE0 to 0xE7. With names present, even a modifier goes in as the key.
MKKey KMEditor::hardKey(int64_t usage, const std::vector<std::string>& names) {
    if (!KMKeys::isModifier(usage) || !names.empty()) {
        return MKKey::key(int(usage), maskOf(names));
    }
    return MKKey{0x10, uint8_t(1u << (usage - 0xE0)), 0};
}

// The codes serve as the media box's item data: showCurrent() looks an entry up by its code and
// okTapped() writes the code back.
const std::vector<KMEditor::Media>& KMEditor::hardMedia() {
    static const std::vector<Media> m = {
        {0xCD, "播放 / 暂停"}, {0xB5, "下一首"}, {0xB6, "上一首"}, {0xB7, "停止"},
        {0xE9, "音量 +"},      {0xEA, "音量 -"}, {0xE2, "静音"},
    };
    return m;
}

// The way back from hardKey() and the media entries to a KMAction, so that the same tabs can show
// an on-board entry.
KMAction KMEditor::fromHard(const MKKey& k, const std::optional<KMAction>& current) {
    KMAction a;
    if (k.type == 0x10) {
        a.mods = mods(k.code1);
        // With one half empty it is a plain key: code1 0x02 with code2 0 opens as key 0xE1.
        // Several bits without a key, such as 0x03, leave the usage unset, so the field starts
        // without one. code1 0x01 with code2 0x04 has both halves and opens as a combination, ctrl
        // plus usage 0x04.
        if (k.code1 == 0 || k.code2 == 0) {
            a.type = "key";
            if (k.code2 != 0) {
                a.usage = k.code2;
            } else if (const auto u = modUsage(k.code1)) {
                a.usage = *u;
            }
        } else {
            a.type = "combo";
            a.usage = k.code2;
        }
        return a;
    }
    if (k.type == 0x30) {
        a.type = "media";
        // Low byte first, kept as decimal text: 0xCD and 0 become "205", which showCurrent()
        // parses back.
        a.media = std::to_string(int(k.code1) + 256 * int(k.code2));
        return a;
    }
    // Any other entry type has no tab of its own: the soft action, if given, is shown instead,
    // else an empty key.
    if (current) return *current;
    a.type = "key";
    return a;
}

// --- creation and layout -----------------------------------------------------

KMEditor::KMEditor(Mode mode, const std::string& source, std::optional<int64_t> sourceUsage,
                   std::optional<KMAction> current, std::optional<MKKey> hardCurrent,
                   std::function<void(const Result&)> onDone, KMCaptureHub* hub, QWidget* parent)
    : QWidget(parent),
      mode_(mode),
      srcName_(source),
      srcUsage_(sourceUsage),
      onDone_(std::move(onDone)),
      catcher_(hub) {
    // The tap answers a capture's start later: the note follows it.
    catcher_.onTapSettled([this] {
        // Both fields are null until makeTabControls() has run, so this must not be called before
        // then.
        if (keyPop_->recording()) showRecNote("key");
        if (comboPop_->recording()) showRecNote("combo");
    });
    if (current) {
        act_ = *current;
    } else {
        act_.type = "key";
    }
    if (mode_.hard && hardCurrent) act_ = fromHard(*hardCurrent, current);
    // A default for the lighting tab, replaced in makeTabControls() when the action names a known
    // command. The list must not be empty.
    ovikSel_ = KMOvik::list().front().id;
    QStringList labels;
    // Ids and labels grow in step, because the segment index is used as the index into tabIDs_.
    for (const TabDef& t : kTabs) {
        if (mode_.hard && !t.hard) continue;
        tabIDs_.push_back(t.id);
        labels << QString::fromUtf8(t.label);
    }

    // The order matters: the frame makes tabs_, body_ and warn_, then come the controls, then
    // their values, and build() needs all of these.
    layOutFrame(labels);
    makeTabControls();
    showCurrent();
    build();
}

// The editor's column: the title, the tabs, the tab's body, the warning
// line and the buttons.
void KMEditor::layOutFrame(const QStringList& labels) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 14);
    col->setSpacing(12);
    col->addWidget(kmLabel(QStringLiteral("「") + qs(srcName_) + QStringLiteral("」改成"),
                           Theme::label(), 14, QFont::Bold));
    tabs_ = new SegmentedRow(labels);
    const auto at = std::find(tabIDs_.begin(), tabIDs_.end(), act_.type);
    // An action type this mode has no tab for opens on the first tab.
    tabs_->setSelected(at == tabIDs_.end() ? 0 : int(at - tabIDs_.begin()));
    // As in selectTab(): the capture ends before the body changes, so a late key press can't land
    // in a field of the tab just left.
    connect(tabs_, &SegmentedRow::picked, this, [this](int) {
        catcher_.stop();
        resetRecUI();
        build();
    });
    col->addWidget(tabs_);
    body_ = new QWidget;
    bodyL_ = new QVBoxLayout(body_);
    bodyL_->setContentsMargins(0, 0, 0, 0);
    bodyL_->setSpacing(10);
    col->addWidget(body_);
    warn_ = kmLabel({}, Theme::systemOrange(), 11.5, QFont::Normal, true);
    warn_->setMaximumWidth(488);
    col->addWidget(warn_);

    auto* reset = new PillButton(QStringLiteral("恢复默认"));
    reset->onClick = [this] { resetTapped(); };
    auto* cancel = new PillButton(QStringLiteral("取消"));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel->onClick = [this] { cancelTapped(); };
    auto* ok = new PillButton(QStringLiteral("确定"));
    ok->setFilled(true);
    ok->setShortcut(QKeySequence(Qt::Key_Return));
    ok->onClick = [this] { okTapped(); };
    auto* setLayer = new PillButton(QStringLiteral("设为 Fn 层键"));
    setLayer->setObjectName(QStringLiteral("kmSetLayer"));
    setLayer->onClick = [this] { setLayerTapped(); };
    // Stays hidden until a host has set onSetLayerKey; build() and showEvent() find the button by
    // its object name and decide again.
    setLayer->hide();
    auto* buttons = new QWidget;
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(8);
    bl->addWidget(reset);
    bl->addWidget(setLayer);
    bl->addStretch(1);
    bl->addWidget(cancel);
    bl->addWidget(ok);
    col->addWidget(buttons);
    setFixedWidth(520);
}

// The controls the tabs' bodies take in and hand back as they switch; kept
// hidden while no tab shows them.
void KMEditor::makeTabControls() {
    keyPop_ = new KMKeyField(this);
    comboPop_ = new KMKeyField(this);
    keyPop_->onClick = [this] { recKey(); };
    comboPop_->onClick = [this] { recCombo(); };
    mediaPop_ = new QComboBox(this);
    // The item data differs by mode: the code itself in hard mode, an index into KMMedia::list()
    // in soft mode. showCurrent() and okTapped() must read it the same way.
    if (mode_.hard) {
        for (const Media& m : hardMedia()) mediaPop_->addItem(QString::fromUtf8(m.title), m.code);
    } else {
        const auto& list = KMMedia::list();
        for (size_t i = 0; i < list.size(); ++i) mediaPop_->addItem(qs(list[i].title), int(i));
    }
    ovikPop_ = new KMMenuButton(this);
    if (act_.type == "ovik" && act_.action) {
        for (const auto& r : KMOvik::list()) {
            if (r.id == *act_.action) ovikSel_ = r.id;
        }
    }
    // The button holds a single item, the chosen command's title; the full list opens in the
    // pop-over through onOpen.
    ovikPop_->setItems({qs(KMOvik::title(ovikSel_))});
    ovikPop_->setSelected(0);
    ovikPop_->onOpen = [this] { openActionList(); };
    for (const ModBox& m : kModBoxes) {
        auto* box = new QCheckBox(QString::fromUtf8(m.title), this);
        box->setObjectName(QString::fromUtf8(m.id));
        box->setFocusPolicy(Qt::NoFocus);
        modBoxes_.push_back(box);
    }
    recB_ = new PillButton(QStringLiteral("按一下要的键"), this);
    recB_->setFilled(true);
    recB_->onClick = [this] { recKey(); };
    comboRecB_ = new PillButton(QStringLiteral("录制组合键"), this);
    comboRecB_->onClick = [this] { recCombo(); };
    recNote_ = kmLabel({}, Theme::secondaryLabel(), 11.5);
    recNote_->setParent(this);
    recNote_->hide();
    appL_ = kmLabel({}, Theme::secondaryLabel(), 12);
    appL_->setParent(this);
    pickPop_ = new KMPopover(this);
    // Every control that build() moves into a body has to be listed here. One left out would be
    // deleted with its row at the next tab change, leaving its member pointing at nothing valid.
    kept_ = {keyPop_, comboPop_, mediaPop_, ovikPop_, recB_, comboRecB_, recNote_, appL_};
    for (QCheckBox* b : modBoxes_) kept_.push_back(b);
    for (QWidget* w : kept_) w->hide();
}

// The controls set to the action being edited.
void KMEditor::showCurrent() {
    // Both fields get the key, so changing from a plain key to a combination starts with the same
    // one.
    if (act_.usage) {
        keyPop_->setUsage(*act_.usage);
        comboPop_->setUsage(*act_.usage);
    }
    const std::vector<std::string> held = act_.mods.value_or(std::vector<std::string>{});
    for (QCheckBox* b : modBoxes_) {
        const std::string id = b->objectName().toStdString();
        b->setChecked(std::find(held.begin(), held.end(), id) != held.end());
    }
    if (act_.type == "media" && act_.media) {
        if (mode_.hard) {
            bool ok = false;
            const int code = qs(*act_.media).toInt(&ok);
            // A text that is no number is searched as 0, which hardMedia() doesn't hold. Not found
            // leaves the box on its first item.
            const int i = mediaPop_->findData(ok ? code : 0);
            if (i >= 0) mediaPop_->setCurrentIndex(i);
        } else {
            const auto& list = KMMedia::list();
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i].id == *act_.media) mediaPop_->setCurrentIndex(int(i));
            }
        }
    }
}

KMEditor::~KMEditor() {
    // Ends a running capture while the fields its callbacks write to still exist.
    catcher_.stop();
}

std::string KMEditor::tab() const {
    // No selection counts as the first tab, and so does an index past the end, so callers get an
    // id from tabIDs_ in every case.
    const int i = std::max(0, tabs_->selected());
    return i < int(tabIDs_.size()) ? tabIDs_[size_t(i)] : tabIDs_.front();
}

void KMEditor::selectTab(const std::string& id) {
    const auto at = std::find(tabIDs_.begin(), tabIDs_.end(), id);
    // An id this mode doesn't offer, such as "macro" in hard mode, changes nothing.
    if (at == tabIDs_.end()) return;
    tabs_->setSelected(int(at - tabIDs_.begin()));
    catcher_.stop();
    resetRecUI();
    build();
}

PillButton* KMEditor::button(const QString& title) const {
    for (PillButton* b : findChildren<PillButton*>()) {
        // Compares the title as it reads at the moment: during a capture the record button is
        // found as "取消", not under its usual title.
        if (b->text() == title && !b->isHidden()) return b;
    }
    return nullptr;
}

void KMEditor::clearBody() {
    // The controls that live from one tab to the next go back to the
    // editor before the rows holding them go.
    for (QWidget* w : kept_) {
        w->hide();
        w->setParent(this);
    }
    // Deletes the row widgets together with what is still inside them. recNote_ lies directly in
    // this layout, but its new parent has already taken it out, so the loop doesn't meet it.
    while (QLayoutItem* item = bodyL_->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
    // The pickers were part of the body and are gone now; okTapped() relies on null to tell that
    // they are absent.
    macroPicker_ = nullptr;
    repeatPicker_ = nullptr;
}

void KMEditor::build() {
    clearBody();
    const std::string id = tab();
    // The field is captured by pointer, which holds because keyPop_ and comboPop_ outlive the row
    // the button sits in.
    const auto listButton = [this](KMKeyField* field) {
        return new KMTextButton(QStringLiteral("从列表选…"), [this, field] { openKeyList(field); });
    };
    if (id == "key") {
        bodyL_->addWidget(row({keyPop_, recB_, listButton(keyPop_)}));
        bodyL_->addWidget(recNote_);
        bodyL_->addWidget(hint(QStringLiteral(
            "点「按一下要的键」再按键盘上的键（单独按修饰键也行）；找不到就点「从列表选…」，"
            "可以搜 f5、num、ctrl、方向、空格。")));
        // clearBody() hid the control explicitly, and a new parent doesn't undo that, so each tab
        // shows its own controls again.
        keyPop_->show();
        recB_->show();
    } else if (id == "combo") {
        auto* boxes = new QWidget;
        auto* bl = new QHBoxLayout(boxes);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(8);
        for (QCheckBox* b : modBoxes_) {
            bl->addWidget(b);
            b->show();
        }
        bl->addStretch(1);
        bodyL_->addWidget(boxes);
        auto* plus = kmLabel(QStringLiteral("+"), Theme::label(), 13, QFont::DemiBold);
        bodyL_->addWidget(row({plus, comboPop_, comboRecB_, listButton(comboPop_)}));
        bodyL_->addWidget(recNote_);
        bodyL_->addWidget(hint(
            QStringLiteral("点「录制组合键」后直接按整组键，比如 Ctrl+Shift+4。按 Esc 取消。")));
        comboPop_->show();
        comboRecB_->show();
    } else if (id == "media") {
        bodyL_->addWidget(row({mediaPop_}));
        mediaPop_->show();
    } else if (id == "macro") {
        macroPicker_ = new KMMacroPicker(act_.macroId);
        // The callback is copied first because close() runs the host's code, which may take the
        // editor away; after it, only the local copy is used.
        macroPicker_->onNew = [this] {
            // The editor goes first; its owner opens the library for the key.
            const auto onNew = onNewMacro;
            close();
            if (onNew) onNew();
        };
        bodyL_->addWidget(macroPicker_);
        const auto& macros = KeymapEngine::shared().config().macros;
        // With no macros there is nothing to repeat: repeatPicker_ stays null and okTapped()
        // leaves `repeat` unset.
        if (macros && !macros->empty()) {
            repeatPicker_ = new KMRepeatPicker(act_.repeat);
            bodyL_->addWidget(repeatPicker_);
        }
        bodyL_->addWidget(
            hint(QStringLiteral("宏在「宏」页面里录和管理，同一个宏可以绑到多个键。")));
    } else if (id == "app") {
        auto* pick = new PillButton(QStringLiteral("选择应用…"));
        pick->onClick = [this] { pickApp(); };
        appL_->setText(act_.path ? QFileInfo(qs(*act_.path)).fileName() : QStringLiteral("还没选"));
        bodyL_->addWidget(row({pick, appL_}));
        appL_->show();
    } else if (id == "ovik") {
        bodyL_->addWidget(row({ovikPop_}));
        bodyL_->addWidget(hint(QStringLiteral(
            "按这个键直接调灯效:切换收藏的灯效、亮度、饱和度、速度、暂停 / 继续、叠加、音乐律动。"
            "调的是按键所在的这块键盘(找不到就调当前在用的),右上角会弹出提示。放在 Ovik Fn "
            "层里最顺手。")));
        ovikPop_->show();
    } else if (id == "disable") {
        bodyL_->addWidget(hint(QStringLiteral("这个键按下去什么都不发。"), Theme::label()));
    }
    buildWarnings();
    if (auto* b = findChild<PillButton*>(QStringLiteral("kmSetLayer"))) {
        b->setVisible(static_cast<bool>(onSetLayerKey));
    }
    // The tabs differ in height. The layout is brought up to date first so that adjustSize()
    // measures the new body, and then the window around the editor follows.
    layout()->activate();
    adjustSize();
    if (QWidget* top = window(); top != this) top->adjustSize();
}

void KMEditor::buildWarnings() {
    QStringList w;
    // Hard mode gets just the note on saving to the board; the access and Fn layer lines concern
    // soft mode.
    if (mode_.hard) {
        w << QStringLiteral("会写进键盘的板载配置(点窗口下面的「保存到键盘」才真正写)。");
    } else {
        // Every mapping goes through the taken-over keyboards here, plain
        // keys on the default layer too.
        if (kmAccessMissing()) {
            w << QStringLiteral(
                "Ovik 还不能接管键盘(窗口顶部有原因和办法),在那之前这个键保持原样。");
        }
        if (mode_.layerFn) {
            w << QStringLiteral("Fn 层：按住层键再按这个键时生效；修饰键可以一起按。");
        }
    }
    warn_->setText(w.join(QLatin1Char('\n')));
    // Hidden when empty, so that the column leaves no gap for it. warnings() reads that state
    // through isHidden(), which also works before the editor itself is on screen.
    warn_->setVisible(!w.isEmpty());
}

QString KMEditor::warnings() const {
    return warn_->isHidden() ? QString() : warn_->text();
}

void KMEditor::showEvent(QShowEvent* e) {
    // The host sets its callbacks after making the editor.
    if (auto* b = findChild<PillButton*>(QStringLiteral("kmSetLayer"))) {
        b->setVisible(static_cast<bool>(onSetLayerKey));
    }
    QWidget::showEvent(e);
}

void KMEditor::hideEvent(QHideEvent* e) {
    // A capture must not go on taking keys for an editor nobody sees.
    catcher_.stop();
    resetRecUI();
    QWidget::hideEvent(e);
}

// Puts both tabs' recording state back, whichever was active. It doesn't stop the catcher: callers
// do that first where a capture may still be running. The geometry updates are needed because the
// button texts differ in width.
void KMEditor::resetRecUI() {
    keyPop_->setRecording(false);
    comboPop_->setRecording(false);
    comboRecB_->setText(QStringLiteral("录制组合键"));
    recB_->setText(QStringLiteral("按一下要的键"));
    comboRecB_->updateGeometry();
    recB_->updateGeometry();
    recNote_->hide();
}

// --- capture and lists ---------------------------------------------------------

void KMEditor::recKey() {
    // The button works as a toggle: a second press during a capture cancels it.
    if (keyPop_->recording()) {
        catcher_.stop();
        resetRecUI();
        return;
    }
    resetRecUI();
    keyPop_->setRecording(true);
    recB_->setText(QStringLiteral("取消"));
    recB_->updateGeometry();
    // The capture answers later, when the editor may be gone, so the callbacks hold a guarded
    // pointer. The first stores the key and ignores the modifier names; the second just restores
    // the controls.
    QPointer<KMEditor> self(this);
    catcher_.start(
        KMCapture::Mode::single, "按一下要的键",
        [self](int64_t usage, const std::vector<std::string>&) {
            if (!self) return;
            self->keyPop_->setUsage(usage);
            self->resetRecUI();
        },
        [self] {
            if (self) self->resetRecUI();
        });
    // Asked after start(), since the note describes the running capture; if the answer changes
    // later, onTapSettled brings it up to date.
    showRecNote("key");
}

void KMEditor::showRecNote(const std::string& on) {
    // What the running capture does to the desktop's shortcuts, under the
    // tab that records.
    const QString note = catcher_.shortcutNote();
    recNote_->setText(note);
    // Both tabs share the one label, so it shows only while the tab that records is the selected
    // one.
    recNote_->setVisible(!note.isEmpty() && tab() == on);
}

void KMEditor::recCombo() {
    if (comboPop_->recording()) {
        catcher_.stop();
        resetRecUI();
        return;
    }
    resetRecUI();
    comboPop_->setRecording(true);
    comboRecB_->setText(QStringLiteral("取消"));
    comboRecB_->updateGeometry();
    QPointer<KMEditor> self(this);
    catcher_.start(
        KMCapture::Mode::combo, "录制组合键",
        [self](int64_t usage, const std::vector<std::string>& names) {
            if (!self) return;
            self->comboPop_->setUsage(usage);
            // Each box is set either way, so ticks from before don't mix in: with ctrl ticked,
            // capturing shift plus a key leaves shift alone ticked.
            for (QCheckBox* b : self->modBoxes_) {
                const std::string id = b->objectName().toStdString();
                b->setChecked(std::find(names.begin(), names.end(), id) != names.end());
            }
            self->resetRecUI();
        },
        [self] {
            if (self) self->resetRecUI();
        });
    showRecNote("combo");
}

// Serves both key fields through the shared pop-over. The field and pop-over are guarded, and the
// usage is stored before the pop-over is told to close.
void KMEditor::openKeyList(KMKeyField* field) {
    auto* picker = new KMKeyPicker(field->usage());
    QPointer<KMKeyField> f(field);
    QPointer<KMPopover> pop(pickPop_);
    picker->onPick = [f, pop](int64_t usage) {
        if (f) f->setUsage(usage);
        if (pop) pop->performClose();
    };
    pickPop_->setContent(picker);
    pickPop_->setTransient(true);
    pickPop_->showRelativeTo(field->rect(), field);
}

void KMEditor::openActionList() {
    // boardId is read at opening time, so the host can set it after constructing the editor.
    auto* picker = new KMActionPicker(ovikSel_, boardId);
    QPointer<KMEditor> self(this);
    picker->onPick = [self](const std::string& id) {
        if (!self) return;
        self->ovikSel_ = id;
        self->ovikPop_->setItems({qs(KMOvik::title(id))});
        self->ovikPop_->setSelected(0);
        self->pickPop_->performClose();
    };
    pickPop_->setContent(picker);
    pickPop_->setTransient(true);
    pickPop_->showRelativeTo(ovikPop_->rect(), ovikPop_);
}

void KMEditor::pickApp() {
    // Tells the host that a dialog is open; the finished handler takes it back whether a file was
    // chosen or not, so each true is followed by a false while the editor lives.
    if (sticky) sticky(true);
    auto* dlg = new QFileDialog(window(), QStringLiteral("选择应用"),
                                appDir_.isEmpty() ? QStringLiteral("/usr/bin") : appDir_);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setObjectName(QStringLiteral("kmAppDialog"));
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setFileMode(QFileDialog::ExistingFile);
    dlg->setFilter(QDir::AllDirs | QDir::Executable | QDir::Files | QDir::NoDotAndDotDot);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    QPointer<KMEditor> self(this);
    connect(dlg, &QFileDialog::finished, this, [self, dlg](int result) {
        if (!self) return;
        const QStringList files = dlg->selectedFiles();
        // Cancelling keeps the earlier path. The full path goes into act_, from where okTapped()
        // takes it, while the label shows the file name alone. The next dialog starts in the
        // chosen file's folder.
        if (result == QDialog::Accepted && !files.isEmpty()) {
            self->act_.path = files.front().toStdString();
            self->appDir_ = QFileInfo(files.front()).absolutePath();
            self->appL_->setText(QFileInfo(files.front()).fileName());
        }
        if (self->sticky) self->sticky(false);
    });
    dlg->open();
}

// --- the buttons ---------------------------------------------------------------

std::vector<std::string> KMEditor::checkedMods() const {
    // The names come in the order of the boxes, ctrl, shift, alt, cmd, not in the order they were
    // pressed or ticked.
    std::vector<std::string> out;
    for (QCheckBox* b : modBoxes_) {
        if (b->isChecked()) out.push_back(b->objectName().toStdString());
    }
    return out;
}

void KMEditor::close() {
    if (closer) {
        // Runs a copy, so that the host may clear or replace `closer` during the call.
        const auto f = closer;
        f();
    }
}

// Reads the selected tab alone; values left in other tabs don't count. Incomplete input beeps and
// returns before close(), so the editor stays open with everything as it was.
void KMEditor::okTapped() {
    const std::string id = tab();
    const std::vector<std::string> names = checkedMods();
    Result r;
    if (mode_.hard) {
        if (id == "key") {
            if (!keyPop_->usage()) return KMDialogs::beep();
            // No names are passed, even if boxes are ticked on the combination tab. A lone
            // modifier therefore becomes its own bit in hardKey().
            r.hard = hardKey(*keyPop_->usage(), {});
        } else if (id == "combo") {
            if (names.empty() || !comboPop_->usage()) return KMDialogs::beep();
            r.hard = hardKey(*comboPop_->usage(), names);
        } else {
            // The one hard-mode tab left is media; the mask keeps the code within its two bytes.
            r.hard = MKKey::media(mediaPop_->currentData().toInt() & 0xFFFF);
        }
    } else {
        KMAction a;
        a.type = id;
        if (id == "key") {
            if (!keyPop_->usage()) return KMDialogs::beep();
            a.usage = keyPop_->usage();
        } else if (id == "combo") {
            if (names.empty() || !comboPop_->usage()) return KMDialogs::beep();
            a.usage = comboPop_->usage();
            a.mods = names;
        } else if (id == "media") {
            // The index is held inside the list: with 7 entries, 9 would become 6 and a missing
            // value 0. The list itself must not be empty.
            const int tag = std::max(0, mediaPop_->currentData().toInt());
            const auto& list = KMMedia::list();
            a.media = list[size_t(std::min<size_t>(size_t(tag), list.size() - 1))].id;
        } else if (id == "macro") {
            if (!macroPicker_ || macroPicker_->rows().empty() || !macroPicker_->selectedID) {
                return KMDialogs::beep();
            }
            a.macroId = macroPicker_->selectedID;
            if (repeatPicker_) a.repeat = repeatPicker_->value();
        } else if (id == "app") {
            if (!act_.path) return KMDialogs::beep();
            a.path = act_.path;
        } else if (id == "ovik") {
            // "disable" has no branch, as its type says it all.
            a.action = ovikSel_;
        }
        r.action = a;
    }
    // The editor closes before the answer goes out, so whatever onDone_ opens doesn't compete with
    // it. onDone_ is a member read after close(), so `closer` must leave this object alive until
    // the handler returns; the same goes for resetTapped() and setLayerTapped().
    close();
    if (onDone_) onDone_(r);
}

void KMEditor::resetTapped() {
    close();
    Result r;
    // Just the flag is set; `action` and `hard` stay empty, which tells the receiver to drop the
    // mapping rather than store one.
    r.reset = true;
    if (onDone_) onDone_(r);
}

void KMEditor::cancelTapped() {
    close();
}

void KMEditor::setLayerTapped() {
    close();
    if (onSetLayerKey) onSetLayerKey();
}

}  // namespace ovik
