#include "keymap/km_store.h"

#include <mutex>

#include "keymap/km_config_file.h"
#include "log/lights_log.h"
#include "platform/files/bounded_file.h"
#include "platform/files/store_damage.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

namespace {

constexpr const char* kBlockedText = "读不出来的旧文件没能挪开，为了不覆盖它，什么都不往里写";

}  // namespace

// What the file's writer keeps between the main thread, which hands it the
// configuration, and its queue, which writes it.
struct KMStore::FileWriter {
    explicit FileWriter(std::filesystem::path f) : file(std::move(f)) {}
    const std::filesystem::path file;
    std::mutex mu;  // guards everything below; never held across I/O
    std::optional<std::string> pending;  // the latest bytes not yet written
    // The file read last was damaged and moved aside here: what is written
    // next stands in its place, and takes the user's note away.
    bool damaged = false;
    // The file read last was damaged and could not be moved aside: nothing
    // is written over it.
    bool blocked = false;
    bool scheduled = false;     // a write waits on the queue
    std::optional<std::string> problem;
    uint64_t writes = 0;
};

// Writes what is pending until nothing is; on the writer's queue (or in
// place once the queue takes no more work). True when the outcome changed.
bool KMStore::drainWriter(FileWriter& w) {
    bool changed = false;
    for (;;) {
        std::string bytes;
        bool clears = false;
        bool blocked = false;
        {
            std::lock_guard g(w.mu);
            if (!w.pending) {
                w.scheduled = false;
                return changed;
            }
            bytes = std::move(*w.pending);
            w.pending.reset();
            clears = w.damaged;
            blocked = w.blocked;
        }
        // A save asked before the main thread heard that the damaged file
        // could not be moved is refused here, where the move was tried.
        const StoreFile::WriteResult r =
            blocked ? StoreFile::WriteResult{StoreFile::WriteOutcome::failed, kBlockedText}
                    : StoreFile::writeAtomic(w.file, bytes);
        if (!r.ok()) {
            LightsLog::write("[改键] " + w.file.string() + " 没能写进去：" + r.error);
        } else if (clears) {
            // What the user made now stands where the damaged file was.
            StoreFile::damageSeen(KMStore::damageKey);
        }
        std::lock_guard g(w.mu);
        const auto now = r.ok() ? std::nullopt : std::optional(r.error);
        if (now != w.problem) changed = true;
        w.problem = now;
        if (r.ok()) ++w.writes;
        // Written once, the damaged file's place holds the user's own again.
        if (r.ok() && clears) w.damaged = false;
    }
}

KMStore::KMStore(std::filesystem::path file, platform::Clock* writeClock)
    : file_(std::move(file)),
      writer_(std::make_shared<FileWriter>(file_)),
      writeQueue_(std::make_unique<platform::SerialQueue>(
          "ovik.keymap", writeClock ? *writeClock : platform::Clock::system())),
      writeToken_(std::make_shared<int>(0)) {}

KMStore::~KMStore() {
    // Changes still waiting for their pause are written before the queue
    // (which drops delayed work) goes.
    (void)flush();
    writeQueue_.reset();
}

std::optional<std::string> KMStore::flush() {
    const auto w = writer_;
    bool changed = false;
    if (writeQueue_->isCurrent() ||
        !writeQueue_->sync([w, &changed] { changed = drainWriter(*w); })) {
        changed = drainWriter(*w);
    }
    if (changed) writeAnswered();
    std::lock_guard g(w->mu);
    return w->problem;
}

uint64_t KMStore::fileWrites() const {
    std::lock_guard g(writer_->mu);
    return writer_->writes;
}

std::optional<std::string> KMStore::writeProblem() const {
    if (refused_) return refused_;
    std::lock_guard g(writer_->mu);
    return writer_->problem;
}

void KMStore::writeAnswered() {
    if (answered) answered();
}

std::optional<KMConfig> KMStore::read() {
    // What is kept from here on is what the file holds: changes not yet
    // written are dropped (at the start there are none), and a write on its
    // way ends before the file is read.
    {
        std::lock_guard g(writer_->mu);
        writer_->pending.reset();
    }
    (void)flush();
    {
        std::lock_guard g(writer_->mu);
        writer_->problem.reset();
        writer_->damaged = false;
        writer_->blocked = false;
    }
    refused_.reset();
    changeRefused_ = false;
    fileBlocked_ = false;
    const uint64_t readNo = ++reads_;
    const auto read = platform::readBoundedFile(file_, KMConfigFile::maxBytes);
    std::string why;
    if (!read) {
        if (read.problem == platform::FileProblem::missing) return std::nullopt;
        why = platform::describe(*read.problem);
    } else {
        auto decoded = KMConfigFile::decode(read.bytes);
        if (decoded) {
            damage_.reset();
            return std::move(decoded.config);
        }
        why = decoded.error;
    }
    // The user's file stays theirs: it is moved aside, never written over,
    // and the user is told where it went. The move is a file write: it runs
    // on the writer's queue, ahead of every save asked from here on, which
    // the writer refuses when the file could not be moved. The note is
    // written there too, before any write that would take it away.
    writeQueue_->async([w = writer_, file = file_, why, readNo,
                        token = std::weak_ptr<int>(writeToken_), self = this] {
        StoreFile::Damage d{file, why, StoreFile::keepAside(file, why)};
        {
            std::lock_guard g(w->mu);
            w->damaged = d.copy.has_value();
            w->blocked = !d.copy;
        }
        StoreFile::noteDamage(damageKey, damageWhat, d);
        platform::dispatchMain([token, self, d = std::move(d), readNo]() mutable {
            if (token.lock()) self->setAside(std::move(d), readNo);
        });
    });
    return std::nullopt;
}

void KMStore::setAside(StoreFile::Damage d, uint64_t read) {
    // The file was read again since: that read's outcome stands.
    if (read != reads_) return;
    fileBlocked_ = !d.copy;
    damage_ = std::move(d);
    writeAnswered();
}

bool KMStore::save(const KMConfig& config) {
    // What is saved now is in effect: a refusal before it is over.
    changeRefused_ = false;
    if (fileBlocked_) {
        refused_ = kBlockedText;
        return false;
    }
    std::string bytes = KMConfigFile::encode(config);
    // The reader refuses what passes its cap: such a file is never made.
    if (bytes.size() > KMConfigFile::maxBytes) {
        refused_ = "改键设置超过了 " + std::to_string(KMConfigFile::maxBytes >> 20) +
                   " MB，存不下";
        return false;
    }
    refused_.reset();
    bool post = false;
    {
        std::lock_guard g(writer_->mu);
        writer_->pending = std::move(bytes);
        post = !writer_->scheduled;
        writer_->scheduled = true;
    }
    if (post) {
        // The answer reaches the windows on the main thread, while the
        // store is there to give it.
        writeQueue_->asyncAfter(kWriteDelay, [w = writer_, token = std::weak_ptr<int>(writeToken_),
                                              self = this] {
            if (!drainWriter(*w)) return;
            platform::dispatchMain([token, self] {
                if (token.lock()) self->writeAnswered();
            });
        });
    }
    return true;
}

bool KMStore::admit(const KMConfig& change) {
    if (KMConfigFile::encode(change).size() <= KMConfigFile::maxBytes) return true;
    refused_ = "改键设置超过了 " + std::to_string(KMConfigFile::maxBytes >> 20) +
               " MB，这次改动没有存";
    changeRefused_ = true;
    return false;
}

}  // namespace ovik
