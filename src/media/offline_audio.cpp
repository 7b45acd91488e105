/*
 * Feeds an audio file through the AudioMeter without playing it, either printing one text line per
 * block or writing effect frames and meter values to a folder. musicFileSwitchBody() reads the
 * arguments and calls debugAudioFile(), which hands over to renderAudioFile() when both
 * environment values are present. Both modes run feedLoop() on a separate thread with an
 * artificial clock, so the results follow the position in the file and not the speed of the
 * machine.
 */
#include "media/offline_audio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "boards/key_map.h"
#include "boards/render_board.h"
#include "platform/audio/audio_file.h"
#include "platform/threads/thread_util.h"

namespace ovik {

namespace {

// The clock starts here and not at zero; subtract it to get seconds of audio analysed.
constexpr double kClockStart = 1000.0;

// An unset variable is absent, while one set to nothing is an empty string. The caller tests only
// for presence.
std::optional<std::string> envText(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Runs `fn` on a thread that renders like a player, and waits for it.
void onOfflineThread(const std::function<void()>& fn) {
    // Because of the join, fn may capture the caller's locals by reference, and the caller may
    // read them afterwards without a lock.
    std::thread worker([&fn] {
        platform::setCurrentThreadName("lights.offline");
        RenderContext::setBoard("offline");
        fn();
    });
    worker.join();
}

// The shared feeding loop: blocks of `block` frames mixed to mono, fed with
// the running clock, then the frame the meter hands a player for that clock.
// `each` gets the frame and the clock after the block.
void feedLoop(AudioMeter& meter, platform::AudioFile& file, int64_t block, double seconds,
              const std::function<void(const Music&, double)>& each) {
    double t = kClockStart;
    std::vector<std::vector<float>> chans;
    std::vector<float> mono;
    const int nch = file.channels();
    // Tested before each block, so the run can pass the limit by part of a block, and a limit of
    // zero or less reads nothing. The end of the file stops it earlier.
    while (seconds > t - kClockStart) {
        const int64_t n = file.read(block, chans);
        if (n <= 0) break;
        mono.assign(size_t(n), 0.0f);
        for (int64_t i = 0; i < n; ++i) {
            float s = 0;
            // Dividing by the channel count makes this an average: samples 1.0 and 0.0 give 0.5,
            // so more channels don't mean a louder signal.
            for (int c = 0; c < nch; ++c) s += chans[size_t(c)][size_t(i)] / float(nch);
            mono[size_t(i)] = s;
        }
        // The block is fed with the clock at its start and read back with the clock at its end.
        // Advancing by the frames actually read keeps a short last block exact.
        meter.feedOffline(mono, file.rate(), t);
        t += double(n) / file.rate();
        each(meter.read(t), t);
    }
}

std::string shortest(double v) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    // Whole numbers get a fraction, so 3 prints as "3.0"; text that already has a point or an
    // exponent is left as it is.
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// An effect's name as one file name: catalogue names are ours, but a name
// must never reach outside the folder.
std::string binName(const std::string& name) {
    // "a/b" becomes "a_b.bin". The names "." and ".." get an underscore in front.
    std::string s;
    for (char c : name) s += c == '/' ? '_' : c;
    if (s == "." || s == "..") s = "_" + s;
    return s + ".bin";
}

// Opens the file, or prints that it cannot (the reason on the error
// stream, for whoever runs the tool).
std::optional<platform::AudioFile> openOrSay(const std::string& path, std::ostream& out) {
    std::string error;
    std::optional<platform::AudioFile> file = platform::AudioFile::open(path, error);
    if (!file) {
        out << "读不了 " << path << "\n";
        std::cerr << "读不了 " << path << ": " << error << "\n";
    }
    return file;
}

}  // namespace

OfflineAudioEnv OfflineAudioEnv::fromProcess() {
    return {envText("OVIK_FX_RENDER"), envText("OVIK_FX_OUT")};
}

// Empty parts are dropped, so "a,,b," gives "a" and "b", and an empty list gives no names. Spaces
// are kept as part of a name.
std::vector<std::string> renderNames(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

bool debugAudioFile(AudioMeter& meter, const std::string& path, double seconds,
                    const OfflineAudioEnv& env, std::ostream& out) {
    // Both values are needed; with only one set, the text display runs. Rendering starts at the
    // beginning of the file and doesn't use the skip below.
    if (env.render && env.out) {
        return renderAudioFile(meter, path, seconds, renderNames(*env.render), *env.out,
                               ReactiveEffect::ambientAll(), KeyMap::k99(), out);
    }
    std::optional<platform::AudioFile> file = openOrSay(path, out);
    if (!file) return false;
    const double r = file->rate();
    // Ten blocks a second: 4410 frames at 44100 Hz. The minimum of 1 keeps a very low rate from
    // asking for empty blocks.
    const int64_t block = std::max<int64_t>(1, int64_t(std::floor(r / 10)));
    const int64_t skip = int64_t(std::floor(30 * r));
    // Only a file longer than 60 s starts 30 s in, so at least 30 s remain to analyse; a shorter
    // one plays from its beginning.
    if (file->frames() > 2 * skip) file->seek(skip);

    static const char* const kBars[] = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
    int64_t lastBeat = 0;
    int marked = 0;
    double analysed = 0;
    onOfflineThread([&] {
        feedLoop(meter, *file, block, seconds, [&](const Music& m, double t) {
            analysed = t - kClockStart;
            char head[32];
            std::snprintf(head, sizeof head, "%5.1fs ", t - kClockStart);
            std::string line = head;
            for (double v : m.bands) {
                // Maps 0..1 to the nine bars: 0.5 gives 4 and 1.0 gives 8. With a factor of 9, a
                // full band would land on 9, and the clamp covers values outside the range.
                const int i = std::clamp(int(std::floor(v * 8.99)), 0, 8);
                line += kBars[i];
            }
            char tail[96];
            std::snprintf(tail, sizeof tail, "  音量%.2f 低%.2f 高%.2f", m.level, m.bass, m.treble);
            line += tail;
            // beatN is a running count, so a change means a beat since the last line. Several
            // beats within one block are marked once.
            if (m.beatN != lastBeat) {
                line += "  ● 鼓点";
                ++marked;
            }
            lastBeat = m.beatN;
            out << line << "\n";
        });
    });
    // Whole seconds. The clock adds the blocks up in floating point, so 3 s
    // of tenths may come to 2.9999999: a millionth more before cutting.
    const long long whole = static_cast<long long>(std::floor(analysed + 1e-6));
    out << "共 " << marked << " 个鼓点 / " << whole << " 秒\n";
    return true;
}

bool renderAudioFile(AudioMeter& meter, const std::string& path, double seconds,
                     const std::vector<std::string>& names, const std::string& folder,
                     std::span<const ReactiveEffect> catalogue, const KeySlots& keys,
                     std::ostream& out) {
    // Stays false through every early return in the lambda and turns true only after the last file
    // is written.
    bool ok = false;
    onOfflineThread([&] {
        std::optional<platform::AudioFile> file = openOrSay(path, out);
        if (!file) return;
        const double r = file->rate();
        // Thirty blocks a second, so each effect gets about thirty frames per second of audio:
        // 1470 audio frames apart at 44100 Hz.
        const int64_t block = std::max<int64_t>(1, int64_t(std::floor(r / 30)));
        // Follows the order of the requested names, not of the catalogue. Unknown names are
        // skipped silently. The pointers refer into the catalogue, which must outlive the
        // rendering.
        std::vector<const ReactiveEffect*> effects;
        for (const std::string& name : names) {
            for (const ReactiveEffect& e : catalogue) {
                if (e.name == name) {
                    effects.push_back(&e);
                    break;
                }
            }
        }
        // A folder that already exists is not an error here.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            out << "写不了 " << folder << "\n";
            std::cerr << "写不了 " << folder << ": " << ec.message() << "\n";
            return;
        }

        std::string music = "t,beatN,level";
        for (int b = 0; b < Music::bandN; ++b) music += ",b" + std::to_string(b);
        music += "\n";
        // bins[i] collects the frames of effects[i]; the writing loop below relies on the shared
        // index.
        std::vector<std::string> bins(effects.size());
        double reached = 0;
        feedLoop(meter, *file, block, seconds, [&](const Music& m, double t) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.4f,%lld,%.4f,", t - kClockStart,
                          static_cast<long long>(m.beatN), m.level);
            music += buf;
            for (size_t b = 0; b < m.bands.size(); ++b) {
                std::snprintf(buf, sizeof buf, b ? ",%.4f" : "%.4f", m.bands[b]);
                music += buf;
            }
            music += "\n";
            for (size_t i = 0; i < effects.size(); ++i) {
                // Each pass adds one row to the music table and one frame to every bin, so frame n
                // belongs to data row n.
                const Frame f = effects[i]->render(t, {}, {}, 1.0, keys);
                bins[i].append(reinterpret_cast<const char*>(f.data()), f.size());
            }
            reached = t - kClockStart;
        });

        std::string keyLines;
        for (size_t i = 0; i < keys.size(); ++i) {
            const KeySlot& k = keys[i];
            // The line break goes before each line but the first, so the text ends without one.
            // The columns are slot, centre x, centre y, width and height.
            if (i) keyLines += "\n";
            keyLines += std::to_string(k.slot) + "," + shortest(k.rect.midX()) + "," +
                        shortest(k.rect.midY()) + "," + shortest(k.rect.w) + "," +
                        shortest(k.rect.h);
        }
        const std::filesystem::path dir(folder);
        // Every output is checked to its close: a full disk or a read-only
        // folder is a failed render, not a finished one.
        auto write = [&](const std::filesystem::path& p, const std::string& bytes) {
            std::ofstream f(p, std::ios::binary | std::ios::trunc);
            f.write(bytes.data(), std::streamsize(bytes.size()));
            f.close();
            if (f) return true;
            out << "写不了 " << p.string() << "\n";
            return false;
        };
        // The first failure stops the remaining writes, but files already written stay in the
        // folder.
        bool written = write(dir / "music.csv", music) && write(dir / "keys.csv", keyLines);
        for (size_t i = 0; written && i < effects.size(); ++i) {
            written = write(dir / binName(effects[i]->name), bins[i]);
        }
        if (!written) return;
        // Counts the effects found in the catalogue, which can be fewer than the names requested.
        out << "渲染 " << effects.size() << " 个效果," << static_cast<long long>(reached)
            << " 秒\n";
        ok = true;
    });
    return ok;
}

std::optional<double> musicFileSeconds(const std::vector<std::string>& args) {
    // The flag counts only when a path follows it. After "--music-file a.wav" the result is 10,
    // with "5" added it is 5, and with "5x" it is absent.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--music-file") continue;
        if (i + 2 >= args.size()) return 10;
        const std::string& s = args[i + 2];
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        // The end pointer must reach the end of the text, since strtod stops quietly at the first
        // character it can't use. Infinity and NaN are refused too.
        if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    }
    return 10;
}

// Returns the exit code: 0 for success, 1 for a failed run or failed output, 2 when the seconds
// aren't a number.
int musicFileSwitchBody(const std::vector<std::string>& args) {
    std::string path;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--music-file") {
            path = args[i + 1];
            break;
        }
    }
    const std::optional<double> seconds = musicFileSeconds(args);
    if (!seconds) {
        const auto at = std::find(args.begin(), args.end(), "--music-file");
        // The element at + 2 exists, because musicFileSeconds() reports absence only after reading
        // that argument.
        std::cerr << "--music-file 的秒数不是数字: " << *(at + 2) << std::endl;
        return 2;
    }
    const bool ok = debugAudioFile(AudioMeter::shared(), path, *seconds,
                                   OfflineAudioEnv::fromProcess(), std::cout);
    // Flushed before the stream is tested, so that an error in the buffered output still reaches
    // the exit code.
    std::cout.flush();
    return ok && std::cout ? 0 : 1;
}

}  // namespace ovik
