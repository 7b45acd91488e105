#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/key_slot.h"
#include "keymap/km_apply_log.h"
#include "keymap/km_config.h"
#include "keymap/km_ledger.h"
#include "keymap/km_mapping.h"
#include "keymap/km_planner.h"
#include "keymap/km_store.h"
#include "platform/files/store_file.h"

namespace ovik {

namespace platform {
class Clock;
}

class Board;
class KMHotkeyGuard;

namespace platform {
class KeyMappingStore;
}

// The one owner of the keymap configuration. It turns the configuration into
// per-keyboard key-mapping pairs (plain swaps, and keys moved onto spare
// trigger keys) and into the plan the event tap reads (its planner), keeps
// the records that let it take its pairs back and writes them into the
// keyboards (its ledger), and loads and saves "keymap.json" (its store). It
// asks the machine, carries out each apply in order, and reports it.
//
// Everything runs on the main thread except `plan()`, `published()` and the
// macro-name slot, which the tap and macro threads read: they get immutable
// copies swapped in under `planLock_`.
class KeymapEngine {
  public:
    // A key that does not work as configured.
    using Issue = KMIssue;
    // What the event tap does with the keys it sees.
    using Plan = KMPlan;

    // What the engine calls outside itself. Every member may stay empty.
    struct Hooks {
        // May we grab keyboards and post events (asked once per apply).
        std::function<bool()> trusted;
        // Why not, for a person: the node that would not open and the udev
        // rule that grants it. Asked only when `trusted` said no.
        std::function<std::string()> accessProblem;
        // Why the tap that was just asked to start does not run; empty when
        // it runs.
        std::function<std::string()> tapError;
        // Seconds on a monotonic clock, for timing.
        std::function<double()> monotonic;
        // The event tap: start, stop, and whether a recording uses it.
        std::function<void()> tapStart;
        std::function<void()> tapStop;
        std::function<bool()> tapRecording;
        // The event tap asked to run or not, carried out away from the GUI
        // thread; `answered` is told on the main thread why it does not run
        // (empty: it runs). When set, the apply neither starts nor stops the
        // tap itself (tapStart, tapStop and tapError go unused but for the
        // quit, which calls tapClose, else tapStop).
        std::function<void(bool on, std::function<void(const std::string& error)> answered)>
            tapWant;
        // At quit: the tap stops for good, after any start still on its way.
        std::function<void()> tapClose;
        // Where the apply finds out about the machine: whether keyboards may
        // be taken over and which are present opens the input devices and
        // lists them. `offMain` runs that job away from the GUI thread and
        // `toMain` brings its answer back; both run in place when empty.
        std::function<void(std::function<void()>)> offMain;
        std::function<void(std::function<void()>)> toMain;
        // The layer hint's table is rebuilt from every new plan.
        std::function<void(const std::shared_ptr<const Plan>&)> layerHint;
        // Timing: an apply took `ms`; a mapping write took `ms`; a refused
        // mapping was not rewritten.
        std::function<void(const std::string& reason, double ms)> applied;
        std::function<void(double ms)> wrote;
        std::function<void()> skippedRewrite;
        // Running macros stop when the configuration changes.
        std::function<void(const std::string& reason)> stopMacros;
        // At start and after every real configuration change.
        std::function<void()> configChanged;
        // The shortcut guard of key recording: at start it logs to the
        // shared log and restores a mode a crashed run left switched off;
        // at quit it switches the shortcuts back on.
        KMHotkeyGuard* hotkeys = nullptr;
    };

    // One keyboard service present now.
    using Service = KMService;

    // `writeClock` times the pause that joins a burst of changes into one
    // write of the file (the system clock when null; it must outlive the
    // engine).
    KeymapEngine(Hooks hooks, std::shared_ptr<platform::KeyMappingStore> store,
                 std::filesystem::path file, platform::Clock* writeClock = nullptr);
    ~KeymapEngine();
    KeymapEngine(const KeymapEngine&) = delete;
    KeymapEngine& operator=(const KeymapEngine&) = delete;

    // The process's engine: the installed key-mapping store, "keymap.json"
    // in the data folder, the input-access check. Made on first use.
    static KeymapEngine& shared();
    // The clock the process's engine times the pause before its file
    // writes on (the system clock when none is set); set before the engine
    // is first made, as a test binary does, and outliving it.
    static void setSharedWriteClock(platform::Clock* clock);
    // At quit: every change of the process's engine is in its file, or its
    // write failed (why, then). Nothing to do when no engine was made.
    static std::optional<std::string> flushShared();

    // At launch: keeps the boards; the first call loads the configuration,
    // takes the program's pairs back at quit, and applies when there is
    // anything to apply or to take back. Later calls only replace the boards.
    void start(std::vector<std::shared_ptr<const Board>> boards);

    // --- configuration and its file ---
    const KMConfig& config() const { return config_; }
    // The configuration as other threads may read it.
    std::shared_ptr<const KMConfig> published() const;
    const std::filesystem::path& file() const { return file_.path(); }
    // Reads the file into the configuration (a broken one is kept aside
    // under a dated name by the file's writer, on its queue, and the
    // defaults stay; damage() tells of it once the writer's answer is back
    // on the main thread); moves inline macros into the library and saves
    // when any moved. Points the macro-name slot at this engine.
    void load();
    // Hands the whole configuration to the file's writer, which writes it
    // atomically on its own queue ("ovik.keymap") once changes have paused
    // for kWriteDelay: a burst of changes is one write, and the latest one
    // wins. False when it was refused here (too large for the reader, or a
    // damaged file is in the way); a failed write is told by writeProblem()
    // and through onChange.
    bool save();
    static constexpr double kWriteDelay = KMStore::kWriteDelay;
    // Waits until every change handed over so far is in the file or its
    // write failed; why it failed, none when it went well. For quit and
    // tests. Reads of the configuration never wait on this.
    std::optional<std::string> flush();
    // Times the file was written in this run.
    uint64_t fileWrites() const;
    // Why the last write of the configuration failed or was refused, none
    // once a later one went through (it writes the whole configuration, the
    // changes that failed with it) or the file was read again.
    std::optional<std::string> writeProblem() const;
    // The last change was refused whole before it changed anything (the
    // file could not have held it): writeProblem() says why, and none of
    // that change is in effect, not even for this run.
    bool changeRefused() const { return file_.changeRefused(); }
    // The file this engine found it could not read in this run (it holds
    // the mappings and the macro library), none while the file read was
    // good; known once the writer moved the file aside or could not. Also
    // noted for the user (StoreFile::noteDamage, store "keymap").
    const std::optional<StoreFile::Damage>& damage() const { return file_.damage(); }
    static constexpr const char* damageKey = KMStore::damageKey;
    static constexpr const char* damageWhat = KMStore::damageWhat;
    // Changes the configuration; saves and applies only when it really
    // changed. Blank profiles are dropped. False when the change was refused
    // (changeRefused()), true when it is in effect or changed nothing.
    bool update(const std::function<void(KMConfig&)>& mutation);
    bool setProfile(const KMProfile& profile);
    std::optional<KMProfile> profile(const std::string& id) const { return planner_.profile(id); }
    bool hasAnyMapping() const;
    // "keymap.owned" records pairs of ours in some keyboard.
    bool hasOwnedPairs() const { return ledger_.hasOwnedPairs(); }
    // The whole configuration replaced by one read from a file (see
    // KeymapFile::readConfig); its model fields are dropped. False when
    // refused, as update().
    bool importConfig(KMConfig imported);
    // Sets configuration and boards, nothing else (snapshots, tests).
    void setConfigForSnapshot(const KMConfig& config,
                              std::vector<std::shared_ptr<const Board>> boards);
    void setBoards(std::vector<std::shared_ptr<const Board>> boards);
    // Remapping paused while a key or macro is recorded: a real change stops
    // running macros (when it begins) and applies once.
    void pauseForRecording(bool on);
    bool recordingPause() const { return recordingPause_; }
    // The collaborators outside the engine (event tap, layer hint, timing),
    // set by whoever wires them up, on the main thread.
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    const Hooks& hooks() const { return hooks_; }

    // --- applying ---
    // Applies the configuration to the keyboards present. The machine is
    // looked at through `offMain` and the tap asked through `tapWant`: with
    // those set, the apply is carried out once their answers are back on
    // the main thread (requests meanwhile are joined into one, a loud
    // request's reason before a quiet one's), and its report follows the
    // tap's answer. Without them it all happens before this returns.
    void apply(const std::string& reason, bool quiet);
    // An apply asked for and not yet reported.
    bool applyPending() const;
    std::shared_ptr<const Plan> plan() const;
    const std::vector<Issue>& issues() const { return issues_; }
    const std::vector<int64_t>& usedTriggers() const { return usedTriggers_; }
    const std::string& lastApply() const { return log_.lastApply(); }
    // Why remapping could not run at the last apply that needed it; empty
    // when it ran, or when nothing needed it.
    const std::string& blocked() const { return blocked_; }
    // The tap gave every keyboard back on its own (its virtual keyboard
    // refused a write): `why` is said as the reason remapping does not run,
    // where blocked() is shown, until an apply starts it again. Main thread.
    void tapFailed(const std::string& why);
    // Whether the last apply looked at the access at all (something to apply).
    bool accessChecked() const { return accessChecked_; }
    const KMAllocation& trigMemory() const { return ledger_.trigMemory(); }
    std::function<void()> onChange;

    // --- keyboards ---
    // Lists the keyboards now, which scans the input devices.
    std::vector<Service> services() const;
    // The keyboards the last look at the machine found (an apply's, or one
    // asked for by lookAtKeyboards), once per device key; empty before the
    // first look is back. Main thread, no device work.
    std::vector<KMDevice> lastKeyboards() const;
    // Looks at the machine through `offMain`, or takes the look already on
    // its way; onKeyboards is told on the main thread once one is back.
    void lookAtKeyboards();
    std::function<void()> onKeyboards;
    // The number of keyboard services, counted the way services() lists them
    // but without the snapshot check (the leak soak's enumeration).
    int soakEnumerate() const;
    std::optional<KMProfile> profileFor(const KMDevice& device) const {
        return planner_.profileFor(device);
    }
    int64_t layerKey(const KMProfile& profile, const KeySlots* keys) const {
        return planner_.layerKey(profile, keys);
    }
    std::shared_ptr<const Board> board(int64_t vid, int64_t pid) const {
        return planner_.board(vid, pid);
    }
    const KeySlots* boardKeys(const KMProfile& profile) const {
        return planner_.boardKeys(profile);
    }
    int64_t real(const KMProfile& profile, int64_t usage) const {
        return planner_.real(profile, usage);
    }

    // --- quit ---
    // Takes the program's pairs out of every keyboard (all of them when the
    // configuration's clearOnQuit is on, else only those onto triggers) and
    // puts back what they displaced. A keyboard that keeps pairs of ours
    // after a retry keeps them recorded as owned, so the next run still
    // takes them out.
    void quitRestore();

  private:
    // What an apply learns of the machine, away from the GUI thread.
    struct Facts {
        bool trusted = false;
        std::string problem;  // why not, when not trusted
        std::vector<Service> services;
    };
    struct Request {
        std::string reason;
        bool quiet = true;
    };
    // An apply carried out and waiting for the tap's answer to be reported.
    using Outcome = KMOutcome;

    void gather();
    void applyWith(const Request& request, const Facts& facts);
    void finishReports();
    void publish();

    Hooks hooks_;
    KMConfig config_;
    // Turns config_ and the boards into plans.
    KMPlanner planner_{config_};
    // The pairs of ours in the keyboards, and their records.
    KMLedger ledger_;
    bool recordingPause_ = false;
    std::vector<Issue> issues_;
    std::vector<int64_t> usedTriggers_;
    std::string blocked_;
    bool accessChecked_ = false;
    // The applies' log.
    KMApplyLog log_;

    // What other threads read, swapped whole.
    struct Shared {
        mutable std::mutex planLock;  // guards plan and config
        std::shared_ptr<const Plan> plan;
        std::shared_ptr<const KMConfig> config;
    };
    std::shared_ptr<Shared> shared_;
    // "keymap.json", and its writer.
    KMStore file_;
    bool started_ = false;
    std::shared_ptr<void> quitToken_;

    // The apply asked for while the machine is being looked at, and whether
    // that look is on its way.
    std::optional<Request> requested_;
    bool gathering_ = false;
    // What the last look found: a recording's pause is carried out with it
    // at once, so that the key pressed next is the keyboard's own.
    std::optional<Facts> lastFacts_;
    // Applies carried out, reported in order as the tap's answers come.
    std::vector<std::shared_ptr<Outcome>> reports_;
    // Jobs and answers that come back after the engine went check this.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Reading keymap files the user picks (imports) and writing exports. Pure
// file work, bounded and regular files only; callable off the main thread.
namespace KeymapFile {

struct Read {
    std::optional<KMConfig> config;  // migrated, model fields kept
    std::string error;
    // Every application an "app" action of the file would open: shown to the
    // user before the import is kept.
    std::vector<std::string> appPaths;
    explicit operator bool() const { return config.has_value(); }
};

// The file decoded and checked to be a keymap configuration ("不是 Ovik 的改键
// 配置文件" otherwise).
Read readConfig(const std::filesystem::path& path);
// A copy of `config` with the given model fields, written atomically.
[[nodiscard]] bool exportConfig(const std::filesystem::path& path, const KMConfig& config,
                                const std::optional<std::string>& model,
                                const std::optional<std::string>& modelId, std::string* error);

}  // namespace KeymapFile

}  // namespace ovik
