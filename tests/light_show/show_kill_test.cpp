// The show store killed in the middle of imports: the program is stopped
// with SIGKILL at random moments of a run of large imports, and its file
// reads back whole every time, holding the shows from before an import or
// from after it, never a part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "light_show/light_show_store.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;
namespace fs = std::filesystem;

constexpr const char* kDirVar = "OVIK_SHOWS_KILL_DIR";
constexpr int kPerImport = 40;
constexpr int kImports = 5;
constexpr int kChannel = 3;  // the child's descriptor for its progress

// The child: imports of 40 shows of about 20 KB each, one after another, a
// "+" on the channel once each is in the file. Runs only when the kill test
// starts it.
TEST(ShowStoreKill, Child) {
    const char* dir = std::getenv(kDirVar);
    if (dir == nullptr) GTEST_SKIP() << "the kill test's child only";
    // The folder the test main made for this process, for the parent to
    // clean up: this process never ends by itself when killed.
    const std::string own = platform::dataDir().string() + "\n";
    (void)!::write(kChannel, own.data(), own.size());
    platform::setDataDir(dir);
    for (int round = 0; round < kImports; ++round) {
        std::vector<std::shared_ptr<ShowDef>> shows;
        for (int i = 0; i < kPerImport; ++i) {
            auto d = std::make_shared<ShowDef>();
            d->name = "杀" + std::to_string(round) + "-" + std::to_string(i);
            d->segs = {{std::string(20'000, char('a' + round)), 10}};
            shows.push_back(d);
        }
        ASSERT_EQ(LS::addShows(shows).names.size(), size_t(kPerImport));
        ASSERT_FALSE(LS::flush());
        (void)!::write(kChannel, "+", 1);
    }
}

TEST(ShowStoreKill, AnImportKilledAtAnyMomentLeavesTheFileWhole) {
    const fs::path dir = platform::dataDir() / "kill";
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(dir);
        fs::create_directories(dir);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t acts;
        posix_spawn_file_actions_init(&acts);
        posix_spawn_file_actions_adddup2(&acts, fds[1], kChannel);
        posix_spawn_file_actions_addopen(&acts, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&acts, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back(std::string(kDirVar) + "=" + dir.string());
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe", filter = "--gtest_filter=ShowStoreKill.Child";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), &acts, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&acts);
        ::close(fds[1]);
        // Its own folder first, then a "+" per import in the file.
        std::string own;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') own += c;
        const int wait = int(rng() % (kImports + 1));
        int done = 0;
        while (done < wait && ::read(fds[0], &c, 1) == 1) ++done;
        ::usleep(useconds_t(rng() % 40'000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A "+" may have come after the count was reached.
        while (::read(fds[0], &c, 1) == 1) ++done;
        ::close(fds[0]);
        if (!own.empty() && own.starts_with("/tmp/")) fs::remove_all(own);

        const fs::path file = dir / "shows.json";
        if (!fs::exists(file)) {
            EXPECT_EQ(done, 0) << "an import that was in the file is gone";
            continue;
        }
        const auto read = platform::readBoundedFile(file, LS::maxFileBytes);
        ASSERT_TRUE(read);
        const auto doc = ShowCore::readDocument(read.bytes);
        ASSERT_TRUE(doc.document) << "half a file";
        EXPECT_EQ(doc.skipped, 0);
        const int n = int(doc.shows.size());
        EXPECT_EQ(n % kPerImport, 0) << n << " shows: part of an import";
        EXPECT_GE(n, done * kPerImport);
        EXPECT_LE(n, (done + 1) * kPerImport);
        EXPECT_EQ(read.bytes, ShowCore::toJSON(doc.shows)) << "the document as written";
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace ovik
