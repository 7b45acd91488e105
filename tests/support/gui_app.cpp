#include "support/gui_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <cstdlib>

namespace ovik::testing_support {

namespace {

QApplication*& slot() {
    static QApplication* app = nullptr;
    return app;
}

class Teardown final : public testing::Environment {
  public:
    void TearDown() override {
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

void typeText(QWidget* w, const QString& text) {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(w, &commit);
}

}  // namespace ovik::testing_support
