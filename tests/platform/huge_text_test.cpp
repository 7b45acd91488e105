#include "platform/threads/huge_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files/bounded_file.h"

namespace ovik::platform {
namespace {

constexpr size_t kHuge = size_t{2} << 20;

TEST(HugeText, TheStretchIsEveryWholeAlignedHugePageOfTheCode) {
    struct Case {
        uintptr_t start, end;
        uintptr_t first, second;  // both 0: nothing to move
    };
    const Case cases[] = {
        // Code from just past the headers: the one whole page inside.
        {0x2a040, 0x483063, 0x200000, 0x400000},
        // Code on a boundary: every whole page, the rest left.
        {0x200000, 0xd36009, 0x200000, 0xc00000},
        // Exactly one page, and one byte short of it.
        {0x200000, 0x400000, 0x200000, 0x400000},
        {0x200000, 0x3fffff, 0, 0},
        // One byte past a boundary: the next page on.
        {0x200001, 0x600000, 0x400000, 0x600000},
        {0x200001, 0x5fffff, 0, 0},
        {0x400000, 0x400000, 0, 0},
        {0x600000, 0x200000, 0, 0},
    };
    for (const Case& c : cases) {
        const Stretch s = hugeStretch(c.start, c.end, kHuge);
        EXPECT_EQ(s.first, c.first) << std::hex << c.start << "-" << c.end;
        EXPECT_EQ(s.second, c.second) << std::hex << c.start << "-" << c.end;
    }
}

TEST(HugeText, HugePagesAreUsedOnlyWhereMemoryThatAsksGetsThem) {
    EXPECT_TRUE(hugePagesOnRequest("always [madvise] never\n"));
    EXPECT_TRUE(hugePagesOnRequest("[always] madvise never\n"));
    EXPECT_FALSE(hugePagesOnRequest("always madvise [never]\n"));
    EXPECT_FALSE(hugePagesOnRequest("always madvise never\n"));
    EXPECT_FALSE(hugePagesOnRequest(""));
    EXPECT_FALSE(hugePagesOnRequest(nullptr));
}

uint64_t digest(uintptr_t from, uintptr_t to) {
    uint64_t h = 1469598103934665603ULL;
    for (auto* p = reinterpret_cast<const unsigned char*>(from);
         p != reinterpret_cast<const unsigned char*>(to); ++p) {
        h = (h ^ *p) * 1099511628211ULL;
    }
    return h;
}

// Under valgrind (its preload library named in LD_PRELOAD) or when asked, the
// code stays where a profiler can name it; any other preload moves it.
TEST(HugeText, TheCodeStaysOnTheFileForAProfiler) {
    struct Case {
        const char* preload;
        const char* fileCode;
        bool stays;
    } cases[] = {
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {"/usr/lib/x86_64-linux-gnu/libjemalloc.so.2", nullptr, false},
        {"/usr/libexec/valgrind/vgpreload_core-amd64-linux.so:"
         "/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so",
         nullptr, true},
        {nullptr, "1", true},
        {nullptr, "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeStaysOnFile(c.preload, c.fileCode), c.stays)
            << (c.preload ? c.preload : "(no preload)") << " / "
            << (c.fileCode ? c.fileCode : "(unset)");
    }
}

// The line of /proc/self/maps that starts at `at`; empty when none does.
std::string mapLineAt(uintptr_t at) {
    std::ifstream maps("/proc/self/maps");
    char head[32];
    std::snprintf(head, sizeof head, "%lx-", static_cast<unsigned long>(at));
    for (std::string line; std::getline(maps, line);) {
        if (line.rfind(head, 0) == 0) return line;
    }
    return {};
}

// The program's code is swapped at the same addresses for an anonymous copy
// of the same bytes, never writable, and goes on running from it.
TEST(HugeText, TheCodeRunsOnFromACopyOfItselfAtTheSameAddresses) {
    const Stretch code = programCode();
    const Stretch whole = hugeStretch(code.first, code.second, kHuge);
    const FileRead thp =
        readBoundedFile("/sys/kernel/mm/transparent_hugepage/enabled", fileCap::procText);
    const bool granted = thp && hugePagesOnRequest(thp.bytes.c_str());
#if defined(__SANITIZE_THREAD__)
    EXPECT_EQ(moveCodeToHugePages(), 0u);
    GTEST_SKIP() << "the thread checker keeps the code where it is";
#endif
    if (codeStaysOnFile(std::getenv("LD_PRELOAD"), std::getenv("OVIK_FILE_CODE"))) {
        EXPECT_EQ(moveCodeToHugePages(), 0u);
        GTEST_SKIP() << "asked to keep the code on the file's pages";
    }
    if (!granted || whole.second == whole.first) {
        EXPECT_EQ(moveCodeToHugePages(), 0u);
        GTEST_SKIP() << "no huge pages on request here, or no whole huge page of code";
    }
    const uint64_t before = digest(whole.first, whole.second);
    EXPECT_EQ(moveCodeToHugePages(), whole.second - whole.first);
    // Still running here, from the same bytes.
    EXPECT_EQ(digest(whole.first, whole.second), before);
    const std::string line = mapLineAt(whole.first);
    std::istringstream words(line);
    std::string range, perms, offset, device, inode;
    words >> range >> perms >> offset >> device >> inode;
    char want[64];
    std::snprintf(want, sizeof want, "%lx-%lx", static_cast<unsigned long>(whole.first),
                  static_cast<unsigned long>(whole.second));
    EXPECT_EQ(range, want);
    EXPECT_EQ(perms, "r-xp");
    EXPECT_EQ(inode, "0") << "anonymous memory, no longer the file's pages: " << line;
}

}  // namespace
}  // namespace ovik::platform
