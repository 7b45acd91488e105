// The single-colour board filter: white levels, scores and the background
// scoring with its cache.
#include <gtest/gtest.h>

#include <QVariantMap>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/lights_log.h"
#include "effects/render_context.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "player/mono_filter.h"

namespace ovik {
namespace {

KeySlot key(int64_t slot, int64_t code = 0) {
    KeySlot k;
    k.slot = slot;
    k.code = code;
    return k;
}

using Rgb8 = std::array<uint8_t, 3>;

// Slots that are not listed stay black. A slot's colour goes to bytes slot * 3 to slot * 3 + 2, so
// slot 2 fills bytes 6, 7 and 8. The index is not checked: each key's slot must be 0 or more and
// lie within kFrameBytes.
Frame paint(const KeySlots& keys, const std::function<Rgb8(int64_t slot)>& colour) {
    Frame f(kFrameBytes, 0);
    for (const KeySlot& k : keys) {
        const Rgb8 c = colour(k.slot);
        for (size_t i = 0; i < 3; ++i) f[static_cast<size_t>(k.slot) * 3 + i] = c[i];
    }
    return f;
}

// Four slots from 0 up, so a colour chosen by odd and even slot splits the keys two and two, and
// the spread is half the difference of the two levels.
KeySlots fourKeys() {
    return {key(0), key(1), key(2), key(3)};
}

TEST(ShapingMonoFilter, WhiteLevels) {
    struct Case {
        Rgb8 c;
        int level;
    };
    // Mid grey follows the curve: 255 * (128/255 * 1.15)^0.8 = 164.3. White would come to about
    // 285 and is held at 255. Pure blue reaches only about 35 on the curve, so like red it takes
    // the 35 % floor of its strongest channel.
    const Case cases[] = {
        {{0, 0, 0}, 0},
        {{255, 255, 255}, 255},
        // Luma curve 82.6 loses to 35 % of 255 = 89.25.
        {{255, 0, 0}, 89},
        {{0, 0, 255}, 89},
        {{0, 255, 0}, 218},  // 255 * (0.7152 * 1.15)^0.8 = 218.09
        {{128, 128, 128}, 164},
        {{5, 5, 5}, 12},  // 255 * (5/255 * 1.15)^0.8 = 12.28
    };
    for (const Case& c : cases) {
        // The casts to int make a failure print numbers; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(MonoFilter::level(c.c[0], c.c[1], c.c[2]), c.level)
            << int(c.c[0]) << "," << int(c.c[1]) << "," << int(c.c[2]);
    }
}

TEST(ShapingMonoFilter, ScoreIsTheLargerSpread) {
    const KeySlots two{key(0), key(1)};
    // Frames of six bytes hold just the two slots of `two`. Levels 255 and 0 have a mean of 127.5
    // and lie 127.5 away from it, which is the score most cases expect. Red and blue both give
    // level 89, so their difference in hue counts for nothing.
    const Frame whiteBlack{255, 255, 255, 0, 0, 0};
    const Frame blackWhite{0, 0, 0, 255, 255, 255};
    const Frame redBlue{255, 0, 0, 0, 0, 255};
    const Frame white2{255, 255, 255, 255, 255, 255};
    const Frame black2(6, 0);
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        KeySlots keys;
        double score;
    };
    const Case cases[] = {
        {"no frames", {}, two, 0},
        {"no keys", {whiteBlack}, {}, 0},
        {"across keys, one frame", {whiteBlack}, two, 127.5},
        {"hue only", {redBlue, redBlue}, two, 0},
        // Each frame spreads 127.5 across keys; each key over time too.
        {"both", {whiteBlack, blackWhite}, two, 127.5},
        // No spread across keys; each key 0 and 255 over time.
        {"over time", {white2, black2}, two, 127.5},
        // Slot 5 lies past the frame: level 0 against 255.
        {"key past the frame", {white2}, {key(0), key(5)}, 127.5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(MonoFilter::score(c.frames, c.keys), c.score) << c.what;
    }
}

TEST(ShapingMonoFilter, RenderUses40FramesATenthApartPreferringRenderT) {
    std::vector<double> times;
    ReactiveEffect e;
    // Both callbacks are set, so a call to this one shows that the wrong one was chosen.
    e.render = [](double, const Presses&, const HeldSlots&, double, const KeySlots&) {
        ADD_FAILURE() << "renderT comes first";
        return Frame{};
    };
    e.renderT = [&](double t, double speed, const KeySlots&, const Transform& tr) {
        times.push_back(t);
        EXPECT_EQ(speed, 1.0);
        EXPECT_EQ(tr, Transform{});
        return Frame(kFrameBytes, 1);
    };
    const auto frames = MonoFilter::render(e, fourKeys());
    // Stops the test here on a wrong count, since times[39] below would otherwise read past the
    // end.
    ASSERT_EQ(frames.size(), 40u);
    ASSERT_EQ(times.size(), 40u);
    EXPECT_DOUBLE_EQ(times[0], 1'000'000);
    // The first frame is at offset 0, so the 40th is 39 * 0.1 = 3.9 s after it.
    EXPECT_DOUBLE_EQ(times[39], 1'000'000 + 3.9);

    // With no renderT set, render is used instead, with no presses and no held keys, for the same
    // 40 frames.
    ReactiveEffect plain;
    int calls = 0;
    plain.render = [&](double, const Presses& p, const HeldSlots& h, double speed,
                       const KeySlots&) {
        ++calls;
        EXPECT_TRUE(p.empty());
        EXPECT_TRUE(h.empty());
        EXPECT_EQ(speed, 1.0);
        return Frame(kFrameBytes, 1);
    };
    EXPECT_EQ(MonoFilter::render(plain, fourKeys()).size(), 40u);
    EXPECT_EQ(calls, 40);
}

// Frame i is filled with the byte i % 256, so the first byte of a frame tells which frame of the
// clip it was. `samples`, if given, counts how often the frames are asked for; the clip keeps the
// pointer, so the counter must outlive its last sampling.
std::shared_ptr<const Effect> clipOf(const std::string& name, const std::string& url, int n,
                                     int* samples = nullptr) {
    return std::make_shared<Effect>(
        name, url, n, std::vector<double>(static_cast<size_t>(n), 0.1),
        [n, samples](const Transform&, const KeySlots&, bool onlyFirst) {
            // Scoring needs the spread over time, so the first frame alone would not do.
            EXPECT_FALSE(onlyFirst);
            if (samples) ++*samples;
            std::vector<Frame> frames;
            for (int i = 0; i < n; ++i) frames.push_back(Frame(kFrameBytes, uint8_t(i % 256)));
            return frames;
        });
}

TEST(ShapingMonoFilter, ClipFramesAreThinnedToAboutSixty) {
    struct Case {
        int n;
        size_t count;
        int stride;
    };
    // The counts fit a stride of n / 60 in whole numbers, but at least 1. So 119 frames are all
    // kept, 120 give every second one, and 200 / 60 = 3 keeps frames 0, 3, ... 198, which is 67.
    const Case cases[] = {{1, 1, 1},     {59, 59, 1},  {60, 60, 1},
                          {119, 119, 1}, {120, 60, 2}, {200, 67, 3}};
    for (const Case& c : cases) {
        const auto frames = MonoFilter::clipFrames(*clipOf("c", "", c.n), fourKeys());
        ASSERT_EQ(frames.size(), c.count) << c.n;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i][0], uint8_t(i * c.stride)) << c.n << " frame " << i;
        }
    }
}

TEST(ShapingMonoFilter, GifKeyCarriesTheFileSize) {
    const auto path = platform::dataDir() / "mono-clip.gif";
    {
        // The inner block closes the stream, so all 12 bytes are in the file before its size is
        // read.
        std::ofstream out(path, std::ios::binary);
        out << "GIF89a-12345";
    }
    EXPECT_EQ(MonoFilter::gifKey(*clipOf("波浪", path.string(), 1)), "gif:波浪:12");
    EXPECT_EQ(MonoFilter::gifKey(*clipOf("波浪", "file://" + path.string(), 1)), "gif:波浪:12");
    EXPECT_EQ(MonoFilter::gifKey(*clipOf("波浪", path.string() + ".missing", 1)), "gif:波浪:0");
    std::filesystem::remove(path);
}

// A catalogue and hooks that run jobs and main-thread work only when the
// test says so.
class MonoPrepareTest : public testing::Test {
  protected:
    void SetUp() override {
        logPath_ = platform::dataDir() / "mono-test.log";
        // A log left by an earlier test would otherwise be read along with this one's lines.
        std::filesystem::remove(logPath_);
        LightsLog::setPathForTesting(logPath_);
        clipPath_ = platform::dataDir() / "mono-a.gif";
        // Five bytes, which is the 5 at the end of this clip's cache key. The temporary stream
        // closes at the end of the statement.
        std::ofstream(clipPath_, std::ios::binary) << "12345";

        // None of these colours changes with time, so an entry's score comes from the spread
        // across its keys alone. Here each key has level 89 and the score is 0.
        add("平", true, false, false, [](int64_t) { return Rgb8{255, 0, 0}; });
        add("色相", true, false, false, [](int64_t s) {
            return s % 2 ? Rgb8{255, 0, 0} : Rgb8{0, 0, 255};
        });
        add("闪", true, false, false, [](int64_t s) {
            return s == 0 ? Rgb8{255, 255, 255} : Rgb8{0, 0, 0};
        });
        // Levels 12, 0, 12, 0: a spread of exactly 6.
        add("边界", true, false, false, [](int64_t s) {
            return s % 2 ? Rgb8{0, 0, 0} : Rgb8{5, 5, 5};
        });
        // This and the next three are as flat as the first entry and would be hidden if they were
        // scored. They are not candidates: this one by its name, as its flags match the first
        // entry's, the others for being music, screen or not ambient.
        add("纯白", true, false, false, [](int64_t) { return Rgb8{255, 0, 0}; });
        add("律动", true, true, false, [](int64_t) { return Rgb8{255, 0, 0}; });
        add("屏幕", true, false, true, [](int64_t) { return Rgb8{255, 0, 0}; });
        add("按键", false, false, false, [](int64_t) { return Rgb8{255, 0, 0}; });
    }
    void TearDown() override {
        LightsLog::setPathForTesting({});
        // The cached scores would otherwise reach the next test, whose prepare would then find
        // nothing to score.
        platform::settings().remove(cacheKey());
        std::filesystem::remove(clipPath_);
    }

    void add(const std::string& name, bool ambient, bool music, bool screen,
             std::function<Rgb8(int64_t)> colour) {
        ReactiveEffect e;
        e.name = name;
        e.ambient = ambient;
        e.music = music;
        e.screen = screen;
        e.render = [this, name, colour](double, const Presses&, const HeldSlots&, double,
                                        const KeySlots& keys) {
            ++renders_[name];
            // Notes the option prefix in force during the render, so a test can tell whether the
            // job ran under the board's own prefix.
            prefixes_.insert(RenderContext::optPrefix().value_or("<none>"));
            return paint(keys, colour);
        };
        catalogue_.push_back(std::move(e));
    }

    // The hooks hold `this`, and the queued work runs only in runAll(). A test can therefore look
    // at the filter between prepare and the end of its job.
    MonoFilter::Hooks hooks() {
        MonoFilter::Hooks h;
        h.version = [] { return "1.2"; };
        h.catalogue = [this] { return catalogue_; };
        h.background = [this](std::function<void()> job) { jobs_.push_back(std::move(job)); };
        h.main = [this](std::function<void()> fn) { mains_.push_back(std::move(fn)); };
        return h;
    }
    // The 1.2 in the key is what the version hook returns, so the two must be changed together.
    static std::string cacheKey() { return "lights.monoScores.1.2.8"; }

    // Background jobs run first because they queue the main-thread work that follows. Each queue
    // is moved out before its loop, so work added meanwhile cannot disturb the iteration and waits
    // for the next call.
    void runAll() {
        auto jobs = std::move(jobs_);
        jobs_.clear();
        for (auto& j : jobs) j();
        auto mains = std::move(mains_);
        mains_.clear();
        for (auto& m : mains) m();
    }

    std::string readLog() {
        // Lines not yet written out would be missing from the file without this.
        LightsLog::flush();
        std::ifstream in(logPath_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path logPath_, clipPath_;
    std::vector<ReactiveEffect> catalogue_;
    std::map<std::string, int> renders_;
    std::set<std::string> prefixes_;
    std::vector<std::function<void()>> jobs_, mains_;
};

TEST_F(MonoPrepareTest, ScoresInOneBackgroundJobAndHidesFlatEntries) {
    MonoFilter m;
    m.setHooks(hooks());
    EXPECT_EQ(m.cacheKey(), cacheKey());
    std::vector<std::string> names;
    for (const auto& e : m.candidates()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"平", "色相", "闪", "边界"}));

    const auto clip = clipOf("流光", clipPath_.string(), 2);
    int done1 = 0, done2 = 0;
    EXPECT_FALSE(m.hidden("平"));
    m.prepare("lights.monoA.", fourKeys(), {clip}, [&] { ++done1; });
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_TRUE(m.busy());
    // Nothing is hidden until the job has stored its results.
    EXPECT_FALSE(m.hidden("平"));
    // A second prepare while the job runs does nothing, and its done never runs.
    m.prepare("lights.monoA.", fourKeys(), {clip}, [&] { ++done2; });
    EXPECT_EQ(jobs_.size(), 1u);

    runAll();
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(done1, 1);
    EXPECT_EQ(done2, 0);
    EXPECT_EQ(prefixes_, (std::set<std::string>{"lights.monoA."}));
    // One render for each of the 40 sampled frames.
    EXPECT_EQ(renders_["平"], 40);
    // count() is used because renders_[name] would insert the entry it looks for.
    EXPECT_EQ(renders_.count("纯白"), 0u);
    EXPECT_EQ(renders_.count("律动"), 0u);

    EXPECT_TRUE(m.hidden("平"));
    EXPECT_TRUE(m.hidden("色相"));  // red and blue show the same white
    EXPECT_FALSE(m.hidden("闪"));
    EXPECT_FALSE(m.hidden("边界"));  // exactly 6.0 stays listed
    EXPECT_FALSE(m.hidden("纯白"));
    EXPECT_FALSE(m.hidden("律动"));
    // Frames of 0s and 1s: each key's level goes 0, 3 (a spread of 1.5).
    EXPECT_TRUE(m.hidden(*clip));

    const QVariantMap cached = platform::settings().value(cacheKey()).toMap();
    // The four candidates and the clip.
    EXPECT_EQ(cached.size(), 5);
    EXPECT_DOUBLE_EQ(cached.value(QStringLiteral("边界")).toDouble(), 6.0);
    EXPECT_TRUE(cached.contains(QStringLiteral("gif:流光:5")));

    const std::string log = readLog();
    // Of the five scored entries, two reach 6 and stay listed; the other three are named with
    // their scores.
    EXPECT_NE(log.find("  [mono] 算了 5 项,白光键盘上不列 3 项:gif:流光:5 1.5、平 0.0、色相 0.0\n"),
              std::string::npos)
        << log;

    // Everything is scored: no job, no done.
    m.prepare("lights.monoA.", fourKeys(), {clip}, [&] { ++done1; });
    EXPECT_TRUE(jobs_.empty());
    // Runs whatever the second prepare might have queued for the main thread, so an unwanted done
    // would show in the count.
    runAll();
    EXPECT_EQ(done1, 1);
}

TEST_F(MonoPrepareTest, ALaterLaunchStartsFromTheCache) {
    {
        // The first filter is gone before the next one starts, so only the settings carry the
        // scores over.
        MonoFilter first;
        first.setHooks(hooks());
        first.prepare("lights.monoA.", fourKeys(), {}, nullptr);
        runAll();
    }
    renders_.clear();
    MonoFilter next;
    next.setHooks(hooks());
    EXPECT_FALSE(next.hidden("平"));  // not loaded before prepare
    int done = 0;
    next.prepare("lights.monoA.", fourKeys(), {}, [&] { ++done; });
    EXPECT_TRUE(jobs_.empty());
    EXPECT_TRUE(renders_.empty());
    EXPECT_TRUE(next.hidden("平"));
    EXPECT_FALSE(next.hidden("闪"));
}

TEST_F(MonoPrepareTest, ScoresInMemoryWinOverTheCache) {
    MonoFilter m;
    m.setHooks(hooks());
    m.prepare("lights.monoA.", fourKeys(), {}, nullptr);
    runAll();
    QVariantMap changed = platform::settings().value(cacheKey()).toMap();
    // A score of 100 would list the entry again if the cache replaced the 0 held in memory.
    changed.insert(QStringLiteral("平"), 100.0);
    platform::settings().setValue(cacheKey(), changed);
    m.prepare("lights.monoA.", fourKeys(), {}, nullptr);
    EXPECT_TRUE(m.hidden("平"));
}

TEST_F(MonoPrepareTest, ACacheOfTheWrongShapeIsIgnored) {
    QVariantMap bad;
    bad.insert(QStringLiteral("平"), 0.0);
    // One value that is not a number spoils the whole cache, the valid 0.0 beside it included.
    bad.insert(QStringLiteral("闪"), QStringLiteral("high"));
    platform::settings().setValue(cacheKey(), bad);
    MonoFilter m;
    m.setHooks(hooks());
    m.prepare("lights.monoA.", fourKeys(), {}, nullptr);
    // A job is due in any case, as two candidates are not in the cache at all. What shows that the
    // cache was dropped is the rendering of 平, which had a valid score there.
    ASSERT_EQ(jobs_.size(), 1u);
    runAll();
    EXPECT_EQ(renders_["平"], 40);  // scored again: the whole cache was dropped
}

TEST_F(MonoPrepareTest, ASecondBoardScoresOnlyItsOwnNewClips) {
    MonoFilter m;
    m.setHooks(hooks());
    int samplesA = 0, samplesB = 0;
    const auto a = clipOf("流光", clipPath_.string(), 2, &samplesA);
    m.prepare("lights.monoA.", fourKeys(), {a}, nullptr);
    runAll();
    // Cleared so that only what the second prepare renders is seen below.
    renders_.clear();
    prefixes_.clear();

    // The file does not exist, which puts size 0 in the key but does not keep the clip from being
    // scored.
    const auto b = clipOf("星空", clipPath_.string() + ".missing", 3, &samplesB);
    m.prepare("lights.monoB.", fourKeys(), {a, b}, nullptr);
    ASSERT_EQ(jobs_.size(), 1u);
    runAll();
    EXPECT_TRUE(renders_.empty());
    // Still the one sampling of the first prepare: the score belongs to the clip's key, not to the
    // board.
    EXPECT_EQ(samplesA, 1);
    EXPECT_EQ(samplesB, 1);
    // Frames of 0s, 1s and 2s give levels 0, 3 and 6, a spread well below the 6 needed to stay
    // listed.
    EXPECT_TRUE(m.hidden(*b));
}

}  // namespace
}  // namespace ovik
