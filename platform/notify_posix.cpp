/*
 * On POSIX a target is only a queue pointer, so posting means pushing into that queue.
 */
#include "platform/notify.h"

namespace platform {

bool PostNotification(NotifyTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!target) {
        return false;
    }
    target->Post({message, wParam, lParam});
    return true;
}

}  // namespace platform
