/*
 * Supplies the GUI application that drawing needs and saves finished sheets through a temporary
 * file.
 */
#include "devtools/sheet_writer.h"

#include <QGuiApplication>
#include <QSaveFile>
#include <QString>

namespace ovik {

std::unique_ptr<QGuiApplication> offscreenGui() {
    if (QGuiApplication::instance() != nullptr) return nullptr;
    // Qt keeps the argument count and vector for the application's life.
    static int argc = 3;
    // Writable arrays, since Qt takes a non-const argument vector.
    static char arg0[] = "ovik", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

bool writePng(const QImage& sheet, const std::string& path) {
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly) || !sheet.save(&out, "PNG")) {
        // Drops the partial output, leaving an existing file at `path` untouched.
        out.cancelWriting();
        return false;
    }
    // Only here does the new file take the name `path`.
    return out.commit();
}

}  // namespace ovik
