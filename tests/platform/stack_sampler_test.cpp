// Recording a process's stacks: the file is always a new private one, the
// tool is run without a shell with the process id filled in, and a missing
// tool or an existing file starts nothing.
#include "platform/stack_sampler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace ovik::platform
