// What the page's controls ask of the board's player and settings.
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cmath>

#include "boards/transform.h"
#include "effects/effect_families.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_look.h"
#include "platform/settings.h"

namespace ovik {

namespace {

// The colour of a background: the picked colour moved towards its own grey
// by the saturation, scaled by the level.
std::optional<Rgb> bgRGB(bool on, const std::string& hex, double level, double sat = 1) {
    if (!on) return std::nullopt;
    const QColor c(QString::fromStdString(hex));
    if (!c.isValid()) return std::nullopt;
    const Rgb rgb{c.redF(), c.greenF(), c.blueF()};
    const double grey = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
    return times(mix(Rgb{grey, grey, grey}, rgb, std::clamp(sat, 0.0, 1.0)), level);
}

bool unified() {
    return platform::settings().boolean("lights.fxUnified", false);
}

}  // namespace

std::string LightsPage::fxKey(const std::string& name) const {
    const auto f = family(name);
    return owner_.board->prefix + "fx." + (f ? f->prefix : name) + ".";
}

void LightsPage::cmdPlay(const ReactiveEffect& e) {
    owner_.player->play(e);
    auto& s = platform::settings();
    s.set(owner_.board->prefix + "last", std::string(Lights::kReactivePrefix) + e.name);
    s.set(owner_.board->prefix + "stopped", false);
}

void LightsPage::cmdStop() {
    owner_.player->stop();
    platform::settings().set(owner_.board->prefix + "stopped", true);
}

void LightsPage::cmdSpeed(double v) {
    owner_.player->setSpeed(v);
    const auto name = owner_.player->currentName();
    if (unified() || !name) {
        platform::settings().set(owner_.board->prefix + "speed", v);
    } else {
        platform::settings().set(fxKey(*name) + "speed", v);
    }
}

void LightsPage::cmdBrightness(double v) {
    owner_.player->setBrightness(v);
    const auto name = owner_.player->currentName();
    if (unified() || !name) {
        platform::settings().set(owner_.board->prefix + "bright", v);
    } else {
        platform::settings().set(fxKey(*name) + "bright", v);
    }
}

void LightsPage::cmdSaturation(double v) {
    const auto name = owner_.player->currentName();
    if (unified() || !name) {
        LightPlayer::setSaturation(v);
        platform::settings().set("lights.saturation", v);
    } else {
        owner_.player->setSatOverride(v);
        platform::settings().set(fxKey(*name) + "sat", v);
    }
}

void LightsPage::cmdBaseBackground(bool on, const std::string& hex, double level, double sat) {
    owner_.player->setBaseBg(bgRGB(on, hex, level, sat));
    auto& s = platform::settings();
    const auto name = owner_.player->currentName();
    if (unified() || !name) {
        const std::string P = owner_.board->prefix;
        s.set(P + "musBgOn", on);
        s.set(P + "musBgColor", hex);
        s.set(P + "musBgLevel", level);
        s.set(P + "musBgSat", sat);
    } else {
        const std::string K = fxKey(*name);
        s.set(K + "bgOn", on);
        s.set(K + "bgColor", hex);
        s.set(K + "bgLevel", level);
        s.set(K + "bgSat", sat);
    }
}

void LightsPage::cmdMusicBackground(bool on, const std::string& hex, double level) {
    owner_.player->setAutoBg(bgRGB(on, hex, level));
    auto& s = platform::settings();
    const std::string P = owner_.board->prefix;
    s.set(P + "autoBgOn", on);
    s.set(P + "autoBgColor", hex);
    s.set(P + "autoBgLevel", level);
}

void LightsPage::cmdOverlay(const std::optional<std::string>& name) {
    std::optional<ReactiveEffect> effect;
    if (name) {
        for (const auto& e : ReactiveEffect::all()) {
            if (e.name == *name) {
                effect = e;
                break;
            }
        }
    }
    owner_.player->setOverlay(effect);
    platform::settings().set(owner_.board->prefix + "overlay",
                             effect ? effect->name : std::string());
}

void LightsPage::cmdTransform(bool flipH, bool flipV, bool reverse) {
    const Transform t{flipH, flipV, reverse};
    t.save(owner_.board->prefix);
    owner_.player->retransform(t);
}

void LightsPage::applyTheme() {
    page::applyAppearance(platform::settings().text("lights.theme", "system"));
    for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

std::vector<std::string> LightsPage::allOverlayNames() {
    static const char* const kLeftOut[] = {
        "余辉(白色 + 彩虹底)",
        "反向余辉",
        "星光 + 余辉",
        "彩虹涟漪 + 流动底",
        "打字速度",
        "染色",
        "彩虹染色",
        "暗涟漪",
        "黑洞",
        "常亮涟漪",
    };
    std::vector<std::string> out;
    for (const auto& e : ReactiveEffect::all()) {
        if (std::find(std::begin(kLeftOut), std::end(kLeftOut), e.name) == std::end(kLeftOut)) {
            out.push_back(e.name);
        }
    }
    return out;
}

bool LightsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != win_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Show:
            if (!snapping_) timer_->start();
            break;
        case QEvent::Hide:
            timer_->stop();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (win_->isVisible() && !snapping_) {
                platform::settings().set("OvikLights." + owner_.board->id,
                                         win_->saveGeometry().toBase64().toStdString());
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ovik
