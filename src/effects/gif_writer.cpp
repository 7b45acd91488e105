/*
 * Encodes QImage frames into an animated GIF through giflib, streaming the bytes to a QIODevice as
 * they are produced. The constructor writes the header and the optional loop block, add() writes
 * one complete image, and finish() closes the stream and reports the overall result. The steps
 * share one encoder handle and a failure flag that is never reset, so after an error add() refuses
 * further frames and finish() returns false.
 */
#include "effects/gif_writer.h"

#include <gif_lib.h>

#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace ovik {

namespace {

// giflib compares the returned count with the one it asked for, so a short write, or the -1
// QIODevice gives on error, surfaces as GIF_ERROR in the call that was writing.
int writeOutput(GifFileType* gif, const GifByteType* bytes, int n) {
    auto* out = static_cast<QIODevice*>(gif->UserData);
    if (n <= 0) return 0;
    return int(out->write(reinterpret_cast<const char*>(bytes), n));
}

struct FreeMap {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

}  // namespace

// A null gif means the encoder could not be opened or finish() has already run.
struct GifWriter::State {
    GifFileType* gif = nullptr;
    bool failed = false;
};

GifWriter::GifWriter(QIODevice& out, int width, int height, bool loop)
    : s_(std::make_unique<State>()), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    int err = 0;
    s_->gif = EGifOpen(&out, writeOutput, &err);
    if (s_->gif == nullptr) {
        s_->failed = true;
        return;
    }
    // Must come before the screen descriptor, because giflib writes the version stamp together
    // with it.
    EGifSetGifVersion(s_->gif, true);
    // No global colour table is given, so each image has to bring its own.
    if (EGifPutScreenDesc(s_->gif, width_, height_, 8, 0, nullptr) == GIF_ERROR) {
        s_->failed = true;
        return;
    }
    if (loop) {
        // The application block that makes viewers play the frames again
        // and again: "NETSCAPE2.0", then sub-block 1 with a loop count of 0.
        static const GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType kLoop[] = {0x01, 0x00, 0x00};
        if (EGifPutExtensionLeader(s_->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(s_->gif, sizeof kApp, kApp) == GIF_ERROR ||
            EGifPutExtensionBlock(s_->gif, sizeof kLoop, kLoop) == GIF_ERROR ||
            EGifPutExtensionTrailer(s_->gif) == GIF_ERROR) {
            s_->failed = true;
        }
    }
}

// Closes the encoder only when finish() was not called. Closing still writes to the device, and
// its result is dropped here.
GifWriter::~GifWriter() {
    if (s_->gif != nullptr) {
        int err = 0;
        EGifCloseFile(s_->gif, &err);
    }
}

bool GifWriter::add(const QImage& frame, double delaySeconds) {
    if (s_->failed || s_->gif == nullptr) return false;
    QImage img = frame.convertToFormat(QImage::Format_RGB888);
    if (img.width() != width_ || img.height() != height_) {
        img = img.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const size_t n = size_t(width_) * size_t(height_);
    // One plane per channel, the layout GifQuantizeBuffer takes.
    std::vector<GifByteType> r(n), g(n), b(n), index(n);
    for (int y = 0; y < height_; ++y) {
        const uchar* line = img.constScanLine(y);
        for (int x = 0; x < width_; ++x) {
            const size_t i = size_t(y) * size_t(width_) + size_t(x);
            r[i] = line[3 * x];
            g[i] = line[3 * x + 1];
            b[i] = line[3 * x + 2];
        }
    }
    std::unique_ptr<ColorMapObject, FreeMap> map(GifMakeMapObject(256, nullptr));
    if (!map) {
        s_->failed = true;
        return false;
    }
    // A frame of at most 256 colours keeps them exactly; the quantiser
    // would round every channel to five bits.
    std::map<uint32_t, uint8_t> exact;
    // The map ends with at most 257 entries. Exactly 256 colours take indices 0 to 255 and stay
    // exact; one more makes the size 257, which stops the scan and selects the quantiser. The
    // index 0 stored for that extra colour is never used.
    for (size_t i = 0; i < n && exact.size() <= 256; ++i) {
        const uint32_t rgb = uint32_t(r[i]) << 16 | uint32_t(g[i]) << 8 | b[i];
        if (exact.count(rgb) == 0 && exact.size() < 256) {
            const auto at = uint8_t(exact.size());
            map->Colors[at] = GifColorType{r[i], g[i], b[i]};
            exact.emplace(rgb, at);
        } else if (exact.count(rgb) == 0) {
            exact.emplace(rgb, 0);  // a 257th colour: the quantiser decides
        }
    }
    if (exact.size() <= 256) {
        for (size_t i = 0; i < n; ++i) {
            index[i] = exact.at(uint32_t(r[i]) << 16 | uint32_t(g[i]) << 8 | b[i]);
        }
    } else {
        // The quantiser overwrites the whole palette, including entries the scan has already
        // filled.
        int colors = 256;
        if (GifQuantizeBuffer(unsigned(width_), unsigned(height_), &colors, r.data(), g.data(),
                              b.data(), index.data(), map->Colors) == GIF_ERROR) {
            s_->failed = true;
            return false;
        }
    }
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    // GIF counts delays in hundredths of a second in 16 bits, so 655.35 s gives the maximum,
    // 65535. A delay of 0.125 s becomes 13.
    gcb.DelayTime = int(std::lround(std::clamp(delaySeconds, 0.0, 655.35) * 100));
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    // The control block applies to the image that follows it, so it goes first.
    bool ok = EGifPutExtension(s_->gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) != GIF_ERROR &&
              EGifPutImageDesc(s_->gif, 0, 0, width_, height_, false, map.get()) != GIF_ERROR;
    for (int y = 0; ok && y < height_; ++y) {
        ok = EGifPutLine(s_->gif, index.data() + size_t(y) * size_t(width_), width_) != GIF_ERROR;
    }
    if (!ok) {
        s_->failed = true;
        return false;
    }
    ++frames_;
    return true;
}

bool GifWriter::finish() {
    if (s_->gif == nullptr) return false;
    int err = 0;
    const bool closed = EGifCloseFile(s_->gif, &err) != GIF_ERROR;
    // Keeps the destructor from closing again, and makes later calls to add() or finish() return
    // false.
    s_->gif = nullptr;
    if (!closed) s_->failed = true;
    return !s_->failed;
}

}  // namespace ovik
