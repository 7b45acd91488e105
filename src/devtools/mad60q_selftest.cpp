/*
 * Runs frames of known colours through r.apply and compares the LED buffer that comes back with
 * the colours of the keys that own the LEDs. The frames come from GIF files written to r.scratch,
 * from shipped clips or from bytes filled in by hand, and hold three bytes per key slot; the
 * output holds three bytes per LED number. The list R, built once from the blend table and
 * shuffled LED numbers, serves the MAD60Q checks, while the MAD 75 Dual gets a list of its own at
 * the end. An unreadable coloured picture or shipped clip becomes a failed check and the run goes
 * on.
 */
#include "devtools/mad60q_selftest.h"

#include <QImage>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "devtools/self_test.h"
#include "drivers/mad60q/mad60q_catalog.h"
#include "effects/effect_clip.h"
#include "effects/gif_writer.h"
#include "platform/files/data_dir.h"
#include "platform/files/runtime_dir.h"

namespace ovik {

namespace {

using Rgb3 = std::array<int, 3>;

// The parts are ints, so the marker (-1, -1, -1) for a missing colour prints as it is.
std::string text(const Rgb3& c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) +
           ")";
}

// 0, n − 1, 1, n − 2, …: LED numbers that are not in table order, so that
// a blender which writes by position instead of by LED number shows.
std::vector<int64_t> interleaved(int64_t n) {
    // A negative n is raised to 0 first, since cast to size_t it would ask for a huge vector; the
    // loop then doesn't run.
    std::vector<int64_t> p(size_t(std::max<int64_t>(n, 0)));
    // Even places count up from 0 and odd ones down from n - 1, so no number comes twice: n = 5
    // gives 0, 4, 1, 3, 2.
    for (int64_t i = 0; i < n; ++i) p[size_t(i)] = i % 2 == 0 ? i / 2 : n - 1 - i / 2;
    return p;
}

// Gives no value for a negative slot or a frame too short to hold it: slot 2 is read from bytes 6
// to 8 and so needs 9 bytes. Callers compare the optional itself, so a missing colour never equals
// a real one.
std::optional<Rgb3> colourAt(const Frame& f, int64_t slot) {
    if (slot < 0 || f.size() < size_t(slot) * 3 + 3) return std::nullopt;
    return Rgb3{f[size_t(slot) * 3], f[size_t(slot) * 3 + 1], f[size_t(slot) * 3 + 2]};
}

// The output has the same three-byte layout but is indexed by LED number, which takes the place of
// the slot here.
std::optional<Rgb3> ledAt(const std::vector<uint8_t>& out, int64_t led) {
    return colourAt(out, led);
}

// A one-frame GIF of one colour, 655 × 240, in `dir`; the clip loaded from
// it, or none.
std::shared_ptr<const Effect> plainGif(const std::optional<std::filesystem::path>& dir,
                                       const Rgb3& c) {
    if (!dir) return nullptr;
    QImage img(int(Effect::kCanvasW), int(Effect::kCanvasH), QImage::Format_RGB888);
    img.fill(QColor(c[0], c[1], c[2]));
    const std::filesystem::path file =
        *dir / ("mad60q-selftest-" + std::to_string(c[0]) + "-" + std::to_string(c[1]) + "-" +
                std::to_string(c[2]) + ".gif");
    // QSaveFile collects the data in a temporary file until commit(), so a failed write leaves no
    // half-written GIF under the final name.
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) return nullptr;
    GifWriter gif(out, img.width(), img.height(), false);
    // The order matters: finish() has to complete the GIF before commit() puts the file in place,
    // and only then can load() find it by its name.
    if (!gif.add(img, 0.1) || !gif.finish() || !out.commit()) return nullptr;
    return Effect::load(file);
}

// Tries the resource folder first, then a path that depends on the working directory. The result
// is null when neither loads.
std::shared_ptr<const Effect> shippedClip(const std::string& name) {
    const std::filesystem::path inRes = platform::resDir() / "gifs" / (name + ".gif");
    if (auto clip = Effect::load(inRes)) return clip;
    return Effect::load(std::filesystem::path("res/gifs") / (name + ".gif"));
}

}  // namespace

Mad60QRoutines Mad60QRoutines::standard() {
    Mad60QRoutines r;
    r.apply = [](std::span<const uint8_t> f, const std::vector<Mad60QLed>& leds, bool on, bool low,
                 std::vector<uint8_t>& out) { Mad60QBlend::apply(f, leds, on, low, out); };
    // A folder of the user's own: a shared temporary folder would let
    // another user put a link where the pictures go.
    r.scratch = platform::runtimeDir();
    return r;
}

int runMad60QSelftest(std::ostream& out, const Mad60QRoutines& r) {
    SelfTest t = SelfTest::named(out, "MAD60Q");
    const int64_t N = Mad60Q::layoutN;
    const BlendTable& blend = Mad60Q::blend();
    const KeySlots& K = catalog::mad60q()->keys;

    t.check(int64_t(blend.size()) == N,
            "混色表 " + std::to_string(blend.size()) + " 条 = 布局 " + std::to_string(N) + " 条");
    const std::vector<int64_t> P = interleaved(N);
    // The set drops repeats, so a size of N means that no two entries share an LED number. A
    // repeat would leave some other LED without an entry.
    t.check(int64_t(std::set<int64_t>(P.begin(), P.end()).size()) == N,
            "测试用灯位表是 0~" + std::to_string(N - 1) + " 的排列");
    std::vector<Mad60QLed> R;
    // Bounded by both sizes, so a blend table shorter than the layout fails the count below
    // instead of being read past its end. An entry for which make() gives nothing is left out of R
    // and lowers that count too.
    for (int64_t i = 0; i < N && size_t(i) < blend.size(); ++i) {
        if (auto led = Mad60QBlend::make(P[size_t(i)], blend[size_t(i)])) R.push_back(*led);
    }
    t.check(int64_t(R.size()) == N, std::to_string(R.size()) + " 颗灯都有所属键");

    // An LED that apply() leaves untouched keeps this colour. It is none of the three test
    // colours, so a missed LED can be told from a wrongly coloured one.
    const std::vector<uint8_t> sentinelFill = [N] {
        std::vector<uint8_t> v;
        for (int64_t i = 0; i < N; ++i) v.insert(v.end(), {154, 205, 50});
        return v;
    }();
    const Rgb3 sentinel{154, 205, 50};
    for (const Rgb3& c : {Rgb3{255, 0, 0}, Rgb3{255, 255, 255}, Rgb3{0, 0, 255}}) {
        const auto clip = plainGif(r.scratch, c);
        const auto frames = clip ? clip->sample(Transform{}, K, false) : std::vector<Frame>{};
        if (frames.empty() || K.empty()) {
            t.check(false, "纯色 GIF " + text(c) + " 读不出来");
            continue;
        }
        const Frame& f0 = frames.front();
        // The expected colour is what the first key sampled, not c itself, so the checks ask
        // whether keys and LEDs agree with one another. If that key's slot lies outside the frame,
        // S becomes (-1, -1, -1), which no three bytes can equal, and the checks fail.
        const Rgb3 S = colourAt(f0, K.front().slot).value_or(Rgb3{-1, -1, -1});
        const bool same = std::all_of(K.begin(), K.end(), [&](const KeySlot& k) {
            return colourAt(f0, k.slot) == std::optional<Rgb3>(S);
        });
        t.check(same,
                "纯色 " + text(c) + ":" + std::to_string(K.size()) + " 个键采样都是 " + text(S));
        for (bool on : {false, true}) {
            std::vector<uint8_t> o = sentinelFill;
            r.apply(f0, R, on, false, o);
            bool all = true;
            int stuck = 0;
            for (int64_t i = 0; i < N; ++i) {
                const auto v = ledAt(o, i);
                // An LED beyond the end of the output has no value: it fails the check but doesn't
                // count as stuck.
                if (v != std::optional<Rgb3>(S)) all = false;
                if (v == std::optional<Rgb3>(sentinel)) ++stuck;
            }
            t.check(all && stuck == 0, "纯色 " + text(c) + " 灯珠过渡" + (on ? "开" : "关") + ":" +
                                           std::to_string(N) + " 颗灯全是 " + text(S) +
                                           ",停在哨兵色的 " + std::to_string(stuck) + " 颗");
        }
    }

    // Sampling clears near-black grey, so the blender only ever sees black.
    if (const auto grey = plainGif(r.scratch, Rgb3{3, 3, 3})) {
        const auto frames = grey->sample(Transform{}, K, false);
        if (!frames.empty()) {
            // Starts from a non-zero value, so an LED that is never written fails the all-zero
            // test just as a lit one does.
            std::vector<uint8_t> o(size_t(N) * 3, 0xEE);
            r.apply(frames.front(), R, true, false, o);
            t.check(std::all_of(o.begin(), o.end(), [](uint8_t b) { return b == 0; }),
                    "近黑 (3,3,3) GIF:" + std::to_string(N) + " 颗灯全 0");
        }
    }

    for (const char* name : {"wenmira-01-typing-heart", "wenmira-02-ripple-heart"}) {
        const auto clip = shippedClip(name);
        if (!clip) {
            t.check(false, std::string(name) + " 读不出来");
            continue;
        }
        const auto frames = clip->sample(Transform{}, K, false);
        int grey = 0;
        int violations = 0;
        long long checked = 0;
        for (const Frame& f : frames) {
            for (const KeySlot& k : K) {
                const auto c = colourAt(f, k.slot);
                if (!c) continue;
                // The brightest channel decides. Black gives 0 and isn't counted, because a dark
                // key is allowed; 1 up to the limit is grey that sampling has to clear.
                const int m = std::max({(*c)[0], (*c)[1], (*c)[2]});
                if (m >= 1 && m <= int(NearBlack::limit)) ++grey;
            }
            for (bool on : {false, true}) {
                std::vector<uint8_t> o(size_t(N) * 3, 0xEE);
                r.apply(f, R, on, false, o);
                for (size_t i = 0; i < R.size(); ++i) {
                    // Looks only at LEDs whose own key is exactly black; a lit key or a slot
                    // outside the frame is skipped. With blending on, light could leak in here
                    // from the other keys in the LED's blend entry.
                    if (colourAt(f, R[i].own) != std::optional<Rgb3>(Rgb3{0, 0, 0})) continue;
                    ++checked;
                    const auto v = ledAt(o, R[i].led);
                    if (v == std::optional<Rgb3>(Rgb3{0, 0, 0})) continue;
                    // Every violation is counted but only the first three of a clip are printed,
                    // so a broken blender doesn't flood the output.
                    if (++violations <= 3) {
                        const Rgb3 shown = v.value_or(Rgb3{-1, -1, -1});
                        out << "    第 " << i << " 条灯 LED " << R[i].led << " 所属键灭却是 "
                            << shown[0] << " " << shown[1] << " " << shown[2] << std::endl;
                    }
                }
            }
        }
        // A clip without frames would have a grey count of 0, so emptiness has to fail the check
        // by itself.
        t.check(!frames.empty() && grey == 0, std::string(name) + " " +
                                                  std::to_string(frames.size()) + " 帧:采样里 1~" +
                                                  std::to_string(int(NearBlack::limit)) +
                                                  " 的近黑灰 " + std::to_string(grey) + " 个");
        t.check(violations == 0, std::string(name) + ":所属键灭的灯全是 0(查了 " +
                                     std::to_string(checked) + " 颗次)");
    }

    const auto& low = Mad60QLow::table();
    t.check(low[0] == 0 && low[80] == 80 && low[128] == 128 && low[255] == 255,
            "低亮度校正:0 / 80 / 128 / 255 不变");
    bool rising = true;
    // Equal neighbours are allowed; a step down fails, as a brighter input would then come out
    // darker.
    for (size_t i = 1; i < 256; ++i) rising = rising && low[i] >= low[i - 1];
    t.check(rising, "低亮度校正单调");
    // Between the fixed points 0 and 80 the curve has to sag: 40 must come out below half its
    // value, and 20 no higher than the near-black limit.
    t.check(low[20] <= NearBlack::limit && low[40] < 20,
            "低亮度校正:20 → " + std::to_string(low[20]) + "、40 → " + std::to_string(low[40]));

    {
        int64_t top = 0;
        for (const KeySlot& k : K) top = std::max(top, k.slot);
        // Sized by the highest slot rather than the number of keys, so gaps between slots do no
        // harm: a top slot of 70 takes 71 * 3 = 213 bytes.
        Frame f(size_t(top + 1) * 3, 0);
        for (const KeySlot& k : K) {
            f[size_t(k.slot) * 3] = 40;
            f[size_t(k.slot) * 3 + 1] = 12;
            f[size_t(k.slot) * 3 + 2] = 28;
        }
        std::vector<uint8_t> o(size_t(N) * 3, 0xEE);
        r.apply(f, R, true, true, o);
        // The curve applies to each channel separately. All keys share one colour, so the expected
        // value doesn't depend on which of them an LED mixes.
        const Rgb3 want{low[40], low[12], low[28]};
        bool all = true;
        for (int64_t i = 0; i < N; ++i) all = all && ledAt(o, i) == std::optional<Rgb3>(want);
        t.check(all && want[1] <= 2, "暗粉 (40,12,28) → (" + std::to_string(want[0]) + "," +
                                         std::to_string(want[1]) + "," + std::to_string(want[2]) +
                                         "),绿通道几乎压没");
    }

    const Fgg2Model& dual = Fgg2Model::mad75dual();
    t.check(dual.pid == 0x3292 && dual.layoutN == 176 && dual.blend.size() == 176 && !dual.tuned &&
                dual.fullFrames && std::fabs(dual.pace - 0.033) < 1e-12 &&
                std::fabs(dual.keepAlive - 0.2) < 1e-12,
            "MAD 75 Dual 型号:PID 3292、布局 176 条、混色表 " + std::to_string(dual.blend.size()) +
                " 条、节奏同 TITAN68");

    const auto& dualBoard = catalog::mad75dual();
    std::vector<int64_t> dualSlots;
    for (const KeySlot& k : dualBoard->keys) dualSlots.push_back(k.slot);
    std::sort(dualSlots.begin(), dualSlots.end());
    // Comparing the sorted slots with the full run 0 to 83 catches a gap, a repeat and a wrong
    // count in one test.
    std::vector<int64_t> upTo83(84);
    for (int64_t i = 0; i < 84; ++i) upTo83[size_t(i)] = i;
    t.check(dualBoard->id == "mad75dual" && dualBoard->title == "MAD 75 Dual · 测试" &&
                dualBoard->vid == 0x28E9 && dualBoard->pid == 0x3292 && dualSlots == upTo83 &&
                dualBoard->leds == 84,
            "MAD 75 Dual Board:标题 / VID:PID / 84 键 slot 0~83");

    {
        bool single = true;
        std::map<int64_t, int> owned;
        for (const auto& entry : dual.blend) {
            // A single source with weight 1.0 means that the LED takes its key's colour and
            // nothing else.
            single = single && entry.size() == 1 && entry.front().w == 1.0;
            if (!entry.empty()) ++owned[entry.front().slot];
        }
        std::optional<int64_t> space;
        for (const KeySlot& k : dualBoard->keys) {
            if (k.code == 44) space = k.slot;
        }
        bool counts = owned.size() == 84 && space.has_value();
        // 83 keys with 2 LEDs each and Space with 10 make 83 * 2 + 10 = 176, the whole layout. A
        // catalogue without a Space key has already failed through space.has_value().
        for (const auto& [slot, n] : owned) counts = counts && n == (slot == space ? 10 : 2);
        t.check(single && counts, "MAD 75 Dual:每键 2 颗灯(Space 10 颗),不混色");
    }
    {
        std::optional<int64_t> esc;
        for (const KeySlot& k : dualBoard->keys) {
            if (k.code == 41 && !esc) esc = k.slot;
        }
        // Gives no value for a missing or empty entry, so a short table fails the check below
        // instead of being read past its end.
        const auto firstOf = [&dual](size_t i) -> std::optional<int64_t> {
            if (i >= dual.blend.size() || dual.blend[i].empty()) return std::nullopt;
            return dual.blend[i].front().slot;
        };
        // Slot 0 is a real slot, so the values are compared as optionals: a missing key or entry
        // can't pass for it.
        t.check(esc == std::optional<int64_t>(0) && firstOf(0) == std::optional<int64_t>(0) &&
                    firstOf(16) == std::optional<int64_t>(0),
                "MAD 75 Dual:第 0 / 16 条(Esc 上下两颗)都是键 0");
    }
    {
        // Entry i drives LED P176[i], so writing by position puts colours in the wrong place.
        // Entry 16 drives LED 8 and belongs to slot 0, so LED 8 has to show (0, 200, 7).
        const std::vector<int64_t> P176 = interleaved(176);
        std::vector<Mad60QLed> R176;
        std::vector<int64_t> own;
        for (size_t i = 0; i < 176 && i < dual.blend.size(); ++i) {
            if (auto led = Mad60QBlend::make(P176[i], dual.blend[i])) {
                R176.push_back(*led);
                // Grows in step with R176. A skipped entry would shift the later indexes against
                // P176, which is why the comparison only runs with the full 176 entries.
                own.push_back(dual.blend[i].empty() ? -1 : dual.blend[i].front().slot);
            }
        }
        Frame f(84 * 3, 0);
        for (const KeySlot& k : dualBoard->keys) {
            if (k.slot < 0 || k.slot >= 84) continue;
            // The slot number as red gives each key a colour of its own, and 0 to 83 fits in a
            // byte. The fixed green and blue values show up swapped channels.
            f[size_t(k.slot) * 3] = uint8_t(k.slot);
            f[size_t(k.slot) * 3 + 1] = 200;
            f[size_t(k.slot) * 3 + 2] = 7;
        }
        std::vector<uint8_t> o(176 * 3, 0xEE);
        // Blending and the low-brightness curve are both off, so the key's bytes have to arrive
        // unchanged.
        r.apply(f, R176, false, false, o);
        bool placed = R176.size() == 176;
        for (size_t i = 0; placed && i < 176; ++i) {
            placed = ledAt(o, P176[i]) == std::optional<Rgb3>(Rgb3{int(own[i]), 200, 7});
        }
        t.check(placed, "MAD 75 Dual:打乱灯号后 176 颗灯都是所属键的颜色");
    }

    return t.finish();
}

int mad60qSelftestSwitchBody(const std::vector<std::string>&) {
    return runMad60QSelftest(std::cout);
}

}  // namespace ovik
