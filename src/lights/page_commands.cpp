// What the page's controls ask of the board's player and settings.
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "boards/transform.h"
#include "effects/effect_families.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_header.h"
#include "lights/page_look.h"
#include "lights/page_rows.h"
#include "platform/files/settings.h"

namespace ovik {

void LightsPage::quietly(const std::function<void()>& set) {
    const bool was = syncing_;
    syncing_ = true;
    set();
    syncing_ = was;
}

// The controls hand their values to the controller's handlers, which store
// them, push them into the player and copy them to the other boards.

void LightsPage::cmdPlay(const ReactiveEffect& e) {
    owner_.activate(Lights::Item{e});
}

void LightsPage::cmdStop() {
    (void)owner_.stopTapped();
}

void LightsPage::applyTheme() {
    LightsProcess::applyTheme();
}

void LightsPage::installAppearance() {
    LightsProcess::setAppearanceApplier([](LightsProcess::Appearance a) {
        page::applyAppearance(a == LightsProcess::Appearance::light  ? "light"
                              : a == LightsProcess::Appearance::dark ? "dark"
                                                                     : "system");
        for (QWidget* w : QApplication::topLevelWidgets()) w->update();
    });
}

std::vector<std::string> LightsPage::allOverlayNames() {
    static const char* const kLeftOut[] = {
        "余辉(白色 + 彩虹底)",
        "反向余辉",
        "星光 + 余辉",
        "彩虹涟漪 + 流动底",
        "打字速度",
        "染色",
        "彩虹染色",
        "暗涟漪",
        "黑洞",
        "常亮涟漪",
    };
    std::vector<std::string> out;
    for (const auto& e : ReactiveEffect::all()) {
        if (std::find(std::begin(kLeftOut), std::end(kLeftOut), e.name) == std::end(kLeftOut)) {
            out.push_back(e.name);
        }
    }
    return out;
}

bool LightsPage::eventFilter(QObject* watched, QEvent* event) {
    // The row under the preview changed what it holds (a hint line came, the
    // guide wrapped): the page is laid out again, once per turn of the loop,
    // so that the row gets the height its lines need.
    if (watched == header_->row() && header_->row() != nullptr) {
        if (event->type() == QEvent::LayoutRequest && !headerRelayout_) {
            headerRelayout_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    headerRelayout_ = false;
                    layoutPage();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched != win_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Show:
            if (!snapping_) timer_->start();
            break;
        case QEvent::Hide:
            timer_->stop();
            break;
        case QEvent::KeyPress: {
            // Tab walks the controls, those of the cards still waiting too.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) buildPendingCards();
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
            if (win_->isVisible() && !snapping_) {
                platform::settings().set("OvikLights." + owner_.board->id,
                                         win_->saveGeometry().toBase64().toStdString());
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ovik
