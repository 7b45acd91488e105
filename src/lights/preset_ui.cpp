// The presets pop-over: the keyboard's look saved under a name, the stored
// presets listed with whether this keyboard can play them, and their menu.
#include "lights/preset_ui.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "effects/effect_families.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "lights/page_tick.h"
#include "lights/preset_texts.h"
#include "platform/files/home_dir.h"
#include "platform/files/store_damage.h"
#include "platform/threads/serial_queue.h"
#include "presets/preset_codec.h"
#include "presets/preset_rules.h"
#include "presets/preset_store.h"
#include "presets/preset_sync.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/click_card.h"
#include "ui/new_badge.h"
#include "ui/opaque_bg_view.h"
#include "ui/scroll_views.h"
#include "ui/symbols.h"
#include "ui/theme.h"
#include "zones/custom_fx_store.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

namespace {

// The colour comes as a function rather than a value, so it can depend on state that changes after
// the label is made: msgL_ below turns orange or grey with msgWarn_.
page::Label* label(const QString& text, std::function<QColor()> color, double pt,
                   int weight = QFont::Normal, QWidget* parent = nullptr) {
    return new page::Label(text, std::move(color), page::uiFont(pt, weight), parent);
}

// A single-line label cut at the tail rather than widening its row.
page::Label* cutLabel(const QString& text, std::function<QColor()> color, double pt, int weight,
                      QWidget* parent) {
    auto* l = label(text, std::move(color), pt, weight, parent);
    l->elide = true;
    // With a minimum of 1 the layout may squeeze the label below the width of its text, and the
    // text is then cut. The text's own width would otherwise push the row wider.
    l->setMinimumWidth(1);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return l;
}

page::Label* wrapLabel(const QString& text, std::function<QColor()> color, double pt, int width,
                       QWidget* parent) {
    auto* l = label(text, std::move(color), pt, QFont::Normal, parent);
    l->setWordWrap(true);
    l->setFixedWidth(width);
    return l;
}

// The system's file dialogs. The pop-over steps aside while one runs and
// comes back with the outcome.
std::optional<std::filesystem::path> exportDialog(QWidget* parent, const QPointer<QWidget>& pop,
                                                  const std::string& proposed) {
    // Read before the hide, so that a pop-over which was not on screen is not brought up when the
    // dialog ends.
    const bool wasShown = pop != nullptr && pop->isVisible();
    if (wasShown) pop->hide();
    QFileDialog d(parent);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setNameFilter(QStringLiteral("Ovik 灯效组合 (*.%1)").arg(qs(PresetCodec::ext)));
    d.setDefaultSuffix(qs(PresetCodec::ext));
    d.setDirectory(qs(platform::homeDir().string()));
    d.selectFile(qs(proposed));
    std::optional<std::filesystem::path> out;
    // A cancelled dialog leaves out empty, which the callers read as "nothing chosen" rather than
    // as an error.
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
        out = std::filesystem::path(d.selectedFiles().front().toStdString());
    }
    if (wasShown && pop != nullptr) pop->show();
    return out;
}

std::optional<std::vector<std::filesystem::path>> importDialog(QWidget* parent,
                                                               const QPointer<QWidget>& pop) {
    const bool wasShown = pop != nullptr && pop->isVisible();
    if (wasShown) pop->hide();
    QFileDialog d(parent);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    // Several files may be picked in one go. Each must exist already, unlike the export dialog,
    // where AnyFile admits a new name.
    d.setFileMode(QFileDialog::ExistingFiles);
    d.setNameFilter(QStringLiteral("Ovik 灯效组合 (*.%1 *.json)").arg(qs(PresetCodec::ext)));
    d.setDirectory(qs(platform::homeDir().string()));
    std::optional<std::vector<std::filesystem::path>> out;
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
        std::vector<std::filesystem::path> files;
        for (const QString& f : d.selectedFiles()) files.emplace_back(f.toStdString());
        out = std::move(files);
    }
    if (wasShown && pop != nullptr) pop->show();
    return out;
}

// The stores' damage notes for the list, marked seen.
std::vector<std::string> takeDamageLines(PresetStore& presets, CustomFxStore& custom) {
    // What the user meets here: the notes of earlier starts and the damage
    // found in this run; once shown they are seen. Only the notes read
    // here: one a store's writer put in their place meanwhile (naming the
    // copy it made) stays for the next opening.
    std::vector<std::string> lines;
    const struct {
        const char* key;
        const char* what;
        const std::optional<StoreFile::Damage>& now;
    } stores[] = {{PresetStore::damageKey, PresetStore::damageWhat, presets.damage()},
                  {CustomFxStore::damageKey, CustomFxStore::damageWhat, custom.damage()}};
    for (const auto& st : stores) {
        // A note left by an earlier start goes before this run's own damage, so a store adds one
        // line at most. Only this branch marks something seen; the damage of the current run is
        // just read.
        if (const auto u = StoreFile::unseenDamage(st.key)) {
            lines.push_back(page::damageLine(page::fileDamage(u->what, u->damage)));
            StoreFile::damageSeen(*u);
        } else if (st.now) {
            lines.push_back(page::damageLine(page::fileDamage(st.what, *st.now)));
        }
    }
    return lines;
}

}  // namespace

// ---------------------------------------------------------------- PresetRow

PresetRow::PresetRow(const QString& name, const QString& sub, bool ok, bool editing, bool applied,
                     QWidget* parent)
    : ClickCard(applied, parent), ok_(ok) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(12, 9, 8, 9);
    h->setSpacing(8);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    // A row is built for one state and does not switch. While editing it has field_ but neither
    // nameL_ nor badge_, and starting or ending a rename replaces the row through
    // PresetUI::reload().
    if (editing) {
        field_ = new QLineEdit(name, this);
        field_->setFont(page::uiFont(13, QFont::DemiBold));
        // The filter sees Escape and the loss of focus before the field does; Return comes through
        // the signal below. These ways out meet in endRename().
        field_->installEventFilter(this);
        connect(field_, &QLineEdit::returnPressed, this,
                [this] { endRename(field_->text().toStdString()); });
        title->addWidget(field_, 1);
    } else {
        nameL_ = cutLabel(
            name, [ok] { return ok ? page::label() : page::tertiaryLabel(); }, 13, QFont::DemiBold,
            this);
        title->addWidget(nameL_, 0, Qt::AlignBaseline);
        if (applied) {
            badge_ = label(
                QStringLiteral("使用中"), [] { return page::accent(); }, 10.5, QFont::DemiBold,
                this);
            // The badge keeps its full width, so in a narrow row it is the name, which may shrink,
            // that gets cut.
            badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            title->addWidget(badge_, 0, Qt::AlignBaseline);
        }
        title->addStretch(1);
    }
    text->addLayout(title);
    // The second line is grey for a preset this keyboard can play and orange for one it cannot,
    // where makeRow() passes the reason instead of the summary.
    subL_ = cutLabel(
        sub, [ok] { return ok ? page::secondaryLabel() : page::systemOrange(); }, 11.5,
        QFont::Normal, this);
    // The label may be cut at the tail; the tooltip carries the whole text.
    subL_->setToolTip(sub);
    text->addWidget(subL_);
    h->addLayout(text, 1);

    moreB_ = new RoundIconButton(QStringLiteral("ellipsis"), 28, this);
    moreB_->setBare(true);
    moreB_->setToolTip(QStringLiteral("应用 / 重命名 / 导出 / 删除"));
    // onMenu is looked up at the click, not here: makeRow() assigns the callbacks after the
    // constructor has returned.
    moreB_->onClick = [this] {
        if (onMenu) onMenu(moreB_);
    };
    h->addWidget(moreB_, 0, Qt::AlignVCenter);

    // The hand is shown just where clicked() would act: not while renaming and not on a preset
    // that cannot be played.
    if (!editing && ok) setCursor(Qt::PointingHandCursor);
    if (editing) {
        // On the next turn, and only if the field is still there.
        QLineEdit* f = field_;
        // While the constructor runs, the row has no geometry and has not been shown; placeRows()
        // does both after makeRow() returns. The field is also the timer's context object, so the
        // call is dropped if the field is deleted first. Selecting the text lets typing replace
        // the old name.
        QTimer::singleShot(0, f, [f] {
            f->setFocus(Qt::OtherFocusReason);
            f->selectAll();
        });
    }
}

// Ends the rename once, whichever way out comes first; an empty optional means cancelled. done_ is
// set before the callback because onRename rebuilds the list, and taking the focused field away
// can send a focus-out that leads back here. After Escape, for instance, that second call would
// otherwise save the text just given up.
void PresetRow::endRename(const std::optional<std::string>& text) {
    if (done_) return;
    done_ = true;
    if (onRename) onRename(text);
}

bool PresetRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Handled here: the pop-over around the row stays open.
            endRename(std::nullopt);
            // Returning true ends the event here, so neither the field nor a widget above it gets
            // the Escape.
            return true;
        }
        // The field's own context menu takes the focus for a moment only.
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            // Leaving the field keeps the typed text, just as Return does; Escape is the way to
            // drop it. The event then goes on to the field, which still has to handle its loss of
            // focus.
            endRename(field_->text().toStdString());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PresetRow::clicked() {
    // A row that cannot be played ignores the click, but its menu button still works, so the
    // preset can be renamed, exported or deleted.
    if (editing() || !ok_) return;
    if (onApply) onApply();
}

// ---------------------------------------------------------- PresetEmptyView

PresetEmptyView::PresetEmptyView(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 22, 16, 22);
    v->setSpacing(6);
    v->addWidget(
        new SymbolView(QStringLiteral("square.stack.3d.up"), 20, Theme::tertiaryLabel(), this), 0,
        Qt::AlignHCenter);
    v->addWidget(label(
                     QStringLiteral("还没有组合"), [] { return page::secondaryLabel(); }, 13,
                     QFont::DemiBold, this),
                 0, Qt::AlignHCenter);
    auto* how = wrapLabel(
        QStringLiteral("调好灯效和叠加后，在上面起个名字点「保存当前」。也可以导入别人分享的 "
                       ".ovikfx 文件。"),
        [] { return page::tertiaryLabel(); }, 12, 260, this);
    how->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    v->addWidget(how, 0, Qt::AlignHCenter);
}

void PresetEmptyView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(page::line2(), 1);
    // Dash lengths count in pen widths, and the pen is 1 wide: 4 units drawn, then 3 left open.
    pen.setDashPattern({4, 3});
    pen.setDashOffset(0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The pen is centred on the path, half a unit to either side. In a view 300 wide the inset
    // puts the edges at 1 and 299, so the stroke stays inside the widget and is not clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

// ----------------------------------------------------------------- PresetUI

PresetUI::PresetUI(std::weak_ptr<Lights> host) : PresetUI(std::move(host), Env()) {}

PresetUI::PresetUI(std::weak_ptr<Lights> host, Env env)
    : host_(std::move(host)), env_(std::move(env)) {
    // The widgets come before the watch, since writeDone() asks shown(), which looks at pop_.
    build();
    QPointer<PresetUI> self(this);
    // The store calls back through a QPointer, which reads null once this object is gone. The
    // returned id is what the destructor needs to end the watch.
    watch_ = store().watchWrites([self](const StoreFile::WriteResult& r) {
        if (self) self->writeDone(r);
    });
}

PresetUI::~PresetUI() {
    // The watch ends before the widgets go. The store may be the shared one, which does not belong
    // to this object.
    store().unwatchWrites(watch_);
    // build() makes the pop-over without a parent, so it is deleted here. If it went earlier the
    // QPointer is null, and deleting null does nothing.
    delete pop_.data();
}

void PresetUI::writeDone(const StoreFile::WriteResult&) {
    // The list's note on an unwritten store follows every write.
    if (!shown()) return;
    const bool noted = store().writeProblem().has_value();
    // The list is rebuilt just when the notice has to appear or go, not after each successful
    // write. A write missed while the pop-over is closed does no harm: toggle() reloads before
    // opening.
    if (noted != problemShown_) reload();
}

// Ties the message line to the outcome of the write that holds the change just made. The texts and
// the new action number are in place before whenWritten() is asked, so the callback finds them
// whenever it runs. Without an interim text the line is left as it is, and success is then
// reported only if an earlier interim message is still standing.
void PresetUI::awaitWrite(const std::optional<std::string>& interim,
                          std::optional<std::string> doneText, FailText failed) {
    failText_ = std::move(failed);
    doneText_ = std::move(doneText);
    const uint64_t id = ++action_;
    if (interim) {
        showMsg(*interim, false);
        // Set after showMsg(), which clears the flag for whatever it shows.
        interim_ = true;
    }
    QPointer<PresetUI> self(this);
    store().whenWritten([self, id](const StoreFile::WriteResult& r) {
        if (self) self->actionWritten(id, r);
    });
}

void PresetUI::actionWritten(uint64_t id, const StoreFile::WriteResult& r) {
    // A later action's write holds this change too: that outcome is told.
    if (id != action_) return;
    // The texts are taken out before the test for visibility, so an outcome that arrives while the
    // pop-over is closed leaves nothing behind for a later one.
    const auto tell = std::exchange(failText_, nullptr);
    const auto text = std::exchange(doneText_, std::nullopt);
    // Another message took the line meanwhile: only a failure replaces it.
    const bool waiting = std::exchange(interim_, false);
    if (!shown()) return;
    if (!r.ok()) {
        if (tell) showMsg(tell(r.error), true);
        return;
    }
    // Success is told only in place of the interim text. If the pop-over was closed and opened
    // again meanwhile, toggle() has cleared interim_ and the line stays empty.
    if (!waiting) return;
    if (text) return showMsg(*text, false);
    hideMsg();
}

// A store given in env_ stands in for the shared one. The other methods go through store() and
// custom() instead of naming the shared stores, so a PresetUI with its own stores keeps to them.
PresetStore& PresetUI::store() const {
    return env_.presets != nullptr ? *env_.presets : PresetStore::shared();
}

CustomFxStore& PresetUI::custom() const {
    return env_.custom != nullptr ? *env_.custom : CustomFxStore::shared();
}

// Runs once, from the constructor, and leaves the list without content; reload() fills it when the
// pop-over is opened.
void PresetUI::build() {
    auto* pop = new AnchoredPopup;
    pop_ = pop;
    auto* outer = new QVBoxLayout(pop);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new OpaqueBgView(pop);
    outer->addWidget(content_);

    // The layout's left and right margins are 16 each, hence 32. The two numbers have to change
    // together.
    constexpr int inner = w - 32;
    auto* main = new QVBoxLayout(content_);
    main->setContentsMargins(16, 14, 16, 16);
    main->setSpacing(12);
    content_->setFixedWidth(w);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = cutLabel(
        QStringLiteral("灯效组合"), [] { return page::label(); }, 14, QFont::Bold, content_);
    titleRow->addWidget(title);
    const auto& since = Theme::featureSince();
    const auto it = since.find("灯效组合");
    if (Theme::isNewVersion(it == since.end() ? std::string() : it->second)) {
        auto* badge = Theme::newBadgeLabel(content_);
        titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    main->addLayout(titleRow);

    main->addWidget(wrapLabel(
        QStringLiteral("把底层灯效、它的参数和叠加层一起存下来，点一下就能换回这套画面。能导出成 "
                       ".ovikfx 文件，分享给别人或在另一台电脑上导入。"),
        [] { return page::secondaryLabel(); }, 12, inner, content_));

    auto* nameRow = new QWidget(content_);
    nameRow->setFixedWidth(inner);
    auto* nl = new QHBoxLayout(nameRow);
    nl->setContentsMargins(0, 0, 0, 0);
    nl->setSpacing(8);
    nameF_ = new QLineEdit(nameRow);
    nameF_->setPlaceholderText(QStringLiteral("给当前灯效起个名字"));
    nameF_->setFont(page::uiFont(13));
    connect(nameF_, &QLineEdit::returnPressed, this, &PresetUI::saveTapped);
    nl->addWidget(nameF_, 1, Qt::AlignVCenter);
    auto* saveB = new PillButton(QStringLiteral("保存当前"), nameRow);
    saveB->setSymbol(QStringLiteral("plus"));
    saveB->onClick = [this] { saveTapped(); };
    nl->addWidget(saveB, 0, Qt::AlignVCenter);
    main->addWidget(nameRow);

    // The colour function reads msgWarn_ when it is called, so one label serves both for plain
    // messages and for warnings.
    msgL_ = wrapLabel(
        QString(), [this] { return msgWarn_ ? page::systemOrange() : page::secondaryLabel(); }, 12,
        inner, content_);
    msgL_->hide();
    main->addWidget(msgL_);

    auto* sep = new HairlineView(content_);
    sep->setFixedWidth(inner);
    main->addWidget(sep);

    // The heading sits closer to its list than the rest of the stack.
    auto* listBox = new QVBoxLayout;
    listBox->setSpacing(6);
    listHead_ = label(
        QString(), [] { return page::tertiaryLabel(); }, 11.5, QFont::DemiBold, content_);
    listBox->addWidget(listHead_);
    listArea_ = new QScrollArea(content_);
    listArea_->setFrameShape(QFrame::NoFrame);
    listArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document takes the viewport's width, and through it the rows do too; its height may
    // still exceed the viewport, which is what makes the list scroll.
    listArea_->setWidgetResizable(true);
    // A fixed height keeps the size of the pop-over independent of how many presets there are.
    listArea_->setFixedSize(inner, 260);
    // Rows come and go with the scroll position, so a move of the bar has to place them anew. The
    // bar may also move while there is no list; placeRows() then returns at once because
    // rows_.view is null.
    connect(listArea_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { placeRows(); });
    listArea_->viewport()->setAutoFillBackground(false);
    // Sets listDoc_ and list_, which reload() and emptyView() use without testing them.
    makeDocument();
    listBox->addWidget(listArea_);
    main->addLayout(listBox);

    auto* bottom = new QWidget(content_);
    bottom->setFixedWidth(inner);
    auto* bl = new QHBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(8);
    auto* importB = new PillButton(QStringLiteral("导入…"), bottom);
    importB->setSymbol(QStringLiteral("square.and.arrow.down"));
    importB->onClick = [this] { importTapped(); };
    bl->addWidget(importB);
    bl->addStretch(1);
    auto* exportB = new PillButton(QStringLiteral("全部导出…"), bottom);
    exportB->setSymbol(QStringLiteral("square.and.arrow.up"));
    exportB->onClick = [this] { exportAllTapped(); };
    bl->addWidget(exportB);
    main->addWidget(bottom);
}

bool PresetUI::shown() const {
    return pop_ != nullptr && pop_->isVisible();
}

void PresetUI::toggle(QWidget* from) {
    if (pop_ == nullptr) return;
    if (pop_->isVisible()) {
        pop_->close();
        return;
    }
    // The list is the store's in memory: it is the file and every change
    // made since, whatever is still on its way there.
    damageLines_ = takeDamageLines(store(), custom());
    // A rename left over from the last opening is dropped before reload(), which would otherwise
    // build that row with its field again.
    renaming_.reset();
    reload();
    hideMsg();
    // Opened last, when the list and the message line are settled. The cast holds because build()
    // is where pop_ is set, and it makes an AnchoredPopup.
    static_cast<AnchoredPopup*>(pop_.data())->openLeftOf(from);
}

// Puts a text on the message line in place of the one before. Clearing interim_ is what tells
// actionWritten() that the line now belongs to something else; awaitWrite() sets it again for its
// own text.
void PresetUI::showMsg(const std::string& text, bool warn) {
    msgWarn_ = warn;
    interim_ = false;
    msgL_->setText(qs(text));
    msgL_->show();
    // The colour can change while the text stays the same, so a repaint is asked for explicitly.
    msgL_->update();
    fitToContent();
}

void PresetUI::hideMsg() {
    msgWarn_ = false;
    interim_ = false;
    msgL_->clear();
    msgL_->hide();
    fitToContent();
}

void PresetUI::fitToContent() {
    // The message line takes room of its own: the pop-over grows by it (the
    // list keeps its height, the buttons their place under it) and stays on
    // the screen.
    if (pop_ == nullptr || !pop_->isVisible()) return;
    static_cast<AnchoredPopup*>(pop_.data())->fitContent();
}

void PresetUI::makeDocument() {
    listDoc_ = new FlippedView;
    // No fill of its own: the pop-over's background shows through.
    listDoc_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listDoc_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    // The stretch stays last, as notices, rows and the empty view are inserted in front of it; it
    // takes up the spare height and keeps a short list at the top.
    list_->addStretch(1);
    // The area now owns the document. setWidget() deletes a widget it replaces, so clearList()
    // takes the old one out first.
    listArea_->setWidget(listDoc_);
}

void PresetUI::clearList() {
    // A fill under way stops; the rows go with their document, which is
    // taken out whole (one step, whatever the number of rows) and taken
    // apart over later turns of the loop: the row whose signal runs this
    // may be among them, and a thousand rows deleted at once would hold
    // the GUI thread.
    rows_.keepScroll = listArea_->verticalScrollBar()->value();
    // Null before the documents are exchanged. The exchange can move the scroll bar, whose signal
    // calls placeRows(), and that must find no list instead of half of one.
    rows_.view = nullptr;
    rows_.live.clear();
    // takeWidget() hands the ownership over, so from here the old document belongs to this code
    // until graveyard_ gets it.
    if (QWidget* old = listArea_->takeWidget()) {
        for (auto* row : old->findChildren<PresetRow*>()) row->retire();
        graveyard_.take(old);
    }
    makeDocument();
}

// The rows that exist at the moment, in list order because the map is sorted by index. In a long
// list these are fewer than the presets.
std::vector<PresetRow*> PresetUI::rows() const {
    std::vector<PresetRow*> out;
    for (const auto& [i, row] : rows_.live) {
        if (row != nullptr) out.push_back(row);
    }
    return out;
}

PresetEmptyView* PresetUI::emptyView() const {
    for (int i = 0; i < list_->count(); ++i) {
        // The stretch has no widget and gives null here, which qobject_cast passes on as null.
        if (auto* e = qobject_cast<PresetEmptyView*>(list_->itemAt(i)->widget())) return e;
    }
    return nullptr;
}

// Rebuilds the list from the store: notices first, then either the empty view or the rows.
// clearList() has to come first, since it makes the new listDoc_ that the widgets below take as
// parent.
void PresetUI::reload() {
    clearList();
    // Remembered as the state this list shows; writeDone() compares against it to tell whether a
    // rebuild is due.
    problemShown_ = store().writeProblem().has_value();
    const auto& items = store().items();
    listHead_->setText(items.empty() ? QStringLiteral("我的组合")
                                     : QStringLiteral("我的组合 · %1 个").arg(items.size()));
    // A file set aside (or left in place because it could not be) is named
    // here, where its presets would have been.
    int at = 0;
    // at counts the notices inserted so far. With two of them the rows go in at index 2, still
    // ahead of the stretch.
    for (const std::string& line : damageLines_) {
        auto* n = wrapLabel(
            qs(line), [] { return page::systemOrange(); }, 12, 300, listDoc_);
        n->setObjectName(QStringLiteral("damageNotice"));
        list_->insertWidget(at++, n);
    }
    auto unwritten = [&](const std::string& what, const std::filesystem::path& file,
                         const std::optional<std::string>& why) {
        if (!why) return;
        auto* n = wrapLabel(
            qs(page::unwrittenLine(what, file.string(), *why)), [] { return page::systemOrange(); },
            12, 300, listDoc_);
        n->setObjectName(QStringLiteral("unwrittenNotice"));
        list_->insertWidget(at++, n);
    };
    unwritten("灯效组合", store().file(), store().writeProblem());
    // The zone effects' store is reported here too, because apply() can install an effect into it.
    unwritten("分区灯效", custom().file(), custom().writeProblem());
    // rows_.view stays null for an empty list, and that turns placeRows() into a no-op.
    if (items.empty()) {
        list_->insertWidget(at, new PresetEmptyView(listDoc_));
        return;
    }
    rows_.view = new QWidget(listDoc_);
    // The view gets its width from the layout, which may come after the placeRows() below. The
    // resize then places the rows again at the right width.
    rows_.view->installEventFilter(this);
    list_->insertWidget(at, rows_.view);
    // Must be set before placeRows(), which calls reload() whenever this number differs from the
    // store's; the two would otherwise call each other without end.
    rows_.fillAt = store().generation();
    placeRows();
}

bool PresetUI::eventFilter(QObject* watched, QEvent* event) {
    // placeRows() sets the view's height itself and may be called again from here by doing so. The
    // second call works out the same height, so the chain stops.
    if (watched == rows_.view && event->type() == QEvent::Resize) placeRows();
    return QObject::eventFilter(watched, event);
}

// Makes the row for preset k and wires it up, leaving position and visibility to placeRows(). The
// callbacks keep the index, not a reference into the store, since the items may move; an index is
// good only for the list the row was built from, which is why a change of the store's generation
// rebuilds the rows.
PresetRow* PresetUI::makeRow(size_t k) {
    const auto& items = store().items();
    const auto host = host_.lock();
    QPointer<PresetUI> self(this);
    PresetStore* st = &store();
    const OvikPreset& p = items[k];
    const int i = static_cast<int>(k);
    // Playable if the keyboard knows the effect, or if the preset brings its own zoned definition,
    // which apply() can install. With the host gone, the second case alone counts.
    const bool ok =
        (host && host->presets.presetResolve(p.base.kind, p.base.effect)) || p.custom.has_value();
    const std::string sub =
        ok ? PresetTexts::layerText(p) : "这块键盘没有「" + p.base.effect + "」";
    // An empty renaming_ or appliedName_ compares unequal to a value, so with neither set the row
    // is a plain one.
    auto* row =
        new PresetRow(qs(p.name), qs(sub), ok, renaming_ == i, appliedName_ == p.name, rows_.view);
    row->onApply = [self, i] {
        if (self) self->apply(i);
    };
    row->onMenu = [self, i](QWidget* button) {
        if (self) self->popMenu(i, button);
    };
    row->onRename = [self, st, i](const std::optional<std::string>& text) {
        // Cleared before the reload below, so the row comes back as a label and not as a field.
        if (self) self->renaming_.reset();
        const auto nameAt = [st, i]() -> std::optional<std::string> {
            const auto& items = st->items();
            if (i < 0 || size_t(i) >= items.size()) return std::nullopt;
            return items[size_t(i)].name;
        };
        // Taken before the rename. Comparing with it afterwards tells apart a change refused
        // outright, a change made in memory and a text that changed nothing.
        const std::optional<std::string> before = nameAt();
        // A cancelled rename passes as a successful write without touching the store, so it goes
        // through the same reload and then says nothing.
        const StoreFile::WriteResult written =
            text ? st->rename(i, *text)
                 : StoreFile::WriteResult{StoreFile::WriteOutcome::written, {}};
        if (!self) return;
        self->reload();
        const auto failed = [](const std::string& why) {
            return "改了名，但没能写进文件：" + why + "；重启后还是原来的名字";
        };
        if (!written.ok() && before && nameAt() == before) {
            // Refused before anything changed (the longer name would not
            // fit in a full store): the name stays, and the line says so.
            const bool full = written.error == PresetStore::fullText();
            self->showMsg("没能改名：" + written.error + (full ? "，新名字更长，放不下" : "") +
                              "；名字还是「" + *before + "」",
                          true);
        } else if (!written.ok()) {
            // Here the name did change in memory and only the file lacks it. Going from A to B,
            // the list shows B, while a restart would bring back A.
            self->showMsg(failed(written.error), true);
        } else if (text && nameAt() != before) {
            // A warning that the old name stays no longer holds once the
            // name changed; a failed write of this one says so later. A
            // rename says nothing of its own: a save still on its way keeps
            // what it says once written.
            if (self->msgWarn_) self->hideMsg();
            // awaitWrite() takes a new action number, so the callback of a save still waiting will
            // be ignored. Its text is therefore handed on: if save 5 is waiting when rename 6
            // comes, callback 5 does nothing and callback 6 reports the save as done.
            self->awaitWrite(std::nullopt,
                             self->interim_ ? self->doneText_ : std::optional<std::string>(),
                             failed);
        }
    };
    return row;
}

void PresetUI::placeRows() {
    // Only the rows in sight (and a margin around them) exist: a list of
    // any length costs what a screenful does, to open, to rebuild after a
    // change and to scroll. A short list is made whole.
    constexpr int kGap = PresetRowWindow::kGap;
    if (rows_.view == nullptr) return;
    if (rows_.fillAt != store().generation()) {
        // The list changed under the rows (another page saved): rebuild.
        return reload();
    }
    const int n = int(store().items().size());
    // Measured once on a sample row and kept across rebuilds. One height fits the plain rows
    // because their labels are single lines that get cut, not wrapped. The least value is 1, as 0
    // stands for not yet measured.
    if (rows_.rowH == 0) {
        const PresetRow sample(QStringLiteral("名"), QStringLiteral("说明"), true, false, false);
        rows_.rowH = std::max(1, sample.sizeHint().height());
    }
    // An index outside the list counts as no rename, so the lookups below stay within range.
    const std::optional<int> editing =
        renaming_ && *renaming_ >= 0 && *renaming_ < n ? renaming_ : std::nullopt;
    // The row being renamed is made even when it is out of sight: its height is needed to place
    // the rows below it.
    if (editing && !rows_.live.contains(*editing)) {
        PresetRow* row = makeRow(size_t(*editing));
        rows_.live[*editing] = row;
        rows_.editH = row->sizeHint().height();
    }
    const int extra = editing ? std::max(0, rows_.editH - rows_.rowH) : 0;
    const int pitch = rows_.rowH + kGap;
    // Rows under the one being renamed move down by its extra height. With rowH 48, a gap of 6 and
    // extra 5, renaming row 2 puts row 2 at 108 and row 3 at 3 * 54 + 5 = 167, which is 6 below
    // the end of row 2 at 161.
    const auto top = [&](int i) { return i * pitch + (editing && i > *editing ? extra : 0); };
    // There is no gap after the last row. Four rows in the same example need 4 * 54 - 6 + 5 = 215,
    // exactly where row 3 ends.
    rows_.view->setFixedHeight(std::max(0, n * pitch - kGap + extra));
    QScrollBar* bar = listArea_->verticalScrollBar();
    // After a rebuild the bar's range may not have grown yet, and setValue() would cut the
    // position short. It is kept until a later call finds enough range, then cleared so that it
    // does not pull the user's own scrolling back.
    if (rows_.keepScroll > 0 && bar->maximum() >= rows_.keepScroll) {
        bar->setValue(rows_.keepScroll);
        rows_.keepScroll = 0;
    }
    // The bar counts from the top of the document, while rows count from the top of their view,
    // which lies below the notices. With 40 of notices and the bar at 100, the window starts at 60
    // in the view.
    const auto [first, last] = PresetRowWindow::span(n, pitch, bar->value() - rows_.view->y(),
                                                     listArea_->viewport()->height());
    RowWindow::trim(rows_.live, first, last, editing, [](PresetRow* row) {
        row->retire();
        row->hide();
        // Later: the row may be the one whose signal runs this.
        row->deleteLater();
    });
    for (int i = first; i <= last; ++i) {
        if (!rows_.live.contains(i)) rows_.live[i] = makeRow(size_t(i));
    }
    const int width = rows_.view->width();
    // Rows that already existed are placed again as well: the width may have changed, or a rename
    // above may have shifted them.
    for (const auto& [i, row] : rows_.live) {
        row->setGeometry(0, top(i), width, editing && i == *editing ? rows_.editH : rows_.rowH);
        // A child added to a parent already on screen stays hidden until it is shown.
        row->show();
    }
}

void PresetUI::saveTapped() {
    const auto host = host_.lock();
    if (!host) return;
    const std::string typed = PresetCodec::cleanName(nameF_->text().toStdString());
    auto p = host->presets.capturePreset(typed);
    // Nothing to capture means no effect is chosen. The typed name stays in the field for the next
    // try.
    if (!p) {
        showMsg("先在左边选一个灯效再保存", true);
        return;
    }
    // Without a name the summary of the look serves as one. Either way uniqueName() then gets the
    // names in the store to check it against.
    const std::string wanted = typed.empty() ? PresetTexts::layerText(*p) : typed;
    p->name = PresetCodec::uniqueName(wanted, store().names());
    const auto written = store().add(*p);
    nameF_->clear();
    // renaming_ is an index, and after a change to the list it could point at a different preset.
    renaming_.reset();
    reload();
    // A preset that never reached the file is gone at the next start: that
    // is no success to report, now or when its write fails.
    const auto failed = [](const std::string& why) { return "保存失败：" + why; };
    // A failure known at once is told at once. Otherwise the change is in memory with its write
    // perhaps still to come, and awaitWrite() reports the end of it.
    if (!written.ok()) return showMsg(failed(written.error), true);
    awaitWrite("正在保存…", "已保存「" + p->name + "」", failed);
}

void PresetUI::apply(int index) {
    const auto host = host_.lock();
    if (!host || index < 0 || index >= static_cast<int>(store().items().size())) return;
    // A copy: the names set below are for this playing, and the stored preset is changed through
    // relinkCustom() alone.
    OvikPreset p = store().items()[static_cast<size_t>(index)];
    if (p.base.kind == "custom") {
        // A zoned effect is first looked for among the definitions already here, and the one in
        // the preset is installed only if that finds nothing. The name found or given may differ
        // from the preset's, so the effect and the definition it carries are both set to it.
        if (const auto name = PresetSync::resolveCustom(p, custom().defs())) {
            p.base.effect = *name;
            if (p.custom) p.custom->name = *name;
        } else if (p.custom) {
            const std::string stored = custom().install(*p.custom);
            // A full store keeps what it had: the name it gave stands for
            // nothing, and the preset keeps its own.
            if (!custom().def(stored)) {
                showMsg(CustomFxStore::fullText(), true);
                return;
            }
            ShowBinding::cfxChanged();
            p.base.effect = stored;
            p.custom->name = stored;
        }
        store().relinkCustom(index, p.base.effect);
    }
    // A refusal brings its own text. appliedName_ is left alone, so the badge stays with the
    // preset applied before.
    if (const auto refused = host->presets.applyPreset(p)) {
        showMsg(*refused, true);
        return;
    }
    // Set before reload(), because makeRow() compares it with each name to place the badge.
    appliedName_ = p.name;
    reload();
    showMsg("已应用「" + p.name + "」", false);
}

QMenu* PresetUI::rowMenu(int index) {
    auto* menu = new QMenu(content_);
    // The menu deletes itself when it closes, so a caller must not keep the pointer beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PresetUI> self(this);
    // An entry without a title stands for a separator, which sets the delete entry apart from the
    // rest.
    const struct {
        const char* title;
        void (PresetUI::*act)(int);
    } items[] = {{"应用", &PresetUI::menuApply},
                 {"重命名", &PresetUI::menuRename},
                 {"导出…", &PresetUI::menuExport},
                 {nullptr, nullptr},
                 {"删除", &PresetUI::menuDelete}};
    for (const auto& it : items) {
        if (it.title == nullptr) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(it.title));
        a->setData(index);
        // Copied out of the table, which is gone by the time an entry is chosen.
        const auto act = it.act;
        connect(a, &QAction::triggered, this, [self, act, index] {
            if (self) (self.data()->*act)(index);
        });
    }
    return menu;
}

void PresetUI::popMenu(int index, QWidget* button) {
    QMenu* menu = rowMenu(index);
    menu->adjustSize();
    // Right-aligned with the button, hanging just below it.
    const QPoint at(button->width() - menu->sizeHint().width(), button->height() + 4);
    // popup() returns at once; the choice arrives later through the triggered signals. The list
    // may have changed by then, so the handlers check the index again.
    menu->popup(button->mapToGlobal(at));
}

void PresetUI::menuApply(int index) {
    apply(index);
}

void PresetUI::menuRename(int index) {
    if (index < 0 || index >= static_cast<int>(store().items().size())) return;
    // Nothing is renamed yet. The rebuild gives this row its field, and the row's onRename
    // finishes the job.
    renaming_ = index;
    reload();
}

platform::SerialQueue& PresetUI::queue() const {
    return env_.queue ? *env_.queue : PresetTransfer::queue();
}

// Makes the last step of an export or import: it frees busy_ for the next transfer and shows the
// outcome. Only an import changes the stores, so only it reloads the list and has its text
// shortened. If the PresetUI is gone, the message is dropped.
PresetTransfer::Done PresetUI::doneHandler(bool reloadAfter) {
    QPointer<PresetUI> self(this);
    return [self, reloadAfter](const PresetTransfer::Message& m) {
        if (!self) return;
        self->busy_ = false;
        if (reloadAfter) {
            self->renaming_.reset();
            self->reload();
        }
        self->showMsg(reloadAfter ? PresetTexts::shortImportText(m.text) : m.text, m.warning);
    };
}

void PresetUI::menuExport(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(store().items().size())) return;
    // A copy, since a file dialog runs an event loop in which the list may change.
    const OvikPreset p = store().items()[static_cast<size_t>(index)];
    const auto choose = env_.chooseExport ? env_.chooseExport : [this](const std::string& n) {
        return exportDialog(dialogParent(), pop_, n);
    };
    busy_ = PresetTransfer::exportPresets({p}, p.name, choose, queue(), doneHandler(false));
}

void PresetUI::menuDelete(int index) {
    if (index < 0 || index >= static_cast<int>(store().items().size())) return;
    // The name is copied before the removal, as the messages and the badge check need it
    // afterwards.
    const std::string name = store().items()[static_cast<size_t>(index)].name;
    const StoreFile::WriteResult written = store().remove(index);
    // The presets behind the removed one move up, so a kept index would mean a different row.
    renaming_.reset();
    if (appliedName_ == name) appliedName_.reset();
    reload();
    const auto failed = [name](const std::string& why) {
        return "「" + name + "」删掉了，但没能写进文件：" + why + "；重启后它还会在";
    };
    if (!written.ok()) return showMsg(failed(written.error), true);
    awaitWrite("正在删除…", "已删除「" + name + "」", failed);
}

void PresetUI::exportAllTapped() {
    if (busy_) return;
    const auto choose = env_.chooseExport ? env_.chooseExport : [this](const std::string& n) {
        return exportDialog(dialogParent(), pop_, n);
    };
    // Set before the call because the file dialog runs inside it, and another transfer must not
    // start meanwhile. If exportAll() returns false the flag is released here; otherwise
    // doneHandler() does that.
    busy_ = true;
    if (!PresetTransfer::exportAll(store(), choose, queue(), doneHandler(false))) busy_ = false;
}

void PresetUI::importTapped() {
    const auto host = host_.lock();
    if (!host || busy_) return;
    const auto files = env_.chooseImport ? env_.chooseImport() : importDialog(dialogParent(), pop_);
    // No value means the dialog was cancelled: busy_ has not been set yet and the message line is
    // unchanged.
    if (!files) return;
    // The functions handed to the import hold the host weakly, so a running import does not keep
    // it alive. Once it is gone, an effect resolves to nothing and an overlay counts as unknown.
    std::weak_ptr<Lights> weak = host_;
    PresetTransfer::Host h;
    h.presetResolve = [weak](const std::string& kind,
                             const std::string& effect) -> std::optional<std::string> {
        const auto l = weak.lock();
        return l ? l->presets.presetResolve(kind, effect) : std::nullopt;
    };
    h.overlayKnown = [weak](const std::string& name) {
        const auto l = weak.lock();
        return l && l->presets.overlayKnown(name);
    };
    h.lsChanged = [] { ShowBinding::lsChanged(); };
    h.cfxChanged = [] { ShowBinding::cfxChanged(); };
    busy_ = true;
    // Stands until doneHandler() puts the result in its place.
    showMsg("正在导入…", false);
    (void)PresetTransfer::importFiles(files, store(), custom(), h, queue(), doneHandler(true));
}

QWidget* PresetUI::dialogParent() const {
    const auto host = host_.lock();
    // The window that holds the page, or null without a host or page; the dialog then has no
    // parent.
    return host && host->page ? host->page->window() : nullptr;
}

void PresetUI::showSample(bool empty) {
    if (content_ == nullptr) return;
    renaming_.reset();
    if (empty) {
        // Shows the empty state without touching the store: the rows go, the view stays null, and
        // the heading loses its count.
        clearList();
        list_->insertWidget(0, new PresetEmptyView(listDoc_));
        listHead_->setText(QStringLiteral("我的组合"));
    } else {
        // With no preset applied so far, the first one is marked as in use, so the sample shows
        // the badge and the message too.
        if (!appliedName_ && !store().items().empty()) {
            appliedName_ = store().items().front().name;
        }
        reload();
        if (appliedName_) {
            showMsg("已应用「" + *appliedName_ + "」", false);
        } else if (msgL_->text().isEmpty()) {
            msgL_->hide();
        }
        msgWarn_ = false;
    }
}

}  // namespace ovik
