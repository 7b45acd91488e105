#pragma once

#include <functional>
#include <memory>

#include "platform/threads/scheduler.h"

class QObject;

namespace ovik {

// The program's scheduler: Qt timers on the main thread, owned by `owner`, so
// they die with it.
std::unique_ptr<Scheduler> makeQtScheduler(QObject* owner);

}  // namespace ovik
