// What a board's lights say about themselves.
#include "lights/lights_status.h"

#include <cstdio>

#include "boards/board.h"
#include "boards/key_activity.h"
#include "lights/lights.h"

namespace ovik {

namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop below would never end.
    if (from.empty()) return s;
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        // Steps past the inserted text, so a replacement that contains the pattern is not replaced
        // again.
        at += to.size();
    }
    return s;
}

}  // namespace

// Compares each board with the whole list, itself included, so both counts are at least 1. Three
// boards of one title with product ids 11D0, 11C2 and 11C2 come out as "PID 11D0", "第 2 块" and "第
// 3 块": the place counts every board of that title, not just those sharing the id.
std::vector<std::string> titlesApart(const std::vector<const Board*>& boards) {
    std::vector<std::string> out;
    out.reserve(boards.size());
    for (const Board* b : boards) {
        int sameTitle = 0, samePid = 0, place = 0;
        for (const Board* o : boards) {
            if (o->title != b->title) continue;
            ++sameTitle;
            if (o->pid == b->pid) ++samePid;
            // Compared by address, as title and product id may both be equal.
            if (o == b) place = sameTitle;
        }
        if (sameTitle < 2) {
            out.push_back(b->title);
        } else if (samePid < 2 && b->pid > 0) {
            char pid[16];
            std::snprintf(pid, sizeof pid, "%04X", static_cast<unsigned>(b->pid));
            out.push_back(b->title + " · PID " + pid);
        } else {
            out.push_back(b->title + " · 第 " + std::to_string(place) + " 块");
        }
    }
    return out;
}

std::optional<std::string> LightsStatus::unplugHint() const {
    return lights_.board->usageHint();
}

// The order of the checks decides: a name held by a stopped player still reads as the board's own
// effect, and an idle pause hides a frozen state.
std::string LightsStatus::menuStatus() const {
    const auto name = lights_.player->currentName();
    if (!name || !lights_.player->playing()) return "板载灯效";
    if (lights_.player->idlePaused()) return "暂停(让键盘休眠)";
    if (lights_.player->frozen()) return "已暂停 · " + *name;
    return *name;
}

std::string LightsStatus::statusLine() const {
    return page::stateFileLine(statusState(), KeyActivity::minutes(lights_.board->idle));
}

page::StatusState LightsStatus::statusState() const {
    page::StatusState st;
    st.name = lights_.player->currentName();
    st.loading = lights_.player->loading();
    st.playing = lights_.player->playing();
    st.overlayOnly = lights_.player->overlayOnly();
    if (const auto o = lights_.player->currentOverlay()) st.overlayName = o->name;
    st.idlePaused = lights_.player->idlePaused();
    st.frozen = lights_.player->frozen();
    // Only a receiver can be missing, and only once a look at the devices
    // said the board is not there while its link reaches nothing either: a
    // board that has not played yet, or was stopped, is not missing.
    st.receiverMissing = lights_.board->viaReceiver && !lights_.player->connected() &&
                         LookSync::presenceKnown() && !lights_.boardPresent();
    // The issue callback is optional; without one the field keeps its default.
    if (lights_.board->issue) st.boardIssue = lights_.board->issue();
    return st;
}

// Effects and bar effects are remembered with a kind prefix, clips under their bare name, which
// therefore comes back as it is.
std::optional<std::string> LightsStatus::lastName() const {
    auto last = lights_.kept_.get().last;
    if (!last) return std::nullopt;
    return replaceAll(replaceAll(*last, LightsCatalog::kReactivePrefix, ""),
                      LightsCatalog::kBarPrefix, "");
}

}  // namespace ovik
