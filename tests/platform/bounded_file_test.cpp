/*
 * Checks the capped file reader and the choice of a write target against real files, pipes, links
 * and /proc entries. Most reading tests put their files in a fresh temporary folder that the
 * fixture removes afterwards. Where readBoundedFile and checkBoundedFile are given the same path
 * and cap, they must agree on the problem. The last test stands apart from the fixture and builds
 * its own tree of links for writeTarget.
 */
#include "platform/files/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

class BoundedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/ovik-bounded-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }
    fs::path dir_;
};

// The ten-byte file passes at cap 10 and fails at cap 9. A refused read hands back no bytes, not
// the first nine, so a caller can't mistake a cut file for a whole one.
TEST_F(BoundedFileTest, ReadsRegularFilesUpToTheCapInclusive) {
    const std::string text = "0123456789";
    const fs::path file = write("ten", text);
    const FileRead atCap = readBoundedFile(file, 10);
    ASSERT_TRUE(atCap);
    EXPECT_EQ(atCap.bytes, text);
    // The check returns an optional problem; an empty one means the file may be read.
    EXPECT_FALSE(checkBoundedFile(file, 10).has_value());

    const FileRead under = readBoundedFile(file, 9);
    EXPECT_FALSE(under);
    EXPECT_EQ(under.problem, FileProblem::tooLarge);
    EXPECT_TRUE(under.bytes.empty());
    EXPECT_EQ(checkBoundedFile(file, 9), FileProblem::tooLarge);

    // Cap 0 still admits an empty file, since its size equals the cap. The result counts as a
    // success although it has no bytes.
    const FileRead empty = readBoundedFile(write("empty", ""), 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST_F(BoundedFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    // A pipe without a writer would block a plain open for ever.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir_ / "folder");
    // Links are followed and the target is judged: this one must be refused for the pipe behind
    // it.
    fs::create_symlink(fifo, dir_ / "link-to-fifo");

    struct Case {
        fs::path path;
        FileProblem problem;
    };
    const Case cases[] = {
        {fifo, FileProblem::notRegular},
        {dir_ / "link-to-fifo", FileProblem::notRegular},
        {dir_ / "folder", FileProblem::notRegular},
        {"/dev/zero", FileProblem::notRegular},  // endless: a read would never end
        {dir_ / "missing", FileProblem::missing},
        {dir_ / "missing" / "below", FileProblem::missing},
    };
    for (const Case& c : cases) {
        const FileRead r = readBoundedFile(c.path, fileCap::settings);
        EXPECT_EQ(r.problem, c.problem) << c.path;
        // The check alone must give the same verdict, and it too must return at once on the pipe.
        EXPECT_EQ(checkBoundedFile(c.path, fileCap::settings), c.problem) << c.path;
    }
}

TEST_F(BoundedFileTest, AFileThatClaimsNoSizeIsStillCutAtTheCap) {
    // Files of /proc report size 0 but hold text: the cap is enforced on what
    // is read, not on what the file claims.
    const FileRead whole = readBoundedFile("/proc/self/status", fileCap::credits);
    ASSERT_TRUE(whole);
    // Makes sure the next read really has something to cut; with 16 bytes or fewer, the cap of 16
    // would be met.
    ASSERT_GT(whole.bytes.size(), 16u);
    const FileRead cut = readBoundedFile("/proc/self/status", 16);
    EXPECT_EQ(cut.problem, FileProblem::tooLarge);
}

TEST_F(BoundedFileTest, ReadErrorsAreUnreadable) {
    // Reading this process's memory at offset 0 fails with an I/O error.
    EXPECT_EQ(readBoundedFile("/proc/self/mem", fileCap::credits).problem, FileProblem::unreadable);
}

TEST_F(BoundedFileTest, MissingRightsAreUnreadable) {
    // Root bypasses permission bits, so the read would succeed and the test would fail for no
    // reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads files without rights";
    const fs::path file = write("locked", "secret");
    // TearDown can still delete the file: removal needs rights on the folder, not on the file.
    fs::permissions(file, fs::perms::none);
    EXPECT_EQ(readBoundedFile(file, fileCap::credits).problem, FileProblem::unreadable);
}

}  // namespace
}  // namespace ovik::platform

namespace ovik::platform {
namespace {

TEST(WriteTargetTest, ALinkLeadsToItsFinalTargetAndAnythingElseToItself) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("ovik-write-target-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left; otherwise creating the
    // links would fail.
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "links");
    std::ofstream(dir / "real" / "keymap.json") << "{}";
    // A relative target counts from the folder of the link, not from the working folder:
    // links/../real/keymap.json is real/keymap.json.
    fs::create_symlink("../real/keymap.json", dir / "links" / "relative.json");
    // Two hops: chain.json leads to relative.json and on to keymap.json, so resolving a single
    // link is not enough.
    fs::create_symlink(dir / "links" / "relative.json", dir / "links" / "chain.json");
    fs::create_symlink("../real/new.json", dir / "links" / "dangling.json");
    // The two links point at each other and have no final target; the walk must end and give back
    // the path it was asked about.
    fs::create_symlink("loop-b.json", dir / "links" / "loop-a.json");
    fs::create_symlink("loop-a.json", dir / "links" / "loop-b.json");
    struct Case {
        fs::path path;
        fs::path target;
    };
    for (const Case& c : {
             Case{dir / "real" / "keymap.json", dir / "real" / "keymap.json"},
             Case{dir / "links" / "relative.json", dir / "real" / "keymap.json"},
             Case{dir / "links" / "chain.json", dir / "real" / "keymap.json"},
             // A link to nothing yet: the write makes its target.
             Case{dir / "links" / "dangling.json", dir / "real" / "new.json"},
             Case{dir / "links" / "loop-a.json", dir / "links" / "loop-a.json"},
             Case{dir / "links" / "missing.json", dir / "links" / "missing.json"},
         }) {
        EXPECT_EQ(writeTarget(c.path), c.target) << c.path;
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ovik::platform
