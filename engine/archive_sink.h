// An item's archive as it is fetched into its folder of the workspace. A
// body the server can resume, and large enough to be worth keeping across
// runs, comes under "<archive>.part" with "<archive>.resume" beside it (the
// URL, the validator and the whole length, written before any byte of the
// body), and takes the archive's own name once whole; any other body is
// written under the archive's name at once. A later run, even after a kill,
// goes on from a part whose facts still hold.
#pragma once

#include "net/body_sink.h"
#include "net/http_downloader.h"
#include "platform/folder.h"

#include <cstdint>
#include <string>

// A part smaller than this is not kept across runs: fetching it again costs
// less than the files that would keep it.
constexpr uint64_t kKeepPartFrom = 1 << 20;

constexpr char kPartSuffix[] = ".part";
constexpr char kResumeSuffix[] = ".resume";

class CArchiveSink : public IBodySink {
public:
    // `url` names the body: a part made for another URL is not resumed.
    CArchiveSink(const platform::Folder& folder, std::string archiveName, std::string url);

    // Whether an earlier run left a part of the archive `archiveName`.
    static bool PartLeftIn(const platform::Folder& folder, const std::string& archiveName);
    // What an earlier run left of this archive for this URL, to go on from
    // (nothing held: fetch from the start). A part whose facts do not hold,
    // or that is larger than `bodyLimit` allows, is removed.
    ResumePoint TakeOverPart(uint64_t bodyLimit);

    bool Open(const BodyStart& start) override;
    bool Write(const char* data, size_t size) override {
        m_received += size;
        return m_file.Write(data, size);
    }
    // The file stays open: a resumed body goes on in it.
    bool Close() override { return m_file.IsOpen(); }

    // Once the download succeeded: the whole archive under its own name, in
    // `archive`, open for reading (and removing through it).
    bool Finish(platform::File* archive);
    // Once it failed: a part `point` says can be resumed stays for the next
    // run; anything else of it is removed.
    void Leave(const ResumePoint& point);
    // Whether some of the body came from bytes held before (this run's or an
    // earlier one's): then a check that fails may blame the held bytes.
    bool Pieced() const { return m_pieced; }
    // Body bytes this sink was given, and the byte the first body that went
    // on from held bytes started at (0: none did).
    uint64_t Received() const { return m_received; }
    uint64_t ResumedFrom() const { return m_resumedFrom; }
    // Removes the part and its facts: the held bytes are not to be used.
    void Discard();

private:
    bool WriteFacts(const BodyStart& start);

    const platform::Folder& m_folder;
    std::string m_archiveName;
    std::string m_url;
    platform::File m_file;
    bool m_underPart = false;  // m_file is "<archive>.part"
    bool m_partLeft = false;   // a part or its facts may lie in the folder
    bool m_pieced = false;
    uint64_t m_received = 0;
    uint64_t m_resumedFrom = 0;
};
