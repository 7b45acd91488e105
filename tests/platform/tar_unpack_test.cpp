// The update package unpacker: what an ordinary archive gives, and every
// kind of entry that must never be written (links, paths leaving the folder,
// devices, repeats), archives over their limits, and broken ones.
#include "platform/files/tar_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/tar_builder.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TarBuilder;

// Reads the file as raw bytes. A path that can't be opened gives an empty string instead of an
// exception, so comparing it with non-empty text still fails the check.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every path below `dir`, relative, sorted.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    // Links to folders are listed but not followed, so a link written into the folder would show
    // up here as an extra path.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out.push_back(e.path().lexically_relative(dir).string());
    }
    // Directory iteration has no fixed order; sorting lets the tests compare the result with a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
}

class TarUnpack : public testing::Test {
  protected:
    TarUnpack() {
        // mkdtemp writes the generated letters over the X's, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/ovik-untar-XXXXXX";
        root = mkdtemp(tmpl);
        // Two levels below root, so an entry that climbs out with ".." still lands inside root,
        // where the tests can look for it and the destructor removes it.
        dest = root / "stage" / "tree";
        fs::create_directories(dest);
    }
    ~TarUnpack() override {
        // The overload with an error code keeps a failed clean-up from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Packs the builder's bytes and unpacks them into dest. The archive lies beside the stage
    // folder, not in dest, because the unpacker refuses a folder that isn't empty. A test that
    // calls this more than once rewrites the same archive and has to empty dest itself. EXPECT is
    // used because gtest's ASSERT macros only work in functions returning void.
    UnpackResult unpack(const TarBuilder& t, const UnpackLimits& limits = {}) {
        EXPECT_TRUE(t.writeGz(root / "p.tar.gz"));
        return unpackTarGz(root / "p.tar.gz", dest, limits);
    }
    fs::path root, dest;
};

TEST_F(TarUnpack, AnOrdinaryTreeComesOutAsItWasPacked) {
    TarBuilder t;
    t.folder("bin/").file("bin/ovik", "#!/bin/sh\n", 0755).folder("share/ovik/res/");
    t.file("share/ovik/res/a.json", "{}", 0600).file("./share/ovik/res/gifs/b.gif", "GIF89a");
    const UnpackResult r = unpack(t.end());
    ASSERT_TRUE(r.ok) << r.error;
    // Counts archive entries, not paths on disk: two folders and three files were packed, while
    // the listing below has eight paths, since "share", "share/ovik" and "share/ovik/res/gifs" are
    // created as parents without entries of their own.
    EXPECT_EQ(r.entries, 5u);
    EXPECT_EQ(r.bytes, 10u + 2u + 6u);
    EXPECT_EQ(listing(dest),
              (std::vector<std::string>{"bin", "bin/ovik", "share", "share/ovik", "share/ovik/res",
                                        "share/ovik/res/a.json", "share/ovik/res/gifs",
                                        "share/ovik/res/gifs/b.gif"}));
    EXPECT_EQ(readFile(dest / "bin/ovik"), "#!/bin/sh\n");
    EXPECT_EQ(readFile(dest / "share/ovik/res/gifs/b.gif"), "GIF89a");
    // Only the owner's execute bit carries over; a 0600 file becomes 0644.
    EXPECT_EQ(fs::status(dest / "bin/ovik").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(dest / "share/ovik/res/a.json").permissions() & fs::perms::all,
              fs::perms(0644));
}

// Long paths come as a GNU long-name entry or a pax record before the entry.
TEST_F(TarUnpack, LongPathsFromGnuAndPaxHeadersAreUsed) {
    // The two paths are 15 + 120 + 5 = 140 and 15 + 110 + 5 = 130 bytes long, both too long for
    // the 100-byte name field of a tar header.
    const std::string longName = "share/ovik/res/" + std::string(120, 'k') + ".json";
    const std::string paxName = "share/ovik/res/" + std::string(110, 'p') + ".json";
    const std::string record = "path=" + paxName + "\n";
    // The record's length counts its own digits.
    std::string pax = std::to_string(record.size() + 4) + " " + record;
    // The 4 added above stands for three digits and a space. Here the record is 5 + 130 + 1 = 136
    // bytes, so the total is 140, which does have three digits. A path of a very different length
    // would break that sum, and this check would say so before the unpacker is blamed.
    ASSERT_EQ(pax.size(), std::stoul(pax.substr(0, pax.find(' '))));
    TarBuilder t;
    // A GNU long name ends with a zero byte, built as a one-character string because appending the
    // literal "\0" would add nothing. The short name of the following entry must give way to the
    // long one.
    t.entry("././@LongLink", 'L', longName + std::string(1, '\0')).file("cut-short", "long");
    t.entry("PaxHeader/x", 'x', pax).file("also-cut", "pax");
    const UnpackResult r = unpack(t.end());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readFile(dest / longName), "long");
    EXPECT_EQ(readFile(dest / paxName), "pax");
    EXPECT_FALSE(fs::exists(dest / "cut-short"));
}

// What the system's own archiver makes of a tree unpacks the same.
TEST_F(TarUnpack, TheSystemArchiversOutputUnpacks) {
    const fs::path tree = root / "made";
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "share/ovik/res");
    std::ofstream(tree / "bin/ovik") << "prog";
    fs::permissions(tree / "bin/ovik", fs::perms(0755));
    std::ofstream(tree / "share/ovik/res/keys.json") << "[1,2]";
    // With -C the stored names start at "bin" and "share" instead of carrying the temporary
    // folder's path.
    const std::string cmd =
        "tar -C '" + tree.string() + "' -czf '" + (root / "sys.tar.gz").string() + "' bin share";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const UnpackResult r = unpackTarGz(root / "sys.tar.gz", dest);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(readFile(dest / "bin/ovik"), "prog");
    EXPECT_EQ(readFile(dest / "share/ovik/res/keys.json"), "[1,2]");
    EXPECT_EQ(fs::status(dest / "bin/ovik").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
}

// Entries that must never be written: each ends the unpack with an error,
// and nothing appears outside the folder.
TEST_F(TarUnpack, HostileEntriesEndTheUnpackAndNothingLeavesTheFolder) {
    struct Case {
        const char* what;
        char type;
        std::string name;
        std::string link;
    };
    const Case cases[] = {
        {"a symbolic link out", '2', "bin/ovik", "/etc/passwd"},
        {"a symbolic link in", '2', "share/link", "bin"},
        {"a hard link", '1', "bin/hard", "bin/ovik"},
        {"a character device", '3', "dev/tty", ""},
        {"a block device", '4', "dev/sda", ""},
        {"a named pipe", '6', "fifo", ""},
        {"an unknown kind", 'Z', "odd", ""},
        {"a path out of the folder", '0', "../escaped", ""},
        {"a path out through a folder", '0', "bin/../../escaped", ""},
        {"an absolute path", '0', "/tmp/ovik-untar-absolute", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder; otherwise "first" from the previous round would
        // make the unpacker refuse before it reached the entry under test.
        fs::remove_all(dest);
        fs::create_directories(dest);
        TarBuilder t;
        // Only the regular-file cases carry data. The good entry in front shows that the unpacker
        // got as far as the bad one, and that what was written before the error stays in place.
        t.file("first", "ok").entry(c.name, c.type, c.type == '0' ? "evil" : "", 0644, c.link);
        t.file("after", "never");
        const UnpackResult r = unpack(t.end());
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        EXPECT_FALSE(fs::exists(dest / "after")) << "nothing after the refused entry";
        EXPECT_EQ(listing(dest), std::vector<std::string>{"first"});
        // From dest, both "../escaped" and "bin/../../escaped" resolve to this path; the next
        // check covers one level further up.
        EXPECT_FALSE(fs::exists(root / "stage" / "escaped"));
        EXPECT_FALSE(fs::exists(root / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/ovik-untar-absolute"));
    }
}

TEST_F(TarUnpack, AnEntryNeverReplacesAnother) {
    struct Case {
        const char* what;
        TarBuilder t;
    };
    Case cases[] = {
        {"a file twice", {}}, {"a folder over a file", {}}, {"a file under a file", {}}};
    cases[0].t.file("bin/ovik", "one").file("bin/ovik", "two");
    cases[1].t.file("share", "x").folder("share/");
    // This case has to stay last: the check after the loop reads dest/bin from the final round,
    // and in the first case that path is a folder.
    cases[2].t.file("bin", "x").file("bin/ovik", "y");
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest);
        fs::create_directories(dest);
        const UnpackResult r = unpack(c.t.end());
        EXPECT_FALSE(r.ok);
    }
    // The file in the way stayed as it was.
    EXPECT_EQ(readFile(dest / "bin"), "x");
}

TEST_F(TarUnpack, TheLimitsHoldOnBothSides) {
    // Packs the given number of files, f0, f1 and so on, with the same size each, so total bytes
    // and entry count can be set independently.
    auto tree = [](int files, size_t each) {
        TarBuilder t;
        for (int i = 0; i < files; ++i) t.file("f" + std::to_string(i), std::string(each, 'a'));
        return t.end();
    };
    struct Case {
        const char* what;
        int files;
        size_t each;
        UnpackLimits limits;
        bool ok;
    };
    // The limits are total bytes, entries and path length, in that order. Three files of 100 bytes
    // pass at 300 and fail at 299. Five files of one byte stay far below 1000 bytes, so only the
    // entry limit of 4 can refuse them.
    const Case cases[] = {
        {"bytes at the limit", 3, 100, {300, 100, 64}, true},
        {"one byte over", 3, 100, {299, 100, 64}, false},
        {"entries at the limit", 4, 1, {1000, 4, 64}, true},
        {"one entry over", 5, 1, {1000, 4, 64}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dest);
        fs::create_directories(dest);
        const UnpackResult r = unpack(tree(c.files, c.each), c.limits);
        EXPECT_EQ(r.ok, c.ok) << r.error;
    }
    // A path one byte over its limit.
    fs::remove_all(dest);
    fs::create_directories(dest);
    TarBuilder t;
    t.file(std::string(10, 'n'), "x");
    // Ten bytes of path against a limit of ten passes. One entry with one byte is far from the
    // other two limits, so the eleven-byte name below can fail only for its length.
    EXPECT_TRUE(unpack(TarBuilder(t).end(), {1000, 10, 10}).ok);
    fs::remove_all(dest);
    fs::create_directories(dest);
    TarBuilder u;
    u.file(std::string(11, 'n'), "x");
    EXPECT_FALSE(unpack(u.end(), {1000, 10, 10}).ok);
}

TEST_F(TarUnpack, BrokenArchivesAreRefused) {
    TarBuilder whole;
    // A complete, valid archive, used three times: packed whole to learn its size, packed again
    // but cut, and at the end written without compression.
    whole.file("bin/ovik", std::string(5000, 'o'), 0755).end();
    ASSERT_TRUE(whole.writeGz(root / "full.tar.gz"));
    const auto size = fs::file_size(root / "full.tar.gz");

    // Cut short: the compressed stream ends early.
    ASSERT_TRUE(whole.writeGz(root / "cut.tar.gz", size_t(size / 2)));
    EXPECT_FALSE(unpackTarGz(root / "cut.tar.gz", dest).ok);

    // Without its end blocks.
    fs::remove_all(dest);
    fs::create_directories(dest);
    // The builder's end() is left out on purpose: the gzip stream is complete and only the tar
    // inside lacks its ending.
    TarBuilder open;
    open.file("a", "b");
    ASSERT_TRUE(open.writeGz(root / "open.tar.gz"));
    EXPECT_FALSE(unpackTarGz(root / "open.tar.gz", dest).ok);

    // A header whose checksum does not match.
    fs::remove_all(dest);
    fs::create_directories(dest);
    TarBuilder bad;
    // The damage hits the header of "c", so "a" is already unpacked when the error comes and
    // remains in the folder.
    bad.file("a", "b").corruptNext().file("c", "d").end();
    const UnpackResult r = unpack(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(listing(dest), std::vector<std::string>{"a"});

    // Not gzip at all.
    fs::remove_all(dest);
    fs::create_directories(dest);
    // The tar bytes themselves are valid, so the missing compression is the only reason to refuse.
    // The temporary stream closes at the end of the statement, which puts the data on disk before
    // the unpack.
    std::ofstream(root / "plain.tar.gz") << whole.bytes();
    EXPECT_FALSE(unpackTarGz(root / "plain.tar.gz", dest).ok);
    EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(TarUnpack, OnlyARegularArchiveIntoAnEmptyFolder) {
    TarBuilder t;
    // The archive is good, so the refusals further down can come only from the target folder.
    t.file("a", "b").end();
    ASSERT_TRUE(t.writeGz(root / "p.tar.gz"));
    // A pipe in the archive's place is refused, not waited on.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so
    // an unpacker that simply opened it would hang the test.
    EXPECT_FALSE(unpackTarGz(root / "pipe", dest).ok);
    EXPECT_FALSE(unpackTarGz(root / "missing.tar.gz", dest).ok);
    // The folder must exist and be empty.
    EXPECT_FALSE(unpackTarGz(root / "p.tar.gz", root / "nowhere").ok);
    std::ofstream(dest / "already") << "here";
    EXPECT_FALSE(unpackTarGz(root / "p.tar.gz", dest).ok);
    // The refusal leaves the folder as it was: the existing file is still there and "a" was not
    // added.
    EXPECT_EQ(listing(dest), std::vector<std::string>{"already"});
}

}  // namespace
}  // namespace ovik::platform
