#include "platform/notify.h"

#include <windows.h>

namespace platform {

// A queue is used first when the target has one. Otherwise the answer is PostMessageA's result,
// and false when there is neither a queue nor a window.
bool PostNotification(NotifyTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (NotifyQueue* queue = target.queue()) {
        queue->Post({message, wParam, lParam});
        return true;
    }
    return target.window() && PostMessageA(target.window(), message, wParam, lParam) != FALSE;
}

}  // namespace platform
