// Outside input in every state of damage: truncated and bit-flipped preset
// files and show documents never crash the readers, and whatever they accept
// keeps within the limits.
#include <gtest/gtest.h>

#include <random>

#include "light_show/show_share.h"
#include "presets/preset_codec.h"

namespace ovik {
namespace {

// The first preset fills the optional parts too (music background, options, overlay, zones with
// both kinds of key, a colour), so damage can land in each of them; the second sets little more
// than an effect.
QByteArray presetDoc() {
    OvikPreset p;
    p.name = "样本";
    p.base.kind = "custom";
    p.base.effect = "分区";
    p.base.musicBg = OvikPreset::MusicBg{};
    p.base.opts = {{"a", "1"}};
    p.overlay.effect = "涟漪";
    CustomDef d;
    d.name = "分区";
    d.zones.push_back({"z",
                       {CustomDef::KeyId::hid(4), CustomDef::KeyId::named("Fn")},
                       "极光",
                       1.5,
                       std::string("#123456")});
    p.custom = d;
    OvikPreset q;
    q.base.effect = "极光";
    return PresetCodec::encode({p, q}, "1");
}

QByteArray showDoc() {
    auto d = std::make_shared<ShowDef>();
    d->name = "样本";
    d->segs = {{"极光", 7.5}, {"海浪", 12}};
    d->every = 20;
    return ShowShare::encode({d});
}

// Every truncation and 2000 single-byte changes of `doc`.
std::vector<QByteArray> damaged(const QByteArray& doc) {
    std::vector<QByteArray> out;
    // Cuts fall at lengths 0, 3, 6 and so on: the empty document is among them, the whole one is
    // not.
    for (qsizetype n = 0; n < doc.size(); n += 3) out.push_back(doc.left(n));
    // The fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int i = 0; i < 2000; ++i) {
        QByteArray d = doc;
        // Needs a non-empty `doc`, as the remainder is taken by its size. The new byte can equal
        // the old one, which leaves that copy intact.
        d[qsizetype(rng() % uint32_t(d.size()))] = char(rng() % 256);
        out.push_back(d);
    }
    return out;
}

// Both ends count as inside; a NaN fails both comparisons and so is reported as outside.
bool within(double v, PresetCodec::Range r) {
    return v >= r.lo && v <= r.hi;
}

TEST(DamagedInput, PresetDocuments) {
    // The callbacks turn no name down, so a refusal comes from the document itself.
    const auto any = [](const std::string&) { return true; };
    int accepted = 0;
    for (const QByteArray& d : damaged(presetDoc())) {
        const auto r = PresetCodec::decode(
            d, {}, [](const std::string& k, const std::string&) { return std::optional(k); }, any,
            any);
        // A refusal is a good outcome here; only what was accepted has limits to keep.
        if (!std::holds_alternative<PresetCodec::ImportResult>(r)) continue;
        for (const auto& p : std::get<PresetCodec::ImportResult>(r).presets) {
            ++accepted;
            EXPECT_TRUE(within(p.base.speed, PresetCodec::speedR));
            EXPECT_TRUE(within(p.base.brightness, PresetCodec::brightR));
            EXPECT_TRUE(within(p.overlay.speed, PresetCodec::ovSpeedR));
            EXPECT_FALSE(p.base.effect.empty());
            if (p.custom) {
                EXPECT_LE(p.custom->zones.size(), size_t(CustomDef::maxZones));
                for (const auto& z : p.custom->zones) EXPECT_TRUE(z.speed >= 0.25 && z.speed <= 3);
            }
        }
    }
    // Without this, a reader that refused everything would pass, since the checks above would
    // never run.
    EXPECT_GT(accepted, 0);
}

TEST(DamagedInput, ShowDocumentsAndCodes) {
    int accepted = 0;
    for (const QByteArray& d : damaged(showDoc())) {
        const auto r = ShowShare::decode(d);
        // `ok` points into `r`, so `r` has to outlive the loop.
        if (auto* ok = std::get_if<ShowShare::Decoded>(&r)) {
            for (const auto& s : ok->shows) {
                ++accepted;
                EXPECT_FALSE(s->segs.empty());
                EXPECT_LE(s->segs.size(), size_t(ShowCore::maxSegs));
                for (const auto& g : s->segs) EXPECT_TRUE(g.sec >= 3 && g.sec <= 300);
                EXPECT_TRUE(s->trSec >= 0.5 && s->trSec <= 3);
            }
        }
    }
    EXPECT_GT(accepted, 0);
    const std::string code = ShowShare::code({std::make_shared<ShowDef>()});
    // `n` reaches `code.size()`, so the uncut code is tried as well; the results are dropped
    // because only a crash counts.
    for (size_t n = 0; n <= code.size(); ++n) {
        if (const auto data = ShowShare::dataFromCode(code.substr(0, n))) {
            (void)ShowShare::decode(*data);
        }
    }
}

}  // namespace
}  // namespace ovik
