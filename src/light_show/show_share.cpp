/*
 * Turns shows into a marked JSON document, either as a file or as Base64 text behind a prefix, and
 * reads both forms back through decode(). Reading yields either the usable shows with counts of
 * what was left out, or a message for the user. importData() decodes every file first, adds all
 * the shows to the store in one call and then builds its report from the names that call returns.
 * Nothing is kept here between calls; the store holds the result.
 */
#include "light_show/show_share.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <algorithm>

#include "light_show/light_show_store.h"
#include "presets/preset_rules.h"

namespace ovik::ShowShare {

// The "ovik" mark is what decode() uses to refuse other kinds of file. The slash replacement may
// work on bytes because in UTF-8 the byte of "/" never occurs inside a longer character, and a
// JSON reader turns "\/" back into "/".
QByteArray encode(const std::vector<ShowPtr>& shows) {
    QJsonArray arr;
    for (const auto& s : shows) arr.append(ShowCore::obj(*s));
    QByteArray out = QJsonDocument(QJsonObject{{"ovik", "lightshow"}, {"v", 1}, {"shows", arr}})
                         .toJson(QJsonDocument::Indented);
    // The document escapes "/" inside texts (outside texts JSON has none).
    out.replace("/", "\\/");
    return out;
}

std::string code(const std::vector<ShowPtr>& shows) {
    return codePrefix +
           encode(shows)
               .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
               .toStdString();
}

std::optional<QByteArray> dataFromCode(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    // The length limit applies to the trimmed text, prefix included, before inner white space is
    // removed.
    if (!t.startsWith(codePrefix) || t.size() > maxCodeChars) return std::nullopt;
    QString rest;
    // White space inside the code is dropped, so a code that was wrapped over several lines still
    // reads.
    for (const QChar c : t.mid(qsizetype(std::string_view(codePrefix).size()))) {
        if (!c.isSpace()) rest += c;
    }
    // Maps the URL alphabet of code() back to the standard one, then restores the padding it left
    // off: 10 characters get two "=".
    rest.replace('-', '+').replace('_', '/');
    while (rest.size() % 4) rest += '=';
    const auto r =
        QByteArray::fromBase64Encoding(rest.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Non-Latin-1 characters turn into '?' above and fail the decode.
    if (r.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    return r.decoded;
}

std::variant<Decoded, std::string> decode(const QByteArray& data) {
    // Tested before parsing, so the JSON reader is not given more than maxBytes.
    if (data.size() > maxBytes) return std::string("文件太大，不是灯光秀配置");
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::string("读不出来，不是灯光秀配置");
    }
    const QJsonObject top = doc.object();
    const QJsonValue mark = top.value("ovik");
    // A document without the mark, or with one that is not a string, goes on to the next test;
    // only a different string is refused here.
    if (mark.isString() && mark.toString() != "lightshow") {
        return std::string("这是别的 Ovik 文件，不是灯光秀");
    }
    if (!top.value("shows").isArray()) return std::string("里面没有灯光秀");
    const QJsonArray arr = top.value("shows").toArray();
    Decoded d;
    for (qsizetype i = 0; i < arr.size() && i < maxShows; ++i) {
        if (!arr[i].isObject()) continue;
        if (auto s = ShowCore::parse(arr[i].toObject())) d.shows.push_back(std::move(s));
    }
    if (d.shows.empty()) return std::string("里面没有能用的灯光秀");
    // With 203 entries, two of the first 200 unusable, there are 198 shows, skipped is 5 and
    // beyond is 3. summary() subtracts the two to report 2 as malformed.
    d.skipped = int(arr.size()) - int(d.shows.size());
    d.beyond = std::max(0, int(arr.size()) - maxShows);
    return d;
}

std::vector<std::string> install(const std::vector<std::shared_ptr<ShowDef>>& shows) {
    return LightShowStore::addShows(shows).names;
}

std::string summary(const std::vector<std::string>& names, int skipped, int missing, int beyond) {
    std::string s = "导入了 " + std::to_string(names.size()) + " 场：";
    // Up to four names are listed; from five on the text ends them with " 等".
    for (size_t i = 0; i < names.size() && i < 4; ++i) {
        if (i) s += "、";
        s += "「" + names[i] + "」";
    }
    if (names.size() >= 5) s += " 等";
    // Entries past the limit were never looked at: the limit is why they
    // are missing, not their form.
    const int bad = skipped - beyond;
    if (bad > 0) s += "；" + std::to_string(bad) + " 场格式不对已跳过";
    if (beyond > 0) {
        s += "；一个文件最多读 " + std::to_string(maxShows) + " 场，另外 " +
             std::to_string(beyond) + " 场没有导入";
    }
    if (missing > 0) s += "；" + std::to_string(missing) + " 段灯效这台电脑上没有，播放时跳过";
    return s;
}

// A file that cannot be decoded leaves a note and does not stop the others.
ImportOutcome importData(const std::vector<std::pair<std::string, QByteArray>>& items) {
    std::vector<std::string> notes;
    std::vector<std::shared_ptr<ShowDef>> all;
    int skipped = 0, beyond = 0;
    for (const auto& [file, data] : items) {
        auto r = decode(data);
        if (auto* why = std::get_if<std::string>(&r)) {
            // The file name is put in front only when several files came in and the reason alone
            // would not tell which one.
            notes.push_back(items.size() == 1 ? *why : "「" + file + "」" + *why);
            continue;
        }
        auto& d = std::get<Decoded>(r);
        all.insert(all.end(), d.shows.begin(), d.shows.end());
        skipped += d.skipped;
        beyond += d.beyond;
    }
    // Every file's shows in one save: the store holds all of them or, when
    // the program ends first, none.
    const auto added = LightShowStore::addShows(all);
    const auto& names = added.names;
    int missing = 0;
    // names[i] belongs to all[i] because a full store leaves out the last shows. Segments are
    // counted, not distinct effects, so one absent effect used twice adds 2.
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& dict = LightShowStore::pickable(all[i]->music);
        for (const auto& seg : all[i]->segs) missing += dict.count(seg.effect) ? 0 : 1;
    }
    if (added.refused > 0) {
        std::string text = LightShowStore::fullText(names.size(), added.refused);
        if (!names.empty()) {
            // What did come in, as the summary names it.
            const std::string sum = summary(names, skipped, missing, beyond);
            // Cuts off the summary's opening count, up to the first "场：", and keeps the names and
            // what follows. The search depends on the wording in summary(), so the two must change
            // together.
            text += "\n" + sum.substr(sum.find("场：") + std::string("场：").size());
        }
        for (const auto& n : notes) text += "\n" + n;
        return {text, true};
    }
    if (!names.empty()) {
        std::string text = summary(names, skipped, missing, beyond);
        for (const auto& n : notes) text += "\n" + n;
        // Entries past the limit also raise the warning, as skipped includes them.
        return {text, skipped > 0 || missing > 0 || !notes.empty()};
    }
    if (!notes.empty()) return {notes.front(), true};
    return {"没有导入任何灯光秀", true};
}

std::string proposedName(const std::string& file) {
    QString n = QString::fromStdString(file);
    n.replace('/', '-').replace(':', '-');
    return n.toStdString() + "." + ext;
}

SaveOutcome saveFile(const std::vector<ShowPtr>& shows, const std::string& file,
                     const ChoosePath& choose) {
    // An empty chooser counts as a cancel, and the default SaveOutcome already says cancelled.
    const auto path = choose ? choose(proposedName(file)) : std::nullopt;
    if (!path) return {};
    return writeFile(shows, *path);
}

SaveOutcome writeFile(const std::vector<ShowPtr>& shows, const std::filesystem::path& path) {
    SaveOutcome out;
    const QByteArray bytes = encode(shows);
    // An import reads show files up to maxBytes: a larger one is never made.
    if (bytes.size() > maxBytes) {
        out.outcome = StoreFile::WriteOutcome::failed;
        out.error = "导出失败：文件超过了导入能读的 " + std::to_string(maxBytes / 1'000'000) + " MB";
        return out;
    }
    // A file to hand to somebody: readable as the user's umask allows.
    const auto w = StoreFile::writeAtomic(path, bytes.toStdString(), StoreFile::Access::shared);
    out.outcome = w.outcome;
    if (!w.ok()) out.error = "导出失败：" + w.error;
    return out;
}

}  // namespace ovik::ShowShare
