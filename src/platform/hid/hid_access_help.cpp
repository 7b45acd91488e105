#include <filesystem>
#include <string>

#include "platform/data_dir.h"
#include "platform/hid/hid_service.h"

namespace ovik::platform {

std::string hidAccessHowTo() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The rule ships in packaging/, next to the resource folder (the build
    // tree's resource folder is a link to the source tree's, so follow it).
    fs::path res = fs::canonical(resDir(), ec);
    if (ec) res = resDir();
    const fs::path bundled = (res / ".." / "packaging" / kHidRuleFile).lexically_normal();
    const std::string rule = fs::is_regular_file(bundled, ec) ? bundled.string() : kHidRuleFile;
    return "Ovik 读不到键盘的 HID 接口(/dev/hidraw*)。请用管理员权限装上 udev "
           "规则，再拔插一次键盘：\n"
           "  sudo cp '" +
           rule +
           "' /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules\n"
           "  sudo udevadm trigger --subsystem-match=hidraw";
}

}  // namespace ovik::platform
