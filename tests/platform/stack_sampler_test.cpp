// Recording a process's stacks: the file is always a new private one, the
// tool is run without a shell with the process id filled in, and a missing
// tool or an existing file starts nothing. This process is never recorded
// while its key tap holds the keyboards, and the tap does not take them
// while a recording of this process runs.
#include "platform/session/stack_sampler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/input/keytap.h"
#include "platform/input/keytap_fake.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

class StackSampler : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ovik-sampler-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Waits for the tool's output; the tool is a child of ours that ends on
    // its own, so this only paces polling of its file.
    std::string waitFor(const fs::path& file, const std::string& text) {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream in(file);
            std::stringstream ss;
            ss << in.rdbuf();
            if (ss.str().find(text) != std::string::npos) return ss.str();
            ::usleep(5000);
        }
        return {};
    }
    fs::path dir_;
};

TEST_F(StackSampler, RunsTheToolWithoutAShellIntoANewPrivateFile) {
    const fs::path out = dir_ / "ovik-stall-101010.txt";
    // "$(id)" would run a command if a shell saw it; /bin/echo just prints it.
    ASSERT_TRUE(startStackSample(4242, out, {"/bin/echo", "pid={pid}", "$(id)", "{pid}"}));
    EXPECT_EQ(waitFor(out, "\n"), "pid={pid} $(id) 4242\n");
    struct stat st {};
    ASSERT_EQ(::lstat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StackSampler, NeverWritesThroughAnExistingFileOrLink) {
    const fs::path existing = dir_ / "kept.txt";
    std::ofstream(existing) << "keep me";
    EXPECT_FALSE(startStackSample(1, existing, {"/bin/echo", "x"}));
    const fs::path link = dir_ / "link.txt";
    fs::create_symlink(dir_ / "target.txt", link);
    EXPECT_FALSE(startStackSample(1, link, {"/bin/echo", "x"}));
    EXPECT_FALSE(fs::exists(dir_ / "target.txt"));
    std::ifstream in(existing);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST_F(StackSampler, AMissingToolStartsNothingAndLeavesNoFile) {
    const fs::path out = dir_ / "none.txt";
    EXPECT_FALSE(startStackSample(1, out, {"/nonexistent/tool", "{pid}"}));
    EXPECT_FALSE(startStackSample(1, out, {}));
    EXPECT_FALSE(fs::exists(out));
}

// A tap with nothing to do: hands every key on.
class PassOn final : public KeyTapHandler {
  public:
    void onEvent(const KeyTapEvent& e, KeyVerdict& out) override {
        out.emits.push_back(KeyEmit::pass(e.flags));
    }
    void onTick(double, KeyVerdict&) override {}
    void onStop() override {}
};

std::unique_ptr<KeyTap> makeTap(KeyTapHandler& handler) {
    KeyTap::Options o;
    o.watchdogThread = false;
    return std::make_unique<KeyTap>(std::make_unique<ScriptedKeySource>(),
                                    std::make_unique<RecordingKeySink>(), handler, o);
}

// Until `done` holds; the deadline is a safety net against a hang only.
bool until(const std::function<bool()>& done) {
    const auto net = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > net) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(StackSampler, NeverThisProcessWhileAKeyTapHoldsTheKeyboards) {
    PassOn handler;
    auto tap = makeTap(handler);
    std::string error;
    ASSERT_TRUE(tap->start(error)) << error;
    ASSERT_TRUE(KeyTap::anyRunning());
    const fs::path out = dir_ / "ovik-stall-self.txt";
    EXPECT_FALSE(startStackSample(::getpid(), out, {"/bin/echo", "{pid}"}));
    EXPECT_FALSE(fs::exists(out)) << "nothing started, no file made";
    EXPECT_FALSE(stackSampleRunning());
    // Another process may still be looked at.
    EXPECT_TRUE(startStackSample(4242, dir_ / "other.txt", {"/bin/echo", "{pid}"}));
    EXPECT_EQ(waitFor(dir_ / "other.txt", "\n"), "4242\n");

    tap->stop();
    EXPECT_FALSE(KeyTap::anyRunning());
    ASSERT_TRUE(startStackSample(::getpid(), out, {"/bin/echo", "{pid}"}));
    EXPECT_EQ(waitFor(out, "\n"), std::to_string(::getpid()) + "\n");
}

TEST_F(StackSampler, AKeyTapDoesNotStartWhileThisProcessIsRecorded) {
    // The tool reads a pipe the test holds: it runs until the test lets it end.
    const fs::path fifo = dir_ / "hold";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(startStackSample(::getpid(), dir_ / "held.txt", {"/bin/cat", fifo.string()}));
    EXPECT_TRUE(stackSampleRunning());
    PassOn handler;
    auto tap = makeTap(handler);
    std::string error;
    EXPECT_FALSE(tap->start(error));
    EXPECT_EQ(error, "正在抓调用栈");
    EXPECT_FALSE(KeyTap::anyRunning());

    // Opening the pipe waits for the tool to open it; closing it ends the tool.
    const int w = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    ::close(w);
    ASSERT_TRUE(until([] { return !stackSampleRunning(); }));
    EXPECT_TRUE(tap->start(error)) << error;
    EXPECT_TRUE(KeyTap::anyRunning());
    tap->stop();
}

}  // namespace
}  // namespace ovik::platform
