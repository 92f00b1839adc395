// Unpacking the zip archives that the update server delivers: every entry of
// an archive, or the one entry asked for, is written below a folder, with its
// stored time and attributes. Each file is written under a staging name and
// takes its own name only once it is whole, so a file found under its own
// name is complete (even after the process was killed).
// Reads through minizip's unzip interface only; writing archives is not here.
//
// Paths are narrow strings in the system code page, at most 260 bytes with
// the NUL (platform::kMaxPath); a longer archive path, target folder or
// folder + entry name is refused. An entry whose name would leave the target
// folder (absolute, a drive, "..") is refused; so is one whose data does not
// inflate to its stored size and CRC, and its half-written file is removed.
#pragma once

#include "platform/folder.h"
#include "platform/fs.h"
#include "sys/zip_file_io.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The current entry of an archive, as GetFileInfo fills it.
struct UnzipFileInfo {
    char szFileName[platform::kMaxPath + 1];  // "/" turned into "\"
    char szComment[256];
    uint32_t dwVersion;  // version made by
    uint32_t dwVersionNeeded;
    uint32_t dwFlags;  // general-purpose bit flag
    uint32_t dwCompressionMethod;
    uint32_t dwDosDate;  // DOS date << 16 | DOS time, local time
    uint32_t dwCRC;
    uint32_t dwCompressedSize;
    uint32_t dwUncompressedSize;
    uint32_t dwInternalAttrib;
    uint32_t dwExternalAttrib;  // low byte: DOS attributes
    bool bFolder;               // DOS directory attribute (0x10) set
};

// The entries an extraction could not write whole: refused names, data that
// did not inflate to its stored size and CRC, files that could not be written
// (names as GetFileInfo gives them, "\" separators).
struct UnzipReport {
    std::vector<std::string> failedEntries;
};

// Sees each extracted file's bytes as they are written, so that a checksum
// needs no second read: the entry, then its data piece by piece.
using UnzipDataSink =
    std::function<void(const UnzipFileInfo& entry, const void* data, size_t size)>;

// Judges an entry once all its data is written, before the file takes its
// own name: false fails the entry, and nothing of it is left.
using UnzipEntryCheck = std::function<bool(const UnzipFileInfo& entry)>;

// What an extraction may do besides writing: note failures, bound the
// declared size, show the data to a sink, judge each file before it is in place.
struct UnzipOptions {
    UnzipReport* report = nullptr;
    uint64_t sizeLimit = UINT64_MAX;
    UnzipDataSink sink;
    UnzipEntryCheck accept;
    // When set, the file written into a held folder stays open here once it
    // has its name, readable, for the steps that go through it.
    platform::File* keep = nullptr;
};

// How unpacking the one entry an archive is read for came out.
enum class EntryUnpack {
    Written,     // the entry's file is in place, whole and accepted
    Unreadable,  // not an archive, or one without entries
    Missing,     // no entry has that name
    Repeated,    // the name is there more than once (Latin letters' case aside)
    Failed,      // not a file, over the size limit, damaged data, refused by
                 // the check, or not writable
};

// Where an entry's file is written: a whole path, or a name in a held folder.
struct EntryTarget {
    const platform::Folder* folder = nullptr;  // null: `name` is a path
    std::string name;
};

// One open archive; not copied, lives for one extraction on the caller's stack.
class CUnzipper {
public:
    // Opens `szFileName` unless it is null.
    explicit CUnzipper(const char* szFileName = nullptr);
    virtual ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // Closes what is open, then opens the archive at the full path of
    // `szFileName`; its default folder is that path without extension.
    bool Open(const char* szFileName);
    // Closes what is open, then reads the archive through `file`, which must
    // stay open while the archive is: what is read is what was checked.
    bool OpenHeld(platform::File& file);
    // True when minizip closed the archive; false with nothing open.
    bool Close();

    // Number of entries; 0 when nothing is open.
    uint32_t GetFileCount();
    // First / next entry; with a non-empty `szExt`, the first / next whose
    // extension equals it, ignoring the case of Latin letters.
    bool GotoFirstFile(const char* szExt = nullptr);
    bool GotoNextFile(const char* szExt = nullptr);
    bool GetFileInfo(UnzipFileInfo& info);

    // Writes the current entry below `szFolder` (the default folder when null);
    // with `bIgnoreFilePath` a file lands directly in the folder.
    bool UnzipFile(const char* szFolder = nullptr, bool bIgnoreFilePath = false);
    // Where UnzipFile notes the entries it fails on from now on (null: nowhere).
    void SetReport(UnzipReport* report) { m_report = report; }
    // The most that UnzipTo may write: an archive whose entries declare more
    // together is refused before anything is written.
    void SetSizeLimit(uint64_t bytes) { m_sizeLimit = bytes; }
    // Where the data written goes besides the file (empty: nowhere).
    void SetDataSink(UnzipDataSink sink) { m_sink = std::move(sink); }
    // What each written file must pass before it takes its own name (empty: nothing).
    void SetEntryCheck(UnzipEntryCheck accept) { m_accept = std::move(accept); }
    // Where a file written into a held folder stays open once it has its
    // name (null: it is closed).
    void KeepWrittenFile(platform::File* keep) { m_keep = keep; }
    // Writes every entry; a failing entry is skipped. True when the archive
    // was opened and walked: it has entries, they fit the size limit, and the
    // folder could be made.
    bool UnzipTo(const char* szFolder, bool bIgnoreFilePath = false);
    // Makes the entry named `name` current when it is the only one of that
    // name; the size limit applies to it alone.
    EntryUnpack LocateSole(std::string_view name);
    // Writes the current entry as the file `target` (its folder must exist).
    bool UnzipCurrentAs(const EntryTarget& target);

private:
    bool CurrentHasExtension(const char* szExt);
    bool UnzipCurrent(const char* szFolder, bool bIgnoreFilePath);
    bool DeclaredSizeFits();
    bool WriteCurrentEntry(const EntryTarget& target, const UnzipFileInfo& info);

    void* m_uzFile = nullptr;                  // minizip's unzFile
    std::unique_ptr<CHeldZipStream> m_stream;  // what an archive held open is read through
    UnzipReport* m_report = nullptr;
    uint64_t m_sizeLimit = UINT64_MAX;
    UnzipDataSink m_sink;
    UnzipEntryCheck m_accept;
    platform::File* m_keep = nullptr;
    char m_szOutputFolder[platform::kMaxPath] = {};
};

// Writes only the entry of the archive at `zipPath` named exactly
// `entryName` ("\" separators) as the file `target`, through a staging name
// beside it, so that the file is there under its own name only whole, with
// its time and attributes, and accepted; no other entry is written. The
// options' size limit applies to that entry; their report is not used.
EntryUnpack UnpackArchiveEntry(const char* zipPath, std::string_view entryName, const char* target,
                               const UnzipOptions& options = UnzipOptions());
// The same through an archive already open and a file name in a held folder.
EntryUnpack UnpackArchiveEntry(platform::File& archive, std::string_view entryName,
                               const platform::Folder& folder, std::string_view fileName,
                               const UnzipOptions& options = UnzipOptions());

// Unpacks the archive at `szZipPath` into `szFolder`: false when the archive
// cannot be opened or walked (see CUnzipper::UnzipTo), or when its entries
// declare more than the options' size limit together.
bool UnzipArchive(const char* szZipPath, const char* szFolder, bool bIgnoreFilePath,
                  const UnzipOptions& options = UnzipOptions());
