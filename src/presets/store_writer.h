#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/lights_log.h"
#include "platform/files/store_damage.h"
#include "platform/files/store_file.h"
#include "platform/threads/serial_queue.h"

class QJsonValue;

namespace ovik {

// What stands between a store of documents (presets, zoned effects) and its
// file: the cap its reader reads up to, a damaged file that could not be
// moved aside (never written over) and a file whose unreadable entries were
// skipped (copied aside, as it was, before the first write replaces it).
// A value: a store hands a copy to the thread that writes and takes back
// what the write changed (`copyFirst`, `copied`).
struct StoreWriter {
    std::filesystem::path file;
    size_t cap = 0;
    std::string fullText;  // why bytes past the cap are refused
    bool blocked = false;
    bool copyFirst = false;
    std::string partialWhy;                      // what was skipped, for the log
    std::optional<std::filesystem::path> copied;  // where the copy went, once made

    // Writes the bytes atomically unless one of the above says no.
    [[nodiscard]] StoreFile::WriteResult write(const std::string& bytes);
    bool fits(size_t bytes) const { return bytes <= cap; }
    // Takes back what a copy of this writer did on the writing thread; true
    // when that write has just copied a partly unreadable file aside.
    bool takeBack(const StoreWriter& w) {
        const bool newCopy = w.copied && w.copied != copied;
        copyFirst = w.copyFirst;
        copied = w.copied;
        return newCopy;
    }
};

// What loading a store's file found.
struct DocumentsLoad {
    bool read = false;           // its list was read, whole or with entries skipped
    bool damageChanged = false;  // `damage` is new and is to be noted for the user
};

// Loads a store's file (a JSON object with a "presets" list, read up to
// `writer.cap`) into whatever `take` keeps: it is handed each entry and
// answers false for one it could not read. Sets the writer up for what was
// found. A missing file is nothing. A damaged one is kept aside; the writer
// is blocked when that fails. Skipped entries are named in `damage` (once
// per file) with `entries` as their name, and the file is copied aside
// before the first write replaces it, unless a copy of these very bytes is
// already beside it (StoreFile::earlierCopy): that one is named instead.
DocumentsLoad loadDocuments(StoreWriter& writer, std::optional<StoreFile::Damage>& damage,
                            const std::string& entries,
                            const std::function<bool(const QJsonValue&)>& take);

// The writer's side of a store of documents, shared with the work of its
// queue (which may outlive the store): the newest list waiting to be
// written, how the last write went, and the file's writer. Lists handed over
// while one is being written are written once, the newest. Each list is
// numbered, so that a store can tell which of its changes a write held.
template <typename Entry>
struct ListWrites {
    using List = std::vector<Entry>;
    using Encode = QByteArray (*)(const List&);
    // Hears each write: its outcome, where it copied a damaged file, and the
    // number of the list it wrote. On the writing thread.
    using Told = std::function<void(const StoreFile::WriteResult&,
                                    const std::optional<std::filesystem::path>&, uint64_t)>;

    ListWrites(Encode encode, std::string tag) : encode_(encode), tag_(std::move(tag)) {}

    // guards asked, pending, pendingSeq, scheduled, problem, writes; never held across I/O
    mutable std::mutex mu;
    uint64_t asked = 0;  // the number of the newest list handed over
    std::shared_ptr<const List> pending;
    uint64_t pendingSeq = 0;
    bool scheduled = false;
    std::optional<std::string> problem;  // why the last write failed
    int writes = 0;
    std::mutex io;  // guards writer: one write or load of the file at a time, held across it
    StoreWriter writer;
    // The store's key and word in the damage notes; set before the first write.
    std::string damageKey, damageWhat;

    // Hands `list` to be written on `queue` (in place once the quit took the
    // queue); its number. Main thread.
    static uint64_t hand(const std::shared_ptr<ListWrites>& w, List list,
                         platform::SerialQueue& queue, const Told& told) {
        auto next = std::make_shared<const List>(std::move(list));
        bool post = false;
        uint64_t seq = 0;
        {
            std::lock_guard g(w->mu);
            seq = ++w->asked;
            w->pending = std::move(next);
            w->pendingSeq = seq;
            post = !w->scheduled;
            w->scheduled = true;
        }
        if (!post) return seq;
        if (queue.state() != platform::SerialQueue::State::Running) {
            // The quit took the queue: what is left is written here.
            drain(w, told);
            return seq;
        }
        queue.async([w, told] { drain(w, told); });
        return seq;
    }

    // Waits until every list handed over is written or failed: work queued
    // before runs first, and a queue that takes no more work leaves what is
    // pending to be written here. Why the last write failed, or none.
    static std::optional<std::string> flush(const std::shared_ptr<ListWrites>& w,
                                            platform::SerialQueue& queue, const Told& told) {
        if (!queue.isCurrent()) (void)queue.sync([] {});
        drain(w, told);
        return w->lastProblem();
    }

    // Writes what is pending until nothing is. A list is taken and written
    // under `io`, so a write made in place (the quit's) and one on the queue
    // never land out of the order their lists were taken in.
    static void drain(const std::shared_ptr<ListWrites>& w, const Told& told) {
        for (;;) {
            std::unique_lock held(w->io);
            std::shared_ptr<const List> list;
            uint64_t seq = 0;
            {
                std::lock_guard g(w->mu);
                if (!w->pending) {
                    w->scheduled = false;
                    return;
                }
                list = std::move(w->pending);
                w->pending.reset();
                seq = w->pendingSeq;
            }
            std::optional<std::filesystem::path> copied;
            const StoreFile::WriteResult r = w->writeHeld(std::move(held), *list, copied);
            told(r, copied, seq);
        }
    }

    // Writes one list now; on the store's queue, or in place.
    StoreFile::WriteResult write(const List& list, std::optional<std::filesystem::path>& copied) {
        return writeHeld(std::unique_lock(io), list, copied);
    }

    // write() with `io` already held, which it lets go once the file is
    // written.
    StoreFile::WriteResult writeHeld(std::unique_lock<std::mutex> held, const List& list,
                                     std::optional<std::filesystem::path>& copied) {
        StoreFile::WriteResult r;
        std::optional<StoreFile::Damage> aside;
        {
            const std::optional<std::filesystem::path> before = writer.copied;
            r = writer.write(encode_(list).toStdString());
            copied = writer.copied;
            if (copied && copied != before) {
                aside = StoreFile::Damage{writer.file, writer.partialWhy, copied, true};
            }
            held.unlock();
        }
        // Named here, not when the store hears of the write: the quit may
        // end the store before that, and the next start names the copy.
        if (aside) StoreFile::noteDamage(damageKey, damageWhat, *aside);
        if (!r.ok()) {
            LightsLog::write("[" + tag_ + "] " + writer.file.string() + " 没能写进去：" + r.error);
        }
        std::lock_guard g(mu);
        problem = r.ok() ? std::nullopt : std::optional(r.error);
        if (r.ok()) ++writes;
        return r;
    }

    // Writes an import's list, taken while `askedAt` was the newest list
    // handed over, unless a newer one was handed since: that one holds
    // changes the import's list lacks and is written after it was taken,
    // perhaps already, so the import's write would put the file back
    // behind a save told written. None when nothing was written. A list
    // handed while this writes is written after it.
    //
    // A list handed before the import's was taken and not written yet (the
    // quit writes the import in place while the queue still holds that
    // list) would be written after it and drop the import: the import's
    // list holds every change of that one, so it is written in its place,
    // and `holds` is that list's number (0 when there was none), for the
    // saves waiting on it to hear of this write.
    std::optional<StoreFile::WriteResult> writeUnlessBehind(
        const List& list, uint64_t askedAt, std::optional<std::filesystem::path>& copied,
        uint64_t& holds) {
        holds = 0;
        std::unique_lock held(io);
        {
            std::lock_guard g(mu);
            if (asked != askedAt) return std::nullopt;
            if (pending) {
                holds = pendingSeq;
                pending.reset();
            }
        }
        return writeHeld(std::move(held), list, copied);
    }

    // A write refused before it was tried.
    void refused(const std::string& error) {
        std::lock_guard g(mu);
        problem = error;
    }
    std::optional<std::string> lastProblem() const {
        std::lock_guard g(mu);
        return problem;
    }
    int writeCount() const {
        std::lock_guard g(mu);
        return writes;
    }
    uint64_t newest() const {
        std::lock_guard g(mu);
        return asked;
    }

  private:
    const Encode encode_;
    const std::string tag_;
};

}  // namespace ovik
