/*
 * Builds message boxes that are shown without blocking the caller. make() prepares a box, alert()
 * and confirm() add their buttons and show it. A box deletes itself on closing, so a returned
 * pointer must not be kept beyond that.
 */
#include "keymapui/km_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ovik::KMDialogs {

namespace {

QMessageBox* make(QWidget* parent, const QString& title, const QString& info) {
    QWidget* owner = parent != nullptr ? parent->window() : nullptr;
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Ovik"));
    box->setText(title);
    box->setInformativeText(info);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

}  // namespace

QMessageBox* alert(QWidget* parent, const QString& title, const QString& info) {
    QMessageBox* box = make(parent, title, info);
    box->setObjectName(QStringLiteral("kmAlert"));
    box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->show();
    return box;
}

// The answer is true only if "确定" was the button clicked; every other way of finishing counts as
// false. An empty `answer` is allowed. The connection hangs on the box itself, so it ends together
// with it, and Enter picks "确定" as the default button.
QMessageBox* confirm(QWidget* parent, const QString& title, const QString& message,
                     std::function<void(bool)> answer) {
    QMessageBox* box = make(parent, title, message);
    box->setObjectName(QStringLiteral("kmConfirm"));
    QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    QObject::connect(box, &QMessageBox::finished, box, [box, ok, answer = std::move(answer)] {
        if (answer) answer(box->clickedButton() == ok);
    });
    box->show();
    return box;
}

void beep() {
    QApplication::beep();
}

}  // namespace ovik::KMDialogs
