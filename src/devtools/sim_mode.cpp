#include "devtools/sim_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "app/state_file.h"
#include "log/lights_log.h"
#include "lights/lights.h"
#include "platform/threads/main_queue.h"
#include "platform/files/runtime_dir.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

// The state file is rewritten every two seconds while the boards play, mostly
// long lists of small numbers: it is written out by hand, in the layout a
// compact QJsonDocument gives (keys in order), which took about a million
// instructions a write for one keyboard.
void appendJsonString(std::string& out, const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

template <typename T>
void appendNumbers(std::string& out, const std::vector<T>& values) {
    // Most of the file is bytes: their texts are looked up.
    static const auto bytes = [] {
        std::array<std::array<char, 4>, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const auto r = std::to_chars(t[size_t(v)].data(), t[size_t(v)].data() + 3, v);
            t[size_t(v)][3] = char(r.ptr - t[size_t(v)].data());
        }
        return t;
    }();
    out += '[';
    char buf[24];
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        const int64_t v = static_cast<int64_t>(values[i]);
        if (v >= 0 && v < 256) {
            const auto& text = bytes[size_t(v)];
            out.append(text.data(), size_t(text[3]));
            continue;
        }
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    }
    out += ']';
}

// What the state file shows of a lights controller's player.
SimMode::PlayerView viewOf(const Lights& l) {
    SimMode::PlayerView v;
    v.lastSent = l.player->state().lastSent();
    v.keySlots.reserve(l.board->keys.size());
    for (const KeySlot& k : l.board->keys) v.keySlots.push_back(k.slot);
    return v;
}

}  // namespace

// One board's write that is to fail (OVIK_SIM_FAIL). The gate of each of its
// devices takes the lock for every write until it is over; under it only the
// board's and the devices' own state is looked at or changed, never waited
// on, and the main thread takes it only to end it.
struct SimMode::FailOnce {
    std::string id;
    const sim::SimBoard* board = nullptr;
    std::vector<std::weak_ptr<platform::SimDevice>> devices;
    std::mutex mu;
    bool over = false;  // the write failed, or none will; guarded by mu
    // `over` as the gates look at it first, without the lock.
    std::atomic<bool> done{false};

    // The gate: the first write once the board showed its frames fails, and
    // from then on the board's devices cannot be opened.
    platform::HidResult decide() {
        if (done.load(std::memory_order_acquire)) return platform::HidResult::ok;
        {
            std::lock_guard g(mu);
            if (over || board->frames() < kFramesBeforeFail) return platform::HidResult::ok;
            end(true);
        }
        LightsLog::write("[模拟] " + id + " 显示 " + std::to_string(kFramesBeforeFail) +
                         " 帧后的这次写入失败,退出开始前都打不开");
        return platform::HidResult::error;
    }
    // Ends it under the lock; the devices open again unless `shut`.
    void end(bool shut) {
        over = true;
        done.store(true, std::memory_order_release);
        for (const auto& d : devices) {
            if (const auto dev = d.lock()) dev->failOpen(shut);
        }
    }
};

std::vector<std::string> SimMode::parseIds(const std::string& text) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    const std::string bounded = text.substr(0, kMaxIdsText);
    size_t at = 0;
    while (at <= bounded.size()) {
        size_t comma = bounded.find(',', at);
        if (comma == std::string::npos) comma = bounded.size();
        std::string id = trimmed(bounded.substr(at, comma - at));
        if (!id.empty() && seen.insert(id).second) ids.push_back(std::move(id));
        at = comma + 1;
    }
    return ids;
}

std::optional<double> SimMode::parseDelay(const std::string& text) {
    const std::string t = trimmed(text.substr(0, 64));
    if (t.empty() || t.size() > 5) return std::nullopt;
    int ms = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), ms);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || ms < 0 || ms > kMaxDelayMs) {
        return std::nullopt;
    }
    return ms / 1000.0;
}

std::unique_ptr<SimMode> SimMode::fromEnvironment() {
    const char* ids = std::getenv(kIdsVar);
    if (ids == nullptr) return nullptr;
    auto parsed = parseIds(ids);
    if (parsed.empty()) return nullptr;
    std::optional<std::filesystem::path> out;
    if (const char* o = std::getenv(kOutVar); o != nullptr && *o != '\0') out = o;
    auto mode = std::make_unique<SimMode>(parsed, out);
    if (const char* delay = std::getenv(kDelayVar); delay != nullptr && *delay != '\0') {
        if (const auto seconds = parseDelay(delay)) {
            mode->hid()->setDelay(*seconds);
            LightsLog::write("[模拟] 每次和模拟设备打交道都要 " +
                             std::to_string(std::lround(*seconds * 1000)) + " 毫秒");
        } else {
            LightsLog::write("[模拟] " + std::string(kDelayVar) + " 的「" +
                             trimmed(std::string(delay).substr(0, 64)) + "」看不懂(要写成 0 到 " +
                             std::to_string(kMaxDelayMs) + " 的毫秒数),不加延迟");
        }
    }
    if (const char* keys = std::getenv(kKeysVar); keys != nullptr && *keys != '\0') {
        std::vector<std::string> bad;
        auto steps = sim::parseKeySteps(std::string(keys).substr(0, kMaxIdsText), &bad);
        for (const std::string& item : bad) {
            LightsLog::write("[模拟] " + std::string(kKeysVar) + " 里的「" + item +
                             "」看不懂(要写成 键码:down 或 键码:up),跳过");
        }
        // Played from the event loop, which does not run yet.
        mode->pendingKeys_ = std::move(steps);
    }
    if (const char* cut = std::getenv(kCutVar); cut != nullptr && *cut != '\0') {
        mode->cutAtQuit_ = parseIds(std::string(cut).substr(0, kMaxIdsText));
        LightsLog::write("[模拟] 退出开始后 " + joined(mode->cutAtQuit_) + " 不再回应(交还做不完)");
    }
    if (const char* taken = std::getenv(kTakenVar); taken != nullptr && *taken != '\0') {
        const auto left = mode->leaveTakenOver(parseIds(std::string(taken).substr(0, kMaxIdsText)));
        if (!left.empty()) {
            LightsLog::write("[模拟] " + joined(left) + " 还停在上次没交还完的样子");
        }
    }
    if (const char* hold = std::getenv(kHoldBoardsVar); hold != nullptr && *hold != '\0') {
        mode->holdBoards_ = hold;
        LightsLog::write("[模拟] 键盘目录要等 " + mode->holdBoards_ + " 的另一头关上才读");
    }
    if (const char* fail = std::getenv(kFailVar); fail != nullptr && *fail != '\0') {
        const auto asked = parseIds(std::string(fail).substr(0, kMaxIdsText));
        const auto armed = mode->failOneWrite(asked);
        for (const std::string& id : asked) {
            if (std::find(armed.begin(), armed.end(), id) == armed.end()) {
                LightsLog::write("[模拟] " + std::string(kFailVar) + " 里的「" + id +
                                 "」不是这次模拟的键盘,跳过");
            }
        }
        if (!armed.empty()) {
            LightsLog::write("[模拟] " + joined(armed) + " 显示 " +
                             std::to_string(kFramesBeforeFail) +
                             " 帧后有一次写入失败,之后到退出开始前都打不开");
        }
    }
    if (const char* later = std::getenv(kLaterVar); later != nullptr && *later != '\0') {
        const auto held = mode->holdBack(parseIds(std::string(later).substr(0, kMaxIdsText)));
        if (!held.empty()) {
            LightsLog::write("[模拟] 先不插上 " + joined(held) + ",收到 SIGUSR2 再插上");
        }
    }
    return mode;
}

SimMode::SimMode(const std::vector<std::string>& ids, std::optional<std::filesystem::path> out,
                 QObject* parent)
    : QObject(parent),
      hid_(platform::SimHid::create()),
      out_(std::move(out)),
      writer_(std::make_unique<StateFile::Writer>(
          platform::sharedQueue("ovik.state"),
          StateFile::Writer::Options{.keepUnchanged = true})) {
    // The simulated devices keep no record of their reports: nothing in the
    // program reads one, and each report recorded lands on memory the
    // processor has long let go of, a cost every frame of a playing board
    // would pay.
    hid_->setRecording(false);
    std::vector<std::string> names;
    for (const std::string& id : ids) {
        const sim::SimFamily* family = nullptr;
        for (const auto& f : sim::simFamilies()) {
            if (std::find(f.boardIds.begin(), f.boardIds.end(), id) != f.boardIds.end()) {
                family = &f;
                break;
            }
        }
        const size_t devicesFrom = hid_->all().size();
        auto board = family ? family->make(*hid_, id) : nullptr;
        if (!board) {
            unknown_.push_back(id);
            LightsLog::write("[模拟] " + unknownIdLine(id));
            continue;
        }
        names.push_back(id + "(" + family->name + ")");
        const auto variant = family->variantOf.find(id);
        std::string boardId = variant == family->variantOf.end() ? id : variant->second;
        auto keys = family->keyboard ? family->keyboard(*hid_, id) : nullptr;
        served_.push_back({id, family->name, std::move(board), std::move(boardId), std::move(keys),
                           devicesFrom, hid_->all().size(), family->shown});
    }
    LightsLog::write("[模拟] 模拟设备模式:只接模拟键盘 " +
                     (names.empty() ? std::string("(一个也没有)") : joined(names)) +
                     ",不碰任何真设备;状态写到 " + outPath().string());
}

SimMode::~SimMode() {
    // No gate may ask a board that is gone.
    disarmFailures();
}

std::vector<std::string> SimMode::holdBack(const std::vector<std::string>& ids) {
    std::vector<std::string> held;
    const auto devices = hid_->all();
    for (const Served& s : served_) {
        if (std::find(ids.begin(), ids.end(), s.id) == ids.end()) continue;
        for (size_t i = s.devicesFrom; i < s.devicesTo && i < devices.size(); ++i) {
            devices[i]->unplug();
            later_.emplace_back(s.id, devices[i]);
        }
        held.push_back(s.id);
    }
    return held;
}

bool SimMode::plugLater() {
    if (later_.empty()) return false;
    std::vector<std::string> ids;
    for (const auto& [id, dev] : later_) {
        dev->plug();
        if (ids.empty() || ids.back() != id) ids.push_back(id);
    }
    later_.clear();
    LightsLog::write("[模拟] 插上 " + joined(ids));
    return true;
}

std::vector<std::string> SimMode::stopAnswering(const std::vector<std::string>& ids) {
    std::vector<std::string> stopped;
    const auto devices = hid_->all();
    for (const Served& s : served_) {
        if (std::find(ids.begin(), ids.end(), s.id) == ids.end()) continue;
        for (size_t i = s.devicesFrom; i < s.devicesTo && i < devices.size(); ++i) {
            devices[i]->failWrites(platform::HidResult::timeout);
            devices[i]->failReads(platform::HidResult::timeout);
        }
        stopped.push_back(s.id);
    }
    return stopped;
}

std::vector<std::string> SimMode::leaveTakenOver(const std::vector<std::string>& ids) {
    std::vector<std::string> left;
    for (const Served& s : served_) {
        if (std::find(ids.begin(), ids.end(), s.id) == ids.end()) continue;
        if (s.board->leaveTakenOver()) left.push_back(s.id);
    }
    return left;
}

std::vector<std::string> SimMode::failOneWrite(const std::vector<std::string>& ids) {
    std::vector<std::string> armed;
    const auto devices = hid_->all();
    for (const Served& s : served_) {
        if (std::find(ids.begin(), ids.end(), s.id) == ids.end()) continue;
        auto fail = std::make_shared<FailOnce>();
        fail->id = s.id;
        fail->board = s.board.get();
        for (size_t i = s.devicesFrom; i < s.devicesTo && i < devices.size(); ++i) {
            fail->devices.push_back(devices[i]);
        }
        // The devices hold the gate and the gate only a weak hold on them.
        for (const auto& d : fail->devices) {
            if (const auto dev = d.lock()) dev->setWriteGate([fail] { return fail->decide(); });
        }
        failOnce_.push_back(std::move(fail));
        armed.push_back(s.id);
    }
    return armed;
}

void SimMode::disarmFailures() {
    for (const auto& fail : failOnce_) {
        {
            std::lock_guard g(fail->mu);
            fail->end(false);
        }
        for (const auto& d : fail->devices) {
            if (const auto dev = d.lock()) dev->setWriteGate({});
        }
    }
}

void SimMode::quitBegins() {
    if (!failOnce_.empty()) {
        std::vector<std::string> ids;
        for (const auto& fail : failOnce_) ids.push_back(fail->id);
        disarmFailures();
        LightsLog::write("[模拟] 退出开始:" + joined(ids) + " 又能打开了");
    }
    if (cutAtQuit_.empty()) return;
    const auto stopped = stopAnswering(cutAtQuit_);
    if (!stopped.empty()) LightsLog::write("[模拟] 退出开始:" + joined(stopped) + " 不再回应");
}

void SimMode::playKeys(std::vector<sim::SimKeyStep> steps, platform::Clock& clock) {
    std::vector<sim::SimKeyPlayer::Keyboard> keyboards;
    for (const Served& s : served_) {
        if (!s.keys) continue;
        sim::SimBoard* board = s.board.get();
        keyboards.push_back({s.id, s.keys.get(), [board] {
                                 return board->frames() > 0 || !board->takesFrames();
                             }});
    }
    if (keyboards.empty()) {
        LightsLog::write("[模拟] 没有哪把模拟键盘能按键,按键脚本不放");
        return;
    }
    keyPlayer_ = std::make_unique<sim::SimKeyPlayer>(std::move(steps), std::move(keyboards), clock);
    if (keyTimer_ == nullptr) {
        keyTimer_ = new QTimer(this);
        connect(keyTimer_, &QTimer::timeout, this, [this] {
            if (keyPlayer_ && keyPlayer_->tick()) return;
            keyTimer_->stop();
        });
    }
    keyTimer_->start(kKeyTickMs);
}

std::string SimMode::unknownIdLine(const std::string& id) {
    return "不认得的键盘 id「" + id + "」,没有它的模拟设备,跳过";
}

std::filesystem::path SimMode::outPath() const {
    if (out_) return *out_;
    // The user's private run-time folder, like the log and the state file;
    // without one there is nowhere safe to write and nothing is written.
    const auto dir = platform::runtimeDir();
    return dir ? *dir / kFileName : std::filesystem::path();
}

std::string SimMode::stateJson(const PlayerLookup& players, bool final) const {
    std::string out;
    out.reserve(256 + served_.size() * 4096);
    out += "{\"boards\":[";
    bool first = true;
    for (const Served& s : served_) {
        if (!first) out += ',';
        first = false;
        const auto view = players ? players(s.boardId) : std::nullopt;
        out += "{\"family\":";
        appendJsonString(out, s.family);
        out += ",\"frames\":";
        out += std::to_string(s.board->frames());
        out += ",\"handedBack\":";
        out += s.board->handedBack() ? "true" : "false";
        out += ",\"id\":";
        appendJsonString(out, s.id);
        out += ",\"keySlots\":";
        appendNumbers(out, view ? view->keySlots : std::vector<int64_t>{});
        out += ",\"lastFrame\":";
        appendNumbers(out, view ? view->lastSent : Frame{});
        out += ",\"notes\":{";
        out += s.board->notes();
        // Every slot the keyboard lights, and every slot its player sends.
        const size_t shownSlots =
            std::max(s.board->ledSlots(), view ? view->lastSent.size() / 3 : size_t(0));
        // How near the colours it shows come to the frame sent.
        out += "},\"shownBits\":";
        appendNumbers(out, std::vector<int>(std::begin(s.shown.bits), std::end(s.shown.bits)));
        out += ",\"shownSlack\":";
        out += std::to_string(s.shown.slack);
        out += ",\"slotColors\":";
        appendNumbers(out, s.board->slotColors(shownSlots));
        out += '}';
    }
    out += "],\"final\":";
    out += final ? "true" : "false";
    out += '}';
    return out;
}

std::vector<std::pair<std::string, std::shared_ptr<Lights>>> SimMode::servedLights() {
    std::vector<std::pair<std::string, std::shared_ptr<Lights>>> out;
    bool stale = !found_.looked || found_.made != Lights::madeCount();
    for (size_t i = 0; !stale && i < served_.size(); ++i) {
        if (!found_.had[i]) continue;
        std::shared_ptr<Lights> l = found_.lights[i].lock();
        // A controller found before and gone since: look again.
        if (!l) stale = true;
        if (l) out.emplace_back(served_[i].boardId, std::move(l));
    }
    if (!stale) return out;
    out.clear();
    // One pass over the controllers: of two for one board, the first made.
    found_.made = Lights::madeCount();
    found_.looked = true;
    found_.lights.assign(served_.size(), {});
    found_.had.assign(served_.size(), false);
    for (const auto& l : Lights::all()) {
        for (size_t i = 0; i < served_.size(); ++i) {
            if (found_.had[i] || served_[i].boardId != l->board->id) continue;
            found_.lights[i] = l;
            found_.had[i] = true;
            out.emplace_back(served_[i].boardId, l);
        }
    }
    return out;
}

void SimMode::postState(bool final, StateFile::Writer::Outcome outcome) {
    std::map<std::string, PlayerView> views;
    if (!players_) {
        for (const auto& [id, l] : servedLights()) views.emplace(id, viewOf(*l));
    }
    const PlayerLookup lookup = players_ ? players_ : [&views](const std::string& id) {
        const auto it = views.find(id);
        return it == views.end() ? std::nullopt : std::optional<PlayerView>(it->second);
    };
    const std::filesystem::path path = outPath();
    if (path.empty()) {
        if (outcome) outcome(false);
        return;
    }
    writer_->post(path, stateJson(lookup, final), std::move(outcome));
}

bool SimMode::flushState() {
    return writer_->flush();
}

bool SimMode::writeState(bool final) {
    bool ok = false;
    postState(final, [&ok](bool written) { ok = written; });
    (void)flushState();
    return ok;
}

void SimMode::startWriting() {
    if (!pendingKeys_.empty()) playKeys(std::exchange(pendingKeys_, {}));
    if (timer_ != nullptr) return;
    if (!served_.empty()) {
        startTimer();
        return;
    }
    // Until that one write got through, the timer tries again.
    QPointer<SimMode> self(this);
    postState(false, [self](bool ok) {
        if (ok) return;
        platform::dispatchMain([self] {
            if (self) self->startTimer();
        });
    });
}

void SimMode::startTimer() {
    if (timer_ != nullptr) return;
    timer_ = new QTimer(this);
    // On the second, with the program's other periodic chores.
    timer_->setTimerType(Qt::VeryCoarseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { postState(); });
    timer_->start(kWriteEveryMs);
}

void SimMode::holdBoardsRead() const {
    if (holdBoards_.empty()) return;
    // Opening a pipe for reading waits for its writer; reading it then ends
    // once the writer closes it.
    int fd = -1;
    do {
        fd = ::open(holdBoards_.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        LightsLog::write("[模拟] " + std::string(kHoldBoardsVar) + " 打不开,不等了: " + holdBoards_);
        return;
    }
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::close(fd);
}

void SimMode::finish(double letGoWait) {
    if (timer_ != nullptr) timer_->stop();
    if (keyTimer_ != nullptr) keyTimer_->stop();
    // Each player stops writing and its link lets the keyboard go, in the
    // order the links do it when playback stops: no frame can come after.
    // All at once, so that the wait is that of the slowest player, not the
    // sum of them all.
    std::vector<std::pair<std::string, std::future<bool>>> holds;
    for (const auto& l : Lights::all()) {
        holds.emplace_back(l->board->id, std::async(std::launch::async, [player = l->player,
                                                                         letGoWait] {
                               return player->hold("退出", letGoWait);
                           }));
    }
    for (auto& [id, held] : holds) {
        if (!held.get()) LightsLog::write("[模拟] [" + id + "] 播放线程没及时放手");
    }
    // What a link keeps open even then is closed by the system when the
    // process ends; the simulated keyboards see that end here.
    for (const auto& dev : hid_->all()) dev->closeHandles();
    if (!writeState(true)) LightsLog::write("[模拟] 状态文件写不进 " + outPath().string());
}

}  // namespace ovik
