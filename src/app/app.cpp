#include "app/app.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace ovik {

namespace {

// The icon is designed on an 18 x 18 grid and drawn at each size a tray may ask
// for, so it stays sharp instead of being scaled from one bitmap.
constexpr double kIconGrid = 18.0;
constexpr double kRingInset = 2.4;
constexpr double kRingWidth = 2.0;
constexpr double kDotDiameter = 3.4;

QPixmap drawIcon(int px, const QColor& ink) {
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / kIconGrid, px / kIconGrid);

    p.setPen(QPen(ink, kRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(
        QRectF(kRingInset, kRingInset, kIconGrid - 2 * kRingInset, kIconGrid - 2 * kRingInset));

    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const double c = kIconGrid / 2;
    p.drawEllipse(QRectF(c - kDotDiameter / 2, c - kDotDiameter / 2, kDotDiameter, kDotDiameter));
    return pm;
}

}  // namespace

App::App(QObject* parent) : QObject(parent), menu_(std::make_unique<QMenu>()) {}

App::~App() {
    // The tray item refers to the menu; let it go first.
    delete item_;
    item_ = nullptr;
}

QIcon App::ovikIcon() {
    // A tray cannot retint a template image the way a menu bar does, so the
    // ink follows the desktop theme's text colour instead.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (int px : {16, 18, 22, 24, 32, 36, 48, 64}) icon.addPixmap(drawIcon(px, ink));
    icon.setIsMask(true);
    return icon;
}

void App::applicationDidFinishLaunching() {
    if (launched_) return;
    launched_ = true;

    // The tray item with its menu. Whether the desktop shows a tray at all is
    // its business; the menu is built either way.
    item_ = new QSystemTrayIcon(ovikIcon(), this);
    item_->setToolTip(QStringLiteral("Ovik"));
    item_->setContextMenu(menu_.get());
    // A plain click opens the menu, as a status item's click does.
    connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
    rebuild();
    item_->show();
}

void App::rebuild() {
    menu_->clear();
    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("退出"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Through the event loop, so that everything hooked to the quit runs.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace ovik
