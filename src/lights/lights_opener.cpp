// Building, opening and closing a board's page.
#include "lights/lights_opener.h"

#include "calibrate/calib_window.h"
#include "lights/lights.h"
#include "lights/page.h"

namespace ovik {

LightsPage& PageOpener::buildPage() {
    if (!lights_.page) {
        // The page is stored before the thumbnail and mono steps run, so both start with
        // lights_.page already set. Later calls skip all three.
        lights_.page = std::make_shared<LightsPage>(lights_);
        (void)lights_.clips.rethumb();
        lights_.prepareMono();
    }
    // Whoever asks for the page here reads it whole.
    lights_.page->buildPendingCards();
    return *lights_.page;
}

void PageOpener::showPreview() {
    buildPage().show();
}

void PageOpener::openPage() {
    // With Cards::afterShow the window can come up before its cards are built. Unlike buildPage(),
    // this path does not finish pending cards, so an existing page is shown as it is.
    if (!lights_.page) {
        lights_.page = std::make_shared<LightsPage>(lights_, LightsPage::Cards::afterShow);
        (void)lights_.clips.rethumb();
        lights_.prepareMono();
    }
    lights_.page->show();
}

void PageOpener::showPageInBackground(bool offscreen) {
    buildPage().showInBackground(offscreen);
}

void PageOpener::dismissPage(bool hideWindow) {
    // Closing does not create a page or drop it; without one this does nothing.
    if (lights_.page) lights_.page->dismiss(hideWindow);
}

void PageOpener::showCalibration() {
    CalibWindow::show(lights_);
}

}  // namespace ovik
