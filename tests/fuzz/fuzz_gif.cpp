// GIF clips come from the resource folder and may be replaced by users: reading one
// must never crash, hang or allocate without bound, whatever its bytes.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "effects/gif_reader.h"

namespace {

// The reader takes a path, so each input goes through one scratch file in a
// private folder that is removed again when the process ends normally.
struct ScratchDir {
    std::filesystem::path dir;
    ScratchDir() {
        std::string d = (std::filesystem::temp_directory_path() / "ovik-fuzz-XXXXXX").string();
        if (mkdtemp(d.data()) == nullptr) std::abort();
        dir = d;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

const std::filesystem::path& scratchFile() {
    static const ScratchDir scratch;
    static const std::filesystem::path file = scratch.dir / "input.gif";
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)ovik::GifReader::outline(scratchFile());
    (void)ovik::GifReader::decode(scratchFile(), 8, [](const ovik::GifPicture& p) {
        // Every picture handed on holds exactly its stated pixels.
        if (p.rgba.size() != static_cast<size_t>(p.width * p.height * 4)) std::abort();
    });
    return 0;
}
