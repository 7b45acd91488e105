// The Linux backend's transfers, against a pseudo-terminal standing in for a
// hidraw node: what the handle writes comes out at the terminal's other end,
// byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/hid_service.h"
#include "platform/hid/io_progress.h"
#include "platform/hid/hid_wait.h"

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

// What the quit counts of a board's exchanges: a report the node took is
// answered, one the node refused (a feature read a terminal has no answer
// to, a run whose first report fails) is an exchange left unanswered, and
// none stays open once the transfer returned. Each transfer is one exchange.
TEST_F(LinuxHidWrites, OnlyATransferTheNodeTookCountsAsAnswered) {
    const IoProgress::Counter counter = IoProgress::make();
    const IoProgress::Scope counted(counter);
    ASSERT_EQ(handle->setReport(HidReportType::output, 0, Bytes{7, 7}), HidResult::ok);
    EXPECT_EQ(pty.read(3), (Bytes{0, 7, 7}));
    EXPECT_EQ(IoProgress::look(counter), (IoProgress::Seen{.answered = 1, .unanswered = 0, .open = 0}));

    std::array<uint8_t, 4> buf{};
    EXPECT_NE(handle->getReport(HidReportType::feature, 0, buf).result, HidResult::ok);
    EXPECT_NE(handle->setReport(HidReportType::feature, 0, Bytes{1, 2}), HidResult::ok);
    EXPECT_NE(handle->setReports(HidReportType::feature, 0, Bytes{1, 2, 3, 4}, 2).result,
              HidResult::ok);
    EXPECT_EQ(IoProgress::look(counter), (IoProgress::Seen{.answered = 1, .unanswered = 3, .open = 0}))
        << "a failed transfer is no progress";

    ASSERT_EQ(handle->setReports(HidReportType::output, 0, Bytes{1, 2, 3, 4}, 2).result,
              HidResult::ok);
    EXPECT_EQ(pty.read(6), (Bytes{0, 1, 2, 0, 3, 4}));
    EXPECT_EQ(IoProgress::look(counter).answered, 2u) << "a run is one exchange";
}

// A transfer waits as long as it was told, an hour or a month, for one
// report or for every report of a run; only a wait too long for any deadline
// has none. A time-out that is no positive number means the usual second.
TEST(LinuxHidWait, ATransferWaitsExactlyAsLongAsItWasToldOrWithoutADeadline) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double timeout;
        size_t reports;
        std::optional<std::chrono::steady_clock::duration> wait;
    } cases[] = {
        {0.25, 1, milliseconds(250)},
        {0.5, 3, milliseconds(1500)},
        {3600, 1, seconds(3600)},
        {3601, 1, seconds(3601)},
        {7200, 1, seconds(7200)},
        {60, 64, seconds(3840)},             // a run: 64 reports of a minute each
        {2'592'000, 1, seconds(2'592'000)},  // thirty days
        {1e9, 1, seconds(1'000'000'000)},    // the longest that is still a deadline
        {5e8, 2, seconds(1'000'000'000)},
        {1e9, 2, std::nullopt},            // beyond it: none
        {1e10, 1, std::nullopt},           // past where a deadline's nanoseconds overflow
        {1e300, 1'000'000, std::nullopt},  // so long the product is no number
        {0, 1, seconds(1)},
        {-5, 2, seconds(2)},
        {kInf, 1, seconds(1)},
        {-kInf, 1, seconds(1)},
        {std::nan(""), 3, seconds(3)},
    };
    for (const auto& c : cases) {
        const auto got = hidTransferWait(c.timeout, c.reports);
        ASSERT_EQ(got.has_value(), c.wait.has_value()) << c.timeout << " x " << c.reports;
        if (got) {
            EXPECT_EQ(got->count(), c.wait->count()) << c.timeout << " x " << c.reports;
        }
    }
}

// A transfer told to wait longer than any deadline still goes out and
// answers at once: it waits for the device, not for a clock.
TEST_F(LinuxHidWrites, AWriteWithNoDeadlineGoesOutLikeAnyOther) {
    for (const double timeout : {1e10, 1e300}) {
        EXPECT_EQ(handle->setReport(HidReportType::output, 0, Bytes{1, 2}, timeout), HidResult::ok)
            << timeout;
        EXPECT_EQ(pty.read(3), (Bytes{0, 1, 2})) << timeout;
        const HidWrites w =
            handle->setReports(HidReportType::output, 0, Bytes{3, 4, 5, 6}, 2, timeout);
        EXPECT_EQ(w.result, HidResult::ok) << timeout;
        EXPECT_EQ(w.sent, 2u) << timeout;
        EXPECT_EQ(pty.read(6), (Bytes{0, 3, 4, 0, 5, 6})) << timeout;
    }
}

}  // namespace
}  // namespace ovik::platform
