#pragma once

class QWidget;

namespace ovik {

class KMMenuButton;
class KMPillSeg;
class KMTextButton;
class KMToggle;
class KeymapUI;
class ThemedLabel;

// The keymap window's title row: the keyboard picked, its Mac or Windows
// mode and the detection of it, the switch to the on-board mode, the macro
// library and the switch of remapping as a whole. The window fills it in at
// every refresh. Main thread only.
class KMHeader {
  public:
    explicit KMHeader(KeymapUI& ui) : ui_(ui) {}
    KMHeader(const KMHeader&) = delete;
    KMHeader& operator=(const KMHeader&) = delete;

    // Made once with the window.
    QWidget* buildHeader();

    KMMenuButton* devPop() const { return devPop_; }
    KMPillSeg* modeSeg() const { return modeSeg_; }
    KMPillSeg* layoutSeg() const { return layoutSeg_; }
    KMTextButton* detectB() const { return detectB_; }
    KMToggle* enableSw() const { return enableSw_; }
    KMTextButton* macroB() const { return macroB_; }

  private:
    void macroTapped();

    KeymapUI& ui_;
    KMMenuButton* devPop_ = nullptr;
    KMPillSeg* modeSeg_ = nullptr;
    KMPillSeg* layoutSeg_ = nullptr;
    KMTextButton* detectB_ = nullptr;
    KMToggle* enableSw_ = nullptr;
    ThemedLabel* enableL_ = nullptr;
    KMTextButton* macroB_ = nullptr;
};

}  // namespace ovik
