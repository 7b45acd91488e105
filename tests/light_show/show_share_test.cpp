// Show files and share codes: the document, the code's bounds, refusals of
// damaged or foreign input, installing under free names, and saving a file
// (written, cancelled or failed).
#include "light_show/show_share.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <filesystem>
#include <fstream>

#include "light_show/light_show_store.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;

// Each test starts and ends with an empty store, so the exact names and counts expected below
// don't depend on the order the tests run in.
class ShowShareTest : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The settings key goes as well as the store's own state, because the store takes over shows
    // it finds under that key when it next loads.
    static void reset() {
        platform::settings().remove(LS::key());
        LS::resetForTesting();
    }
    // One five-second segment whose effect is unknown to the program. Its slash also exercises the
    // escaping in the document, and its absence explains the skipped segment reported in
    // SummaryAndImport.
    static ShowPtr show(const std::string& name, bool music = false) {
        auto d = std::make_shared<ShowDef>();
        d->name = name;
        d->music = music;
        d->segs = {{"a/b", 5}};
        return d;
    }
    // The shows are set last, so they replace any "shows" entry passed in `top`.
    static QByteArray docOf(const QJsonArray& shows, QJsonObject top = {}) {
        top["shows"] = shows;
        return QJsonDocument(top).toJson();
    }
};

TEST_F(ShowShareTest, DocumentAndCodeRoundTrip) {
    const QByteArray doc = ShowShare::encode({show("甲"), show("乙", true)});
    EXPECT_TRUE(doc.contains("\"a\\/b\""));
    // The top-level keys stand in the order ovik, shows, v.
    EXPECT_LT(doc.indexOf("\"ovik\""), doc.indexOf("\"shows\""));
    EXPECT_LT(doc.indexOf("\"shows\""), doc.lastIndexOf("\"v\""));
    const std::string code = ShowShare::code({show("甲"), show("乙", true)});
    ASSERT_TRUE(code.starts_with("ROZIZEDO1."));
    // The payload uses the URL form of base64 without padding, so none of these three characters
    // may appear.
    EXPECT_EQ(code.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(ShowShare::dataFromCode(code), doc);

    // Blanks, line breaks and restored padding read the same.
    const std::string payload = code.substr(10);
    // The prefix is 10 characters long, so the payload starts at index 10. The outer % 4 matters
    // when the payload length is already a multiple of four: 4 - 0 would add four signs, and it
    // gives none.
    const std::string messy = "  ROZIZEDO1." + payload.substr(0, 10) + " \n" + payload.substr(10) +
                              std::string((4 - payload.size() % 4) % 4, '=') + "\n";
    EXPECT_EQ(ShowShare::dataFromCode(messy), doc);
    // The prefix is matched by case, while a prefix with nothing after it is still a code: it
    // yields empty bytes, not nullopt.
    EXPECT_EQ(ShowShare::dataFromCode("rozizedo1." + code.substr(10)), std::nullopt);
    EXPECT_EQ(ShowShare::dataFromCode("ROZIZEDO1."), QByteArray());
    EXPECT_EQ(ShowShare::dataFromCode("ROZIZEDO1.ab!d"), std::nullopt);
    EXPECT_EQ(ShowShare::dataFromCode("ROZIZEDO1.灯灯灯灯"), std::nullopt);

    const auto r = ShowShare::decode(*ShowShare::dataFromCode(code));
    // decode returns either the shows or the reason as a string. This has to be an ASSERT, since
    // std::get throws when the variant holds the other one.
    ASSERT_TRUE(std::holds_alternative<ShowShare::Decoded>(r));
    const auto& d = std::get<ShowShare::Decoded>(r);
    ASSERT_EQ(d.shows.size(), 2u);
    EXPECT_TRUE(d.shows[1]->music);
    EXPECT_EQ(d.shows[0]->segs.front().effect, "a/b");
}

TEST_F(ShowShareTest, CodeLengthBound) {
    // 3,999,999 characters are still tried (and fail only as base64); one
    // more is not a code at all, and nothing is decoded.
    const std::string half(3'999'988 / 2, 'A');
    // 10 for the prefix, twice 1,999,994 letters and one blank make 3,999,999. Without the blank
    // the payload has 3,999,988 letters, a multiple of four, so it decodes and a value is
    // expected.
    std::string justInside = "ROZIZEDO1." + half + " " + half;
    ASSERT_EQ(justInside.size(), 3'999'999u);
    EXPECT_TRUE(ShowShare::dataFromCode(justInside).has_value());
    // Four letters keep the payload a multiple of four, so only the new length of 4,000,003 can
    // cause the refusal.
    justInside.insert(10, "AAAA");  // still good base64, but too long
    EXPECT_FALSE(ShowShare::dataFromCode(justInside).has_value());
}

TEST_F(ShowShareTest, RefusedDocumentsTable) {
    QJsonArray valid{ShowCore::obj(*show("x"))};
    struct Case {
        QByteArray data;
        std::string why;
    };
    // JSON allows trailing blanks, so padding to exactly 2,000,000 bytes leaves a readable
    // document. It is accepted after the loop, and the same bytes plus one blank are refused for
    // size alone.
    QByteArray big = docOf(valid);
    big.append(QByteArray(2'000'000 - big.size(), ' '));
    // The reasons are told apart by how far reading gets: no JSON object, a marker naming another
    // kind, no array of shows, then an array without one usable show. A marker that is not a
    // string does not count as foreign.
    const Case cases[] = {
        {"", "读不出来，不是灯光秀配置"},
        {"{not json", "读不出来，不是灯光秀配置"},
        {"[]", "读不出来，不是灯光秀配置"},
        {docOf(valid, {{"ovik", "preset"}}), "这是别的 Ovik 文件，不是灯光秀"},
        {"{\"shows\": {}}", "里面没有灯光秀"},
        {"{\"ovik\": 5}", "里面没有灯光秀"},
        {docOf({}), "里面没有能用的灯光秀"},
        {docOf({1, QJsonObject{{"segs", QJsonArray{}}}}), "里面没有能用的灯光秀"},
        {big + " ", "文件太大，不是灯光秀配置"},
    };
    for (const auto& c : cases) {
        const auto r = ShowShare::decode(c.data);
        // Only the first 60 bytes are printed, as one row holds two million.
        ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.data.left(60).toStdString();
        EXPECT_EQ(std::get<std::string>(r), c.why) << c.data.left(60).toStdString();
    }
    EXPECT_TRUE(std::holds_alternative<ShowShare::Decoded>(ShowShare::decode(big)));
    EXPECT_TRUE(std::holds_alternative<ShowShare::Decoded>(ShowShare::decode(docOf(valid))));
}

TEST_F(ShowShareTest, ManyShowsAreCappedAndCounted) {
    QJsonArray many;
    for (int i = 0; i < 250; ++i) many.append(ShowCore::obj(*show("秀" + std::to_string(i))));
    const auto r = ShowShare::decode(docOf(many));
    ASSERT_TRUE(std::holds_alternative<ShowShare::Decoded>(r));
    EXPECT_EQ(std::get<ShowShare::Decoded>(r).shows.size(), 200u);
    // `skipped` includes the entries counted in `beyond`, so skipped minus beyond is the number
    // refused for their form, here 50 - 50 = 0.
    EXPECT_EQ(std::get<ShowShare::Decoded>(r).skipped, 50);
    EXPECT_EQ(std::get<ShowShare::Decoded>(r).beyond, 50) << "all 50 for the limit";
    // Exactly the limit: nothing past it.
    QJsonArray just;
    for (int i = 0; i < 200; ++i) just.append(ShowCore::obj(*show("秀" + std::to_string(i))));
    // A number could never be a show, yet at place 201 it counts as past the limit: position is
    // judged before form.
    just.append(QJsonValue(7));
    const auto j = ShowShare::decode(docOf(just));
    ASSERT_TRUE(std::holds_alternative<ShowShare::Decoded>(j));
    EXPECT_EQ(std::get<ShowShare::Decoded>(j).skipped, 1);
    EXPECT_EQ(std::get<ShowShare::Decoded>(j).beyond, 1) << "the 201st is past the limit";
}

TEST_F(ShowShareTest, InstallNeverReplaces) {
    // A zero-width space counts as blank too, so this show falls back to the default name, and its
    // second copy gets a number.
    auto blank = std::make_shared<ShowDef>(*show(" \u200b "));
    auto builtinName = std::make_shared<ShowDef>(*show("星河漫游"));
    builtinName->builtin = true;
    const auto names = ShowShare::install({builtinName, blank, blank});
    EXPECT_EQ(names, (std::vector<std::string>{"星河漫游 (2)", "我的灯光秀", "我的灯光秀 (2)"}));
    // Nine built-ins and the three installed shows. The built-in flag on an imported show does not
    // make it an override.
    EXPECT_EQ(LS::shows().size(), 12u);
    EXPECT_EQ(LS::shows()[0]->segs.front().effect, "流星破晓");  // the built-in is untouched
}

TEST_F(ShowShareTest, SummaryAndImport) {
    EXPECT_EQ(ShowShare::summary({"A", "B"}, 1, 0),
              "导入了 2 场：「A」、「B」；1 场格式不对已跳过");
    // At most four names are listed; the fifth only adds 等, and exactly four do without it.
    EXPECT_EQ(ShowShare::summary({"1", "2", "3", "4", "5"}, 0, 2),
              "导入了 5 场：「1」、「2」、「3」、「4」 等；2 段灯效这台电脑上没有，播放时跳过");
    EXPECT_EQ(ShowShare::summary({"1", "2", "3", "4"}, 0, 0),
              "导入了 4 场：「1」、「2」、「3」、「4」");
    // Entries past a file's limit are named for the limit, not their form.
    EXPECT_EQ(ShowShare::summary({"A"}, 51, 0, 50),
              "导入了 1 场：「A」；1 场格式不对已跳过；一个文件最多读 200 场，另外 50 场没有导入");
    EXPECT_EQ(ShowShare::summary({"A"}, 3, 0, 3),
              "导入了 1 场：「A」；一个文件最多读 200 场，另外 3 场没有导入");

    const QByteArray good = ShowShare::encode({show("好")});
    // A single file's reason stands alone; with several files it is preceded by the file's name.
    const auto one = ShowShare::importData({{"bad.ovikshow", "nope"}});
    EXPECT_EQ(one.text, "读不出来，不是灯光秀配置");
    EXPECT_TRUE(one.warning);
    const auto two = ShowShare::importData({{"good.ovikshow", good}, {"bad.ovikshow", "nope"}});
    EXPECT_EQ(two.text,
              "导入了 1 场：「好」；1 段灯效这台电脑上没有，播放时跳过\n"
              "「bad.ovikshow」读不出来，不是灯光秀配置");
    EXPECT_TRUE(two.warning);
    const auto none = ShowShare::importData({});
    EXPECT_EQ(none.text, "没有导入任何灯光秀");
}

TEST_F(ShowShareTest, SavingReportsWrittenCancelledOrFailed) {
    const auto dir = platform::dataDir() / "share-save";
    // A failed ASSERT leaves before the cleanup at the end, so leftovers of an earlier run are
    // cleared first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string proposed;
    // The callback gets the proposed name, with characters unfit for a file name turned into
    // dashes, and an empty optional means cancelled, which is not an error.
    const auto cancelled = ShowShare::saveFile({show("x")}, "a/b:c", [&](const std::string& p) {
        proposed = p;
        return std::optional<std::filesystem::path>();
    });
    EXPECT_EQ(proposed, "a-b-c.ovikshow");
    EXPECT_EQ(cancelled.outcome, StoreFile::WriteOutcome::cancelled);
    EXPECT_FALSE(cancelled.error);
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    const auto written = ShowShare::saveFile(
        {show("x")}, "x", [&](const std::string& p) { return std::optional(dir / p); });
    EXPECT_EQ(written.outcome, StoreFile::WriteOutcome::written);
    std::ifstream in(dir / "x.ovikshow", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(QByteArray::fromStdString(bytes), ShowShare::encode({show("x")}));

    // A path below a regular file cannot be created whatever the permissions, so the write fails
    // reliably. The temporary stream is closed at the end of this statement.
    std::ofstream(dir / "blocker") << "a file where a folder should be";
    const auto failed = ShowShare::saveFile(
        {show("x")}, "x", [&](const std::string& p) { return std::optional(dir / "blocker" / p); });
    EXPECT_EQ(failed.outcome, StoreFile::WriteOutcome::failed);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->starts_with("导出失败："));
    std::filesystem::remove_all(dir);
}

// An import reads show files of up to 2,000,000 bytes: a file of exactly
// that is written, one byte more is refused and the place stays empty.
TEST_F(ShowShareTest, AShowFileIsWrittenUpToWhatAnImportReadsAndNoFurther) {
    const auto dir = platform::dataDir() / "share-limit";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Only the effect's name varies, and each 'e' takes one byte in the document, so length and
    // file size grow together.
    const auto withEffect = [](size_t length) {
        auto d = std::make_shared<ShowDef>();
        d->name = "大";
        d->segs = {{std::string(length, 'e'), 10}};
        return std::vector<ShowPtr>{d};
    };
    // The bytes around the effect's name.
    const size_t around = size_t(ShowShare::encode(withEffect(1)).size()) - 1;
    const size_t fits = 2'000'000 - around;
    const auto written = ShowShare::writeFile(withEffect(fits), dir / "fits.ovikshow");
    EXPECT_EQ(written.outcome, StoreFile::WriteOutcome::written) << written.error.value_or("");
    EXPECT_EQ(std::filesystem::file_size(dir / "fits.ovikshow"), 2'000'000u);
    const auto refused = ShowShare::writeFile(withEffect(fits + 1), dir / "over.ovikshow");
    EXPECT_EQ(refused.outcome, StoreFile::WriteOutcome::failed);
    EXPECT_EQ(refused.error, std::optional<std::string>("导出失败：文件超过了导入能读的 2 MB"));
    EXPECT_FALSE(std::filesystem::exists(dir / "over.ovikshow"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ovik
