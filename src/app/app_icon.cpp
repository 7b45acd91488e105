#include "app/app_icon.h"

#include <QGuiApplication>
#include <QPixmap>
#include <string>

#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/thread_check.h"

namespace ovik {

std::vector<QImage> readAppIconImages(const std::filesystem::path& resDir) {
    std::vector<QImage> images;
    for (const int size : kAppIconSizes) {
        const std::filesystem::path file =
            resDir / "icons" / (std::string(kAppId) + "-" + std::to_string(size) + ".png");
        const platform::FileRead read = platform::readBoundedFile(file, platform::fileCap::icon);
        if (!read) continue;
        QImage image;
        if (!image.loadFromData(reinterpret_cast<const uchar*>(read.bytes.data()),
                                static_cast<int>(read.bytes.size()), "PNG")) {
            continue;
        }
        // A picture of another size would stand in for this one in every
        // window list that asks for it.
        if (image.width() != size || image.height() != size) continue;
        images.push_back(std::move(image));
    }
    return images;
}

QIcon appIconFrom(const std::vector<QImage>& images) {
    platform::assertMainThread();
    QIcon icon;
    for (const QImage& image : images) icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

void installAppIcon(const std::function<void(std::function<void()>)>& offMain) {
    offMain([] {
        // Finding the folder asks the disk too.
        std::vector<QImage> images = readAppIconImages(platform::resDir());
        if (images.empty()) return;
        platform::dispatchMain([images = std::move(images)] {
            // Every window without an icon of its own follows the change.
            QGuiApplication::setWindowIcon(appIconFrom(images));
        });
    });
}

}  // namespace ovik
