#include "keymap/km_config_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace ovik::KMConfigFile {

namespace {

// The reader keeps the first fault it meets and stops caring about the rest.
class Reader {
  public:
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    void fail(const std::string& where, const char* what) {
        if (error_.empty()) error_ = where + ": " + what;
    }

    // Required members.
    std::string text(const QJsonObject& o, const char* key, const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) {
            fail(where + "." + key, v.isUndefined() ? "缺少" : "不是文本");
            return {};
        }
        return v.toString().toStdString();
    }
    int64_t whole(const QJsonObject& o, const char* key, const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) {
            fail(where + "." + key, "缺少");
            return 0;
        }
        return wholeOf(v, where + "." + key);
    }
    bool flag(const QJsonObject& o, const char* key, const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isBool()) {
            fail(where + "." + key, v.isUndefined() ? "缺少" : "不是 true/false");
            return false;
        }
        return v.toBool();
    }
    QJsonObject object(const QJsonObject& o, const char* key, const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject()) fail(where + "." + key, v.isUndefined() ? "缺少" : "不是对象");
        return v.toObject();
    }
    QJsonArray array(const QJsonObject& o, const char* key, const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isArray()) fail(where + "." + key, v.isUndefined() ? "缺少" : "不是数组");
        return v.toArray();
    }

    // Optional members: missing or null is absent; any other wrong type fails.
    static bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

    std::optional<std::string> optText(const QJsonObject& o, const char* key,
                                       const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v)) return std::nullopt;
        if (!v.isString()) {
            fail(where + "." + key, "不是文本");
            return std::nullopt;
        }
        return v.toString().toStdString();
    }
    std::optional<int64_t> optWhole(const QJsonObject& o, const char* key,
                                    const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v)) return std::nullopt;
        return wholeOf(v, where + "." + key);
    }
    std::optional<std::vector<std::string>> optTexts(const QJsonObject& o, const char* key,
                                                     const std::string& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v)) return std::nullopt;
        if (!v.isArray()) {
            fail(where + "." + key, "不是数组");
            return std::nullopt;
        }
        std::vector<std::string> out;
        for (const QJsonValue& e : v.toArray()) {
            if (!e.isString()) {
                fail(where + "." + key, "里有不是文本的项");
                return std::nullopt;
            }
            out.push_back(e.toString().toStdString());
        }
        return out;
    }

    // A JSON number that is a whole number a signed 64-bit value holds.
    int64_t wholeOf(const QJsonValue& v, const std::string& where) {
        if (!v.isDouble()) {
            fail(where, "不是数");
            return 0;
        }
        // toInteger answers its fallback for fractions and out-of-range
        // values; two different fallbacks cannot both be the real value.
        const qint64 a = v.toInteger(0);
        const qint64 b = v.toInteger(1);
        if (a != b) {
            fail(where, "不是整数");
            return 0;
        }
        return a;
    }

  private:
    std::string error_;
};

KMStep step(Reader& r, const QJsonValue& v, const std::string& where) {
    KMStep s;
    if (!v.isObject()) {
        r.fail(where, "不是对象");
        return s;
    }
    const QJsonObject o = v.toObject();
    s.usage = r.whole(o, "usage", where);
    s.mods = r.optTexts(o, "mods", where);
    s.delay = r.optWhole(o, "delay", where);
    s.edge = r.optText(o, "edge", where);
    return s;
}

std::vector<KMStep> steps(Reader& r, const QJsonArray& a, const std::string& where) {
    std::vector<KMStep> out;
    for (qsizetype i = 0; i < a.size() && !r.failed(); ++i) {
        out.push_back(step(r, a.at(i), where + "[" + std::to_string(i) + "]"));
    }
    return out;
}

KMAction action(Reader& r, const QJsonValue& v, const std::string& where) {
    KMAction a;
    if (!v.isObject()) {
        r.fail(where, "不是对象");
        return a;
    }
    const QJsonObject o = v.toObject();
    a.type = r.text(o, "type", where);
    a.usage = r.optWhole(o, "usage", where);
    a.mods = r.optTexts(o, "mods", where);
    a.media = r.optText(o, "media", where);
    const QJsonValue st = o.value(QLatin1String("steps"));
    if (!Reader::absent(st)) {
        if (!st.isArray()) {
            r.fail(where + ".steps", "不是数组");
        } else {
            a.steps = steps(r, st.toArray(), where + ".steps");
        }
    }
    a.interval = r.optWhole(o, "interval", where);
    a.path = r.optText(o, "path", where);
    a.action = r.optText(o, "action", where);
    a.macroId = r.optText(o, "macroId", where);
    const QJsonValue rep = o.value(QLatin1String("repeat"));
    if (!Reader::absent(rep)) {
        if (!rep.isObject()) {
            r.fail(where + ".repeat", "不是对象");
        } else {
            KMRepeat k;
            k.mode = r.text(rep.toObject(), "mode", where + ".repeat");
            k.count = r.optWhole(rep.toObject(), "count", where + ".repeat");
            a.repeat = k;
        }
    }
    return a;
}

KMActionMap actions(Reader& r, const QJsonObject& o, const std::string& where) {
    KMActionMap out;
    for (auto it = o.begin(); it != o.end() && !r.failed(); ++it) {
        const std::string key = it.key().toStdString();
        out[key] = action(r, it.value(), where + "[" + key + "]");
    }
    return out;
}

KMProfile profile(Reader& r, const QJsonValue& v, const std::string& where) {
    KMProfile p;
    if (!v.isObject()) {
        r.fail(where, "不是对象");
        return p;
    }
    const QJsonObject o = v.toObject();
    p.id = r.text(o, "id", where);
    p.name = r.text(o, "name", where);
    p.vendorId = r.optWhole(o, "vendorId", where);
    p.productId = r.optWhole(o, "productId", where);
    p.locationId = r.optWhole(o, "locationId", where);
    p.layerKey = r.optWhole(o, "layerKey", where);
    p.base = actions(r, r.object(o, "base", where), where + ".base");
    p.fn = actions(r, r.object(o, "fn", where), where + ".fn");
    p.layoutMode = r.optText(o, "layoutMode", where);
    return p;
}

KMMacroDef macroDef(Reader& r, const QJsonValue& v, const std::string& where) {
    KMMacroDef m;
    if (!v.isObject()) {
        r.fail(where, "不是对象");
        return m;
    }
    const QJsonObject o = v.toObject();
    m.id = r.text(o, "id", where);
    m.name = r.text(o, "name", where);
    m.steps = steps(r, r.array(o, "steps", where), where + ".steps");
    m.interval = r.optWhole(o, "interval", where);
    return m;
}

QJsonArray textsJson(const std::vector<std::string>& v) {
    QJsonArray a;
    for (const auto& s : v) a.append(QString::fromStdString(s));
    return a;
}

QJsonObject stepJson(const KMStep& s) {
    QJsonObject o;
    o.insert("usage", qint64(s.usage));
    if (s.mods) o.insert("mods", textsJson(*s.mods));
    if (s.delay) o.insert("delay", qint64(*s.delay));
    if (s.edge) o.insert("edge", QString::fromStdString(*s.edge));
    return o;
}

QJsonArray stepsJson(const std::vector<KMStep>& steps) {
    QJsonArray a;
    for (const auto& s : steps) a.append(stepJson(s));
    return a;
}

QJsonObject actionJson(const KMAction& a) {
    QJsonObject o;
    o.insert("type", QString::fromStdString(a.type));
    if (a.usage) o.insert("usage", qint64(*a.usage));
    if (a.mods) o.insert("mods", textsJson(*a.mods));
    if (a.media) o.insert("media", QString::fromStdString(*a.media));
    if (a.steps) o.insert("steps", stepsJson(*a.steps));
    if (a.interval) o.insert("interval", qint64(*a.interval));
    if (a.path) o.insert("path", QString::fromStdString(*a.path));
    if (a.action) o.insert("action", QString::fromStdString(*a.action));
    if (a.macroId) o.insert("macroId", QString::fromStdString(*a.macroId));
    if (a.repeat) {
        QJsonObject r;
        r.insert("mode", QString::fromStdString(a.repeat->mode));
        if (a.repeat->count) r.insert("count", qint64(*a.repeat->count));
        o.insert("repeat", r);
    }
    return o;
}

QJsonObject actionsJson(const KMActionMap& m) {
    QJsonObject o;
    for (const auto& [k, a] : m) o.insert(QString::fromStdString(k), actionJson(a));
    return o;
}

QJsonObject profileJson(const KMProfile& p) {
    QJsonObject o;
    o.insert("id", QString::fromStdString(p.id));
    o.insert("name", QString::fromStdString(p.name));
    if (p.vendorId) o.insert("vendorId", qint64(*p.vendorId));
    if (p.productId) o.insert("productId", qint64(*p.productId));
    if (p.locationId) o.insert("locationId", qint64(*p.locationId));
    if (p.layerKey) o.insert("layerKey", qint64(*p.layerKey));
    o.insert("base", actionsJson(p.base));
    o.insert("fn", actionsJson(p.fn));
    if (p.layoutMode) o.insert("layoutMode", QString::fromStdString(*p.layoutMode));
    return o;
}

}  // namespace

Decoded decode(const std::string& bytes) {
    Decoded out;
    if (bytes.size() > maxBytes) {
        out.error = "文件太大";
        return out;
    }
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())), &perr);
    if (perr.error != QJsonParseError::NoError) {
        out.error = "不是 JSON: " + perr.errorString().toStdString();
        return out;
    }
    if (!doc.isObject()) {
        out.error = "不是 JSON 对象";
        return out;
    }
    const QJsonObject o = doc.object();
    Reader r;
    const std::string top = "配置";
    KMConfig c;
    c.format = r.text(o, "format", top);
    c.version = r.whole(o, "version", top);
    c.enabled = r.flag(o, "enabled", top);
    c.clearOnQuit = r.flag(o, "clearOnQuit", top);
    const QJsonArray profiles = r.array(o, "profiles", top);
    for (qsizetype i = 0; i < profiles.size() && !r.failed(); ++i) {
        c.profiles.push_back(profile(r, profiles.at(i), "profiles[" + std::to_string(i) + "]"));
    }
    c.model = r.optText(o, "model", top);
    c.modelId = r.optText(o, "modelId", top);
    const QJsonValue macros = o.value(QLatin1String("macros"));
    if (!Reader::absent(macros)) {
        if (!macros.isArray()) {
            r.fail("macros", "不是数组");
        } else {
            std::vector<KMMacroDef> lib;
            const QJsonArray a = macros.toArray();
            for (qsizetype i = 0; i < a.size() && !r.failed(); ++i) {
                lib.push_back(macroDef(r, a.at(i), "macros[" + std::to_string(i) + "]"));
            }
            c.macros = std::move(lib);
        }
    }
    if (r.failed()) {
        out.error = r.error();
        return out;
    }
    out.config = std::move(c);
    return out;
}

std::string encode(const KMConfig& c) {
    QJsonObject o;
    o.insert("format", QString::fromStdString(c.format));
    o.insert("version", qint64(c.version));
    o.insert("enabled", c.enabled);
    o.insert("clearOnQuit", c.clearOnQuit);
    QJsonArray profiles;
    for (const auto& p : c.profiles) profiles.append(profileJson(p));
    o.insert("profiles", profiles);
    if (c.model) o.insert("model", QString::fromStdString(*c.model));
    if (c.modelId) o.insert("modelId", QString::fromStdString(*c.modelId));
    if (c.macros) {
        QJsonArray lib;
        for (const auto& m : *c.macros) {
            QJsonObject mo;
            mo.insert("id", QString::fromStdString(m.id));
            mo.insert("name", QString::fromStdString(m.name));
            mo.insert("steps", stepsJson(m.steps));
            if (m.interval) mo.insert("interval", qint64(*m.interval));
            lib.append(mo);
        }
        o.insert("macros", lib);
    }
    // QJsonObject keeps its members sorted by name.
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace ovik::KMConfigFile
