#include "lights/lights.h"

#include <mutex>

#include "boards/key_activity.h"
#include "drivers/common/unplug_hint.h"
#include "effects/reactive_effect.h"
#include "lights/page.h"
#include "platform/settings.h"

namespace ovik {

namespace {

std::mutex g_allMu;  // guards g_all
std::vector<std::weak_ptr<Lights>> g_all;

}  // namespace

std::shared_ptr<Lights> Lights::make(std::shared_ptr<const Board> board, LightPlayer::Env env) {
    auto lights = std::make_shared<Lights>(Key{}, std::move(board), env);
    std::lock_guard lock(g_allMu);
    std::erase_if(g_all, [](const auto& w) { return w.expired(); });
    g_all.push_back(lights);
    return lights;
}

Lights::Lights(Key, std::shared_ptr<const Board> b, LightPlayer::Env env)
    : board(std::move(b)), player(LightPlayer::make(board, env)) {}

std::vector<std::shared_ptr<Lights>> Lights::all() {
    std::lock_guard lock(g_allMu);
    std::vector<std::shared_ptr<Lights>> out;
    for (const auto& w : g_all) {
        if (auto l = w.lock()) out.push_back(std::move(l));
    }
    return out;
}

std::optional<std::string> Lights::unplugHint() const {
    return UnplugHint::of(board->id);
}

std::string Lights::menuStatus() const {
    const auto name = player->currentName();
    if (!name || !player->playing()) return "板载灯效";
    if (player->idlePaused()) return "暂停(让键盘休眠)";
    if (player->frozen()) return "已暂停 · " + *name;
    return *name;
}

std::string Lights::statusLine() const {
    const auto name = player->currentName();
    if (!name || !player->playing()) return "已停止(板载灯效)";
    if (player->idlePaused()) {
        const auto minutes = static_cast<long long>(KeyActivity::minutes(board->id));
        return "键盘 " + std::to_string(minutes) + " 分钟没按键,暂停让它休眠: " + *name;
    }
    if (player->frozen()) return "已暂停(画面定格): " + *name;
    return std::string(player->loading() ? "加载中" : "播放中") + ": " + *name;
}

std::optional<std::string> Lights::lastName() const {
    auto last = platform::settings().text(board->prefix + "last");
    if (!last) return std::nullopt;
    for (const std::string prefix : {kReactivePrefix, kBarPrefix}) {
        if (last->starts_with(prefix)) return last->substr(prefix.size());
    }
    return last;
}

void Lights::resumeLast() {
    if (board->id == kNoResumeId) return;
    if (platform::settings().boolean(board->prefix + "stopped", false)) return;
    resume();
}

void Lights::resume() {
    if (player->playing()) return;
    const auto last = platform::settings().text(board->prefix + "last");
    if (!last) return;
    platform::settings().set(board->prefix + "stopped", false);
    // Key-press and ambient effects by name. Bar effects, custom and show
    // effects and GIF clips join this lookup with the lights page.
    for (const auto* list : {&ReactiveEffect::all(), &ReactiveEffect::ambientAll()}) {
        for (const ReactiveEffect& e : *list) {
            if (kReactivePrefix + e.name == *last) {
                player->play(e);
                return;
            }
        }
    }
}

void Lights::showPreview() {
    if (!page) page = std::make_shared<LightsPage>(*this);
    page->show();
}

void Lights::showCalibration() {}

}  // namespace ovik
