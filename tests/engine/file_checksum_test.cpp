/*
 * Checks GetFileMD5 against the sums md5sum wrote for fixture files whose sizes straddle the MD5
 * block and padding edges, the 1024-byte read block, the 128 KiB buffer and a 20 MiB file. Further
 * cases cover the lower-case result, a GBK file name, and the CFileException thrown for a missing
 * file or a folder, with its cause, file name and OS error. On Windows, share modes show the file
 * is opened for reading while writers are refused, and that no handle stays open afterwards.
 * Elsewhere, a forced read error must throw without leaving a descriptor open.
 */
#include "engine/checks/file_checksum.h"

#include "engine/list/line_reader.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Made by make_checksum_fixture.py when the tests are built.
std::string FixtureDir() {
    // LKS_MD5_FIXTURE_DIR comes from the build and is a POSIX-style path.
    std::string dir = LKS_MD5_FIXTURE_DIR;
#ifdef _WIN32
    // Under Wine the Linux file system is drive Z:.
    if (!dir.empty() && dir[0] == '/') {
        // "/build/fx" becomes "Z:/build/fx" here and "Z:\build\fx" after the loop below.
        dir = "Z:" + dir;
    }
    for (char& c : dir) {
        if (c == '/') {
            c = '\\';
        }
    }
#endif
    return dir;
}

// md5sum's output: "<digest>  <name>" per line.
std::map<std::string, std::string> ReferenceSums() {
    std::map<std::string, std::string> sums;
    // Paths are joined with a backslash, matching the Windows form FixtureDir produces.
    std::string text = testsupport::ReadFileBytes(FixtureDir() + "\\sums.txt");
    for (std::string_view line : SplitLines(text)) {
        // md5sum puts two spaces between digest and name; lines without them are skipped, and
        // "d41d…  0.bin" becomes sums["0.bin"] = "d41d…".
        size_t gap = line.find("  ");
        if (gap != std::string_view::npos) {
            sums[std::string(line.substr(gap + 2))] = std::string(line.substr(0, gap));
        }
    }
    return sums;
}

// MD5 block and padding edges, the 1024-byte read block, the 128 KiB buffer
// beneath it, and a large file.
constexpr size_t kFixtureSizes[] = {0,    1,    55,   56,     63,     64,     65,
                                    1023, 1024, 1025, 131071, 131072, 131073, 20 * 1024 * 1024 + 3};

class FileChecksumSizeTest : public testing::TestWithParam<size_t> {};

TEST_P(FileChecksumSizeTest, MatchesMd5sum) {
    // Static, so sums.txt is read once and shared by every size.
    static const std::map<std::string, std::string> sums = ReferenceSums();
    // Fixture files are named by their size: 1023 gives "1023.bin".
    std::string name = std::to_string(GetParam()) + ".bin";
    auto expected = sums.find(name);
    ASSERT_NE(expected, sums.end()) << name << " missing from " << FixtureDir() << "\\sums.txt";
    EXPECT_EQ(GetFileMD5(FixtureDir() + "\\" + name), expected->second);
}

INSTANTIATE_TEST_SUITE_P(FileChecksumTest, FileChecksumSizeTest, testing::ValuesIn(kFixtureSizes),
                         [](const testing::TestParamInfo<size_t>& param) {
                             return "bytes_" + std::to_string(param.param);
                         });

TEST(FileChecksumTest, RfcValueInLowerCase) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "abc.txt", "abc"));
    EXPECT_EQ(GetFileMD5(dir / "abc.txt"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileChecksumTest, GbkFileName) {
    testsupport::TempDir dir;
    std::string path = dir /
                       "\x81\x5C"
                       "a.txt";
    // Writing the file is the probe: if the name cannot be created, the test is skipped rather
    // than failed.
    if (!testsupport::WriteFileBytes(path, "")) {
        // Wine maps names through the Unix locale; without zh_CN.UTF-8
        // generated it cannot store this name at all.
        GTEST_SKIP() << "the file system refuses GBK names here (error "
                     << platform::LastFileError() << ")";
    }
    // An empty file gives the MD5 of no input.
    EXPECT_EQ(GetFileMD5(path), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileChecksumTest, MissingFileThrows) {
    testsupport::TempDir dir;
    std::string path = dir / "missing.dll";
    // A try block rather than EXPECT_THROW, so the exception's fields can be checked.
    try {
        GetFileMD5(path);
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::Cause::OpenFailed);
        EXPECT_EQ(e.GetFileName(), path);
        EXPECT_NE(e.GetOsError(), 0u);
    }
}

TEST(FileChecksumTest, FolderThrows) {
    testsupport::TempDir dir;
    // Opening a folder must also throw; its cause is not checked.
    EXPECT_THROW(GetFileMD5(dir.path()), CFileException);
}

#ifdef _WIN32

// OPEN_EXISTING makes the call fail if the file is absent.
HANDLE OpenForTest(const std::string& path, DWORD access, DWORD share) {
    return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

TEST(FileChecksumTest, FileOpenForWritingElsewhereThrows) {
    testsupport::TempDir dir;
    std::string path = dir / "busy.dll";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "abc"));
    // The writer lets others read and write, so only the access GetFileMD5 itself asks for decides
    // the outcome; a sharing violation shows it refuses to read while another handle may write.
    HANDLE writer = OpenForTest(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    try {
        GetFileMD5(path);
        ADD_FAILURE() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::Cause::OpenFailed);
        EXPECT_EQ(e.GetOsError(), static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(writer);
}

TEST(FileChecksumTest, FileOpenForReadingElsewhereIsRead) {
    testsupport::TempDir dir;
    std::string path = dir / "shared.dll";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "abc"));
    // This reader refuses write sharing, so GetFileMD5 succeeding shows it asks only for read
    // access.
    HANDLE reader = OpenForTest(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileMD5(path), "900150983cd24fb0d6963f7d28e17f72");
    CloseHandle(reader);
}

TEST(FileChecksumTest, OthersMayReadButNotWriteWhileOpen) {
    testsupport::TempDir dir;
    std::string path = dir / "held.dll";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "abc"));
    platform::File held;
    ASSERT_TRUE(held.Open(path.c_str(), platform::File::Mode::ReadDenyWrite));
    HANDLE reader = OpenForTest(path, GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    HANDLE writer = OpenForTest(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    // GetLastError is read straight after the failed CreateFileA, before any other call can change
    // it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (reader != INVALID_HANDLE_VALUE) {
        CloseHandle(reader);
    }
    if (writer != INVALID_HANDLE_VALUE) {
        CloseHandle(writer);
    }
}

TEST(FileChecksumTest, FileIsClosedAfterwards) {
    testsupport::TempDir dir;
    std::string path = dir / "a.dll";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "abc"));
    GetFileMD5(path);
    // Only an unshared open: fails while any handle to the file is left.
    HANDLE exclusive = OpenForTest(path, GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    if (exclusive != INVALID_HANDLE_VALUE) {
        CloseHandle(exclusive);
    }
}

#else

// Counts entries in /proc/self/fd; counting the same way before and after cancels out whatever the
// listing itself holds open.
size_t OpenDescriptors() {
    std::vector<platform::DirEntry> entries;
    platform::ListDir("/proc/self/fd", &entries);
    return entries.size();
}

TEST(FileChecksumTest, ReadErrorThrowsAndClosesTheFile) {
    // /proc/self/mem opens, but reading at offset 0 (never mapped) fails with EIO.
    size_t before = OpenDescriptors();
    try {
        GetFileMD5("/proc/self/mem");
        FAIL() << "no exception";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.GetCause(), CFileException::Cause::ReadFailed);
    }
    // An equal count shows the descriptor was closed on the throwing path as well.
    EXPECT_EQ(OpenDescriptors(), before);
}

#endif

}  // namespace
