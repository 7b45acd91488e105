// The GIF folders: which files are clips, their order, files that cannot be
// played, folders of any size, the built-in clips and the thumbnails.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "lights/gif_scan.h"
#include "lights/lights_fixture.h"
#include "platform/files/bounded_file.h"
#include "platform/files/home_dir.h"
#include "support/deadline.h"

namespace ovik::lightstest {
namespace {

// The smallest GIF: one white pixel.
const std::string kTinyGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00"
    "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
    35);

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// caller lists the folder. The parent folder must already exist, as an ofstream makes files but no
// folders.
void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Keeps the order of the list, so one comparison with a vector checks both which clips were found
// and how they were sorted.
std::vector<std::string> names(const std::vector<std::shared_ptr<const Effect>>& clips) {
    std::vector<std::string> out;
    for (const auto& c : clips) out.push_back(c->name);
    return out;
}

TEST(GifScanFiles, ClipFilesByExtensionAndName) {
    struct Case {
        const char* name;
        bool clip;
    };
    // Only the last extension counts, in either case: "f.gif.txt" is text. A name needs a stem
    // before the dot, so ".gif" fails, and a leading underscore keeps a file out although its
    // extension fits.
    const Case cases[] = {{"a.gif", true},   {"B.GIF", true},   {"c.png", true},
                          {"d.Png", true},   {"_e.gif", false}, {"notes.txt", false},
                          {"gif", false},    {".gif", false},   {"f.gif.txt", false},
                          {"g.jpeg", false}, {"爱心.gif", true}};
    for (const Case& c : cases) EXPECT_EQ(GifScan::isClipFile(c.name), c.clip) << c.name;
}

TEST(GifScanFiles, NamesSortAsAFileBrowserShowsThem) {
    // Runs of digits compare as numbers. Plain byte order would put "10.gif" before "2.gif" and
    // "x02.gif" before "x1.gif"; by value 2 < 10 and 1 < 2, so both pairs turn round.
    std::vector<std::string> v = {"b.gif", "10.gif", "A.gif", "2.gif", "x02.gif", "x1.gif"};
    std::sort(v.begin(), v.end(),
              [](const auto& a, const auto& b) { return GifScan::naturalLess(a, b); });
    EXPECT_EQ(v,
              (std::vector<std::string>{"2.gif", "10.gif", "A.gif", "b.gif", "x1.gif", "x02.gif"}));
    // Names equal but for case still have one order.
    EXPECT_NE(GifScan::naturalLess("a.gif", "A.gif"), GifScan::naturalLess("A.gif", "a.gif"));
}

using GifFolder = LightsFixture;

TEST_F(GifFolder, FilesThatCannotPlayBecomeUnreadableRows) {
    const auto dir = tmp / "clips";
    std::filesystem::create_directories(dir);
    write(dir / "10.gif", kTinyGif);
    write(dir / "2.gif", kTinyGif);
    write(dir / "UPPER.GIF", kTinyGif);
    write(dir / "_skip.gif", kTinyGif);
    write(dir / "notes.txt", "not a clip");
    // A plain literal converts to std::string only up to its first zero byte, so seven bytes reach
    // the file. kTinyGif passes its length of 35 for that reason.
    write(dir / "broken.gif", "GIF89a\x05\x00");
    // The first 20 of 35 bytes: it starts as a valid clip does and then ends early, so a look at
    // the opening bytes alone would not reject it.
    write(dir / "cut.gif", kTinyGif.substr(0, 20));
    // Opening a pipe for reading normally blocks until a writer comes, and none does here. The
    // scan has to find out the file's type without waiting on it.
    ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.gif");
    // The link is itself an entry of the folder but its target does not exist, so the reason
    // expected below is "missing" and not "not regular".
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.gif");
    {
        // Larger than any clip may be; sparse, so it costs no disk.
        std::ofstream(dir / "huge.gif", std::ios::binary) << "GIF89a";
        // One byte over the cap, the smallest size that must be refused.
        std::filesystem::resize_file(dir / "huge.gif", platform::fileCap::gifClip + 1);
    }

    const ClipList got = GifScan::list(dir);
    // Clip names come without their extension. "_skip" and "notes" are in neither list: a file
    // that is no clip is passed over, not reported.
    EXPECT_EQ(names(got.clips), (std::vector<std::string>{"2", "10", "UPPER"}));
    std::map<std::string, std::string> bad;
    for (const auto& u : got.unreadable) bad[u.name] = u.reason;
    // Must come before the lookups below, since operator[] on a map adds a missing key. The six
    // are broken, cut, pipe, folder, dangling and huge.
    EXPECT_EQ(bad.size(), 6u);
    EXPECT_EQ(bad["pipe"], platform::describe(platform::FileProblem::notRegular));
    EXPECT_EQ(bad["folder"], platform::describe(platform::FileProblem::notRegular));
    EXPECT_EQ(bad["huge"], platform::describe(platform::FileProblem::tooLarge));
    EXPECT_EQ(bad["dangling"], platform::describe(platform::FileProblem::missing));
    // For damaged content only the presence of a reason is checked, not its wording.
    EXPECT_FALSE(bad["broken"].empty());
    EXPECT_FALSE(bad["cut"].empty());
    // Rows that cannot be played do not make the list count as cut short.
    EXPECT_FALSE(got.truncated);
}

TEST_F(GifFolder, AFolderOfAnySizeYieldsTheFirstClipsInOrder) {
    const auto dir = tmp / "many";
    std::filesystem::create_directories(dir);
    const size_t n = GifScan::kMaxClips + 150;
    // The numbers carry no leading zeros, so only the numeric order gives c0, c1, c2 and so on; by
    // bytes c10 would come before c2.
    for (size_t i = 0; i < n; ++i) write(dir / ("c" + std::to_string(i) + ".gif"), kTinyGif);

    const ClipList got = GifScan::list(dir);
    EXPECT_TRUE(got.truncated);
    ASSERT_EQ(got.clips.size(), GifScan::kMaxClips);
    EXPECT_EQ(got.clips.front()->name, "c0");
    // The last name proves that the names are sorted before the list is cut: taking the first
    // kMaxClips entries as the directory returns them could end on any name.
    EXPECT_EQ(got.clips.back()->name, "c" + std::to_string(GifScan::kMaxClips - 1));
    // A second listing meets the cache and gives the same clips.
    const ClipList again = GifScan::list(dir);
    // Compares pointers, not contents: the second listing must hand out the very same Effect
    // object.
    EXPECT_EQ(again.clips.front(), got.clips.front());
}

TEST_F(GifFolder, NoFolderOrAnUnreadableOneIsEmpty) {
    // No folder, a path that does not exist and a path that is a plain file all give an empty list
    // rather than an exception.
    EXPECT_TRUE(GifScan::list(std::nullopt).clips.empty());
    EXPECT_TRUE(GifScan::list(tmp / "absent").clips.empty());
    write(tmp / "file", "x");
    EXPECT_TRUE(GifScan::list(tmp / "file").clips.empty());
}

TEST_F(GifFolder, ScanRunsOffTheGuiThreadAndPublishesOnTheMainQueue) {
    auto l = make();
    const auto dir = tmp / "kb-gifs";
    write(dir / "mine.gif", kTinyGif);
    write(dir / "aurora.gif", kTinyGif);  // named like a built-in clip
    write(dir / "bad.gif", "nope");
    const size_t before = l->clips.effects.size();

    // The future becomes ready when the worker has listed the folder. The result then waits on the
    // main queue until drainMainQueue() runs, so effects may only be compared with its new
    // contents after that.
    std::shared_future<void> done = l->clips.scan();
    ASSERT_TRUE(testing_support::ready(done, "the clip scan"));
    // The listing is finished but not yet handed to the controller.
    EXPECT_EQ(l->clips.effects.size(), before);
    platform::drainMainQueue();

    ASSERT_TRUE(GifClips::builtinGifs().has_value());
    EXPECT_EQ(l->clips.builtinCount, GifClips::builtinGifs()->size());
    // One more than the built-in clips, though the folder holds three files: "aurora" gives way to
    // the built-in clip of that name and "bad" goes to the unreadable rows. Folder clips follow
    // the built-in ones, so "mine" is last.
    ASSERT_EQ(l->clips.effects.size(), l->clips.builtinCount + 1);
    EXPECT_EQ(l->clips.effects.back()->name, "mine");
    ASSERT_EQ(l->clips.unreadable.size(), 1u);
    EXPECT_EQ(l->clips.unreadable[0].name, "bad");
    EXPECT_TRUE(l->clips.thumbs.empty());  // no page yet
}

TEST_F(GifFolder, TheDefaultFolderIsMadeUnderHome) {
    S().set("lights.home.folder", "");
    S().remove("lights.home.folder");
    auto board = playertest::makeBoard("home", [] { return std::make_shared<RecordingLink>(); });
    Lights::Env env;
    env.player = LightPlayer::Env{&clock, &activity, false};
    env.sleep = &sleep;
    auto l = Lights::make(board, env);
    ASSERT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
    platform::drainMainQueue();
    EXPECT_EQ(l->clips.folder(), platform::homeDir() / "Documents" / "Ovik" / "GIF");
    EXPECT_TRUE(std::filesystem::is_directory(l->clips.folder()));
    // The hint shortens the home directory to "~", while folder() above gives the full path.
    EXPECT_EQ(l->clips.hintText(), "文件夹: ~/Documents/Ovik/GIF");
}

TEST_F(GifFolder, EveryNamedBuiltInClipShips) {
    auto l = make();
    const auto builtin = GifClips::builtinGifs();
    ASSERT_TRUE(builtin.has_value());
    std::set<std::string> shipped;
    for (const auto& c : *builtin) shipped.insert(c->title());
    // Clips are matched by title, not by file name, and the clip's key is printed on failure. The
    // check runs one way: a shipped clip without an entry in fixed() passes here.
    for (const auto& [clip, title] : Effect::fixed()) {
        EXPECT_TRUE(shipped.contains(title)) << clip;
    }
    for (const auto& c : *builtin) {
        // A built-in clip must move, so a single frame is not enough.
        EXPECT_GT(c->frameCount, 1) << c->name;
        EXPECT_TRUE(c->credit().has_value()) << c->name;
    }
}

TEST_F(GifFolder, ThumbnailsFollowTheMirror) {
    auto l = make();
    int rebuilt = 0;
    l->hooks.rebuildRows = [&](bool) { ++rebuilt; };
    // The page's presence is all rethumb() asks of it.
    auto holder = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of holder while pointing at it as a page. The
    // pointer may be tested for null but not followed, as no LightsPage lives there.
    l->page = std::shared_ptr<LightsPage>(holder, reinterpret_cast<LightsPage*>(holder.get()));

    ASSERT_TRUE(testing_support::ready(l->clips.rethumb(), "the clips' new pictures"));
    platform::drainMainQueue();
    ASSERT_EQ(l->clips.thumbs.size(), l->clips.effects.size());
    // One rebuild for the whole batch of pictures, not one for each clip.
    EXPECT_EQ(rebuilt, 1);
    std::string url;
    // Thumbnails are keyed by url, so the clip is first looked up by name.
    for (const auto& c : l->clips.effects) {
        if (c->name == "rainbow-wave") url = c->url;
    }
    ASSERT_FALSE(url.empty());
    // A copy, so the old picture outlives its entry in the map, which the next render replaces.
    const QImage plain = l->clips.thumbs.at(url);
    // The page's size for them: 72 x 26 at a pixel ratio of 1.
    EXPECT_EQ(plain.size(), QSize(72, 26));

    l->setTransform(Transform{true, false, false});
    platform::drainMainQueue();  // nothing is published before the render is done
    // Asks again after the change of mirroring to get a future to wait on. The clip's picture must
    // not be symmetrical from left to right, or the mirrored one would equal the plain one.
    ASSERT_TRUE(testing_support::ready(l->clips.rethumb(), "the clips' new pictures"));
    platform::drainMainQueue();
    EXPECT_NE(l->clips.thumbs.at(url), plain);
    l->page.reset();
}

TEST_F(GifFolder, AClipRememberedBeforeTheFirstScanIsResumedWhenItIsIn) {
    const auto dir = tmp / "late";
    std::filesystem::create_directories(dir);
    write(dir / "late.gif", kTinyGif);
    S().set("lights.late.folder", dir.string());
    S().set("lights.late.last", "late");
    auto board = playertest::makeBoard("late", [] { return std::make_shared<RecordingLink>(); });
    Lights::Env env;
    env.player = LightPlayer::Env{&clock, &activity, false};
    env.sleep = &sleep;
    auto l = Lights::make(board, env);
    // The remembered clip is not listed yet, so nothing can start. The request is not lost: once
    // the scan's result is published, the clip plays without a second call to resumeLast().
    l->resumeLast();  // the scan is not in yet
    EXPECT_FALSE(l->player->state().playing());
    ASSERT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
    platform::drainMainQueue();
    ASSERT_TRUE(l->player->state().playing());
    EXPECT_EQ(l->player->state().currentName(), "late");
}

}  // namespace
}  // namespace ovik::lightstest
