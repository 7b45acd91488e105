#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"

namespace ovik {

// Which ambient effects and GIF clips look like anything on a single-colour
// keyboard. Such a key shows one white level, so an effect that varies mostly
// in hue looks still there. Each effect and clip is scored once (how much the
// white level varies across keys and over time); the lights page of a
// single-colour board leaves out what scores below `threshold`. Scores are
// shared by every board and cached in the user defaults per program version
// and catalogue size, so later launches score only what is new.
class MonoFilter {
  public:
    // Entries scoring below this are hidden.
    static constexpr double threshold = 6.0;
    // Effects never scored and never hidden.
    static const std::set<std::string>& keep();
    // Stops the scoring workers after the effect each has at hand and waits
    // for them; none starts afterwards. Runs by itself when the application
    // goes; a process without one calls it before it exits.
    static void stopWorkers();

    // What the filter needs from the rest of the program.
    struct Hooks {
        // The program's version text; the build's when unset.
        std::function<std::string()> version;
        // Every effect that is not a key-press effect, in catalogue order
        // (ReactiveEffect.ambientAll).
        std::function<std::vector<ReactiveEffect>()> catalogue;
        // Starts a job off the main thread at low priority. Unset: a thread
        // of its own at utility priority.
        std::function<void(std::function<void()>)> background;
        // Runs work on the main thread. Unset: platform::dispatchMain.
        std::function<void(std::function<void()>)> main;
    };

    using Clip = std::shared_ptr<const Effect>;

    // The filter the lights pages use.
    static MonoFilter& shared();

    MonoFilter() = default;
    MonoFilter(const MonoFilter&) = delete;
    MonoFilter& operator=(const MonoFilter&) = delete;

    void setHooks(Hooks hooks);

    // The white level (0..255) a single-colour key shows for a colour: a luma
    // curve, but never below 35 % of the strongest channel so saturated
    // colours still light the key.
    static int level(uint8_t r, uint8_t g, uint8_t b);
    // How much the white level varies: the larger of the mean spread across
    // keys (per frame) and the mean spread over time (per key), as population
    // standard deviations. 0 without frames or keys. A key whose bytes lie
    // past a frame's end counts as dark.
    static double score(const std::vector<Frame>& frames, const KeySlots& keys);
    // The 40 frames an effect is scored on: 0.1 s apart from t = 1 000 000,
    // speed 1, no presses, no transform.
    static std::vector<Frame> render(const ReactiveEffect& effect, const KeySlots& keys);
    // The frames a clip is scored on: all of them up to 59, else every
    // (n / 60)-th.
    static std::vector<Frame> clipFrames(const Effect& clip, const KeySlots& keys);
    // "gif:" + name + ":" + the size of the clip's file in bytes (0 when it
    // cannot be read), so a replaced file is scored again.
    static std::string gifKey(const Effect& clip);

    // The effects that are scored: ambient, neither music nor screen, not kept.
    std::vector<ReactiveEffect> candidates() const;
    // "lights.monoScores." + version + "." + catalogue size.
    std::string cacheKey() const;

    // True when the entry has a score and it is below the threshold; false
    // while it has none.
    bool hidden(const std::string& reactiveName) const;
    bool hidden(const Effect& gif) const;

    // Loads the cached scores and, when effects or `gifs` lack one and no job
    // runs, starts one job that scores them with this board's keys and option
    // prefix; `done` runs on the main thread after the job stored its results.
    // Nothing happens (and `done` never runs) when all is scored or a job
    // already runs. Main thread.
    void prepare(const std::string& prefix, const KeySlots& keys, const std::vector<Clip>& gifs,
                 std::function<void()> done);
    void prepare(const Board& board, const std::vector<Clip>& gifs, std::function<void()> done) {
        prepare(board.prefix, board.keys, gifs, std::move(done));
    }

    // Whether a scoring job is under way.
    bool busy() const;

  private:
    enum class Job { idle, running };  // at most one job at a time

    Hooks hooksCopy() const;
    bool hasScore(const std::string& key) const;
    void runJob(const std::string& prefix, const KeySlots& keys,
                const std::vector<ReactiveEffect>& effects, const std::vector<Clip>& clips,
                const std::string& cacheKey, const Hooks& hooks, std::function<void()> done);

    mutable std::mutex lock_;  // guards scores_, job_ and hooks_
    std::map<std::string, double> scores_;
    Job job_ = Job::idle;
    Hooks hooks_;
};

}  // namespace ovik
