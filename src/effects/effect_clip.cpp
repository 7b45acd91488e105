/*
 * Turns a GIF clip into per-key colour frames and looks up who made it. A clip built with a source
 * gets its frames from that callback; otherwise the file is decoded picture by picture, stretched
 * onto one RGB canvas that is reused, and averaged around the places where the keys sit. Clips
 * whose name starts with "wenmira-" take another route: a table of the drawn keyboard, scaled to
 * the canvas, gives the pixels of a key, and a mask made from the first image keeps the drawing's
 * own lines out of the average. The credit lookup is separate and reads a text file beside the
 * clip.
 */
#include "effects/effect_clip.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/gif_reader.h"
#include "effects/near_black.h"
#include "platform/files/bounded_file.h"

namespace ovik {

namespace {

constexpr int64_t kW = Effect::kCanvasW;
constexpr int64_t kH = Effect::kCanvasH;

// The drawing of the "wenmira-" clips, five key rows: "y:code,x0,x1 ..." with
// x0 and x1 the key's first and last drawing column.
constexpr std::string_view kWenmiraTable =
    "18:53,6,11 30,13,19 31,21,27 32,29,35 33,37,43 34,45,51 35,53,59 36,61,66 37,69,74 "
    "38,76,82 39,85,90 45,92,98 46,100,106 42,108,120"
    "|26:43,6,14 20,17,22 26,25,30 8,32,38 21,40,46 23,48,54 28,56,61 24,64,69 12,72,77 "
    "18,79,85 19,87,93 47,95,101 48,103,109 49,111,120"
    "|34:57,6,16 4,19,24 22,27,32 7,34,40 9,42,48 10,50,56 11,58,63 13,66,71 14,74,79 "
    "15,82,87 51,90,95 52,98,103 40,105,120"
    "|42:225,6,20 29,22,28 27,30,35 6,38,43 25,46,51 5,54,59 17,61,67 16,69,75 54,77,83 "
    "55,85,91 56,93,98 229,100,113 82,116,123"
    "|50:224,6,12 227,15,22 226,24,31 44,34,82 230,85,90 228,100,106 80,109,114 81,116,122 "
    "79,124,130";

// The drawing's size in its own units.
constexpr double kDrawW = 164;
constexpr double kDrawH = 60;

// A bright pixel of a drawing's first image is part of the drawing itself
// (outlines, legends), not light.
constexpr int kDrawingSum = 76;

// Empty pieces are dropped, so "a||b" gives two parts. The parts are views into s and are valid
// only as long as its text lives. After the last piece start becomes s.size() + 1, which ends the
// loop.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos) at = s.size();
        if (at > start) out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

// The text is copied because strtod needs a terminating zero. The whole text must be one finite
// number: "12x", "", "inf" and "nan" all give nullopt.
std::optional<double> number(std::string_view s) {
    const std::string text(s);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// Drops the fraction towards zero, so 23.96 becomes 23 and -0.5 becomes 0. The caller must pass a
// value that fits int64_t, as the cast is undefined beyond it.
int64_t toInt(double v) {
    return static_cast<int64_t>(std::trunc(v));
}

// --- credits ---------------------------------------------------------------

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;  // cut off at the end
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Indexed by the number of continuation bytes, to refuse forms longer than needed: C0 80
        // decodes to 0, below the 0x80 a two-byte form must reach. Entry 0 only fills the place of
        // ASCII, which has already moved on above.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// Line breaks: LF, VT, FF, CR, NEL (U+0085), LS (U+2028), PS (U+2029). Gives
// the length of the break at `i`, 0 when there is none.
size_t breakAt(std::string_view s, size_t i) {
    const char c = s[i];
    // CR LF counts as two breaks; the empty line between them does no harm because the caller
    // skips empty lines.
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The length of a blank that starts (front) or ends (back) the text: tab or a
// Unicode space separator, 0 when there is none.
size_t blankAt(std::string_view s, bool front) {
    // Blanks are compared as whole byte sequences. On valid UTF-8 a match at the end cannot begin
    // inside another character, since the first byte of a sequence is never a continuation byte.
    static constexpr std::string_view kBlanks[] = {
        " ",
        "\t",
        "\xC2\xA0",      // no-break space
        "\xE1\x9A\x80",  // ogham space mark
        "\xE2\x80\x80",
        "\xE2\x80\x81",
        "\xE2\x80\x82",
        "\xE2\x80\x83",
        "\xE2\x80\x84",
        "\xE2\x80\x85",
        "\xE2\x80\x86",
        "\xE2\x80\x87",
        "\xE2\x80\x88",
        "\xE2\x80\x89",
        "\xE2\x80\x8A",  // en quad .. hair space
        "\xE2\x80\xAF",  // narrow no-break space
        "\xE2\x81\x9F",  // medium mathematical space
        "\xE3\x80\x80",  // ideographic space
    };
    for (std::string_view b : kBlanks) {
        if (front ? s.starts_with(b) : s.ends_with(b)) return b.size();
    }
    return 0;
}

// Takes off one blank per step until blankAt gives 0. Text made only of blanks ends up empty,
// where no blank matches any more, so the loops stop.
std::string_view trimBlanks(std::string_view s) {
    while (size_t n = blankAt(s, true)) s.remove_prefix(n);
    while (size_t n = blankAt(s, false)) s.remove_suffix(n);
    return s;
}

// The credit a line gives, when it names the clip.
std::optional<std::string> creditOf(std::string_view line, std::string_view clip) {
    // Leading "=" signs are skipped, so "==name=someone" still names the clip "name". The first
    // "=" after that parts name and credit, and later ones belong to the credit: "name=a=b" gives
    // "a=b".
    const size_t start = line.find_first_not_of('=');
    if (start == std::string_view::npos) return std::nullopt;
    const size_t eq = line.find('=', start);
    // Nothing at all after "=" means no credit, and the search goes on to later lines. A lone
    // blank there passes this test and gives an empty credit.
    if (eq == std::string_view::npos || eq + 1 >= line.size()) return std::nullopt;
    if (trimBlanks(line.substr(start, eq - start)) != clip) return std::nullopt;
    return std::string(trimBlanks(line.substr(eq + 1)));
}

// --- drawing ---------------------------------------------------------------

// Where one canvas column (or row) takes its colour from in the picture:
// between two picture columns, `f` of the way to the second.
struct Tap {
    int64_t i0 = 0, i1 = 0;
    double f = 0;
};

// Needs a picture size of at least 1, or the clamp bounds below would be the wrong way round.
std::vector<Tap> taps(int64_t canvas, int64_t picture) {
    std::vector<Tap> out(static_cast<size_t>(canvas));
    const double scale = static_cast<double>(picture) / static_cast<double>(canvas);
    for (int64_t i = 0; i < canvas; ++i) {
        // Pixel centres are matched, hence the half added before and taken off after scaling. With
        // 1310 picture columns on 655 canvas columns, column 0 lands on 0.5 * 2 - 0.5 = 0.5,
        // halfway between picture columns 0 and 1. The clamp holds the edges when a small picture
        // is enlarged.
        const double at = std::clamp((static_cast<double>(i) + 0.5) * scale - 0.5, 0.0,
                                     static_cast<double>(picture - 1));
        const auto i0 = static_cast<int64_t>(at);
        // At the last picture column i1 stays equal to i0, so the blend never reads past the row.
        out[static_cast<size_t>(i)] = {i0, std::min(i0 + 1, picture - 1),
                                       at - static_cast<double>(i0)};
    }
    return out;
}

// Stretches the picture over the whole RGB canvas, smoothly, on black: the
// picture's transparent parts come out black.
class Stretcher {
  public:
    // The canvas must already hold kW * kH * 3 bytes. All of them are overwritten, so nothing of
    // the previous picture shows through.
    void draw(const GifPicture& pic, std::vector<uint8_t>& canvas) {
        // The taps depend only on the picture's size and are kept while it stays the same. The
        // initial size 0 x 0 makes the first picture build them.
        if (pic.width != width_ || pic.height != height_) {
            width_ = pic.width;
            height_ = pic.height;
            cols_ = taps(kW, width_);
            rows_ = taps(kH, height_);
        }
        const size_t n = static_cast<size_t>(width_ * height_);
        onBlack_.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
            // Alpha works as a switch: 0 is black, and any other value shows the colour at full
            // strength. Blackening before the blend keeps hidden colours from bleeding into
            // visible edges.
            const bool shown = pic.rgba[i * 4 + 3] != 0;
            for (size_t c = 0; c < 3; ++c) {
                onBlack_[i * 3 + c] = shown ? pic.rgba[i * 4 + c] : uint8_t{0};
            }
        }
        for (int64_t y = 0; y < kH; ++y) {
            const Tap& ty = rows_[static_cast<size_t>(y)];
            const uint8_t* top = onBlack_.data() + ty.i0 * width_ * 3;
            const uint8_t* bottom = onBlack_.data() + ty.i1 * width_ * 3;
            uint8_t* out = canvas.data() + y * kW * 3;
            for (int64_t x = 0; x < kW; ++x) {
                const Tap& tx = cols_[static_cast<size_t>(x)];
                for (int64_t c = 0; c < 3; ++c) {
                    // Blends along the upper picture row, then the lower one, then between the
                    // two. The bytes are promoted to int, so a falling difference such as 10 - 200
                    // stays negative instead of wrapping.
                    const double a =
                        top[tx.i0 * 3 + c] + (top[tx.i1 * 3 + c] - top[tx.i0 * 3 + c]) * tx.f;
                    const double b = bottom[tx.i0 * 3 + c] +
                                     (bottom[tx.i1 * 3 + c] - bottom[tx.i0 * 3 + c]) * tx.f;
                    // Adding 0.5 rounds to nearest: a = 10, b = 20 and ty.f = 0.25 give 12.5,
                    // stored as 13. A blend of bytes stays within 0..255, so the cast fits.
                    out[x * 3 + c] = static_cast<uint8_t>(a + (b - a) * ty.f + 0.5);
                }
            }
        }
    }

  private:
    int64_t width_ = 0, height_ = 0;
    std::vector<Tap> cols_, rows_;
    std::vector<uint8_t> onBlack_;
};

// Averages channel sums into the slot's bytes.
void putAverage(Frame& frame, int64_t slot, const int64_t (&sum)[3], int64_t count) {
    // With no pixels the slot keeps what it had, which is black in a fresh frame, and the division
    // by zero is avoided. The slot must have passed inFrame, as the write below is not checked.
    if (count == 0) return;
    for (int64_t c = 0; c < 3; ++c) {
        frame[static_cast<size_t>(slot * 3 + c)] = static_cast<uint8_t>(sum[c] / count);
    }
}

bool inFrame(int64_t slot) {
    return slot >= 0 && slot < static_cast<int64_t>(kFrameSlots);
}

// The 7 x 7 block around the key's centre, mirrored as the transform asks.
void sampleBlock(const std::vector<uint8_t>& canvas, const KeySlot& key, const Transform& t,
                 Frame& frame) {
    const double mx = key.rect.midX();
    const double my = key.rect.midY();
    // A centre this far off is wholly outside the canvas; the limit also
    // keeps the integer conversion defined.
    if (!(std::abs(mx) < 1e6 && std::abs(my) < 1e6)) return;
    int64_t cx = toInt(mx);
    int64_t cy = toInt(my);
    // Moving the centre instead of flipping the picture gives the same average, because the block
    // is symmetric. Column 0 becomes 654.
    if (t.flipH) cx = kW - 1 - cx;
    if (t.flipV) cy = kH - 1 - cy;
    int64_t sum[3] = {0, 0, 0};
    int64_t count = 0;
    // The block is cut at the canvas edges: a centre in column 1 covers columns 0 to 4. One wholly
    // outside collects no pixels and leaves its key dark.
    for (int64_t y = std::max<int64_t>(cy - 3, 0); y <= std::min<int64_t>(cy + 3, kH - 1); ++y) {
        for (int64_t x = std::max<int64_t>(cx - 3, 0); x <= std::min<int64_t>(cx + 3, kW - 1);
             ++x) {
            const uint8_t* px = canvas.data() + (y * kW + x) * 3;
            for (int64_t c = 0; c < 3; ++c) sum[c] += px[c];
            ++count;
        }
    }
    putAverage(frame, key.slot, sum, count);
}

}  // namespace

Effect::Effect(std::string clipName, std::string clipUrl, int64_t count,
               std::vector<double> frameDelays, Source source)
    : name(std::move(clipName)),
      url(std::move(clipUrl)),
      frameCount(count),
      delays(std::move(frameDelays)),
      source_(std::move(source)) {}

std::shared_ptr<const Effect> Effect::load(const std::filesystem::path& file) {
    std::optional<GifOutline> outline = GifReader::outline(file);
    if (!outline) return nullptr;
    // Only the outline is kept. The pixels are decoded again from url on each sampling, so the
    // file must still be there then.
    return std::make_shared<const Effect>(file.stem().string(), file.string(), outline->images,
                                          std::move(outline->delays));
}

std::optional<std::string> Effect::credit() const {
    const std::filesystem::path file = std::filesystem::path(url).parent_path() / "credits.txt";
    const platform::FileRead read = platform::readBoundedFile(file, platform::fileCap::credits);
    if (!read) return std::nullopt;
    const std::string& text = read.bytes;
    // One malformed byte anywhere discards the whole file, since the searches for breaks and
    // blanks rely on whole characters.
    if (!validUtf8(text)) return std::nullopt;

    const std::string_view all(text);
    size_t start = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
        // The end of the text counts as a break, so a last line without one is still examined.
        const size_t br = i < all.size() ? breakAt(all, i) : 1;
        if (br == 0) continue;
        if (i > start) {
            if (auto found = creditOf(all.substr(start, i - start), name)) return found;
        }
        start = i + br;
        // The loop's ++i then lands on the first byte after the break. For a two-byte break at 5,
        // start is 7 and i is set to 6.
        i = start - 1;
    }
    return std::nullopt;
}

const std::map<int64_t, Effect::Span>& Effect::wenmiraKeys() {
    static const std::map<int64_t, Span> table = [] {
        std::map<int64_t, Span> out;
        for (std::string_view row : split(kWenmiraTable, '|')) {
            const std::vector<std::string_view> parts = split(row, ':');
            if (parts.size() < 2) continue;
            const std::optional<double> y = number(parts[0]);
            if (!y) continue;
            for (std::string_view entry : split(parts[1], ' ')) {
                std::vector<double> nums;
                for (std::string_view field : split(entry, ',')) {
                    if (auto v = number(field)) nums.push_back(*v);
                }
                // An entry without exactly three readable numbers is left out. If a code appears
                // twice, the later entry wins.
                if (nums.size() == 3) out[toInt(nums[0])] = Span{nums[1], nums[2], *y};
            }
        }
        return out;
    }();
    return table;
}

std::map<int64_t, std::array<int64_t, 4>> Effect::wenmiraRegions(const KeySlots& keys,
                                                                 int64_t width, int64_t height) {
    std::map<int64_t, std::array<int64_t, 4>> out;
    const double sx = static_cast<double>(width) / kDrawW;
    const double sy = static_cast<double>(height) / kDrawH;

    auto k99 = [](int64_t code) -> std::optional<Rect> {
        for (const KeySlot& k : KeyMap::k99()) {
            if (k.code == code) return k.rect;
        }
        return std::nullopt;
    };
    const std::optional<Rect> grave = k99(53), equals = k99(46), ctrl = k99(224);
    // Without these three anchors no scale can be worked out, so the result is empty and a drawn
    // clip leaves the keys dark.
    if (!grave || !equals || !ctrl) return out;

    // Reference layout -> drawing units: the grave key's centre lands on
    // (8.5, 18), the equals key's on column 103, left Control's on row 50.
    const double a = 94.5 / (equals->midX() - grave->midX());
    const double b = 8.5 - grave->midX() * a;
    const double c = 32 / (ctrl->midY() - grave->midY());
    const double d = 18 - grave->midY() * c;
    // The fit comes from the keys passed in. It takes board positions to the reference layout, and
    // a to d take those on to drawing units; the two steps must stay in this order.
    const KeyFit fit = KeyFit::of(keys);
    const std::map<int64_t, Span>& table = wenmiraKeys();

    for (const KeySlot& key : keys) {
        if (key.code != 0) {
            if (auto it = table.find(key.code); it != table.end()) {
                const Span& s = it->second;
                // The end is the start of the next drawing column minus one, so neighbouring keys
                // share no pixels. On the 655 x 240 canvas, columns 6 to 11 on row 18 become x 23
                // to 46 and y 62 to 85.
                out[key.slot] = {toInt(s.x0 * sx), toInt((s.x1 + 1) * sx) - 1,
                                 toInt((s.y - 2.5) * sy), toInt((s.y + 3.5) * sy) - 1};
                continue;
            }
        }
        const Rect& r = key.rect;
        // A tall key (keypad Enter, +) is sampled at its lowest square.
        const double cx = r.midX();
        // For a key 40 wide and 85 high the sample centre is 85 - 20 = 65 below its top, the
        // middle of its lowest 40 x 40 square.
        const double cy = r.h > 1.5 * r.w ? r.y + r.h - r.w / 2 : r.midY();
        const double px = (cx * fit.ax + fit.bx) * a + b;
        const double py = (cy * fit.ay + fit.by) * c + d;
        // Keys the table lacks are placed by position. One whose centre falls outside the drawing
        // gets no region and stays dark; a box near the border may reach past the canvas, and
        // sampleFile cuts it there.
        if (px > 0 && px < kDrawW && py > 0 && py < kDrawH) {
            out[key.slot] = {toInt((px - 3) * sx), toInt((px + 3) * sx), toInt((py - 2.5) * sy),
                             toInt((py + 2.5) * sy)};
        }
    }
    return out;
}

std::vector<Frame> Effect::sample(const Transform& transform, const KeySlots& keys,
                                  bool onlyFirst) const {
    if (source_) {
        // Nothing here mirrors or reverses a source's frames, so the source has to apply the
        // transform itself. Surplus frames are cut when only the first was wanted.
        std::vector<Frame> frames = source_(transform, keys, onlyFirst);
        if (onlyFirst && frames.size() > 1) frames.resize(1);
        return frames;
    }
    return sampleFile(transform, keys, onlyFirst);
}

std::vector<Frame> Effect::sampleFile(const Transform& transform, const KeySlots& keys,
                                      bool onlyFirst) const {
    const bool drawn = name.starts_with("wenmira-");
    std::map<int64_t, std::array<int64_t, 4>> regions;
    if (drawn) regions = wenmiraRegions(keys, kW, kH);

    std::vector<uint8_t> canvas(static_cast<size_t>(kW * kH * 3), 0);
    std::vector<bool> mask;  // drawing pixels of a drawn clip, from its first image
    Stretcher stretcher;
    std::vector<Frame> frames;

    // Reversal has nothing to swap in a single frame, so onlyFirst gives the file's first image
    // even for a reversed clip.
    const int64_t wanted = onlyFirst ? 1 : frameCount;
    const bool opened = GifReader::decode(url, wanted, [&](const GifPicture& pic) {
        stretcher.draw(pic, canvas);
        // Starts black, so slots without a key or without usable pixels stay dark.
        Frame frame(kFrameBytes, 0);
        if (!drawn) {
            for (const KeySlot& key : keys) {
                if (inFrame(key.slot)) sampleBlock(canvas, key, transform, frame);
            }
        } else {
            if (mask.empty()) {
                mask.resize(static_cast<size_t>(kW * kH));
                for (size_t i = 0; i < mask.size(); ++i) {
                    // Channel sums of 76 and up count as drawing: 26 + 25 + 25 is masked, 25 + 25
                    // + 25 is not. The stretched canvas is tested, so the mask lines up with later
                    // images whatever the picture's size.
                    mask[i] = canvas[i * 3] + canvas[i * 3 + 1] + canvas[i * 3 + 2] >= kDrawingSum;
                }
            }
            for (const auto& [slot, r] : regions) {
                if (!inFrame(slot)) continue;
                int64_t sum[3] = {0, 0, 0};
                int64_t count = 0;
                for (int64_t y = std::max<int64_t>(r[2], 0); y <= std::min<int64_t>(r[3], kH - 1);
                     ++y) {
                    for (int64_t x = std::max<int64_t>(r[0], 0);
                         x <= std::min<int64_t>(r[1], kW - 1); ++x) {
                        // The region stays with its key and the pixel read is mirrored instead.
                        // The mask uses the same mirrored index, as it was made from the
                        // unmirrored canvas.
                        const int64_t rx = transform.flipH ? kW - 1 - x : x;
                        const int64_t ry = transform.flipV ? kH - 1 - y : y;
                        const size_t i = static_cast<size_t>(ry * kW + rx);
                        if (mask[i]) continue;
                        for (size_t ch = 0; ch < 3; ++ch) sum[ch] += canvas[i * 3 + ch];
                        ++count;
                    }
                }
                putAverage(frame, slot, sum, count);
            }
        }
        NearBlack::clean(frame);
        frames.push_back(std::move(frame));
    });
    // A failed decode also discards frames gathered before it, so callers never get part of a
    // clip.
    if (!opened) return {};
    // Only the frames change order; delays stays in clip order.
    if (transform.reverse) std::reverse(frames.begin(), frames.end());
    return frames;
}

}  // namespace ovik
