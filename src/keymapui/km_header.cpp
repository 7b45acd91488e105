/*
 * Builds the title row of the keymap window as one line of controls, left to right, and wires each
 * control to what it changes. The callbacks write to the window, to the shared engine's config or
 * open the shared macro window; the row itself keeps only pointers to its controls. Those stay
 * null until buildHeader() has run, so it has to come before the getters are used.
 */
#include "keymapui/km_header.h"

#include <QHBoxLayout>
#include <QLabel>

#include "keymap/keymap_engine.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_macro_window.h"
#include "keymapui/km_widgets.h"
#include "ui/cards.h"
#include "ui/new_badge.h"
#include "ui/theme.h"

namespace ovik {

QWidget* KMHeader::buildHeader() {
    auto* header = kmRow(10);
    auto* title = kmLabel(QStringLiteral("改键"), Theme::label(), 20, QFont::Bold);
    kmRowLayout(header)->addWidget(title);
    QWidget* beforeDev = title;
    if (Theme::isNewVersion("1.1.0")) {
        auto* badge = new QLabel;
        badge->setPixmap(Theme::newBadge(9, ui_.window()->devicePixelRatioF()));
        kmRowLayout(header)->addWidget(badge);
        beforeDev = badge;
    }
    (void)beforeDev;
    kmRowLayout(header)->addSpacing(8);  // 18 after the title or badge
    devPop_ = new KMMenuButton;
    devPop_->onChange = [this](int i) {
        // The index follows the order of targets(). One outside the current list, such as 2 when
        // two keyboards are left, is dropped.
        if (i >= 0 && i < int(ui_.targets().size())) ui_.select(ui_.targets()[size_t(i)]);
    };
    kmRowLayout(header)->addWidget(devPop_);
    layoutSeg_ = new KMPillSeg({QStringLiteral("Mac 模式"), QStringLiteral("Windows 模式")});
    layoutSeg_->setToolTip(QStringLiteral(
        "键盘背面 / Fn 组合键切的系统模式。Mac 模式下大多数键盘印着 Win 的键发 Alt、印着 Alt "
        "的键发 Win 键;不确定就点「检测」"));
    layoutSeg_->onChange = [this](int i) { ui_.setLayout(i == 1 ? "win" : "mac"); };
    kmRowLayout(header)->addWidget(layoutSeg_);
    detectB_ = new KMTextButton(QStringLiteral("检测"), [this] { ui_.detectLayout(); });
    kmRowLayout(header)->addWidget(detectB_);
    modeSeg_ = new KMPillSeg({QStringLiteral("Ovik 软件改键"), QStringLiteral("写进键盘(实验)")});
    modeSeg_->onChange = [this](int i) {
        // The flag is set before the refresh, and KeymapUI::clicked() reads it to send key clicks
        // to the on-board side.
        ui_.hardMode_ = i == 1;
        ui_.refresh();
    };
    modeSeg_->hide();
    kmRowLayout(header)->addWidget(modeSeg_);
    kmRowLayout(header)->addStretch(1);
    macroB_ = new KMTextButton(QStringLiteral("宏"), [this] { macroTapped(); });
    kmRowLayout(header)->addWidget(macroB_);
    enableL_ = kmLabel(QStringLiteral("启用改键"), Theme::secondaryLabel(), 12.5, QFont::Medium);
    kmRowLayout(header)->addWidget(enableL_);
    enableSw_ = new KMToggle;
    enableSw_->onChange = [](bool on) {
        KeymapEngine::shared().update([on](KMConfig& c) { c.enabled = on; });
    };
    kmRowLayout(header)->addWidget(enableSw_);
    return header;
}

void KMHeader::macroTapped() {
    KMMacroWindow::shared().open(std::nullopt, std::nullopt, true);
}

}  // namespace ovik
