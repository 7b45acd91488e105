#include "player/layer_hint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>

#include "boards/km_keys.h"
#include "log/lights_log.h"
#include "platform/threads/frame_path.h"
#include "player/byte_math.h"

namespace ovik::shaping {

namespace {

using Hint = KeymapLayerHint;

// A slot whose three bytes lie inside the frame.
bool inside(int64_t slot, const Frame& frame) {
    return slot >= 0 && size_t(slot) * 3 + 2 < frame.size();
}

std::string hexIds(const Board& board) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", unsigned(board.vid) & 0xFFFFu,
                  unsigned(board.pid) & 0xFFFFu);
    return buf;
}

// A new press of the layer key: the key lists, once per press.
// Kept out of line, as draw() is: the hint is seldom up, and a frame
// without it should not carry their code.
[[gnu::cold]] void rebuild(LayerHintState& st, const Hint::Show& show, const Board& board,
                           double now) {
    const Hint::Entry& entry = *show.entry;
    st.hintSeq = show.seq;
    st.hintLayer = Hint::ledSlots({entry.layerKey}, board, entry.mode);

    std::set<int64_t> taken(st.hintLayer.begin(), st.hintLayer.end());
    st.hintKeys.clear();
    for (const auto& [usage, category] : entry.codes) {
        // An unknown category is drawn (and counted) as the first one.
        const int64_t cat = category >= 0 && category < Hint::paletteSize() ? category : 0;
        for (const int64_t s : Hint::ledSlots({usage}, board, entry.mode)) {
            if (taken.insert(s).second) st.hintKeys.emplace_back(s, cat);
        }
    }
    st.hintDim.clear();
    for (const KeySlot& k : board.keys) {
        if (!taken.count(k.slot)) st.hintDim.push_back(k.slot);
    }
    st.hintShown = !st.hintKeys.empty();
    st.hintAt = now;
    st.hintLevel = 0;
    st.hintInfo = "层键 " + KMKeys::name(entry.layerKey) + "(配置 " + show.profile + ")";

    if (st.hintShown) {
        std::map<int64_t, int64_t> perCategory;
        for (const auto& [slot, cat] : st.hintKeys) ++perCategory[cat];
        const std::vector<Hint::PaletteEntry> palette = Hint::palette();
        std::string groups;
        for (const auto& [cat, n] : perCategory) {
            if (!groups.empty()) groups += "、";
            groups += palette[size_t(cat)].name + " " + std::to_string(n);
        }
        std::string line = "[改键·层键提示] 显示:" + board.title + "(" + hexIds(board) + ")," +
                           st.hintInfo + ",亮 " + std::to_string(st.hintKeys.size()) + " 个键(" +
                           groups + ";这一层设了 " + std::to_string(entry.codes.size()) + " 个)";
        if (st.hintLayer.empty()) line += ",层键在键位图上没对上";
        LightsLog::write(std::move(line));
    } else {
        LightsLog::write("[改键·层键提示] " + board.title + ":" + st.hintInfo +
                         " 这一层的键在键位图上都没对上,不显示");
    }
}

// The hint frame at level v (0 < v <= 1), laid over `frame`.
[[gnu::noinline]] void draw(Frame& frame, LayerHintState& st, const Board& board, double bright,
                            double v, double now) {
    const double strength = std::min(std::max(bright, 0.3), 1.0);
    Frame& hint = st.hintFrame;
    hint.assign(frame.size(), 0);

    const uint8_t dim = roundByte(Hint::dim * 255);
    for (const int64_t s : st.hintDim) {
        if (!inside(s, hint)) continue;
        const size_t p = size_t(s) * 3;
        hint[p] = hint[p + 1] = hint[p + 2] = dim;
    }
    // The colours once per frame (the user may change them while a hint shows).
    std::array<Hint::Color, 7> palette;
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = Hint::paletteColor(int64_t(i));
    for (const auto& [s, cat] : st.hintKeys) {
        if (!inside(s, hint)) continue;
        const Hint::Color c = palette[board.mono ? 0 : size_t(cat)];
        const size_t p = size_t(s) * 3;
        hint[p] = roundByte(c.r * strength);
        hint[p + 1] = roundByte(c.g * strength);
        hint[p + 2] = roundByte(c.b * strength);
    }
    if (!st.hintLayer.empty()) {
        const Hint::Color c = board.mono ? Hint::Color{255, 255, 255} : Hint::layerColor();
        const double k = strength * breathing(now - st.hintAt);
        for (const int64_t s : st.hintLayer) {
            if (!inside(s, hint)) continue;
            const size_t p = size_t(s) * 3;
            hint[p] = roundByte(c.r * k);
            hint[p + 1] = roundByte(c.g * k);
            hint[p + 2] = roundByte(c.b * k);
        }
    }

    if (v >= 1) {
        frame.assign(hint.begin(), hint.end());
        return;
    }
    const double s = v * v * (3 - 2 * v);
    const size_t n = std::min(frame.size(), hint.size());
    for (size_t i = 0; i < n; ++i) frame[i] = roundByte(hint[i] * s + frame[i] * (1 - s));
}

}  // namespace

double breathing(double age) {
    return 0.4 + 0.6 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * age / Hint::breathe));
}

namespace {

[[gnu::cold]] void logEnd(const LayerHintState& st, const Board& board, double now) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", now - st.hintAt);
    LightsLog::write("[改键·层键提示] 结束:" + board.title + "," + st.hintInfo + ",显示了 " + secs +
                     " 秒,淡出回原灯效");
}

}  // namespace

OVIK_FRAME_PATH void layerHint(Frame& frame, LayerHintState& st, const KeymapLayerHint& source,
                               const Board& board, const LayerHintInput& in, double now) {
    const double dt = std::clamp(now - st.hintTick, 0.0, 0.1);
    st.hintTick = now;

    // Stopping playback or a start-up run cuts the hint at once, without a fade.
    const bool cut = in.bootRunning || !in.playing;
    const bool due = !cut && source.active(board.vid, board.pid, false, st.show);

    if (due && st.show.entry) {
        if (st.show.seq != st.hintSeq) rebuild(st, st.show, board, now);
        // A press whose layer has no key on this board draws nothing; its seq
        // is kept, so it is reported once.
        if (!st.hintShown) return;
        st.hintLevel = std::min(1.0, st.hintLevel + dt / Hint::fadeIn);
        if (st.hintLevel > 0) draw(frame, st, board, in.bright, st.hintLevel, now);
        return;
    }

    if (st.hintSeq >= 0) {
        if (st.hintShown) logEnd(st, board, now);
        st.hintSeq = -1;
    }
    if (cut) {
        st.hintLevel = 0;
        return;
    }
    st.hintLevel -= dt / Hint::fadeOut;
    if (st.hintLevel <= 0) {
        st.hintLevel = 0;
        return;
    }
    // The key lists of the last press stay, so the same picture fades out.
    draw(frame, st, board, in.bright, st.hintLevel, now);
}

bool layerHintOn(LayerHintState& st, const KeymapLayerHint& source, const Board& board,
                 bool playing) {
    if (st.hintLevel > 0) return true;
    return playing && source.active(board.vid, board.pid, false, st.show);
}

bool layerHintBusy(LayerHintState& st, const KeymapLayerHint& source, const Board& board) {
    if (st.hintLevel > 0) return true;
    return source.active(board.vid, board.pid, true, st.show);
}

}  // namespace ovik::shaping
