#pragma once

#include <QWidget>

namespace ovik {

// A view that fills its whole bounds with the plain window background, so a
// pop-over shows an opaque surface whatever lies behind it.
class OpaqueBgView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ovik
