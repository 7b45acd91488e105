#include "support/gui_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <cstdlib>
#include <vector>

namespace ovik::testing_support {

namespace {

QApplication*& slot() {
    static QApplication* app = nullptr;
    return app;
}

class Teardown final : public testing::Environment {
  public:
    void TearDown() override {
        // Windows of the program's singletons (the keymap window, the shared
        // colour panel) live to the end; their text layouts hold font
        // engines, which must go while the application that made them is
        // still there, or their font patterns are never freed.
        if (slot() != nullptr) {
            std::vector<QPointer<QWidget>> left;
            for (QWidget* w : QApplication::topLevelWidgets()) left.emplace_back(w);
            for (const QPointer<QWidget>& w : left) {
                if (w && w->parentWidget() == nullptr) delete w.data();
            }
        }
        delete slot();
        slot() = nullptr;
    }
};

[[maybe_unused]] testing::Environment* const kTeardown =
    testing::AddGlobalTestEnvironment(new Teardown);

}  // namespace

QApplication& guiApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    if (QCoreApplication::instance() != nullptr) std::abort();
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    slot() = new QApplication(argc, argv);
    return *slot();
}

QImage draw(QWidget& w, qreal dpr) {
    QImage img((QSizeF(w.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    w.render(&p);
    return img;
}

}  // namespace ovik::testing_support
