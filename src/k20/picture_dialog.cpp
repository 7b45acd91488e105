/*
 * Shows how a chosen picture will look as single-colour dots and hands the same dots to the
 * speaker. The controls themselves hold the choices: current() reads them on each call, so preview
 * and upload cannot drift apart. A new fit sends a job to the worker queue, and its result
 * replaces loaded_ back on the main thread. Two guards stand before that step: alive_ tells
 * whether the dialog still exists, and the number in reading_ drops answers that a later choice
 * has overtaken.
 */
#include "k20/picture_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "k20/speaker.h"
#include "lights/page_look.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// Adding the control to the layout gives it the returned widget as parent, so controls made
// without one are owned once their row joins the dialog.
QWidget* row(const QString& title, QWidget* control) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    auto* t = new QLabel(title);
    l->addWidget(t);
    l->addWidget(control);
    l->addStretch(1);
    return w;
}

}  // namespace

// No file is read here: fit_ starts at its first entry, so `first` has to be read with that fit
// for box and preview to agree.
PictureDialog::PictureDialog(Speaker& sp, QString path, DotImage::Loaded first,
                             platform::SerialQueue& worker, QWidget* parent)
    : QDialog(parent), sp_(sp), path_(std::move(path)), loaded_(std::move(first)), worker_(worker) {
    setObjectName(QStringLiteral("pictureDialog"));
    setWindowTitle(QStringLiteral("上传到 K20 GT 屏幕"));
    setAttribute(Qt::WA_DeleteOnClose);
    Theme::apply(this);

    auto* head = new QLabel(QStringLiteral("上传到 K20 GT 屏幕"));
    head->setFont(Theme::systemFont(13, QFont::Bold));
    QString text = QStringLiteral("屏幕是 256×32 单色点阵,亮点用屏幕颜色显示。");
    if (loaded_.frames.size() >= 2) {
        text += QStringLiteral("这是 ") + QString::number(loaded_.frames.size()) +
                QStringLiteral(" 帧动图。");
    }
    text += QStringLiteral("上传会覆盖「自定义图片」里原来的那张。");
    info_ = new QLabel(text);
    info_->setWordWrap(true);

    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFixedSize(768, 96);
    preview_->setScaledContents(false);

    fit_ = new QComboBox;
    fit_->setObjectName(QStringLiteral("fit"));
    // fitChanged() casts the index straight to DotImage::Fit, so the entries have to stay in that
    // enum's order.
    fit_->addItems({QStringLiteral("完整显示(留黑边)"), QStringLiteral("铺满(裁掉多余)"),
                    QStringLiteral("拉伸")});
    mode_ = new QComboBox;
    mode_->setObjectName(QStringLiteral("mode"));
    // current() asks for dithering when index 1 is chosen, so the order of these two matters.
    mode_->addItems({QStringLiteral("黑白分明(适合文字、图标)"), QStringLiteral("抖动(适合照片)")});
    thresh_ = new QSlider(Qt::Horizontal);
    thresh_->setObjectName(QStringLiteral("threshold"));
    thresh_->setRange(10, 90);
    thresh_->setValue(50);
    thresh_->setTracking(true);
    thresh_->setFixedWidth(200);
    invert_ = new QCheckBox(QStringLiteral("反色"));
    invert_->setObjectName(QStringLiteral("invert"));
    // A light picture would light nearly every dot: inverted unless the
    // user says otherwise.
    invert_->setChecked(!loaded_.frames.empty() && DotImage::looksLight(loaded_.frames.front()));

    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("note"));
    note_->hide();

    upload_ = new QPushButton(QStringLiteral("上传"));
    upload_->setObjectName(QStringLiteral("upload"));
    upload_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cancel"));

    auto* stack = new QVBoxLayout;
    stack->setSpacing(8);
    stack->addWidget(preview_, 0, Qt::AlignLeft);
    stack->addWidget(row(QStringLiteral("缩放"), fit_));
    stack->addWidget(row(QStringLiteral("转换"), mode_));
    stack->addWidget(row(QStringLiteral("亮度阈值"), thresh_));
    stack->addWidget(invert_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(upload_);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(24, 20, 24, 20);
    all->setSpacing(12);
    all->addWidget(head);
    all->addWidget(info_);
    all->addLayout(stack);
    all->addWidget(note_);
    all->addLayout(buttons);

    // activated comes from the user's choice, not from a change made in code, so setting the box
    // by program reads no file.
    connect(fit_, &QComboBox::activated, this, &PictureDialog::fitChanged);
    connect(mode_, &QComboBox::activated, this, [this] { updatePreview(); });
    connect(thresh_, &QSlider::valueChanged, this, [this] { updatePreview(); });
    connect(invert_, &QCheckBox::toggled, this, [this] { updatePreview(); });
    connect(upload_, &QPushButton::clicked, this, &PictureDialog::upload);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The start values were set before the connections, so nothing has drawn the preview yet.
    updatePreview();
}

PictureDialog::~PictureDialog() {
    *alive_ = false;
}

DotImage PictureDialog::current() const {
    return DotImage::make(loaded_.frames, loaded_.delay, mode_->currentIndex() == 1,
                          invert_->isChecked(), float(thresh_->value()) / 100.0f);
}

QImage PictureDialog::preview() const {
    return preview_->pixmap().toImage();
}

void PictureDialog::fitChanged(int index) {
    // Two quick choices get numbers 1 and 2; when answer 1 arrives, reading_ is 2 and it is
    // dropped.
    const int reading = ++reading_;
    const auto fit = DotImage::Fit(std::clamp(index, 0, 2));
    std::weak_ptr<bool> alive = alive_;
    const std::filesystem::path file = path_.toStdString();
    // The job works on copies and does not follow `this`: the dialog may be gone by then, so
    // alive_ is tested first, back on the main thread.
    worker_.async([this, alive, reading, fit, file] {
        auto got = DotImage::load(file, fit, false);
        platform::dispatchMain([this, alive, reading, got = std::move(got)]() mutable {
            const auto live = alive.lock();
            // A later choice of fit wins; a file that went unreadable keeps
            // the frames read before.
            if (!live || !*live || reading != reading_ || !got) return;
            loaded_ = std::move(*got);
            updatePreview();
        });
    });
}

void PictureDialog::updatePreview() {
    const Rgb8 c = sp_.state().screenColor;
    const DotImage dots = current();
    const QImage img = dots.frames.empty() ? QImage() : dots.preview(0, QColor(c.r, c.g, c.b));
    preview_->setPixmap(QPixmap::fromImage(img));
}

void PictureDialog::upload() {
    // True means the upload was queued, so the dialog closes before the picture is on the speaker.
    // `uploading` is tested for having a value: a progress of 0 also counts as busy.
    if (!sp_.upload(current(), K20::customTheme, K20::customIndex)) {
        // Never a button that silently does nothing.
        note_->setText(sp_.uploading ? QStringLiteral("另一张图片正在上传,等它传完再试")
                                     : QStringLiteral("这张图片没有可上传的画面"));
        note_->show();
        return;
    }
    accept();
}

}  // namespace ovik
