// A failed transfer is named in log lines by its errno and a few words of
// Chinese, never by the result's own name.
#include "drivers/common/io_fail.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files/errno_text.h"

namespace ovik {
namespace {

using platform::HidResult;

TEST(IoFailText, EveryOutcomeIsNamedByItsErrno) {
    struct Case {
        HidResult r;
        const char* text;
    };
    const Case cases[] = {
        {HidResult::ok, "0(成功)"},
        {HidResult::timeout, "ETIMEDOUT(超时)"},
        {HidResult::notOpen, "EBADF(没有打开)"},
        {HidResult::removed, "ENODEV(设备不在了)"},
        {HidResult::error, "EIO(输入输出错误)"},
        {HidResult::notPermitted, "EPERM(不允许)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ioFailText(c.r), c.text) << int(c.r);
    }
    // A value no result stands for is an input/output error.
    EXPECT_EQ(ioFailText(static_cast<HidResult>(12345)), "EIO(输入输出错误)");
}

TEST(IoFailText, ErrnoValuesWithoutAGlossKeepTheirName) {
    EXPECT_EQ(platform::errnoText(EACCES), "EACCES(没有权限)");
    EXPECT_EQ(platform::errnoText(ENOENT), "ENOENT(没有这个文件或目录)");
    EXPECT_EQ(platform::errnoText(ELOOP), "ELOOP(系统错误)");
    EXPECT_EQ(platform::errnoText(987654), "系统错误 987654");
}

}  // namespace
}  // namespace ovik
