#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keymap/km_config.h"

class QLineEdit;
class QRadioButton;
class QScrollArea;
class QToolButton;

namespace ovik {

class ThemedLabel;

// The key summary of a macro for a picker row: its first four chips joined
// by " · ", " …" after them when there are more; "(空)" for no steps.
QString kmMacroSummary(const KMMacroDef& m);

// Which macro of the library a key runs: the library as radio rows, a
// button for a new macro and one that opens the library window. It reads
// the library once, when made. Main thread only.
class KMMacroPicker : public QWidget {
    Q_OBJECT
  public:
    explicit KMMacroPicker(std::optional<std::string> selected, QWidget* parent = nullptr);

    std::optional<std::string> selectedID;
    std::function<void()> onNew;
    // (macro id, radio button), in library order; empty for an empty library.
    const std::vector<std::pair<std::string, QRadioButton*>>& rows() const { return rows_; }
    QScrollArea* scroll() const { return scroll_; }

    void picked(QRadioButton* sender);
    void newTapped();

  private:
    std::vector<std::pair<std::string, QRadioButton*>> rows_;
    QScrollArea* scroll_ = nullptr;
};

// One rounded, clickable card with a radio mark, a title and controls
// beside it. Its owner sets `on`.
class KMRadioCard : public QWidget {
    Q_OBJECT
  public:
    KMRadioCard(const QString& title, const std::vector<QWidget*>& accessory,
                QWidget* parent = nullptr);

    bool on() const { return on_; }
    void setOn(bool on);
    std::function<void()> onClick;
    ThemedLabel* label() const { return label_; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    bool on_ = false;
    ThemedLabel* label_ = nullptr;
};

// Up and down arrows that step a value within 1 to 999.
class KMStepper : public QWidget {
    Q_OBJECT
  public:
    explicit KMStepper(QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int v);
    std::function<void()> onStep;
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }

  private:
    int value_ = 1;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

// How a macro key repeats: a number of times, looping while held, or looping
// until pressed again. Main thread only.
class KMRepeatPicker : public QWidget {
    Q_OBJECT
  public:
    explicit KMRepeatPicker(std::optional<KMRepeat> current, QWidget* parent = nullptr);

    const KMRepeat& repeat() const { return repeat_; }
    // The setting to store; none for a single run.
    std::optional<KMRepeat> value() const;
    const std::vector<KMRadioCard*>& cards() const { return cards_; }
    QLineEdit* countF() const { return countF_; }
    KMStepper* stepper() const { return stepper_; }
    ThemedLabel* note() const { return note_; }

    void pick(int i);
    void stepped();
    void countEdited();

  private:
    void refreshCards();
    int fieldValue() const;
    KMRepeat repeat_;
    std::vector<KMRadioCard*> cards_;
    QLineEdit* countF_ = nullptr;
    KMStepper* stepper_ = nullptr;
    ThemedLabel* note_ = nullptr;
};

}  // namespace ovik
