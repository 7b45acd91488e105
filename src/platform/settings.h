#pragma once

#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovik::platform {

// The user defaults: values by key, written when they change, read with
// defaults given in code. Safe to use from any thread.
class Settings {
public:
    virtual ~Settings() = default;

    // The stored value, or an invalid QVariant when the key is absent.
    virtual QVariant value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, const QVariant& v) = 0;
    virtual void remove(const std::string& key) = 0;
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

  protected:
    // Stores call this after every write and removal.
    static void bumpGeneration();
};

// The process's settings. Until something is installed, the user's INI file
// in the config folder is used.
Settings& settings();
// Replaces the process's settings (tests install an in-memory store).
void installSettings(std::unique_ptr<Settings> s);

// Where the INI store reports what it did with a file it could not use.
using SettingsLog = std::function<void(const std::string& line)>;

// The INI-file store at the given path. A file that is not a regular file,
// is larger than fileCap::settings or cannot be read is never opened: reads
// give the defaults, and the first write moves it aside (name + ".damaged-"
// + date and time) before writing a new file. A file with lines that did not
// parse is read for what it holds and copied aside the same way before the
// first write. Each such step is reported to `log`.
std::unique_ptr<Settings> makeIniSettings(const std::string& path, SettingsLog log = {});
// The default location of the user's INI file.
std::string defaultSettingsPath();
// An in-memory store for tests.
std::unique_ptr<Settings> makeMemorySettings();

}  // namespace ovik::platform
