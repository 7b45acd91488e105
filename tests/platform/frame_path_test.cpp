#include "platform/threads/frame_path.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "build_paths.h"

namespace ovik::platform {
namespace {

struct Section {
    uint64_t addr = 0, size = 0;
};

// The program's sections by name, read from its file's section headers.
std::map<std::string, Section> sectionsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return {};
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum) {
        return {};
    }
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    in.seekg(std::streamoff(eh.e_shoff));
    if (!in.read(reinterpret_cast<char*>(sh.data()), std::streamsize(sh.size() * sizeof sh[0]))) {
        return {};
    }
    const Elf64_Shdr& names = sh[eh.e_shstrndx];
    std::string table(names.sh_size, '\0');
    in.seekg(std::streamoff(names.sh_offset));
    if (!in.read(table.data(), std::streamsize(table.size()))) return {};
    std::map<std::string, Section> out;
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_name >= table.size()) continue;
        out[table.c_str() + s.sh_name] = {s.sh_addr, s.sh_size};
    }
    return out;
}

TEST(FramePath, TheSweepCoversTheFramePathsCode) {
    const CodeSpan code = framePathCode();
    ASSERT_NE(code.begin, nullptr);
    ASSERT_LT(code.begin, code.end);
    const auto* warm = reinterpret_cast<const char*>(&warmFramePath);
    EXPECT_GE(warm, code.begin);
    EXPECT_LT(warm, code.end);
    warmFramePath();
}

TEST(FramePath, TheProgramStartsItsCodeWithTheFramePathInOneSmallStretch) {
    const auto sections = sectionsOf(std::string(OVIK_BUILD_DIR) + "/ovik");
    ASSERT_TRUE(sections.contains(".text")) << "cannot read the program's sections";
    ASSERT_TRUE(sections.contains("ovik_frame_text"));
    const Section frame = sections.at("ovik_frame_text"), text = sections.at(".text");
    // Ahead of the rest of the code, so inside the first huge page of it.
    EXPECT_LE(frame.addr + frame.size, text.addr);
    EXPECT_LT(text.addr - frame.addr, uint64_t{2} << 20);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Every wake sweeps the whole of it: rare branches go to cold helpers
    // outside it (54 KB when this was written).
    EXPECT_LT(frame.size, uint64_t{64} << 10);
#endif
}

}  // namespace
}  // namespace ovik::platform
