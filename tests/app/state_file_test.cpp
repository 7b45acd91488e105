/*
 * Pins down the exact text StateFile builds from its inputs and how that text reaches the disk.
 * The text tests only fill an Inputs and compare strings. The write tests run in a temporary
 * folder and check the result code together with what the disk holds afterwards. The writer tests
 * put a Writer on a SerialQueue: a posted text waits until the queue runs it or flush is called,
 * and writes() tells how many texts reached the file.
 */
#include "app/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/threads/serial_queue.h"
#include "support/gate.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file is there.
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
    // The fractions matter: 1000.9 less 900.2 is 100.7 and must print as age=100s, and 1000.9 less
    // 1000 as age=0s, so ages are not rounded up.
    in.now = 1000.9;
    // One reading is stale and has a detail, the other is neither, which covers the (旧) mark in
    // the title as well as the "-" that keeps the column filled when there is no detail.
    in.display = {reading("MX", 15, 900.2, true, true, "3.700 V"),
                  reading("K99", 80, 1000, false, false)};
    in.scanning = true;
    in.access = false;
    // Unlike the plain flag above it, this value is text and must come out verbatim, reason
    // included.
    in.remapAccess = "false(不能打开 /dev/uinput;请安装 Ovik 的 udev 规则)";
    in.login = true;
    in.hidDiag = "HID 接口列表=已读";
    in.mchoseDiag = "没有迈从接收器";
    in.lights = {{"K99", "播放中: 波浪·彩虹", true}, {"F98", "已停止(板载灯效)", false}};
    // The empty optional prints as "-", so the line keeps its shape when the first value is
    // unknown.
    in.mouse = StateFile::MouseLine{std::nullopt, true, "跟随中"};
    in.speakerDump = "state";
    in.k99Idle = 12.4;
    in.k99Limit = 120;
    in.f98Idle = 0;
    in.f98Limit = 120;
    // The whole string is compared, so a changed separator, space or line order fails here. The 狼蛛
    // line shows its (未扫描) fallback because that input was left unset, and the last line has no
    // newline after it.
    EXPECT_EQ(StateFile::text(in),
              "title=M15%(旧) K80%\n"
              "MX\t15%\t3.700 V\tstale=true\tage=100s\n"
              "K99\t80%\t-\tstale=false\tage=0s\n"
              "scanning=true\n"
              "设备权限=false\n"
              "改键权限=false(不能打开 /dev/uinput;请安装 Ovik 的 udev 规则)\n"
              "开机启动=已开\n"
              "hid诊断: HID 接口列表=已读\n"
              "迈从诊断: 没有迈从接收器\n"
              "狼蛛诊断: (未扫描)\n"
              "灯效[K99]: 播放中: 波浪·彩虹  发送通道=已连接\n"
              "灯效[F98]: 已停止(板载灯效)  发送通道=未连接\n"
              "鼠标 Logo 灯: - 跟随=true 跟随中\n"
              "K20 GT: state\n"
              "按键空闲: K99 12s / 阈值 120s   F98 0s / 阈值 120s");
}

// Every controller has its line, in catalogue order, present or not.
TEST(StateFileText, EveryControllerHasItsLineInItsOrder) {
    StateFile::Inputs in;
    in.lights = {{"A1", "已停止(板载灯效)", false},
                 {"K99", "播放中: 波浪·彩虹", true},
                 {"A2", "已停止(板载灯效)", false}};
    const std::string t = StateFile::text(in);
    // The searched text includes the fixed lines before and after the lights, so an extra, lost or
    // reordered light line breaks the match.
    EXPECT_NE(t.find("\n狼蛛诊断: (未扫描)\n"
                     "灯效[A1]: 已停止(板载灯效)  发送通道=未连接\n"
                     "灯效[K99]: 播放中: 波浪·彩虹  发送通道=已连接\n"
                     "灯效[A2]: 已停止(板载灯效)  发送通道=未连接\n"
                     "K20 GT: \n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("块"), std::string::npos) << t;
}

TEST(StateFileText, NothingToShowStillHasTheFixedLines) {
    const std::string t = StateFile::text({});
    EXPECT_TRUE(t.starts_with("title=\nscanning=false\n")) << t;
    // The mouse line is optional and disappears when its input is unset, whereas the K20 GT line
    // stays with an empty value.
    EXPECT_EQ(t.find("鼠标"), std::string::npos);
    EXPECT_NE(t.find("\nK20 GT: \n"), std::string::npos);
    EXPECT_NE(t.back(), '\n');
}

class StateFileWrite : public testing::Test {
  protected:
    StateFileWrite() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/ovik-state-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~StateFileWrite() override {
        // With an error_code, remove_all reports filesystem errors there instead of throwing,
        // which would end the process if it escaped a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(StateFileWrite, ReplacesTheFileWholeAndPrivately) {
    const fs::path p = dir / "brightdesk.state";
    ASSERT_EQ(StateFile::write(p, "first"), StateFile::WriteResult::ok);
    // The second write meets an existing file, so replacing is covered as well as creating.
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
    // The link must be neither followed nor replaced: the target keeps its content and the path is
    // still a link afterwards.
    EXPECT_EQ(StateFile::write(p, "state"), StateFile::WriteResult::refused);
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_TRUE(fs::is_symlink(p));
    // A dangling link is refused as well: nothing is created through it.
    const fs::path q = dir / "other.state";
    // fs::exists follows links and would answer false for q, so a check made that way would take
    // the path for a free one.
    fs::create_symlink(dir / "nowhere", q);
    EXPECT_EQ(StateFile::write(q, "state"), StateFile::WriteResult::refused);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(StateFileWrite, RefusesWhatIsNotAPlainFileOfOurs) {
    const fs::path sub = dir / "brightdesk.state";
    fs::create_directory(sub);
    EXPECT_EQ(StateFile::write(sub, "state"), StateFile::WriteResult::refused);

    // Skipping leaves the test here, but the directory check above has already run and still
    // counts.
    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    const fs::path theirs = dir / "theirs.state";
    { std::ofstream(theirs) << "theirs"; }
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // Root normally passes permission checks, so the refusal is about who owns the file, not about
    // a denied open.
    EXPECT_EQ(StateFile::write(theirs, "state"), StateFile::WriteResult::refused);
    EXPECT_EQ(readFile(theirs), "theirs");
}

TEST_F(StateFileWrite, AMissingFolderFails) {
    // The result is failed, not refused: nothing unsuitable stands at the path, and write does not
    // create the folders leading to it.
    EXPECT_EQ(StateFile::write(dir / "no" / "such", "x"), StateFile::WriteResult::failed);
}

using testing_support::Gate;

// Texts handed to the writer while its queue is busy are one write of the
// newest; nothing is written where the texts are handed in.
TEST_F(StateFileWrite, TheWriterWritesTheNewestTextOfABurstOnce) {
    platform::SerialQueue queue("ovik.test.state");
    StateFile::Writer w(queue);
    const fs::path p = dir / "brightdesk.state";
    Gate gate;
    // Holds the queue busy until the gate opens. Without it the first text could be written before
    // the third is posted, and the count below would depend on timing.
    queue.async([&gate] { gate.wait(); });
    for (const char* t : {"one", "two", "three"}) w.post(p, t);
    EXPECT_FALSE(fs::exists(p)) << "written where it was handed in";
    EXPECT_EQ(w.writes(), 0u);
    gate.open();
    // The queue is serial, so this empty task runs after the write waiting ahead of it; only then
    // can the file and the count be read reliably.
    ASSERT_TRUE(queue.sync([] {}));
    EXPECT_EQ(readFile(p), "three");
    EXPECT_EQ(w.writes(), 1u);
    // Nothing new: a flush writes nothing.
    w.flush();
    EXPECT_EQ(w.writes(), 1u);
    // The next text is a write of its own.
    w.post(p, "four");
    w.flush();
    EXPECT_EQ(readFile(p), "four");
    EXPECT_EQ(w.writes(), 2u);
}

// At quit the queues are drained before the stores flush: a text handed in
// then, or one whose write the drained queue dropped, is written by the
// flush, so the file is current once the process ends.
TEST_F(StateFileWrite, AFlushAfterTheQueueIsDrainedWritesWhatWaits) {
    platform::SerialQueue queue("ovik.test.state.quit");
    StateFile::Writer w(queue);
    const fs::path p = dir / "brightdesk.state";
    w.post(p, "before the quit");
    w.flush();
    // Whether the queue or the flush gets to this text first, it is written once; the total of 2
    // further down relies on that.
    ASSERT_EQ(readFile(p), "before the quit");
    ASSERT_TRUE(queue.drainFor(30));
    w.post(p, "at the quit");
    // A drained queue no longer carries out the write, so the text stays with the writer and the
    // file keeps its old content until the flush.
    EXPECT_EQ(readFile(p), "before the quit");
    w.flush();
    EXPECT_EQ(readFile(p), "at the quit");
    EXPECT_EQ(w.writes(), 2u);
    // Later texts still reach the file through a flush.
    w.post(p, "last");
    w.flush();
    EXPECT_EQ(readFile(p), "last");
}

// A write that fails is not counted and is tried again by the next text.
TEST_F(StateFileWrite, AFailedWriteIsTriedAgainByTheNextText) {
    platform::SerialQueue queue("ovik.test.state.fail");
    StateFile::Writer w(queue);
    const fs::path p = dir / "brightdesk.state";
    // A directory at the path makes the write come back refused, which gives a failure that can be
    // undone later in the test.
    fs::create_directory(p);
    w.post(p, "refused");
    w.flush();
    EXPECT_EQ(w.writes(), 0u);
    // fs::remove takes away only an empty directory, so this step also needs the refused write to
    // have left nothing inside.
    fs::remove(p);
    w.post(p, "written");
    w.flush();
    EXPECT_EQ(readFile(p), "written");
    EXPECT_EQ(w.writes(), 1u);
}

TEST(StateFileMemory, LineFormat) {
    // Memory is rounded, 123.6 becoming 124, while the descriptor text passes through unchanged.
    EXPECT_EQ(StateFile::memoryLine(123.6, "文件描述符 41(套接字 12 / 管道 6)", 17),
              "[诊断] 内存 124 MB  文件描述符 41(套接字 12 / 管道 6)  线程 17");
}

}  // namespace
}  // namespace ovik
