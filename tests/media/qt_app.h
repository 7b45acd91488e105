#pragma once

#include <QApplication>

namespace ovik::test {

// The widgets application of this test binary, made on first use (on the
// offscreen platform the test main selects); Qt's network and windows need
// one.
inline void ensureApp() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "test_media";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

}  // namespace ovik::test
