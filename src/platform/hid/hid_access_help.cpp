#include <filesystem>
#include <string>

#include "platform/files/data_dir.h"
#include "platform/hid/hid_service.h"

namespace ovik::platform {

std::string hidAccessHowTo() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The rule ships in packaging/, next to the resource folder (the build
    // tree's resource folder is a link to the source tree's, so follow it);
    // an installed copy has it in <prefix>/lib/udev/rules.d.
    fs::path res = fs::canonical(resDir(), ec);
    if (ec) res = resDir();
    std::string rule = kHidRuleFile;
    for (const fs::path& candidate :
         {res / ".." / "packaging" / kHidRuleFile,
          res / ".." / ".." / ".." / "lib" / "udev" / "rules.d" / kHidRuleFile}) {
        const fs::path shipped = candidate.lexically_normal();
        if (fs::is_regular_file(shipped, ec)) {
            rule = shipped.string();
            break;
        }
    }
    return "Ovik 读不到键盘的 HID 接口(/dev/hidraw*)。请用管理员权限装上 udev "
           "规则，再拔插一次键盘：\n"
           "  sudo cp '" +
           rule +
           "' /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules\n"
           "  sudo udevadm trigger --subsystem-match=hidraw";
}

}  // namespace ovik::platform
