// The Fn-layer row of the keymap window: choosing the layer key by pressing
// it, turning the layer off, telling the keyboard's Mac or Windows mode from
// what its Win key sends, the recommended set of lighting commands and the
// cheat sheet.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <set>

#include "boards/km_keys.h"
#include "log/lights_log.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_layout.h"
#include "keymap/km_ovik.h"
#include "keymap/km_tables.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_cheat_sheet.h"
#include "keymapui/km_dialogs.h"
#include "keymapui/km_pickers.h"
#include "keymapui/km_popover.h"
#include "keymapui/km_widgets.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    // The strings hold Chinese text; fromStdString reads the bytes as UTF-8, so what is passed in
    // must be UTF-8 as well.
    return QString::fromStdString(s);
}

// At least two upper-case hex digits without a prefix: 4 gives "04" and 0xE3 gives "E3". The
// callers put the "0x" in front themselves.
QString hex2(int64_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02llX", static_cast<unsigned long long>(u));
    return QString::fromLatin1(buf);
}

// Colour as #AARRGGBB text for the html of the recommend dialog. Alpha comes first, so opaque
// black is "#ff000000"; keeping it lets translucent theme colours stay translucent.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

}  // namespace

// Works as a toggle: the first call starts a capture of one key, a second call while it runs stops
// it. The key arrives later in a callback, so nothing has changed yet when this returns.
void KeymapUI::changeLayerKey() {
    if (!target_) return;
    // The catcher is shared with detectLayout, so the running capture may be that one. Clearing
    // detecting_ as well keeps the flag from staying true with no capture behind it.
    if (catcher_.active()) {
        catcher_.stop();
        detecting_ = false;
        refresh();
        return;
    }
    // The Fn layer is selected before the key is known, and neither callback below turns it back,
    // whether the key is accepted, refused or the capture is cancelled.
    if (!fnLayer_) fnLayer_ = true;
    // Callbacks hold only a weak reference to alive_ and test it before touching this, since the
    // window may be gone by the time a key is pressed.
    std::weak_ptr<bool> alive = alive_;
    catcher_.start(
        KMCapture::Mode::single, "Fn 层键",
        [this, alive](int64_t usage, const std::vector<std::string>&) {
            if (alive.expired()) return;
            if (KMKeys::layerKeyAllowed(usage)) {
                setLayerKey(usage);
            } else {
                // A refused key leaves the profile as it was. Usages 0xE1 and 0xE5, the left and
                // right Shift, get a title of their own; every other refused key gets the one
                // about the left-hand modifiers.
                KMDialogs::alert(owner(),
                                 usage == 0xE1 || usage == 0xE5
                                     ? QStringLiteral("Shift 不能当 Fn 键")
                                     : QStringLiteral("左侧的 Ctrl / Alt / Win 太常用，不能当 Fn "
                                                      "键，可以用右侧的"),
                                 QStringLiteral("可以用 ~、CapsLock、右 Ctrl、右 Alt、右 Win、Menu "
                                                "或其他普通键。"));
            }
            refresh();
        },
        [this, alive] {
            if (!alive.expired()) refresh();
        });
    refresh();
}

// Stores the key in a copy of the profile and hands the whole copy to the engine, then reloads the
// targets. The check on the key is repeated here, so the rule holds for callers that did not go
// through the capture.
void KeymapUI::setLayerKey(int64_t usage) {
    if (!target_ || !KMKeys::layerKeyAllowed(usage)) return;
    KMProfile p = profileToEdit();
    p.layerKey = usage;
    // The layer key carries no mapping of its own.
    p.base.erase(kmKeyText(usage));
    // Both layers are cleared under the same text key. With usage 0x39 chosen, for example,
    // whatever was mapped under kmKeyText(0x39) in base and in fn is dropped, and picking another
    // layer key later does not bring it back.
    p.fn.erase(kmKeyText(usage));
    KeymapEngine::shared().setProfile(p);
    reloadTargetsKeep();
}

// Only layerKey changes. The mappings in base and fn stay in the profile, so they are still there
// when a layer key is set again.
void KeymapUI::layerOff() {
    if (!target_) return;
    KMProfile p = profileToEdit();
    // 0 is stored, so that the default layer key does not come back.
    p.layerKey = 0;
    KeymapEngine::shared().setProfile(p);
    reloadTargetsKeep();
}

// Captures one press of the key printed Win and derives the keyboard's mode from the usage it
// sends. Like changeLayerKey it is a toggle, but it goes by detecting_, which is true only while
// this kind of capture runs.
void KeymapUI::detectLayout() {
    if (detecting_) {
        detecting_ = false;
        catcher_.stop();
        refresh();
        return;
    }
    if (!target_) return;
    // Set before the capture starts, and cleared first in both callbacks, so that a refresh made
    // from them no longer shows the detection as running.
    detecting_ = true;
    std::weak_ptr<bool> alive = alive_;
    catcher_.start(
        KMCapture::Mode::single, "检测键盘模式",
        [this, alive](int64_t u, const std::vector<std::string>&) {
            if (alive.expired()) return;
            detecting_ = false;
            // Logged before the usage is judged, so a key that is not recognised leaves its code
            // in the log too.
            LightsLog::write("[改键] 检测键盘模式:印着 Win 的键收到 " + KMKeys::name(u) + "(0x" +
                             hex2(u).toStdString() + ")");
            const auto mode = KMLayout::detect(u);
            // An unknown key keeps the current layout. The user has to start the detection again,
            // because this capture took a single key and detecting_ is already false.
            if (!mode) {
                refresh();
                KMDialogs::alert(
                    owner(),
                    QStringLiteral("按到的是「") + qs(KMKeys::name(u)) +
                        QStringLiteral("」，认不出来"),
                    QStringLiteral("请按键盘左下角印着 Win（或 ⊞ 视窗图标）的那个键再试"
                                   "一次。"));
                return;
            }
            setLayout(*mode);
            if (*mode == "win") {
                KMDialogs::alert(owner(), QStringLiteral("这块键盘现在是 Windows 模式"),
                                 QStringLiteral("印着 Win 的键发的是 Win 键（键码 0x") + hex2(u) +
                                     QStringLiteral("），键位图按 Windows 模式标。"));
            } else {
                KMDialogs::alert(owner(), QStringLiteral("这块键盘现在是 Mac 模式"),
                                 QStringLiteral("印着 Win 的键发的是 Alt（键码 0x") + hex2(u) +
                                     QStringLiteral("），键位图按 Mac 模式标：印着 Alt 的键是 Win "
                                                    "键。"));
            }
        },
        [this, alive] {
            if (alive.expired()) return;
            detecting_ = false;
            refresh();
        });
    refresh();
}

// Builds a plan from the current Fn mappings, the layer key and the keys the keyboard has, and
// shows it for approval. The profile is written only in the accepted handler; closing the dialog
// any other way changes nothing.
void KeymapUI::recommendTapped() {
    if (!target_) return;
    KMProfile p = profileToEdit();
    const int64_t L = currentLayerKey();
    std::set<int64_t> keys;
    for (const KeySlot& k : viewKeys(*target_)) {
        // Slots with usage 0 have no key code to map, so they are left out; the set also folds
        // keys that share a usage into one.
        if (const int64_t u = kmUsage(k); u != 0) keys.insert(u);
    }
    const auto plan = KMOvik::plan(p.fn, L, keys);
    // Entries with a skip reason stay in the plan so the dialog can list them, but they do not
    // count as additions. A plan of 12 with 5 skipped gives 7; a count of 0 ends here with a
    // message instead of an empty offer.
    const auto adds =
        std::count_if(plan.begin(), plan.end(), [](const KMOvik::Plan& r) { return !r.skip; });
    if (adds == 0) {
        KMDialogs::alert(owner(), QStringLiteral("推荐的键都已经设置过了"),
                         QStringLiteral("Fn 层里这些键都已经有设置,或者键盘上没有。点「Fn "
                                        "层速查」看现在的设置。"));
        return;
    }
    QDialog* dlg = recommendAlert(plan, L);
    const std::string id = target_->id;
    std::weak_ptr<bool> alive = alive_;
    connect(dlg, &QDialog::accepted, this, [this, alive, id, plan] {
        // The plan belongs to the keyboard it was made for. If another target, or none, is
        // selected by the time of the answer, the plan is dropped rather than written to the wrong
        // profile.
        if (alive.expired() || !target_ || target_->id != id) return;
        // The profile is fetched afresh instead of reusing the p from before the dialog, so other
        // settings changed in between are not overwritten with old ones.
        KMProfile q = profileToEdit();
        for (const KMOvik::Plan& r : plan) {
            if (r.skip) continue;
            KMAction a;
            a.type = "ovik";
            a.action = r.action;
            q.fn[kmKeyText(r.usage)] = a;
        }
        // A layer that was off comes on again with its default key.
        if (q.layerKey && *q.layerKey == 0) q.layerKey.reset();
        KeymapEngine::shared().setProfile(q);
        reloadTargetsKeep();
    });
    dlg->open();
}

// Builds the dialog but does not show it; the caller connects to accepted and then opens it. It
// has no parent and deletes itself when closed, so the pointer must not be kept after that.
QDialog* KeymapUI::recommendAlert(const std::vector<KMOvik::Plan>& plan, int64_t layerKey) {
    const auto adds =
        std::count_if(plan.begin(), plan.end(), [](const KMOvik::Plan& r) { return !r.skip; });
    auto* dlg = new QDialog;
    dlg->setObjectName(QStringLiteral("kmRecommend"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(QStringLiteral("Ovik"));
    dlg->setWindowModality(Qt::ApplicationModal);
    Theme::apply(dlg);
    auto* col = new QVBoxLayout(dlg);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    col->addWidget(kmLabel(QStringLiteral("给 Fn 层填上推荐设置？（加 %1 个，跳过 %2 个）")
                               .arg(adds)
                               .arg(qsizetype(plan.size()) - adds),
                           Theme::label(), 14, QFont::Bold, true));
    col->addWidget(kmLabel(QStringLiteral("Fn = ") + qs(KMKeys::name(layerKey)) +
                               QStringLiteral("。只填 Fn 层里还空着的键，你自己设置过的不动。这些都"
                                              "不占触发键名额。"),
                           Theme::secondaryLabel(), 12, QFont::Normal, true));

    // The colours are written into the html as text when the dialog is built, so the list keeps
    // them for as long as it is open.
    const QString green = css(Theme::systemGreen().now());
    const QString tertiary = css(Theme::tertiaryLabel().now());
    const QString label = css(Theme::label().now());
    QString html;
    // The sections follow the order of KMOvik::groups(), and the rows inside each follow the plan.
    // An action whose group is not in that list would be counted in the title yet have no row.
    for (const std::string& g : KMOvik::groups()) {
        QString rows;
        for (const KMOvik::Plan& r : plan) {
            if (KMOvik::group(r.action) != g) continue;
            const bool add = !r.skip;
            const QString ink = add ? label : tertiary;
            // All six values go in through one arg call, which replaces the markers in a single
            // pass. With chained calls a percent sign and digit inside a key name or title would
            // be taken for a marker. Names, titles and reasons are escaped because they land in
            // html.
            rows += QStringLiteral(
                        "<div><span style=\"color:%1\">%2</span>"
                        "<span style=\"color:%3;font-family:monospace;font-weight:600\">"
                        "Fn+%4</span><span style=\"color:%3\">  %5%6</span></div>")
                        .arg(add ? green : tertiary,
                             add ? QStringLiteral("＋ ") : QStringLiteral("－ "), ink,
                             qs(KMPick::name(r.usage)).toHtmlEscaped(),
                             qs(KMOvik::title(r.action)).toHtmlEscaped(),
                             r.skip ? QStringLiteral("（跳过：") + qs(*r.skip).toHtmlEscaped() +
                                          QStringLiteral("）")
                                    : QString());
        }
        if (rows.isEmpty()) continue;
        if (!html.isEmpty()) html += QStringLiteral("<div>&nbsp;</div>");
        html += QStringLiteral("<div style=\"color:%1;font-weight:700\">%2</div>")
                    .arg(label, qs(g).toHtmlEscaped()) +
                rows;
    }
    auto* text = new QTextEdit;
    text->setObjectName(QStringLiteral("kmRecommendText"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->viewport()->setAutoFillBackground(false);
    text->setStyleSheet(QStringLiteral("background: transparent;"));
    text->setFont(Theme::systemFont(12));
    text->setHtml(html);
    text->document()->setTextWidth(420);
    // The height is known only after the text is laid out at a fixed width. Up to 380 pixels the
    // box fits the text and has no scroll bar: a document 300 high gives a box of 308. One of 400
    // gives 408, so the box stays at 380 and scrolls.
    const int h = int(text->document()->size().height()) + 8;
    text->setFixedWidth(440);
    text->setFixedHeight(std::min(h, 380));
    text->setVerticalScrollBarPolicy(h > 380 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    col->addWidget(text);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new PillButton(QStringLiteral("取消"));
    // Capturing the bare pointer works because the button becomes a child of the dialog through
    // the layout and so cannot outlive it.
    cancel->onClick = [dlg] { dlg->reject(); };
    auto* all = new PillButton(QStringLiteral("全部添加"));
    all->setFilled(true);
    all->onClick = [dlg] { dlg->accept(); };
    buttons->addWidget(cancel);
    buttons->addWidget(all);
    col->addLayout(buttons);
    return dlg;
}

// Needs a stored profile. No target and a target without a profile both end in the same message,
// while a profile with an empty Fn layer still opens the sheet.
void KeymapUI::cheatTapped() {
    const auto p = target_ ? KeymapEngine::shared().profile(target_->id) : std::nullopt;
    if (!p) {
        KMDialogs::alert(owner(), QStringLiteral("Fn 层还没有设置"),
                         QStringLiteral("点「推荐设置」一键填上常用的 Ovik 功能。"));
        return;
    }
    cheatPop_->setContent(new KMCheatSheet(p->fn, currentLayerKey()));
    cheatPop_->setTransient(true);
    cheatPop_->showRelativeTo(layers_.cheatB()->rect(), layers_.cheatB());
}

}  // namespace ovik
