/*
 * Checks which folder pickRuntimeDir returns out of three candidates: the session folder it is
 * given, a per-user folder in a shared temporary directory, or a folder in the user's cache. The
 * fixture builds all three roots below one throwaway directory, with the session folder private.
 * Each fallback test then spoils candidates by mode, owner, link or path before it calls, so the
 * answer shows how far the choice had to move on.
 */
#include "platform/files/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

class RuntimeDirTest : public testing::Test {
  protected:
    RuntimeDirTest() {
        char tmpl[] = "/tmp/ovik-rundir-XXXXXX";
        base = mkdtemp(tmpl);
        fs::create_directories(xdg());
        // A new directory's mode depends on the umask, often giving 0755, so 0700 is set
        // explicitly to make the session folder private.
        fs::permissions(xdg(), fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(tmp());
        fs::create_directories(cache());
    }
    ~RuntimeDirTest() override { fs::remove_all(base); }
    fs::path xdg() const { return base / "run-user"; }
    fs::path tmp() const { return base / "tmp"; }
    fs::path cache() const { return base / "cache"; }
    // For uid 1000 this is tmp/ovik-1000.
    fs::path tmpChoice() const { return tmp() / ("ovik-" + std::to_string(uid)); }
    std::optional<fs::path> pick(const char* x) const {
        return pickRuntimeDir(x, uid, tmp(), cache());
    }
    const uid_t uid = ::geteuid();
    fs::path base;
};

TEST_F(RuntimeDirTest, TheSessionFolderWhenItIsPrivate) {
    const std::string session = xdg().string();
    EXPECT_EQ(pick(session.c_str()), xdg());
    EXPECT_FALSE(fs::exists(tmpChoice())) << "nothing made when not needed";
}

TEST_F(RuntimeDirTest, AnUnsuitableSessionFolderFallsBackToAPrivateOneInTmp) {
    fs::permissions(xdg(), fs::perms::owner_all | fs::perms::others_all, fs::perm_options::replace);
    const std::string session = xdg().string();
    // The first pass makes the folder in tmp; the later ones find it there and must accept it
    // again, as it is private and the user's own.
    for (const char* x : {session.c_str(), "", "relative/run", static_cast<const char*>(nullptr)}) {
        const auto dir = pick(x);
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(*dir, tmpChoice());
        EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

// Someone may have put something at the fixed name in the shared folder
// first: it is never taken over, and the user's cache folder serves.
TEST_F(RuntimeDirTest, APlantedFolderOrLinkInTmpIsNotTakenOver) {
    const fs::path elsewhere = base / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    // The link's target is private and owned by the user, so only the link itself can be the
    // reason for refusing it.
    fs::create_directory_symlink(elsewhere, tmpChoice());
    EXPECT_EQ(pick(nullptr), cache() / "ovik-run");
    // Removes the link and not its target, which frees the name for the second case, a real folder
    // with mode 0777.
    fs::remove(tmpChoice());

    fs::create_directories(tmpChoice());
    fs::permissions(tmpChoice(), fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(pick(nullptr), cache() / "ovik-run");
    EXPECT_EQ(fs::status(cache() / "ovik-run").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(RuntimeDirTest, AFolderOfAnotherUserIsNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to someone else";
    // Both folders keep mode 0700, so ownership alone has to rule them out.
    ASSERT_EQ(::chown(xdg().c_str(), 4242, 4242), 0);
    fs::create_directories(tmpChoice());
    fs::permissions(tmpChoice(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(tmpChoice().c_str(), 4242, 4242), 0);
    const std::string session = xdg().string();
    EXPECT_EQ(pick(session.c_str()), cache() / "ovik-run");
}

TEST_F(RuntimeDirTest, NoneWhenNoPrivateFolderCanBeHad) {
    fs::create_directories(tmpChoice());
    fs::permissions(tmpChoice(), fs::perms::all, fs::perm_options::replace);
    // With tmp spoiled and no session folder, an empty or a relative cache path leaves nothing to
    // return.
    EXPECT_EQ(pickRuntimeDir(nullptr, uid, tmp(), {}), std::nullopt);
    EXPECT_EQ(pickRuntimeDir(nullptr, uid, tmp(), "relative/cache"), std::nullopt);
}

}  // namespace
}  // namespace ovik::platform
