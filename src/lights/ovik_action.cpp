// Lighting commands fired by remapped keys: which keyboard's page acts, and
// what each command does there.
#include <cstdio>

#include "boards/lights_log.h"
#include "lights/lights.h"

namespace ovik {

namespace {

constexpr double kStep = 0.1;

std::string vp(const Board& b) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", unsigned(b.vid) & 0xFFFFu,
                  unsigned(b.pid) & 0xFFFFu);
    return buf;
}

bool present(const Lights& l) {
    return l.board->isPresent && l.board->isPresent();
}

const char* onOff(bool on) {
    return on ? "开" : "关";
}

}  // namespace

std::shared_ptr<Lights> Lights::ovikTarget(const std::optional<std::string>& profile) {
    std::vector<std::shared_ptr<Lights>> shown;
    for (const auto& l : all()) {
        if (present(*l)) shown.push_back(l);
    }
    if (shown.empty()) return nullptr;
    if (profile && *profile != "*") {
        const std::string ids = profile->substr(0, profile->find('@'));
        for (const auto& l : shown) {
            if (vp(*l->board) == ids) return l;
        }
    }
    for (const auto& l : shown) {
        if (l->player->playing()) return l;
    }
    return shown.front();
}

Lights::OvikResult Lights::ovikAction(const std::string& id,
                                      const std::optional<std::string>& profile) {
    const std::shared_ptr<Lights> target = ovikTarget(profile);
    OvikResult r;
    if (!target) {
        r = OvikResult{"Ovik", "没有连着的灯效键盘"};
        LightsLog::write("[改键] Ovik 功能 " + id + ":没有连着的灯效键盘");
    } else {
        LightsLog::write("[改键] Ovik 功能 " + id + " → " + target->board->title);
        r = target->runOvik(id);
    }
    if (ovikShown) ovikShown(r);
    return r;
}

Lights::OvikResult Lights::runOvik(const std::string& id) {
    OvikResult r{board->title, {}};
    const auto looks = [this] {
        if (syncLookSliders) syncLookSliders();
    };
    const auto flip = [this](bool h, bool v, bool rev) {
        const Transform t = transform;
        transformChanged(t.flipH != h, t.flipV != v, t.reverse != rev);
        return transform;
    };
    if (id == "togglePause") {
        r.text = stopTapped() ? "继续灯效" : "灯效已停止";
    } else if (id == "toggleFreeze") {
        const std::optional<bool> frozen = player->toggleFreeze();
        r.text = !frozen ? "没有在放的灯效" : *frozen ? "画面定格" : "画面继续";
    } else if (id == "brightUp" || id == "brightDown") {
        const double v = brightChanged(player->brightness() + (id == "brightUp" ? kStep : -kStep));
        looks();
        r.text = "亮度 " + percentText(v);
    } else if (id == "satUp" || id == "satDown") {
        const double cur = player->satOverride().value_or(LightPlayer::saturation());
        const double v = satChanged(cur + (id == "satUp" ? kStep : -kStep));
        looks();
        r.text = "饱和度 " + percentText(v);
    } else if (id == "speedUp" || id == "speedDown") {
        const double v = speedChanged(player->speed() + (id == "speedUp" ? kStep : -kStep));
        looks();
        r.text = "速度 " + speedText(v);
    } else if (id == "toggleFlipH") {
        r.text = std::string("水平翻转 ") + onOff(flip(true, false, false).flipH);
    } else if (id == "toggleFlipV") {
        r.text = std::string("垂直翻转 ") + onOff(flip(false, true, false).flipV);
    } else if (id == "toggleReverse") {
        r.text = std::string("倒放 ") + onOff(flip(false, false, true).reverse);
    } else if (id == "clearTransform") {
        transformChanged(false, false, false);
        r.text = "关闭变换";
    } else if (id == "toggleOverlayOnly") {
        r.text = std::string("只看叠加 ") + onOff(toggleOverlayOnly());
    } else if (id == "openLights") {
        showPreview();
        r.text = "打开灯效窗口";
    } else {
        r.text = "这个功能还没做好";
    }
    LightsLog::write("[改键] Ovik 功能 " + id + " 结果:" + r.text);
    return r;
}

}  // namespace ovik
