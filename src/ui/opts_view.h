#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effects/option_table.h"
#include "ui/opts_model.h"

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace ovik {

class ColorListEditor;
class ColorWell;
class SettingsCard;
class SegmentedRow;
class SwitchControl;

// The option panel of one effect: one row of controls per option (colour
// well, slider, switch, segment rows, colour-list editor or text field), in
// list order, showing the values stored under `prefix`. Options whose
// dependency is not met, and colour options on a single-colour board, are
// dimmed and disabled. Every edit leaves as (option key, value text) through
// `onChange`; the panel writes no setting and re-reads every value right
// after reporting, so it always shows what the host stored.
class OptsView final : public QWidget {
    Q_OBJECT

  public:
    // Reads values through the shared option store.
    explicit OptsView(QWidget* parent = nullptr);
    // Reads values through `read` (tests).
    explicit OptsView(OptsModel::Reader read, QWidget* parent = nullptr);
    ~OptsView() override;

    std::function<void(const std::string& key, const std::string& value)> onChange;

    void setPrefix(std::string prefix) { model_.prefix = std::move(prefix); }
    const std::string& prefix() const { return model_.prefix; }
    void setMono(bool mono) { model_.mono = mono; }
    bool mono() const { return model_.mono; }
    // Group headers before each new group (takes effect at the next rebuild).
    bool grouped = false;
    // Above 0: card mode, one card per option group side by side (takes
    // effect at the next rebuild), `cardGap` apart.
    double cardMinW = 0;
    double cardGap = 14;
    // A view placed before the cards in card mode; setting it rebuilds.
    void setLead(QWidget* lead);
    QWidget* lead() const { return lead_; }
    // The views laid out in card mode, in order.
    const std::vector<QWidget*>& cards() const { return cards_; }

    static constexpr int cardW = 288;
    // Option group -> its symbol; groups not in it get the fallback.
    static const std::map<std::string, std::string>& groupIcons();
    static QString groupIcon(const std::string& group);
    // A card of the given rows titled with a group name, 288 wide.
    static SettingsCard* card(const std::string& title, const std::vector<QWidget*>& rows);

    using QWidget::show;
    // Shows another option list: rebuilds the rows when the keys changed,
    // then refreshes the values.
    void show(const OptList& list);
    // Loads every stored value and enabling state into the controls.
    void refresh();

    bool isEmpty() const { return model_.list().empty(); }
    int count() const { return static_cast<int>(model_.list().size()); }
    const OptList& list() const { return model_.list(); }
    // At least one option's stored value differs from its default.
    bool changed() const { return model_.changed(); }
    const OptsModel& model() const { return model_; }
    ColorListEditor* colorListEditor(const std::string& key) const;
    static bool colorOnly(const EffectOpt& opt) { return optvals::colorOnly(opt); }
    // Times the rows were built (a refresh of the same keys builds none).
    int builds() const { return builds_; }

    // The controls by option key.
    std::map<std::string, QWidget*> rows;
    std::map<std::string, ColorWell*> wells;
    std::map<std::string, std::pair<QSlider*, QLabel*>> sliders;
    std::map<std::string, SwitchControl*> switches;
    std::map<std::string, SegmentedRow*> segs;
    std::map<std::string, QLabel*> hintLs;
    std::map<std::string, std::vector<SegmentedRow*>> segRows;
    std::map<std::string, ColorListEditor*> lists;
    std::map<std::string, QLineEdit*> texts;
    // Group headers in the order built (their group names).
    std::vector<std::string> headers;

    // The edit handlers, by option index (what a control reports).
    void colorChanged(int index);
    void sliderChanged(int index);
    void switchChanged(int index);
    void textChanged(int index);
    void segChanged(int index, SegmentedRow* row);

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void rebuild();
    void reflow();
    QWidget* buildRow(int index, const EffectOpt& opt);
    void send(int index, const std::string& value);
    void refreshValues();
    void refreshEnabling();

    OptsModel model_;
    QVBoxLayout* box_ = nullptr;
    std::vector<QWidget*> children_;
    int builds_ = 0;
    QPointer<QWidget> lead_;
    std::vector<QWidget*> cards_;
    std::string flowKey_;
    std::vector<QPointer<QWidget>> fadeIn_;
};

// Slider positions per range: values are reported with two decimals, so a
// thousand steps are finer than anything a report can tell apart.
inline constexpr int kSliderSteps = 1000;
// The value of a panel slider, in the option's units.
double sliderValue(const QSlider* s);

}  // namespace ovik
