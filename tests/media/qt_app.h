#pragma once

#include <QApplication>

namespace ovik::test {

// Where the test binary's QApplication lives; qt_app.cpp deletes it once
// every test has run, while Qt's own globals still exist.
QApplication*& appSlot();

// The widgets application of this test binary, made on first use (on the
// offscreen platform the test main selects); Qt's network and windows need
// one.
void ensureApp();

}  // namespace ovik::test
