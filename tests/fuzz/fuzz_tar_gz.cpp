// Update packages come from the network: the unpacker must take any bytes
// calmly, and whatever it writes must stay inside its folder, as folders and
// regular files only, within its limits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/tar_unpack.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        char tmpl[] = "/tmp/ovik-fuzz-tar-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (d == nullptr) std::abort();
        return fs::path(d);
    }();
    const fs::path archive = root / "in.tar.gz";
    const fs::path dest = root / "out";
    fs::remove_all(dest);
    fs::create_directories(dest);
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    ovik::platform::UnpackLimits limits;
    limits.maxBytes = 1 << 20;
    limits.maxEntries = 200;
    limits.maxPath = 256;
    const ovik::platform::UnpackResult r = ovik::platform::unpackTarGz(archive, dest, limits);
    if (r.ok && r.bytes > limits.maxBytes) std::abort();
    if (r.ok && r.entries > limits.maxEntries) std::abort();
    uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) std::abort();
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) std::abort();
        if (S_ISREG(st.st_mode)) bytes += uint64_t(st.st_size);
    }
    if (bytes > limits.maxBytes) std::abort();
    // Nothing beside the folder but the archive itself.
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.path() != archive && e.path() != dest) std::abort();
    }
    return 0;
}
