/*
 * Reports whether HID devices can be accessed and tells the user how to allow it.
 */
#include "app/hid_access.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cstdio>
#include <string>

#include "log/lights_log.h"
#include "platform/hid/hid_service.h"

namespace ovik::Hidpp {

bool hasAccess() {
    return platform::hidHasAccess();
}

bool requestAccess() {
    if (hasAccess()) return true;
    static std::atomic<bool> told{false};
    // The exchange lets one caller through, even across threads, so the advice is printed and
    // logged once per run.
    if (!told.exchange(true)) {
        const std::string howTo = platform::hidAccessHowTo();
        std::fprintf(stderr, "%s\n", howTo.c_str());
        LightsLog::write("[权限] " + howTo);
    }
    return false;
}

void openPrivacySettings() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Ovik"),
                                QString::fromStdString(platform::hidAccessHowTo()));
    // show() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->show();
}

}  // namespace ovik::Hidpp
