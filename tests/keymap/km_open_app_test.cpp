#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keymap/km_performer.h"
#include "platform/session/app_launch.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::string& text, fs::perms perms) {
    std::ofstream(p) << text;
    fs::permissions(p, perms);
}

// Reads one line the started program writes into a FIFO. Opened for reading
// and writing, the FIFO never reads as closed, so the poll waits for the
// program's line (at most 20 s: a program that never starts fails the test
// instead of hanging it).
std::string readFifo(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return "<no fifo>";
    std::string got;
    char buf[512];
    while (got.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

TEST(KMOpenAppTest, TheProgramIsStartedDirectlyWithThePathAsData) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path fifo = root / "said";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A name a shell would split into two commands.
    const fs::path prog = root / "my app; touch pwned";
    writeFile(prog, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$0\" > '" + fifo.string() + "'\n",
              fs::perms::owner_all);
    std::vector<std::string> log;
    KMOpenApp::open(prog.string(), [&](const std::string& l) { log.push_back(l); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("[改键] 打开应用 " + prog.string() + ":成功(pid ", 0), 0u) << log[0];
    EXPECT_EQ(readFifo(fifo), "0|" + prog.string() + "\n");
    EXPECT_FALSE(fs::exists(root / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(KMOpenAppTest, AFileUrlOpensTheProgramAtItsPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path fifo = root / "said";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path prog = root / "tool";
    writeFile(prog, "#!/bin/sh\necho started > '" + fifo.string() + "'\n", fs::perms::owner_all);
    const platform::AppLaunch r = platform::launchApp("file://" + prog.string());
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, prog.string());
    EXPECT_GT(r.pid, 0);
    EXPECT_EQ(readFifo(fifo), "started\n");
}

TEST(KMOpenAppTest, WhatCannotBeRunStartsNothingAndIsLogged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path plain = root / "notes.txt";
    writeFile(plain, "#!/bin/sh\ntouch '" + (root / "ran").string() + "'\n",
              fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(root / "Folder.app");
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> cases{
        {(root / "missing-program-zq8").string(), "不存在"},
        {plain.string(), "不是可执行的程序"},
        {(root / "Folder.app").string(), "不是可执行的程序"},
        {"relative/thing-zq8", "不存在"},
        {"", "不存在"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        KMOpenApp::open(c.path, [&](const std::string& l) { log.push_back(l); });
        ASSERT_EQ(log.size(), 1u) << c.path;
        EXPECT_NE(log[0].find(":失败 " + c.error), std::string::npos) << log[0];
        EXPECT_EQ(platform::launchApp(c.path).pid, 0) << c.path;
    }
    EXPECT_FALSE(fs::exists(root / "ran"));
}

}  // namespace
}  // namespace ovik
