#include "app/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ovik {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Reading reading(std::string name, int pct, double updated, bool mouse, bool stale,
                std::optional<std::string> detail = std::nullopt) {
    Reading r;
    r.name = std::move(name);
    r.percent = pct;
    r.updated = updated;
    r.isMouse = mouse;
    r.stale = stale;
    r.detail = std::move(detail);
    return r;
}

TEST(StateFileText, HasEveryLineInOrder) {
    StateFile::Inputs in;
    in.now = 1000.9;
    in.display = {reading("MX", 15, 900.2, true, true, "3.700 V"),
                  reading("K99", 80, 1000, false, false)};
    in.scanning = true;
    in.access = false;
    in.remapAccess = "false(不能打开 /dev/uinput;请安装 Ovik 的 udev 规则)";
    in.login = true;
    in.hidDiag = "managerOpen=0x00000000";
    in.mchoseDiag = "没有迈从接收器";
    in.lights = {{"K99", "播放中: 波浪·彩虹", true}, {"F98", "已停止(板载灯效)", false}};
    in.mouse = StateFile::MouseLine{std::nullopt, true, "跟随中"};
    in.speakerDump = "state";
    in.k99Idle = 12.4;
    in.k99Limit = 120;
    in.f98Idle = 0;
    in.f98Limit = 120;
    EXPECT_EQ(StateFile::text(in),
              "title=M15%(旧) K80%\n"
              "MX\t15%\t3.700 V\tstale=true\tage=100s\n"
              "K99\t80%\t-\tstale=false\tage=0s\n"
              "scanning=true\n"
              "设备权限=false\n"
              "改键权限=false(不能打开 /dev/uinput;请安装 Ovik 的 udev 规则)\n"
              "开机启动=已开\n"
              "hid诊断: managerOpen=0x00000000\n"
              "迈从诊断: 没有迈从接收器\n"
              "狼蛛诊断: (未扫描)\n"
              "灯效[K99]: 播放中: 波浪·彩虹  发送通道=已连接\n"
              "灯效[F98]: 已停止(板载灯效)  发送通道=未连接\n"
              "鼠标 Logo 灯: - 跟随=true 跟随中\n"
              "K20 GT: state\n"
              "按键空闲: K99 12s / 阈值 120s   F98 0s / 阈值 120s");
}

// The boards that are there are listed in their order; the absent ones,
// wherever they stand in the catalogue, are counted in one line after them.
TEST(StateFileText, AbsentBoardsAreCountedAfterThePresentOnes) {
    StateFile::Inputs in;
    in.lights = {{"A1", "", false, true},
                 {"K99", "播放中: 波浪·彩虹", true, false},
                 {"A2", "", false, true},
                 {"F98", "已停止(板载灯效)", false, false},
                 {"A3", "", false, true}};
    const std::string t = StateFile::text(in);
    EXPECT_NE(t.find("\n狼蛛诊断: (未扫描)\n"
                     "灯效[K99]: 播放中: 波浪·彩虹  发送通道=已连接\n"
                     "灯效[F98]: 已停止(板载灯效)  发送通道=未连接\n"
                     "灯效[未连接]: 3 块\n"
                     "K20 GT: \n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("A1"), std::string::npos) << t;

    // One absent board is counted too; with none there is no count line.
    in.lights = {{"K99", "播放中", true, false}, {"A1", "", false, true}};
    EXPECT_NE(StateFile::text(in).find("]: 播放中  发送通道=已连接\n灯效[未连接]: 1 块\nK20 GT"),
              std::string::npos)
        << StateFile::text(in);
    in.lights = {{"K99", "播放中", true, false}};
    EXPECT_NE(StateFile::text(in).find("]: 播放中  发送通道=已连接\nK20 GT"), std::string::npos)
        << StateFile::text(in);
    EXPECT_EQ(StateFile::text(in).find("未连接]"), std::string::npos);
}

TEST(StateFileText, NothingToShowStillHasTheFixedLines) {
    const std::string t = StateFile::text({});
    EXPECT_TRUE(t.starts_with("title=\nscanning=false\n")) << t;
    EXPECT_EQ(t.find("鼠标"), std::string::npos);
    EXPECT_NE(t.find("\nK20 GT: \n"), std::string::npos);
    EXPECT_NE(t.back(), '\n');
}

class StateFileWrite : public testing::Test {
  protected:
    StateFileWrite() {
        char tmpl[] = "/tmp/ovik-state-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~StateFileWrite() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(StateFileWrite, ReplacesTheFileWholeAndPrivately) {
    const fs::path p = dir / "brightdesk.state";
    ASSERT_EQ(StateFile::write(p, "first"), StateFile::WriteResult::ok);
    ASSERT_EQ(StateFile::write(p, "second"), StateFile::WriteResult::ok);
    EXPECT_EQ(readFile(p), "second");
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(StateFileWrite, RefusesALinkAtThePath) {
    const fs::path target = dir / "target";
    { std::ofstream(target) << "precious"; }
    const fs::path p = dir / "brightdesk.state";
    fs::create_symlink(target, p);
    EXPECT_EQ(StateFile::write(p, "state"), StateFile::WriteResult::refused);
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_TRUE(fs::is_symlink(p));
    // A dangling link is refused as well: nothing is created through it.
    const fs::path q = dir / "other.state";
    fs::create_symlink(dir / "nowhere", q);
    EXPECT_EQ(StateFile::write(q, "state"), StateFile::WriteResult::refused);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(StateFileWrite, RefusesWhatIsNotAPlainFileOfOurs) {
    const fs::path sub = dir / "brightdesk.state";
    fs::create_directory(sub);
    EXPECT_EQ(StateFile::write(sub, "state"), StateFile::WriteResult::refused);

    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    const fs::path theirs = dir / "theirs.state";
    { std::ofstream(theirs) << "theirs"; }
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(StateFile::write(theirs, "state"), StateFile::WriteResult::refused);
    EXPECT_EQ(readFile(theirs), "theirs");
}

TEST_F(StateFileWrite, AMissingFolderFails) {
    EXPECT_EQ(StateFile::write(dir / "no" / "such", "x"), StateFile::WriteResult::failed);
}

TEST(StateFileMemory, LineFormat) {
    EXPECT_EQ(StateFile::memoryLine(123.6, "端口 41(接收 12 / 发送 6 / 死名 0 / 端口集 9)", 17),
              "[诊断] 内存 124 MB  端口 41(接收 12 / 发送 6 / 死名 0 / 端口集 9)  线程 17");
}

}  // namespace
}  // namespace ovik
