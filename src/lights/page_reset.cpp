// The "全部还原" card's reset: after a confirmation, every shaping setting of
// the page goes back to its default while the playing effect and its palette
// stay.
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "boards/centers.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_impl.h"
#include "lights/page_layers.h"
#include "lights/page_musiccard.h"
#include "lights/page_preview.h"
#include "ui/color_well.h"
#include "ui/keyboard_view.h"
#include "ui/opts_controls.h"

namespace ovik {

using namespace page;

void LightsPage::resetTapped() {
    if (resetAsk_ != nullptr) {
        resetAsk_->raise();
        return;
    }
    // Asked in a sheet of the page's window; the page goes on while it is open.
    auto* ask = new QMessageBox(win_);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    ask->setIcon(QMessageBox::Warning);
    ask->setWindowTitle(QStringLiteral("全部还原"));
    ask->setText(QStringLiteral("全部还原成默认设置？"));
    ask->setInformativeText(QStringLiteral(
        "速度、亮度、饱和度(所有键盘通用)、按键叠加(含它的亮度 / 饱和度)、按键过渡、音乐缓动、"
        "放歌切过去的音乐灯效的亮度 / 饱和度、音乐律动底色(关掉)、翻转和倒放、移动过的圆心都会"
        "回到默认；「所有灯效用同一套设置」重新打开，每个灯效各自记住的速度、亮度、饱和度会清掉。"
        "正在播放的灯效和配色不变。"));
    QPushButton* yes = ask->addButton(QStringLiteral("全部还原"), QMessageBox::AcceptRole);
    ask->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    ask->setDefaultButton(yes);
    resetAsk_ = ask;
    // A snapshot draws the question into its picture instead.
    if (ctx_.snapping) ask->setAttribute(Qt::WA_DontShowOnScreen);
    QPointer<QWidget> alive(win_);
    connect(ask, &QMessageBox::buttonClicked, this, [this, alive, yes](QAbstractButton* b) {
        if (alive && b == yes) resetAll();
    });
    ask->open();
}

void LightsPage::resetAll() {
    Lights& o = owner_;
    // Looks become one set for all effects again; what each effect kept of
    // its own goes.
    Looks::clearFxLooks();
    (void)o.looks.speedChanged(1);
    (void)o.looks.brightChanged(1);
    // Unified now: this becomes the saturation of every board.
    (void)o.looks.satChanged(1);
    o.looks.ovSpeedChanged(1);
    o.looks.ovGainChanged(1);
    o.looks.rampChanged(0.1, 0.6);
    o.looks.rampSwChanged(false);
    // The overlay and the music layer follow the base again.
    (void)o.looks.ovFollowChanged(true, 1, 1);
    (void)o.looks.ovSatChanged(1);
    (void)o.looks.musFollowChanged(true, 1, 1);
    (void)o.looks.musBrightChanged(1);
    (void)o.looks.musSatChanged(1);
    o.looks.ovExclusiveChanged(false);
    (void)o.looks.easeChanged(0);
    o.looks.ovColorChanged(false, regions_.overlay->colorHex());
    const std::string bgHex = regions_.base->bgHex();
    (void)o.looks.bgChanged(false, bgHex, Looks::kBgDefaultLevel, 1);
    const std::string abgHex = regions_.music->bgHex();
    (void)o.looks.abgChanged(false, abgHex, Looks::kBgDefaultLevel);
    Centers::resetAll(o.board->id);
    regions_.preview->keyboard()->update();
    o.looks.transformChanged(false, false, false);
    // No overlay, and the base layer shows again.
    o.player->setOverlayOnly(false);
    o.player->startThread();
    o.looks.overlayPopupChanged(std::nullopt);
    syncControls();
    refresh_->syncCenter();
    o.sync.autoSyncParams();
    tick();
}

}  // namespace ovik
