#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/threads/clock.h"

namespace ovik {

namespace platform {
class SerialQueue;
}

// Launch at login: an XDG autostart entry ("ovik.desktop" in the user's
// autostart folder) that starts the program when the user logs in, and a
// cached answer to "will it?" that the menu and the state file read at any
// time without touching the disk on the main thread.
class LoginItem {
  public:
    // How long a cached answer is trusted before a read in the background.
    static constexpr double kCacheFor = 30.0;
    static constexpr const char* kFileName = "ovik.desktop";
    // The user's choice, absent until the user chose in the menu.
    static constexpr const char* kWantedKey = "loginWanted";

    struct Env {
        std::filesystem::path autostartDir;  // the folder of the entry
        // The program the entry starts; asked when the entry is written.
        std::function<std::string()> program;
        platform::Clock* clock = nullptr;  // null: the system clock
        // Runs work on the main thread (the program: the main queue).
        std::function<void(std::function<void()>)> toMain;
        // Stands in for the read of the entry (tests); null: the entry file.
        std::function<bool()> probe;
    };

    // The program's: the autostart folder of the user's config folder, the
    // running executable.
    static LoginItem& shared();
    explicit LoginItem(Env env);
    ~LoginItem();
    LoginItem(const LoginItem&) = delete;
    LoginItem& operator=(const LoginItem&) = delete;

    struct Result {
        bool ok = true;
        std::string error;  // why not, when !ok
    };

    // What the user's autostart folder holds for the program: no entry, an
    // entry that starts it, or an entry the desktop's own settings switched
    // off ("Hidden=true" or "X-GNOME-Autostart-enabled=false"). Anything in
    // the entry's place that cannot be read counts as switched off.
    enum class Entry { none, on, off };
    Entry entry() const;
    // Asks the system now: the entry exists and is not switched off.
    bool systemEnabled() const { return entry() == Entry::on; }
    // Writes the entry (atomically); it takes effect at the next login.
    [[nodiscard]] Result registerItem();
    // Removes the entry; nothing to remove is fine.
    [[nodiscard]] Result unregisterItem();

    // The cached state, false while unknown; any thread, never blocks on the
    // disk. Starts a background read when the cache is unknown or old.
    bool enabled();
    // Asks for a background read; reads asked for while one runs fold into
    // one more read.
    void refresh();
    // Reads now, caches and answers.
    bool readNow();
    // Caches a state without asking.
    void set(bool on);
    // Called on the main thread when a background read finds that the state
    // changed from a known value.
    void setOnChange(std::function<void()> fn);
    // Runs `work` on the login item's own queue, where reads and writes of
    // the entry belong (never the main thread: the entry is a file that may
    // be anything); the closure it answers, when there is one, then runs on
    // the main thread.
    void background(std::function<std::function<void()>()> work);
    // Waits until the background reads asked for so far have finished.
    void waitForReads();

    std::filesystem::path file() const { return env_.autostartDir / kFileName; }

    // The entry's text for a program path; none when the path cannot be
    // written into an entry (control characters, not UTF-8).
    static std::optional<std::string> desktopEntry(const std::string& program);
    // The Exec value for a program path: quoted, with the characters the
    // entry format reserves escaped; none as above.
    static std::optional<std::string> execValue(const std::string& program);

  private:
    void readInBackground();

    const Env env_;
    platform::Clock& clock_;
    mutable std::mutex lock_;  // guards cached_, at_, busy_, again_, onChange_
    std::optional<bool> cached_;
    double at_ = 0;
    bool busy_ = false;
    bool again_ = false;
    std::function<void()> onChange_;
    // Last: it drains (and so finishes its reads) before the fields go.
    std::unique_ptr<platform::SerialQueue> q_;
};

}  // namespace ovik
