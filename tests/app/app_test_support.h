#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>

namespace ovik::testing_support {

// The one QApplication of the test binary, made on first use (offscreen).
inline QApplication& guiApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (QCoreApplication::instance() != nullptr) std::abort();  // a non-GUI app is in the way
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

}  // namespace ovik::testing_support
