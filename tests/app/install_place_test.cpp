// Where the running program lives decides whether an update may replace it
// and whether it registers itself at login: a tree of its own, the Debian
// package's, a build folder, or a program on its own.
#include "app/install_place.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/update_swap.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using Kind = InstallPlace::Kind;

class InstallPlaceTest : public testing::Test {
  public:
    InstallPlaceTest() {
        char tmpl[] = "/tmp/ovik-place-XXXXXX";
        root = mkdtemp(tmpl);
    }
    ~InstallPlaceTest() override {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
            if (e.is_directory())
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            (void)::lchown(e.path().c_str(), ::geteuid(), ::getegid());
        }
        fs::remove_all(root, ec);
    }
    fs::path file(const fs::path& rel, const std::string& text = "x") {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
        return root / rel;
    }
    fs::path folder(const fs::path& rel) {
        fs::create_directories(root / rel);
        return root / rel;
    }
    fs::path root;
};

TEST_F(InstallPlaceTest, EachLayoutIsKnownForWhatItIs) {
    const fs::path built = file("build/ovik");
    file("build/CMakeCache.txt");
    const fs::path linked = file("b2/ovik");
    folder("b2/res");
    const fs::path inTree = file("tree/sub/ovik");
    const fs::path own = file("prefix/bin/ovik");
    folder("prefix/share/ovik/res");
    const fs::path pkg = file("usr/bin/ovik");
    folder("usr/share/ovik/res");
    // A tree whose root only begins like the package's is a tree of its own.
    const fs::path longer = file("usr2/bin/ovik");
    folder("usr2/share/ovik/res");
    const fs::path loose = file("loose/ovik");
    const fs::path noRes = file("half/bin/ovik");
    folder("half/share/ovik");

    struct Case {
        const char* what;
        fs::path program;
        Kind kind;
        fs::path prefix;
    };
    const Case cases[] = {
        {"a build folder's cache beside it", built, Kind::buildTree, {}},
        {"resources beside the program", linked, Kind::buildTree, {}},
        {"inside the build folder it was built in", inTree, Kind::buildTree, {}},
        {"an installed tree of its own", own, Kind::prefix, root / "prefix"},
        {"the tree the package installs", pkg, Kind::package, root / "usr"},
        {"a tree beside the package's", longer, Kind::prefix, root / "usr2"},
        {"a program on its own", loose, Kind::unknown, {}},
        {"a tree without its resources", noRes, Kind::unknown, {}},
    };
    for (const Case& c : cases) {
        const InstallPlace p = findInstallPlace(c.program, root / "tree", root / "usr");
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_EQ(p.prefix, c.prefix) << c.what;
        EXPECT_EQ(p.program, c.program) << c.what;
    }
}

// The package's root is recognised however it is written, and through a
// link to it; a package root that is not there makes no tree the package's.
TEST_F(InstallPlaceTest, ThePackagesTreeIsKnownHoweverItsRootIsSpelt) {
    const fs::path pkg = file("usr/bin/ovik");
    folder("usr/share/ovik/res");
    folder("other");
    fs::create_directory_symlink(root / "usr", root / "usr-link");
    struct Case {
        const char* what;
        fs::path packagePrefix;
        Kind kind;
    };
    const Case cases[] = {
        {"with a trailing slash", root / "usr/", Kind::package},
        {"through a parent step", root / "other/../usr", Kind::package},
        {"through a link", root / "usr-link", Kind::package},
        {"another folder", root / "other", Kind::prefix},
        {"a folder that is not there", root / "gone", Kind::prefix},
        {"none", fs::path(), Kind::prefix},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findInstallPlace(pkg, root / "tree", c.packagePrefix).kind, c.kind) << c.what;
    }
}

TEST_F(InstallPlaceTest, OnlyATreeOfItsOwnMayReplaceItself) {
    EXPECT_EQ(selfUpdateRefusal({Kind::prefix, "/x/bin/ovik", "/x"}), std::nullopt);
    for (Kind k : {Kind::package, Kind::buildTree, Kind::unknown}) {
        const auto why = selfUpdateRefusal({k, "/x/bin/ovik", "/x"});
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find("不能自己更新"), std::string::npos) << *why;
    }
    EXPECT_NE(selfUpdateRefusal({Kind::package, "/usr/bin/ovik", "/usr"})->find("软件包"),
              std::string::npos);
}

// The tree's root and its bin and share folders must be this user's own
// and writable; the message names the first one that is not.
TEST_F(InstallPlaceTest, AFolderNotTheUsersOwnOrNotWritableIsNamed) {
    const fs::path prefix = folder("p");
    folder("p/bin");
    folder("p/share/ovik/res");
    EXPECT_EQ(whyNotReplaceable(prefix), std::nullopt);

    // Root may write anywhere: for it the folder belongs to someone else.
    const auto takeAway = [](const fs::path& p) {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        } else {
            fs::permissions(p, fs::perms(0555));
        }
    };
    takeAway(prefix / "share");
    EXPECT_EQ(whyNotReplaceable(prefix), "没有权限替换 " + (prefix / "share").string());
    takeAway(prefix / "bin");
    EXPECT_EQ(whyNotReplaceable(prefix), "没有权限替换 " + (prefix / "bin").string());
    takeAway(prefix);
    EXPECT_EQ(whyNotReplaceable(prefix), "没有权限替换 " + prefix.string());
    EXPECT_EQ(whyNotReplaceable(root / "missing"), "没有权限替换 " + (root / "missing").string());
}

// --- The unpacked tree and the swap -------------------------------------------

class UpdateSwapTest : public InstallPlaceTest {
  public:
    void installed() {
        file("prefix/bin/ovik", "old program");
        fs::permissions(root / "prefix/bin/ovik", fs::perms(0755));
        file("prefix/share/ovik/res/keys.json", "old keys");
        file("prefix/share/applications/ovik.desktop", "entry");
    }
    void unpacked() {
        file("stage/tree/bin/ovik", "new program");
        fs::permissions(root / "stage/tree/bin/ovik", fs::perms(0755));
        file("stage/tree/share/ovik/res/keys.json", "new keys");
    }
    std::string text(const fs::path& rel) {
        std::ifstream in(root / rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(UpdateSwapTest, AWholeTreeHasTheProgramAndItsResources) {
    struct Case {
        const char* what;
        std::function<void(UpdateSwapTest&)> make;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {"whole", [](UpdateSwapTest& t) { t.unpacked(); }, std::nullopt},
        {"no program", [](UpdateSwapTest& t) { t.file("stage/tree/share/ovik/res/a", "x"); },
         "安装包里没有 Ovik"},
        {"a program that cannot run",
         [](UpdateSwapTest& t) {
             t.unpacked();
             fs::permissions(t.root / "stage/tree/bin/ovik", fs::perms(0644));
         },
         "安装包里没有 Ovik"},
        {"a link in the program's place",
         [](UpdateSwapTest& t) {
             t.file("stage/tree/share/ovik/res/a", "x");
             t.folder("stage/tree/bin");
             fs::create_symlink("/bin/sh", t.root / "stage/tree/bin/ovik");
         },
         "安装包里没有 Ovik"},
        {"a folder in the program's place",
         [](UpdateSwapTest& t) {
             t.file("stage/tree/share/ovik/res/a", "x");
             t.folder("stage/tree/bin/ovik");
         },
         "安装包里没有 Ovik"},
        {"no resources",
         [](UpdateSwapTest& t) {
             t.file("stage/tree/bin/ovik", "p");
             fs::permissions(t.root / "stage/tree/bin/ovik", fs::perms(0755));
         },
         "安装包不完整(缺少 share/ovik/res)"},
        {"empty resources",
         [](UpdateSwapTest& t) {
             t.file("stage/tree/bin/ovik", "p");
             fs::permissions(t.root / "stage/tree/bin/ovik", fs::perms(0755));
             t.folder("stage/tree/share/ovik/res");
         },
         "安装包不完整(share/ovik/res 是空的)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root / "stage");
        c.make(*this);
        EXPECT_EQ(update::checkTree(root / "stage/tree"), c.why) << c.what;
    }
}

TEST_F(UpdateSwapTest, TheSwapPutsTheNewTreeInAndTheOldAside) {
    installed();
    unpacked();
    const update::SwapResult r =
        update::swapIn(root / "prefix", root / "stage/tree", root / "stage/old");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(text("prefix/bin/ovik"), "new program");
    EXPECT_EQ(text("prefix/share/ovik/res/keys.json"), "new keys");
    EXPECT_EQ(text("prefix/share/applications/ovik.desktop"), "entry") << "the entry stays";
    EXPECT_EQ(text("stage/old/bin/ovik"), "old program");
    EXPECT_EQ(text("stage/old/share/ovik/res/keys.json"), "old keys");

    // Undone: the old tree is back where it was.
    ASSERT_TRUE(update::swapBack(root / "prefix", root / "stage/tree", root / "stage/old"));
    EXPECT_EQ(text("prefix/bin/ovik"), "old program");
    EXPECT_EQ(text("prefix/share/ovik/res/keys.json"), "old keys");
    EXPECT_EQ(text("stage/tree/bin/ovik"), "new program");
}

// A rename that fails half-way (a full disk, a folder that changed hands)
// leaves the installed tree as it was.
TEST_F(UpdateSwapTest, AFailureHalfWayPutsEverythingBack) {
    for (int failAt = 1; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        fs::remove_all(root / "prefix");
        fs::remove_all(root / "stage");
        installed();
        unpacked();
        int step = 0;
        const update::Rename flaky = [&](const fs::path& from, const fs::path& to) {
            if (++step == failAt) return EXDEV;
            return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        };
        const update::SwapResult r =
            update::swapIn(root / "prefix", root / "stage/tree", root / "stage/old", flaky);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("替换失败"), std::string::npos) << r.error;
        EXPECT_EQ(text("prefix/bin/ovik"), "old program");
        EXPECT_EQ(text("prefix/share/ovik/res/keys.json"), "old keys");
        EXPECT_EQ(text("stage/tree/bin/ovik"), "new program");
    }
}

}  // namespace
}  // namespace ovik
