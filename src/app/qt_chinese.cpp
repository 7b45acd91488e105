#include "app/qt_chinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ovik {

bool loadQtChinese() {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application: it lives as long as the dialogs it serves.
    auto* qt = new QTranslator(app);
    if (!qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                  QStringLiteral("_"), dir)) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

}  // namespace ovik
