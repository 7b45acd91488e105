#pragma once

// The standard rows every card of the lights page is stacked from, so that
// all cards share one look: fonts, spacings, label widths and insets. Each
// maker takes already made controls, sets them up, wires them and returns a
// new view for the caller to place; none keeps a reference or reads settings.

#include <QSlider>
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

#include "lights/page_controls.h"
#include "ui/cards.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"
#include "ui/scroll_views.h"

namespace ovik::page::rows {

using Action = std::function<void()>;

Label* lbl(const QString& text, std::function<QColor()> color, double size,
           int weight = QFont::Normal);
QWidget* hs(std::initializer_list<QWidget*> views, int spacing);
QWidget* vs(std::initializer_list<QWidget*> views, Qt::Alignment align, int spacing);
// A spring: takes the free width of a horizontal stack.
QWidget* flex();
// A one-line label for a row beside a spring: it takes its text's width
// where the row has room and gives way, cut with an ellipsis, where it has
// not (a label that ignored its width would get none from the spring).
Label* giveWay(Label* l, Qt::TextElideMode mode = Qt::ElideRight);
// Slider row: [title, spring, value label] over the slider.
QWidget* slider(const QString& title, QLabel* value, QSlider* s, const Action& action,
                Label** titleOut = nullptr);
// Card header: symbol, title, accessory, spring.
QWidget* head(const QString& symbol, const QString& title, QWidget* accessory = nullptr);
// Section card: a rounded box stacking the views with 14-point insets.
Box* section(std::initializer_list<QWidget*> views);
QWidget* switchRow(QLabel* label, SwitchControl* sw, const Action& action);
QWidget* toggleRow(QLabel* title, const QString& detail, QWidget* control, const QString& tooltip);
QWidget* subhead(const QString& text);
LayerCallout* note(const QString& lead, const QString& text, const QString& tooltip = {});
// Two views side by side in equal halves, top aligned.
QWidget* lookRow(QWidget* a, QWidget* b);
// The "跟随底层" box.
InsetBox* lookBox(const QString& title, SwitchControl* sw, const Action& action, QLabel* state,
                  QWidget* content);
struct BgParts {
    SwitchControl* sw;
    ColorWell* well;
    QSlider* level;
    QLabel* levelVal;
    Action swAction, wellAction, sliderAction;
    QString note;
    QSlider* sat = nullptr;  // optional saturation slider and label
    QLabel* satVal = nullptr;
};
// The background box: switch, colour, opacity (and saturation), note.
InsetBox* bgBox(const QString& title, const BgParts& parts);

// A slider over 0...10000 standing for a value range, so fractional ranges
// keep their resolution.
class ValueSlider : public QSlider {
  public:
    ValueSlider(double lo, double hi, double value, int ticks = 0, QWidget* parent = nullptr);
    double value() const;
    void setValue(double v);
    double lo, hi;
    // How far one wheel notch moves the value: the step its setting is kept
    // in.
    double step = 0.05;

  protected:
    // One notch moves the value one step, and so does an arrow key once Tab
    // gave the slider the keyboard.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    StepWheel wheel_;
};

}  // namespace ovik::page::rows
