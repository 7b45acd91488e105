/*
 * Creates the test binary's single QApplication on first demand and leaves its deletion to a
 * googletest environment that is registered during static initialisation.
 */
#include "media/qt_app.h"

#include <gtest/gtest.h>

namespace ovik::test {

namespace {

class QtApplicationTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        if (appSlot() == nullptr) return;
        // Windows closed with deleteLater go first, then the application.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete appSlot();
        appSlot() = nullptr;
    }
};

[[maybe_unused]] testing::Environment* const kTeardown =
    testing::AddGlobalTestEnvironment(new QtApplicationTeardown);

}  // namespace

QApplication*& appSlot() {
    static QApplication* app = nullptr;
    return app;
}

void ensureApp() {
    // An application made elsewhere is kept and never enters the slot, so the teardown leaves it
    // alone.
    if (QCoreApplication::instance() != nullptr) return;
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "test_media";
    static char* argv[] = {name, nullptr};
    appSlot() = new QApplication(argc, argv);
}

}  // namespace ovik::test
