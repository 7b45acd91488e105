#include "boards/key_listener.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "boards/board.h"
#include "boards/hid_elements.h"
#include "boards/hid_find.h"
#include "platform/threads/frame_path.h"
#include "platform/hid/hid_descriptor.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_check.h"

namespace ovik {

namespace {

constexpr double kKeepPresses = 4.0;  // seconds a press record is kept
constexpr double kRetryGap = 1.0;     // seconds between device enumerations
constexpr size_t kReportBuffer = 64;  // bytes of a report we look at

constexpr int kSpaceUsage = 44;
constexpr int kFirstModifier = 224;  // left control; 224..231 are the eight modifiers

// The output reports of the mice that carry a keyboard collection beside a
// keyboard's (Board::miceAmongItsInterfaces) are this long or longer.
constexpr size_t kMouseOutput = 20;

// The 8-byte boot layout: modifier byte, reserved byte, six usages.
void decodeBoot(std::span<const uint8_t> b, std::bitset<256>& out) {
    for (int k = 0; k < 8; ++k) {
        if ((b[0] >> k) & 1) out.set(size_t(kFirstModifier + k));
    }
    for (size_t i = 2; i < 8; ++i) {
        if (b[i] >= 4) out.set(b[i]);
    }
}

// Bit b of byte p stands for usage 8p + b; only usages in [lo, hi] count.
void decodeBitmap(std::span<const uint8_t> bitmap, int lo, int hi, std::bitset<256>& out) {
    for (size_t p = 0; p < bitmap.size(); ++p) {
        for (int b = 0; b < 8; ++b) {
            const int u = int(8 * p) + b;
            if (u >= lo && u <= hi && ((bitmap[p] >> b) & 1)) out.set(size_t(u));
        }
    }
}

bool productPasses(const std::string& like, const std::string& product) {
    const QString name = QString::fromStdString(product).toUpper();
    const QStringList parts =
        QString::fromStdString(like).toUpper().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (name.contains(part)) return true;
    }
    return false;
}

}  // namespace

KeyListener::KeyListener(const Board& board) : KeyListener(board, platform::Clock::system()) {}

KeyListener::KeyListener(const Board& board, platform::Clock& clock)
    // A pointer that owns nothing: `board` is only read here.
    : KeyListener(std::shared_ptr<const Board>(std::shared_ptr<const Board>(), &board), clock) {
    buildTables(board);
    tablesFrom_.reset();
}

KeyListener::KeyListener(std::shared_ptr<const Board> shared, platform::Clock& clock)
    : clock_(clock), lastTry_(-std::numeric_limits<double>::infinity()) {
    const Board& board = *shared;
    tablesFrom_ = std::move(shared);
    matching_.vendorId = uint32_t(board.vid);
    if (board.pid != 0) matching_.productId = uint32_t(board.pid);
    // These keyboards list the keyboard usage among other pairs.
    if (board.keyboardAmongUsages) {
        matching_.deviceUsagePage = 1;
        matching_.deviceUsage = 6;
    } else {
        matching_.primaryUsagePage = 1;
        matching_.primaryUsage = 6;
    }
    if (board.product) matching_.product = *board.product;

    nkroID_ = board.nkroID;
    like_ = board.productLike;
    byValue_ = board.keyReports == Board::KeyReports::byElement;
    vendorGroup_ = board.keyReports == Board::KeyReports::bootAsReportOne;
    skipMice_ = board.miceAmongItsInterfaces;
}

void KeyListener::buildTables(const Board& board) {
    for (const KeySlot& k : board.keys) {
        if (k.code > 0) codeToSlot_.emplace(k.code, k.slot);  // the first key keeps a usage
    }
    for (const KeySlot& k : board.keys) center_[k.slot] = {k.rect.midX(), k.rect.midY()};
    if (!codeToSlot_.count(kSpaceUsage)) {
        auto space = std::find_if(board.keys.begin(), board.keys.end(),
                                  [](const KeySlot& k) { return k.name == "Space"; });
        if (space != board.keys.end()) codeToSlot_[kSpaceUsage] = space->slot;
    }
    // Aliases look up the map as it stands here, so they never chain.
    const std::map<int64_t, int64_t> base = codeToSlot_;
    for (const auto& [from, to] : board.keyAlias) {
        if (auto it = base.find(to); it != base.end()) {
            codeToSlot_[from] = it->second;
        } else {
            codeToSlot_.erase(from);
        }
    }
}

KeyListener::~KeyListener() {
    detach();
}

OVIK_FRAME_PATH void KeyListener::attach() {
    platform::assertPlayerThread();
    if (!devs_.empty()) return;
    const double now = clock_.now();
    if (now - lastTry_ > kRetryGap) attachNow(now);
}

void KeyListener::attachNow(double now) {
    lastTry_ = now;
    if (tablesFrom_) {
        buildTables(*tablesFrom_);
        tablesFrom_.reset();
    }

    for (const platform::HidDeviceRef& dev : HidFind::devices(matching_)) {
        const platform::HidDeviceInfo& info = dev->info();
        if (skipMice_ && info.has(platform::HidProperty::maxOutputReportSize) &&
            info.maxOutputReportSize >= kMouseOutput) {
            continue;
        }
        if (like_ && !productPasses(*like_, info.text("Product").value_or(""))) continue;
        platform::HidHandleRef handle = platform::hidOpen(dev);
        if (!handle) continue;

        Attached a;
        a.handle = handle;
        // Removal of any interface closes them all; the next attach() opens
        // what is left.
        handle->setRemovalCallback([this] { detach(); });
        if (byValue_) {
            a.elements = std::make_unique<HidElementReader>(
                platform::parseHidDescriptor(info.reportDescriptor));
            HidElementReader* reader = a.elements.get();
            handle->setInputCallback([this, reader](uint8_t id, std::span<const uint8_t> bytes) {
                onValues(*reader, id, bytes);
            });
        } else {
            handle->setInputCallback(
                [this](uint8_t id, std::span<const uint8_t> bytes) { onReport(id, bytes); });
        }
        // A report waits in the run loop without waking the thread, which
        // decodes what came before every frame anyway; it keeps the time it
        // came in, so its press is dated as if it had been decoded then.
        handle->schedule([loop = platform::RunLoop::current(), arrival = arrival_,
                          clock = &clock_](std::function<void()> fn) {
            const double at = clock->now();
            loop->postQuiet([arrival, at, fn = std::move(fn)] {
                *arrival = at;
                fn();
                *arrival = kNotArriving;
            });
        });
        devs_.push_back(std::move(a));
    }
}

void KeyListener::detach() {
    // Move the list out first: closing may run a removal callback that
    // calls back in here.
    std::vector<Attached> devs = std::move(devs_);
    devs_.clear();
    for (Attached& a : devs) {
        a.handle->unschedule();
        a.handle->close();
    }
}

void KeyListener::onReport(uint8_t r, std::span<const uint8_t> bytes) {
    const std::span<const uint8_t> b = bytes.first(std::min(bytes.size(), kReportBuffer));
    const size_t n = b.size();
    Usages usages;

    if (vendorGroup_ && r == 1) {
        const auto body = (n >= 9 && b[0] == 1) ? b.subspan(1) : b;
        if (body.size() < 8) return;
        decodeBoot(body, usages);
        apply(usages, true);
        return;
    }
    if (vendorGroup_ && int(r) == nkroID_) {
        const auto body = (n >= 1 && b[0] == r) ? b.subspan(1) : b;
        if (body.empty()) return;
        for (int k = 0; k < 8; ++k) {
            if ((body[0] >> k) & 1) usages.set(size_t(kFirstModifier + k));
        }
        decodeBitmap(body.subspan(1), 4, 223, usages);
        apply(usages, false);
        return;
    }
    if (r == 0 && n >= 8) {
        decodeBoot(b, usages);
        apply(usages, true);
        return;
    }
    if (int(r) == nkroID_) {
        auto body = (n >= 1 && b[0] == r) ? b.subspan(1) : b;
        // Only 15 bytes: usages above 119 cannot come this way.
        body = body.first(std::min<size_t>(body.size(), 15));
        decodeBitmap(body, 4, 255, usages);
        apply(usages, false);
    }
}

void KeyListener::onValues(HidElementReader& reader, uint8_t reportId,
                           std::span<const uint8_t> bytes) {
    for (const HidElementReader::Change& c :
         reader.read(reportId, bytes.first(std::min(bytes.size(), kReportBuffer)))) {
        if (c.page != 7 || c.usage < 4 || c.usage > 231) continue;
        valHeld_.set(c.usage, c.value != 0);
        apply(valHeld_, true);
    }
}

void KeyListener::apply(const Usages& usages, bool isBoot) {
    slotsScratch_.clear();
    for (size_t u = 0; u < usages.size(); ++u) {
        if (!usages.test(u)) continue;
        if (auto it = codeToSlot_.find(int64_t(u)); it != codeToSlot_.end()) {
            slotsScratch_.insert(it->second);
        }
    }

    std::lock_guard g(lock_);
    ++changes_;
    const double now = std::isnan(*arrival_) ? clock_.now() : *arrival_;
    HeldSlots& last = isBoot ? lastBoot_ : lastNkro_;
    for (int64_t slot : slotsScratch_) {
        if (held_.count(slot)) continue;  // down already, maybe through the other kind
        ++seq_;
        Press p;
        p.slot = slot;
        if (auto c = center_.find(slot); c != center_.end()) {
            p.x = c->second.first;
            p.y = c->second.second;
        }
        p.t = now;
        p.hue = double(seq_ % 12) / 12.0;
        presses_.push_back(p);
        ++pressCount_;
    }
    for (int64_t slot : last) {
        if (slotsScratch_.count(slot)) continue;
        for (auto it = presses_.rbegin(); it != presses_.rend(); ++it) {
            if (it->slot == slot && !it->up) {
                it->up = now;
                break;
            }
        }
    }
    last.swap(slotsScratch_);
    held_ = lastBoot_;
    held_.insert(lastNkro_.begin(), lastNkro_.end());
    trimLocked(now);
}

std::pair<Presses, HeldSlots> KeyListener::snapshot() const {
    std::lock_guard g(lock_);
    return {presses_, held_};
}

void KeyListener::snapshot(Presses& presses, HeldSlots& held) const {
    std::lock_guard g(lock_);
    presses.assign(presses_.begin(), presses_.end());
    held = held_;
}

OVIK_FRAME_PATH bool KeyListener::snapshotIfChanged(Presses& presses, HeldSlots& held,
                                                    uint64_t& seen) const {
    // A change counts before it is made, under the lock: a count that moved
    // leads to the lock, which waits for the change to be whole.
    if (seen == changes_.load(std::memory_order_acquire)) return false;
    std::lock_guard g(lock_);
    presses.assign(presses_.begin(), presses_.end());
    held = held_;
    seen = changes_.load(std::memory_order_relaxed);
    return true;
}

OVIK_FRAME_PATH int64_t KeyListener::pressSeq() const {
    return pressCount_.load(std::memory_order_acquire);
}

void KeyListener::record(int64_t slot, double x, double y, double t) {
    std::lock_guard g(lock_);
    ++changes_;
    if (!held_.insert(slot).second) return;
    ++seq_;
    Press p;
    p.slot = slot;
    p.x = x;
    p.y = y;
    p.t = t;
    p.hue = double(seq_ % 12) / 12.0;
    presses_.push_back(p);
    ++pressCount_;
    trimLocked(t);
}

void KeyListener::lift(int64_t slot, double t) {
    std::lock_guard g(lock_);
    ++changes_;
    held_.erase(slot);
    for (auto it = presses_.rbegin(); it != presses_.rend(); ++it) {
        if (it->slot == slot && !it->up) {
            it->up = t;
            break;
        }
    }
    trimLocked(t);
}

void KeyListener::trimLocked(double now) {
    std::erase_if(presses_, [&](const Press& p) { return p.t < now - kKeepPresses; });
}

int64_t KeyListener::signature(const Presses& presses, const HeldSlots& held) {
    // Unsigned arithmetic wraps by definition; the result is read back as the
    // same bit pattern.
    uint64_t sig = 7919u * uint64_t(presses.size()) + 31u * uint64_t(held.size());
    for (const Press& p : presses) {
        sig += uint64_t(int64_t(p.t * 1000));
        if (p.up) sig += 3u * uint64_t(int64_t(*p.up * 1000));
    }
    uint64_t slotSum = 0;
    for (int64_t s : held) slotSum += uint64_t(s);
    sig += 131u * slotSum;
    return int64_t(sig);
}

}  // namespace ovik
