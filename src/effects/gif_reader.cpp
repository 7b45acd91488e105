#include "effects/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/files/bounded_file.h"

namespace ovik {

namespace {

// The file's bytes and how far giflib has read them.
struct Input {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

int readInput(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<Input*>(gif->UserData);
    if (n <= 0) return 0;
    const size_t k = std::min(static_cast<size_t>(n), in->bytes.size() - in->pos);
    if (k > 0) std::memcpy(out, in->bytes.data() + in->pos, k);
    in->pos += k;
    return static_cast<int>(k);
}

struct CloseGif {
    void operator()(GifFileType* gif) const {
        int err = 0;
        DGifCloseFile(gif, &err);
    }
};
using GifHandle = std::unique_ptr<GifFileType, CloseGif>;

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& file) {
    const platform::FileRead read = platform::readBoundedFile(file, platform::fileCap::gifClip);
    if (!read) return std::nullopt;
    return std::vector<uint8_t>(read.bytes.begin(), read.bytes.end());
}

// Opens the GIF held by `in` (which must outlive the handle).
GifHandle open(Input& in) {
    int err = 0;
    return GifHandle(DGifOpen(&in, readInput, &err));
}

bool screenTooLarge(const GifFileType* gif) {
    return int64_t{gif->SWidth} * int64_t{gif->SHeight} > GifReader::kMaxPixels;
}

// Reads an extension's data blocks to their end. When it is a graphic
// control block, `gcb` receives it.
bool readExtension(GifFileType* gif, std::optional<GraphicsControlBlock>& gcb) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock g;
        if (DGifExtensionToGCB(block[0], block + 1, &g) == GIF_OK) gcb = g;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// Skips the compressed pixels of the image whose descriptor was just read.
bool skipPixels(GifFileType* gif) {
    int size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &size, &block) == GIF_ERROR) return false;
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// Decodes the pixels of the image whose descriptor was just read into palette
// indices, rows in picture order (interlaced files store them out of order).
bool readIndices(GifFileType* gif, std::vector<uint8_t>& indices) {
    const GifImageDesc& d = gif->Image;
    const size_t w = static_cast<size_t>(d.Width);
    const size_t h = static_cast<size_t>(d.Height);
    indices.assign(w * h, 0);
    auto row = [&](size_t y) {
        return DGifGetLine(gif, indices.data() + y * w, static_cast<int>(w)) == GIF_OK;
    };
    if (d.Interlace) {
        static constexpr size_t kStart[] = {0, 4, 2, 1};
        static constexpr size_t kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (size_t y = kStart[pass]; y < h; y += kStep[pass]) {
                if (!row(y)) return false;
            }
        }
    } else {
        for (size_t y = 0; y < h; ++y) {
            if (!row(y)) return false;
        }
    }
    return true;
}

// Disposal 0: the writer said nothing; viewers leave the image in place.
constexpr int kLeaveInPlace = 0;

struct Area {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
};

void clearArea(GifPicture& pic, const Area& a) {
    for (int64_t y = a.y0; y < a.y1; ++y) {
        uint8_t* p = pic.rgba.data() + (y * pic.width + a.x0) * 4;
        std::fill(p, p + (a.x1 - a.x0) * 4, uint8_t{0});
    }
}

}  // namespace

double GifReader::delayOf(std::optional<int64_t> centiseconds) {
    if (!centiseconds) return 0.05;
    const double s = static_cast<double>(*centiseconds) / 100.0;
    return s < 0.02 ? 0.05 : s;
}

std::optional<GifOutline> GifReader::outline(const std::filesystem::path& file) {
    std::optional<std::vector<uint8_t>> bytes = readFile(file);
    if (!bytes) return std::nullopt;
    Input in{std::move(*bytes)};
    GifHandle gif = open(in);
    if (!gif || screenTooLarge(gif.get())) return std::nullopt;

    GifOutline out;
    std::optional<GraphicsControlBlock> gcb;
    bool more = true;
    while (more) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
                    more = false;
                    break;
                }
                ++out.images;
                out.delays.push_back(
                    delayOf(gcb ? std::optional<int64_t>(gcb->DelayTime) : std::nullopt));
                gcb.reset();  // a timing block belongs to the one image after it
                more = skipPixels(gif.get());
                break;
            }
            case EXTENSION_RECORD_TYPE:
                more = readExtension(gif.get(), gcb);
                break;
            default:  // the trailer, or something that is no record
                more = false;
                break;
        }
    }
    if (out.images <= 0) return std::nullopt;
    return out;
}

bool GifReader::decode(const std::filesystem::path& file, int64_t limit, const Each& each) {
    std::optional<std::vector<uint8_t>> bytes = readFile(file);
    if (!bytes) return false;
    Input in{std::move(*bytes)};
    GifHandle gif = open(in);
    if (!gif || screenTooLarge(gif.get())) return false;

    GifPicture pic;
    std::vector<uint8_t> saved;  // the screen before an image that restores it
    std::vector<uint8_t> indices;
    std::optional<GraphicsControlBlock> gcb;
    int prevDisposal = kLeaveInPlace;
    Area prevArea;
    int64_t seen = 0;

    while (seen < limit) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif.get(), gcb)) break;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) break;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;
        ++seen;
        const GraphicsControlBlock g =
            gcb.value_or(GraphicsControlBlock{kLeaveInPlace, false, 0, NO_TRANSPARENT_COLOR});
        gcb.reset();

        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0) {
            if (!skipPixels(gif.get())) break;
            continue;
        }
        // An image larger than any screen we accept is a damaged or hostile
        // file: stop before allocating room for it.
        if (int64_t{d.Width} * int64_t{d.Height} > kMaxPixels) break;
        if (pic.rgba.empty()) {
            // A screen of no size (some writers leave it 0) takes the extent
            // of the first image.
            pic.width = gif->SWidth > 0 ? gif->SWidth : int64_t{d.Left} + d.Width;
            pic.height = gif->SHeight > 0 ? gif->SHeight : int64_t{d.Top} + d.Height;
            if (pic.width * pic.height > kMaxPixels) break;
            pic.rgba.assign(static_cast<size_t>(pic.width * pic.height * 4), 0);
        }
        if (!readIndices(gif.get(), indices)) break;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr || map->Colors == nullptr) continue;  // nothing to colour it with

        // What the image before this one asked to leave behind.
        if (prevDisposal == DISPOSE_BACKGROUND) {
            clearArea(pic, prevArea);
        } else if (prevDisposal == DISPOSE_PREVIOUS && saved.size() == pic.rgba.size()) {
            pic.rgba = saved;
        }
        if (g.DisposalMode == DISPOSE_PREVIOUS) saved = pic.rgba;

        const Area area{std::clamp<int64_t>(d.Left, 0, pic.width),
                        std::clamp<int64_t>(d.Top, 0, pic.height),
                        std::clamp<int64_t>(int64_t{d.Left} + d.Width, 0, pic.width),
                        std::clamp<int64_t>(int64_t{d.Top} + d.Height, 0, pic.height)};
        for (int64_t y = area.y0; y < area.y1; ++y) {
            const uint8_t* src = indices.data() + (y - d.Top) * d.Width;
            uint8_t* dst = pic.rgba.data() + y * pic.width * 4;
            for (int64_t x = area.x0; x < area.x1; ++x) {
                const int idx = src[x - d.Left];
                // Transparent pixels, and indices the palette lacks, leave
                // what is underneath.
                if (idx == g.TransparentColor || idx >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[idx];
                uint8_t* px = dst + x * 4;
                px[0] = c.Red;
                px[1] = c.Green;
                px[2] = c.Blue;
                px[3] = 255;
            }
        }
        prevDisposal = g.DisposalMode;
        prevArea = area;
        each(pic);
    }
    return true;
}

}  // namespace ovik
