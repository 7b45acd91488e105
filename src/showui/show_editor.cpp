// The show editor's window: construction, layout, the message and status
// lines, preview and solo play, and closing.
#include "showui/show_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "light_show/light_show_store.h"
#include "showui/show_editor_parts.h"
#include "showui/show_fx_picker.h"
#include "showui/show_png.h"
#include "showui/show_ui_env.h"
#include "showui/show_views.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/new_badge.h"
#include "ui/opts_controls.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

using namespace showeditor;

namespace {

// The editor's window: a sheet on the page's window, or a free panel. It has
// no close button ("取消" is the way out); Escape goes to the editor, which
// decides what it ends (a field's editing, a pop-up, or the editor).
class EditorPanel : public QDialog {
  public:
    // Qt::CustomizeWindowHint turns off the default title bar hints, so only the title asked for
    // by WindowTitleHint is left. Without it Qt would add its usual buttons again.
    EditorPanel(QWidget* parent, std::function<void()> escape)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
          escape_(std::move(escape)) {}

    // QDialog calls reject() for Escape and also when the window system asks a visible dialog to
    // close. The base version is not called, so the panel stays up until the callback itself hides
    // it.
    void reject() override {
        if (escape_) escape_();
    }

  private:
    std::function<void()> escape_;
};

// The header's message line: the whole message is its text (and its
// tooltip). A message wider than the line goes on on a second line, so that
// a refusal's reason is read; only what passes two lines is cut.
class MessageLine : public ThemedLabel {
  public:
    using ThemedLabel::ThemedLabel;

    // Returns one entry when the whole text fits the current width, otherwise two: a first line
    // cut at a good place and the elided rest. It measures with the widget's present font and
    // width, so paintEvent() calls it afresh at each paint.
    QStringList lines() const {
        const QFontMetrics fm = fontMetrics();
        const QString t = text();
        // The header lets this label shrink to width 0; the floor of 1 keeps the width used for
        // measuring positive.
        const int w = std::max(1, width());
        if (fm.horizontalAdvance(t) <= w) return {t};
        // The longest start that fits, broken after a blank or a
        // punctuation mark where one is near the end.
        int n = 1;
        while (n < t.size() && fm.horizontalAdvance(t.left(n + 1)) <= w) ++n;
        // Only the last third of the fitting text is searched, so a break far to the left does not
        // waste the line. With n = 12, k runs from 12 down to 9; if no blank or mark stands there,
        // the cut stays at 12.
        for (int k = n; k > n * 2 / 3; --k) {
            const QChar c = t[k - 1];
            if (c.isSpace() || c.isPunct()) {
                n = k;
                break;
            }
        }
        // No line starts with a mark that closes what stands before it (a
        // comma, a full stop, a closing bracket), and none ends with one
        // that opens what follows: the last character comes down with it.
        static const QString noStart = QStringLiteral("，。、；：！？）」』》〉】”’,.;:!?)]}");
        static const QString noEnd = QStringLiteral("（「『《〈【“‘([{");
        while (n > 1 && (noStart.contains(t[n]) || noEnd.contains(t[n - 1]))) --n;
        return {t.left(n), fm.elidedText(t.mid(n).trimmed(), Qt::ElideRight, w)};
    }

  protected:
    // Replaces the label's own painting, which knows nothing of the line split, so pen, font and
    // alignment have to be taken from the widget by hand.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const QStringList shown = lines();
        const int lh = fontMetrics().height();
        // Centres the block of lines vertically. With a line height of 16 in a label 32 high, one
        // line starts at y = 8 and two lines start at 0.
        int y = (height() - lh * int(shown.size())) / 2;
        const int h = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask);
        for (const QString& line : shown) {
            p.drawText(QRect(0, y, width(), lh), h | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += lh;
        }
    }
};

}  // namespace

namespace showeditor {

// With `cut` the width policy is Ignored, so the layout does not take the text's length into
// account and a long text cannot widen the column. Callers without `cut` get a label that asks for
// its full text width. The result has no parent yet; the layout it is added to gives it one.
ThemedLabel* label(const QString& text, Theme::Color color, double pt, QFont::Weight weight,
                   bool cut) {
    auto* l = new ThemedLabel(text, std::move(color));
    l->setFont(Theme::systemFont(pt, weight));
    if (cut) {
        l->setMinimumWidth(1);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    return l;
}

QWidget* spacer() {
    auto* s = new QWidget;
    s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return s;
}

PillButton* pill(const QString& title, const QString& symbol) {
    auto* b = new PillButton(title);
    if (!symbol.isEmpty()) b->setSymbol(symbol);
    return b;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The window title, the header's title and the key looked up in Theme::newSince() all come from
// this word, so they stay in step.
std::string kindWord(bool music) {
    return LightShowStore::kindName(music);
}

}  // namespace showeditor

// ------------------------------------------------------------------ the editor

LightShowEditor::LightShowEditor(Host host, const std::optional<std::string>& editing, bool music)
    : host_(std::move(host)) {
    if (editing) {
        // The show is cloned, so edits stay off the store's own object. If no show has the name,
        // original_ stays empty and the editor goes on as for a new show; `music` counts only in
        // that case, since a found show brings its own kind.
        for (const auto& d : LightShowStore::shows()) {
            if (d->name == *editing) {
                def_ = d->clone();
                original_ = d->name;
                break;
            }
        }
    }
    if (!def_) def_ = LightShowStore::newDef(music);
    QPointer<LightShowEditor> self(this);
    // The callback holds a QPointer instead of a bare `this`, so an Escape that arrives when the
    // editor is gone does nothing. host_ is read here, not the `host` parameter, which has already
    // been moved from.
    panel_ = new EditorPanel(host_.window, [self] {
        if (self) self->escapePressed();
    });
    panel_->resize(900, 600);
}

LightShowEditor::~LightShowEditor() {
    // onClose is cleared first, so that deleting the picker cannot call back into an editor that
    // is being destroyed.
    if (picker_) {
        picker_->onClose = nullptr;
        delete picker_.data();
    }
    // The page's window is the panel's parent and may have deleted it already. The QPointer is
    // null then, and deleting null does nothing. The controls kept as raw pointers are children of
    // the panel and go with it.
    delete panel_.data();
}

// Goes by the name the show was opened under, not by def_->name or the name field. A new show has
// no original_ and is therefore not built in.
bool LightShowEditor::builtin() const {
    return original_ && LightShowStore::builtinNames().contains(*original_);
}

// This accessor and the five after it are defined here because the header only forward-declares
// ThemedLabel, and turning it into a QLabel pointer needs the full class.
QLabel* LightShowEditor::message() const {
    return msgL_;
}
QLabel* LightShowEditor::totalLabel() const {
    return totalL_;
}
QLabel* LightShowEditor::statusLabel() const {
    return statusL_;
}
QLabel* LightShowEditor::transHint() const {
    return trHint_;
}
QLabel* LightShowEditor::transLengthLabel() const {
    return trL_;
}
QLabel* LightShowEditor::everyLabel() const {
    return everyL_;
}

// For example 12.0 gives "12", 2.5 gives "2.5" and 2.34 gives "2.3".
std::string LightShowEditor::secText(double v) {
    // Whole means equal to itself rounded with halves away from 0.
    if (v == std::round(v)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

bool LightShowEditor::png(QWidget* view, const std::string& path) {
    return writeViewPng(view, path);
}

QPointer<LightShowEditor> LightShowEditor::open(Host host,
                                                const std::optional<std::string>& editing,
                                                bool music) {
    auto* e = new LightShowEditor(std::move(host), editing, music);
    e->keepAlive_ = true;
    // build() has to come before the timer and preview(): tick() writes to statusL_, which does
    // not exist until the right column is built.
    e->build();
    e->timer_ = new QTimer(e);
    e->timer_->setInterval(250);
    connect(e->timer_, &QTimer::timeout, e, &LightShowEditor::tick);
    e->timer_->start();
    if (e->host_.window) {
        // A sheet: the page's window waits while the editor is open.
        e->panel_->setWindowModality(Qt::WindowModal);
        // QDialog::open() returns at once instead of running its own event loop, so the caller
        // gets the editor back while the sheet is still up.
        e->panel_->open();
    } else {
        e->panel_->show();
        if (QScreen* s = e->panel_->screen()) {
            // Subtracting the centre of the panel's own rectangle turns the screen's centre into a
            // top-left position. This relies on the final size that build() settled with
            // adjustSize().
            e->panel_->move(s->availableGeometry().center() - e->panel_->rect().center());
        }
        e->panel_->raise();
        e->panel_->activateWindow();
    }
    // Showing a window gives focus to one of its controls; taking it away means that no field
    // starts out in editing.
    if (QWidget* f = e->panel_->focusWidget()) f->clearFocus();
    e->preview();
    return e;
}

// Takes things down in order: the picker, the timer, the panel, then the editor itself. Each step
// checks its pointer or flag and resets it where needed, so a second call does no harm.
void LightShowEditor::close() {
    if (picker_) {
        // Clearing onClose before close() keeps the picker's closing from being reported back as
        // if the user had ended it.
        picker_->onClose = nullptr;
        picker_->close();
        picker_->deleteLater();
        picker_ = nullptr;
    }
    if (timer_ != nullptr) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (panel_) panel_->hide();
    // keepAlive_ is set in open(), and isOpen() reports it. An editor that did not come from
    // open() is hidden here but not deleted, so its creator still owns it.
    if (keepAlive_) {
        keepAlive_ = false;
        // Gone once the caller is done with it.
        deleteLater();
    }
}

void LightShowEditor::flash(const std::string& text) {
    msgL_->setText(qs(text));
    // At most two lines are painted, so the tooltip is where a longer message can be read in full.
    msgL_->setToolTip(qs(text));
    QPointer<LightShowEditor> self(this);
    const QString shown = qs(text);
    // A newer message is never cleared by an older one's step.
    ShowUI::later(2.5, this, [self, shown] {
        // The text on show is compared with the text this step was started for. If A is shown at 0
        // s and B at 1 s, the step at 2.5 s finds B and leaves it; the step at 3.5 s clears it.
        if (self && self->msgL_->text() == shown) {
            self->msgL_->clear();
            self->msgL_->setToolTip({});
        }
    });
}

void LightShowEditor::edited() {
    dirty_ = true;
}

// ------------------------------------------------------------------ layout

void LightShowEditor::build() {
    const bool music = def_->music;
    panel_->setWindowTitle(qs(kindWord(music)));
    Theme::apply(panel_);
    auto* outer = new QVBoxLayout(panel_);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(18);
    // The panel follows the layout's size hint and the user cannot resize it, so the size set in
    // the constructor is only provisional. The body is 600 + 22 + 1 + 22 + 300 = 945 wide, which
    // makes 993 with the side margins.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(buildHeader());
    auto* body = new QWidget;
    auto* bl = new QHBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(22);
    bl->setAlignment(Qt::AlignTop);
    QWidget* left = buildLeft();
    bl->addWidget(left, 0, Qt::AlignTop);
    auto* sep = new RuleView;
    sep->setFixedWidth(1);
    bl->addWidget(sep);
    bl->addWidget(buildRight(), 0, Qt::AlignTop);
    outer->addWidget(body);
    // These two calls fill controls that the three build functions created, so they must come
    // after all of them, and before the size is fixed below.
    rebuildRows();
    refreshOpts();
    outer->activate();
    panel_->adjustSize();
}

QWidget* LightShowEditor::buildHeader() {
    const bool music = def_->music;
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* title = label(qs(kindWord(music)), Theme::label(), 15, QFont::Bold);
    h->addWidget(title, 0, Qt::AlignVCenter);
    const auto& since = Theme::newSince();
    const auto it = since.find(kindWord(music));
    // A kind without an entry in the table is passed on as an empty version.
    if (Theme::isNewVersion(it == since.end() ? std::string() : it->second)) {
        auto* badge = Theme::newBadgeLabel();
        h->addWidget(badge, 0, Qt::AlignVCenter);
    } else {
        // An empty widget takes the badge's place, so the row has the same number of items in both
        // cases.
        h->addWidget(new QWidget, 0);
    }
    nameF_ = new QLineEdit(qs(def_->name));
    nameF_->setPlaceholderText(QStringLiteral("名字"));
    nameF_->setFont(Theme::systemFont(13));
    nameF_->setFixedWidth(200);
    if (builtin()) {
        nameF_->setReadOnly(true);
        nameF_->setEnabled(false);
        nameF_->setToolTip(
            QStringLiteral("默认节目不能改名；改了内容会另存一份，点「还原默认」换回原版"));
    }
    // textEdited is sent for the user's typing but not for setText(), so filling the field from
    // code does not mark the show as edited. The handler only sets the flag; def_->name is not
    // changed here.
    connect(nameF_, &QLineEdit::textEdited, this, [this] { edited(); });
    h->addWidget(nameF_, 0, Qt::AlignVCenter);
    h->addWidget(spacer(), 1);
    // The message line gives way first: it narrows (and its text is cut at
    // its end) before the buttons after it are squeezed, and it never
    // reaches over them.
    msgL_ = new MessageLine({}, Theme::secondaryLabel());
    msgL_->setFont(Theme::systemFont(12, QFont::Normal));
    msgL_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    msgL_->setMinimumWidth(0);
    msgL_->setMaximumWidth(200);
    msgL_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Room for two lines of it beside the buttons.
    msgL_->setFixedHeight(2 * msgL_->fontMetrics().height());
    h->addWidget(msgL_, 1, Qt::AlignVCenter);
    replayB_ = pill(QStringLiteral("从头播放"), QStringLiteral("play.fill"));
    replayB_->onClick = [this] { replayTapped(); };
    h->addWidget(replayB_, 0, Qt::AlignVCenter);
    // At most one of the two buttons exists, and a new show has neither. restoreB_ and deleteB_
    // can therefore be null, and code using them has to check.
    if (original_) {
        if (builtin()) {
            restoreB_ = pill(QStringLiteral("还原默认"), QStringLiteral("arrow.counterclockwise"));
            restoreB_->onClick = [this] { restoreTapped(); };
            h->addWidget(restoreB_, 0, Qt::AlignVCenter);
        } else {
            deleteB_ = pill(QStringLiteral("删除"), QStringLiteral("trash"));
            deleteB_->onClick = [this] { deleteTapped(); };
            h->addWidget(deleteB_, 0, Qt::AlignVCenter);
        }
    }
    cancelB_ = pill(QStringLiteral("取消"), {});
    cancelB_->onClick = [this] { cancelTapped(); };
    h->addWidget(cancelB_, 0, Qt::AlignVCenter);
    saveB_ = pill(QStringLiteral("保存"), {});
    saveB_->setFilled(true);
    saveB_->onClick = [this] { saveTapped(); };
    h->addWidget(saveB_, 0, Qt::AlignVCenter);
    return row;
}

QWidget* LightShowEditor::buildLeft() {
    const bool music = def_->music;
    auto* col = new QWidget;
    col->setFixedWidth(600);
    auto* v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto* head = new QWidget;
    head->setFixedWidth(600);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(8);
    hl->addWidget(label(QStringLiteral("节目单"), Theme::secondaryLabel(), 12, QFont::DemiBold));
    hl->addWidget(spacer(), 1);
    totalL_ = label({}, Theme::secondaryLabel(), 12);
    hl->addWidget(totalL_);
    v->addWidget(head);

    // The scroll area has a fixed size, so adding segments makes rowsDoc_ taller inside it and
    // leaves the panel's size alone. The rows themselves are put into rowsBox_ by rebuildRows().
    rowsScroll_ = plainScrollArea();
    rowsScroll_->setFixedSize(600, 380);
    rowsDoc_ = new FlippedView;
    rowsDoc_->setAutoFillBackground(false);
    rowsBox_ = new QVBoxLayout(rowsDoc_);
    rowsBox_->setContentsMargins(0, 0, 0, 0);
    rowsBox_->setSpacing(4);
    rowsBox_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    rowsScroll_->setWidget(rowsDoc_);
    v->addWidget(rowsScroll_);

    auto* actions = new QWidget;
    auto* al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(8);
    addB_ = pill(QStringLiteral("添加灯效"), QStringLiteral("plus"));
    addB_->onClick = [this] { addTapped(); };
    al->addWidget(addB_);
    al->addWidget(spacer(), 1);
    exportB_ = pill(QStringLiteral("导出…"), QStringLiteral("square.and.arrow.up"));
    exportB_->onClick = [this] { exportTapped(); };
    al->addWidget(exportB_);
    codeB_ = pill(QStringLiteral("复制分享码"), QStringLiteral("doc.on.doc"));
    codeB_->onClick = [this] { copyCodeTapped(); };
    al->addWidget(codeB_);
    actions->setFixedWidth(600);
    v->addWidget(actions);

    auto* hint = label(
        music ? QStringLiteral(
                    "只能选音乐律动；段尾和下一段叠着换，两段跟着同一份声音动。▶ 只放这一段。")
              : QStringLiteral(
                    "每段的灯效从头开始放；段尾和下一段叠着换，过渡按右边的设置来。▶ 只放这一段。"),
        Theme::tertiaryLabel(), 11.5, QFont::Normal, true);
    hint->setFixedWidth(600);
    v->addWidget(hint);
    return col;
}

namespace {

// The spacer between the title and the controls pushes the controls to the right edge, in the
// order of the list. They are created without a parent and belong to the row once added.
QWidget* optionRow(const QString& title, const std::vector<QWidget*>& controls) {
    auto* row = new QWidget;
    row->setFixedWidth(300);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(label(title, Theme::label(), 13));
    h->addWidget(spacer(), 1);
    for (QWidget* c : controls) h->addWidget(c, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace

QWidget* LightShowEditor::buildRight() {
    auto* col = new QWidget;
    col->setFixedWidth(300);
    auto* v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(label(QStringLiteral("过渡"), Theme::secondaryLabel(), 12, QFont::DemiBold));

    trFixedPop_ = new QComboBox;
    trFixedPop_->setFixedWidth(120);
    trFixedPop_->setFont(Theme::systemFont(11.5));
    // The index in ShowCore::transInfo is used for the pop-up's items, the check boxes' tags and
    // the positions in transBoxes_ alike, so all of these must keep the table's order.
    for (size_t k = 0; k < ShowCore::transInfo.size(); ++k) {
        trFixedPop_->addItem(QString::fromUtf8(ShowCore::transInfo[k].name));
        trFixedPop_->setItemData(int(k), QString::fromUtf8(ShowCore::transInfo[k].desc),
                                 Qt::ToolTipRole);
    }
    // activated is sent for a choice by the user, not when code sets the current index, so
    // refreshing the pop-up does not count as an edit.
    connect(trFixedPop_, &QComboBox::activated, this, [this](int k) { trFixedPicked(k); });
    trModeSeg_ = new SegmentedRow({QStringLiteral("随机"), QStringLiteral("固定")});
    connect(trModeSeg_, &SegmentedRow::picked, this, [this](int s) { trModeChanged(s); });
    v->addWidget(optionRow(QStringLiteral("切换方式"), {trFixedPop_, trModeSeg_}));

    // Two boxes share a line: 146 + 8 + 146 = 300, the column's width. The inner loop reads
    // entries k and k + 1, so the table needs an even number of entries.
    for (size_t k = 0; k < ShowCore::transInfo.size(); k += 2) {
        auto* pair = new QWidget;
        auto* pl = new QHBoxLayout(pair);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->setSpacing(8);
        for (size_t j = k; j < k + 2; ++j) {
            auto* box = new QCheckBox(QString::fromUtf8(ShowCore::transInfo[j].name));
            box->setToolTip(QString::fromUtf8(ShowCore::transInfo[j].desc));
            box->setFont(Theme::systemFont(13));
            box->setFixedWidth(146);
            const int tag = int(j);
            // clicked, unlike toggled, is not sent by setChecked(), so setting a box from code
            // does not run transToggled().
            connect(box, &QCheckBox::clicked, this, [this, tag] { transToggled(tag); });
            transBoxes_.push_back(box);
            pl->addWidget(box);
        }
        v->addWidget(pair);
    }
    trHint_ = label({}, Theme::tertiaryLabel(), 11.5);
    trHint_->setWordWrap(true);
    trHint_->setFixedWidth(300);
    v->addWidget(trHint_);
    // The layout's own spacing of 10 is added to this 8, which makes the gap between the two
    // groups 18, the same as the panel's outer spacing.
    v->addSpacing(18 - 10);
    v->addWidget(label(QStringLiteral("播放"), Theme::secondaryLabel(), 12, QFont::DemiBold));

    everyL_ = label({}, Theme::secondaryLabel(), 12);
    everyStepper_ = new ShowStepper;
    everyStepper_->setRange(ShowCore::minEvery, ShowCore::maxEvery);
    everyStepper_->setIncrement(1);
    everyStepper_->onChange = [this](double s) { everyChanged(s); };
    everySw_ = new SwitchControl;
    connect(everySw_, &SwitchControl::toggled, this, [this](bool on) { everyToggled(on); });
    v->addWidget(optionRow(QStringLiteral("统一切换间隔"), {everyL_, everyStepper_, everySw_}));

    trL_ = label({}, Theme::secondaryLabel(), 12);
    trStepper_ = new ShowStepper;
    trStepper_->setRange(ShowCore::minTr, ShowCore::maxTr);
    trStepper_->setIncrement(0.1);
    trStepper_->onChange = [this](double t) { trChanged(t); };
    v->addWidget(optionRow(QStringLiteral("过渡时长"), {trL_, trStepper_}));

    loopSw_ = new SwitchControl;
    connect(loopSw_, &SwitchControl::toggled, this, [this](bool on) { loopChanged(on); });
    v->addWidget(optionRow(QStringLiteral("放完从头循环"), {loopSw_}));
    shuffleSw_ = new SwitchControl;
    connect(shuffleSw_, &SwitchControl::toggled, this, [this](bool on) { shuffleChanged(on); });
    v->addWidget(optionRow(QStringLiteral("每轮打乱顺序"), {shuffleSw_}));

    statusL_ = label({}, Theme::secondaryLabel(), 11.5, QFont::Normal, true);
    statusL_->setFixedWidth(300);
    v->addWidget(statusL_);
    return col;
}

// ----------------------------------------------------------- preview and solo

void LightShowEditor::preview() {
    // A segment may have been removed since solo_ was set: with two segments left, an index of 2
    // is dropped and the whole show plays. This runs before the host check, so solo_ is corrected
    // even when the host has no preview callback.
    if (solo_ && (*solo_ < 0 || size_t(*solo_) >= def_->segs.size())) solo_.reset();
    if (!host_.preview) return;
    if (solo_) {
        // The one segment in a loop, with the show's other settings.
        auto one = def_->clone();
        // Only the clone is cut down to one segment; def_ keeps them all. Looping makes the
        // segment repeat until solo ends.
        one->segs = {def_->segs[size_t(*solo_)]};
        one->loop = true;
        one->shuffle = false;
        host_.preview(LightShowStore::make(*one));
        return;
    }
    host_.preview(LightShowStore::make(*def_));
}

void LightShowEditor::dropRun() {
    // With no run, the board starts the show afresh at its next frame.
    LightShowStore::restart(host_.boardId);
}

void LightShowEditor::soloTapped(int i) {
    if (i < 0 || size_t(i) >= def_->segs.size()) return;
    // An empty solo_ compares unequal to any index. With segment 1 playing alone, tapping 1 goes
    // back to the whole show and tapping 2 moves the solo there.
    if (solo_ == i) {
        solo_.reset();
    } else {
        solo_ = i;
    }
    // The old run is dropped before the new effect is handed over, so that playing starts at the
    // beginning instead of at the place the old run had reached.
    dropRun();
    rebuildRows();
    preview();
    tick();
}

void LightShowEditor::replayTapped() {
    const bool wasSolo = solo_.has_value();
    solo_.reset();
    dropRun();
    // Leaving solo changes how the rows look; without it they are still right and need no
    // rebuilding.
    if (wasSolo) rebuildRows();
    preview();
    tick();
}

void LightShowEditor::tick() {
    const auto playing = host_.current ? host_.current() : std::nullopt;
    std::string text;
    // The store's status comes first. The text below stands in for it while a solo has none,
    // counting from 1, so solo_ = 0 reads as segment 1. With neither, the line is emptied. The tap
    // handlers call tick() directly so that the line need not wait up to 250 ms for the timer.
    if (const auto s = LightShowStore::status(host_.boardId, playing, solo_)) {
        text = *s;
    } else if (solo_) {
        text = "单段预览：第 " + std::to_string(*solo_ + 1) + " 段（循环）· 再点 ■ 回到整场";
    }
    statusL_->setText(qs(text));
    statusL_->setColor(solo_ ? Theme::accent() : Theme::secondaryLabel());
}

}  // namespace ovik
