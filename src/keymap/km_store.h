#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "keymap/km_config.h"
#include "platform/files/store_file.h"

namespace ovik {

namespace platform {
class Clock;
class SerialQueue;
}

// The keymap configuration's file, "keymap.json": read on the main thread,
// written whole and atomically on its own queue ("ovik.keymap") once changes
// have paused, a damaged one moved aside once (never written over) and named
// for the user. Main thread but for the work on its queue.
class KMStore {
  public:
    // `writeClock` times the pause that joins a burst of changes into one
    // write of the file (the system clock when null; it must outlive the
    // store).
    KMStore(std::filesystem::path file, platform::Clock* writeClock);
    ~KMStore();
    KMStore(const KMStore&) = delete;
    KMStore& operator=(const KMStore&) = delete;

    static constexpr double kWriteDelay = 0.5;
    static constexpr const char* damageKey = "keymap";
    static constexpr const char* damageWhat = "改键";

    const std::filesystem::path& path() const { return file_; }
    // A write came back with another outcome than the last, or the damaged
    // file was moved aside (or could not be): the windows look again. Main
    // thread.
    std::function<void()> answered;

    // Reads the file: the configuration it holds, none when it is missing
    // or broken (a broken one is kept aside under a dated name on the
    // writer's queue, and damage() tells of it once the writer's answer is
    // back on the main thread). Changes not yet written are dropped first,
    // and every earlier refusal and write problem is forgotten.
    std::optional<KMConfig> read();
    // Hands the whole configuration to the writer, which writes it once
    // changes have paused for kWriteDelay. False when it was refused here
    // (too large for the reader, or a damaged file is in the way).
    bool save(const KMConfig& config);
    // False, with the change refused (changeRefused()), when the file could
    // not hold `change`: kept in memory only, it would be gone at the next
    // start.
    bool admit(const KMConfig& change);
    // Waits until every change handed over so far is in the file or its
    // write failed; why it failed, none when it went well.
    std::optional<std::string> flush();
    uint64_t fileWrites() const;
    std::optional<std::string> writeProblem() const;
    bool changeRefused() const { return changeRefused_; }
    const std::optional<StoreFile::Damage>& damage() const { return damage_; }

  private:
    struct FileWriter;
    static bool drainWriter(FileWriter& w);
    // The damaged file of the `read`th read was moved aside by the writer
    // (or could not be): the store names it and, without a copy, refuses
    // every save. Main thread.
    void setAside(StoreFile::Damage d, uint64_t read);
    void writeAnswered();

    std::filesystem::path file_;
    bool fileBlocked_ = false;  // a damaged file could not be moved aside
    uint64_t reads_ = 0;        // times read() read the file
    std::optional<StoreFile::Damage> damage_;
    // A save refused before it reached the writer.
    std::optional<std::string> refused_;
    bool changeRefused_ = false;  // refused_ names a change admit() refused
    // The writer of the file, shared with the work on its queue (see
    // save()); the queue goes first, and the token tells answers on their
    // way to the main thread that the store is gone.
    std::shared_ptr<FileWriter> writer_;
    std::unique_ptr<platform::SerialQueue> writeQueue_;
    std::shared_ptr<int> writeToken_;
};

}  // namespace ovik
