/*
 * Gives widget tests a lazily made QApplication and turns widgets into images whose pixels can be
 * compared or searched. guiApp() fills the pointer behind slot(), and a gtest environment
 * registered during static initialisation deletes the application after the last test. Call
 * guiApp() before building a widget, since Qt needs the application first.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace ovik::ui_testing {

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
    // An application made elsewhere is returned but not put in slot(), so Teardown never deletes
    // it.
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (QCoreApplication::instance() != nullptr) std::abort();
    // QApplication keeps references to argc and argv, so both must outlive this call.
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    slot() = new QApplication(argc, argv);
    return *slot();
}

QImage render(QWidget& w, qreal dpr) {
    const QSize size = w.size();
    // Rounded up so a fractional edge keeps its pixel: 101 wide at 1.5 is 151.5, giving 152.
    QImage img(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // DrawChildren without DrawWindowBackground leaves unpainted pixels transparent, which
    // anyInk() depends on.
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return img;
}

bool differ(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return true;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row) {
        if (memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.bytesPerLine())) != 0) {
            return true;
        }
    }
    return false;
}

bool anyInk(const QImage& img) {
    const QImage x = img.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* line = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (qAlpha(line[col]) != 0) return true;
        }
    }
    return false;
}

}  // namespace ovik::ui_testing
