#include "platform/internet_settings.h"

namespace platform {

// POSIX programs take their proxy from the environment instead.
InternetSettings ReadInternetSettings(const char*) { return {}; }

}  // namespace platform
