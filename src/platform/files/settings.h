#pragma once

#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovik::platform {

class SerialQueue;

// The user defaults: values by key, kept when they change, read with
// defaults given in code. Safe to use from any thread.
class Settings {
  public:
    virtual ~Settings() = default;

    // The stored value, or an invalid QVariant when the key is absent.
    virtual QVariant value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, const QVariant& v) = 0;
    virtual void remove(const std::string& key) = 0;
    // Removes `key` only while it holds `expected` (of the same type, as
    // value() gave it), in one step under the store's lock: a value written
    // meanwhile stays. True when it removed the key.
    virtual bool removeIf(const std::string& key, const QVariant& expected) = 0;
    virtual bool contains(const std::string& key) const = 0;
    // Every stored key, sorted.
    virtual std::vector<std::string> keys() const = 0;

    // Typed reads: the default when the key is absent or its value does not
    // convert to the type.
    bool boolean(const std::string& key, bool def) const;
    double number(const std::string& key, double def) const;
    int64_t integer(const std::string& key, int64_t def) const;
    std::string text(const std::string& key, const std::string& def) const;
    std::optional<std::string> text(const std::string& key) const;

    void set(const std::string& key, bool v) { setValue(key, QVariant(v)); }
    void set(const std::string& key, double v) { setValue(key, QVariant(v)); }
    void set(const std::string& key, int64_t v) { setValue(key, QVariant(qlonglong(v))); }
    void set(const std::string& key, int v) { setValue(key, QVariant(v)); }
    void set(const std::string& key, const std::string& v) {
        setValue(key, QVariant(QString::fromStdString(v)));
    }
    void set(const std::string& key, const char* v) { set(key, std::string(v)); }

    // A count that moves on every write and removal of any store, and when a
    // store is installed: code that reads a setting on every frame keeps its
    // value and reads again only once this has moved. Cheap (one atomic load).
    uint64_t generation() const;

    // Where the values are kept (empty for a store that keeps none on disk),
    // and why the last write or removal did not reach it: none once a later
    // one did (each writes every value, the ones that failed with it).
    virtual std::string file() const { return {}; }
    virtual std::optional<std::string> writeProblem() const { return std::nullopt; }

    // Writes every change not yet in the file now, waiting at most
    // `maxSeconds` for it. True when everything changed before the call is
    // in the file (at once for a store that keeps no file).
    virtual bool flush(double maxSeconds) {
        (void)maxSeconds;
        return true;
    }

  protected:
    // Stores call this after every write and removal.
    static void bumpGeneration();
};

// The process's settings. Until something is installed, the user's INI file
// in the config folder is used.
Settings& settings();

// The count behind Settings::generation(), read without asking for the store.
uint64_t settingsGeneration();

// How many stores were installed so far: a value loaded once from the
// settings is loaded again from the next store (tests install one each).
uint64_t settingsInstalls();

// Runs `fn` on the main thread after the settings changed: after a write or a
// removal in any store, and after a store was installed. Writes that land
// before the call runs share one call. The calls stop once the returned handle
// is dropped. Code that keeps settings in memory refreshes them here, so no
// timer has to look at the store again and again.
[[nodiscard]] std::shared_ptr<void> onSettingsChanged(std::function<void()> fn);

// A value made from the settings and kept in memory: get() makes it again
// only when the settings' generation moved since it was last made, so a
// reader on a frame or timer path costs one atomic load while nothing
// changes. Any thread.
template <class T>
class SettingsCached {
  public:
    using Read = std::function<T(const Settings&)>;
    explicit SettingsCached(Read read) : read_(std::move(read)) {}

    T get() {
        const uint64_t gen = settingsGeneration();
        std::lock_guard lock(mu_);
        if (!value_ || gen != gen_) {
            // The generation is taken before the read: a write landing in
            // between moves it again, and the next get reads once more.
            gen_ = gen;
            value_ = read_(settings());
        }
        return *value_;
    }
    // Makes the value again at the next get (after the owner wrote it).
    void reset() {
        std::lock_guard lock(mu_);
        value_.reset();
    }

  private:
    const Read read_;
    std::mutex mu_;  // guards value_ and gen_
    std::optional<T> value_;
    uint64_t gen_ = 0;
};
// Replaces the process's settings (tests install an in-memory store). The
// store replaced first writes what it has not written yet.
void installSettings(std::unique_ptr<Settings> s);

// Writes what the process's store holds and has not yet written, waiting at
// most a couple of seconds. The quit path calls it once the boards are handed
// back, so nothing set during the run (or by a hand-back) is lost. True when
// everything is in the file.
bool flushSettings();

// Where the INI store reports what it did with a file it could not use.
using SettingsLog = std::function<void(const std::string& line)>;

// When the INI store writes its file. Changes land in memory at once; the
// file follows once no change came for `quiet` seconds, and at the latest
// `maxDelay` seconds after the first change not yet written, so a drag or a
// slider sweep is one write a second, not one per step.
namespace settingsWrite {
inline constexpr double quiet = 0.3;
inline constexpr double maxDelay = 1.0;
}  // namespace settingsWrite

struct IniSettingsOptions {
    // The queue the file is written on; its clock times the writes. Null: a
    // queue of the store's own on the system clock. Tests pass one on a
    // FakeClock, move the clock and sync() the queue to let a due write run.
    // A given queue must outlive the store.
    SerialQueue* queue = nullptr;
    // Called on the writing queue each time a new file took the old one's
    // place (tests and benches count writes with it).
    std::function<void()> onFileWritten;
};

// The INI-file store at the given path. Reads and writes work on values in
// memory and never wait for the file; the file is replaced whole and
// atomically in the background (see settingsWrite), on its own queue, never
// on the calling thread. A write whose text would pass fileCap::settings
// (what the reader accepts) is refused: the file keeps its last content and
// writeProblem() says why.
//
// A file that is not a regular file, is larger than fileCap::settings or
// cannot be read is never opened: reads give the defaults, and right after
// the start the store's queue moves it aside (name + ".damaged-" + date and
// time, and "-" and a number only when that name is taken) and writes a new
// file, whether or not anything changed; the file the store wrote itself is
// never moved aside. A file with lines that did not parse is read for what
// it holds and copied aside the same way, and the new file written in its
// place, so a later start finds a sound file and makes no second copy. Each
// such step is reported to `log`. Destroying the store writes what it has
// not written yet.
std::unique_ptr<Settings> makeIniSettings(const std::string& path, SettingsLog log = {},
                                          IniSettingsOptions options = {});
// The default location of the user's INI file.
std::string defaultSettingsPath();
// An in-memory store for tests.
std::unique_ptr<Settings> makeMemorySettings();

}  // namespace ovik::platform
