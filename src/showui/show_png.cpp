/*
 * Sizes a widget in a window kept off the screen, then renders it into an image and writes that as
 * a PNG.
 */
#include "showui/show_png.h"

#include <QCoreApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QSaveFile>
#include <QWidget>

#include "ui/theme.h"

namespace ovik {

void layOutOffscreen(QWidget* view) {
    if (view == nullptr) return;
    QWidget* top = view->window();
    top->setAttribute(Qt::WA_DontShowOnScreen, true);
    if (!top->isVisible()) top->show();
    // One pass can cause new layout requests further up or down, so it runs three times.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QLayout* l = top->layout()) l->activate();
        top->adjustSize();
    }
}

bool writeViewPng(QWidget* view, const std::string& path) {
    if (view == nullptr || view->width() <= 0 || view->height() <= 0) return false;
    const qreal dpr = view->devicePixelRatioF();
    QImage img((QSizeF(view->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return false;
    img.setDevicePixelRatio(dpr);
    // Rendering with DrawChildren alone leaves out the view's own window background, so this fill
    // shows through.
    img.fill(Theme::panel().now());
    {
        QPainter p(&img);
        view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // Without commit() the target keeps its old content.
    QSaveFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly) &&
           img.convertToFormat(QImage::Format_RGBA8888).save(&file, "PNG") && file.commit();
}

}  // namespace ovik
