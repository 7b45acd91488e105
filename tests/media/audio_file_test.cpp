#include "platform/audio/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <vector>

#include "support/temp_dir.h"
#include "media/wav_writer.h"

namespace ovik {
namespace {

using platform::AudioFile;
using test::WavFormat;

struct EncodingCase {
    const char* name;
    WavFormat format;
    double tolerance;
};

class AudioFileEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Every encoding decodes to the samples written, per channel, at the file's
// rate; the second channel is a different signal so a mix-up shows.
TEST_P(AudioFileEncoding, DecodesSamplesPerChannel) {
    const EncodingCase& c = GetParam();
    test::TempDir dir;
    const auto signal = [](int ch, double t) {
        return ch == 0 ? 0.6 * std::sin(2 * M_PI * 440 * t)
                       : -0.3 + 0.2 * std::cos(2 * M_PI * 50 * t);
    };
    WavFormat format = c.format;
    format.channels = 2;
    test::writeFile(dir.file("a.wav"), test::wavBytes(format, 1000, signal));
    std::string error;
    auto f = AudioFile::open(dir.file("a.wav"), error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->rate(), format.rate);
    EXPECT_EQ(f->channels(), 2);
    EXPECT_EQ(f->frames(), 1000);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(f->read(600, out), 600);
    ASSERT_EQ(out.size(), 2u);
    for (int i : {0, 1, 37, 599}) {
        const double t = double(i) / format.rate;
        EXPECT_NEAR(out[0][size_t(i)], signal(0, t), c.tolerance) << i;
        EXPECT_NEAR(out[1][size_t(i)], signal(1, t), c.tolerance) << i;
    }
    // The rest, then the end.
    ASSERT_EQ(f->read(600, out), 400);
    EXPECT_NEAR(out[0][399], signal(0, 999.0 / format.rate), c.tolerance);
    EXPECT_EQ(f->read(600, out), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, AudioFileEncoding,
    ::testing::Values(EncodingCase{"pcm8", {44100, 2, 8, false, false, 0}, 1.0 / 100},
                      EncodingCase{"pcm16", {48000, 2, 16, false, false, 0}, 1e-4},
                      EncodingCase{"pcm24", {48000, 2, 24, false, false, 0}, 1e-6},
                      EncodingCase{"pcm32", {96000, 2, 32, false, false, 0}, 1e-6},
                      EncodingCase{"float32", {48000, 2, 32, true, false, 0}, 1e-6},
                      EncodingCase{"float64", {22050, 2, 64, true, false, 0}, 1e-6},
                      EncodingCase{"ext16", {48000, 2, 16, false, true, 0}, 1e-4},
                      EncodingCase{"extFloat", {48000, 2, 32, true, true, 0}, 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFile, SeekStartsReadingAtThatFrame) {
    test::TempDir dir;
    WavFormat format;
    format.bits = 32;
    format.isFloat = true;
    // Sample i holds i / 1000, so the frame number can be read back.
    test::writeFile(dir.file("r.wav"), test::wavBytes(format, 500, [&](int, double t) {
                        return t * format.rate / 1000;
                    }));
    std::string error;
    auto f = AudioFile::open(dir.file("r.wav"), error);
    ASSERT_TRUE(f);
    f->seek(300);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(f->read(10, out), 10);
    EXPECT_FLOAT_EQ(out[0][0], 0.3f);
    f->seek(10000);  // past the end: nothing left
    EXPECT_EQ(f->read(10, out), 0);
}

// A header that claims more data than the file holds reads what is there,
// never past the end; a damaged float sample reads as silence.
TEST(AudioFile, ClaimedLengthIsCutToTheFileAndNonFiniteIsSilence) {
    test::TempDir dir;
    WavFormat format;
    format.bits = 32;
    format.isFloat = true;
    format.claimData = 0xFFFFFFFF;
    test::writeFile(dir.file("s.wav"), test::wavBytes(format, 100, [](int, double t) {
                        return t > 50.0 / 48000 ? std::nan("") : 0.25;
                    }));
    std::string error;
    auto f = AudioFile::open(dir.file("s.wav"), error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->frames(), 100);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(f->read(1000, out), 100);
    EXPECT_FLOAT_EQ(out[0][0], 0.25f);
    EXPECT_FLOAT_EQ(out[0][99], 0.0f);
}

TEST(AudioFile, RefusesWhatItCannotRead) {
    test::TempDir dir;
    std::string error;
    // Missing, a folder, a pipe.
    EXPECT_FALSE(AudioFile::open(dir.file("none.wav"), error));
    EXPECT_FALSE(AudioFile::open(dir.path(), error));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(AudioFile::open(dir.file("pipe"), error));
    // Not a WAV file at all, and a truncated header.
    test::writeFile(dir.file("t.txt"), "hello, this is text and not sound");
    EXPECT_FALSE(AudioFile::open(dir.file("t.txt"), error));
    test::writeFile(dir.file("short.wav"), "RIFF\x10\0\0\0WAVEfmt ");
    EXPECT_FALSE(AudioFile::open(dir.file("short.wav"), error));
    // An empty file.
    test::writeFile(dir.file("empty.wav"), "");
    EXPECT_FALSE(AudioFile::open(dir.file("empty.wav"), error));
    EXPECT_FALSE(error.empty());
    WavFormat odd;
    std::string bytes = test::wavBytes(odd, 10, test::sineWave(100));
    // Zero channels.
    std::string none = bytes;
    none[12 + 12 + 8 + 2] = 0;
    test::writeFile(dir.file("zero.wav"), none);
    EXPECT_FALSE(AudioFile::open(dir.file("zero.wav"), error));
}

// A WAV header naming a sample width the decoder lacks is refused with that
// width in the reason, rather than read as the next whole byte width (noise
// or silence without a word). The file holds samples of the byte width; only
// the width in the header differs.
TEST(AudioFile, ASampleWidthTheDecoderLacksIsRefused) {
    test::TempDir dir;
    struct Case {
        int written;  // the samples' byte width in bits
        char claimed;
    };
    for (const Case c : {Case{8, 7}, Case{16, 12}, Case{24, 20}, Case{16, 15}}) {
        test::WavFormat format;
        format.bits = c.written;
        std::string b = test::wavBytes(format, 480, test::sineWave(200));
        b[12 + 12 + 8 + 14] = c.claimed;
        test::writeFile(dir.file("w.wav"), b);
        std::string error;
        EXPECT_FALSE(AudioFile::open(dir.file("w.wav"), error)) << int(c.claimed);
        EXPECT_EQ(error, "不支持的采样格式: 每个采样 " + std::to_string(c.claimed) + " 位");
        // The same bytes with the true width read.
        b[12 + 12 + 8 + 14] = char(c.written);
        test::writeFile(dir.file("w.wav"), b);
        EXPECT_TRUE(AudioFile::open(dir.file("w.wav"), error)) << c.written << ": " << error;
    }
}

// Headers the decoder repairs (a bit depth that is not a whole number of
// bytes, a block size that disagrees with the channels) either are refused
// or read as bounded, finite samples, never past the data that is there.
TEST(AudioFile, RepairedHeadersReadInBounds) {
    test::TempDir dir;
    test::WavFormat format;
    const std::string bytes = test::wavBytes(format, 10, test::sineWave(100));
    struct Case {
        const char* name;
        size_t at;  // offset into the fmt chunk's body
        char value;
    };
    for (const Case& c : {Case{"twelve bits", 14, 12}, Case{"block align 7", 12, 7}}) {
        std::string b = bytes;
        b[12 + 12 + 8 + c.at] = c.value;
        test::writeFile(dir.file("odd.wav"), b);
        std::string error;
        auto f = AudioFile::open(dir.file("odd.wav"), error);
        if (!f) continue;
        EXPECT_LE(f->frames(), 10) << c.name;
        std::vector<std::vector<float>> out;
        const int64_t n = f->read(100, out);
        EXPECT_LE(n, 10) << c.name;
        for (const auto& ch : out) {
            for (float v : ch) {
                EXPECT_TRUE(std::isfinite(v) && v >= -1.0f && v <= 1.0f) << c.name << " " << v;
            }
        }
    }
}

// Formats other than WAV come through the same decoder: a file the decoder
// writes as FLAC reads back to its samples.
TEST(AudioFile, ReadsOtherFormatsThanWav) {
    test::TempDir dir;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* w = sf_open(dir.file("a.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(w, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(2000);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(0.5 * std::sin(2 * M_PI * 300 * double(i) / 44100));
    }
    ASSERT_EQ(sf_writef_float(w, samples.data(), sf_count_t(samples.size())),
              sf_count_t(samples.size()));
    sf_close(w);
    std::string error;
    auto f = AudioFile::open(dir.file("a.flac"), error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->rate(), 44100);
    EXPECT_EQ(f->frames(), 2000);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(f->read(5000, out), 2000);
    for (int i : {0, 17, 1999}) EXPECT_NEAR(out[0][size_t(i)], samples[size_t(i)], 1e-4) << i;
}

}  // namespace
}  // namespace ovik
