#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/aula/f98_proto.h"
#include "drivers/common/throttle.h"
#include "platform/threads/clock.h"

namespace ovik {

namespace platform {
class Settings;
}

// What the F98 on-board lighting window shows and does, without the window:
// the controls' state, their choices, ranges and texts, and the writes each
// change causes. A window draws `view()` and hands user actions to the
// methods below; everything else happens here.
class F98PanelModel {
  public:
    // --- Fixed texts and sizes --------------------------------------------------
    // The window's fixed texts.
    struct Text {
        static constexpr std::string_view title = "F98Pro V3";
        static constexpr std::string_view offlineText = "键盘接收器未连接";
        static constexpr std::string_view previewTip =
            "示意预览:按效果名模拟,和键盘上实际的样子可能有出入";
        static constexpr std::string_view noteText =
            "灯效由键盘自己运行,设置后会一直保留,不需要本软件开着。\n"
            "宏、改键、Fn 层、睡眠时间这些原厂功能暂时还没做(协议还没抓到)。";
        static constexpr std::string_view lightSection = "灯光";
        static constexpr std::string_view screenSection = "屏幕";
        static constexpr std::string_view modeLabel = "效果";
        static constexpr std::string_view colorLabel = "颜色";
        static constexpr std::string_view brightLabel = "亮度";
        static constexpr std::string_view speedLabel = "速度";
        static constexpr std::string_view dirLabel = "方向";
        static constexpr std::string_view timeLabel = "时间";
        static constexpr std::string_view colorfulText = "多彩";
        static constexpr std::string_view dirText = "反向";
        static constexpr std::string_view autoTimeText = "启动时自动同步";
        static constexpr std::string_view syncButtonText = "同步电脑时间";
        static constexpr std::string_view syncingNote = "同步中…";
        static constexpr std::string_view syncedNote = "已同步";
        static constexpr std::string_view syncFailedNote = "失败:接收器没连上";
    };

    static constexpr int previewWidth = 560;
    static constexpr int previewHeight = 190;
    static constexpr int swatchSize = 18;
    // Sliders: 1..6, stopping on each of the six ticks.
    static constexpr int levelMin = F98Onboard::levelMin;
    static constexpr int levelMax = F98Onboard::levelMax;
    static constexpr int levelTicks = 6;
    // Device writes: at most one per gap. Preview: one frame per tick.
    static constexpr double writeGap = 0.08;
    static constexpr double previewTick = 0.05;

    // The mode pop-up's items (Chinese names, in mode order).
    static std::vector<std::string> modeChoices();
    // The swatch buttons: tag = row of F98Onboard::colors().
    struct Swatch {
        int tag;
        std::string tip;
        uint8_t r, g, b;
    };
    static std::vector<Swatch> swatches();

    // --- What the controls show ---------------------------------------------------
    struct View {
        bool offlineShown = false;
        int modeIndex = 11;  // pop-up item, mode − 1
        bool colorful = true;
        uint8_t r = 255, g = 0, b = 0;  // the colour well (sRGB, alpha 1)
        int bright = 5, speed = 4;      // slider values
        std::string brightText = "5", speedText = "4";
        bool dirOn = false;
        bool autoTime = true;
        std::string timeNote;  // empty until the first manual clock sync
    };

    // --- What the model needs from outside ----------------------------------------
    struct Env {
        platform::Settings* settings = nullptr;  // the process's when null
        platform::Clock* clock = nullptr;        // the system clock when null
        // Main-thread timers: one-shot (answers a cancel) and repeating
        // (answers a stop).
        Throttle::Later later;
        std::function<std::function<void()>(double seconds, std::function<void()> fn)> every;
        // Work off the main thread, and back onto it.
        std::function<void(std::function<void()>)> background;
        std::function<void(std::function<void()>)> toMain;
        // Whether the receiver is attached, as last looked up where the
        // device work runs: read on the main thread each time the controls
        // are reloaded, so it must answer from what it keeps and never ask
        // the devices. Empty reads as absent.
        std::function<bool()> receiverPresent;
        // The receiver: a body written, the clock set (off the main thread).
        std::function<bool(std::span<const uint8_t>)> send;
        std::function<bool(std::time_t)> syncTime;
    };
    // The program's: Qt timers, a background queue and the real receiver;
    // the receiver's presence is left to whoever keeps that answer.
    static Env standardEnv();

    explicit F98PanelModel(Env env);
    ~F98PanelModel();
    F98PanelModel(const F98PanelModel&) = delete;
    F98PanelModel& operator=(const F98PanelModel&) = delete;

    const View& view() const { return view_; }
    // The status menu's line: the stored mode's name.
    std::string menuStatus() const;
    // Called on the main thread after every stored change.
    std::function<void()> onChange;
    // Called when view() changed outside a user action (a clock sync ended).
    std::function<void()> onView;
    // Each preview tick's frame, for the window to draw on the F98 layout.
    std::function<void(const Frame&)> onPreview;

    // Reloads the controls from the stored record and the receiver's presence.
    void update();
    // The window opened or a host page shows it: update, start the preview.
    void show();
    // The window closed or the host page hid it: stop the preview.
    void hide();
    bool previewRunning() const { return static_cast<bool>(stopPreview_); }
    // The preview frame for now (seconds since the model was made).
    Frame previewFrame() const;

    // --- User actions ------------------------------------------------------------
    // Mode pop-up, colourful box, sliders or direction box moved.
    void changed(int modeIndex, bool colorful, int bright, int speed, bool dirOn);
    // The colour well's colour as sRGB 0..1; none when it has no sRGB form.
    void colorPicked(std::optional<std::array<double, 3>> srgb);
    // A swatch button; tags outside the table do nothing.
    void presetColor(int tag);
    void syncTime();
    void autoTimeChanged(bool on);

    static bool autoSync();

  private:
    platform::Settings& settings() const;
    void storeColor(double r, double g, double b);
    void commit(const F98Onboard& rec);
    void writeLater();
    void loadRecord(const F98Onboard& rec);

    Env env_;
    platform::Clock& clock_;
    double t0_;
    View view_;
    std::unique_ptr<Throttle> throttle_;
    std::function<void()> stopPreview_;
    // Lets background work that finishes after the model is gone do nothing.
    std::shared_ptr<F98PanelModel*> alive_;
};

}  // namespace ovik
