/*
 * Shows a searchable list of rows, made to sit in a pop-up, and hands what the user does with them
 * to host callbacks. reload asks the host for rows, gives them to the model, which places the
 * cursor, and builds one cell per row in the same order, so an index means the same row in cells_
 * and in the model. Clicks come in through the cells, keys through an event filter on the search
 * field, so the cursor can move while the field has the focus. A change of selection or playback
 * needs just refreshMarks; a new query needs a reload.
 */
#include "lights/page_catlist.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "ui/cards.h"
#include "ui/symbols.h"

namespace ovik::page {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty: it would match at every place and the loop would
    // not end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

}  // namespace

// ------------------------------------------------------------------ model

CatListModel::CatListModel(std::string k) : key(std::move(k)), tab(key == "搜索" ? "全部" : key) {}

std::string CatListModel::title() const {
    return catTitle(tab);
}

std::string CatListModel::symbol() const {
    return key == "NEW" ? "sparkles" : catSymbol(tab);
}

std::string CatListModel::placeholder() const {
    if (tab == "全部") return "搜索全部灯效";
    return "在「" + (tab == "NEW" ? std::string("新增") : tab) + "」里搜索";
}

std::string CatListModel::emptyText(const std::string& rawQuery) const {
    if (!rawQuery.empty()) return "没有找到「" + rawQuery + "」";
    if (tab == "收藏") return "还没有收藏：在列表里点 ☆ 收藏";
    return "这一类还没有灯效";
}

// Strips what a title carries in the row data: 「★ 收藏」 becomes 「收藏」, and 「按键 · 」 is dropped
// wherever it stands.
std::string CatListModel::headerName(const std::string& title) {
    if (title == "★ 收藏") return "收藏";
    return replaceAll(title, "按键 · ", "");
}

// The cursor follows the target by value, since its index may have changed. For a header, A and B:
// target B gives 2; a target that is gone gives 1 (A) with a query and -1 without one. If the row
// is listed twice, the first place wins.
void CatListModel::setRows(std::vector<Row> rows, const std::optional<Row>& target, bool hasQuery) {
    rows_ = std::move(rows);
    cursor_ = -1;
    if (target) {
        const auto it = std::ranges::find(rows_, *target);
        if (it != rows_.end()) cursor_ = static_cast<int>(it - rows_.begin());
    }
    if (cursor_ < 0 && hasQuery) {
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].kind != Row::Kind::header) {
                cursor_ = static_cast<int>(i);
                break;
            }
        }
    }
}

bool CatListModel::isEffect(int i) const {
    return i >= 0 && static_cast<size_t>(i) < rows_.size() &&
           rows_[static_cast<size_t>(i)].kind != Row::Kind::header;
}

int CatListModel::count() const {
    // A set, so that a row listed in more than one group counts once.
    std::set<Row> seen;
    for (const Row& r : rows_) {
        if (r.kind != Row::Kind::header) seen.insert(r);
    }
    return static_cast<int>(seen.size());
}

// One header and three effects need 6 + 26 + 3 * 34 = 134. floor_ keeps the largest result so far,
// so a search that then finds nothing still gets at least 134, not 60, and the list does not
// shrink while the user types. Past 430 the rows scroll.
double CatListModel::height() {
    double h = 6;
    for (const Row& r : rows_) h += r.kind == Row::Kind::header ? 26 : 34;
    if (rows_.empty()) h = 60;
    h = std::min(h, 430.0);
    floor_ = std::max(floor_, h);
    return floor_;
}

void CatListModel::move(int delta) {
    if (delta == 0) return;
    // Steps over headers: with an effect at 0, a header at 1 and an effect at 2, +1 takes the
    // cursor from 0 to 2. When no effect lies further on, the cursor stays where it is, without
    // wrapping. From -1, +1 finds the first effect and -1 finds nothing.
    for (int i = cursor_ + delta; i >= 0 && static_cast<size_t>(i) < rows_.size(); i += delta) {
        if (isEffect(i)) {
            cursor_ = i;
            return;
        }
    }
}

bool CatListModel::setCursor(int i) {
    if (!isEffect(i)) return false;
    cursor_ = i;
    return true;
}

bool CatListModel::favoriteKey(const std::string& keys, bool command, bool otherModifiers,
                               bool fieldEmpty, bool composing) {
    // Control with D counts whatever the field holds, while Control with F, or with Shift and D,
    // does not. A plain F counts with an empty field and no unfinished input, as it would be text
    // otherwise.
    if (command || otherModifiers) return command && !otherModifiers && keys == "d";
    return keys == "f" && fieldEmpty && !composing;
}

// ------------------------------------------------------------------ row view

CatRow::CatRow(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

void CatRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    if (header) {
        p.setPen(tertiaryLabel());
        p.setFont(uiFont(11, QFont::Medium));
        p.drawText(QPointF(16, h - 18 + QFontMetricsF(p.font()).ascent() - 2), qs(name));
        return;
    }
    const QRectF bg = QRectF(0, 0, w, h).adjusted(8, 1.5, -8, -1.5);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(10, 132, 255));
        p.drawRoundedRect(bg, 8, 8);
    } else if (hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(page::hover());
        p.drawRoundedRect(bg, 8, 8);
    }
    if (!img.isNull()) {
        const QRectF t(16, (h - 20) / 2, 50, 20);
        QPainterPath clip;
        clip.addRoundedRect(t, 4, 4);
        p.save();
        p.setClipPath(clip);
        p.drawImage(t, img);
        p.restore();
    }
    const QRectF starCol(w - 40, 0, 32, h);
    if (fav || hover) {
        p.setFont(uiFont(14));
        p.setPen(fav        ? QColor::fromRgbF(1.0, 0.74, 0.18)
                 : selected ? QColor(255, 255, 255, 191)
                            : tertiaryLabel());
        p.drawText(starCol, Qt::AlignCenter, fav ? QStringLiteral("★") : QStringLiteral("☆"));
    }
    // r is the right end of the free space. At a width of 360 it starts at 320; a tag 30 wide
    // moves it to 280, which leaves 280 - 76 = 204 for the name.
    double r = w - 40;
    if (!tagText.empty()) {
        const QFont f = uiFont(10.5, QFont::Medium, true);
        p.setFont(f);
        p.setPen(selected ? QColor(255, 255, 255, 204) : tertiaryLabel());
        const double tw = QFontMetricsF(f).horizontalAdvance(qs(tagText));
        p.drawText(QRectF(r - tw, 0, tw, h), Qt::AlignRight | Qt::AlignVCenter, qs(tagText));
        r -= tw + 10;
    }
    const QFont nf = uiFont(13, selected || playing ? QFont::Medium : QFont::Normal);
    p.setFont(nf);
    p.setPen(selected ? QColor(Qt::white) : playing ? accent() : label());
    const double nw = std::max(r - 76, 10.0);
    const QString text =
        QFontMetricsF(nf).elidedText(qs(name), Qt::ElideRight, static_cast<qreal>(nw));
    p.drawText(QRectF(76, 0, nw, h), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void CatRow::enterEvent(QEnterEvent*) {
    if (header) return;
    hover = true;
    update();
}

void CatRow::leaveEvent(QEvent*) {
    if (header) return;
    hover = false;
    update();
}

void CatRow::mousePressEvent(QMouseEvent* e) {
    // Headers accept it too, so a press on a row stops here and does not go on to the parents.
    e->accept();
}

void CatRow::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (header || !rect().contains(e->position().toPoint())) return;
    const double x = e->position().x();
    // The same strip as starCol in paintEvent, so the two have to change together; the last 8
    // points count as a click on the row. A release outside the row has already returned above,
    // which lets the user cancel by dragging off.
    if (x >= width() - 40 && x < width() - 8) {
        if (onStar) onStar();
    } else if (onClick) {
        onClick();
    }
}

// ------------------------------------------------------------------ list view

CatList::CatList(std::string key, CatListHost host, QWidget* parent)
    : QWidget(parent), model_(std::move(key)), host_(std::move(host)) {
    setFixedWidth(kWidth);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* head = new QWidget(this);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(16, 14, 16, 0);
    hl->setSpacing(6);
    auto* icon = new QLabel(head);
    const qreal dpr = devicePixelRatioF();
    QImage sym = Symbols::image(qs(model_.symbol()), 12, dpr, Symbols::Weight::Semibold, accent());
    if (!sym.isNull()) icon->setPixmap(QPixmap::fromImage(sym));
    auto* title = new Label(qs(model_.title()), label, uiFont(13, QFont::DemiBold), head);
    countL_ = new Label({}, tertiaryLabel, uiFont(11.5, QFont::Normal, true), head);
    hl->addWidget(icon);
    hl->addWidget(title);
    hl->addStretch(1);
    hl->addWidget(countL_);
    v->addWidget(head);

    field_ = new QLineEdit(this);
    field_->setPlaceholderText(qs(model_.placeholder()));
    field_->setClearButtonEnabled(true);
    field_->setFont(uiFont(13));
    field_->installEventFilter(this);
    // The cursor stays on its effect if the new result still has it.
    connect(field_, &QLineEdit::textChanged, this, [this] { reload(false, false); });
    auto* fw = new QWidget(this);
    auto* fl = new QHBoxLayout(fw);
    fl->setContentsMargins(12, 10, 12, 8);
    fl->addWidget(field_);
    v->addWidget(fw);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The wheel and the cursor scroll it; no bar takes the rows' width.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    doc_ = new QWidget;
    doc_->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(doc_);
    stack_->setContentsMargins(0, 2, 0, 4);
    stack_->setSpacing(0);
    stack_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(doc_);
    v->addWidget(scroll_);

    auto* sep = new HairlineView(this);
    v->addWidget(sep);

    auto* foot = new QWidget(this);
    foot->setFixedHeight(36);
    auto* ftl = new QHBoxLayout(foot);
    ftl->setContentsMargins(16, 0, 14, 0);
    ftl->setSpacing(6);
    auto* keysL = new Label(QStringLiteral("↑↓ 选择 · ↩ 播放 · F 收藏 · esc 关闭"), tertiaryLabel,
                            uiFont(11), foot);
    keysL->setToolTip(
        QStringLiteral("F 或 Ctrl+D：收藏 / 取消收藏选中的那个（搜索框里有字时用 Ctrl+D）"));
    keysL->elide = true;
    keysL->setMinimumWidth(40);
    auto* expand = new QPushButton(QStringLiteral("展开侧栏"), foot);
    expand->setFlat(true);
    expand->setFont(uiFont(11.5, QFont::Medium));
    expand->setCursor(Qt::PointingHandCursor);
    QPalette pal = expand->palette();
    pal.setColor(QPalette::ButtonText, accent());
    expand->setPalette(pal);
    connect(expand, &QPushButton::clicked, this, &CatList::expandTapped);
    ftl->addWidget(keysL, 1);
    ftl->addWidget(expand);
    v->addWidget(foot);

    // Comes last, since it uses the field, the count label and the scroll view made above. The
    // cursor starts on what is playing, if that is listed.
    reload(true, false);
}

CatList::~CatList() = default;

void CatList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(panel2());
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// resetCursor puts the cursor on the playing row; otherwise it stays with the row it was on.
// keepScroll holds the scroll offset, so the list does not move under the pointer; without it the
// list scrolls to the cursor.
void CatList::reload(bool resetCursor, bool keepScroll) {
    const int offset = scroll_->verticalScrollBar()->value();
    std::optional<Row> remembered;
    if (model_.isEffect(model_.cursor())) {
        remembered = model_.rows()[static_cast<size_t>(model_.cursor())];
    }
    const std::string query = field_->text().toStdString();
    std::vector<Row> rows = host_.rows ? host_.rows(model_.tab, query) : std::vector<Row>{};
    const auto playing = host_.playing ? host_.playing() : std::nullopt;
    model_.setRows(std::move(rows), resetCursor ? playing : remembered, !query.empty());
    countL_->setText(QString::number(model_.count()) + QStringLiteral(" 个"));

    // Old rows leave the list at once; they are deleted later, since the
    // click of one of them may be what reloads the list.
    for (CatRow* c : cells_) {
        c->hide();
        stack_->removeWidget(c);
        c->deleteLater();
    }
    cells_.clear();
    if (emptyBox_ != nullptr) {
        emptyBox_->hide();
        stack_->removeWidget(emptyBox_);
        emptyBox_->deleteLater();
        emptyBox_ = nullptr;
    }
    const auto& list = model_.rows();
    for (size_t i = 0; i < list.size(); ++i) {
        const Row& r = list[i];
        auto* cell = new CatRow(doc_);
        if (r.kind == Row::Kind::header) {
            cell->header = true;
            cell->name = CatListModel::headerName(r.text);
        } else {
            cell->name = host_.describe ? host_.describe(r).name : std::string();
            if (host_.thumb) cell->img = host_.thumb(r);
            if (host_.tag) cell->tagText = host_.tag(r);
            cell->playing = playing && *playing == r;
            cell->fav = host_.isFavorite && host_.isFavorite(r);
        }
        QPointer<CatRow> weak(cell);
        cell->onClick = [this, weak] {
            if (!weak) return;
            // Looks the cell up at the time of the click instead of keeping an index: a cell that
            // a reload has taken out is no longer in cells_, so a late click on it does nothing.
            const auto it = std::ranges::find(cells_, weak.data());
            if (it != cells_.end()) play(static_cast<int>(it - cells_.begin()));
        };
        cell->onStar = [this, weak] {
            if (!weak) return;
            const auto it = std::ranges::find(cells_, weak.data());
            const int i = static_cast<int>(it - cells_.begin());
            if (it != cells_.end() && model_.isEffect(i) && host_.toggleFavorite) {
                host_.toggleFavorite(model_.rows()[static_cast<size_t>(i)]);
            }
        };
        cell->setFixedSize(kWidth, cell->sizeHint().height());
        stack_->addWidget(cell);
        cells_.push_back(cell);
    }
    if (list.empty()) {
        emptyBox_ = new QWidget(doc_);
        auto* el = new QHBoxLayout(emptyBox_);
        el->setContentsMargins(18, 18, 18, 18);
        auto* msg = new Label(qs(model_.emptyText(query)), tertiaryLabel, uiFont(12.5), emptyBox_);
        msg->setWordWrap(true);
        el->addWidget(msg);
        stack_->addWidget(emptyBox_);
    }
    scroll_->setFixedHeight(static_cast<int>(std::ceil(model_.height())));
    adjustSize();
    // The pop-up around the list grows with it.
    if (QWidget* pop = window(); pop != this && pop->height() != height()) {
        pop->resize(kWidth, height());
    }
    if (keepScroll) {
        refreshMarks();
        // Lays the new rows out now, so the bar's maximum fits them before the old offset is
        // clamped to it.
        doc_->adjustSize();
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->setValue(std::clamp(offset, 0, std::max(0, bar->maximum())));
        // New rows can appear under a resting pointer without an enter event, so hover is set from
        // the pointer's position; otherwise the hollow star could vanish right after a click on
        // it.
        const QPoint mouse = QCursor::pos();
        for (CatRow* c : cells_) {
            if (c->header) continue;
            const bool in = c->rect().contains(c->mapFromGlobal(mouse));
            if (c->hover != in) {
                c->hover = in;
                c->update();
            }
        }
    } else {
        markCursor();
    }
}

// Touches the two flags alone and repaints just the rows where one changed, so it can run on every
// key press. An effect listed twice is marked playing in both places but selected in one.
void CatList::refreshMarks() {
    const auto playing = host_.playing ? host_.playing() : std::nullopt;
    const auto& list = model_.rows();
    for (size_t i = 0; i < cells_.size() && i < list.size(); ++i) {
        CatRow* c = cells_[i];
        const bool sel = static_cast<int>(i) == model_.cursor();
        const bool play = !c->header && playing && *playing == list[i];
        if (c->selected != sel || c->playing != play) {
            c->selected = sel;
            c->playing = play;
            c->update();
        }
    }
}

void CatList::markCursor() {
    refreshMarks();
    const int i = model_.cursor();
    if (i < 0 || static_cast<size_t>(i) >= cells_.size()) return;
    // New cells have no positions until doc_ is laid out, and ensureWidgetVisible needs them. The
    // margin of 34, the model's height for an effect, keeps a neighbouring row in view.
    doc_->adjustSize();
    scroll_->ensureWidgetVisible(cells_[static_cast<size_t>(i)], 0, 34);
}

void CatList::play(int i) {
    if (!model_.isEffect(i)) return;
    // The cursor is set before the host is called, so a reload during activate keeps it on this
    // row.
    model_.setCursor(i);
    // A copy, since activate may lead to a reload that replaces the model's rows while a reference
    // would still be in use.
    const Row row = model_.rows()[static_cast<size_t>(i)];
    if (host_.activate) host_.activate(row);
    refreshMarks();
}

void CatList::move(int delta) {
    model_.move(delta);
    markCursor();
}

void CatList::snapHover(int i) {
    if (i < 0 || static_cast<size_t>(i) >= cells_.size()) return;
    cells_[static_cast<size_t>(i)]->hover = true;
    cells_[static_cast<size_t>(i)]->update();
}

void CatList::expandTapped() {
    // Tab, query and callback are all copied before close, and nothing after it reads a member.
    const std::string tab = model_.tab;
    const std::string query = field_->text().toStdString();
    // The host closes the pop-up, which may end this list.
    auto expand = host_.expand;
    if (host_.close) host_.close();
    if (expand) expand(tab, query);
}

bool CatList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::InputMethod) {
        // True while an input method still composes a character; favoriteKey then leaves F to the
        // field. The event itself is not consumed here.
        composing_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
    }
    if (watched != field_ || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* k = static_cast<QKeyEvent*>(event);
    switch (k->key()) {
        case Qt::Key_Up:
            move(-1);
            return true;
        case Qt::Key_Down:
            move(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            play(model_.cursor());
            return true;
        case Qt::Key_Escape:
            if (host_.close) host_.close();
            return true;
        default:
            break;
    }
    const Qt::KeyboardModifiers m = k->modifiers() & ~Qt::KeypadModifier;
    // Control stands for the command key here.
    const bool command = (m & Qt::ControlModifier) != 0;
    const bool other = (m & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    std::string keys;
    // Qt reports a letter with one code for both cases, so Key_D gives 'a' + 3, which is 'd'. Any
    // other key leaves keys empty, which favoriteKey turns down.
    if (k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z) {
        keys = std::string(1, static_cast<char>('a' + (k->key() - Qt::Key_A)));
    }
    const bool counted =
        CatListModel::favoriteKey(keys, command, other, field_->text().isEmpty(), composing_);
    // Without a cursor there is no row to mark, so the key goes on and F is typed into the field.
    if (!counted || model_.cursor() < 0) return QWidget::eventFilter(watched, event);
    const int i = model_.cursor();
    if (model_.isEffect(i) && host_.toggleFavorite) {
        host_.toggleFavorite(model_.rows()[static_cast<size_t>(i)]);
    }
    return true;
}

}  // namespace ovik::page
