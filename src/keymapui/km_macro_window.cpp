/*
 * Shows the macro library and lets the user create, rename, copy, delete and edit macros; opened
 * on behalf of a key, it also offers the selected macro to that key. The engine's configuration is
 * the store: an action changes it through update(), then the rows are rebuilt from it. reload()
 * also points the one editor at the selection, so selected_ has to be set before it is called. The
 * widgets are made by the first open(). Closing ends a recording and drops the pending assignment,
 * but the selection is kept for the next opening.
 */
#include "keymapui/km_macro_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "keymap/keymap_engine.h"
#include "keymap/km_macro_chips.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_widgets.h"
#include "platform/files/store_damage.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// --- row ---------------------------------------------------------------------

KMMacroRow::KMMacroRow(KMMacroDef m, bool selected, std::function<void()> click, QWidget* parent)
    : QWidget(parent), m_(std::move(m)), on_(selected), click_(std::move(click)) {
    setAttribute(Qt::WA_Hover);
}

QString KMMacroRow::summary() const {
    // Read from the live configuration at each paint, while the chips come from the copy of the
    // macro taken when the row was made.
    const size_t uses = KeymapEngine::shared().config().uses(m_.id).size();
    return QString::number(KMMacro::chips(m_.steps).size()) + QStringLiteral(" 个按键 · ") +
           (uses > 0 ? QString::number(uses) + QStringLiteral(" 个键在用")
                     : QStringLiteral("没有键在用"));
}

void KMMacroRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 1, -2, -1);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    // Selection wins over hover, so the chosen row looks the same under the pointer.
    if (on_) {
        QColor c = Theme::accent().now();
        c.setAlphaF(0.16f);
        p.fillPath(path, c);
    } else if (hover_) {
        p.fillPath(path, Theme::hover().now());
    }
    const QFont nameFont = Theme::systemFont(13, QFont::DemiBold);
    p.setFont(nameFont);
    p.setPen(on_ ? Theme::accent().now() : Theme::label().now());
    // In a row 52 high the name takes y 8 to 26 and the summary 28 to 44. Both leave 10 pixels at
    // each side, and longer text is cut with an ellipsis.
    const QRectF nameR(r.left() + 10, r.top() + 7, r.width() - 20, 18);
    p.drawText(nameR, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(nameFont).elidedText(qs(m_.name), Qt::ElideRight, nameR.width()));
    const QFont small = Theme::systemFont(11);
    p.setFont(small);
    p.setPen(Theme::secondaryLabel().now());
    const QRectF sumR(r.left() + 10, r.top() + 27, r.width() - 20, 16);
    p.drawText(sumR, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(small).elidedText(summary(), Qt::ElideRight, sumR.width()));
}

void KMMacroRow::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void KMMacroRow::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void KMMacroRow::mousePressEvent(QMouseEvent* e) {
    // Accepting the press is what brings the release to this row.
    e->accept();
}

void KMMacroRow::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != Qt::LeftButton || !click_) return;
    // The click ends in select(), which rebuilds the list and deletes this row together with
    // click_. The copy keeps the function alive until it returns; no member may be used after the
    // call.
    const auto f = click_;
    f();
}

// --- window ------------------------------------------------------------------

KMMacroWindow& KMMacroWindow::shared() {
    // Made on first use and never deleted, so no destructor runs at exit, when the application
    // object may already be gone.
    static KMMacroWindow* w = new KMMacroWindow;
    return *w;
}

std::vector<KMMacroDef> KMMacroWindow::library() const {
    return KeymapEngine::shared().config().macros.value_or(std::vector<KMMacroDef>{});
}

std::optional<KMMacroDef> KMMacroWindow::find(const std::optional<std::string>& id) const {
    // The result is a copy, so callers can go on using it after they change the configuration.
    return KeymapEngine::shared().config().macro(id);
}

void KMMacroWindow::build() {
    // Runs once, from the first open(). The banner, both warning lines and the editor area start
    // hidden; open() and reload() decide what is shown.
    auto* win = new KMBackground;
    win->setWindowTitle(QStringLiteral("宏"));
    win->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                        Qt::WindowMaximizeButtonHint);
    win->setMinimumSize(760, 440);
    win->resize(820, 520);
    Theme::apply(win);
    // This object is not the window itself, so it learns of the close through the event filter.
    win->installEventFilter(this);
    win_ = win;

    auto* col = new QVBoxLayout(win);
    // The title bar stands above the content here: the header starts near
    // the top.
    col->setContentsMargins(24, 18, 24, 16);
    col->setSpacing(16);

    auto* header = new QWidget;
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(12);
    hl->addWidget(kmLabel(QStringLiteral("宏"), Theme::label(), 20, QFont::Bold), 0,
                  Qt::AlignBaseline);
    hl->addWidget(kmLabel(QStringLiteral("录一次，可以绑到任何键、任何键盘、Fn 层"),
                          Theme::secondaryLabel(), 12),
                  0, Qt::AlignBaseline);
    hl->addStretch(1);
    banner_ = new QWidget;
    auto* bl = new QHBoxLayout(banner_);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(10);
    bannerL_ = kmLabel({}, Theme::label(), 12.5, QFont::Medium);
    useB_ = new PillButton;
    useB_->setFilled(true);
    useB_->setFocusPolicy(Qt::NoFocus);
    useB_->onClick = [] { KMMacroWindow::shared().useTapped(); };
    bl->addWidget(bannerL_);
    bl->addWidget(useB_);
    banner_->hide();
    hl->addWidget(banner_, 0, Qt::AlignVCenter);
    col->addWidget(header);
    damageL_ = kmLabel({}, Theme::systemOrange(), 12, QFont::Medium, true);
    damageL_->setObjectName(QStringLiteral("kmMacroDamage"));
    // Selectable, so the user can copy the file path out of the message.
    damageL_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    damageL_->hide();
    col->addWidget(damageL_);
    problemL_ = kmLabel({}, Theme::systemOrange(), 12, QFont::Medium, true);
    problemL_->setObjectName(QStringLiteral("kmMacroProblem"));
    problemL_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problemL_->hide();
    col->addWidget(problemL_);

    auto* body = new QHBoxLayout;
    body->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    auto* listCard = new KMCard;
    listCard->setFixedWidth(230);
    auto* lc = new QVBoxLayout(listCard);
    lc->setContentsMargins(6, 6, 6, 6);
    listScroll_ = new QScrollArea;
    listScroll_->setFrameShape(QFrame::NoFrame);
    listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    listScroll_->viewport()->setAutoFillBackground(false);
    list_ = new FlippedView;
    listScroll_->setWidget(list_);
    // Has to follow setWidget(), which turns background filling on for its widget.
    list_->setAutoFillBackground(false);  // the card shows through
    // The list does not follow the viewport: reloadList() gives it a fixed size that fits its
    // rows.
    listScroll_->setWidgetResizable(false);
    lc->addWidget(listScroll_);
    left->addWidget(listCard, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // Makes one button under the list. The member function is called on the shared window, and the
    // button is remembered in buttons_ so that button() can find it by title.
    const auto add = [&](const QString& title, void (KMMacroWindow::*fn)(), bool destructive) {
        auto* b = new KMTextButton(title, [fn] { (KMMacroWindow::shared().*fn)(); });
        b->destructive = destructive;
        buttons_.push_back(b);
        buttons->addWidget(b);
    };
    add(QStringLiteral("＋ 新建宏"), &KMMacroWindow::newMacro, false);
    add(QStringLiteral("重命名"), &KMMacroWindow::rename, false);
    add(QStringLiteral("复制"), &KMMacroWindow::duplicate, false);
    add(QStringLiteral("删除"), &KMMacroWindow::remove, true);
    buttons->addStretch(1);
    left->addLayout(buttons);
    body->addLayout(left);

    auto* right = new KMCard;
    auto* rc = new QVBoxLayout(right);
    rc->setContentsMargins(4, 4, 4, 4);
    editorBox_ = new QScrollArea;
    editorBox_->setFrameShape(QFrame::NoFrame);
    // The editor keeps its own size, which reload() sets with adjustSize(); a smaller window
    // scrolls it.
    editorBox_->setWidgetResizable(false);
    editorBox_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    editorBox_->viewport()->setAutoFillBackground(false);
    editorBox_->hide();
    rc->addWidget(editorBox_, 1);
    emptyL_ = kmLabel(QStringLiteral("还没有宏。点「＋ 新建宏」开始录。"), Theme::secondaryLabel(),
                      13, QFont::Normal, true);
    emptyL_->setContentsMargins(16, 16, 0, 0);
    rc->addWidget(emptyL_, 0, Qt::AlignLeft | Qt::AlignTop);
    body->addWidget(right, 1);
    col->addLayout(body, 1);

    // Centred once, when built; later openings show it where the user left it.
    if (const QScreen* s = QApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        win->move(g.center() - QPoint(win->width() / 2, win->height() / 2));
    }
}

bool KMMacroWindow::eventFilter(QObject* watched, QEvent* event) {
    // The close is only observed. The base class returns false, so the event still reaches the
    // window and closes it.
    if (watched == win_ && event->type() == QEvent::Close) windowWillClose();
    return QObject::eventFilter(watched, event);
}

void KMMacroWindow::open(std::optional<std::string> select, std::optional<Assign> newFor,
                         bool show) {
    if (!win_) build();
    // Set before anything is reloaded, because reload() draws the banner from it. A call without
    // an assignment clears an earlier one.
    assign_ = std::move(newFor);
    // A key that wants a macro but names none gets a new empty one at once, ready to record.
    // Otherwise the order is the requested macro, the last selection, then the first in the
    // library; an id that no longer exists is sorted out by reload().
    if (assign_ && !select) {
        newMacro();
    } else {
        std::optional<std::string> sel = select ? select : selected_;
        if (!sel) {
            const auto lib = library();
            if (!lib.empty()) sel = lib.front().id;
        }
        selected_ = sel;
        reload();
    }
    if (show) {
        // The library lives in the key-map file: when that file could not be
        // read, the window names it; shown, the note is seen (only the one
        // read here: a newer one the writer noted meanwhile stays).
        const auto note = StoreFile::unseenDamage(KeymapEngine::damageKey);
        // An unseen note comes first; without one, the damage the engine itself reports is shown.
        // When show is false, neither is displayed and no note is marked as seen.
        showDamage(note ? std::optional(note->damage) : KeymapEngine::shared().damage());
        if (note) StoreFile::damageSeen(*note);
        win_->show();
        win_->raise();
        win_->activateWindow();
    }
}

void KMMacroWindow::showDamage(const std::optional<StoreFile::Damage>& d) {
    if (!damageL_) return;
    // Nothing to report also removes a message left from an earlier opening.
    if (!d) {
        damageL_->hide();
        return;
    }
    // Both values go into one arg() call, which fills the places together; with two calls, a "%2"
    // inside the file path would be taken for a place to fill.
    QString text = QStringLiteral("⚠︎ 存着宏库的改键设置文件 %1 读不出来（%2）")
                       .arg(QString::fromStdString(d->file.string()), QString::fromStdString(d->why));
    // The second half depends on whether the unreadable file could be copied: either the path of
    // the copy, or the statement that changes cannot be stored.
    if (d->copy) {
        text += QStringLiteral("，原文件已另存为 %1。现在的宏库是空的；原来的宏还在那份文件里")
                    .arg(QString::fromStdString(d->copy->string()));
    } else {
        text += QStringLiteral("，也没能另存；为了不覆盖它，现在的改动都存不进去");
    }
    damageL_->setText(text);
    damageL_->show();
}

void KMMacroWindow::showWriteProblem() {
    if (!problemL_) return;
    // Every button here changes the key-map file: the key-map window may not
    // be open to say that it did not.
    const QString text = KMNotices::writeProblemText();
    // An empty text clears and hides the line, so a problem that is no longer reported disappears
    // at the next reload.
    problemL_->setText(text.isEmpty() ? QString() : QStringLiteral("⚠︎ ") + text);
    problemL_->setVisible(!text.isEmpty());
}

std::vector<KMMacroRow*> KMMacroWindow::rows() const {
    std::vector<KMMacroRow*> out;
    if (list_ == nullptr) return out;
    // The children include whatever else lives in the list, so only rows are taken. They are
    // sorted by position because the order of children() need not be the order on screen; as
    // reloadList() places them, top to bottom is library order. Before build() the result is
    // empty.
    for (QObject* o : list_->children()) {
        if (auto* r = qobject_cast<KMMacroRow*>(o)) out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](KMMacroRow* a, KMMacroRow* b) { return a->y() < b->y(); });
    return out;
}

KMTextButton* KMMacroWindow::button(const QString& title) const {
    for (KMTextButton* b : buttons_) {
        // Matches the exact title shown on the button, so changing a title in build() changes what
        // callers have to ask for.
        if (b->title() == title) return b;
    }
    return nullptr;
}

void KMMacroWindow::reloadList() {
    // rows() returns its own vector, so deleting rows does not disturb the list of children being
    // walked.
    for (KMMacroRow* r : rows()) delete r;
    const auto lib = library();
    // The floor of 200 covers a viewport that has not been laid out yet.
    const int w = std::max(200, listScroll_->viewport()->width());
    for (size_t i = 0; i < lib.size(); ++i) {
        const std::string id = lib[i].id;
        auto* row = new KMMacroRow(
            lib[i], selected_ == id, [id] { KMMacroWindow::shared().select(id); }, list_);
        // Rows stand 54 apart, 52 high with a gap of 2, so the third one starts at y 108.
        row->setGeometry(0, int(54 * i), w, 52);
        // A widget added to a parent that is already visible stays hidden until it is shown.
        row->show();
    }
    // Five macros give a height of 270. An empty library still gets 10, so the list never has zero
    // height.
    list_->setFixedSize(w, std::max(10, 54 * int(lib.size())));
}

void KMMacroWindow::reload() {
    if (!win_) return;
    const auto lib = library();
    // The selected macro may have been deleted. Its place is taken by the first in the library, or
    // by none if the library is empty. An empty selection is left empty here.
    if (selected_ && !find(selected_)) {
        selected_ = lib.empty() ? std::nullopt : std::optional<std::string>(lib.front().id);
    }
    reloadList();
    showWriteProblem();
    emptyL_->setVisible(lib.empty());
    const auto m = find(selected_);
    if (m) {
        // One editor is made when first needed and reused for later macros.
        if (!editor_) {
            editor_ = new KMMacroEditor(*m, editorEnv_);
            editor_->snapshotHover = std::getenv("SNAP_HOVER") != nullptr;
            editor_->onChange = [](const KMMacroDef& d) {
                KMMacroWindow::shared().changedByEditor(d);
            };
            // The scroll area takes ownership of the editor. The background call below has to come
            // after this one, as setWidget() turns filling on.
            editorBox_->setWidget(editor_);
            editor_->setAutoFillBackground(false);
            editor_->refresh();
        } else if (editor_->def().id != m->id) {
            // Another macro goes through load(), which ends a recording; the same one goes through
            // adopt(), so a rename does not interrupt it.
            editor_->load(*m);
        } else {
            editor_->adopt(*m);
        }
        // The scroll area does not resize its content, so the editor has to be fitted again after
        // its macro changed.
        editor_->adjustSize();
        editorBox_->show();
    } else {
        // The editor is kept for later, so a recording in it has to be ended before it is hidden.
        if (editor_) editor_->stopRec();
        editorBox_->hide();
    }
    // The offer needs both a key waiting for a macro and a macro to give it.
    if (assign_ && m) {
        bannerL_->setText(QStringLiteral("录好后："));
        setUseTitle(*m);
        banner_->show();
    } else {
        banner_->hide();
    }
}

void KMMacroWindow::setEditorEnv(KMMacroEditor::Env env) {
    // Kept for an editor that is made later. One that already exists gets it as well, but only
    // after its recording is stopped, since setEnv() must not be called during one.
    editorEnv_ = env;
    if (editor_) {
        editor_->stopRec();
        editor_->setEnv(std::move(env));
    }
}

void KMMacroWindow::setUseTitle(const KMMacroDef& m) {
    if (!assign_) return;
    // For the macro "宏 1" and a key named F5 this reads 把「宏 1」用在 F5 上. The text sets the width of
    // the button, so the layout is told to measure it again.
    useB_->setText(QStringLiteral("把「") + qs(m.name) + QStringLiteral("」用在 ") +
                   qs(assign_->name) + QStringLiteral(" 上"));
    useB_->updateGeometry();
}

void KMMacroWindow::changedByEditor(const KMMacroDef& def) {
    // Replaces the stored macro that has the same id. If it was deleted meanwhile nothing matches,
    // and it is not added back.
    KeymapEngine::shared().update([def](KMConfig& c) {
        if (!c.macros) return;
        for (KMMacroDef& m : *c.macros) {
            if (m.id == def.id) {
                m = def;
                break;
            }
        }
    });
    if (!win_) return;
    // Only the list is rebuilt, for the name and chip count in the row. The editor is where the
    // change came from, so its record is not handed back to it as reload() would do.
    reloadList();
    showWriteProblem();
    if (assign_) {
        if (const auto m = find(selected_)) setUseTitle(*m);
    }
}

void KMMacroWindow::newMacro() {
    const auto lib = library();
    std::string name = "宏 1";
    // Takes the lowest free number: with "宏 1" and "宏 3" present the new one is "宏 2". If all 999
    // are taken the name stays "宏 1"; a repeated name is allowed, because macros are told apart by
    // id.
    for (int n = 1; n <= 999; ++n) {
        const std::string c = "宏 " + std::to_string(n);
        if (std::none_of(lib.begin(), lib.end(),
                         [&](const KMMacroDef& m) { return m.name == c; })) {
            name = c;
            break;
        }
    }
    KMMacroDef m;
    m.id = KMMacroDef::newID();
    m.name = name;
    KeymapEngine::shared().update([m](KMConfig& c) {
        if (!c.macros) c.macros = std::vector<KMMacroDef>{};
        c.macros->push_back(m);
    });
    // Selected before the reload, so the editor opens on the new macro.
    selected_ = m.id;
    reload();
}

void KMMacroWindow::rename() {
    const auto m = find(selected_);
    if (!m || !win_) return;
    auto* dlg = new QInputDialog(win_);
    dlg->setObjectName(QStringLiteral("kmRename"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(QStringLiteral("Ovik"));
    dlg->setLabelText(QStringLiteral("重命名宏"));
    dlg->setTextValue(qs(m->name));
    dlg->setOkButtonText(QStringLiteral("确定"));
    dlg->setCancelButtonText(QStringLiteral("取消"));
    dlg->setWindowModality(Qt::WindowModal);
    if (auto* field = dlg->findChild<QLineEdit*>()) field->setMinimumWidth(260);
    // The dialog is opened without waiting, so the id is fixed now; the answer goes to this macro
    // even if the selection has moved by then.
    const std::string id = m->id;
    connect(dlg, &QInputDialog::textValueSelected, this, [this, id](const QString& text) {
        const QString t = kmTrimmedKeepBreaks(text);
        // A name that is empty after trimming changes nothing.
        if (t.isEmpty()) return;
        KeymapEngine::shared().update([id, name = t.toStdString()](KMConfig& c) {
            if (!c.macros) return;
            for (KMMacroDef& d : *c.macros) {
                if (d.id == id) {
                    d.name = name;
                    break;
                }
            }
        });
        reload();
        KeymapUI::shared().refresh();
    });
    dlg->open();
}

void KMMacroWindow::duplicate() {
    const auto m = find(selected_);
    if (!m) return;
    KMMacroDef copy = *m;
    // The new id makes the copy independent: keys that use the original stay with it, and the copy
    // starts with none. It goes to the end of the library and becomes the selection.
    copy.id = KMMacroDef::newID();
    copy.name = m->name + " 副本";
    KeymapEngine::shared().update([copy](KMConfig& c) {
        if (!c.macros) c.macros = std::vector<KMMacroDef>{};
        c.macros->push_back(copy);
    });
    selected_ = copy.id;
    reload();
}

void KMMacroWindow::remove() {
    const auto m = find(selected_);
    if (!m || !win_) return;
    // Read when the question is asked, so the user sees which keys lose their macro. Each line is
    // a profile and a key.
    const auto uses = KeymapEngine::shared().config().uses(m->id);
    QString info;
    if (uses.empty()) {
        info = QStringLiteral("这个宏没有键在用。");
    } else {
        QStringList lines;
        for (const auto& [profile, key] : uses)
            lines << qs(profile) + QStringLiteral(" · ") + qs(key);
        info =
            QStringLiteral("这些键在用它，删了以后恢复原样：\n") + lines.join(QStringLiteral("\n"));
    }
    auto* box = new QMessageBox(win_);
    box->setObjectName(QStringLiteral("kmConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Ovik"));
    // Plain text, so a macro name that contains markup is shown as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("删除宏「") + qs(m->name) + QStringLiteral("」？"));
    box->setInformativeText(info);
    QPushButton* del = box->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    const std::string id = m->id;
    connect(box, &QMessageBox::finished, this, [this, box, del, id] {
        // finished arrives however the box was closed, so anything but the delete button leaves
        // the macro alone.
        if (box->clickedButton() != del) return;
        // Ended first, so a recording does not go on for a macro that is gone.
        if (editor_) editor_->stopRec();
        KeymapEngine::shared().update([id](KMConfig& c) { c.deleteMacro(id); });
        // Cleared rather than left pointing at the deleted id: reload() would replace a stale id
        // with the first macro, but it leaves an empty selection alone. The next open() without a
        // macro picks the first one.
        selected_.reset();
        reload();
        KeymapUI::shared().refresh();
    });
    box->show();
}

void KMMacroWindow::select(const std::string& id) {
    // Needed for a click on the row already open as well: reload() then only calls adopt(), which
    // would let the recording run on.
    if (editor_) editor_->stopRec();
    selected_ = id;
    reload();
}

void KMMacroWindow::useTapped() {
    // Without a pending key, or when the selected macro no longer exists, the click does nothing
    // and the window stays open.
    if (!assign_ || !find(selected_)) return;
    if (editor_) editor_->stopRec();
    // The callback and the id are copied out because assign_ is cleared before the call. The
    // assignment is thus used once, and done still exists while it runs.
    const auto done = assign_->done;
    const std::string id = *selected_;
    assign_.reset();
    if (done) done(id);
    // Closing comes last and passes through windowWillClose(), which finds the assignment already
    // cleared.
    if (win_) win_->close();
}

void KMMacroWindow::windowWillClose() {
    if (editor_) editor_->stopRec();
    // Closing without the use button abandons the assignment: its callback is not called, and the
    // key that asked gets no macro. selected_ is left alone.
    assign_.reset();
    if (banner_) banner_->hide();
}

}  // namespace ovik
