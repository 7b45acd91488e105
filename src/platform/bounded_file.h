#pragma once

#include <cstddef>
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
// A key map or zone file of the bundle or the user's data folder.
inline constexpr size_t keyMap = 4 * kMiB;
// The user's settings file.
inline constexpr size_t settings = 4 * kMiB;
// A preset, show or zoned effect the user saved or imported.
inline constexpr size_t preset = 4 * kMiB;
// The autostart entry: a dozen lines.
inline constexpr size_t loginEntry = 64 * 1024;
// A GIF clip played on the keys.
inline constexpr size_t gifClip = 32 * kMiB;
// A recorded frame replay of the bundle.
inline constexpr size_t replay = 32 * kMiB;
// The credits list next to the clips.
inline constexpr size_t credits = 1 * kMiB;
// The system's text about this process (command line, status).
inline constexpr size_t procText = 4 * kMiB;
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

}  // namespace ovik::platform
