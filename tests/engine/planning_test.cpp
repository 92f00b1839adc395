/*
 * Tests BuildDownloadList, which reads the installed codelist.txt and the new list's bytes, then
 * fills the code list, the download list and the run's result items, and draws rows, a status text
 * and the progress bar. The parameterized cases each write an installed list, hand over the new
 * list text, and seed files in the temporary workspace. They then check the downloads, the verdict
 * and row of each item, and what the display recorded. Edge tests cover a missing list, the bar on
 * very long lists and the entry bound. The delta tests check which offers are chosen for the
 * installed file or a mirror, and on Linux how often the kernel reports the installed file being
 * opened.
 */
#include "engine/update_planning.h"
#include "net/http_downloader.h"

#include "engine/list/code_list.h"
#include "engine/checks/md5.h"
#include "engine/update_texts.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "support/recording_display.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace {

// Hashes the content with CMD5 and upper-cases the hex digest, the form the MD tags take in these
// cases; the lowercase case shows a lowercase checksum is never taken as a fetched match.
std::string Md5Upper(const std::string& content) {
    CMD5 md5;
    md5.Update(content.data(), content.size());
    std::string hex = DigestToHex(md5.Final());
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : hex) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return hex;
}

// Builds one CRLF-terminated list entry, e.g. Line("\\a.dll", kA) gives "<FN\a.dll><MD" + kA +
// "><SZ1><ZZ0>" and then CRLF; the size defaults to 1.
std::string Line(const std::string& path, const std::string& md, int size = 1) {
    return "<FN" + path + "><MD" + md + "><SZ" + std::to_string(size) + "><ZZ0>\r\n";
}

// `line` with a delta offer after its fields, as a publisher with
// --delta-from writes it.
std::string WithOffers(std::string line) {
    // Inserts before the trailing two-byte CRLF, so the DP tag lands after ZZ0 on the same line,
    // with three comma-separated fields of 32 characters, 12 and 64 characters.
    line.insert(line.size() - 2,
                "<DP" + std::string(32, 'A') + ",12," + std::string(64, 'B') + ">");
    return line;
}

// Lower-cases a copy; it builds the lowercase-checksum case from kA.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// kOld differs from kA and kB, so an installed entry carrying it is out of date against a new
// entry with kA.
const std::string kA = Md5Upper("content of a");
const std::string kB = Md5Upper("content of b");
const std::string kOld = Md5Upper("old content");

// One planning scenario; every vector is compared whole, so its order and length matter.
struct PlanCase {
    const char* name;
    std::optional<std::string> installed;     // the installation's codelist.txt
    std::string fresh;                        // the new codelist.txt
    std::map<std::string, std::string> temp;  // files already in the temporary folder
    std::vector<std::string> downloads;       // paths of m_arrDownload, in order
    // Has one slot per line of the new list, blank and heading lines included:
    // BlankAndHeadingLinesNameNoFile has three slots for one entry.
    std::vector<bool> fetchedEarlier;         // per new line: found fetched
    // The expected return of BuildDownloadList; the cases give false when no line needs acting on,
    // as in EmptyNewList and EverythingCurrent.
    bool result;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const PlanCase& c) { return os << c.name; }

// clang-format off
const PlanCase kCases[] = {
    {"NothingInstalledNothingFetched", std::nullopt, Line("\\a.dll", kA) + Line("\\sub\\b.dll", kB), {},
     {"\\a.dll", "\\sub\\b.dll"}, {false, false}, true},
    {"EmptyNewList", std::nullopt, "", {}, {}, {}, false},
    {"CurrentEntryIsLeftAlone", Line("\\a.dll", kA), Line("\\a.dll", kA) + Line("\\b.dll", kB), {},
     {"\\b.dll"}, {false, false}, true},
    {"DeltaOffersPlanTheSame", Line("\\a.dll", kA), WithOffers(Line("\\a.dll", kA)) +
     WithOffers(Line("\\b.dll", kB)), {}, {"\\b.dll"}, {false, false}, true},
    {"EverythingCurrent", Line("\\a.dll", kA) + Line("\\b.dll", kB), Line("\\b.dll", kB) + Line("\\a.dll", kA),
     {}, {}, {false, false}, false},
    {"FetchedEarlierCountsWithoutDownload", Line("\\a.dll", kOld), Line("\\a.dll", kA),
     {{"\\a.dll", "content of a"}}, {}, {true}, true},
    {"FetchedFileWithOtherContentIsFetchedAgain", Line("\\a.dll", kOld), Line("\\a.dll", kA),
     {{"\\a.dll", "stale"}}, {"\\a.dll"}, {false}, true},
    {"LowerCaseChecksumNeverCountsFetched", std::nullopt, Line("\\a.dll", Lower(kA)),
     {{"\\a.dll", "content of a"}}, {"\\a.dll"}, {false}, true},
    {"PathsCompareWithLetterCase", Line("\\A.dll", kA), Line("\\a.dll", kA), {}, {"\\a.dll"}, {false}, true},
    {"OnlyTheFirstInstalledItemOfAPathCounts", Line("\\a.dll", kOld) + Line("\\a.dll", kA), Line("\\a.dll", kA),
     {}, {"\\a.dll"}, {false}, true},
    {"DuplicateNewEntriesArePlannedEach", std::nullopt, Line("\\a.dll", kA) + Line("\\a.dll", kA), {},
     {"\\a.dll", "\\a.dll"}, {false, false}, true},
    {"LongerInstalledChecksumAgrees", Line("\\a.dll", kA + "EXTRA"), Line("\\a.dll", kA), {}, {}, {false}, false},
    {"EmptyNewChecksumAgreesWithAnyInstalled", Line("\\a.dll", kA), "<FN\\a.dll><SZ3>\n", {}, {}, {false}, false},
    {"BlankAndHeadingLinesNameNoFile", std::nullopt, "\r\nUpdate list of V2\r\n" + Line("\\a.dll", kA), {},
     {"\\a.dll"}, {false, false, false}, true},
    // Never opened: the planning would read a device outside the folder for ever.
    {"UnsafePathIsNeverOpened", std::nullopt, Line("\\..\\..\\..\\..\\dev\\zero", kA), {},
     {"\\..\\..\\..\\..\\dev\\zero"}, {false}, true},
    {"OverlongLineNamesNoFile", std::nullopt, Line("\\" + std::string(5000, 'x'), kA) + Line("\\a.dll", kA),
     {}, {"\\a.dll"}, {false, false}, true},
    {"ForwardSlashPathFindsTheFetchedFile", Line("\\x\\a.dll", kOld), Line("/x/a.dll", kA),
     {{"\\x\\a.dll", "content of a"}}, {}, {true}, true},
};
// clang-format on

class PlanningTest : public ::testing::TestWithParam<PlanCase> {
protected:
    // The install and temporary folders come from two separate TempDirs. A workspace that fails to
    // open ends the test with the reported problem, before any case seeds files under it.
    void SetUp() override {
        m_run.m_strInstallPath = m_install.path();
        m_run.m_strTempDir = m_temp / "lksupdate";
        std::string problem;
        ASSERT_TRUE(m_run.m_workspace.Open(m_run.m_strTempDir, &problem)) << problem;
    }

    // These are declared before m_run, so m_display already exists when m_run's initializer takes
    // its address.
    testsupport::TempDir m_install, m_temp;
    testsupport::RecordingDisplay m_display;
    CUpdateRun m_run{&m_display, g_downloader};
};

// Sets up one case, plans it, then checks the return value, the download paths, each item's
// verdict and row, the display rows, the status texts and the bar.
TEST_P(PlanningTest, Plans) {
    const PlanCase& c = GetParam();
    // With no value, no codelist.txt is written, so the installation records nothing.
    if (c.installed) {
        ASSERT_TRUE(testsupport::WriteFileBytes(m_install / "codelist.txt", *c.installed));
    }
    // The new list is the bytes the worker fetched, never a file.
    m_run.m_list.text = c.fresh;
    // Without found set, BuildDownloadList returns false before any status is shown (see
    // MissingNewListChangesNothing).
    m_run.m_list.found = true;
    // Each path starts with a separator, so appending it to the workspace path puts the file
    // inside; CreateParentFolders makes the folders such as \x for the forward-slash case.
    for (const auto& [path, content] : c.temp) {
        std::string fetched = m_run.m_workspace.Path() + path;
        platform::CreateParentFolders(fetched);
        ASSERT_TRUE(testsupport::WriteFileBytes(fetched, content));
    }

    EXPECT_EQ(BuildDownloadList(m_run), c.result);

    std::vector<std::string> downloads;
    for (const UpdateItem& item : m_run.m_arrDownload) {
        downloads.push_back(item.path);
    }
    EXPECT_EQ(downloads, c.downloads);
    // The plan: an item for each line to act on, a row for each download,
    // rows in the order of the list.
    std::vector<bool> fetchedEarlier(m_run.m_arrCodeList.size());
    int nextRow = 0;
    // Rows must be handed out 0, 1, 2... in item order to ToFetch items only, and row k must be
    // the download with the same path as the item's entry.
    for (const RunItem& item : m_run.m_result.items) {
        ASSERT_LT(item.entry, m_run.m_arrCodeList.size());
        if (item.verdict == ItemVerdict::FetchedEarlier) {
            EXPECT_EQ(item.row, -1);
            fetchedEarlier[item.entry] = true;
        } else {
            EXPECT_EQ(item.verdict, ItemVerdict::ToFetch);
            ASSERT_EQ(item.row, nextRow++);
            EXPECT_EQ(m_run.m_arrDownload[static_cast<size_t>(item.row)].path,
                      m_run.m_arrCodeList[item.entry].path);
        }
    }
    // Every download must have been given exactly one row.
    EXPECT_EQ(nextRow, static_cast<int>(m_run.m_arrDownload.size()));
    EXPECT_EQ(fetchedEarlier, c.fetchedEarlier);
    // Row k shows item k of the download list: its file name, size and status.
    auto rows = m_display.rows();
    ASSERT_EQ(rows.size(), m_run.m_arrDownload.size());
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].fileName, m_run.m_arrDownload[k].fileName);
        EXPECT_EQ(rows[k].size, m_run.m_arrDownload[k].size);
        // Each row starts with the needs-download status text.
        EXPECT_EQ(rows[k].status, kTextNeedsDownload);
    }
    // Exactly one status text is shown while planning.
    EXPECT_EQ(m_display.statusTexts(), std::vector<std::string>{kTextChecking});
    // The current bar's upper bound is the count of new-list lines, e.g. 3 for
    // BlankAndHeadingLinesNameNoFile.
    EXPECT_EQ(m_display.barUpper(ProgressBar::Current), static_cast<int>(c.fetchedEarlier.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanningTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// No new list: nothing is returned, shown or parsed, and the bar's upper bound reads 100, as in
// the refused-bound case.
TEST(PlanningEdgeTest, MissingNewListChangesNothing) {
    testsupport::TempDir install;
    testsupport::RecordingDisplay display;
    CUpdateRun run(&display, g_downloader);
    run.m_strInstallPath = install.path();
    EXPECT_FALSE(BuildDownloadList(run));
    EXPECT_TRUE(display.statusTexts().empty());
    EXPECT_TRUE(run.m_arrCodeList.empty());
    EXPECT_EQ(display.barUpper(ProgressBar::Current), 100);
}

// 65537 lines, as 0x10001, leave 1 in the low 16 bits, so the bar's upper bound reads 1 while its
// position still reaches 65536. The installed list equals the new one, so nothing is planned and
// the call returns false.
TEST(PlanningEdgeTest, LongListTakesTheLow16BitsForTheBar) {
    testsupport::TempDir install;
    std::string list;
    const int lines = 65537;
    // About 60 bytes per entry is a rough length, enough to avoid regrowing the string.
    list.reserve(static_cast<size_t>(lines) * 60);
    for (int i = 0; i < lines; ++i) {
        list += Line("\\f" + std::to_string(i), kA);
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(install / "codelist.txt", list));
    testsupport::RecordingDisplay display;
    CUpdateRun run(&display, g_downloader);
    run.m_strInstallPath = install.path();
    run.m_list.text = list;
    run.m_list.found = true;
    EXPECT_FALSE(BuildDownloadList(run));
    EXPECT_EQ(run.m_arrCodeList.size(), static_cast<size_t>(lines));
    EXPECT_EQ(display.barUpper(ProgressBar::Current), 1);
    EXPECT_EQ(display.barPos(ProgressBar::Current), lines - 1);
}

// A list of more lines than the bound is damaged: nothing of it, nor of the
// installed list, is read or shown. One at the bound is planned to its end.
TEST(PlanningEdgeTest, ListPastTheEntryBoundIsDamaged) {
    // Gives the line count of the new list and whether planning must refuse it.
    struct BoundCase {
        int lines;
        bool refused;
    };
    // At the bound the list is accepted; one line more is refused.
    for (const BoundCase& c :
         {BoundCase{kMaxListEntries, false}, BoundCase{kMaxListEntries + 1, true}}) {
        SCOPED_TRACE(c.lines);
        testsupport::TempDir install;
        // Blank lines between two entries: cheap to plan, and the last entry
        // shows that the list was read to its end.
        std::string list = Line("\\first.dll", kA);
        // Adds lines - 2 blank lines, so with the first and last entries the list has exactly
        // c.lines lines, e.g. 4 gives first, two blanks, last.
        for (int i = 2; i < c.lines; ++i) {
            list += "\r\n";
        }
        list += Line("\\last.dll", kB);
        // The installed list records another file, so when accepted both entries download and
        // exactly one installed item is read.
        ASSERT_TRUE(testsupport::WriteFileBytes(install / "codelist.txt", Line("\\other.dll", kA)));
        testsupport::RecordingDisplay display;
        CUpdateRun run(&display, g_downloader);
        run.m_strInstallPath = install.path();
        run.m_list.text = list;
        run.m_list.found = true;

        EXPECT_EQ(BuildDownloadList(run), !c.refused);

        // Damaged is set only for the refused list.
        EXPECT_EQ(run.m_list.check == ListCheck::Damaged, c.refused);
        std::vector<std::string> downloads;
        for (const UpdateItem& item : run.m_arrDownload) {
            downloads.push_back(item.path);
        }
        if (c.refused) {
            EXPECT_TRUE(run.m_arrInstalled.empty());
            EXPECT_TRUE(run.m_arrCodeList.empty());
            EXPECT_TRUE(downloads.empty());
            EXPECT_TRUE(display.rows().empty());
            EXPECT_TRUE(display.statusTexts().empty());
            EXPECT_EQ(display.barUpper(ProgressBar::Current), 100);
        } else {
            EXPECT_EQ(run.m_arrInstalled.size(), 1u);
            EXPECT_EQ(run.m_arrCodeList.size(), static_cast<size_t>(c.lines));
            EXPECT_EQ(downloads, (std::vector<std::string>{"\\first.dll", "\\last.dll"}));
            EXPECT_EQ(display.rows().size(), 2u);
        }
    }
}

// A symbolic link at `at` to `target` (engine forms); Windows: none is made.
bool MakeLink(const std::string& target, const std::string& at) {
#ifdef _WIN32
    (void)target;
    (void)at;
    return false;
#else
    // Tests build paths in engine form with backslashes, so they become slashes before symlink,
    // which returns 0 on success.
    return symlink(platform::ReplaceChar(target, '\\', '/').c_str(),
                   platform::ReplaceChar(at, '\\', '/').c_str()) == 0;
#endif
}

// The delta a client fetches is the one made from the file it has: a file
// the installed list records, from the MD5 it records, which the file as the
// install reaches it still has. A mirror keeps every offer. Neither takes an
// offer larger than the item's archive may be (a mirror's all together).
TEST(PlanningDeltaTest, TheOfferMadeFromTheInstalledFileIsChosen) {
    // The installed file's bytes; their MD5 is the base that the usual line's second offer names.
    const std::string old = "old content of a";
    const std::string shaX(64, 'C');
    // Formats one offer as "md5,size,sha", with a default size of 40.
    auto offer = [&](const std::string& md5, uint64_t size = 40) {
        return md5 + "," + std::to_string(size) + "," + shaX;
    };
    const std::string another = Md5Upper("another base");
    // Offers two deltas separated by ';': first from an unrelated base, then from the old content.
    const std::string usual = "<FN\\sub\\a.dll><MD" + kA + "><SZ12><ZZ0><DP" + offer(another) +
                              ";" + offer(Md5Upper(old)) + ">\r\n";
    // The mirror case shows the bound in total: 300+300+300 = 900 MiB is taken, a fourth 300
    // (1200) is skipped, and the fifth 100 (1000) is still taken. So an offer past the bound is
    // passed over without ending the scan.
    constexpr uint64_t kMiB = 1 << 20;
    // Each value is how the installed \sub\a.dll is laid out before planning.
    enum class Installed { Old, ByHand, Missing, LinkedFolder, LinkedFile };
    const struct {
        const char* name;
        Installed installed;
        std::optional<std::string> recorded;  // the installed list's MD5 of \sub\a.dll
        std::string line;
        // UPDATE_MODE_CLIENT or UPDATE_MODE_SERVER, copied into m_nUpdateMode.
        int mode;
        std::vector<std::string> chosen;  // base MD5s
    } cases[] = {
        {"the installed release's delta",
         Installed::Old,
         Md5Upper(old),
         usual,
         UPDATE_MODE_CLIENT,
         {Md5Upper(old)}},
        {"a file changed by hand: none",
         Installed::ByHand,
         Md5Upper(old),
         usual,
         UPDATE_MODE_CLIENT,
         {}},
        {"no installed file: none",
         Installed::Missing,
         Md5Upper(old),
         usual,
         UPDATE_MODE_CLIENT,
         {}},
        {"a file the installed list does not record: none",
         Installed::Old,
         std::nullopt,
         usual,
         UPDATE_MODE_CLIENT,
         {}},
        {"a base other than the recorded MD5: none",
         Installed::Old,
         another,
         usual,
         UPDATE_MODE_CLIENT,
         {}},
        {"an offer larger than an archive may be: none",
         Installed::Old,
         Md5Upper(old),
         "<FN\\sub\\a.dll><MD" + kA + "><SZ12><ZZ0><DP" + offer(Md5Upper(old), 1280 * kMiB) +
             ">\r\n",
         UPDATE_MODE_CLIENT,
         {}},
#ifndef _WIN32
        {"a link at a folder level: none",
         Installed::LinkedFolder,
         Md5Upper(old),
         usual,
         UPDATE_MODE_CLIENT,
         {}},
        {"the file a link: none",
         Installed::LinkedFile,
         Md5Upper(old),
         usual,
         UPDATE_MODE_CLIENT,
         {}},
#endif
        {"a mirror: every offer",
         Installed::Missing,
         std::nullopt,
         usual,
         UPDATE_MODE_SERVER,
         {another, Md5Upper(old)}},
        {"a mirror: offers up to an archive's bound in all",
         Installed::Missing,
         std::nullopt,
         "<FN\\sub\\a.dll><MD" + kA + "><SZ12><ZZ0><DP" + offer(Md5Upper("1"), 300 * kMiB) + ";" +
             offer(Md5Upper("2"), 300 * kMiB) + ";" + offer(Md5Upper("3"), 300 * kMiB) + ";" +
             offer(Md5Upper("4"), 300 * kMiB) + ";" + offer(Md5Upper("5"), 100 * kMiB) + ">\r\n",
         UPDATE_MODE_SERVER,
         {Md5Upper("1"), Md5Upper("2"), Md5Upper("3"), Md5Upper("5")}},
    };
    // Fresh folders per case keep one case's files and links out of the next.
    for (const auto& c : cases) {
        testsupport::TempDir install, elsewhere, temp;
        std::string file = install / "sub\\a.dll";
        switch (c.installed) {
            case Installed::Old:
                platform::CreateParentFolders(file);
                ASSERT_TRUE(testsupport::WriteFileBytes(file, old));
                break;
            case Installed::ByHand:
                platform::CreateParentFolders(file);
                // The content differs from the recorded MD5, so no offer's base matches the file.
                ASSERT_TRUE(testsupport::WriteFileBytes(file, old + " and more"));
                break;
            case Installed::Missing: break;
            // Here \sub itself is a link to a folder holding the old content; the expected choice
            // is still none.
            case Installed::LinkedFolder:
                ASSERT_TRUE(testsupport::WriteFileBytes(elsewhere / "a.dll", old));
                ASSERT_TRUE(MakeLink(elsewhere.path(), install / "sub"));
                break;
            case Installed::LinkedFile:
                platform::CreateParentFolders(file);
                ASSERT_TRUE(testsupport::WriteFileBytes(elsewhere / "a.dll", old));
                ASSERT_TRUE(MakeLink(elsewhere / "a.dll", file));
                break;
        }
        // The recorded size 16 is the length of "old content of a".
        if (c.recorded) {
            ASSERT_TRUE(testsupport::WriteFileBytes(install / "codelist.txt",
                                                    Line("\\sub\\a.dll", *c.recorded, 16)));
        }
        testsupport::RecordingDisplay display;
        CUpdateRun run(&display, g_downloader);
        run.m_strInstallPath = install.path();
        run.m_nUpdateMode = c.mode;
        std::string problem;
        ASSERT_TRUE(run.m_workspace.Open(temp / "lksupdate", &problem)) << problem;
        run.m_list.text = c.line;
        run.m_list.found = true;
        // Planning returns true in every case, since kA matches no installed file, and the one
        // line gives exactly one item.
        ASSERT_TRUE(BuildDownloadList(run)) << c.name;
        ASSERT_EQ(run.m_result.items.size(), 1u) << c.name;
        std::vector<std::string> chosen;
        // Collects base MD5s in the order the item keeps its offers.
        for (const DeltaOffer& o : run.m_result.items[0].deltas) {
            chosen.push_back(o.baseMd5);
        }
        EXPECT_EQ(chosen, c.chosen) << c.name;
    }
}

#ifdef __linux__
// The times the installed file `path` is opened while the list is planned,
// as the kernel reports them.
int OpensDuringPlanning(CUpdateRun& run, const std::string& path) {
    // Non-blocking, so read returns -1 once the queue is drained instead of waiting.
    int watch = inotify_init1(IN_NONBLOCK);
    EXPECT_GE(watch, 0);
    // Closes are watched too: the kernel folds an event into the one before
    // it when the two are alike.
    EXPECT_GE(inotify_add_watch(watch, platform::ReplaceChar(path, '\\', '/').c_str(),
                                IN_OPEN | IN_CLOSE_NOWRITE),
              0);
    EXPECT_TRUE(BuildDownloadList(run));
    int opens = 0;
    // Aligned so each record can be read through an inotify_event pointer.
    alignas(inotify_event) char events[64 * 1024];
    ssize_t got;
    while ((got = read(watch, events, sizeof events)) > 0) {
        // Records vary in length: a header plus len name bytes, so the offset advances by both.
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Counts open events only; the close events are watched just to keep opens from being
            // folded together.
            opens += (event->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return opens;
}

// However many lines offer deltas for one installed file, it is read once;
// and a file the installed list does not record is never read for them
// (a line cannot ask whether it has a given MD5).
TEST(PlanningDeltaTest, AnInstalledFileIsReadOnceAndOnlyWhenRecorded) {
    const std::string old = "old content of a";
    // The real content of standalone.ini, whose MD5 one offer on each of its lines names.
    const std::string secret = "UPDATEPROXY=user:password@proxy:8080\r\n";
    std::string list;
    // Produces 1000 lines, two per pass.
    for (int i = 0; i < 500; ++i) {
        // Each line another offer, so that none repeats the one before.
        std::string base = Md5Upper("guess " + std::to_string(i));
        // An a.dll line offers a changing guessed base and the recorded old MD5.
        list += "<FN\\a.dll><MD" + kA + "><SZ12><ZZ0><DP" + base + ",40," + std::string(64, 'C') +
                ";" + Md5Upper(old) + ",40," + std::string(64, 'C') + ">\r\n";
        // A standalone.ini line offers a guess and the file's true MD5; since the installed list
        // records no such file, it must not be opened to compare.
        list += "<FN\\standalone.ini><MD" + kB + "><SZ12><ZZ0><DP" + base + ",40," +
                std::string(64, 'C') + ";" + Md5Upper(secret) + ",40," + std::string(64, 'C') +
                ">\r\n";
    }
    testsupport::TempDir install, temp;
    ASSERT_TRUE(testsupport::WriteFileBytes(install / "a.dll", old));
    ASSERT_TRUE(testsupport::WriteFileBytes(install / "standalone.ini", secret));
    // The installed list records only a.dll.
    ASSERT_TRUE(
        testsupport::WriteFileBytes(install / "codelist.txt", Line("\\a.dll", Md5Upper(old), 16)));
    const struct {
        const char* file;
        int opens;
    } cases[] = {{"a.dll", 1}, {"standalone.ini", 0}};
    for (const auto& c : cases) {
        testsupport::RecordingDisplay display;
        CUpdateRun run(&display, g_downloader);
        run.m_strInstallPath = install.path();
        std::string problem;
        // Each case gets its own workspace folder under the same temp dir.
        ASSERT_TRUE(run.m_workspace.Open(temp / ("lksupdate" + std::string(c.file)), &problem))
            << problem;
        run.m_list.text = list;
        run.m_list.found = true;
        EXPECT_EQ(OpensDuringPlanning(run, install / c.file), c.opens) << c.file;
        for (const RunItem& item : run.m_result.items) {
            const UpdateItem& entry = run.m_arrCodeList[item.entry];
            // Only the recorded-MD5 offer qualifies, so each a.dll item has one delta and each
            // standalone.ini item none.
            size_t offered = entry.path == "\\a.dll" ? 1 : 0;
            ASSERT_EQ(item.deltas.size(), offered) << entry.path;
        }
    }
}
#endif

}  // namespace
