#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/calibration.h"
#include "boards/frame_link.h"
#include "calibrate/calib_file.h"
#include "platform/threads/clock.h"

namespace ovik {

// The walk of the calibration window, without the window: which LED slot is
// asked, what was answered for each, the texts the window shows, the LED frame
// it sends, and writing the result to the board's calibration file.
//
// The walk lights one slot after the other; each answer (a key's HID usage,
// -1 for a lit key that sends nothing, or a skip) moves one slot on. Main
// thread only; the Save it hands out runs anywhere.
class CalibModel {
  public:
    // Usages that may be recorded for several slots: a long key can carry
    // several LEDs.
    static const std::set<int64_t>& longKeys();
    // `count` LED slots of the board `boardId` (display title `title`), with
    // what its family declares about its calibration (the walk starts at
    // its first slot); the clock decides the quiet time after each answer.
    CalibModel(std::string boardId, std::string title, int64_t count,
               Calibration::Traits traits, const platform::Clock& clock);

    // Why the board's file is there but cannot be used, none when it can
    // or there is none: a read of the file, for the window's file work (any
    // thread; the model is not touched).
    std::optional<std::string> earlierProblem() const;
    // Names that file where its replacement is made, unless the walk said
    // something since.
    void noteEarlier(const std::optional<std::string>& why);

    // --- Answers. Each returns true when it ended the walk (the last slot was
    // answered): the window then finishes.
    // A key went down; `code` is its HID usage, 0 when it was not recognised.
    bool keyDown(int64_t code, bool autoRepeat);
    // A key went up.
    void keyUp(int64_t code);
    // A modifier key changed state: the first change is its press, the next
    // its release.
    bool modifierChanged(int64_t code);
    bool skip();
    bool noCode();
    // One of the F1 to F12 buttons; `usage` is 58 to 69.
    bool fkey(int64_t usage);
    // Back to the last answered slot, forgetting its answer.
    void back();

    // --- Finishing.
    enum class Finish {
        alreadyDone,  // the file was written before, or its write is on its way; nothing happens
        tooFew,       // fewer than kMinKeys codes; the window asks whether to quit unsaved
        saving,       // the write is handed out (beginFinish); the walk takes no answer until it ends
        saved,        // the file is written and reads back as recorded
        failed,       // it could not be written (lastWrite() says why); the walk stays
    };
    static constexpr int kMinKeys = 10;

    // One write of the walk's result: the file, what goes in it, and the
    // check that what the boards read at the next launch is what was
    // measured. Owns copies only, so it runs on any thread.
    struct Save {
        std::filesystem::path path;
        CalibFile::Contents contents;
        // Where an earlier save that failed kept the damaged file.
        std::optional<std::filesystem::path> kept;
        // The board's declared rules for reading the file back.
        Calibration::Traits traits;
        // Writes the file atomically, reads it back, and logs the outcome.
        [[nodiscard]] CalibFile::Result run() const;
    };
    // With enough codes starts the save, stamped with `time` ("yyyy-MM-dd
    // HH:mm"): answers saving and fills `save`, which the caller runs off
    // the GUI thread and hands back to endFinish(). Until then the walk
    // takes no answer and a second call answers alreadyDone.
    Finish beginFinish(const std::string& time, Save& save);
    // The outcome of the save beginFinish() handed out: saved or failed.
    Finish endFinish(const CalibFile::Result& written);
    // Both in place, for callers that may write where they are.
    Finish finish(const std::string& time);
    bool saving() const { return saving_; }
    const CalibFile::Result& lastWrite() const { return lastWrite_; }
    // Where the result goes.
    std::filesystem::path file() const;

    // --- What the window shows and sends.
    // "第 3 / 104 个灯位    已校准 2 个键"
    std::string progressText() const;
    const std::string& info() const { return info_; }
    // count × 3 bytes: answered slots dim blue, the asked slot white.
    Frame frame() const;

    const std::string& boardId() const { return id_; }
    const std::string& title() const { return title_; }
    int64_t count() const { return count_; }
    int64_t first() const { return first_; }
    int64_t slot() const { return slot_; }
    const Calibration::Map& map() const { return map_; }
    const std::vector<int64_t>& history() const { return history_; }
    bool done() const { return done_; }
    // Recorded usages (codes of at least 1; -1 entries do not count).
    int64_t keysRecorded() const;

  private:
    bool press(int64_t code);
    bool record(int64_t code);
    bool isRecorded(int64_t code) const;

    const std::string id_;
    const std::string title_;
    const Calibration::Traits traits_;
    const int64_t count_;
    const int64_t first_;
    const platform::Clock& clock_;
    Calibration::Map map_;
    std::vector<int64_t> history_;
    int64_t slot_;
    std::set<int64_t> down_;
    double quietUntil_ = -1e300;
    bool done_ = false;
    bool saving_ = false;
    std::string info_;
    CalibFile::Result lastWrite_;
};

}  // namespace ovik
