/*
 * Builds a whole WAV file in memory from a sample function, so a test can know what the reader
 * should give back. wavBytes samples the function frame by frame, encodes each value as WavFormat
 * asks, then wraps the data in a format header and chunks; writeFile puts the bytes on disk. The
 * RIFF length covers the finished body, so it is worked out last.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace ovik::test {

// Writes small WAV files for the audio-file tests: any of the encodings the
// reader knows, from a function of (channel, time in s) to a sample -1..1.
struct WavFormat {
    int rate = 48000;
    int channels = 1;
    int bits = 16;
    bool isFloat = false;
    // Lengthens the fmt chunk from 16 to 40 bytes and moves the real encoding code into its tail.
    bool extensible = false;
    // Claimed length of the data chunk; 0 = the true length.
    uint32_t claimData = 0;
};

// Low byte first, as WAV wants, whatever the host's byte order; bits above the low 16 are dropped.
inline void put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string wavBytes(const WavFormat& w, int64_t frames,
                            const std::function<double(int, double)>& f) {
    std::string data;
    for (int64_t i = 0; i < frames; ++i) {
        // Samples are interleaved: all channels of frame 0, then all of frame 1.
        for (int c = 0; c < w.channels; ++c) {
            const double v = f(c, double(i) / w.rate);
            if (w.isFloat && w.bits == 32) {
                float x = float(v);
                uint32_t u;
                // Copies the bit pattern without breaking aliasing rules. Float samples are not
                // clamped, unlike the integer ones below.
                std::memcpy(&u, &x, 4);
                put32(data, u);
            } else if (w.isFloat) {
                uint64_t u;
                std::memcpy(&u, &v, 8);
                put32(data, uint32_t(u));
                put32(data, uint32_t(u >> 32));
            } else if (w.bits == 8) {
                // 8-bit WAV is unsigned around 128: -1 gives 0, 0 gives 128, and 1 is clamped to
                // 127/128, giving 255 instead of wrapping to 0.
                data += char(uint8_t(std::lround(128 + std::clamp(v, -1.0, 127.0 / 128) * 128)));
            } else if (w.bits == 16) {
                // The top is one step below 1: 0.5 gives 16384, 1 gives 32767, -1 gives -32768.
                put16(data,
                      uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 32767.0 / 32768) * 32768))));
            } else if (w.bits == 24) {
                const int32_t s =
                    int32_t(std::lround(std::clamp(v, -1.0, 8388607.0 / 8388608) * 8388608));
                data += char(s & 0xFF);
                data += char((s >> 8) & 0xFF);
                data += char((s >> 16) & 0xFF);
            } else {
                put32(data, uint32_t(int32_t(std::llround(
                                std::clamp(v, -1.0, 2147483647.0 / 2147483648) * 2147483648.0))));
            }
        }
    }
    std::string fmt;
    const uint16_t code = w.extensible ? 0xFFFE : (w.isFloat ? 3 : 1);
    put16(fmt, code);
    put16(fmt, uint16_t(w.channels));
    put32(fmt, uint32_t(w.rate));
    put32(fmt, uint32_t(w.rate * w.channels * w.bits / 8));
    put16(fmt, uint16_t(w.channels * w.bits / 8));
    put16(fmt, uint16_t(w.bits));
    if (w.extensible) {
        // Counts the extension bytes that follow: 2 + 4 + 2 + 14 = 22.
        put16(fmt, 22);
        put16(fmt, uint16_t(w.bits));
        put32(fmt, 0);
        put16(fmt, w.isFloat ? 3 : 1);
        // The explicit length keeps the zero bytes, at which a plain C string would end.
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string out = "RIFF";
    std::string body = "WAVE";
    // A chunk we do not know, with an odd length, comes first: the reader
    // must skip it and its pad byte.
    body += "LIST";
    put32(body, 3);
    body += std::string("abc\0", 4);
    body += "fmt ";
    put32(body, uint32_t(fmt.size()));
    body += fmt;
    body += "data";
    // A claim changes this field alone; the samples and the RIFF length stay true.
    put32(body, w.claimData ? w.claimData : uint32_t(data.size()));
    body += data;
    // For ten mono 16-bit frames in the plain format: 4 + 12 + 24 + 28 = 68.
    put32(out, uint32_t(body.size()));
    return out + body;
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Ignores the channel, so all channels carry the same wave. The values are captured by copy, so
// the function may outlive this call.
inline std::function<double(int, double)> sineWave(double hz, double amp = 0.5) {
    return [=](int, double t) { return amp * std::sin(2 * std::numbers::pi * hz * t); };
}

}  // namespace ovik::test
