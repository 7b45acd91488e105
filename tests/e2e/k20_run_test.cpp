// The real program with the simulated K20 GT beside a keyboard: at launch it
// reads the speaker's state (the state file shows what the speaker said),
// and it ends cleanly at SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/program_run.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(K20Run, TheProgramReadsTheSimulatedSpeakerAtLaunch) {
    const fs::path root = e2e::makePrivateHome("ovik-e2e-k20run");
    auto env = e2e::privateEnvironment(root);
    env["OVIK_SIM"] = "k20gt";
    env["OVIK_SIM_OUT"] = (root / "sim.json").string();
    std::vector<std::string> vars;
    for (auto& [k, v] : env) vars.push_back(k + "=" + v);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        if (!env.count(kv.substr(0, kv.find('=')))) vars.push_back(kv);
    }
    std::vector<char*> envp;
    for (auto& kv : vars) envp.push_back(kv.data());
    envp.push_back(nullptr);
    char program[] = OVIK_PROGRAM;
    char* argv[] = {program, nullptr};
    const std::string log = (root / "out.txt").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::execve(program, argv, envp.data());
        ::_exit(127);
    }
    // The simulated speaker starts in light mode 1 ("单色凝光"), which the
    // program's record only holds once a read pass reached the speaker.
    const std::string want = "K20 GT: raw=";
    const std::string read = " loaded=true eq=0 light=1 bright=100 cycle=56";
    const auto started = Clock::now();
    std::string state;
    int status = 0;
    bool ended = false;
    while (Clock::now() - started < std::chrono::seconds(30)) {
        state = e2e::readText(root / "run" / "brightdesk.state");
        if (state.find(want) != std::string::npos && state.find(read) != std::string::npos) break;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        // Only paces the polling of a file the program rewrites on its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(ended) << e2e::readText(root / "out.txt");
    EXPECT_NE(state.find(read), std::string::npos) << state;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << e2e::readText(root / "out.txt");
    fs::remove_all(root);
}

}  // namespace
}  // namespace ovik
