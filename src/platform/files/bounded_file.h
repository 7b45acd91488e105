#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ovik::platform {

// Every file the program reads comes from outside and may be anything: huge,
// a named pipe that never delivers, a device, a folder. Reads go through this
// one reader, which opens without blocking, reads only regular files and
// never more than the cap of the file's kind.

// The size caps, by kind of file, in bytes.
namespace fileCap {
inline constexpr size_t kMiB = size_t{1} << 20;
// Calibration of one board: a few hundred slots.
inline constexpr size_t calibration = 4 * kMiB;
// A key map or zone file of the resource folder or the user's data folder.
inline constexpr size_t keyMap = 4 * kMiB;
// The user's settings file.
inline constexpr size_t settings = 4 * kMiB;
// A preset, show or zoned effect file the user imports.
inline constexpr size_t preset = 4 * kMiB;
// The stores of presets ("presets.json") and zoned effects ("customfx.json"):
// each store's writer refuses what would pass the cap its reader reads up to.
inline constexpr size_t presetStore = 4 * kMiB;
inline constexpr size_t customFxStore = 4 * kMiB;
// The autostart entry: a dozen lines.
inline constexpr size_t loginEntry = 64 * 1024;
// A GIF clip played on the keys.
inline constexpr size_t gifClip = 32 * kMiB;
// A recorded frame replay of the resource folder.
inline constexpr size_t replay = 32 * kMiB;
// The credits list next to the clips.
inline constexpr size_t credits = 1 * kMiB;
// The system's text about this process (command line, status).
inline constexpr size_t procText = 4 * kMiB;
// One picture of the application icon.
inline constexpr size_t icon = 1 * kMiB;
// An audio file analysed by the developer tools; read block by block.
inline constexpr size_t audioFile = 1024 * kMiB;
}  // namespace fileCap

enum class FileProblem {
    missing,     // nothing at the path
    notRegular,  // a folder, pipe, socket or device
    tooLarge,    // more bytes than the cap
    unreadable,  // no permission or an I/O error
};

// Why a file was not read, in words for the log.
const char* describe(FileProblem p);

struct FileRead {
    std::string bytes;                   // the whole file when problem is empty
    std::optional<FileProblem> problem;  // why it was not read

    explicit operator bool() const { return !problem.has_value(); }
};

// Reads the whole file when it is a regular file of at most `cap` bytes. The
// open never blocks (a pipe without a writer is refused, not waited on), and
// the check is made on the opened descriptor, so a file swapped in between
// is caught too. Never reads more than cap + 1 bytes, whatever the file
// claims its size is.
[[nodiscard]] FileRead readBoundedFile(const std::filesystem::path& path, size_t cap);

// The same checks without reading the content: none when the file is a
// regular file of at most `cap` bytes, else why not. For readers that must
// open the file themselves (such as the settings store).
[[nodiscard]] std::optional<FileProblem> checkBoundedFile(const std::filesystem::path& path,
                                                          size_t cap);

// Where a store's atomic write of `path` lands: when the path is a symbolic
// link, its final target (a chain followed, a relative target taken from the
// folder of the link naming it), so that the new file is made beside the
// target and the link stays a link; else the path itself. A loop of links
// gives the path itself (the write then replaces the link).
[[nodiscard]] std::filesystem::path writeTarget(const std::filesystem::path& path);

// A regular file of at most `cap` bytes, opened for reading it piece by
// piece (files too large to hold whole). The same checks as above, made on
// the opened descriptor; the descriptor is closed with the object.
class BoundedFd {
  public:
    BoundedFd() = default;
    ~BoundedFd();
    BoundedFd(BoundedFd&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
    BoundedFd& operator=(BoundedFd&& o) noexcept;
    BoundedFd(const BoundedFd&) = delete;
    BoundedFd& operator=(const BoundedFd&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The file's size when it was opened.
    uint64_t size() const { return size_; }
    // The open descriptor, for a reader that takes one (still owned here).
    int fd() const { return fd_; }
    // Reads up to `n` bytes at `offset`; the count read, or -1 on an error.
    [[nodiscard]] long long readAt(uint64_t offset, void* buf, size_t n) const;

  private:
    friend std::optional<FileProblem> openBoundedFile(const std::filesystem::path&, size_t,
                                                      BoundedFd&);
    int fd_ = -1;
    uint64_t size_ = 0;
};

[[nodiscard]] std::optional<FileProblem> openBoundedFile(const std::filesystem::path& path,
                                                         size_t cap, BoundedFd& out);

}  // namespace ovik::platform
