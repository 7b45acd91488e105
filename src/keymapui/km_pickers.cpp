/*
 * Lets the user find a key or an action by typing: a search field above rows of small caps under
 * group titles. KMPickerBase owns the field, the scroll area and the keyboard movement; the two
 * derived pickers supply fill, which lays out the caps that match a query. A change of the field's
 * text runs relayout, which deletes the old cells, calls fill and fits the height. A click on a
 * cap, or Return on the current cell, ends in the picker's onPick. KMPick holds the key groups,
 * names and search words, and KMKeyField shows a chosen key by the same names.
 */
#include "keymapui/km_pickers.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "boards/km_keys.h"
#include "keymap/km_ovik.h"
#include "keymapui/km_widgets.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QFont cellFont() {
    return Theme::systemFont(12.5, QFont::Medium);
}

double textW(const QFont& f, const QString& t) {
    return QFontMetricsF(f).horizontalAdvance(t);
}

std::string lowered(const QString& s) {
    return s.toLower().toStdString();
}

QString trimBlanks(const QString& q) {
    int a = 0, b = int(q.size());
    while (a < b && (q[a] == ' ' || q[a] == '\t')) ++a;
    while (b > a && (q[b - 1] == ' ' || q[b - 1] == '\t')) --b;
    return q.mid(a, b - a);
}

// A cap's face is 4 shorter than its base, so the text is centred in the height less 3 and then
// moved down by dy. For a cap 30 high with dy 1 its middle falls at 14.5, close to the face's own
// middle at 14. The painter's font has to be set before the call, as the metrics come from it.
void drawCentredText(QPainter& p, const QRectF& r, const QString& text, double dy) {
    const QFontMetricsF fm(p.font());
    const double x = (r.width() - fm.horizontalAdvance(text)) / 2;
    const double y = (r.height() - 3 - fm.height()) / 2 + dy;
    p.drawText(QPointF(r.x() + x, r.y() + y + fm.ascent()), text);
}

// Both ends count: range(4, 29) gives 26 usages, the letters.
std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> v;
    for (int64_t u = from; u <= to; ++u) v.push_back(u);
    return v;
}

}  // namespace

// --- KMPick ------------------------------------------------------------------

namespace KMPick {

// Built once, on the first call, and then shared. The numbers are USB HID keyboard usages, and
// their order here is the order on screen. No usage stands in two groups; one that did would get
// two caps in the picker.
const std::vector<Group>& groups() {
    static const std::vector<Group> g = [] {
        std::vector<Group> out;
        out.push_back({"字母", range(4, 29)});
        out.push_back({"数字", range(30, 39)});
        out.push_back({"功能键", range(58, 69)});
        out.push_back({"编辑 / 导航", {41, 43, 44, 40, 42, 76, 73, 74, 77, 75, 78}});
        out.push_back({"方向", {82, 81, 80, 79}});
        out.push_back({"符号", {45, 46, 47, 48, 49, 51, 52, 53, 54, 55, 56, 100}});
        std::vector<int64_t> pad = range(89, 98);
        for (int64_t u : {84, 85, 86, 87, 99, 103, 88, 83}) pad.push_back(u);
        out.push_back({"小键盘", pad});
        std::vector<int64_t> mods = range(224, 231);
        mods.push_back(57);
        mods.push_back(101);
        out.push_back({"修饰键", mods});
        out.push_back({"其他", {70, 71, 72}});
        return out;
    }();
    return g;
}

// The usages listed here get their own spelling; the others fall through to KMKeys::name. matches
// searches this text too, so a new spelling also changes what a query finds.
std::string name(int64_t usage) {
    switch (usage) {
        case 40:
            return "↵ Return";
        case 41:
            return "Esc";
        case 42:
            return "⌫ Backspace";
        case 43:
            return "⇥ Tab";
        case 44:
            return "Space";
        case 57:
            return "⇪ CapsLock";
        case 74:
            return "↖ Home";
        case 75:
            return "⇞ PgUp";
        case 76:
            return "⌦ Delete";
        case 77:
            return "↘ End";
        case 78:
            return "⇟ PgDn";
        case 101:
            return "≣ Menu";
        case 224:
            return "左 Ctrl";
        case 225:
            return "左 Shift ⇧";
        case 226:
            return "左 Alt";
        case 227:
            return "左 Win ⊞";
        case 228:
            return "右 Ctrl";
        case 229:
            return "右 Shift ⇧";
        case 230:
            return "右 Alt";
        case 231:
            return "右 Win ⊞";
        default:
            return KMKeys::name(usage);
    }
}

std::string aliases(int64_t usage) {
    // This returns before the switch, so a case for 83 to 99 below would never be reached. 103 is
    // shown with the number pad too but lies outside the range, hence its own case.
    if (usage >= 83 && usage <= 99) return "num 小键盘 keypad";
    switch (usage) {
        case 40:
            return "return enter 回车";
        case 41:
            return "esc escape";
        case 42:
            return "backspace 退格 删除";
        case 43:
            return "tab 制表";
        case 44:
            return "space 空格";
        case 57:
            return "caps 大写";
        case 70:
            return "print prtsc 截屏";
        case 71:
            return "scroll scrlk";
        case 72:
            return "pause break";
        case 76:
            return "delete del 删除 向前删";
        case 79:
            return "方向 arrow 箭头 right 右";
        case 80:
            return "方向 arrow 箭头 left 左";
        case 81:
            return "方向 arrow 箭头 down 下";
        case 82:
            return "方向 arrow 箭头 up 上";
        case 103:
            return "num 小键盘 keypad";
        case 101:
            return "menu 菜单 app";
        case 224:
        case 228:
            return "ctrl control 控制";
        case 225:
        case 229:
            return "shift 上档";
        case 226:
        case 230:
            return "alt opt";
        case 227:
        case 231:
            return "win super meta";
        default:
            return "";
    }
}

// The query is sought as one literal piece in the name, aliases and group title joined by blanks;
// its words are not matched one by one. "空格" finds 44 by its aliases, and "方向" finds 79 to 82 by
// alias and by group title. A query of nothing but blanks and tabs matches every key.
bool matches(int64_t usage, const std::string& group, const std::string& query) {
    const std::string q = lowered(trimBlanks(qs(query)));
    if (q.empty()) return true;
    const std::string text = lowered(qs(name(usage) + " " + aliases(usage) + " " + group));
    return text.find(q) != std::string::npos;
}

}  // namespace KMPick

// --- KMPickCap, KMTitleCap ---------------------------------------------------

KMPickCap::KMPickCap(int64_t u, QWidget* parent) : QWidget(parent), usage(u) {
    setFont(cellFont());
    setCursor(Qt::PointingHandCursor);
    // Focus has to stay in the search field, whose event filter handles the arrow keys and Return.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

double KMPickCap::width(int64_t usage) {
    // At least 44, so that keys with one letter stay easy to hit: a text 17.3 wide gives 38 and so
    // 44, one 30.2 wide gives 51. The constructor sets the same cellFont, which keeps measuring
    // and drawing in step.
    return std::max(std::ceil(textW(cellFont(), qs(KMPick::name(usage)))) + 20, 44.0);
}

void KMPickCap::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    update();
}

void KMPickCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hot = highlighted_ || hover_;
    const QColor accent = Theme::accent().now();
    QPainterPath base;
    base.addRoundedRect(r, 6, 6);
    // Selected wins over highlighted and hovered, which look the same.
    p.fillPath(base, selected ? accent : hot ? sys::withAlpha(accent, 0.18) : Theme::line2().now());
    QPainterPath face;
    face.addRoundedRect(QRectF(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 4), 5, 5);
    p.fillPath(face, selected ? accent
                     : hot    ? sys::withAlpha(accent, 0.10)
                              : Theme::panel2().now());
    p.setFont(font());
    p.setPen(selected ? QColor(Qt::white) : Theme::label().now());
    drawCentredText(p, rect(), qs(KMPick::name(usage)), 1);
}

void KMPickCap::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void KMPickCap::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void KMPickCap::mousePressEvent(QMouseEvent* e) {
    // QWidget's own handler ignores a press, which would then pass to the parent, and the release
    // that picks would not come here.
    e->accept();
}

void KMPickCap::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && onPick) onPick(usage);
}

KMTitleCap::KMTitleCap(std::string i, std::string t, QWidget* parent)
    : QWidget(parent), id(std::move(i)), title(std::move(t)) {
    setFont(cellFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

double KMTitleCap::width(const std::string& title) {
    return std::ceil(textW(cellFont(), qs(title))) + 24;
}

void KMTitleCap::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    update();
}

void KMTitleCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hot = highlighted_ || hover_;
    const QColor accent = Theme::accent().now();
    QPainterPath pill;
    pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(pill, selected ? accent : hot ? sys::withAlpha(accent, 0.16) : Theme::hover().now());
    if (!selected)
        p.strokePath(pill, QPen(hot ? sys::withAlpha(accent, 0.5) : Theme::line2().now(), 1));
    p.setFont(font());
    p.setPen(selected ? QColor(Qt::white) : Theme::label().now());
    const QFontMetricsF fm(font());
    const QString t = qs(title);
    p.drawText(QPointF((rect().width() - fm.horizontalAdvance(t)) / 2,
                       (rect().height() - fm.height()) / 2 + fm.ascent()),
               t);
}

void KMTitleCap::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void KMTitleCap::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void KMTitleCap::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void KMTitleCap::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && onPick) onPick(id);
}

// --- the pickers -------------------------------------------------------------

KMPickerBase::KMPickerBase(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    setFixedWidth(kWidth);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(placeholder);
    search_->setClearButtonEnabled(true);
    search_->setGeometry(12, 12, 446, 28);
    // The filter sees keys before the line edit does, so arrows and Tab can move the highlight
    // while typed text still reaches the field.
    search_->installEventFilter(this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    doc_ = new FlippedView;
    doc_->setAutoFillBackground(false);
    scroll_->setWidget(doc_);
    scroll_->setWidgetResizable(false);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& q) { relayout(q); });
}

// The title is 16 high with 4 below it, so a title at y 4 returns 24 for the first row of cells.
// show() is needed because a child added to a parent already on screen stays hidden without it.
int KMPickerBase::section(const QString& title, int y) {
    auto* l = kmLabel(title, Theme::secondaryLabel(), 11.5, QFont::DemiBold);
    l->setParent(doc_);
    l->setGeometry(12, y, 446, 16);
    l->show();
    return y + 20;
}

int KMPickerBase::notFound(const QString& q, int y) {
    auto* l =
        kmLabel(QStringLiteral("没找到「") + q + QStringLiteral("」"), Theme::secondaryLabel(), 13);
    l->setParent(doc_);
    l->setGeometry(12, y, 446, 18);
    l->show();
    return y + 30;
}

// Gives the next cell its place and moves the flow on. Rows end at 458, the right edge of the
// search field: at x 400 a cell 60 wide would reach 460, so it goes to x 12 one row (34) lower,
// and the next cell starts at 78. The test f.x > 12 keeps a cell too wide for a whole row from
// leaving an empty row above it.
QRect KMPickerBase::place(Flow& f, double width) {
    const int w = int(width);
    if (f.x + w > 458 && f.x > 12) {
        f.rowTop += 34;
        f.x = 12;
    }
    const QRect r(f.x, f.rowTop, w, 30);
    f.x += w + 6;
    return r;
}

// The text change comes from the field, which is not a child of doc_, so the cells can be deleted
// at once. The derived picker still holds pointers to them until fill clears its list, so nothing
// may read a cell in between.
void KMPickerBase::relayout(const QString& q) {
    // Every cell is made anew for each query.
    qDeleteAll(doc_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    const int y = fill(q);
    doc_->setFixedSize(468, std::max(10, y));
    hi_ = 0;
    // 48 is the field's share: 12 above it, 28 for itself, 8 below. Results up to 320 high show
    // whole and longer ones scroll: y 66 gives a height of 114, y 900 gives 368.
    preferred_ = std::min(y, 320) + 48;
    // The results below the field, from their first row.
    setFixedHeight(preferred_);
    scroll_->setGeometry(0, 48, kWidth, preferred_ - 48);
    scroll_->verticalScrollBar()->setValue(0);
}

bool KMPickerBase::eventFilter(QObject* watched, QEvent* event) {
    // The picker's own keys come to the field, not to a shortcut of the
    // window that opened it (the editor's Return is its OK).
    if (watched == search_ && event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Down:
            case Qt::Key_Tab:
            case Qt::Key_Up:
            case Qt::Key_Backtab:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // An accepted override makes Qt deliver the key as an ordinary key press, which
                // the branch below then handles.
                event->accept();
                return true;
            default:
                break;
        }
    }
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        switch (ke->key()) {
            case Qt::Key_Down:
            case Qt::Key_Tab:
                move(+1);
                return true;
            case Qt::Key_Up:
            case Qt::Key_Backtab:
                move(-1);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Without hits the count is 0 and nothing is picked, yet the key is still consumed
                // and does not reach the line edit.
                if (hi_ >= 0 && hi_ < cellCount()) pickAt(hi_);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KMPickerBase::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    search_->setFocus();
}

void KMPickerBase::move(int d) {
    const int n = cellCount();
    if (n == 0) return;
    if (hi_ >= 0 && hi_ < n) setCellHighlighted(hi_, false);
    // Adding n keeps the remainder from going negative: among 5 cells a step of -1 from 0 gives 4,
    // and +1 from 4 gives 0.
    hi_ = (hi_ + d + n) % n;
    setCellHighlighted(hi_, true);
    const QRect r = cell(hi_)->geometry();
    // The vertical margin is half the cell plus 20, so 35 for a cell 30 high: the whole cell comes
    // into view with a strip beyond it.
    scroll_->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + 20);
}

KMKeyPicker::KMKeyPicker(std::optional<int64_t> current, QWidget* parent)
    : KMPickerBase(QStringLiteral("搜索:f5、num、ctrl、方向、空格…"), parent), current_(current) {
    // The first layout has to run here: during the base constructor a virtual call would not reach
    // this class's fill, and current_ would not be set yet.
    relayout(QString());
}

QWidget* KMKeyPicker::cell(int i) const {
    return caps_[size_t(i)];
}

int KMKeyPicker::fill(const QString& q) {
    caps_.clear();
    int y = 4;
    for (const KMPick::Group& g : KMPick::groups()) {
        std::vector<int64_t> hits;
        for (int64_t u : g.usages) {
            if (KMPick::matches(u, g.title, q.toStdString())) hits.push_back(u);
        }
        if (hits.empty()) continue;
        Flow f;
        f.rowTop = section(qs(g.title), y);
        for (int64_t u : hits) {
            const QRect r = place(f, KMPickCap::width(u));
            auto* cap = new KMPickCap(u, doc());
            cap->setGeometry(r);
            cap->selected = current_ && *current_ == u;
            QPointer<KMKeyPicker> self(this);
            // The picker's onPick is looked up at the click, not now, because the first caps are
            // made in the constructor, before an owner can set it. The weak pointer makes the call
            // do nothing once the picker is gone.
            cap->onPick = [self](int64_t usage) {
                if (self && self->onPick) self->onPick(usage);
            };
            cap->show();
            caps_.push_back(cap);
        }
        // 30 for the last row of cells and 12 of space: a group titled at y 4 with a single row
        // puts the next title at 66.
        y = f.rowTop + 42;
    }
    if (caps_.empty()) y = notFound(q, y);
    // While searching, the first hit is marked as the one Return takes, in step with the hi_ of 0
    // that relayout sets after fill.
    if (!caps_.empty()) caps_.front()->setHighlighted(!q.isEmpty());
    return y;
}

void KMKeyPicker::pickAt(int i) {
    if (onPick) onPick(caps_[size_t(i)]->usage);
}

void KMKeyPicker::setCellHighlighted(int i, bool on) {
    caps_[size_t(i)]->setHighlighted(on);
}

KMActionPicker::KMActionPicker(std::string current, std::optional<std::string> board,
                               QWidget* parent)
    : KMPickerBase(QStringLiteral("搜索:收藏、亮度、翻转、叠加、配色…"), parent),
      current_(std::move(current)),
      board_(std::move(board)) {
    relayout(QString());
}

QWidget* KMActionPicker::cell(int i) const {
    return caps_[size_t(i)];
}

int KMActionPicker::fill(const QString& q) {
    caps_.clear();
    const std::string query = lowered(trimBlanks(q));
    // hits points into rows, so rows must stay alive and unchanged until the caps are made.
    const std::vector<KMOvik::Row> rows = KMOvik::list(board_);
    int y = 4;
    for (const std::string& group : KMOvik::groups()) {
        std::vector<const KMOvik::Row*> hits;
        for (const KMOvik::Row& r : rows) {
            if (r.group != group) continue;
            // The id is searched as well, though the cap shows just the title.
            const std::string text = lowered(qs(r.title + " " + r.group + " " + r.id));
            if (query.empty() || text.find(query) != std::string::npos) hits.push_back(&r);
        }
        if (hits.empty()) continue;
        Flow f;
        f.rowTop = section(qs(group), y);
        for (const KMOvik::Row* r : hits) {
            const QRect rect = place(f, KMTitleCap::width(r->title));
            auto* cap = new KMTitleCap(r->id, r->title, doc());
            cap->setGeometry(rect);
            cap->selected = r->id == current_;
            QPointer<KMActionPicker> self(this);
            cap->onPick = [self](const std::string& id) {
                if (self && self->onPick) self->onPick(id);
            };
            cap->show();
            caps_.push_back(cap);
        }
        y = f.rowTop + 42;
    }
    if (caps_.empty()) y = notFound(q, y);
    if (!caps_.empty()) caps_.front()->setHighlighted(!query.empty());
    return y;
}

void KMActionPicker::pickAt(int i) {
    if (onPick) onPick(caps_[size_t(i)]->id);
}

void KMActionPicker::setCellHighlighted(int i, bool on) {
    caps_[size_t(i)]->setHighlighted(on);
}

// --- KMKeyField --------------------------------------------------------------

KMKeyField::KMKeyField(QWidget* parent) : QWidget(parent) {
    setFont(Theme::systemFont(14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KMKeyField::setUsage(std::optional<int64_t> u) {
    usage_ = u;
    // The fixed size policy makes a layout go by sizeHint, which follows the shown text; without
    // this call the old width would stay.
    updateGeometry();
    update();
}

void KMKeyField::setRecording(bool on) {
    recording_ = on;
    updateGeometry();
    update();
}

QString KMKeyField::shownText() const {
    // Recording comes first, so the prompt shows even when a key is already chosen.
    if (recording_) return QStringLiteral("请按键…");
    if (!usage_) return QStringLiteral("还没选");
    return qs(KMPick::name(*usage_));
}

QSize KMKeyField::sizeHint() const {
    // A text 50.5 wide needs 51 + 28 = 79 and gets the minimum of 96.
    return QSize(std::max(int(std::ceil(textW(font(), shownText()))) + 28, 96), 32);
}

void KMKeyField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = Theme::accent().now();
    QPainterPath base;
    base.addRoundedRect(r, 7, 7);
    p.fillPath(base, recording_ ? sys::withAlpha(accent, 0.25) : Theme::line2().now());
    QPainterPath face;
    face.addRoundedRect(QRectF(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 4), 6, 6);
    p.fillPath(face, recording_ ? sys::withAlpha(accent, 0.12) : Theme::panel2().now());
    p.strokePath(base, QPen(recording_ ? accent : Theme::line2().now(), 1));
    p.setFont(font());
    p.setPen(recording_ ? accent : !usage_ ? Theme::tertiaryLabel().now() : Theme::label().now());
    drawCentredText(p, rect(), shownText(), 1);
}

void KMKeyField::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void KMKeyField::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && onClick) {
        // Called through a copy, so the callback may replace onClick or even delete this field
        // while it runs; no member is touched after the call.
        const auto f = onClick;
        f();
    }
}

}  // namespace ovik
