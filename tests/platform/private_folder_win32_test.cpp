// The working folder on Windows, against the real API (Wine here): a
// squatter at its name is moved aside, or the run keeps a fresh folder of its
// own, and the shared temporary root lets others read only.
#include "platform/folder_rights_win32.h"
#include "platform/private_folder.h"

#include "support/folder_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

using testsupport::FileExists;
using testsupport::Names;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using testsupport::WriteThrough;

// Gives `path` a DACL granting Everyone full control. (Wine keeps no DACL of
// its own: it shows and sets the Unix mode as one.)
bool GrantEveryone(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
            "D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL everyone = nullptr;
    bool set =
        GetSecurityDescriptorDacl(descriptor, &present, &everyone, &defaulted) &&
        SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, everyone, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
}

TEST(PrivateFolderWin32Test, ASquatterIsDisplacedAndTheHeldFolderStaysTheRuns) {
    TempDir dir;
    std::string folder = dir / "lksupdate";
    ASSERT_TRUE(platform::CreateDir(folder.c_str()));
    ASSERT_TRUE(WriteFileBytes(folder + "\\planted", "planted"));
    ASSERT_TRUE(platform::CreateDir((folder + "\\sub").c_str()));

    ASSERT_TRUE(GrantEveryone(folder));

    platform::PrivateFolder held;
    std::string reason;
    ASSERT_TRUE(platform::OpenPrivateFolder(folder.c_str(), &held, &reason)) << reason;
    EXPECT_TRUE(held.asAsked);
    EXPECT_EQ(held.name, "lksupdate");
    EXPECT_FALSE(held.folder.Look("planted").exists);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"lksupdate"});
    EXPECT_FALSE(MoveFileExA(folder.c_str(), (dir / "moved").c_str(), 0));
    ASSERT_TRUE(WriteThrough(held.folder, "codelist.txt", "own"));
    EXPECT_EQ(ReadFileBytes(folder + "\\codelist.txt"), "own");
}

// A squatter someone keeps open so that it cannot be moved: the run takes
// its fresh folder under the random name rather than trying again and again.
TEST(PrivateFolderWin32Test, ASquatterThatCannotBeMovedLeavesTheRunItsFreshFolder) {
    TempDir dir;
    std::string folder = dir / "lksupdate";
    ASSERT_TRUE(platform::CreateDir(folder.c_str()));
    ASSERT_TRUE(WriteFileBytes(folder + "\\planted", "planted"));
    ASSERT_TRUE(GrantEveryone(folder));
    HANDLE squatter = CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);

    platform::PrivateFolder held;
    std::string reason;
    bool ok = platform::OpenPrivateFolder(folder.c_str(), &held, &reason);
    CloseHandle(squatter);
    ASSERT_TRUE(ok) << reason;
    EXPECT_FALSE(held.asAsked);
    EXPECT_EQ(held.name.compare(0, 10, "lksupdate."), 0) << held.name;
    EXPECT_EQ(_stricmp(held.path.c_str(), (dir / held.name).c_str()), 0) << held.path;
    EXPECT_FALSE(held.folder.Look("planted").exists);
    EXPECT_TRUE(FileExists(folder + "\\planted")) << "the squatter stays where it is";
}

TEST(PrivateFolderWin32Test, TheSharedTempRootLetsOthersReadOnly) {
    TempDir dir;
    std::string root = dir / "temp";
    ASSERT_TRUE(platform::CreateSharedTempRoot(root.c_str()));
    EXPECT_FALSE(platform::CreateSharedTempRoot(root.c_str())) << "made once";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID user = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(platform::CurrentUserSid().c_str(), &user));
    ASSERT_EQ(GetNamedSecurityInfoA(root.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(platform::IsPrivateFolderDescriptor(descriptor, user));
    LocalFree(descriptor);
    LocalFree(user);
    // What the rights say, on descriptors made from them: others read, never change.
    const std::string sid = "S-1-5-21-1-2-3-1001";
    PSID parsed = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(sid.c_str(), &parsed));
    PSECURITY_DESCRIPTOR made = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        ("O:" + sid + platform::SharedTempRootSddl(sid)).c_str(), SDDL_REVISION_1, &made, nullptr));
    EXPECT_TRUE(platform::IsPrivateFolderDescriptor(made, parsed));
    LocalFree(made);
    LocalFree(parsed);
}

}  // namespace
