#pragma once

namespace ovik {

class Lights;

// One board across the machine's sleep: what played stops when it goes to
// sleep and plays again a moment after it wakes. Main thread.
class SleepBinding {
  public:
    explicit SleepBinding(Lights& lights) : lights_(lights) {}
    SleepBinding(const SleepBinding&) = delete;
    SleepBinding& operator=(const SleepBinding&) = delete;

    // Registers the handlers with the sleep watch of the environment.
    void watchSleep();
    // The handlers the sleep watch calls.
    void willSleep();
    void didWake();
    void afterWake();
    // Whether the player was playing when the machine last went to sleep.
    bool paused = false;

  private:
    Lights& lights_;
};

}  // namespace ovik
