/*
 * Tries a fixed table first, then the C library's own name for the value, then the bare number, so
 * even an unknown value gives a usable text.
 */
#include "platform/files/errno_text.h"

#include <cerrno>
#include <cstring>

namespace ovik::platform {

namespace {

struct Gloss {
    int err;
    const char* name;
    const char* words;
};

// The failures this program meets at devices and files.
constexpr Gloss kGlosses[] = {
    {EPERM, "EPERM", "不允许"},
    {ENOENT, "ENOENT", "没有这个文件或目录"},
    {EIO, "EIO", "输入输出错误"},
    {ENXIO, "ENXIO", "设备不存在"},
    {EBADF, "EBADF", "没有打开"},
    {EAGAIN, "EAGAIN", "暂时不可用"},
    {ENOMEM, "ENOMEM", "内存不够"},
    {EACCES, "EACCES", "没有权限"},
    {EBUSY, "EBUSY", "设备忙"},
    {EEXIST, "EEXIST", "已经存在"},
    {ENODEV, "ENODEV", "设备不在了"},
    {ENOTDIR, "ENOTDIR", "不是目录"},
    {EISDIR, "EISDIR", "是目录"},
    {EINVAL, "EINVAL", "参数不对"},
    {ENOSPC, "ENOSPC", "磁盘满了"},
    {EROFS, "EROFS", "只读文件系统"},
    {EPIPE, "EPIPE", "对方已关闭"},
    {ETIMEDOUT, "ETIMEDOUT", "超时"},
    {ESHUTDOWN, "ESHUTDOWN", "设备已关闭"},
    {EPROTO, "EPROTO", "协议错误"},
};

}  // namespace

std::string errnoText(int err) {
    // Zero is no error: without this line the fallbacks below would call it a system error.
    if (err == 0) return "0(成功)";
    for (const Gloss& g : kGlosses) {
        if (g.err == err) return std::string(g.name) + "(" + g.words + ")";
    }
    // A GNU extension that gives null for numbers it doesn't know: EINTR becomes "EINTR(系统错误)",
    // while 99999 falls through to "系统错误 99999".
    if (const char* name = ::strerrorname_np(err)) return std::string(name) + "(系统错误)";
    return "系统错误 " + std::to_string(err);
}

}  // namespace ovik::platform
