// System errors as text for messages: the system's own words for the code,
// never a bare number.
#pragma once

#include <string>

namespace publish {

// strerror on POSIX, FormatMessage on Windows, with the number after it.
std::string SystemErrorText(unsigned long code);

// "<what> <path>: <text of the last file error>".
std::string FileFailure(const std::string& what, const std::string& path);

}  // namespace publish
