/*
 * Renders key colours offscreen into two kinds of file: an animated GIF of an effect and a PNG
 * sheet of clip frames. For the GIF, each step of a loop turns a time into presses, the presses
 * into a frame of slot colours, optionally with a second frame laid over it, and the result into
 * one picture for the writer. The sheet takes its frames from a loaded clip instead, and an index
 * list chooses among them. The time base of 1000 s is used by both the presses and the export loop
 * and must stay the same in the two.
 */
#include "devtools/gif_switches.h"

#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "boards/key_map.h"
#include "devtools/sheet_writer.h"
#include "drivers/common/hid_helpers.h"
#include "effects/effect_clip.h"
#include "effects/gif_writer.h"

namespace ovik {

namespace {

constexpr double kFps = 20;
constexpr int kDefaultFrames = 80;
// Long enough for any showcase; past it a typing loop only repeats itself
// and the file grows without end.
constexpr double kMaxSeconds = 600;
// Sizes both the caps and the canvas, and the GIF's own width and height are worked out from it
// again, so all three have to keep using this one constant.
constexpr double kScale = 1.5;

// Types OVIK KEYBOARD, Enter, JF, Space and GH.
const std::vector<std::string>& script() {
    static const std::vector<std::string> s = {"O", "V", "I",     "K", "Space", "K", "E",
                                               "Y", "B", "O",     "A", "R",     "D", "Enter",
                                               "J", "F", "Space", "G", "H"};
    return s;
}

// The answer points into `list`, so the list has to outlive it; null when no name matches exactly.
const ReactiveEffect* findIn(const std::vector<ReactiveEffect>& list, const std::string& name) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const ReactiveEffect& e) { return e.name == name; });
    return it == list.end() ? nullptr : &*it;
}

// A soft copy of a premultiplied picture: three box blurs each way, which
// come close to a Gaussian of the given radius.
void blur(QImage& img, int radius) {
    if (radius < 1 || img.isNull()) return;
    const int w = img.width(), h = img.height();
    // One row or column is copied here before it is overwritten, because the moving window still
    // subtracts the old values of pixels already replaced. It has room for the longer side at four
    // channels a pixel.
    std::vector<int> line(size_t(std::max(w, h)) * 4);
    const auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int i = 0; i < count; ++i) {
            const auto at = [&](int j) -> uchar* {
                return horizontal ? img.scanLine(i) + 4 * j : img.scanLine(j) + 4 * i;
            };
            for (int j = 0; j < length; ++j) {
                for (int c = 0; c < 4; ++c) line[size_t(4 * j + c)] = at(j)[c];
            }
            int sum[4] = {0, 0, 0, 0};
            const int span = 2 * radius + 1;
            // The window for pixel 0, with the edge pixel repeated beyond the border: at radius 3
            // it holds 7 samples, and pixel 0 counts four times.
            for (int j = -radius; j <= radius; ++j) {
                const int k = std::clamp(j, 0, length - 1);
                for (int c = 0; c < 4; ++c) sum[c] += line[size_t(4 * k + c)];
            }
            for (int j = 0; j < length; ++j) {
                for (int c = 0; c < 4; ++c) at(j)[c] = uchar(sum[c] / span);
                // Moves the window on by one: at radius 3 and j = 10 it covers 7 to 13, so 7
                // leaves and 14 enters. The clamps repeat the edge pixels at both ends, keeping
                // the sum at `span` samples.
                const int out = std::clamp(j - radius, 0, length - 1);
                const int in = std::clamp(j + radius + 1, 0, length - 1);
                for (int c = 0; c < 4; ++c) {
                    sum[c] += line[size_t(4 * in + c)] - line[size_t(4 * out + c)];
                }
            }
        }
    };
    for (int n = 0; n < 3; ++n) {
        pass(true);
        pass(false);
    }
}

QPainterPath cap(const KeySlot& k) {
    QPainterPath path;
    // The key map's y already grows downwards, as Qt's does.
    const QRectF r(k.rect.x * kScale, k.rect.y * kScale, k.rect.w * kScale, k.rect.h * kScale);
    path.addRoundedRect(r.adjusted(2, 2, -2, -2), 5, 5);
    return path;
}

}  // namespace

Presses exportPresses(const KeySlots& keys, double t) {
    Presses out;
    const auto& entries = script();
    for (size_t e = 0; e < entries.size(); ++e) {
        // The sequence starts at 1000, the same base the export loop adds to its frame times. At t
        // = 1001 the entries with index 0 to 4 are in (the last of them began at 1000.88), while
        // index 5 waits for 1001.1.
        const double f = 1000 + 0.22 * double(e);
        if (!(t - f >= 0 && t - f < 3.0)) continue;
        const std::string& name = entries[e];
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const KeySlot& k) {
            // The blank keeps a short name from matching a longer one: "K" takes "K" or "K x" but
            // not "K1".
            return k.name == name || k.name.starts_with(name + " ");
        });
        if (key == keys.end()) continue;
        Press p;
        p.slot = key->slot;
        p.x = key->rect.midX();
        p.y = key->rect.midY();
        p.t = f;
        p.hue = double(e % 12) / 12;
        p.up = f + 0.12;
        out.push_back(p);
    }
    return out;
}

Frame overlaid(const Frame& base, const Frame& overlay, bool premul) {
    Frame out = base;
    // Stops at the shorter frame, so slots the overlay lacks keep the base colour and an empty
    // base stays empty.
    for (size_t s = 0; s + 2 < base.size() && s + 2 < overlay.size(); s += 3) {
        const double a = std::max({overlay[s], overlay[s + 1], overlay[s + 2]}) / 255.0;
        const double c = ReactiveEffect::cover(premul, a);
        for (size_t ch = 0; ch < 3; ++ch) {
            // The overlay is added in full and only the base is dimmed, so the sum can pass 255: a
            // cover of 0.25 with base 200 and overlay 120 gives 150 + 120 = 270, held at 255.
            out[s + ch] = uint8_t(std::min(255.0, base[s + ch] * (1 - c) + overlay[s + ch]));
        }
    }
    return out;
}

QImage exportPicture(const Frame& frame, const KeySlots& keys) {
    const int W = int(KeyMap::canvas.width * kScale);
    const int H = int(KeyMap::canvas.height * kScale);
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor::fromRgbF(0.045f, 0.05f, 0.065f));
    const auto colourOf = [&frame](const KeySlot& k) -> std::optional<std::array<double, 3>> {
        // A slot outside the frame gives no colour, and such a key is left out of the picture
        // altogether, unlike a black one, which is drawn grey.
        if (k.slot < 0 || size_t(k.slot) * 3 + 2 >= frame.size()) return std::nullopt;
        const size_t at = size_t(k.slot) * 3;
        return std::array<double, 3>{frame[at] / 255.0, frame[at + 1] / 255.0,
                                     frame[at + 2] / 255.0};
    };

    // The glow: the lit caps, faded by how bright they are, softened on a
    // layer of half the size and laid under the caps.
    QImage glow(W / 2, H / 2, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    bool anyLit = false;
    {
        // The braces end this painter before blur() writes to the layer's pixels directly.
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.scale(0.5, 0.5);
        for (const KeySlot& k : keys) {
            const auto c = colourOf(k);
            if (!c) continue;
            const double m = std::max({(*c)[0], (*c)[1], (*c)[2]});
            if (m <= 0.05) continue;
            anyLit = true;
            g.fillPath(cap(k), QColor::fromRgbF(float((*c)[0]), float((*c)[1]), float((*c)[2]),
                                                float(0.8 * m)));
        }
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (anyLit) {
        // Three box blurs of radius 3 at half size spread about as far as a
        // shadow blur of 14 at full size.
        blur(glow, 3);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, W, H), glow);
    }
    // The caps, an unlit one grey 0.13.
    for (const KeySlot& k : keys) {
        const auto c = colourOf(k);
        if (!c) continue;
        const auto ch = [](double v) { return float(0.87 * v + 0.13); };
        p.fillPath(cap(k), QColor::fromRgbF(ch((*c)[0]), ch((*c)[1]), ch((*c)[2])));
    }
    p.end();
    return img;
}

std::vector<size_t> chosenFrames(const char* list, size_t frameCount) {
    std::vector<size_t> out;
    if (frameCount == 0) return out;
    // 40 frames give 10, 20 and 30; a single frame gives index 0 three times.
    if (list == nullptr) return {frameCount / 4, frameCount / 2, 3 * frameCount / 4};
    const std::string text(list);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        at = end + 1;
        // At most 18 digits fit std::stoull, which would throw on overflow. For 40 frames
        // "5,,x,99" gives 5 and 39; order and repeats are kept.
        if (part.empty() || part.size() > 18 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        out.push_back(std::min<size_t>(std::stoull(part), frameCount - 1));
    }
    return out;
}

int exportGifSwitchBody(const std::vector<std::string>& args) {
    const auto at = std::find(args.begin(), args.end(), "--export-gif");
    if (at == args.end() || args.end() - at < 3) return 2;
    const std::string name = *(at + 1);
    const std::string path = *(at + 2);
    // The ambient list is asked first, so it wins when both lists have the name.
    const ReactiveEffect* effect = findIn(ReactiveEffect::ambientAll(), name);
    if (effect == nullptr) effect = findIn(ReactiveEffect::all(), name);
    if (effect == nullptr) {
        std::cout << "没有这个灯效: " << name << std::endl;
        return 1;
    }
    int frames = kDefaultFrames;
    if (args.end() - at > 3) {
        const std::string& text = *(at + 3);
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        // Text that isn't wholly a number leaves the default, so "-" can hold this place when only
        // an overlay is wanted; "2.5" gives 50 frames. The range test comes before the cast to
        // int, which infinity would overflow.
        if (end != text.c_str() && *end == '\0' && !std::isnan(seconds)) {
            if (seconds < 0 || seconds > kMaxSeconds) {
                std::cerr << "--export-gif 的秒数要在 0 到 " << kMaxSeconds << " 之间: " << text
                          << std::endl;
                return 2;
            }
            frames = int(seconds * kFps);
        }
    }
    const ReactiveEffect* overlay =
        args.end() - at > 4 ? findIn(ReactiveEffect::all(), *(at + 4)) : nullptr;

    const auto gui = offscreenGui();
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    const KeySlots& keys = KeyMap::k99();
    const QSize size(int(KeyMap::canvas.width * kScale), int(KeyMap::canvas.height * kScale));
    GifWriter gif(file, size.width(), size.height(), true);
    bool ok = true;
    for (int i = 0; ok && i < frames; ++i) {
        const double t = i / kFps + 1000;
        const Presses presses = exportPresses(keys, t);
        Frame frame = effect->render ? effect->render(t, presses, {}, 1.0, keys) : Frame{};
        if (overlay != nullptr && overlay->render) {
            frame = overlaid(frame, overlay->render(t, presses, {}, 1.0, keys), overlay->premul());
        }
        ok = gif.add(exportPicture(frame, keys), 1 / kFps);
    }
    // finish() runs even after a failed frame, but commit() only when all went well; without it
    // QSaveFile leaves the file at `path` as it was.
    if (!gif.finish() || !ok || !file.commit()) {
        std::cerr << "GIF 写不进 " << path << std::endl;
        return 1;
    }
    std::cout << "已导出 " << path << " " << frames << " 帧" << std::endl;
    return 0;
}

bool clipLoads(const std::string& path) {
    return Effect::load(path) != nullptr;
}

int gifPreviewSwitchBody(const std::vector<std::string>& args) {
    const auto at = std::find(args.begin(), args.end(), "--gif-preview");
    if (at == args.end() || args.end() - at < 3) return 2;
    const auto clip = Effect::load(*(at + 1));
    if (!clip) return 2;
    const std::string path = *(at + 2);
    const char* mapName = std::getenv("GIF_MAP");
    const KeySlots keys =
        mapName != nullptr && *mapName != '\0' ? HidHelpers::map(mapName).keys : KeyMap::k99();
    const std::vector<Frame> frames = clip->sample(Transform{}, keys, false);
    // The indices are held below the frame count, so they can index `frames` directly; a clip
    // without frames ends here too.
    const std::vector<size_t> chosen = chosenFrames(std::getenv("GIF_FRAMES"), frames.size());
    if (chosen.empty()) {
        std::cerr << "帧数 " << frames.size() << ",没有要画的帧(看看 GIF_FRAMES)" << std::endl;
        return 2;
    }
    const auto gui = offscreenGui();
    // 250 pixels a row: 10 of margin and a 240 high picture, so the second row's picture starts at
    // y = 260.
    QImage sheet(660, 250 * int(chosen.size()), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t k = 0; k < chosen.size(); ++k) {
        // The first chosen frame on top.
        const QImage pic = KeyMap::thumbnail(frames[chosen[k]], keys);
        p.drawImage(QRectF(0, 250.0 * double(k) + 10, 655, 240), pic);
    }
    p.end();
    if (!writePng(sheet, path)) {
        std::cerr << "GIF 预览写不进 " << path << std::endl;
        return 1;
    }
    std::cout << "帧数 " << frames.size() << std::endl;
    return 0;
}

}  // namespace ovik
