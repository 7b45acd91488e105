// GIF clips and bar effects in the page's effect list: their sections, the
// search words that find them, the single-colour filter, their stored keys,
// the playing row, their descriptions and their category.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "lights/page_list.h"
#include "platform/files/settings.h"

namespace ovik::page {
namespace {

namespace fs = std::filesystem;

// Writes no file: the effect gets only a path and a list of frame times, 0.05 s each. Two calls
// with the same arguments give equal content in different objects, which the playing-row test
// relies on.
std::shared_ptr<const Effect> clipAt(const fs::path& dir, const std::string& name, int frames) {
    return std::make_shared<const Effect>(name, (dir / (name + ".gif")).string(), frames,
                                          std::vector<double>(static_cast<size_t>(frames), 0.05));
}

// The function ignores its arguments and returns a constant level for each column, as the list
// tests depend only on the bar's name.
BarEffect barNamed(const std::string& name) {
    return BarEffect{name, false, [](double, const Presses&, double) {
                         return std::vector<double>(BarEffect::kColumns, 0.5);
                     }};
}

// Each test gets new in-memory settings, so nothing stored by one test is read by the next. The
// clip order matters throughout: with two built-ins, rows 0 and 1 are built-in and rows 2 and 3
// are the user's, and "lava" is in both halves on purpose.
class PageClips : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        // The process id keeps test programs that run side by side out of each other's folder.
        dir_ = fs::temp_directory_path() / ("ovik-clips-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Two built-in clips, then two of the user's folder.
        clips_ = {clipAt(dir_, "ocean", 12), clipAt(dir_, "lava", 8), clipAt(dir_, "my-cat", 1),
                  clipAt(dir_, "lava", 5)};
        bars_ = {barNamed("音乐频谱"), barNamed("随机跳动")};
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    // The input points at the fixture's vectors and doesn't copy them, so a list built from it
    // must not outlive the test. Without bars the pointer is left unset, which differs from
    // pointing at an empty list.
    ListInput input(bool withBars) const {
        ListInput in;
        in.prefix = "lights.kb.";
        in.clips = &clips_;
        in.builtinCount = 2;
        if (withBars) in.bars = &bars_;
        return in;
    }
    fs::path dir_;
    std::vector<std::shared_ptr<const Effect>> clips_;
    std::vector<BarEffect> bars_;
};

// The result points into the vector passed in, so it is valid only while that vector lives; null
// means no section has the title.
const Section* sectionNamed(const std::vector<Section>& all, const std::string& title) {
    for (const auto& s : all) {
        if (s.title == title) return &s;
    }
    return nullptr;
}

TEST_F(PageClips, ClipsFollowTheKeySectionsSplitByOriginAndBarsComeLastOnlyWhenTheBoardHasThem) {
    for (const bool withBars : {false, true}) {
        const EffectList list(input(withBars));
        const auto sections = list.makeSections({});
        ASSERT_GE(sections.size(), 3u);
        // Counts the sections after the key effects: two for clips, plus one with bars. Counting
        // from the end finds the first clip section however many key sections the catalogue gives.
        const size_t tail = withBars ? 3 : 2;
        const auto at = sections.end() - static_cast<long>(tail);
        EXPECT_EQ((at - 1)->title, "按键 · 其他");
        EXPECT_EQ(at->title, "GIF · 内置");
        EXPECT_EQ(at->rows, (std::vector<Row>{Row::gif(0), Row::gif(1)}));
        EXPECT_EQ((at + 1)->title, "GIF · 我的");
        EXPECT_EQ((at + 1)->rows, (std::vector<Row>{Row::gif(2), Row::gif(3)}));
        EXPECT_EQ(sectionNamed(sections, "柱状") != nullptr, withBars);
        if (withBars) {
            EXPECT_EQ(sections.back().rows, (std::vector<Row>{Row::bar(0), Row::bar(1)}));
        }
        // The grouped table shows them under their headers.
        const auto rows = list.rows();
        const auto h = std::ranges::find(rows, Row::header("GIF · 内置"));
        ASSERT_NE(h, rows.end());
        EXPECT_EQ(*(h + 1), Row::gif(0));
        EXPECT_EQ(std::ranges::find(rows, Row::header("柱状")) != rows.end(), withBars);
    }
    // An empty bar list is no bar section either.
    auto in = input(false);
    // Declared outside the input because the input only keeps its address.
    const std::vector<BarEffect> none;
    in.bars = &none;
    EXPECT_EQ(sectionNamed(EffectList(in).makeSections({}), "柱状"), nullptr);
}

// Search ignores case and outer spaces, as "  Ocean " shows. It also looks beyond names: "GIF"
// finds all clips and "柱" finds both bars, though the second bar's name doesn't contain it. The
// displayed title of "lava" finds both clips of that name.
TEST_F(PageClips, SearchWordsFindClipsAndBars) {
    struct Case {
        std::string search;
        std::set<Row> want;  // the clip and bar rows of the flat list
    };
    const std::string lavaTitle = Effect::displayName("lava");
    const std::vector<Case> cases = {
        {"GIF", {Row::gif(0), Row::gif(1), Row::gif(2), Row::gif(3)}},
        {"  Ocean ", {Row::gif(0)}},
        {lavaTitle, {Row::gif(1), Row::gif(3)}},
        {"柱", {Row::bar(0), Row::bar(1)}},
        {"随机", {Row::bar(1)}},
    };
    for (const auto& c : cases) {
        auto in = input(true);
        in.search = c.search;
        // Key effects may match the same words, so only clip and bar rows are collected; a set
        // leaves their order out of the comparison.
        std::set<Row> got;
        for (const Row& r : EffectList(in).rows()) {
            if (r.kind == Row::Kind::gif || r.kind == Row::Kind::bar) got.insert(r);
        }
        EXPECT_EQ(got, c.want) << c.search;
    }
}

TEST_F(PageClips, ASingleColourBoardLeavesOutTheClipsItsScoresHide) {
    for (const bool mono : {false, true}) {
        auto in = input(false);
        in.mono = mono;
        // The predicate has an effect only when mono is set. The remaining clip keeps row number
        // 1, as rows hold positions in the full clip list and not in the filtered section.
        in.clipHidden = [](const Effect& c) { return c.name == "ocean"; };
        const auto s = EffectList(in).makeSections({});
        const auto* builtin = sectionNamed(s, "GIF · 内置");
        ASSERT_NE(builtin, nullptr);
        const std::vector<Row> want =
            mono ? std::vector<Row>{Row::gif(1)} : std::vector<Row>{Row::gif(0), Row::gif(1)};
        EXPECT_EQ(builtin->rows, want) << "mono=" << mono;
    }
}

TEST_F(PageClips, StoredKeysNameClipsAndBarsAndComeBackAsTheirRows) {
    const EffectList list(input(true));
    EXPECT_EQ(list.favoriteKey(Row::gif(2)), "gif:my-cat");
    EXPECT_EQ(list.favoriteKey(Row::bar(1)), "bar:随机跳动");
    // Row numbers past the end or below zero yield no key instead of reading outside the lists.
    EXPECT_EQ(list.favoriteKey(Row::gif(9)), std::nullopt);
    EXPECT_EQ(list.favoriteKey(Row::bar(-1)), std::nullopt);

    auto in = input(true);
    // A name among both the built-in and the user's clips is the built-in
    // one; keys of clips and bars that are gone yield nothing.
    in.favorites = {"bar:随机跳动", "gif:lava", "gif:gone", "bar:gone", "gif:my-cat"};
    // A repeated key counts once, at its first place, so three entries give two rows.
    in.recents = {"gif:my-cat", "bar:音乐频谱", "gif:my-cat"};
    in.view = "收藏";
    const EffectList fav(in);
    EXPECT_EQ(fav.favoriteRows({}), (std::vector<Row>{Row::bar(1), Row::gif(1), Row::gif(2)}));
    EXPECT_TRUE(fav.isFavorite(Row::gif(1)));
    // The test for a favourite goes by key while the favourite rows go by position, so clip 3
    // counts as a favourite although only clip 1 is listed.
    EXPECT_TRUE(fav.isFavorite(Row::gif(3))) << "the user's clip of the same name shares the key";
    EXPECT_FALSE(fav.isFavorite(Row::gif(0)));
    EXPECT_EQ(fav.rows(), (std::vector<Row>{Row::bar(1), Row::gif(1), Row::gif(2)}));
    EXPECT_EQ(fav.recentRows(), (std::vector<Row>{Row::gif(2), Row::bar(0)}));
}

// A playing bar wins over a held clip. Otherwise the clip is matched by object and not by name,
// and an effect of the catalogue is found by name even while an unrelated clip is still held.
TEST_F(PageClips, ThePlayingRowIsTheBarThenTheReactiveEffectThenTheVerySameClip) {
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::shared_ptr<const Effect> clip;
        std::optional<std::string> bar;
        std::optional<Row> want;
    };
    const auto& reactive = EffectList::allReactives().front();
    // A clip of the same name that is another object is not the listed one.
    const auto twin = clipAt(dir_, "lava", 8);
    // A clip named like an effect of the catalogue is still the clip.
    const auto namesake = clipAt(dir_, reactive.name, 3);
    // Added before the cases are built and becomes row 4. The inputs made later point at the
    // vector itself, so they see the extra clip.
    clips_.push_back(namesake);
    const std::vector<Case> cases = {
        {"clip", "lava", clips_[1], std::nullopt, Row::gif(1)},
        {"user clip", "lava", clips_[3], std::nullopt, Row::gif(3)},
        {"another object", "lava", twin, std::nullopt, std::nullopt},
        {"namesake clip", reactive.name, namesake, std::nullopt, Row::gif(4)},
        {"bar", "随机跳动", nullptr, "随机跳动", Row::bar(1)},
        {"bar over clip", "随机跳动", clips_[0], "随机跳动", Row::bar(1)},
        {"reactive over held clip", reactive.name, clips_[0], std::nullopt, Row::reactive(0)},
        {"nothing", std::nullopt, nullptr, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto in = input(true);
        in.playingName = c.name;
        in.playingClip = c.clip;
        in.playingBar = c.bar;
        EXPECT_EQ(EffectList(in).currentRow(), c.want) << c.what;
    }
}

TEST_F(PageClips, DescriptionsOfClipsAndBars) {
    {
        // The inner block closes the stream, and so writes the file out, before the list is made.
        // One line has spaces around the equals sign and the other has none, and both must be
        // read.
        std::ofstream f(dir_ / "credits.txt");
        f << "my-cat = 小林 @kobayashi\nocean=Ovik 原创\n";
    }
    const EffectList list(input(true));
    struct Case {
        Row row;
        Description want;
    };
    // A clip with one frame is described as a still image, and others give their frame count. The
    // credit goes in front if there is one, and a row past the end gives two empty texts.
    const std::vector<Case> cases = {
        {Row::gif(2), {Effect::displayName("my-cat"), "小林 @kobayashi · 导入的静态图片"}},
        {Row::gif(0), {Effect::displayName("ocean"), "Ovik 原创 · GIF 动画 · 12 帧"}},
        {Row::gif(1), {Effect::displayName("lava"), "GIF 动画 · 8 帧"}},
        {Row::bar(0), {"音乐频谱", "跟随音乐跳动的柱状灯效"}},
        {Row::gif(7), {"", ""}},
    };
    for (const auto& c : cases) {
        const auto d = list.describe(c.row);
        EXPECT_EQ(d.name, c.want.name) << c.row.index;
        EXPECT_EQ(d.text, c.want.text) << c.row.index;
    }
    EXPECT_EQ(sideCredit(clips_[2]->credit()), "@kobayashi");
    EXPECT_EQ(sideCredit(clips_[0]->credit()), "");
    EXPECT_EQ(sideCredit(std::nullopt), "");
    // The side credit runs from the first @ to the end, so a second @ stays in it. Without an @ or
    // without a credit it is empty.
    EXPECT_EQ(sideCredit("a@b@c"), "@b@c");
}

TEST_F(PageClips, ClipsAndBarsMakeUpTheGifCategory) {
    const EffectList list(input(true));
    for (const Row& r : {Row::gif(0), Row::gif(3), Row::bar(1)}) {
        EXPECT_TRUE(list.inCat(r, "GIF")) << r.index;
        EXPECT_FALSE(list.inCat(r, "按键")) << r.index;
        EXPECT_FALSE(list.inCat(r, "NEW")) << r.index;
    }
    EXPECT_EQ(list.groupOf(Row::gif(3)), "GIF · 我的");
    const auto shown = list.catShown();
    EXPECT_NE(std::ranges::find(shown, "GIF"), shown.end());
    auto in = input(true);
    in.cat = "GIF";
    // The category keeps the grouped layout, with a header before each of its three sections.
    EXPECT_EQ(EffectList(in).rows(),
              (std::vector<Row>{Row::header("GIF · 内置"), Row::gif(0), Row::gif(1),
                                Row::header("GIF · 我的"), Row::gif(2), Row::gif(3),
                                Row::header("柱状"), Row::bar(0), Row::bar(1)}));
    // Without clips or bars the category has nothing to show.
    ListInput bare;
    bare.prefix = "lights.kb.";
    const auto bareShown = EffectList(bare).catShown();
    EXPECT_EQ(std::ranges::find(bareShown, "GIF"), bareShown.end());
}

}  // namespace
}  // namespace ovik::page
