// Texts the console updater prints that came from a server or a file (list
// names, reasons, paths, settings): control bytes would move the cursor,
// retitle or clear the terminal of whoever runs the updater, so each byte
// below 0x20 and 0x7F is shown as "\xHH". Neither can be the second byte of a
// code page 936 character, so the rest of the text stays as it was.
#pragma once

#include <string>
#include <string_view>

std::string EscapeControlBytes(std::string_view text);

// EscapeControlBytes, then as the console shows narrow program texts.
std::string ShownText(std::string_view text);
