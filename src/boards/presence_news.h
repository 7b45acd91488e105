#pragma once

#include <functional>

namespace ovik::PresenceNews {

// Some presence tests cannot answer at once (a receiver or a controller has
// to be asked first): they answer "not present" and have the question asked
// on a worker. When such an answer comes in, post() tells whoever shows the
// boards to look again. Callable from any thread; the listener runs on the
// main thread, through the main queue.
void post();
// The one listener (main thread); an empty function removes it.
void listen(std::function<void()> fn);

}  // namespace ovik::PresenceNews
