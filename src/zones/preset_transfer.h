#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/store_file.h"
#include "presets/preset_codec.h"

namespace ovik {

class PresetStore;
class CustomFxStore;
namespace platform {
class SerialQueue;
}

// Presets moved between computers as ".ovikfx" files: export writes the
// chosen presets with the light shows their zoned effects run; import reads
// several files, installs their zoned effects and shows and adds their
// presets to the store. The panels belong to the caller, which passes what
// the user chose.
//
// The files are read, decoded and written on the transfer queue, never on
// the main thread; the main thread starts a transfer, answers which effects
// the keyboard has and is told the outcome (`Done`, on the main thread). An
// import writes each store once, in the order shows, zoned effects,
// presets, and only when all it keeps fits: what passes a store's cap is
// left out before anything is written, and the message says how much came in.
namespace PresetTransfer {

struct Message {
    std::string text;
    bool warning = false;  // shown in orange
};

// Told the outcome, on the main thread.
using Done = std::function<void(const Message&)>;

// The queue transfers run on when the caller names none.
platform::SerialQueue& queue();

// The proposed file name: "/" made "-", plus ".ovikfx".
std::string proposedName(const std::string& base);

// Writes an export file (readable as the user's umask allows: a file to
// share). A file larger than an import reads (fileCap::preset) is refused
// before anything is written, so every file exported here imports again.
// Any thread; the transfers call it on their queue.
[[nodiscard]] StoreFile::WriteResult writeShareFile(const std::filesystem::path& path,
                                                    const QByteArray& bytes);

// Where the file goes: the proposed name in, a path out, none on cancel.
using ChoosePath = std::function<std::optional<std::filesystem::path>(const std::string& proposed)>;

// Writes the presets where the chooser says (readable as the user's umask
// allows: a file to share). False when the user cancelled (nothing written,
// nothing told); otherwise `done` gets the line to show once written.
bool exportPresets(const std::vector<OvikPreset>& presets, const std::string& file,
                   const ChoosePath& choose, platform::SerialQueue& queue, Done done);
// Every stored preset under "Ovik 灯效组合"; an empty store asks for no
// place and tells at once.
bool exportAll(const PresetStore& store, const ChoosePath& choose, platform::SerialQueue& queue,
               Done done);

struct Host {
    PresetCodec::ResolveBase presetResolve;
    PresetCodec::EffectKnown overlayKnown;
    std::function<void()> lsChanged;
    std::function<void()> cfxChanged;
};

// Imports the chosen files (none: the user cancelled; nothing happens and
// false comes back). The stores must outlive the import; `done` runs on the
// main thread once both stores hold the outcome.
bool importFiles(const std::optional<std::vector<std::filesystem::path>>& files,
                 PresetStore& presets, CustomFxStore& custom, const Host& host,
                 platform::SerialQueue& queue, Done done);

}  // namespace PresetTransfer

}  // namespace ovik
