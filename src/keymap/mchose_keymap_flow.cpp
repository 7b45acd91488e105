/*
 * Reads a keyboard's key layers over a link, saves changed keys to it, and writes a stored backup
 * back. Each job holds its own link through OpenLink and gets its tables layer by layer. A save
 * takes one snapshot of the user layers, stores it as a JSON backup, compares it with what the
 * caller expected, and only then writes, reads back and rolls back. A restore starts from a
 * decoded backup and writes the keys that differ. Per-key errors of the link are gathered in the
 * Result, while errors that stop a whole job are thrown.
 */
#include "keymap/mchose_keymap_flow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <stdexcept>

#include "drivers/common/link_time.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/files/store_file.h"

namespace ovik {

namespace fs = std::filesystem;

namespace {

// A profile's backup is about 1,500 entries: far below this.
constexpr size_t kBackupCap = 4 * platform::fileCap::kMiB;

// The layer is shown counting from 1 but the key index stays as it is: (0, 5) gives "层 1 键 5".
std::string layerKeyText(int layer, int index) {
    return "层 " + std::to_string(layer + 1) + " 键 " + std::to_string(index);
}

// Makes `bytes` appear under the first free name of `names` (1, 2, …),
// whole or not at all, never over a file already there. The reader's cap is
// the writer's: a backup it would refuse is never made.
fs::path publishNew(const fs::path& folder, const std::function<std::string(int)>& names,
                    const std::string& bytes) {
    if (bytes.size() > kBackupCap) {
        throw std::runtime_error("备份超过了 " + std::to_string(kBackupCap >> 20) + " MB");
    }
    StoreFile::WriteOptions once;
    // With replace off, a name already in use comes back as `taken` instead of being overwritten,
    // and the loop relies on that to move on.
    once.replace = false;
    once.followLink = false;
    for (int n = 1; n < 100; ++n) {
        const fs::path target = folder / names(n);
        const StoreFile::WriteResult w = StoreFile::writeAtomic(target, bytes, once);
        if (w.ok()) return target;
        // Only a taken name leads to the next number; any other write error would hit the next
        // name too, so it ends the search at once.
        if (!w.taken) throw std::runtime_error(w.error);
    }
    throw std::runtime_error("备份文件名都被占了");
}

// The link of one job: opened here, closed on every way out.
struct OpenLink {
    MchoseKeymapLink link;
    OpenLink(const MchoseKeymapFlow::Log& log, const MchoseKeymapFlow::Env& env) : link(env.time) {
        // Set before open(), so that whatever the link logs while opening reaches the caller's log
        // as well.
        if (log) link.log = log;
        link.open();
    }
    ~OpenLink() { link.close(); }
};

// The position in the result is the layer number. The last argument of readLayer picks the user's
// table (false) or the defaults (true).
MchoseKeymapFlow::Layers userLayers(MchoseKeymapLink& link, int profile) {
    MchoseKeymapFlow::Layers out;
    for (int l = 0; l < MchoseKeymap::maxLayer; ++l)
        out.push_back(link.readLayer(profile, l, false));
    return out;
}

}  // namespace

// ---------------------------------------------------------------- backups

fs::path MKBackup::dir() {
    const fs::path d = platform::dataDir() / "keymap-backups";
    std::error_code ec;
    // An error here is dropped on purpose of the signature: the path is returned either way, and a
    // folder that could not be made shows up when a file is written into it.
    fs::create_directories(d, ec);
    return d;
}

std::string MKBackup::encode() const {
    QJsonArray ls;
    for (const auto& layer : layers) {
        QJsonArray entries;
        for (const MKKey& k : layer) {
            entries.append(QJsonObject{{"type", k.type}, {"code1", k.code1}, {"code2", k.code2}});
        }
        ls.append(entries);
    }
    QJsonObject o;
    o.insert("created", created.toUTC().toString(Qt::ISODate));
    o.insert("device", QString::fromStdString(device));
    o.insert("layers", ls);
    o.insert("profile", profile);
    // QJsonObject keeps its members sorted by name.
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

// Never returns a half-filled backup: the first problem sets `error` (when given) and yields
// nullopt. The number of layers and of keys per layer is not checked here; restore() bounds both.
std::optional<MKBackup> MKBackup::decode(const std::string& text, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<MKBackup> {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject()) return fail("不是 JSON 对象");
    const QJsonObject o = doc.object();
    for (const char* key : {"created", "device", "layers", "profile"}) {
        if (!o.contains(QLatin1String(key))) return fail(std::string("缺少 ") + key);
    }
    MKBackup b;
    const QJsonValue created = o.value("created");
    b.created = QDateTime::fromString(created.toString(), Qt::ISODate);
    if (!created.isString() || !b.created.isValid()) return fail("created 不是 ISO 8601 时间");
    // Kept to the second, as encode() writes it (a fraction such as
    // "05:06,07" would not come back the same).
    b.created = b.created.addMSecs(-b.created.time().msec());
    if (!o.value("device").isString()) return fail("device 不是文字");
    b.device = o.value("device").toString().toStdString();
    const QJsonValue profile = o.value("profile");
    // toInt() gives 0 for a number that is not a whole int, so the comparison catches it: 1.5
    // becomes 0 and is refused, 2.0 becomes 2 and passes.
    if (!profile.isDouble() || profile.toDouble() != double(profile.toInt())) {
        return fail("profile 不是整数");
    }
    b.profile = profile.toInt();
    if (!o.value("layers").isArray()) return fail("layers 不是数组");
    for (const QJsonValue& lv : o.value("layers").toArray()) {
        if (!lv.isArray()) return fail("layers 里有不是数组的层");
        std::vector<MKKey> layer;
        for (const QJsonValue& ev : lv.toArray()) {
            const QJsonObject e = ev.toObject();
            uint8_t bytes[3] = {};
            int i = 0;
            // The order of these names is the order of the bytes handed to MKKey below.
            for (const char* key : {"type", "code1", "code2"}) {
                const QJsonValue v = e.value(QLatin1String(key));
                const double d = v.toDouble(-1);
                // A missing or non-numeric value has become -1 and fails the range test. The range
                // is tested before the cast to int, which keeps that cast defined; 12.5 passes the
                // range but differs from 12 and is refused.
                if (!ev.isObject() || !v.isDouble() || d < 0 || d > 255 || d != double(int(d))) {
                    return fail(std::string("键位缺少或写错了 ") + key);
                }
                bytes[i++] = static_cast<uint8_t>(d);
            }
            layer.push_back(MKKey{bytes[0], bytes[1], bytes[2]});
        }
        b.layers.push_back(std::move(layer));
    }
    return b;
}

fs::path MKBackup::save(const fs::path& folder) const {
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string stamp =
        created.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    // The name carries local time and a profile counted from 1, while the content keeps UTC and
    // the profile counted from 0. Profile 0 gives "k99v3-p1-<stamp>.json", and a second one in
    // that second "k99v3-p1-<stamp>_2.json".
    const std::string base = "k99v3-p" + std::to_string(profile + 1) + "-" + stamp;
    // A second backup within the same second keeps the first: the name
    // gets a number, which sorts after the plain one.
    return publishNew(
        folder,
        [&](int n) { return base + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".json"; },
        encode());
}

MKBackup MKBackup::load(const fs::path& file) {
    const platform::FileRead read = platform::readBoundedFile(file, kBackupCap);
    if (!read) throw std::runtime_error(platform::describe(*read.problem));
    std::string error;
    auto b = decode(read.bytes, &error);
    if (!b) throw std::runtime_error(error);
    // `*b` is not a plain local variable, so without the move the layers would be copied.
    return std::move(*b);
}

// Chosen by file name alone, without opening a file or asking for its time. Within one profile the
// fixed-width stamp makes text order follow the stamps.
std::optional<fs::path> MKBackup::latest(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that is missing or unreadable sets `ec`, so the loop does not run and the answer is
    // nullopt. An error midway ends the scan, and the names found so far still count.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json") names.push_back(it->path().filename().string());
    }
    if (names.empty()) return std::nullopt;
    return folder / *std::max_element(names.begin(), names.end());
}

// ---------------------------------------------------------------- jobs

namespace MchoseKeymapFlow {

ReadAll readAll(int profile, const Log& log, const Env& env) {
    OpenLink open(log, env);
    ReadAll out;
    out.user = userLayers(open.link, profile);
    for (int l = 0; l < MchoseKeymap::maxLayer; ++l) {
        out.defaults.push_back(open.link.readLayer(profile, l, true));
    }
    out.name = open.link.name();
    return out;
}

// Everything up to the comparison with `expected` can throw with no key written yet. From the
// first write on, a link error costs only its own key and is listed in `failures`.
Result save(int profile, const Changes& changes, const Layers& expected, const Log& log,
            const Env& env) {
    Result r;
    // Checked before the link opens, so a bad index is refused without touching the keyboard, and
    // the indexing further down can rely on it.
    for (const auto& [l, keys] : changes) {
        for (const auto& [k, next] : keys) {
            (void)next;
            if (l < 0 || l >= MchoseKeymap::maxLayer || k < 0 || k >= MchoseKeymap::maxKeys) {
                throw MchoseKeymapError::refused("键号越界");
            }
        }
    }
    OpenLink open(log, env);
    MchoseKeymapLink& link = open.link;
    // This one snapshot is the backup's content, the side compared with `expected`, the old value
    // given to each write and the target of a roll-back.
    const Layers current = userLayers(link, profile);

    MKBackup backup;
    backup.device = link.name();
    backup.profile = profile;
    backup.created = (env.now ? env.now() : QDateTime::currentDateTimeUtc()).toUTC();
    backup.layers = current;
    // Comes before any write: if the backup cannot be stored, this throws and the keyboard stays
    // as it was.
    r.backup = backup.save(env.backupDir ? *env.backupDir : MKBackup::dir());
    if (log) log("[改键] 已备份到 " + r.backup->string());

    // An index outside a table gives no value, which differs from every real key, so an `expected`
    // table that lacks a changed key leads to a refusal, not an out-of-range read.
    const auto entry = [](const Layers& ls, int l, int k) {
        if (l < 0 || l >= int(ls.size()) || k < 0 || k >= int(ls[size_t(l)].size())) {
            return std::optional<MKKey>();
        }
        return std::optional<MKKey>(ls[size_t(l)][size_t(k)]);
    };
    // A full pass before the first write, so one stale key refuses the whole save rather than
    // leaving it half done. Only the keys about to change are compared; differences elsewhere do
    // not matter.
    for (const auto& [l, keys] : changes) {
        for (const auto& [k, next] : keys) {
            (void)next;
            if (entry(current, l, k) != entry(expected, l, k)) {
                throw MchoseKeymapError::refused(
                    "键盘里的键位和读取时不一样了(可能被官方驱动改过),请重新读取");
            }
        }
    }
    for (const auto& [l, keys] : changes) {
        for (const auto& [k, next] : keys) {
            const MKKey now = current[size_t(l)][size_t(k)];
            // Skipped keys are still read back below, so `verified` can exceed `written`: three
            // changes, one already in place, give 2 written and 3 verified.
            if (next == now) continue;
            try {
                link.writeKey(profile, l, k, now, next);
                ++r.written;
            } catch (const MchoseKeymapError& e) {
                r.failures.push_back(layerKeyText(l, k) + ":" + e.what());
            }
        }
    }
    for (const auto& [l, keys] : changes) {
        // Reads the layer once after all writes and checks every requested key, including those
        // whose write threw. Such a key counts as verified if the value arrived anyway, and
        // otherwise gets a second entry in `failures`.
        const std::vector<MKKey> back = link.readLayer(profile, l, false);
        for (const auto& [k, next] : keys) {
            const MKKey got = back[size_t(k)];
            if (got == next) {
                ++r.verified;
                continue;
            }
            r.failures.push_back(layerKeyText(l, k) + " 读回不一致");
            const MKKey before = current[size_t(l)][size_t(k)];
            // Rolls back only when the key holds a third value: with A before and B wanted,
            // reading C writes A over C, while reading A needs nothing. The result of this write
            // is not read back.
            if (got != before && got.editable() && before.editable()) {
                try {
                    link.writeKey(profile, l, k, got, before);
                    ++r.rolledBack;
                } catch (const MchoseKeymapError&) {
                    // A failed roll-back is not reported.
                }
            }
        }
    }
    return r;
}

// Makes no backup of its own and compares with no expected state; what the keyboard holds now is
// simply the old value for each write. Layers beyond maxLayer are ignored.
Result restore(const MKBackup& backup, const Log& log, const Env& env) {
    Result r;
    OpenLink open(log, env);
    MchoseKeymapLink& link = open.link;
    const int p = backup.profile;
    for (size_t i = 0; i < backup.layers.size() && i < size_t(MchoseKeymap::maxLayer); ++i) {
        const int l = int(i);
        const std::vector<MKKey>& want = backup.layers[i];
        const std::vector<MKKey> now = link.readLayer(p, l, false);
        std::vector<int> wrote;
        // The shorter table sets the limit: surplus keys in the backup are ignored, and keys the
        // backup does not cover stay untouched.
        for (size_t k = 0; k < std::min(want.size(), now.size()); ++k) {
            // Tested before editable(), so a special key that already matches is not reported as
            // skipped.
            if (now[k] == want[k]) continue;
            if (!now[k].editable() || !want[k].editable()) {
                r.failures.push_back(layerKeyText(l, int(k)) + " 是特殊键,跳过");
                continue;
            }
            try {
                link.writeKey(p, l, int(k), now[k], want[k]);
                ++r.written;
                // Only keys whose write went through are read back, so here `verified` never
                // exceeds `written`, and a failed write is listed once.
                wrote.push_back(int(k));
            } catch (const MchoseKeymapError& e) {
                r.failures.push_back(layerKeyText(l, int(k)) + ":" + e.what());
            }
        }
        if (wrote.empty()) continue;
        const std::vector<MKKey> back = link.readLayer(p, l, false);
        for (const int k : wrote) {
            if (back[size_t(k)] == want[size_t(k)]) {
                ++r.verified;
            } else {
                // Unlike in save(), a mismatch is only reported; the key keeps whatever it now
                // holds.
                r.failures.push_back(layerKeyText(l, k) + " 读回不一致");
            }
        }
    }
    return r;
}

}  // namespace MchoseKeymapFlow

}  // namespace ovik
