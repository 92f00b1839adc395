/*
 * Runs a publish. CheckPlaces first refuses bad names and places, then WalkRelease and
 * ReadDeltaBases read the inputs and NextSerial picks the list serial when signing. A new tree is
 * built in the server root and signed, and the outputs are staged as ".new" files; only then does
 * SwitchVersion run. A failure before the switch, or in it, removes the tree and the staged
 * outputs, so the served version stays as it was. After the switch the outputs are renamed in and
 * the other trees removed, with failures kept as warnings. A dry run stops after the checks, and
 * WriteOutputs uses the same staging and placing alone.
 */
#include "tools/publish/publisher.h"

#include "platform/fs.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_checks.h"
#include "tools/publish/publish_paths.h"
#include "tools/publish/release_walk.h"
#include "tools/publish/system_error.h"
#include "tools/publish/version_switch.h"
#include "tools/publish/version_trees.h"

#include <map>

namespace publish {

namespace {

bool NextSerial(const std::string& serverRoot, const std::string& version,
                const ListSigning& signing, uint64_t* serial, std::string* error) {
    std::string versionFolder = JoinPath(serverRoot, version);
    std::optional<uint64_t> served;
    if (!ServedSerial(versionFolder, &served, error)) {
        // When the served serial cannot be read, a serial given by the caller still goes ahead as
        // if none were served; without one the error stands.
        if (!signing.serial) {
            return false;
        }
        served.reset();  // a serial the served signature does not show is given
    }
    if (signing.serial) {
        // Example: with serial 7 served, a given 7 is refused and the message asks for 8 or more.
        if (served && *signing.serial <= *served) {
            // Installations that recorded the served serial would take the
            // new list for a rollback and refuse it.
            *error = "--serial " + std::to_string(*signing.serial) + " is not above serial " +
                     std::to_string(*served) + ", which " + Printable(versionFolder) +
                     " serves now; installations that recorded it would refuse the list. Give "
                     "--serial " +
                     std::to_string(*served + 1) + " or more, or leave --serial out";
            return false;
        }
        *serial = *signing.serial;
        return true;
    }
    // The next serial is the served one plus one, or 1 when none is served. UINT64_MAX has no
    // successor and is refused rather than wrapping to 0.
    if (served && *served == UINT64_MAX) {
        *error = "the served list has the last serial there is";
        return false;
    }
    *serial = served ? *served + 1 : 1;
    return true;
}

// What is refused before anything is read or written.
bool CheckPlaces(const std::string& releaseDir, const std::string& serverRoot,
                 const std::string& version, bool signs, std::string* error) {
    std::string why = VersionRefusal(version);
    // The signing rules are only asked when the name passes the general ones.
    if (why.empty() && signs) {
        why = VersionSigningRefusal(version);
        if (!why.empty()) {
            why = "cannot be signed: it " + why;
        }
    }
    if (!why.empty()) {
        *error = "the version name \"" + Printable(version) + "\" " + why;
        return false;
    }
    std::string release = ResolvedPath(releaseDir);
    std::string root = ResolvedPath(serverRoot);
    // PathWithin is true for equal paths too, so a server root that is the release folder itself
    // is refused as well.
    if (PathWithin(root, release)) {
        *error = "the server root " + Printable(serverRoot) + " lies inside the release folder " +
                 Printable(releaseDir) +
                 ": the next publish would take the served trees for release files. Keep the "
                 "server root outside the release";
        return false;
    }
    why = ForeignVersionFolder(serverRoot, version);
    if (!why.empty()) {
        *error = why;
        return false;
    }
    return true;
}

// Writes each output beside its path; false (with those written removed)
// when one cannot be written.
bool StageOutputs(const std::vector<PublishOutput>& outputs, std::string* error) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        // CreateAlways overwrites a ".new" left from an earlier run.
        std::string temp = outputs[i].path + ".new";
        platform::File file;
        bool ok = file.Open(temp.c_str(), platform::File::Mode::CreateAlways) &&
                  file.Write(outputs[i].text.data(), outputs[i].text.size()) && file.Close();
        if (!ok) {
            *error = FileFailure("cannot write", temp);
            // The partial file and each earlier ".new" are removed, so a failure leaves no output
            // staged.
            platform::RemoveFile(temp.c_str());
            for (size_t j = 0; j < i; ++j) {
                platform::RemoveFile((outputs[j].path + ".new").c_str());
            }
            return false;
        }
    }
    return true;
}

// Renames the staged outputs onto their paths; what cannot be is told in `warnings`.
void PlaceOutputs(const std::vector<PublishOutput>& outputs, std::vector<std::string>* warnings) {
    for (const auto& output : outputs) {
        std::string temp = output.path + ".new";
        // A failed rename is not fatal here. Publish keeps it as a warning, since the switch has
        // already happened, and WriteOutputs returns the first one as its error.
        if (!platform::MoveReplace(temp.c_str(), output.path.c_str())) {
            warnings->push_back(FileFailure("cannot put in place", output.path) +
                                " (its new text is in " + Printable(temp) + ")");
        }
    }
}

void DropStagedOutputs(const std::vector<PublishOutput>& outputs) {
    for (const auto& output : outputs) {
        platform::RemoveFile((output.path + ".new").c_str());
    }
}

// What a dry run checks of the files the publish would read: each opens,
// and has a time an archive entry can carry.
bool CheckReadable(const std::vector<ReleaseFile>& files, std::string* error) {
    for (const auto& file : files) {
        platform::File source;
        if (!source.Open(file.sourcePath.c_str(), platform::File::Mode::ReadDenyWrite)) {
            *error = FileFailure("cannot open", file.sourcePath);
            return false;
        }
        uint32_t dosTime = 0;
        // The time itself is not kept; only whether an archive entry could carry it.
        if (!ReadEntryTime(file.sourcePath, &dosTime, error)) {
            return false;
        }
    }
    return true;
}

// What a dry run checks of the places the publish would write.
bool CheckWritable(const std::string& serverRoot, const std::vector<PublishOutput>& outputs,
                   std::string* error) {
    platform::FileAttributes root = platform::GetAttributes(serverRoot.c_str());
    // A server root not made yet is checked through its parent folder, since Publish makes it one
    // level deep.
    std::string why = CannotWriteIn(root.exists ? serverRoot : FolderOf(serverRoot));
    for (size_t i = 0; why.empty() && i < outputs.size(); ++i) {
        why = CannotWriteIn(FolderOf(outputs[i].path));
    }
    if (!why.empty()) {
        *error = why;
        return false;
    }
    return true;
}

}  // namespace

bool WriteOutputs(const std::vector<PublishOutput>& outputs, std::string* error) {
    std::vector<std::string> failures;
    // Every output is staged before any is renamed. When a rename fails, the rest are still
    // renamed and only the first failure is returned.
    if (!StageOutputs(outputs, error)) {
        return false;
    }
    PlaceOutputs(outputs, &failures);
    if (!failures.empty()) {
        *error = failures.front();
        return false;
    }
    return true;
}

bool Publish(const std::string& releaseDir, const std::string& serverRoot,
             const std::string& version, PublishResult* result, std::string* error,
             PublishObserver* observer, const ListSigning* signing,
             const std::vector<std::string>& deltaFrom, const PublishSettings& settings) {
    if (!CheckPlaces(releaseDir, serverRoot, version, signing != nullptr, error)) {
        return false;
    }
    std::vector<ReleaseFile> files;
    if (!WalkRelease(releaseDir, &files, error, settings.names)) {
        return false;
    }
    if (files.empty()) {
        *error = "the release folder " + Printable(releaseDir) +
                 " holds no file; is it the right folder?";
        return false;
    }
    DeltaBases bases;
    if (!ReadDeltaBases(deltaFrom, settings.names, &bases, error)) {
        return false;
    }
    uint64_t serial = 0;
    if (signing && !NextSerial(serverRoot, version, *signing, &serial, error)) {
        return false;
    }
    result->versionPath = JoinPath(serverRoot, version);
    result->fileCount = files.size();
    result->stats = TreeStats();
    result->serial.reset();
    if (signing) {
        result->serial = serial;
    }
    result->warnings.clear();
    result->unreadable.clear();
    // The result fields are reset before this point, so a dry run reports the file count and
    // serial with empty stats.
    if (settings.dryRun) {
        if (!CheckReadable(files, error) || !CheckWritable(serverRoot, settings.outputs, error)) {
            return false;
        }
        OthersCannotRead(serverRoot, &result->unreadable);
        return true;
    }
    // The result of CreateDir is not checked. An existing root cannot be made again but passes the
    // check below.
    platform::CreateDir(serverRoot.c_str());
    platform::FileAttributes root = platform::GetAttributes(serverRoot.c_str());
    if (!root.exists || !root.directory) {
        *error = FileFailure("cannot make the server root", serverRoot);
        return false;
    }
    OthersCannotRead(serverRoot, &result->unreadable);
    unsigned long number = NextTreeNumber(serverRoot, version);
    std::string treeName = TreeName(version, number);
    std::string tree = JoinPath(serverRoot, treeName);
    if (!platform::CreateDir(tree.c_str())) {
        *error = FileFailure("cannot create the folder", tree);
        return false;
    }
    // All three steps come before the switch, so undoing them needs only the tree's removal.
    // StageOutputs has already removed its own ".new" files.
    if (!BuildVersionTree(files, tree, error, &bases, version, &result->stats) ||
        (signing && !SignListArchive(tree, version, *signing, serial, error)) ||
        !StageOutputs(settings.outputs, error)) {
        *error += "; nothing served has changed";
        RemoveFolder(tree);
        return false;
    }
    if (observer) {
        // At this point the tree is complete and the outputs are staged, but nothing served has
        // changed.
        observer->BeforeSwitch(tree);
    }
    std::string previous;
    if (!SwitchVersion(serverRoot, version, treeName, TreeName(version, number + 1), &previous,
                       error)) {
        // After a failed switch both the tree and the staged outputs are dropped.
        RemoveFolder(tree);
        DropStagedOutputs(settings.outputs);
        return false;
    }
    // Outputs are renamed only after the switch, so no output is in place while the old tree is
    // still served.
    PlaceOutputs(settings.outputs, &result->warnings);
    // The new tree and the one served until now are kept; the version's other trees are removed.
    RemoveOtherTrees(serverRoot, version, {treeName, previous}, &result->warnings);
    return true;
}

}  // namespace publish
