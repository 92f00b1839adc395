/*
 * Converts the names of one release folder to the update list's code page 936 on POSIX and makes
 * them printable for messages. ListReleaseFolder lists the folder, sorts it by the raw name bytes,
 * and for each entry either keeps the bytes (AsIs) or runs them through Converter. Converter uses
 * DecodeUtf8 to split the name into characters and gives iconv one character at a time.
 * PrintableUtf8 uses the same decoder, so the messages and the conversion agree on which bytes are
 * UTF-8. The first name that cannot be converted stops the whole listing with a message that names
 * it.
 */
#include "tools/publish/release_names.h"

#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/system_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iconv.h>

namespace publish {

namespace {

// The length of the UTF-8 character at `at` and its code point; 0 when the
// bytes there are no UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& text, size_t at, unsigned long* code) {
    // Lead bytes 0xC0 and 0xC1 only start overlong two-byte forms, and 0xF5 to 0xFF start nothing
    // valid, so the ranges below skip them and those bytes fall to the final else.
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned long value;
    unsigned long least;
    if (c < 0x80) {
        *code = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // `least` is the smallest code point that needs this many bytes; a smaller result is an
        // overlong form and is refused below.
        length = 2, value = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, value = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, value = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused, so the loop never reads past the
    // string.
    if (at + length > text.size()) {
        return 0;
    }
    // Each continuation byte must be 10xxxxxx and adds six bits. Example: C3 A9 gives 0x03, then
    // 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80, so the result is U+00E9 with length 2.
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = value << 6 | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong. F4 90 80 80 decodes above
    // 0x10FFFF and is refused. ED A0 80 decodes to 0xD800, a surrogate, and is refused.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

std::string CodePoint(unsigned long code) {
    char text[16];
    // At least four hex digits: 0xE9 prints as "U+00E9" and 0x1F600 as "U+1F600".
    snprintf(text, sizeof text, "U+%04lX", code);
    return text;
}

// iconv from UTF-8 to code page 936, one character at a time so that a
// refusal names the character.
class Converter {
public:
    // iconv_open returns (iconv_t)-1 on failure; ok() tests for that value, and the destructor
    // closes only a handle that opened.
    Converter() : m_cd(iconv_open("CP936", "UTF-8")) {}
    ~Converter() {
        if (ok()) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Empty when `name` converted into `out`; else why not.
    std::string Convert(const std::string& name, std::string* out) {
        out->clear();
        for (size_t at = 0; at < name.size();) {
            unsigned long code = 0;
            size_t length = DecodeUtf8(name, at, &code);
            if (length == 0) {
                char byte[8];
                snprintf(byte, sizeof byte, "0x%02X",
                         static_cast<unsigned>(static_cast<unsigned char>(name[at])));
                return std::string("is no UTF-8 (the byte ") + byte +
                       "); a tree whose names are in code page 936 is published with "
                       "--names-as-is";
            }
            // ASCII bytes, control bytes included, are copied unchanged and never reach iconv.
            if (length == 1) {
                *out += name[at];
            } else {
                std::string character = name.substr(at, length);
                char converted[8];
                char* in = &character[0];
                size_t inLeft = character.size();
                char* to = converted;
                size_t toLeft = sizeof converted;
                // Resets the conversion state, so a character refused earlier leaves no state
                // behind for the next one.
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
                // A result with input left over is treated as a refusal, as is an error return:
                // the character did not convert completely into the 8-byte buffer.
                if (iconv(m_cd, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1) ||
                    inLeft != 0) {
                    return "holds the character " + CodePoint(code) + " \"" + character +
                           "\", which code page 936 (the clients' code page) cannot hold";
                }
                // Appends only the bytes iconv wrote, which is the buffer size minus the room
                // left.
                out->append(converted, sizeof converted - toLeft);
            }
            at += length;
        }
        return std::string();
    }

private:
    iconv_t m_cd;
};

}  // namespace

std::string PrintableUtf8(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned long code = 0;
        size_t length = DecodeUtf8(text, at, &code);
        // Multi-byte characters are kept whole. ASCII bytes and bytes that are not UTF-8 go
        // through Printable one byte at a time, so that function decides how control bytes and
        // stray bytes appear.
        if (length > 1) {
            out += text.substr(at, length);
            at += length;
        } else {
            out += Printable(text.substr(at, 1));
            ++at;
        }
    }
    return out;
}

bool ListReleaseFolder(const std::string& dir, const std::string& shownDir, NameBytes names,
                       std::vector<ReleaseName>* entries, std::string* error) {
    entries->clear();
    std::vector<platform::DirEntry> found;
    if (!platform::ListDir(dir.c_str(), &found)) {
        *error = FileFailure("cannot list the folder", dir);
        return false;
    }
    // Sorted, so that a refusal names the same entry on every system.
    std::sort(
        found.begin(), found.end(),
        [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    // The converter is opened even for AsIs, but its failure only matters when names are
    // converted; errno still holds iconv_open's error at this point.
    Converter converter;
    if (names == NameBytes::Convert && !converter.ok()) {
        *error = "cannot convert names to code page 936: iconv has no \"CP936\": " +
                 SystemErrorText(static_cast<unsigned long>(errno));
        return false;
    }
    for (const auto& entry : found) {
        ReleaseName name;
        name.source = entry.name;
        name.directory = entry.directory;
        name.link = entry.link;
        if (names == NameBytes::AsIs) {
            name.list = entry.name;
            // With AsIs the list bytes are the system's bytes, so the shown form escapes bytes one
            // at a time instead of decoding them as UTF-8.
            name.shown = Printable(entry.name);
        } else {
            name.shown = PrintableUtf8(entry.name);
            std::string why = converter.Convert(entry.name, &name.list);
            if (!why.empty()) {
                *error = "the release name \"" + shownDir + "\\" + name.shown + "\" " + why;
                return false;
            }
        }
        entries->push_back(std::move(name));
    }
    return true;
}

}  // namespace publish
