#include "platform/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace ovik::platform {

namespace {

// QSettings reads '/' and '\' in a key as group separators (and folds "a//b"
// into "a/b"), so such keys would not come back as they were written. Our keys
// are flat names; escape those characters (and the escape character itself)
// before they reach QSettings, and undo it when listing keys.
QString encodeKey(const std::string& key) {
    QString out;
    const QString in = QString::fromStdString(key);
    out.reserve(in.size());
    for (QChar c : in) {
        if (c == u'%') {
            out += QStringLiteral("%25");
        } else if (c == u'/') {
            out += QStringLiteral("%2F");
        } else if (c == u'\\') {
            out += QStringLiteral("%5C");
        } else {
            out += c;
        }
    }
    return out;
}

std::string decodeKey(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'%' && i + 2 < stored.size()) {
            const QString code = stored.mid(i + 1, 2).toUpper();
            if (code == u"25") {
                out += u'%';
                i += 2;
                continue;
            }
            if (code == u"2F") {
                out += u'/';
                i += 2;
                continue;
            }
            if (code == u"5C") {
                out += u'\\';
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out.toStdString();
}

class IniSettings final : public Settings {
  public:
    explicit IniSettings(const std::string& path)
        : store_(QString::fromStdString(path), QSettings::IniFormat) {}

    QVariant value(const std::string& key) const override {
        if (key.empty()) return {};
        std::lock_guard lock(mu_);
        return store_.value(encodeKey(key));
    }
    void setValue(const std::string& key, const QVariant& v) override {
        if (key.empty()) return;
        std::lock_guard lock(mu_);
        store_.setValue(encodeKey(key), v);
        // Written through at once, so a crash loses nothing.
        store_.sync();
        bumpGeneration();
    }
    void remove(const std::string& key) override {
        if (key.empty()) return;
        std::lock_guard lock(mu_);
        store_.remove(encodeKey(key));
        store_.sync();
        bumpGeneration();
    }
    bool contains(const std::string& key) const override {
        if (key.empty()) return false;
        std::lock_guard lock(mu_);
        return store_.contains(encodeKey(key));
    }
    std::vector<std::string> keys() const override {
        std::vector<std::string> out;
        {
            std::lock_guard lock(mu_);
            const QStringList all = store_.allKeys();
            out.reserve(all.size());
            for (const QString& k : all) out.push_back(decodeKey(k));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    mutable std::mutex mu_;  // guards store_ (QSettings is not thread-safe per instance)
    mutable QSettings store_;
};

class MemorySettings final : public Settings {
  public:
    QVariant value(const std::string& key) const override {
        std::lock_guard lock(mu_);
        auto it = values_.find(key);
        return it == values_.end() ? QVariant() : it->second;
    }
    void setValue(const std::string& key, const QVariant& v) override {
        if (key.empty()) return;
        {
            std::lock_guard lock(mu_);
            values_[key] = v;
        }
        bumpGeneration();
    }
    void remove(const std::string& key) override {
        {
            std::lock_guard lock(mu_);
            values_.erase(key);
        }
        bumpGeneration();
    }
    bool contains(const std::string& key) const override {
        std::lock_guard lock(mu_);
        return values_.count(key) != 0;
    }
    std::vector<std::string> keys() const override {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        out.reserve(values_.size());
        for (const auto& [k, v] : values_) out.push_back(k);  // std::map: already sorted
        return out;
    }

  private:
    mutable std::mutex mu_;  // guards values_
    std::map<std::string, QVariant> values_;
};

bool isNumberType(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            return true;
        default:
            return false;
    }
}

bool isTextType(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

// A finite number from a value: numbers as they are, bools as 1/0, and text
// that reads as a number in full (the INI file gives everything back as text,
// "true"/"false" included).
std::optional<double> asDouble(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
    if (isNumberType(v)) {
        bool ok = false;
        double d = v.toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
        return std::nullopt;
    }
    if (isTextType(v)) {
        const QString s = v.toString().trimmed();
        if (s.compare(u"true", Qt::CaseInsensitive) == 0) return 1.0;
        if (s.compare(u"false", Qt::CaseInsensitive) == 0) return 0.0;
        bool ok = false;
        double d = s.toDouble(&ok);  // C locale, whole string
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

std::optional<int64_t> asInteger(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
            return static_cast<int64_t>(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar: {
            const qulonglong u = v.toULongLong();
            if (u > static_cast<qulonglong>(INT64_MAX)) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        default:
            break;
    }
    if (isTextType(v)) {
        bool ok = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (ok) return static_cast<int64_t>(n);
    }
    // Fractions and text like "2.5" or "true": through the double, cut toward
    // zero, when it fits.
    const std::optional<double> d = asDouble(v);
    if (!d) return std::nullopt;
    const double t = std::trunc(*d);
    if (t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<int64_t>(t);
}

std::optional<bool> asBool(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isTextType(v)) {
        const QString s = v.toString().trimmed();
        if (s.compare(u"yes", Qt::CaseInsensitive) == 0) return true;
        if (s.compare(u"no", Qt::CaseInsensitive) == 0) return false;
    }
    const std::optional<double> d = asDouble(v);
    if (!d) return std::nullopt;
    return *d != 0.0;
}

std::optional<std::string> asText(const QVariant& v) {
    if (isTextType(v)) return v.toString().toStdString();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? "true" : "false";
    if (isNumberType(v)) return v.toString().toStdString();
    return std::nullopt;
}

// Shared by every store, so replacing the store moves it too.
std::atomic<uint64_t> g_generation{0};

std::mutex g_settingsMu;  // guards g_settings and g_retired
std::unique_ptr<Settings> g_settings;
// Stores replaced by installSettings() stay alive: a thread may still hold the
// reference settings() gave it.
std::vector<std::unique_ptr<Settings>> g_retired;

}  // namespace

uint64_t Settings::generation() const {
    return g_generation.load(std::memory_order_acquire);
}

void Settings::bumpGeneration() {
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool Settings::boolean(const std::string& key, bool def) const {
    return asBool(value(key)).value_or(def);
}

double Settings::number(const std::string& key, double def) const {
    return asDouble(value(key)).value_or(def);
}

int64_t Settings::integer(const std::string& key, int64_t def) const {
    return asInteger(value(key)).value_or(def);
}

std::string Settings::text(const std::string& key, const std::string& def) const {
    return asText(value(key)).value_or(def);
}

std::optional<std::string> Settings::text(const std::string& key) const {
    return asText(value(key));
}

Settings& settings() {
    std::lock_guard lock(g_settingsMu);
    if (!g_settings) g_settings = makeIniSettings(defaultSettingsPath());
    return *g_settings;
}

void installSettings(std::unique_ptr<Settings> s) {
    if (!s) return;
    std::lock_guard lock(g_settingsMu);
    if (g_settings) g_retired.push_back(std::move(g_settings));
    g_settings = std::move(s);
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::unique_ptr<Settings> makeIniSettings(const std::string& path) {
    return std::make_unique<IniSettings>(path);
}

std::string defaultSettingsPath() {
    // The generic config folder (~/.config), not ConfigLocation: the latter
    // adds the organisation and application names once a QCoreApplication
    // sets them, and the file must not move with that.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QStringLiteral(".");
    return (base + QStringLiteral("/Ovik/Ovik.ini")).toStdString();
}

std::unique_ptr<Settings> makeMemorySettings() {
    return std::make_unique<MemorySettings>();
}

}  // namespace ovik::platform
