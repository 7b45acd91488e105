// The zoned-effect editor's core: opening, the state it keeps while the user
// works on one definition, undo, the refresh of every area of the window,
// the effect grid's sections, and the live preview.
#include "zonesui/custom_fx_editor.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "boards/key_map.h"
#include "zones/custom_fx_store.h"
#include "zones/zone_core.h"
#include "zonesui/cfx_label.h"
#include "zonesui/zone_views.h"
#include "effects/ambient_groups.h"
#include "effects/color_routines.h"
#include "effects/effect_families.h"
#include "effects/effect_variants.h"
#include "effects/render_context.h"
#include "light_show/light_show_store.h"
#include "platform/threads/clock.h"
#include "platform/files/store_damage.h"
#include "presets/preset_rules.h"
#include "ui/buttons.h"
#include "ui/cat_tabs_view.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Raw pointers in order of creation. The constructor adds and the destructor removes, so none
// outlives its editor.
std::vector<CustomFxEditor*>& registry() {
    static std::vector<CustomFxEditor*> open;
    return open;
}

// The board key as the zone logic knows it.
CustomDef::KeyId keyId(const KeySlot& k) {
    return ZoneCore::id(ZKey{k.slot, k.code, k.name});
}

// Clamps each channel first, so 1.3 becomes full brightness instead of leaving the range 0 to 1.
QColor qcolor(const Rgb& c) {
    return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                            float(std::clamp(c.b, 0.0, 1.0)), 1.0f);
}

// Renders an effect once for the board, its options read under the board's
// prefix (restored afterwards: the main thread renders for other boards too).
Frame renderOnce(const ReactiveEffect& e, double t, const KeySlots& keys,
                 const std::string& prefix) {
    // The prefix is shared state: it is set before either render call and put back after both.
    const std::optional<std::string> before = RenderContext::optPrefix();
    RenderContext::setOptPrefix(prefix);
    Frame f;
    // renderT is preferred where an effect has both; an effect with neither gives an empty frame.
    if (e.renderT) {
        f = e.renderT(t, 1, keys, Transform{});
    } else if (e.render) {
        f = e.render(t, {}, {}, 1, keys);
    }
    RenderContext::setOptPrefix(before);
    return f;
}

}  // namespace

// ---------------------------------------------------------------- opening

CustomFxEditor::CustomFxEditor(Host host, std::optional<CustomDef> def, Env env)
    : host_(std::move(host)), env_(std::move(env)) {
    // A given definition is copied, so edits stay in the editor, and its name is kept in original_
    // to tell which saved entry is being edited. Without one the editor starts from a fresh
    // definition.
    if (def) {
        def_ = *def;
        original_ = def->name;
    } else {
        def_ = newDef(host_.keys, store());
    }
    registry().push_back(this);
}

// The order matters: the editor leaves the registry and stops ticking, then cuts the panel's
// connections and callbacks and clears ui_, and deletes the panel last. Anything the panel sets
// off while it dies thus finds neither this editor nor stale control pointers.
CustomFxEditor::~CustomFxEditor() {
    std::erase(registry(), this);
    if (timer_ != nullptr) timer_->stop();
    if (ui_.panel != nullptr) {
        CfxPanel* panel = ui_.panel;
        QObject::disconnect(panel, nullptr, this, nullptr);
        ui_ = Controls{};
        panel->onClose = nullptr;
        panel->onUndo = nullptr;
        delete panel;
    }
}

CustomFxEditor* CustomFxEditor::open(Host host, const std::optional<std::string>& editing) {
    return open(std::move(host), editing, Env{});
}

CustomFxEditor* CustomFxEditor::open(Host host, const std::optional<std::string>& editing,
                                     Env env) {
    CustomFxStore& st = env.store != nullptr ? *env.store : CustomFxStore::shared();
    // Stays empty when no name is given or the store has no such definition; both cases open a new
    // one.
    std::optional<CustomDef> d;
    if (editing) d = st.def(*editing);
    auto* ed = new CustomFxEditor(std::move(host), std::move(d), std::move(env));
    ed->show();
    return ed;
}

std::vector<CustomFxEditor*> CustomFxEditor::openEditors() {
    std::vector<CustomFxEditor*> out;
    for (CustomFxEditor* e : registry()) {
        // An editor is registered from construction, but counts as open once show() has set the
        // flag.
        if (e->open_) out.push_back(e);
    }
    return out;
}

// The environment may bring its own store and clock; null means the shared store here and the
// system clock in now().
CustomFxStore& CustomFxEditor::store() const {
    return env_.store != nullptr ? *env_.store : CustomFxStore::shared();
}

double CustomFxEditor::now() const {
    return (env_.clock != nullptr ? *env_.clock : platform::Clock::system()).now();
}

CustomDef CustomFxEditor::newDef(const KeySlots& keys, const CustomFxStore& store) {
    CustomDef d;
    d.name = PresetCodec::uniqueName("我的分区灯效", store.names());
    CustomDef::Zone z;
    z.name = "第 1 块";
    const auto& fx = CustomFxStore::zoneEffects();
    // Prefers one fixed effect if the catalogue has it, else takes the first in the catalogue, and
    // leaves the effect empty if the catalogue is empty.
    if (std::any_of(fx.begin(), fx.end(), [](const auto& e) { return e.name == "波浪·彩虹"; })) {
        z.effect = "波浪·彩虹";
    } else if (!fx.empty()) {
        z.effect = fx.front().name;
    }
    d.zones.push_back(z);
    // The zone has to be in the list by now, since assign addresses it by index 0. It takes the
    // keys of the "main" quick set that this board has.
    ZoneCore::assign(d, 0, ZoneCore::quick("main", CustomFxStore::zkeys(keys)), true);
    d.rest = "dim";
    d.restColor = "#000000";
    return d;
}

QColor CustomFxEditor::zoneColor(int zone) {
    return ZoneColors::of(zone);
}

const std::vector<std::string>& CustomFxEditor::newZoneEffects() {
    static const std::vector<std::string> list{"光谱循环", "呼吸·彩虹", "斜向·彩虹", "纯色",
                                               "湖面·极光"};
    return list;
}

// Builds the controls first, because everything after that uses the panel, then starts the tick
// timer and reports a damaged store.
void CustomFxEditor::show() {
    build();
    open_ = true;
    timer_ = new QTimer(this);
    // Integer division gives 33 ms, so about 30 ticks a second.
    timer_->setInterval(1000 / 30);
    connect(timer_, &QTimer::timeout, this, &CustomFxEditor::tick);
    timer_->start();
    CfxPanel* panel = ui_.panel;
    // Centres the panel on the primary screen when the host has no window to go by.
    if (host_.window == nullptr) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            panel->move(area.center() - QPoint(panel->width() / 2, panel->height() / 2));
        }
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
    // A zoned-effect file that could not be read is named at the opening;
    // once shown, the note is seen. Only the note read here: one the
    // store's writer put in its place meanwhile (naming the copy it made)
    // stays for the next opening.
    const auto note = StoreFile::unseenDamage(CustomFxStore::damageKey);
    // An unseen note takes precedence over the damage the store itself holds. The second case has
    // no note to mark as seen, so it is reported again at a later opening for as long as the store
    // still holds it.
    if (note || store().damage()) {
        const StoreFile::Damage d = note ? note->damage : *store().damage();
        std::string line = "⚠︎ 分区灯效文件 " + d.file.string();
        if (d.partial) {
            line += " 里有读不出来的内容：" + d.why;
        } else {
            line += " 读不出来（" + d.why + "）";
        }
        // A copy is named whenever there is one. Without a copy, the warning that nothing can be
        // saved appears for a wholly unreadable file, not for a partly readable one.
        if (d.copy) {
            line += "，原文件另存为 " + d.copy->string();
        } else if (!d.partial) {
            line += "，也没能另存；为了不覆盖它，现在什么都存不进去";
        }
        showMsg(line, true);
        if (note) StoreFile::damageSeen(*note);
    }
    // No text field starts in edit mode.
    panel->setFocus(Qt::OtherFocusReason);
    QPointer<CustomFxEditor> weak(this);
    // Waits for the event loop, since the cells and the viewport may not have their final geometry
    // yet.
    QTimer::singleShot(0, this, [weak] {
        if (weak) weak->scrollFxToSelected();
    });
}

QString CustomFxEditor::message() const {
    return ui_.msgL != nullptr ? ui_.msgL->text() : QString();
}

std::vector<ZoneRow*> CustomFxEditor::zoneRows() const {
    std::vector<ZoneRow*> out;
    if (ui_.zoneList == nullptr) return out;
    for (int i = 0; i < ui_.zoneList->count(); ++i) {
        // The list may hold the "no zones" label instead of rows; the cast skips it.
        if (auto* row = qobject_cast<ZoneRow*>(ui_.zoneList->itemAt(i)->widget())) {
            out.push_back(row);
        }
    }
    return out;
}

void CustomFxEditor::showMsg(const std::string& text, bool warn) {
    // Recorded before the null check, so the flag is right even while there is no label to show
    // the text.
    msgWarn_ = warn;
    if (ui_.msgL == nullptr) return;
    ui_.msgL->setColor(warn ? Theme::dyn(QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A))
                            : Theme::secondaryLabel());
    ui_.msgL->setText(qs(text));
    ui_.msgL->setToolTip(qs(text));
}

std::vector<CustomDef::KeyId> CustomFxEditor::zoneKeyIds(int zone) const {
    // The selection can be 0 with no zones left, so an index out of range gives an empty list
    // instead of an error.
    if (zone < 0 || zone >= int(def_.zones.size())) return {};
    return def_.zones[size_t(zone)].keys;
}

// ---------------------------------------------------------------- undo

void CustomFxEditor::snap(const std::optional<std::string>& key) {
    // Must run before def_ is changed, as it stores the state to return to. Calls in a row with
    // the same key make one step: three calls with key "x" push one copy. Without a key each call
    // pushes its own.
    if (key && key == lastUndoKey_) return;
    // Keeps at most 100 steps and drops the oldest.
    if (undoStack_.size() >= 100) undoStack_.erase(undoStack_.begin());
    undoStack_.emplace_back(def_, cur_);
    lastUndoKey_ = key;
}

void CustomFxEditor::undoTapped() {
    if (undoStack_.empty()) {
        QApplication::beep();
        return;
    }
    auto [d, c] = std::move(undoStack_.back());
    undoStack_.pop_back();
    def_ = std::move(d);
    // The index is fitted to the restored zones: 5 with two zones becomes 1, and no zones gives 0.
    cur_ = def_.zones.empty() ? 0 : std::clamp(c, 0, int(def_.zones.size()) - 1);
    // Without this, the next change under the same key would be taken as part of the step just
    // undone and get no snapshot.
    lastUndoKey_.reset();
    // Undo counts as a change, even where it leads back to the saved state.
    dirty_ = true;
    rebuildEffect();
    refreshZones();
    refreshZoneBox();
    refreshRest();
    refreshTop();
    scrollFxToSelected();
    showMsg("已撤销上一步");
}

// ---------------------------------------------------------------- refresh

void CustomFxEditor::redrawAndMark() {
    // Leaves out the zone box and the rest controls, so an edit that affects those has to refresh
    // them itself.
    dirty_ = true;
    rebuildEffect();
    refreshZones();
    refreshTop();
}

void CustomFxEditor::rebuildEffect() {
    // Replaces the effect that tick() draws. The host's preview gets it even when there are no
    // controls yet; the keyboard view and the chips follow once they exist.
    effect_ = CustomFxStore::makeEffect(def_);
    if (host_.preview) host_.preview(*effect_);
    if (ui_.kb == nullptr) return;
    // Keys that belong to no zone are left out of the map.
    std::map<int64_t, int> zoneOf;
    for (const KeySlot& k : host_.keys) {
        if (const auto z = ZoneCore::zoneOf(def_, keyId(k))) zoneOf[k.slot] = *z;
    }
    ui_.kb->setZoneOfSlot(std::move(zoneOf));
    ui_.kb->setCurrent(cur_);
    refreshQuick();
}

void CustomFxEditor::refreshZones() {
    if (ui_.zoneList == nullptr) return;
    // takeAt hands over the layout item but not its widget, so the two are freed separately. The
    // widget goes by deleteLater because this can run inside a row's own callback, as when
    // onRename leads here through renameZone; hiding it takes it off the screen at once.
    while (QLayoutItem* item = ui_.zoneList->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A rename under way in a row that goes is dropped, not reported
            // into the rows that replace it.
            w->blockSignals(true);
            for (QObject* child : w->children()) child->blockSignals(true);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // A definition can hold keys this board lacks. The rows count those present: a zone of 10 keys
    // with 7 on this board shows 7.
    std::set<CustomDef::KeyId> onBoard;
    for (const KeySlot& k : host_.keys) onBoard.insert(keyId(k));
    if (def_.zones.empty()) {
        auto* none = CfxLabel::cut(QStringLiteral("还没有分块"), Theme::tertiaryLabel(),
                                   Theme::systemFont(12), ui_.zoneListBox);
        ui_.zoneList->addWidget(none);
        return;
    }
    QPointer<CustomFxEditor> weak(this);
    for (size_t i = 0; i < def_.zones.size(); ++i) {
        const CustomDef::Zone& z = def_.zones[i];
        std::string what;
        // The order of the cases matters: solid colour, then light shows, then names the catalogue
        // lacks, then effect families, and the bare name last. A missing show is thus named by its
        // display name and not by its prefixed string.
        if (z.effect == ZoneCore::solidEffect) {
            what = "单色 · " + z.tint.value_or("#FFFFFF");
        } else if (const auto show = LightShowStore::displayName(z.effect)) {
            if (CustomFxStore::zoneKnown(z.effect)) {
                what = std::string(z.effect.starts_with(LightShowStore::musicPrefix)
                                       ? LightShowStore::musicGroup
                                       : LightShowStore::group) +
                       " · " + *show;
            } else {
                what = "缺少：" + *show;
            }
        } else if (!CustomFxStore::zoneKnown(z.effect)) {
            what = "缺少：" + z.effect;
        } else if (const auto f = family(z.effect)) {
            what = f->title + " · " + f->palette;
        } else {
            what = z.effect;
        }
        int n = 0;
        for (const auto& k : z.keys) n += onBoard.count(k) > 0 ? 1 : 0;
        const std::string sub = what + " · " + std::to_string(n) + " 键";
        auto* row =
            new ZoneRow(zoneColor(int(i)), qs(z.name), qs(sub), int(i) == cur_, ui_.zoneListBox);
        // The callbacks hold an index and a weak pointer, not a reference to the zone, which would
        // dangle once the list of zones is replaced, as undo does.
        const int index = int(i);
        row->onSelect = [weak, index] {
            if (weak) weak->selectZone(index);
        };
        row->onRename = [weak, index](const std::string& text) {
            if (weak) weak->renameZone(index, text);
        };
        ui_.zoneList->addWidget(row);
    }
}

// Moves the selection without a snapshot or a dirty mark; the next snapshot records the new index
// along with the definition.
void CustomFxEditor::selectZone(int i) {
    // The rows stand as they are when the zone was selected already, so a
    // double click on the selected row reaches that row.
    const bool changed = i != cur_;
    cur_ = i;
    if (ui_.kb != nullptr) ui_.kb->setCurrent(i);
    refreshQuick();
    if (changed) refreshZones();
    refreshZoneBox();
    scrollFxToSelected();
}

void CustomFxEditor::renameZone(int i, const std::string& text) {
    // A name that is empty after cleaning, or unchanged, makes no undo step. The refreshes below
    // still run, and the rebuilt row shows the stored name again in place of the rejected text.
    const std::string clean = PresetCodec::cleanName(text);
    if (i >= 0 && i < int(def_.zones.size()) && !clean.empty() &&
        clean != def_.zones[size_t(i)].name) {
        snap(std::nullopt);
        def_.zones[size_t(i)].name = clean;
        dirty_ = true;
    }
    refreshZones();
    refreshZoneBox();
    refreshTop();
}

void CustomFxEditor::refreshZoneBox() {
    if (ui_.zoneBox == nullptr) return;
    // True as well when there are no zones, as cur_ is then 0 and equals the size.
    const bool none = cur_ < 0 || cur_ >= int(def_.zones.size());
    ui_.zoneBox->setVisible(!none);
    ui_.zoneEmpty->setVisible(none);
    if (none) return;
    const CustomDef::Zone& z = def_.zones[size_t(cur_)];
    // The title is rich text for the coloured dot, so the zone's name is escaped lest its
    // characters be read as markup.
    ui_.zoneTitleL->setText(
        QStringLiteral("<span style=\"color:%1; font-size:13px;\">● </span>"
                       "<span style=\"font-size:14px; font-weight:bold;\">%2</span>")
            .arg(zoneColor(cur_).name(QColor::HexRgb), qs(z.name).toHtmlEscaped()));
    fillFx(false);

    const bool solid = z.effect == ZoneCore::solidEffect;
    const auto showName = LightShowStore::displayName(z.effect);
    const bool show = showName.has_value();
    const bool available = CustomFxStore::zoneKnown(z.effect);
    const bool musicShow = show && z.effect.starts_with(LightShowStore::musicPrefix);
    // Solid colour is nothing but a tint, so it has the row without the switch. Shows and missing
    // effects have none, and for the rest tintable() decides from rendered frames.
    const bool tintOK = solid ? true : (show || !available) ? false : tintable(z.effect);

    ui_.palHead->setText(solid ? QStringLiteral("颜色") : QStringLiteral("配色"));
    ui_.tintLbl->setText(solid ? QStringLiteral("选一个颜色，整块常亮")
                               : QStringLiteral("自选颜色"));
    ui_.tintSw->setVisible(!solid);
    // Speed means nothing to a steady colour, to a music show that follows the sound, or to an
    // effect that is not there.
    ui_.speedRow->setVisible(!(solid || musicShow || !available));
    ui_.tintRow->setVisible(tintOK);

    std::vector<PaletteGridView::Item> items;
    if (!solid) {
        // An effect outside any family leaves the palette list empty, and the note below takes its
        // place. Variants the catalogue lacks are passed over.
        if (const auto f = family(z.effect)) {
            for (const ReactiveEffect& v : variants(f->prefix)) {
                if (!CustomFxStore::zoneKnown(v.name)) continue;
                PaletteGridView::Item it;
                const auto vf = family(v.name);
                it.title = vf ? vf->palette : v.name;
                it.name = v.name;
                for (const Rgb& c : sampleHues(v, host_.keys)) it.colors.push_back(qcolor(c));
                items.push_back(std::move(it));
            }
        }
    }
    ui_.palGrid->setItems(items);
    ui_.palGrid->setSelected(z.effect);
    for (size_t k = 0; k < items.size(); ++k) {
        if (items[k].name != z.effect || ui_.palScroll == nullptr) continue;
        // Three cells to a row, rows 52 apart, cells 44 high. Item 7 is in row 2 at y 104: if 104
        // to 148 is in view nothing moves, otherwise the bar goes to 98.
        const int y = int(k / 3) * 52;
        QScrollBar* bar = ui_.palScroll->verticalScrollBar();
        const int top = bar->value();
        const int bottom = top + ui_.palScroll->viewport()->height();
        if (top > y || y + 44 > bottom) bar->setValue(std::max(0, y - 6));
        break;
    }
    ui_.palScroll->setVisible(!items.empty());
    ui_.palNone->setVisible(!(solid || !items.empty()));
    // The missing case comes first so that a missing show is not described as one whose colours
    // can be edited elsewhere.
    if (!available) {
        ui_.palNone->setText("缺少「" + qs(show ? *showName : z.effect) +
                             "」（可能删掉或改名了），这一块现在是黑的，换一个效果吧");
    } else if (show) {
        ui_.palNone->setText(
            QStringLiteral("灯光秀的配色在灯光秀编辑器里改") +
            (musicShow ? QStringLiteral("。音乐灯光秀跟着声音走，没有速度可调") : QString()));
    } else if (tintOK) {
        ui_.palNone->setText(QStringLiteral("这个效果没有配色可选，可以用下面的自选颜色"));
    } else {
        ui_.palNone->setText(QStringLiteral("这个效果的颜色是固定的，不能换色"));
    }
    // The note is placed by hand in the palette's area: its height follows
    // its lines at its fixed width (a size hint would count the lines of a
    // wider label and cut the note off).
    ui_.palNone->resize(ui_.palNone->width(), ui_.palNone->heightForWidth(ui_.palNone->width()));

    ui_.tintSw->setOn(z.tint.has_value());
    // This colour stands in the well while the zone has no tint, or one that does not parse.
    QColor well = QColor::fromRgbF(1.0f, 0.3f, 0.6f, 1.0f);
    if (z.tint) {
        if (const auto hex = PresetCodec::normHex(*z.tint)) {
            if (const auto rgb = parseHex(*hex)) well = qcolor(*rgb);
        }
    }
    ui_.tintWell->setColor(well);
    {
        // Setting the slider from the model must not come back as if the user had dragged it.
        const QSignalBlocker block(ui_.speedS);
        ui_.speedS->setValue(sliderValue(z.speed));
    }
    ui_.speedL->setText(speedText(z.speed));
}

void CustomFxEditor::refreshRest() {
    if (ui_.restPop == nullptr) return;
    const auto& rests = CustomDef::rests();
    const auto it = std::find(rests.begin(), rests.end(), def_.rest);
    // A rest mode not in the list is shown as the first entry; def_.rest itself is left as it is.
    const int index = it == rests.end() ? 0 : int(it - rests.begin());
    {
        const QSignalBlocker block(ui_.restPop);
        ui_.restPop->setCurrentIndex(index);
    }
    ui_.restWell->setVisible(def_.rest == "color");
    const auto rgb = parseHex(def_.restColor);
    ui_.restWell->setColor(rgb ? qcolor(*rgb) : QColor(Qt::black));
}

void CustomFxEditor::refreshTop() {
    if (ui_.undoB == nullptr) return;
    ui_.undoB->setEnabled(!undoStack_.empty());
    // The button says "close" when the work has been committed and nothing has changed since; in
    // other states leaving drops something, so it says "cancel".
    const QString cancelTitle =
        committed_ && !dirty_ ? QStringLiteral("关闭") : QStringLiteral("取消");
    if (ui_.cancelB->text() != cancelTitle) {
        ui_.cancelB->setText(cancelTitle);
        ui_.cancelB->updateGeometry();
    }
    const auto& defs = store().defs();
    ui_.listPop->setText("已保存 (" + QString::number(defs.size()) + ")");
    QMenu* menu = ui_.listMenu;
    // The menu is rebuilt whole, so saved names that came, went or changed show up with the right
    // tick.
    menu->clear();
    QPointer<CustomFxEditor> weak(this);
    if (defs.empty()) {
        QAction* none = menu->addAction(QStringLiteral("还没有保存过的分区灯效"));
        none->setEnabled(false);
    }
    for (const CustomDef& d : defs) {
        QAction* a = menu->addAction(qs(d.name));
        a->setData(qs(d.name));
        a->setCheckable(true);
        // The tick goes by the name the definition was opened or saved under, not by the one now
        // in def_.
        a->setChecked(original_ == d.name);
        // Copied for the callback, because the store's list may have changed by the time the entry
        // is chosen.
        const std::string name = d.name;
        connect(a, &QAction::triggered, this, [weak, name] {
            if (weak) weak->listPicked(name);
        });
    }
    menu->addSeparator();
    QAction* fresh = menu->addAction(QStringLiteral("新建分区灯效"));
    fresh->setProperty("tag", 1);
    connect(fresh, &QAction::triggered, this, [weak] {
        // No name stands for a new definition.
        if (weak) weak->listPicked(std::nullopt);
    });
}

void CustomFxEditor::refreshQuick() {
    const std::vector<ZKey> zk = CustomFxStore::zkeys(host_.keys);
    const auto held = zoneKeyIds(cur_);
    const std::set<CustomDef::KeyId> C(held.begin(), held.end());
    for (QuickChip* chip : ui_.quickChips) {
        const QString kind = chip->property("kind").toString();
        // Chips without a "kind" are no quick sets and keep the fill they have.
        if (kind.isEmpty()) continue;
        const auto Q = ZoneCore::quick(kind.toStdString(), zk);
        int n = 0;
        for (const auto& k : Q) n += C.count(k) > 0 ? 1 : 0;
        // A set with no keys on this board would match 0 of 0, hence the test for empty. With 12
        // keys in the set, holding 12 gives full, 5 gives part(5) and 0 gives none.
        if (!Q.empty() && n == int(Q.size())) {
            chip->setFill(QuickFill::full());
        } else if (n > 0) {
            chip->setFill(QuickFill::part(n));
        } else {
            chip->setFill(QuickFill::none());
        }
    }
}

// ---------------------------------------------------------------- preview

Frame CustomFxEditor::frame(const ReactiveEffect& e, double t) const {
    return renderOnce(e, t, host_.keys, host_.optPrefix);
}

void CustomFxEditor::tick() {
    if (!effect_) return;
    // One time serves the whole tick, so the board and the thumbnails show the same moment.
    const double t = now();
    if (ui_.kb != nullptr) ui_.kb->setColors(frame(*effect_, t));
    const int before = ticks_++;
    // The board is drawn each tick, the thumbnails on ticks 4, 8, 12 and so on, about every 132
    // ms, since each animated cell costs a full render. They pause while the zone box is hidden.
    if (before % 4 == 3 && ui_.zoneBox != nullptr && !ui_.zoneBox->isHidden()) {
        std::map<std::string, QImage> live;
        for (const FxGridView::Item& it : ui_.fxGrid->animatedItems()) {
            const auto e = CustomFxStore::zoneEffect(it.name);
            if (!e) continue;
            live[it.name] = KeyMap::thumbnail(frame(*e, t), host_.keys, QSize(150, 54));
        }
        // Replaced as a whole, so a cell that is no longer animated falls back to its still image
        // in thumbOf.
        liveThumbs_ = std::move(live);
        if (!liveThumbs_.empty()) ui_.fxGrid->update();
    }
}

bool CustomFxEditor::tintable(const std::string& name) {
    // The answer takes four rendered frames, so it is remembered by name.
    if (const auto it = tintableCache_.find(name); it != tintableCache_.end()) return it->second;
    // Light shows and names the catalogue lacks take no tint (not remembered:
    // a show of that name may yet appear).
    if (LightShowStore::displayName(name) || !CustomFxStore::zoneKnown(name)) return false;
    const auto e = CustomFxStore::zoneEffect(name);
    if (!e) return false;
    // Hue is an angle, so plain averaging fails: 350 and 10 degrees are close but average to 180.
    // Each hue is added as a unit vector instead, and the length of the sum divided by the count
    // tells how alike the hues are, from 0 for scattered to 1 for identical.
    double sx = 0, sy = 0;
    int count = 0;
    // Several moments are sampled, because an effect may show one hue at a time and still change
    // it as it runs.
    for (const double t : {1000.3, 1001.1, 1002.7, 1004.9}) {
        const Frame f = frame(*e, t);
        for (size_t p = 0; p + 2 < f.size(); p += 3) {
            const QColor c(f[p], f[p + 1], f[p + 2]);
            float h = 0, s = 0, v = 0;
            c.getHsvF(&h, &s, &v);
            // Dark and pale pixels say little about hue, and a grey has none, which Qt reports as
            // a negative value.
            if (v <= 0.15f || s <= 0.3f || h < 0) continue;
            sx += std::sin(2 * std::numbers::pi * h);
            sy += std::cos(2 * std::numbers::pi * h);
            ++count;
        }
    }
    // With no coloured pixel at all the effect counts as tintable, which also avoids dividing by
    // zero. Two equal shares of hues 60 degrees apart give 0.866 and just fail; 20 degrees apart
    // they give 0.985 and pass.
    const bool ok = count == 0 || std::hypot(sx, sy) / count > 0.87;
    tintableCache_[name] = ok;
    return ok;
}

int CustomFxEditor::sliderValue(double speed) {
    // Maps 0.25 to 3.0 onto 0 to 10000. Speed 1.0 gives 2727, which sliderSpeed turns into
    // 0.999925 and speedText shows as 1×.
    return int(std::lround((std::clamp(speed, 0.25, 3.0) - 0.25) / 2.75 * 10000));
}

double CustomFxEditor::sliderSpeed(int value) {
    return 0.25 + 2.75 * std::clamp(value, 0, 10000) / 10000.0;
}

QString CustomFxEditor::speedText(double speed) {
    char buf[32];
    // Two significant digits, without trailing zeros: 0.25 stays 0.25 and 2.0 reads 2.
    std::snprintf(buf, sizeof buf, "%.2g", speed);
    return QString::fromUtf8(buf) + QStringLiteral("×");
}

// ---------------------------------------------------------------- effect grid

std::vector<FxGridView::Section> CustomFxEditor::fxSections() const {
    // The search ignores case and outer spaces; an empty search matches all entries.
    const QString q =
        ui_.fxSearch != nullptr ? ui_.fxSearch->text().trimmed().toLower() : QString();
    const auto matches = [&q](const std::string& text) {
        return q.isEmpty() || qs(text).toLower().contains(q);
    };
    const std::string current = zoneValid() ? def_.zones[size_t(cur_)].effect : std::string();
    const auto curFam = family(current);
    // Remembers what has a cell already, so an effect listed in two groups appears once. Solid
    // colour is in from the start because it gets a section of its own.
    std::set<std::string> offered{ZoneCore::solidEffect};
    std::vector<FxGridView::Section> out;

    if (CustomFxStore::zoneKnown(ZoneCore::solidEffect)) {
        bool keep = q.isEmpty();
        // The solid colour is found under any of these words, not just the title its cell shows.
        for (const char* word : {"单色", "纯色", "颜色", "常亮"}) {
            keep = keep || QString::fromUtf8(word).contains(q);
        }
        if (keep) out.push_back({"单色", {{"单色", ZoneCore::solidEffect}}});
    }

    const auto shows = LightShowStore::shows();
    for (const bool music : {false, true}) {
        const std::string kind = LightShowStore::kindName(music);
        std::vector<FxGridView::Item> items;
        for (const auto& show : shows) {
            if (show->music != music) continue;
            // Searching for the kind itself lists all shows of that kind, whatever they are
            // called.
            if (q.isEmpty() || qs(show->name).toLower().contains(q) ||
                qs(kind).toLower().contains(q) || QStringLiteral("灯光秀").contains(q)) {
                items.push_back({show->name, LightShowStore::effectName(*show)});
            }
        }
        if (!items.empty()) out.emplace_back(kind, std::move(items));
    }

    for (const ReactiveEffect::Group& g : ambientGroups()) {
        std::vector<FxGridView::Item> items;
        for (const std::string& name : g.names) {
            if (const auto f = family(name)) {
                // A family gets one cell, whichever of its palettes the group lists. The "fam:"
                // key keeps it from clashing with an effect of the same name.
                const std::string key = "fam:" + f->prefix;
                if (offered.count(key)) continue;
                // The selected zone's own family is represented by the palette in use, so the cell
                // shows that one and picking it changes nothing.
                const std::string shown = curFam && curFam->prefix == f->prefix ? current : name;
                // Skipped before the key is recorded, so another member, or a later group whose
                // title matches the search, can still bring the family in.
                if (!CustomFxStore::zoneKnown(shown)) continue;
                if (!matches(f->title) && !matches(g.title)) continue;
                offered.insert(key);
                items.push_back({f->title, shown});
                continue;
            }
            if (!CustomFxStore::zoneKnown(name) || offered.count(name)) continue;
            if (!matches(name) && !matches(g.title)) continue;
            offered.insert(name);
            items.push_back({name, name});
        }
        if (!items.empty()) out.emplace_back(g.title, std::move(items));
    }
    return out;
}

void CustomFxEditor::fillFx(bool scroll) {
    if (ui_.fxGrid == nullptr) return;
    const std::vector<FxGridView::Section> sections = fxSections();
    const bool active = !ui_.fxSearch->text().trimmed().isEmpty();
    const auto has = [&sections](const std::string& title) {
        return std::any_of(sections.begin(), sections.end(),
                           [&title](const auto& s) { return s.first == title; });
    };
    // A chosen category that is gone is forgotten, but not during a search, where it may just have
    // no hits. It is selected again once the search is cleared.
    if (catSel_ && !has(*catSel_) && !active) catSel_.reset();
    std::vector<CatTabsView::Item> tabs;
    int total = 0;
    // The counts come from the filtered sections, so the tabs show the number of hits while
    // searching.
    for (const auto& s : sections) total += int(s.second.size());
    tabs.push_back({"所有分类", std::nullopt, total});
    for (const auto& s : sections) tabs.push_back({s.first, s.first, int(s.second.size())});
    ui_.catTabs->setItems(std::move(tabs));
    std::vector<FxGridView::Section> shown;
    if (active) {
        // A search looks through all categories, so no single tab is marked.
        ui_.catTabs->setSelected(std::nullopt);
        shown = sections;
    } else {
        ui_.catTabs->setSelected(catSel_);
        for (const auto& s : sections) {
            if (!catSel_ || s.first == *catSel_) shown.push_back(s);
        }
    }
    // An empty section whose title says that nothing was found.
    if (sections.empty()) shown = {{"没有找到", {}}};
    ui_.fxGrid->setSections(std::move(shown));
    if (scroll && ui_.fxScroll != nullptr) ui_.fxScroll->verticalScrollBar()->setValue(0);
}

void CustomFxEditor::scrollFxToSelected() {
    if (ui_.fxGrid == nullptr || ui_.fxScroll == nullptr) return;
    for (const auto& [r, it] : ui_.fxGrid->cells()) {
        if (!gridSelected(it)) continue;
        QScrollBar* bar = ui_.fxScroll->verticalScrollBar();
        const int top = bar->value();
        const int bottom = top + ui_.fxScroll->viewport()->height();
        // A cell fully in view leaves the scroll position alone; otherwise it ends 30 below the
        // top edge, or higher up if the grid starts there.
        if (r.top() < top || r.bottom() > bottom) {
            bar->setValue(std::max(0, int(std::floor(r.top() - 30))));
        }
        return;
    }
}

bool CustomFxEditor::gridSelected(const FxGridView::Item& item) const {
    if (!zoneValid()) return false;
    const std::string& e = def_.zones[size_t(cur_)].effect;
    if (item.name == e) return true;
    // As the grid has one cell per family, a zone running another palette of that family still
    // marks the cell.
    const auto a = family(item.name);
    const auto b = family(e);
    return a && b && a->prefix == b->prefix;
}

// Tries the live image if asked for, then the cached still, and renders one last. Names that
// cannot be rendered give a null image and are not cached, so they get a picture once the effect
// exists.
QImage CustomFxEditor::thumbOf(const FxGridView::Item& item, bool live) {
    if (live) {
        if (const auto it = liveThumbs_.find(item.name); it != liveThumbs_.end()) return it->second;
    }
    if (const auto it = thumbCache_.find(item.name); it != thumbCache_.end()) return it->second;
    if (const auto show = LightShowStore::displayName(item.name)) {
        const auto d = LightShowStore::def(*show);
        // The lookup goes by display name, which does not tell the two kinds of show apart, so a
        // show of the other kind is turned away here.
        if (!d || LightShowStore::effectName(*d) != item.name) return {};
        const QImage img =
            KeyMap::thumbnail(LightShowStore::compositeFrame(*d, host_.keys, host_.optPrefix),
                              host_.keys, QSize(150, 54));
        thumbCache_[item.name] = img;
        return img;
    }
    if (const auto e = CustomFxStore::zoneEffect(item.name)) {
        // The fixed time makes the still the same whenever it is rendered.
        const QImage img = KeyMap::thumbnail(frame(*e, 1000.8), host_.keys, QSize(150, 54));
        thumbCache_[item.name] = img;
        return img;
    }
    return {};
}

void CustomFxEditor::effectPicked(const std::string& name, bool fromPalette) {
    if (!zoneValid()) return;
    // Picking the effect in use is no edit and leaves no undo step.
    if (def_.zones[size_t(cur_)].effect == name) return;
    snap(std::nullopt);
    CustomDef::Zone& zone = def_.zones[size_t(cur_)];
    zone.effect = name;
    // Solid colour needs a colour, so a zone without one starts at white while an earlier tint is
    // kept. Other effects keep the tint if they can take it and lose it if not; speed and keys are
    // untouched.
    if (!fromPalette && name == ZoneCore::solidEffect) {
        if (!zone.tint) zone.tint = "#FFFFFF";
    } else if (!tintable(name)) {
        zone.tint.reset();
    }
    dirty_ = true;
    rebuildEffect();
    refreshZones();
    refreshTop();
    refreshZoneBox();
}

}  // namespace ovik
