/*
 * Walks the frame in threes: 4,4,4 becomes 0,0,0, while 4,4,5 keeps its faint bytes.
 */
#include "effects/near_black.h"

namespace ovik {

void NearBlack::clean(Frame& frame) {
    for (size_t i = 0; i + 3 <= frame.size(); i += 3) {
        if (frame[i] <= limit && frame[i + 1] <= limit && frame[i + 2] <= limit) {
            frame[i] = frame[i + 1] = frame[i + 2] = 0;
        }
    }
}

}  // namespace ovik
