#pragma once

namespace ovik {

// Qt's own dialogs (the colour and file choosers, the buttons of message
// boxes) speak Chinese like the rest of the program: installs Qt's Chinese
// translations from where this Qt keeps them. False when they are not
// installed (Debian's qt6-translations-l10n); the dialogs then stay in
// English. Main thread, once the application object exists.
bool loadQtChinese();

}  // namespace ovik
