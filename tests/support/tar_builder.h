#pragma once

// Builds tar archives byte by byte for the tests of the update unpacker:
// ordinary ones, and the hostile ones no archiver writes on its own (links,
// paths out of the folder, devices, broken headers).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace ovik::testing_support {

class TarBuilder {
  public:
    // An entry with a POSIX ustar header. `type`: '0' file, '5' folder,
    // '1' hard link, '2' symbolic link, '3'/'4' devices, '6' pipe, 'L' a GNU
    // long name, 'x' a pax header.
    TarBuilder& entry(const std::string& name, char type, const std::string& data = {},
                      unsigned mode = 0644, const std::string& link = {}) {
        char h[512];
        std::memset(h, 0, sizeof h);
        std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
        std::snprintf(h + 100, 8, "%07o", mode);
        std::snprintf(h + 108, 8, "%07o", 0u);
        std::snprintf(h + 116, 8, "%07o", 0u);
        std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(data.size()));
        std::snprintf(h + 136, 12, "%011o", 0u);
        h[156] = type;
        std::memcpy(h + 157, link.data(), std::min<size_t>(link.size(), 100));
        std::memcpy(h + 257, "ustar", 6);
        h[263] = '0';
        h[264] = '0';
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        std::snprintf(h + 148, 8, "%06o", sum);
        h[155] = ' ';
        if (corruptNext_) {
            h[0] ^= 0x20;
            corruptNext_ = false;
        }
        bytes_.append(h, sizeof h);
        bytes_ += data;
        bytes_.append((512 - data.size() % 512) % 512, '\0');
        return *this;
    }
    TarBuilder& file(const std::string& name, const std::string& data, unsigned mode = 0644) {
        return entry(name, '0', data, mode);
    }
    TarBuilder& folder(const std::string& name) { return entry(name, '5', {}, 0755); }
    // The next header's checksum will not match.
    TarBuilder& corruptNext() {
        corruptNext_ = true;
        return *this;
    }
    // The two zero blocks that end an archive.
    TarBuilder& end() {
        bytes_.append(1024, '\0');
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

    // Writes the archive gzip-compressed to `path`; `keep` cuts the
    // compressed bytes to that many (a download that stopped).
    bool writeGz(const std::filesystem::path& path, size_t keep = SIZE_MAX) const {
        uLongf cap = compressBound(uLong(bytes_.size())) + 64;
        std::string out(cap, '\0');
        z_stream z;
        std::memset(&z, 0, sizeof z);
        if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            return false;
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes_.data()));
        z.avail_in = uInt(bytes_.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int rc = deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        if (rc != Z_STREAM_END) return false;
        if (keep < out.size()) out.resize(keep);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        return std::fclose(f) == 0 && ok;
    }

  private:
    std::string bytes_;
    bool corruptNext_ = false;
};

}  // namespace ovik::testing_support
