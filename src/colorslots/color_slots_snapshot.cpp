// The developer snapshot of the saved-colour strip: light and dark side by
// side in one PNG, and on request the whole colour panel with the strip.
#include <QApplication>
#include <QColorDialog>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "colorslots/color_slots.h"
#include "colorslots/color_slots_view.h"
#include "ui/color_panel.h"
#include "ui/theme.h"

namespace ovik::ColorSlots {

namespace {

constexpr const char* kSnapColor = "#4C80FF";
constexpr int kMargin = 16;

// One strip under one appearance, drawn offscreen at a pixel ratio.
QImage renderStrip(Theme::Appearance a, double dpr) {
    // The appearance is shared by the whole program, so the earlier choice is kept here and put
    // back once the strip is drawn.
    const Theme::Choice before = Theme::choice();
    Theme::applyAppearance(a == Theme::Appearance::Dark ? Theme::Choice::Dark
                                                        : Theme::Choice::Light);
    QWidget container;
    container.setAttribute(Qt::WA_DontShowOnScreen);
    container.setWindowFlags(Qt::FramelessWindowHint);
    // The container owns the strip and lies on the stack, so both are gone when the function
    // returns. The empty apply callback keeps the snapshot from changing the panel.
    auto* strip = new ColorSlotsView([] { return std::optional<QColor>(color(kSnapColor)); },
                                     [](const QColor&) {}, &container);
    // Index 7 is the last slot, empty by default, so the picture normally also shows the hover
    // look of an empty cell.
    strip->setHoverIndex(7);
    strip->move(kMargin, kMargin);
    const QSize size(strip->width() + 2 * kMargin, strip->height() + 2 * kMargin);
    container.resize(size);
    QImage img(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Theme::windowBackground().resolve(a));
    // DrawChildren alone leaves out the container's own background, so the fill made for the
    // requested appearance stays visible around the strip.
    container.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    Theme::applyAppearance(before);
    return img;
}

}  // namespace

QImage snapshotImage(double dpr) {
    const QImage light = renderStrip(Theme::Appearance::Light, dpr);
    const QImage dark = renderStrip(Theme::Appearance::Dark, dpr);
    QImage out(light.width() + dark.width(), light.height(), QImage::Format_RGBA8888);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(QPoint(0, 0), light.copy().scaled(light.size()));
    p.drawImage(QPoint(light.width(), 0), dark.copy().scaled(dark.size()));
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

bool snapshot(const std::string& path) {
    bool ok = snapshotImage(qApp ? qApp->devicePixelRatio() : 1.0)
                  .save(QString::fromStdString(path), "PNG");
    if (const char* v = std::getenv("SNAP_PANEL"); v != nullptr && std::string(v) == "1") {
        // The strip has to be in the panel before adjustSize() and the grab, or the picture would
        // lack it.
        install();
        ColorPanel& panel = ColorPanel::shared();
        panel.setColor(color(kSnapColor));
        QColorDialog* d = panel.dialog();
        d->setAttribute(Qt::WA_DontShowOnScreen);
        d->adjustSize();
        const QImage frame = d->grab().toImage();
        // save() stands before ok, so the panel picture is written even when the strip's file
        // failed, and either failure makes the result false.
        ok = frame.save(QString::fromStdString(path + ".panel.png"), "PNG") && ok;
        std::cout << "取色板 " << d->frameGeometry().width() << "×" << d->frameGeometry().height()
                  << std::endl;
    }
    std::cout << "色槽截图 → " << path << std::endl;
    return ok;
}

void snapshotSwitch(const std::string& path) {
    // The path is captured by value because the caller's string may be gone when the timer fires,
    // 300 ms into the event loop.
    QTimer::singleShot(300, qApp, [path] {
        const bool ok = snapshot(path);
        if (!ok) std::cerr << "色槽截图写不进 " << path << std::endl;
        QCoreApplication::exit(ok ? 0 : 1);
    });
}

}  // namespace ovik::ColorSlots
