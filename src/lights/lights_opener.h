#pragma once

namespace ovik {

class Lights;
class LightsPage;

// Building, opening and closing one board's page (the page itself is the
// controller's `page`, absent until it is first shown) and its calibration
// window. Main thread.
class PageOpener {
  public:
    explicit PageOpener(Lights& lights) : lights_(lights) {}
    PageOpener(const PageOpener&) = delete;
    PageOpener& operator=(const PageOpener&) = delete;

    // The page, built whole first when it does not exist, or finished when
    // its cards were still waiting; building it starts the clip
    // thumbnails, which exist only for a built page.
    LightsPage& buildPage();
    // Shows the page, built whole first.
    void showPreview();
    // Opens the page as the user does: a page not built yet shows its
    // window at once and fills its setting cards in over the next turns of
    // the event loop, so that opening it keeps no turn long.
    void openPage();
    // Prepares the page and starts its refresh (building it first);
    // `offscreen` keeps the window off the screen (developer runs).
    void showPageInBackground(bool offscreen = false);
    // Closes the page's pop-over; `hideWindow` also hides its window.
    void dismissPage(bool hideWindow = false);
    void showCalibration();

  private:
    Lights& lights_;
};

}  // namespace ovik
