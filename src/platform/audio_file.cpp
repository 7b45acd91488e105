/*
 * Turns a RIFF/WAVE file into blocks of float samples, one list per channel. open() walks the
 * chunks until it has a format and then a data chunk, checks them, and stores the layout that
 * read() relies on without checking again. read() fetches raw bytes at an offset worked out from
 * the current frame, converts them sample by sample and moves the position on; seek() only changes
 * that position.
 */
#include "platform/audio_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovik::platform {

namespace {

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters. Each
// byte is widened to unsigned first, as shifting a promoted int by 24 could reach the sign bit.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;

// The chunk walk stops after this many chunks: a file of nothing but tiny
// chunks is not a sound file we want to read.
constexpr int kMaxChunks = 4096;

}  // namespace

std::optional<AudioFile> AudioFile::open(const std::filesystem::path& path, std::string& error) {
    AudioFile f;
    if (auto problem = openBoundedFile(path, fileCap::audioFile, f.fd_)) {
        error = describe(*problem);
        return std::nullopt;
    }
    const uint64_t size = f.fd_.size();
    unsigned char head[12];
    if (f.fd_.readAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        error = "不是 WAV 文件";
        return std::nullopt;
    }
    bool haveFmt = false;
    uint16_t format = 0, channels = 0, bits = 0, align = 0;
    uint32_t rate = 0;
    uint64_t off = 12;
    // Each break in this loop ends in the "no sound data" error below it. The sums are 64-bit, so
    // a 32-bit chunk length cannot wrap the offset back to an earlier chunk.
    for (int n = 0; n < kMaxChunks && off + 8 <= size; ++n) {
        unsigned char ch[8];
        if (f.fd_.readAt(off, ch, 8) != 8) break;
        const uint64_t len = le32(ch + 4);
        const uint64_t body = off + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            if (len < 16 || body + 16 > size) break;
            // Bytes past a short format chunk stay zero, and a longer one is read only up to 40
            // bytes.
            const size_t want = size_t(std::min<uint64_t>(len, sizeof fmt));
            if (f.fd_.readAt(body, fmt, want) != static_cast<long long>(want)) break;
            format = le16(fmt);
            channels = le16(fmt + 2);
            rate = le32(fmt + 4);
            align = le16(fmt + 12);
            bits = le16(fmt + 14);
            // The extensible form names the real format in its sub-format
            // identifier, whose first two bytes are the plain format code.
            if (format == kExtensible && want >= 26) format = le16(fmt + 24);
            haveFmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            if (!haveFmt) break;
            // A header may claim more than the file holds (streams written
            // without knowing their length say 0xFFFFFFFF): the file decides.
            const uint64_t avail = size > body ? size - body : 0;
            const uint64_t dataLen = std::min(len, avail);
            const bool intOk =
                format == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool floatOk = format == kFloat && (bits == 32 || bits == 64);
            if (!intOk && !floatOk) {
                error = "不支持的 WAV 编码";
                return std::nullopt;
            }
            // The align test also keeps the division below from dividing by zero and makes align
            // equal the frame size read() computes: 24-bit stereo needs 2 * 3 = 6.
            if (channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxRate ||
                align != channels * (bits / 8)) {
                error = "WAV 文件头不对";
                return std::nullopt;
            }
            f.rate_ = rate;
            f.channels_ = channels;
            f.bits_ = bits;
            f.isFloat_ = floatOk;
            f.dataStart_ = body;
            // A trailing partial frame is dropped: 1003 bytes at 4 bytes a frame give 250 frames.
            f.frames_ = static_cast<int64_t>(dataLen / align);
            return f;
        }
        // Chunks are padded to an even length.
        off = body + len + (len & 1);
    }
    error = "WAV 文件里没有声音数据";
    return std::nullopt;
}

void AudioFile::seek(int64_t f) {
    pos_ = std::clamp<int64_t>(f, 0, frames_);
}

int64_t AudioFile::read(int64_t maxFrames, std::vector<std::vector<float>>& out) {
    out.assign(size_t(channels_), {});
    // seek() and read() keep pos_ within 0 to frames_, so the difference is never negative. At the
    // end, out still holds one empty list per channel.
    const int64_t n = std::min(std::max<int64_t>(maxFrames, 0), frames_ - pos_);
    if (n <= 0) return 0;
    const size_t bytesPer = size_t(bits_ / 8);
    const size_t frameBytes = bytesPer * size_t(channels_);
    buf_.resize(size_t(n) * frameBytes);
    const long long got =
        fd_.readAt(dataStart_ + uint64_t(pos_) * frameBytes, buf_.data(), buf_.size());
    // The position stays put on an error, so a later call starts at the same frame.
    if (got < 0) {
        out.clear();
        return -1;
    }
    // A short read may end inside a frame; only whole frames count, and the position moves by just
    // those.
    const int64_t frames = got / static_cast<long long>(frameBytes);
    if (frames <= 0) return 0;
    for (auto& c : out) c.resize(size_t(frames));
    const unsigned char* p = buf_.data();
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c, p += bytesPer) {
            float v = 0;
            if (isFloat_ && bits_ == 32) {
                uint32_t u = le32(p);
                std::memcpy(&v, &u, 4);
            } else if (isFloat_) {
                uint64_t u = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
                double d = 0;
                std::memcpy(&d, &u, 8);
                v = static_cast<float>(d);
            } else if (bits_ == 8) {
                v = (float(p[0]) - 128.0f) / 128.0f;  // 8-bit WAV is unsigned
            } else if (bits_ == 16) {
                v = float(int16_t(le16(p))) / 32768.0f;
            } else if (bits_ == 24) {
                // The three bytes fill the top of the word so that the shift back down copies the
                // sign: 00 00 80 becomes -8388608, which gives -1.0.
                const int32_t s =
                    int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                v = float(s) / 8388608.0f;
            } else {
                // Only 32-bit integers get here, as open() accepts no other width. The largest
                // value rounds to exactly 1.0 as a float.
                v = float(double(int32_t(le32(p))) / 2147483648.0);
            }
            // A float file may hold anything; the analysis gets numbers.
            out[size_t(c)][size_t(i)] = std::isfinite(v) ? v : 0.0f;
        }
    }
    pos_ += frames;
    return frames;
}

}  // namespace ovik::platform
