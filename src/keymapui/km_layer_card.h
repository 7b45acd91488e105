#pragma once

class QCheckBox;
class QHBoxLayout;
class QWidget;

namespace ovik {

class KMCard;
class KMDotWell;
class KMKeycap;
class KMPillSeg;
class KMTextButton;
class KeymapUI;
class ThemedLabel;

// The keymap window's layer card: the switch between the default and the Fn
// layer, the Fn-layer key row with its buttons, the line under it, and the
// layer hint's switch and colour legend. The window fills it in at every
// refresh. Main thread only.
class KMLayerCard {
  public:
    explicit KMLayerCard(KeymapUI& ui) : ui_(ui) {}
    KMLayerCard(const KMLayerCard&) = delete;
    KMLayerCard& operator=(const KMLayerCard&) = delete;

    // Made once with the window.
    QWidget* buildLayerCard();

    // --- layer hint ---
    void hintBoxChanged();
    void rebuildHintLegend();
    void hintColorPicked(KMDotWell* well);
    void hintColorsReset();

    KMPillSeg* layerSeg() const { return layerSeg_; }
    KMKeycap* layerKeyL() const { return layerKeyL_; }
    KMTextButton* layerKeyB() const { return layerKeyB_; }
    KMTextButton* recB() const { return recB_; }
    KMTextButton* offB() const { return offB_; }
    KMTextButton* cheatB() const { return cheatB_; }
    ThemedLabel* fnHint() const { return fnHint_; }
    QWidget* fnRow() const { return fnRow_; }
    KMCard* layerCard() const { return layerCard_; }
    QCheckBox* hintBox() const { return hintBox_; }
    QWidget* hintLegend() const { return hintLegend_; }

  private:
    void addHintReset();

    KeymapUI& ui_;
    KMPillSeg* layerSeg_ = nullptr;
    KMKeycap* layerKeyL_ = nullptr;
    ThemedLabel* layerKeyTitle_ = nullptr;
    KMTextButton* layerKeyB_ = nullptr;
    KMTextButton* recB_ = nullptr;
    KMTextButton* offB_ = nullptr;
    KMTextButton* cheatB_ = nullptr;
    ThemedLabel* fnHint_ = nullptr;
    QWidget* fnRow_ = nullptr;
    KMCard* layerCard_ = nullptr;
    QCheckBox* hintBox_ = nullptr;
    QWidget* hintLegend_ = nullptr;
    QHBoxLayout* hintLegendL_ = nullptr;
};

}  // namespace ovik
