// Qt's own dialogs speak Chinese once the program has loaded Qt's
// translations: the colour chooser opened from a colour well is one of them.
#include "app/qt_chinese.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include "support/gui_app.h"

namespace ovik {
namespace {

TEST(QtChinese, TheColourDialogSpeaksChinese) {
    testing_support::guiApp();
    ASSERT_TRUE(loadQtChinese()) << "Qt's Chinese translations (qt6-translations-l10n) are missing";
    QColorDialog dialog;
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    QStringList texts;
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) texts << b->text();
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("基本颜色"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Basic colors"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
}

}  // namespace
}  // namespace ovik
