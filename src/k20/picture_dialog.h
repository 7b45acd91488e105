#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <memory>

#include "k20/dot_image.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace ovik {

class Speaker;
namespace platform {
class SerialQueue;
}

// The picture dialog: a chosen picture as the speaker's screen will show
// it, with its fit, conversion, threshold and inversion, and the upload to
// the custom picture slot. The file is read again on `worker` when the fit
// changes; the other choices only convert the grey frames anew.
class PictureDialog final : public QDialog {
    Q_OBJECT

  public:
    PictureDialog(Speaker& sp, QString path, DotImage::Loaded first, platform::SerialQueue& worker,
                  QWidget* parent = nullptr);
    ~PictureDialog() override;

    // The dots the upload would send now.
    DotImage current() const;
    // The preview as it shows now.
    QImage preview() const;

  private:
    void fitChanged(int index);
    void updatePreview();
    void upload();

    Speaker& sp_;
    QString path_;
    DotImage::Loaded loaded_;
    platform::SerialQueue& worker_;
    QComboBox* fit_ = nullptr;
    QComboBox* mode_ = nullptr;
    QCheckBox* invert_ = nullptr;
    QSlider* thresh_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* upload_ = nullptr;
    int reading_ = 0;  // the newest read of the file asked for
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
