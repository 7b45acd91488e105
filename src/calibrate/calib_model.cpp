/*
 * Turns key presses and button clicks into a map from LED slot to key code, then hands that map
 * over to be saved. Typed keys pass the quiet time and duplicate checks in press(); every accepted
 * answer ends in record(), which alone moves the walk forward. Saving has two halves,
 * beginFinish() and endFinish(), with Save::run() between them working on copies. saving_ blocks
 * answers and steps back from the first half until the second.
 */
#include "calibrate/calib_model.h"

#include <algorithm>

#include "log/lights_log.h"

namespace ovik {

namespace {

// Presses this soon after an answer are bounces or a key still going down.
constexpr double kQuiet = 0.25;

}  // namespace

const std::set<int64_t>& CalibModel::longKeys() {
    static const std::set<int64_t> keys = {44, 40, 42, 43, 49, 57, 225, 229, 224, 228};
    return keys;
}

// The first slot is clamped to 0..count, so with a count of 0 the walk starts at its end and
// record() takes nothing. The clock is kept by reference and must outlive the model.
CalibModel::CalibModel(std::string boardId, std::string title, int64_t count,
                       Calibration::Traits traits, const platform::Clock& clock)
    : id_(std::move(boardId)),
      title_(std::move(title)),
      traits_(std::move(traits)),
      count_(std::max<int64_t>(count, 0)),
      first_(std::clamp<int64_t>(traits_.firstSlot, 0, std::max<int64_t>(count, 0))),
      clock_(clock),
      slot_(first_) {}

std::optional<std::string> CalibModel::earlierProblem() const {
    return Calibration::problem(id_, traits_);
}

void CalibModel::noteEarlier(const std::optional<std::string>& why) {
    // A board file that is there but no calibration is named where the user
    // makes its replacement; the new one keeps a copy of it. What the walk
    // said since stays: the save names the copy all the same.
    if (!why || !info_.empty()) return;
    info_ = "原来的校准文件 " + file().string() + " 读不出来（" + *why +
            "），现在按默认的来；这次校准存好时会把它另存一份";
}

std::filesystem::path CalibModel::file() const {
    return Calibration::url(id_);
}

// Counts slots, not distinct keys: a space bar answered on three slots adds 3 towards kMinKeys.
int64_t CalibModel::keysRecorded() const {
    return std::count_if(map_.begin(), map_.end(), [](const auto& e) { return e.second >= 1; });
}

bool CalibModel::isRecorded(int64_t code) const {
    return std::any_of(map_.begin(), map_.end(),
                       [code](const auto& e) { return e.second == code; });
}

bool CalibModel::keyDown(int64_t code, bool autoRepeat) {
    // A held long key would otherwise pass the duplicate check and answer slot after slot by
    // auto-repeat.
    if (autoRepeat || saving_) return false;
    if (code == 0) {
        info_ = "这个键认不出来，可以点「亮了但按不出」";
        return false;
    }
    return press(code);
}

void CalibModel::keyUp(int64_t code) {
    down_.erase(code);
}

bool CalibModel::modifierChanged(int64_t code) {
    if (code < 1) return false;
    // Modifiers report changes, not presses: a held one going away is its
    // release.
    if (down_.erase(code) > 0) return false;
    // Noted before press() can refuse it, so the next change still counts as the release.
    down_.insert(code);
    return press(code);
}

bool CalibModel::press(int64_t code) {
    // After an answer at 10.00 s, presses before 10.25 s are dropped. The buttons call record()
    // without this wait.
    if (saving_ || clock_.now() < quietUntil_) return false;
    if (isRecorded(code) && !longKeys().count(code)) {
        info_ = "这个键已经校准过了，请按亮着的那个键";
        return false;
    }
    return record(code);
}

bool CalibModel::skip() {
    return record(0);
}

bool CalibModel::noCode() {
    return record(-1);
}

bool CalibModel::fkey(int64_t usage) {
    if (saving_) return false;
    if (isRecorded(usage)) {
        // Usage 58 gives F1, 69 gives F12.
        info_ = "F" + std::to_string(usage - 57) + " 已经校准过了";
        return false;
    }
    return record(usage);
}

bool CalibModel::record(int64_t code) {
    // What is being saved is what the window shows.
    if (saving_ || slot_ >= count_) return false;
    // A skipped slot has no map entry, while -1 is stored, so that slot is tinted and saved.
    if (code != 0) {
        map_[slot_] = code;
    } else {
        map_.erase(slot_);
    }
    // Skipped slots are noted too, so back() can return to them.
    history_.push_back(slot_);
    ++slot_;
    quietUntil_ = clock_.now() + kQuiet;
    if (code == 0) {
        info_ = "已跳过";
    } else if (code == -1) {
        info_ = "记为「亮了但按不出」";
    } else {
        info_ = "记下键码 " + std::to_string(code);
    }
    return slot_ >= count_;
}

void CalibModel::back() {
    if (saving_ || history_.empty()) return;
    slot_ = history_.back();
    history_.pop_back();
    map_.erase(slot_);
    info_ = "已回到上一个";
}

CalibModel::Finish CalibModel::beginFinish(const std::string& time, Save& save) {
    if (done_ || saving_) return Finish::alreadyDone;
    if (keysRecorded() < kMinKeys) return Finish::tooFew;
    save = Save{file(), {id_, title_, time, map_}, std::nullopt, traits_};
    // Carries the copy made by a failed save into the retry, so the damaged file is not copied
    // twice.
    if (!lastWrite_.keptAside.empty()) save.kept = lastWrite_.keptAside;
    saving_ = true;
    info_ = "正在保存校准结果…";
    return Finish::saving;
}

CalibFile::Result CalibModel::Save::run() const {
    const std::string& id = contents.board;
    CalibFile::Result r = CalibFile::write(path, contents, kept);
    // The read-back runs only after a successful write and compares the whole map, -1 entries
    // included.
    if (r && Calibration::load(id, traits) != contents.slotCodes) {
        // Written, but what the boards will read at the next launch is not
        // what was measured: as good as not saved.
        r.ok = false;
        r.error = "写好的 " + path.string() + " 读回来和校准结果不一致";
    }
    if (!r.keptAside.empty() && (!kept || *kept != r.keptAside)) {
        LightsLog::write("[校准] " + id + " 原来的校准文件已损坏,移到 " + r.keptAside);
    }
    if (!r) {
        LightsLog::write("[校准] " + id + " 保存失败: " + r.error);
    } else {
        LightsLog::write("[校准] " + id + " 存好 " + std::to_string(contents.slotCodes.size()) +
                         " 个灯位 → " + path.string());
    }
    return r;
}

CalibModel::Finish CalibModel::endFinish(const CalibFile::Result& written) {
    // Cleared on failure too; done_ then stays false, so answers and another beginFinish() are
    // accepted.
    saving_ = false;
    lastWrite_ = written;
    if (!lastWrite_) {
        info_ = "保存失败：" + lastWrite_.error;
        return Finish::failed;
    }
    done_ = true;
    info_ = "校准结果已保存";
    return Finish::saved;
}

CalibModel::Finish CalibModel::finish(const std::string& time) {
    Save save;
    const Finish begun = beginFinish(time, save);
    if (begun != Finish::saving) return begun;
    return endFinish(save.run());
}

std::string CalibModel::progressText() const {
    return "第 " + std::to_string(slot_ - first_ + 1) + " / " + std::to_string(count_ - first_) +
           " 个灯位    已校准 " + std::to_string(keysRecorded()) + " 个键";
}

Frame CalibModel::frame() const {
    Frame f(static_cast<size_t>(count_) * 3, 0);
    for (const auto& [slot, code] : map_) {
        // Three bytes per slot: slot 5 owns bytes 15 to 17, and 17 is its blue.
        if (slot >= 0 && slot < count_) f[static_cast<size_t>(slot) * 3 + 2] = 50;
    }
    // Once the last slot is answered slot_ equals count_, and writing there would run past the
    // frame.
    if (slot_ < count_) {
        const size_t at = static_cast<size_t>(slot_) * 3;
        f[at] = f[at + 1] = f[at + 2] = 255;
    }
    return f;
}

}  // namespace ovik
