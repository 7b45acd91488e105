#include "platform/files/tar_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace ovik::platform {

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 512;
// Extended headers carry a path and a size; GNU long names only a path.
constexpr uint64_t kMaxExtended = 64 * 1024;
constexpr size_t kMaxDepth = 64;

// A file descriptor that closes itself.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; false when the close reported an error (a lost write).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

// The archive's bytes after gzip, read in exact amounts.
class GzStream {
  public:
    explicit GzStream(int fd) : fd_(fd) {
        std::memset(&z_, 0, sizeof z_);
        // 16 + window bits: a gzip header, not a bare zlib stream.
        inited_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
        ok_ = inited_;
        if (!ok_) error_ = "解压初始化失败";
    }
    ~GzStream() {
        if (inited_) inflateEnd(&z_);
    }
    GzStream(const GzStream&) = delete;
    GzStream& operator=(const GzStream&) = delete;

    // Fills `n` bytes; false at the stream's end or on an error (error()
    // then says which; empty at a clean end).
    bool read(char* out, size_t n) {
        while (n > 0) {
            if (!ok_) return false;
            if (ended_) {
                // A second gzip member may follow the first.
                if (z_.avail_in == 0 && !fill()) return false;
                if (z_.avail_in == 0) return false;
                if (inflateReset(&z_) != Z_OK) return fail("解压出错");
                ended_ = false;
            }
            if (z_.avail_in == 0 && !eof_ && !fill()) return false;
            z_.next_out = reinterpret_cast<Bytef*>(out);
            z_.avail_out = static_cast<uInt>(n);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const size_t got = n - z_.avail_out;
            out += got;
            n -= got;
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc == Z_BUF_ERROR && z_.avail_in == 0 && eof_) {
                return fail("压缩数据不完整");
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return fail("压缩数据损坏");
            }
            if (got == 0 && z_.avail_in == 0 && eof_ && !ended_) return fail("压缩数据不完整");
        }
        return true;
    }

    const std::string& error() const { return error_; }

  private:
    bool fill() {
        if (eof_) return true;
        ssize_t n = 0;
        do {
            n = ::read(fd_, in_.data(), in_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return fail(std::string("读取失败: ") + std::strerror(errno));
        if (n == 0) eof_ = true;
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        z_.avail_in = static_cast<uInt>(n);
        return true;
    }
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        ok_ = false;
        return false;
    }

    int fd_;
    z_stream z_;
    std::array<char, 64 * 1024> in_{};
    bool inited_ = false;
    bool ok_ = false;
    bool eof_ = false;
    bool ended_ = false;
    std::string error_;
};

// A numeric header field: octal digits, optionally padded with blanks or
// NULs. The base-256 form exists only for sizes no package reaches.
std::optional<uint64_t> octal(const char* field, size_t len) {
    size_t i = 0;
    while (i < len && field[i] == ' ') ++i;
    uint64_t v = 0;
    bool any = false;
    for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (UINT64_MAX >> 3)) return std::nullopt;
        v = (v << 3) | uint64_t(field[i] - '0');
        any = true;
    }
    for (; i < len; ++i) {
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    }
    if (!any) return std::nullopt;
    return v;
}

std::string cstr(const char* field, size_t len) {
    return std::string(field, strnlen(field, len));
}

bool checksumOk(const char* h) {
    const auto stored = octal(h + 148, 8);
    if (!stored) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        sum += (i >= 148 && i < 156) ? uint64_t(' ') : uint64_t(static_cast<unsigned char>(h[i]));
    }
    return sum == *stored;
}

bool allZero(const char* h) {
    for (size_t i = 0; i < kBlock; ++i) {
        if (h[i] != 0) return false;
    }
    return true;
}

// The entry's path as relative components; none when it is unsafe.
std::optional<std::vector<std::string>> components(const std::string& path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        out.push_back(part);
    }
    if (out.size() > kMaxDepth) return std::nullopt;
    return out;
}

// The "path" and "size" records of a pax extended header.
bool paxRecords(const std::string& data, std::optional<std::string>& path, uint64_t& size,
                bool& hasSize) {
    size_t at = 0;
    while (at < data.size()) {
        // "<length> <key>=<value>\n", the length counting the whole record.
        size_t sp = data.find(' ', at);
        if (sp == std::string::npos) return false;
        uint64_t len = 0;
        for (size_t i = at; i < sp; ++i) {
            if (data[i] < '0' || data[i] > '9' || len > data.size()) return false;
            len = len * 10 + uint64_t(data[i] - '0');
        }
        if (len <= sp - at + 1 || at + len > data.size() || data[at + len - 1] != '\n')
            return false;
        const std::string record = data.substr(sp + 1, at + len - 1 - (sp + 1));
        at += len;
        const size_t eq = record.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = record.substr(0, eq);
        const std::string value = record.substr(eq + 1);
        if (key == "path") {
            path = value;
        } else if (key == "size") {
            uint64_t n = 0;
            if (value.empty()) return false;
            for (char c : value) {
                if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return false;
                n = n * 10 + uint64_t(c - '0');
            }
            size = n;
            hasSize = true;
        }
    }
    return true;
}

class Unpacker {
  public:
    Unpacker(GzStream& in, const fs::path& dest, const UnpackLimits& limits)
        : in_(in), dest_(dest), limits_(limits) {}

    UnpackResult run() {
        std::array<char, kBlock> h{};
        std::optional<std::string> longName;
        std::optional<std::string> paxPath;
        uint64_t paxSize = 0;
        bool hasPaxSize = false;
        for (;;) {
            if (!in_.read(h.data(), kBlock)) {
                return fail(in_.error().empty() ? "归档没有结尾" : in_.error());
            }
            if (allZero(h.data())) {
                // The end: one zero block, normally a second one after it.
                result_.ok = true;
                return result_;
            }
            if (!checksumOk(h.data())) return fail("归档头校验不对");
            const auto declared = octal(h.data() + 124, 12);
            if (!declared) return fail("归档头里的大小不对");
            const char type = h[156];
            uint64_t size = declared.value_or(0);

            if (type == 'L' || type == 'x' || type == 'g') {
                if (size > kMaxExtended) return fail("归档的扩展头太大");
                std::string data;
                if (!readData(size, &data)) return fail(dataError());
                if (type == 'L') {
                    longName = cstr(data.data(), data.size());
                } else if (type == 'x' && !paxRecords(data, paxPath, paxSize, hasPaxSize)) {
                    return fail("归档的扩展头损坏");
                }
                continue;
            }

            std::string name = cstr(h.data(), 100);
            const bool ustar = std::memcmp(h.data() + 257, "ustar", 5) == 0;
            if (ustar && h[263] == '0' && h[264] == '0') {
                const std::string prefix = cstr(h.data() + 345, 155);
                if (!prefix.empty()) name = prefix + "/" + name;
            }
            if (longName) name = *longName;
            if (paxPath) name = *paxPath;
            if (hasPaxSize) size = paxSize;
            longName.reset();
            paxPath.reset();
            hasPaxSize = false;

            if (name.size() > limits_.maxPath) return fail("条目路径太长");
            const auto parts = components(name);
            if (!parts) return fail("条目路径不安全: " + name);
            if (++result_.entries > limits_.maxEntries) return fail("条目太多");

            if (type == '5') {
                if (size != 0 && !readData(size, nullptr)) return fail(dataError());
                if (!parts->empty() && !makeFolders(*parts, parts->size())) return result_;
                continue;
            }
            if (type != '0' && type != '\0') {
                return fail("不收链接和特殊文件: " + name);
            }
            if (parts->empty()) return fail("条目没有名字");
            if (size > limits_.maxBytes - result_.bytes) return fail("解出来的文件太大");
            const auto mode = octal(h.data() + 100, 8).value_or(0);
            if (!writeFile(*parts, size, (mode & 0100) != 0)) return result_;
            result_.bytes += size;
        }
    }

  private:
    UnpackResult fail(std::string why) {
        result_.ok = false;
        if (result_.error.empty()) result_.error = std::move(why);
        return result_;
    }
    std::string dataError() const {
        return in_.error().empty() ? std::string("归档在条目中间结束") : in_.error();
    }

    // Reads an entry's data and the padding to its block; keeps it when
    // `out` is given.
    bool readData(uint64_t size, std::string* out) {
        std::array<char, 64 * 1024> buf{};
        const uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
        uint64_t left = padded;
        while (left > 0) {
            const size_t n = size_t(std::min<uint64_t>(left, buf.size()));
            if (!in_.read(buf.data(), n)) return false;
            if (out != nullptr) {
                const uint64_t done = padded - left;
                if (done < size)
                    out->append(buf.data(), size_t(std::min<uint64_t>(n, size - done)));
            }
            left -= n;
        }
        return true;
    }

    fs::path joined(const std::vector<std::string>& parts, size_t count) const {
        fs::path p = dest_;
        for (size_t i = 0; i < count; ++i) p /= parts[i];
        return p;
    }

    // Makes the first `count` components as folders. A component that
    // exists must be a real folder (never a link: none is ever made).
    bool makeFolders(const std::vector<std::string>& parts, size_t count) {
        for (size_t i = 1; i <= count; ++i) {
            const fs::path p = joined(parts, i);
            if (::mkdir(p.c_str(), 0755) == 0) continue;
            struct stat st {};
            if (errno == EEXIST && ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            fail("建不了文件夹: " + p.lexically_relative(dest_).string());
            return false;
        }
        return true;
    }

    bool writeFile(const std::vector<std::string>& parts, uint64_t size, bool executable) {
        if (!makeFolders(parts, parts.size() - 1)) return false;
        const fs::path p = joined(parts, parts.size());
        const std::string rel = p.lexically_relative(dest_).string();
        // O_EXCL: an entry never replaces another; O_NOFOLLOW: never through a link.
        Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     executable ? 0755 : 0644));
        if (fd.get() < 0) {
            fail((errno == EEXIST ? "条目重复: " : "写不了: ") + rel);
            return false;
        }
        std::array<char, 64 * 1024> buf{};
        const uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
        uint64_t done = 0;
        while (done < padded) {
            const size_t n = size_t(std::min<uint64_t>(padded - done, buf.size()));
            if (!in_.read(buf.data(), n)) {
                fail(dataError());
                return false;
            }
            const size_t keep = done < size ? size_t(std::min<uint64_t>(n, size - done)) : 0;
            size_t off = 0;
            while (off < keep) {
                const ssize_t w = ::write(fd.get(), buf.data() + off, keep - off);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    fail("写不了: " + rel + " (" + std::strerror(errno) + ")");
                    return false;
                }
                off += size_t(w);
            }
            done += n;
        }
        // The umask could have taken bits away; the archive's intent holds.
        if (::fchmod(fd.get(), executable ? 0755 : 0644) != 0 || !fd.close()) {
            fail("写不了: " + rel);
            return false;
        }
        return true;
    }

    GzStream& in_;
    fs::path dest_;
    UnpackLimits limits_;
    UnpackResult result_;
};

}  // namespace

UnpackResult unpackTarGz(const fs::path& archive, const fs::path& dest,
                         const UnpackLimits& limits) {
    UnpackResult r;
    struct stat st {};
    if (::lstat(dest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        r.error = "目标文件夹不存在";
        return r;
    }
    std::error_code ec;
    if (!fs::is_empty(dest, ec) || ec) {
        r.error = "目标文件夹不是空的";
        return r;
    }
    // Only a regular file: a pipe or a device in its place would never end.
    Fd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = "读不了安装包";
        return r;
    }
    GzStream in(fd.get());
    Unpacker u(in, dest, limits);
    return u.run();
}

}  // namespace ovik::platform
