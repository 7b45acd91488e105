// The show object, the store document and the built-in shows.
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <cmath>

#include "light_show/show_def.h"
#include "presets/preset_rules.h"

namespace ovik::ShowCore {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Writes the same keys parse() reads back. "every" is always present, as null when the show has no
// value, and parse() accepts only a number there, so null reads back as unset.
QJsonObject obj(const ShowDef& d) {
    QJsonArray segs;
    for (const auto& s : d.segs) segs.append(QJsonArray{q(s.effect), s.sec});
    QJsonArray trans;
    for (const auto& t : d.trans) trans.append(q(t));
    return QJsonObject{{"name", q(d.name)},
                       {"builtin", d.builtin},
                       {"segs", segs},
                       {"trans", trans},
                       {"tr", d.trSec},
                       {"loop", d.loop},
                       {"shuffle", d.shuffle},
                       {"kind", d.music ? "music" : "light"},
                       {"every", d.every ? QJsonValue(*d.every) : QJsonValue(QJsonValue::Null)},
                       {"trMode", d.fixed ? "fixed" : "random"},
                       {"trFixed", q(d.trFixed)}};
}

// Reads the object field by field, and a field of the wrong type falls back to a default instead
// of failing the show. The one thing that refuses a show is having no usable segment, which gives
// nullptr. trans, trSec and every are assigned only from usable input and otherwise keep what
// ShowDef starts with.
std::shared_ptr<ShowDef> parse(const QJsonObject& o) {
    auto d = std::make_shared<ShowDef>();
    const QJsonValue name = o.value("name");
    d->name = name.isString() ? clean(name.toString().toStdString()) : "";
    d->builtin = o.value("builtin").isBool() && o.value("builtin").toBool();
    const QJsonArray segs = o.value("segs").toArray();
    // The index counts raw entries, so malformed ones use up the maxSegs allowance too, and a good
    // entry past that position is not read.
    for (qsizetype i = 0; i < segs.size() && i < maxSegs; ++i) {
        const QJsonArray e = segs[i].toArray();
        if (e.size() < 2 || !e[0].isString() || e[0].toString().isEmpty()) continue;
        // A duration that is not a number counts as 10 s; either way it passes through clampSec().
        const double sec = e[1].isDouble() ? e[1].toDouble() : 10;
        d->segs.push_back({e[0].toString().toStdString(), clampSec(sec)});
    }
    if (d->segs.empty()) return nullptr;
    if (o.value("trans").isArray()) {
        std::vector<std::string> ids;
        for (const QJsonValue& v : o.value("trans").toArray()) {
            if (!v.isString()) continue;
            const std::string id = v.toString().toStdString();
            // Ids that transIndex() does not know are dropped, and a repeated id keeps its first
            // position only.
            if (transIndex(id) >= 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
        // When no id survives, the list ShowDef starts with stays in place rather than an empty
        // one.
        if (!ids.empty()) d->trans = ids;
    }
    const QJsonValue tr = o.value("tr");
    if (tr.isDouble() && std::isfinite(tr.toDouble())) {
        // Limited first, then rounded to hundredths: 1.234, if within minTr and maxTr, becomes
        // 123.4, then 123, then 1.23.
        d->trSec = std::round(std::min(std::max(tr.toDouble(), minTr), maxTr) * 100) / 100;
    }
    // Looping is on unless the object says false, whereas builtin and shuffle are off unless it
    // says true.
    d->loop = o.value("loop").isBool() ? o.value("loop").toBool() : true;
    d->shuffle = o.value("shuffle").isBool() && o.value("shuffle").toBool();
    d->music = o.value("kind").toString() == "music";
    if (o.value("every").isDouble()) d->every = clampEvery(o.value("every").toDouble());
    d->fixed = o.value("trMode").toString() == "fixed";
    const QJsonValue tf = o.value("trFixed");
    // Set whatever trMode says, so a show with random transitions carries a fixed id as well; an
    // unknown id becomes "fade".
    d->trFixed = tf.isString() && transIndex(tf.toString().toStdString()) >= 0
                     ? tf.toString().toStdString()
                     : "fade";
    return d;
}

// Entries are dereferenced unchecked, so the list must hold no null pointer.
std::string toJSON(const std::vector<ShowPtr>& shows) {
    QJsonArray arr;
    for (const auto& s : shows) arr.append(obj(*s));
    return QJsonDocument(QJsonObject{{"v", 1}, {"shows", arr}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// Makes the same test as readDocument() without parsing the shows, so an empty "shows" array still
// counts as a document.
bool isDocument(const std::string& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    return doc.isObject() && doc.object().value("shows").isArray();
}

// The document flag tells text that is no store document from a document whose shows are all
// unusable. For three entries of which one is a number, the result is two shows and skipped = 1.
DocRead readDocument(const std::string& text) {
    DocRead r;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!doc.isObject() || !doc.object().value("shows").isArray()) return r;
    r.document = true;
    for (const QJsonValue& v : doc.object().value("shows").toArray()) {
        auto d = v.isObject() ? parse(v.toObject()) : nullptr;
        if (d) {
            r.shows.push_back(std::move(d));
        } else {
            ++r.skipped;
        }
    }
    return r;
}

// Absent text, unreadable text and an empty document all give an empty list here; callers that
// must tell them apart need readDocument().
std::vector<ShowPtr> fromJSON(const std::optional<std::string>& text) {
    if (!text) return {};
    return readDocument(*text).shows;
}

// Counts UTF-8 bytes of the compact form, the form toJSON() uses for each show in the store
// document.
size_t objBytes(const ShowDef& d) {
    return size_t(QJsonDocument(obj(d)).toJson(QJsonDocument::Compact).size());
}

std::string clean(const std::optional<std::string>& name) {
    if (!name) return "";
    const QString s = QString::fromStdString(*name);
    // Drop control and format characters, scalar by scalar.
    QString kept;
    // Walking code points rather than UTF-16 units lets a character stored as a surrogate pair be
    // classified as a whole.
    for (const uint c : s.toUcs4()) {
        const auto cat = QChar::category(char32_t(c));
        if (cat == QChar::Other_Control || cat == QChar::Other_Format) continue;
        kept += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    }
    // b and e bound a half-open range. Testing b < e in both loops makes a name of nothing but
    // spaces end as an empty string.
    qsizetype b = 0, e = kept.size();
    while (b < e && kept[b].category() == QChar::Separator_Space) ++b;
    while (e > b && kept[e - 1].category() == QChar::Separator_Space) --e;
    // The cut may end inside a run of spaces: trim those too, so that a
    // cleaned name stays the same when it is read again.
    const QString cut =
        QString::fromStdString(PresetCodec::firstChars(kept.mid(b, e - b).toStdString(), 40));
    // Only the end needs trimming again, since the text already starts with a non-space.
    // Thirty-nine letters, a space and more text are cut to 40 characters and end up as 39.
    e = cut.size();
    while (e > 0 && cut[e - 1].category() == QChar::Separator_Space) --e;
    return cut.left(e).toStdString();
}

// Builds new objects on each call, so two callers do not share a ShowDef. Durations go in as the
// table has them, without the clampSec() that parse() applies.
std::vector<ShowPtr> builtins() {
    struct Row {
        const char* name;
        bool music;
        std::vector<ShowDef::Seg> segs;
        const char* fixed;  // nullptr: random transitions
        double trSec;
    };
    const std::vector<Row> rows{
        {"星河漫游",
         false,
         {{"流星破晓", 12},
          {"星门跃迁", 11},
          {"矩阵解码", 11},
          {"雷霆蓄能", 10},
          {"像素重组", 12},
          {"四季换装", 12}},
         nullptr,
         1.6},
        {"浪漫告白",
         false,
         {{"流星破晓", 9},
          {"心愿汇聚", 7.5},
          {"双心相印", 7.5},
          {"心动告白", 7.5},
          {"霓虹之心", 14}},
         nullptr,
         1.6},
        {"律动派对",
         true,
         {{"频谱柱·光谱", 20},
          {"镜像频谱·光谱", 20},
          {"声浪·光谱", 20},
          {"节拍闪光·光谱", 20},
          {"柔光频谱·原版", 20}},
         nullptr,
         1.6},
        {"深海潜行",
         false,
         {{"水面光斑", 12}, {"海浪", 12}, {"水面干涉", 12}, {"冰晶", 10}, {"极光", 14}},
         "ripple",
         2.2},
        {"熔火之心",
         false,
         {{"烛光", 10}, {"熔岩灯", 12}, {"岩浆", 12}, {"全板火焰", 12}, {"硫火余烬", 12}},
         "dissolve",
         2.0},
        {"赛博夜城",
         false,
         {{"合成波网格", 12}, {"赛博朋克", 10}, {"代码雨", 10}, {"时空隧道", 12}, {"蒸汽波", 12}},
         "wipe",
         1.2},
        {"静谧时光",
         false,
         {{"Lofi 慢调", 30}, {"水彩晕染", 25}, {"丝绸", 25}, {"马卡龙星光", 25}, {"樱花", 25}},
         "fade",
         3.0},
        {"节日焰火",
         false,
         {{"烟花秀", 12}, {"花火绽放", 10}, {"星环涟漪", 10}, {"光球群", 12}, {"融球", 12}},
         "flash",
         1.0},
        {"电音风暴",
         true,
         {{"冲击波·光谱", 20},
          {"节拍涟漪·光谱", 20},
          {"放射频谱", 20},
          {"频谱圆环·光谱", 20},
          {"低音上涌", 20}},
         "iris",
         1.2},
    };
    std::vector<ShowPtr> out;
    for (const Row& r : rows) {
        auto d = std::make_shared<ShowDef>();
        d->name = r.name;
        d->builtin = true;
        d->music = r.music;
        d->segs = r.segs;
        // The row's trSec reaches the show only together with a fixed transition; a row with
        // nullptr keeps the transition fields ShowDef starts with.
        if (r.fixed) {
            d->fixed = true;
            d->trFixed = r.fixed;
            d->trSec = r.trSec;
        }
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace ovik::ShowCore
