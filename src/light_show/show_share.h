#pragma once

#include <QByteArray>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "light_show/show_def.h"
#include "platform/files/store_file.h"

namespace ovik {

// Light shows handed to somebody else: a ".ovikshow" file or a one-line share
// code, both carrying the same share document. Both are outside input: the
// readers are bounded (size, show count) and only ever parse data.
namespace ShowShare {

inline constexpr const char* ext = "ovikshow";
inline constexpr const char* codePrefix = "ROZIZEDO1.";
inline constexpr int maxShows = 200;
inline constexpr qsizetype maxBytes = 2'000'000;
inline constexpr qsizetype maxCodeChars = 3'999'999;

QByteArray encode(const std::vector<ShowPtr>& shows);
std::string code(const std::vector<ShowPtr>& shows);
// The document inside a share code; none when the text is not one.
std::optional<QByteArray> dataFromCode(const std::string& text);

struct Decoded {
    std::vector<std::shared_ptr<ShowDef>> shows;
    int skipped = 0;  // every entry not read, those past maxShows included
    int beyond = 0;   // of those, the entries past maxShows
};
// The shows of a share document, or the user-facing reason it was refused.
[[nodiscard]] std::variant<Decoded, std::string> decode(const QByteArray& data);

// Stores copies as new user shows under free names, in one save; the names,
// in order. When the store is full the last ones are left out.
std::vector<std::string> install(const std::vector<std::shared_ptr<ShowDef>>& shows);
// What an import says it did; `beyond` of the `skipped` entries were never
// read because a file holds too many, which the line names as the reason.
std::string summary(const std::vector<std::string>& names, int skipped, int missing,
                    int beyond = 0);

struct ImportOutcome {
    std::string text;
    bool warning = false;
};
// Decodes every (file name, bytes) pair and installs all their shows in one
// save. Any thread (the panel runs it on the store's queue).
ImportOutcome importData(const std::vector<std::pair<std::string, QByteArray>>& items);

// Where a file goes: the chooser gets the proposed file name and answers a
// path, or none when the user cancelled.
using ChoosePath = std::function<std::optional<std::filesystem::path>(const std::string& proposed)>;

struct SaveOutcome {
    StoreFile::WriteOutcome outcome = StoreFile::WriteOutcome::cancelled;
    std::optional<std::string> error;  // "导出失败：..." when the write failed
};
// Writes the shows' file at `path`, readable as the user's umask allows;
// a file larger than an import reads (maxBytes) is refused, nothing written.
// Any thread.
SaveOutcome writeFile(const std::vector<ShowPtr>& shows, const std::filesystem::path& path);
// Writes the shows' file where the chooser says. A cancel writes nothing and
// reports cancelled, never written.
SaveOutcome saveFile(const std::vector<ShowPtr>& shows, const std::string& file,
                     const ChoosePath& choose);
// The proposed name of a show file: "/" and ":" made "-", plus ".ovikshow".
std::string proposedName(const std::string& file);

}  // namespace ShowShare

}  // namespace ovik
