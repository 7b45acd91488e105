#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/bounded_file.h"

namespace ovik::platform {

// An audio file read block by block as 32-bit float samples at the file's
// own rate, for the developer tools that analyse a file instead of the live
// output. Reads RIFF/WAVE files: integer PCM of 8, 16, 24 or 32 bits and
// IEEE float of 32 or 64 bits, plain or in the extensible format. The file
// comes from the command line, so it is a regular file of bounded size, and
// every size its header claims is checked against what is really there.
class AudioFile {
  public:
    static constexpr int kMaxChannels = 32;
    static constexpr double kMaxRate = 768000;

    // Opens and reads the header; absent with `error` set when the file is
    // not one we can read.
    static std::optional<AudioFile> open(const std::filesystem::path& path, std::string& error);

    double rate() const { return rate_; }
    int channels() const { return channels_; }
    // Whole frames (one sample per channel) in the file.
    int64_t frames() const { return frames_; }

    // Moves the read position to frame `f` (clamped to the file's frames).
    void seek(int64_t f);
    // Reads up to `maxFrames` frames from the read position into `out`, one
    // list per channel, each of the frames read. The count read: 0 at the
    // end, -1 on a read error (then `out` is left empty).
    int64_t read(int64_t maxFrames, std::vector<std::vector<float>>& out);

  private:
    AudioFile() = default;

    BoundedFd fd_;
    double rate_ = 0;
    int channels_ = 0;
    int bits_ = 0;
    bool isFloat_ = false;
    uint64_t dataStart_ = 0;
    int64_t frames_ = 0;
    int64_t pos_ = 0;
    std::vector<unsigned char> buf_;
};

}  // namespace ovik::platform
