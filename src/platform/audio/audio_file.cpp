#include "platform/audio/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ovik::platform {

namespace {

// Frames decoded per call into the interleaved buffer; larger requests are
// read in pieces so one call never allocates without bound.
constexpr int64_t kChunkFrames = 1 << 14;

// The sample width the decoder settled on for a plain sample encoding; 0
// for the others (compressed, A-law and the like), which carry no width of
// their own.
int decodedBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            return 0;
    }
}

// A WAV file whose header names a sample width the decoder does not have
// (7 or 12 bits, say) is read by it as the next whole byte width, which
// turns the samples into noise or silence without a word. Such a file is
// refused instead: the width in the header must be the one decoded.
std::optional<std::string> unsupportedWidth(SNDFILE* sf, int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        return std::nullopt;
    }
    const int decoded = decodedBits(format);
    if (decoded == 0) return std::nullopt;
    SF_CHUNK_INFO want{};
    std::memcpy(want.id, "fmt ", 4);
    want.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(sf, &want);
    SF_CHUNK_INFO fmt{};
    if (it == nullptr || sf_get_chunk_size(it, &fmt) != SF_ERR_NO_ERROR || fmt.datalen < 16 ||
        fmt.datalen > 64) {
        return std::nullopt;  // the decoder read the header its own way; trust it
    }
    std::array<unsigned char, 64> body{};
    fmt.data = body.data();
    if (sf_get_chunk_data(it, &fmt) != SF_ERR_NO_ERROR) return std::nullopt;
    const int bits = body[14] | (body[15] << 8);
    if (bits == decoded) return std::nullopt;
    return "不支持的采样格式: 每个采样 " + std::to_string(bits) + " 位";
}

}  // namespace

void AudioFile::Closer::operator()(void* sf) const {
    if (sf) sf_close(static_cast<SNDFILE*>(sf));
}

std::optional<AudioFile> AudioFile::open(const std::filesystem::path& path, std::string& error) {
    AudioFile f;
    if (auto problem = openBoundedFile(path, fileCap::audioFile, f.fd_)) {
        error = describe(*problem);
        return std::nullopt;
    }
    if (f.fd_.size() == 0) {
        error = "文件是空的";
        return std::nullopt;
    }
    SF_INFO info{};
    // The descriptor stays ours (closed with fd_), the decoder only reads it.
    SNDFILE* sf = sf_open_fd(f.fd_.fd(), SFM_READ, &info, SF_FALSE);
    if (!sf) {
        error = std::string("不是能读的音频文件: ") + sf_strerror(nullptr);
        return std::nullopt;
    }
    f.sf_.reset(sf);
    if (auto problem = unsupportedWidth(sf, info.format)) {
        error = *problem;
        return std::nullopt;
    }
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 ||
        info.samplerate > kMaxRate) {
        error = "音频文件头不对";
        return std::nullopt;
    }
    if (info.frames <= 0) {
        error = "音频文件里没有声音数据";
        return std::nullopt;
    }
    // Integer encodings arrive as -1..1 (the decoder's default); float
    // encodings as stored, which the read below keeps finite.
    f.rate_ = info.samplerate;
    f.channels_ = info.channels;
    f.frames_ = info.frames;
    return f;
}

void AudioFile::seek(int64_t f) {
    const int64_t to = std::clamp<int64_t>(f, 0, frames_);
    if (sf_seek(static_cast<SNDFILE*>(sf_.get()), to, SEEK_SET) >= 0) pos_ = to;
}

int64_t AudioFile::read(int64_t maxFrames, std::vector<std::vector<float>>& out) {
    out.assign(size_t(channels_), {});
    const int64_t want = std::min(std::max<int64_t>(maxFrames, 0), frames_ - pos_);
    if (want <= 0) return 0;
    auto* sf = static_cast<SNDFILE*>(sf_.get());
    int64_t total = 0;
    while (total < want) {
        const int64_t n = std::min(kChunkFrames, want - total);
        buf_.resize(size_t(n) * size_t(channels_));
        const sf_count_t got = sf_readf_float(sf, buf_.data(), n);
        if (got < 0 || (got == 0 && sf_error(sf) != SF_ERR_NO_ERROR)) {
            out.clear();
            return -1;
        }
        if (got == 0) break;
        for (auto& c : out) c.resize(size_t(total + got));
        const float* p = buf_.data();
        for (int64_t i = 0; i < got; ++i) {
            for (int c = 0; c < channels_; ++c, ++p) {
                // A float file may hold anything; the analysis gets numbers.
                out[size_t(c)][size_t(total + i)] = std::isfinite(*p) ? *p : 0.0f;
            }
        }
        total += got;
        if (got < n) break;
    }
    pos_ += total;
    return total;
}

}  // namespace ovik::platform
