// The Linux backend's transfers, against a pseudo-terminal standing in for a
// hidraw node: what the handle writes comes out at the terminal's other end,
// byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/hid_service.h"

namespace ovik::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// A raw pseudo-terminal: bytes written to its node arrive unchanged at the
// master.
class PtyNode {
  public:
    PtyNode() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        path_ = name;
        // Held open so the raw settings stay while the handle comes and goes.
        node_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (node_ < 0) return;
        termios t{};
        if (::tcgetattr(node_, &t) != 0) return;
        ::cfmakeraw(&t);
        ok_ = ::tcsetattr(node_, TCSANOW, &t) == 0;
    }
    ~PtyNode() {
        if (node_ >= 0) ::close(node_);
        if (master_ >= 0) ::close(master_);
    }
    PtyNode(const PtyNode&) = delete;
    PtyNode& operator=(const PtyNode&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

    // Reads until `n` bytes came or nothing more comes within a generous
    // bound (the terminal passes bytes on asynchronously).
    Bytes read(size_t n) {
        Bytes out;
        uint8_t buf[4096];
        while (out.size() < n) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10'000) <= 0) break;
            const ssize_t got = ::read(master_, buf, sizeof buf);
            if (got <= 0) break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

  private:
    int master_ = -1;
    int node_ = -1;
    std::string path_;
    bool ok_ = false;
};

class LinuxHidWrites : public testing::Test {
  protected:
    void SetUp() override {
        if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
        HidDeviceInfo info;
        info.path = pty.path();
        info.maxOutputReportSize = 4;
        device = std::make_shared<const HidDevice>(info, hid);
        handle = hid->open(device);
        ASSERT_TRUE(handle);
    }

    PtyNode pty;
    std::shared_ptr<HidService> hid = makeLinuxHid();
    HidDeviceRef device;
    HidHandleRef handle;
};

TEST_F(LinuxHidWrites, ARunGoesOutInOrderEachUnnumberedReportWithItsZeroByte) {
    const Bytes run = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const HidWrites w = handle->setReports(HidReportType::output, 0, run, 4);
    EXPECT_EQ(w.result, HidResult::ok);
    EXPECT_EQ(w.sent, 3u);
    EXPECT_EQ(pty.read(15), (Bytes{0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12}));

    // A single report goes the same way.
    EXPECT_EQ(handle->setReport(HidReportType::output, 0, Bytes{7, 7}), HidResult::ok);
    EXPECT_EQ(pty.read(3), (Bytes{0, 7, 7}));
}

TEST_F(LinuxHidWrites, NumberedReportsGoAsTheyAreAndABadOneStopsTheWholeRun) {
    // One report of the run does not start with its id: none of it is sent.
    const HidWrites bad = handle->setReports(HidReportType::output, 5, Bytes{5, 1, 2, 6, 3, 4}, 3);
    EXPECT_EQ(bad.result, HidResult::error);
    EXPECT_EQ(bad.sent, 0u);

    const HidWrites w = handle->setReports(HidReportType::output, 5, Bytes{5, 1, 2, 5, 3, 4}, 3);
    EXPECT_EQ(w.result, HidResult::ok);
    EXPECT_EQ(w.sent, 2u);
    // Only the good run came out.
    EXPECT_EQ(pty.read(6), (Bytes{5, 1, 2, 5, 3, 4}));
}

TEST_F(LinuxHidWrites, RunsThatAreNoWholeNumberOfReportsOrComeAfterCloseAreRefused) {
    const Bytes run(8, 1);
    for (size_t size : {size_t(0), size_t(3), size_t(16)}) {
        const HidWrites w = handle->setReports(HidReportType::output, 0, run, size);
        EXPECT_EQ(w.result, HidResult::error) << size;
        EXPECT_EQ(w.sent, 0u) << size;
    }
    EXPECT_EQ(handle->setReports(HidReportType::output, 0, {}, 4).result, HidResult::error);
    EXPECT_EQ(handle->setReports(HidReportType::input, 0, run, 4).result, HidResult::error);

    handle->close();
    const HidWrites closed = handle->setReports(HidReportType::output, 0, run, 4);
    EXPECT_EQ(closed.result, HidResult::notOpen);
    EXPECT_EQ(closed.sent, 0u);
}

}  // namespace
}  // namespace ovik::platform
