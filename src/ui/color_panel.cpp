#include "ui/color_panel.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <algorithm>

namespace ovik {

ColorPanel& ColorPanel::shared() {
    // Lives as long as the process, as the desktop's shared panel would; the
    // dialog itself is a top-level window Qt tears down with the application.
    static ColorPanel* panel = new ColorPanel();
    return *panel;
}

QColorDialog* ColorPanel::dialog() {
    if (!dialog_) {
        auto* d = new QColorDialog();
        d->setAttribute(Qt::WA_DeleteOnClose, false);
        d->setOption(QColorDialog::DontUseNativeDialog, true);
        d->setOption(QColorDialog::NoButtons, true);
        d->setWindowTitle(QStringLiteral("颜色"));
        connect(d, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
            emit colorChanged(c);
            if (!quiet_) emit colorPicked(c);
        });
        dialog_ = d;
    }
    return dialog_;
}

bool ColorPanel::owns(const QWidget* w) const {
    if (!dialog_ || w == nullptr) return false;
    return w == dialog_ || dialog_->isAncestorOf(w);
}

QColor ColorPanel::color() const {
    return dialog_ ? dialog_->currentColor() : QColor(Qt::white);
}

void ColorPanel::setColor(const QColor& c) {
    quiet_ = true;
    dialog()->setCurrentColor(c);
    quiet_ = false;
}

bool ColorPanel::isOpen() const {
    return dialog_ && dialog_->isVisible();
}

void ColorPanel::open() {
    QColorDialog* d = dialog();
    d->show();
    d->raise();
}

void ColorPanel::setAccessory(QWidget* view) {
    if (view == accessory_) return;
    QColorDialog* d = dialog();
    if (accessory_) accessory_->deleteLater();
    accessory_ = view;
    if (view == nullptr) return;
    auto* box = qobject_cast<QBoxLayout*>(d->layout());
    if (box != nullptr) {
        // Above the dialog's button row when there is one, else last.
        const int at = d->testOption(QColorDialog::NoButtons) ? box->count() : box->count() - 1;
        box->insertWidget(std::max(at, 0), view);
    } else {
        view->setParent(d);
        view->show();
    }
}

}  // namespace ovik
