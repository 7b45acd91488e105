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

void LightsPage::installAppearance() {
    LightsProcess::setAppearanceApplier([](LightsProcess::Appearance a) {
        page::applyAppearance(a == LightsProcess::Appearance::light  ? "light"
                              : a == LightsProcess::Appearance::dark ? "dark"
                                                                     : "system");
        for (QWidget* w : QApplication::topLevelWidgets()) w->update();
    });
}

bool LightsPage::eventFilter(QObject* watched, QEvent* event) {
    // The row under the preview changed what it holds (a hint line came, the
    // guide wrapped): the page is laid out again, once per turn of the loop,
    // so that the row gets the height its lines need.
    if (watched == regions_.header->row() && regions_.header->row() != nullptr) {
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
            if (!ctx_.snapping) timer_->start();
            break;
        case QEvent::Hide:
            timer_->stop();
            break;
        case QEvent::Paint:
            queueRows();
            break;
        case QEvent::KeyPress: {
            // Tab walks the controls, those of the cards still waiting too.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) buildPendingCards();
            break;
        }
        case QEvent::Move:
        case QEvent::Resize:
            if (win_->isVisible() && !ctx_.snapping) {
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
