// The shared temporary root as start-up makes it: others may read what is in
// it but change nothing (Windows: read back from the folder's own rights,
// under Wine), and one that exists is left as it is.
#include "app/temp_root.h"

#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include "platform/folder_rights_win32.h"

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

using testsupport::FolderExists;
using testsupport::TempDir;

#ifdef _WIN32

// The folder's DACL as SDDL, read through a handle on it.
std::string DaclOf(const std::string& folder) {
    HANDLE handle = CreateFileA(folder.c_str(), READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return "cannot be opened";
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    char* text = nullptr;
    std::string dacl = "cannot be read";
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        dacl = text;
    }
    LocalFree(text);
    LocalFree(descriptor);
    CloseHandle(handle);
    return dacl;
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(TempRootTest, AMissingRootLetsOthersReadButChangeNothing) {
    TempDir dir;
    std::string root = dir / "made\\temp";
    CreateTempRootOf(root + "\\lksupdate_tmp.exe");
    ASSERT_TRUE(FolderExists(root));
    std::string user = platform::CurrentUserSid();
    // Protected: nothing inherited from above. Full control for the system,
    // the administrators and the user; authenticated users list, read and
    // run (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE); all passed on below.
    // Wine keeps no DACL: it makes the folder's Unix mode from the one asked
    // for (authenticated users become the group, which it does not show) and
    // shows that mode as one; a folder made without rights shows everyone's
    // read and run there.
    std::string expected = RunningUnderWine() ? "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + user + ")"
                                              : "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" +
                                                    user + ")(A;OICI;0x1200a9;;;AU)";
    EXPECT_EQ(DaclOf(root), expected);
}

TEST(TempRootTest, AnExistingRootIsLeftAsItIs) {
    TempDir dir;
    std::string root = dir / "temp";
    ASSERT_TRUE(platform::CreateDir(root.c_str()));
    std::string before = DaclOf(root);
    CreateTempRootOf(root + "\\lksupdate");
    EXPECT_EQ(DaclOf(root), before);
}

#else

mode_t ModeOf(const std::string& folder) {
    struct stat st {};
    return stat(platform::NativePath(folder.c_str()).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whatever the umask.
TEST(TempRootTest, AMissingRootLetsOthersReadButChangeNothing) {
    TempDir dir;
    std::string root = dir / "made\\temp";
    mode_t umaskBefore = umask(077);
    CreateTempRootOf(root + "\\lksupdate");
    umask(umaskBefore);
    ASSERT_TRUE(FolderExists(root));
    EXPECT_EQ(ModeOf(root), 0755u);
}

TEST(TempRootTest, AnExistingRootIsLeftAsItIs) {
    TempDir dir;
    std::string root = dir / "temp";
    ASSERT_TRUE(platform::CreateDir(root.c_str()));
    ASSERT_EQ(chmod(platform::NativePath(root.c_str()).c_str(), 0700), 0);
    CreateTempRootOf(root + "\\lksupdate");
    EXPECT_EQ(ModeOf(root), 0700u);
}

#endif

}  // namespace
