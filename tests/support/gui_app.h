#pragma once

#include <QApplication>

namespace ovik::testing_support {

// The one QApplication of this test binary, made on first use (offscreen);
// gui_app.cpp deletes it after the last test, while Qt's globals still exist.
QApplication& guiApp();

}  // namespace ovik::testing_support
