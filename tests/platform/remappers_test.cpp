// Known remapping services found in a process table.
#include "platform/input/remappers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/data_dir.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

TEST(Remappers, TheServicesRunningAreNamedOnceEachInTheTablesOrder) {
    const fs::path proc = dataDir() / "proc-fixture";
    fs::remove_all(proc);
    const auto process = [&](const std::string& pid, const std::string& comm) {
        fs::create_directories(proc / pid);
        std::ofstream(proc / pid / "comm") << comm;
    };
    process("17", "kanata\n");
    process("23", "input-remapper-\n");  // the service's name, cut to 15 bytes
    process("24", "input-remapper-\n");  // and its reader
    process("31", "bash\n");
    process("40", "keydx\n");             // not keyd
    process("self", "keyd\n");            // no process number
    fs::create_directories(proc / "52");  // gone before its name was read
    EXPECT_EQ(runningRemappers(proc), (std::vector<std::string>{"kanata", "input-remapper"}));
    process("60", "keyd");
    EXPECT_EQ(runningRemappers(proc),
              (std::vector<std::string>{"keyd", "kanata", "input-remapper"}));
    fs::remove_all(proc);
    EXPECT_TRUE(runningRemappers(proc).empty()) << "no table: nothing";
}

}  // namespace
}  // namespace ovik::platform
