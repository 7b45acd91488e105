#pragma once

#include <optional>
#include <string>
#include <utility>

#include "effects/rgb.h"

namespace ovik {

class Lights;
struct MusicCustom;

// One board's looks: the per-effect looks and the backgrounds read from the
// settings, the handlers of the page's look, background, overlay,
// music-layer, ramp and transform controls, the state of the overlay
// controls, the sliders' bounds and the value labels. Each handler takes the
// control's value and returns what the control should show afterwards; it
// writes the setting, pushes the value into the player and copies the look
// to the other boards when that is on. Main thread.
class Looks {
  public:
    explicit Looks(Lights& lights) : lights_(lights) {}
    Looks(const Looks&) = delete;
    Looks& operator=(const Looks&) = delete;

    // --- Looks and backgrounds.
    struct BgLook {
        bool on = false;
        std::string hex;
        double level = 0.3;
        double sat = 1.0;
    };
    static constexpr const char* kBgDefaultHex = "#3D5AFE";
    static constexpr double kBgDefaultLevel = 0.3;
    static bool unifiedFx();
    std::string fxKey(const std::string& name) const;
    void loadFxLook(const std::string& name);
    void loadBaseBg(const std::optional<std::string>& name);
    BgLook baseBgLook(const std::optional<std::string>& name) const;
    BgLook autoBgLook() const;
    std::optional<std::string> baseMusicName() const;
    static Rgb rgbOf(const std::string& hex);
    static Rgb bgRGB(const std::string& hex, double level, double sat = 1.0);

    // --- Handlers of the page's controls.
    // Speed: snaps to 1 within 0.04 of it, else to steps of 0.05.
    double speedChanged(double v);
    // The same, then the level read-out when "lights.osdOn" and the slider
    // is enabled.
    double speedSlid(double v, bool enabled);
    double brightChanged(double v);
    double brightSlid(double v);
    double satChanged(double v);
    double satSlid(double v);
    void saveFxLook();
    void fxUnifiedChanged(bool on);
    // Every board's per-effect looks go and looks become unified: the keys
    // under each board's "fx." prefix that end in a look suffix are removed
    // (other keys stay), each player drops its own saturation and takes its
    // base background again.
    static void clearFxLooks();
    // Base background: returns the stored look (level and saturation
    // snapped).
    BgLook bgChanged(bool on, const std::string& hex, double level, double sat);
    BgLook bgPicked(const std::string& hex, double level, double sat);
    BgLook abgChanged(bool on, const std::string& hex, double level);
    BgLook abgPicked(const std::string& hex, double level);
    void ovSpeedChanged(double v);
    void ovGainChanged(double v);
    double ovSatChanged(double v);
    void ovExclusiveChanged(bool on);
    // The overlay's own look, seeded from the base the first time it is
    // switched off: the (gain, saturation) the sliders take then, if any.
    std::optional<std::pair<double, double>> ovFollowChanged(bool follow, double baseBright,
                                                             double baseSat);
    std::optional<std::pair<double, double>> musFollowChanged(bool follow, double baseBright,
                                                              double baseSat);
    double musBrightChanged(double v);
    double musSatChanged(double v);
    void ovColorChanged(bool on, const std::string& hex);
    void ovColorPicked(const std::string& hex);
    void overlayPopupChanged(const std::optional<std::string>& name);
    // The overlay alone, as a preview: starts the player thread and, when
    // there is no overlay yet, takes the first of the list. True when now on.
    bool toggleOverlayOnly();
    // The music ease (one for all boards): snapped to steps of 0.1.
    double easeChanged(double v);
    void rampChanged(double rise, double fall);
    void rampSwChanged(bool on);
    void transformChanged(bool flipH, bool flipV, bool reverse);
    // --- Overlay controls state.
    struct OverlayControls {
        bool baseAccepts = false;  // the overlay pop-up is enabled
        bool hasOverlay = false;   // speed, follow and exclusive are enabled
        bool ownLook = false;      // gain and saturation are enabled
        bool colorEnabled = true;  // the colour switch and well
        double colorRowAlpha = 1.0;
        std::optional<std::string> colorTip;
        double tipAlpha = 1.0;  // of "底层是氛围灯效、GIF 或音乐律动时才能叠加"
        std::string onlyTitle;  // "预览" or "退出"
    };
    OverlayControls overlayControls() const;

    // --- Value labels.
    static double step5(double v);
    static std::string percentText(double v);
    static std::string speedText(double v);
    static std::string rampText(double seconds);
    static std::string easeText(double v);
    static std::string followText(const std::string& brightVal, const std::string& satVal);
    // The custom music style in one line: its starting style and every dial
    // not at 100 %.
    static std::string styleSummary(const MusicCustom& custom);
    // The bounds of the sliders; values read from settings, imports and
    // other boards are held inside them before they reach the player.
    struct Range {
        double lo, hi, def;
        double clamp(double v) const;
    };
    static constexpr Range kSpeed{0.25, 3.0, 1.0};
    static constexpr Range kBright{0.0, 2.0, 1.0};
    static constexpr Range kRise{0.0, 1.0, 0.1};
    static constexpr Range kFall{0.0, 2.0, 0.6};
    static constexpr Range kMusBright{0.0, 2.0, 1.0};

  private:
    Lights& lights_;
};

}  // namespace ovik
