#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/store_file.h"

class QBoxLayout;

namespace ovik {

class KMCard;
class KMDotLabel;
class KMTextButton;
class KeymapUI;
class ThemedLabel;

// What the keymap window says where the user looks about remapping here:
// whether Ovik may take the keyboards over (and how to let it), programs
// that take keyboards over too, risky trigger keys, a configuration file
// that could not be written or read, and the line of how remapping works.
// Main thread only.
class KMNotices {
  public:
    explicit KMNotices(KeymapUI& ui) : ui_(ui) {}
    KMNotices(const KMNotices&) = delete;
    KMNotices& operator=(const KMNotices&) = delete;

    // The access rows, the warnings and the damaged file's line, into `col`;
    // and the line under the foot. Made once with the window.
    void buildAccessRows(QBoxLayout* col);
    ThemedLabel* buildInfo();

    // What the keymap windows say of the configuration file's last write
    // or of a change it refused; empty while there is nothing to say.
    static QString writeProblemText();
    // Names the damaged file in the window (the snapshot passes a made-up one).
    void showDamage(const std::optional<StoreFile::Damage>& d);
    // `remapperKeyboards`: remapping services whose virtual keyboards are
    // among the keyboards.
    void refreshAccessAndWarnings(const std::vector<std::string>& remapperKeyboards);
    void refreshInfo();

    KMDotLabel* permOK() const { return permOK_; }
    KMCard* permCard() const { return permCard_; }
    ThemedLabel* permL() const { return permL_; }
    KMTextButton* permB() const { return permB_; }
    ThemedLabel* warnL() const { return warnL_; }
    // The line naming a key-map file that could not be read (hidden when
    // there is none).
    ThemedLabel* damageL() const { return damageL_; }
    ThemedLabel* infoL() const { return infoL_; }

  private:
    void permTapped();

    KeymapUI& ui_;
    KMDotLabel* permOK_ = nullptr;
    KMCard* permCard_ = nullptr;
    ThemedLabel* permL_ = nullptr;
    KMTextButton* permB_ = nullptr;
    ThemedLabel* warnL_ = nullptr;
    ThemedLabel* damageL_ = nullptr;
    ThemedLabel* infoL_ = nullptr;
};

}  // namespace ovik
