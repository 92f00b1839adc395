#include "engine/file_install.h"

#include "platform/fs.h"

bool InstallFile(platform::File& source, const platform::Folder& root,
                 std::string_view relativePath, const StagedFileCheck& check) {
    InstallFolders folders;
    CInstallBatch batch(root, folders);
    return batch.Stage(source, relativePath, check) && batch.Commit();
}

bool InstallFile(std::string_view bytes, const platform::Folder& root,
                 std::string_view relativePath, const StagedFileCheck& check) {
    InstallFolders folders;
    CInstallBatch batch(root, folders);
    return batch.Stage(bytes, relativePath, check) && batch.Commit();
}

bool DeleteDirectory(const std::string& path) {
    // As RemoveDirectoryA: a folder that is not there was not removed.
    return platform::GetAttributes(path.c_str()).exists && platform::RemoveTree(path.c_str());
}
