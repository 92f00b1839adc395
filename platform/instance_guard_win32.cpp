#include "platform/instance_guard.h"

#include "platform/win32_handles.h"

#include <cstdio>

bool AcquireUpdaterGuard(std::string* failure) {
    static HANDLE held = nullptr;
    if (failure) {
        failure->clear();
    }
    if (held) {
        return true;
    }
    platform::UniqueKernelHandle mutex(CreateMutexA(nullptr, TRUE, "VTRX_AUTOUPDATE_MUTEX"));
    DWORD error = GetLastError();
    if (!mutex || error == ERROR_ALREADY_EXISTS) {
        // Another holder either made it or keeps us from opening it.
        if (!mutex && error != ERROR_ACCESS_DENIED && failure) {
            char text[96];
            snprintf(text, sizeof text, "the mutex VTRX_AUTOUPDATE_MUTEX: error %lu",
                     static_cast<unsigned long>(error));
            *failure = text;
        }
        return false;
    }
    // Never closed: the system releases the mutex when the process ends.
    held = mutex.release();
    return true;
}
