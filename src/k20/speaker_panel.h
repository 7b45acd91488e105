#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "k20/k20.h"

class QCheckBox;
class QEvent;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;

namespace ovik {

class ColorWell;
class PictureDialog;
class PillButton;
class SegmentedRow;
class Speaker;
class SwitchControl;
namespace page {
class Label;
}
namespace platform {
class HidWatch;
class SerialQueue;
}  // namespace platform

// The K20 GT speaker's window: the speaker's cached settings, and every
// control that changes them (sound, lights, screen, text, pictures, clock,
// lyrics, voice prompts, switching off). It holds no device logic: each
// change goes to the controller, which writes the speaker and calls back
// update(), which redraws every control from the cached state.
class SpeakerPanel final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kTitle = "K20 GT 音箱";
    static constexpr double kGap = 0.08;

    explicit SpeakerPanel(Speaker& sp);
    ~SpeakerPanel() override;
    SpeakerPanel(const SpeakerPanel&) = delete;
    SpeakerPanel& operator=(const SpeakerPanel&) = delete;

    // Builds the window on first use, brings it to the front, redraws it and
    // asks the speaker for its settings.
    void show();
    // Redraws every control; nothing while the window is not shown.
    void update();
    // The window, once built.
    QWidget* window() const { return win_; }
    // The window drawn into an image as it stands (built when it was not).
    QImage render(double dpr);
    // The window drawn offscreen into a PNG file; false when not written.
    bool snapshot(const std::string& path);

    // An 18 x 18 colour swatch.
    static QImage swatch(uint8_t r, uint8_t g, uint8_t b);
    // A 256 x 32 picture of a text, white and centred.
    static QImage label(const QString& text);
    // A 384 x 48 thumbnail of a screen picture in the screen's colour: the
    // picture on black, every pixel brighter than a sum of 90 in the tint.
    static QImage thumb(const std::optional<QImage>& image, const QColor& tint);
    // A colour's bytes in sRGB, none when it has no sRGB form.
    static std::optional<std::array<uint8_t, 3>> rgb(const QColor& c);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Rows;
    void build();
    // The window's sections, top to bottom.
    void buildSound(Rows& rows);
    void buildLights(Rows& rows);
    void buildScreen(Rows& rows);
    void buildScreenText(Rows& rows);
    void buildOther(Rows& rows);
    // Parts of update().
    void showScreen(const K20State& s, bool isReady);
    void showLyrics(const K20State& s, bool isReady);
    void enableControls(bool isReady, bool present);
    void fitWindow();
    void rebuildPresets(const K20State& s, bool enabled);
    QWidget* swatches(bool light);
    bool ready() const;
    void watchPresence(bool on);

    // The controls' actions.
    void brightChanged(int v);
    void speedChanged(int v);
    void lightColorChanged();
    void screenColorChanged();
    void themeChanged(int index);
    void rotationChanged();
    void applyText();
    void chooseImage();
    void pictureChosen(const QString& path);
    void confirmShutdown();
    void uploadFailed(const std::string& note);

    Speaker& sp_;
    QPointer<QWidget> win_;
    QGridLayout* grid_ = nullptr;
    page::Label* offline_ = nullptr;
    bool offlineLoaded_ = false;  // the status line's colour: orange when loaded
    SegmentedRow* eq_ = nullptr;
    QComboBox* lightMode_ = nullptr;
    QSlider* bright_ = nullptr;
    QLabel* brightVal_ = nullptr;
    QSlider* speed_ = nullptr;
    QLabel* speedVal_ = nullptr;
    ColorWell* lightColor_ = nullptr;
    QCheckBox* smart_ = nullptr;
    SwitchControl* screenOn_ = nullptr;
    QComboBox* theme_ = nullptr;
    QWidget* presets_ = nullptr;
    std::string presetKey_;
    ColorWell* screenColor_ = nullptr;
    std::vector<QCheckBox*> rotation_;
    QLineEdit* text_ = nullptr;
    PillButton* textButton_ = nullptr;
    QComboBox* textEffect_ = nullptr;
    QComboBox* textAlign_ = nullptr;
    QComboBox* textScroll_ = nullptr;
    QCheckBox* textLarge_ = nullptr;
    PillButton* uploadBtn_ = nullptr;
    QProgressBar* progress_ = nullptr;
    PillButton* syncBtn_ = nullptr;
    QCheckBox* lyrics_ = nullptr;
    page::Label* song_ = nullptr;
    QComboBox* lyricAnim_ = nullptr;
    QCheckBox* lyricLarge_ = nullptr;
    QCheckBox* voice_ = nullptr;
    PillButton* shutdownBtn_ = nullptr;
    std::vector<QWidget*> swatchButtons_;
    std::shared_ptr<platform::HidWatch> watch_;
    // Pictures are read and converted off the main thread.
    std::unique_ptr<platform::SerialQueue> pictures_;
    QPointer<PictureDialog> dialog_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
