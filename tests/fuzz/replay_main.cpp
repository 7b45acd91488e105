// Runs a fuzz target over saved inputs: every file named on the command line,
// and every regular file directly inside a named folder, in name order.
// Fails when no input was found, so a moved seed folder does not pass quietly.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void runFile(const std::filesystem::path& file, size_t& count) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++count;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(arg, ec)) {
                if (entry.is_regular_file(ec)) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) runFile(f, count);
        } else if (fs::is_regular_file(arg, ec)) {
            runFile(arg, count);
        }
    }
    std::printf("%zu inputs\n", count);
    return count > 0 ? 0 : 1;
}
