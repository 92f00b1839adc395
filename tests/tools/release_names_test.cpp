// Release names as the system gives them (UTF-8 on Linux, Unicode on
// Windows) published in code page 936, the clients' code page, in the list
// and in each archive's entry; names that code page cannot hold are refused.
#include "tools/publish/publisher.h"

#include "tools/publish/name_rules.h"

#include "engine/list/code_list.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "publish_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>

#ifdef _WIN32
#include <windows.h>
#endif

using testsupport::TempDir;

namespace {

struct NameCase {
    const char* label;
    const char* onDisk;  // relative path, "/" between names, UTF-8 (or raw bytes)
    publish::NameBytes names;
    const char* listPath;   // GBK, as the list must carry it; null when refused
    const char* inMessage;  // for a refusal
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.label; }

const NameCase kCases[] = {
    // One character: its UTF-8 bytes end in a byte GBK reads as a lead byte.
    {"utf8_one_character", "\xE8\xAF\xB4.txt", publish::NameBytes::Convert, "\\\xCB\xB5.txt",
     nullptr},
    // Two characters a folder deep: UTF-8 bytes that GBK reads as characters.
    {"utf8_two_characters_in_a_folder", "\xE6\x96\x87\xE6\xA1\xA3/\xE8\xAF\xB4\xE6\x98\x8E.txt",
     publish::NameBytes::Convert, "\\\xCE\xC4\xB5\xB5\\\xCB\xB5\xC3\xF7.txt", nullptr},
    // "乗": its second GBK byte is 0x5C, the code of "\".
    {"utf8_to_second_byte_backslash", "\xE4\xB9\x97.dll", publish::NameBytes::Convert,
     "\\" JOU ".dll", nullptr},
    {"character_936_cannot_hold", "a\xF0\x9F\x98\x80.txt", publish::NameBytes::Convert, nullptr,
     "U+1F600"},
#ifndef _WIN32
    // GBK bytes are no UTF-8: converting them would make other names.
    {"gbk_bytes_without_the_switch", "\xCE\xC4\xB5\xB5.txt", publish::NameBytes::Convert, nullptr,
     "--names-as-is"},
    {"gbk_bytes_with_the_switch", "\xCE\xC4\xB5\xB5/\xCB\xB5.txt", publish::NameBytes::AsIs,
     "\\\xCE\xC4\xB5\xB5\\\xCB\xB5.txt", nullptr},
    // The switch keeps the old checks of GBK bytes.
    {"gbk_lead_byte_alone_with_the_switch", "bad\x81", publish::NameBytes::AsIs, nullptr,
     "lead byte"},
#endif
};

// Writes `content` as the file `relative` below `dir`, named as the system
// names files: UTF-8 bytes on POSIX, the Unicode name on Windows.
bool MakeFile(const std::string& dir, const std::string& relative, const std::string& content) {
#ifdef _WIN32
    std::string path = dir + "\\" + platform::ReplaceChar(relative, '/', '\\');
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    wide.resize(wcslen(wide.c_str()));
    for (size_t at = wide.find(L'\\', 3); at != std::wstring::npos; at = wide.find(L'\\', at + 1)) {
        CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);
    }
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size();
    return CloseHandle(file) && ok;
#else
    std::string path = platform::NativePath(dir.c_str()) + "/" + relative;
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        platform::CreateDir(path.substr(0, slash).c_str());
    }
    return testsupport::WriteFileBytes(path, content);
#endif
}

class ReleaseNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReleaseNamesTest, ListAndArchiveCarryCodePage936) {
    const NameCase& c = GetParam();
    TempDir dir;
    std::string release = dir / "rel";
    platform::CreateDir(release.c_str());
    ASSERT_TRUE(MakeFile(release, "readme.txt", "plain"));
    ASSERT_TRUE(MakeFile(release, c.onDisk, "named"));
    std::string root = dir / "srv";
    publish::PublishSettings settings;
    settings.names = c.names;
    publish::PublishResult result;
    std::string error;
    bool published =
        publish::Publish(release, root, "V", &result, &error, nullptr, nullptr, {}, settings);
    if (!c.listPath) {
        EXPECT_FALSE(published);
        EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
        EXPECT_FALSE(platform::GetAttributes((root + "\\V").c_str()).exists);
        return;
    }
    ASSERT_TRUE(published) << error;
    std::vector<std::string> lines;
    ASSERT_TRUE(publishtest::SplitCrLfLines(testsupport::ReadFileBytes(root + "\\V\\codelist.txt"),
                                            &lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(ParseUpdateItem(lines[0]).path, "\\readme.txt");
    std::string listPath = ParseUpdateItem(lines[1]).path;
    EXPECT_EQ(publish::Printable(listPath), publish::Printable(c.listPath));
    if (!publishtest::StoresGbkNames()) {
        return;  // the archive's name is a GBK name on disk
    }
    std::vector<publishtest::ZipEntry> entries;
    ASSERT_TRUE(publishtest::ReadZip(root + "\\V" + c.listPath + ".zip", &entries));
    ASSERT_EQ(entries.size(), 1u);
    std::string base = c.listPath;
    base = base.substr(platform::FindLastChar(base, '\\') + 1);
    EXPECT_EQ(publish::Printable(entries[0].name), publish::Printable(base));
    EXPECT_EQ(entries[0].content, "named");
}

INSTANTIATE_TEST_SUITE_P(Names, ReleaseNamesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
