// RunUpdate against a hand-written download client: what the worker asks
// of its client, and in which order, and how one failed download shows.
#include "engine/update_texts.h"
#include "engine/update_worker.h"
#include "net/http_downloader.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "tools/publish/archive_writer.h"
#include "tools/publish/list_writer.h"
#include "support/recording_display.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <stdio.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Plan = std::vector<std::pair<std::string, std::string>>;

// 2024-01-01 00:00 as DOS date << 16 | time: a time every file system takes.
constexpr uint32_t kDosTime = ((2024 - 1980) << 9 | 1 << 5 | 1) << 16;

// Serves server paths from archives on disk; the paths in `m_failing` fail.
class FakeDownloader : public CHttpDownloader {
public:
    bool Init(const char*, int, platform::NotifyTarget) override { return true; }
    void PlanDownloads(const Plan& downloads) override {
        plans.push_back(downloads);
        calls.push_back("plan");
    }
    bool DownloadTo(IBodySink& sink, const char* serverPath, ResumePoint*) override {
        calls.push_back(serverPath);
        if (beforeServing) {
            beforeServing(serverPath);
        }
        auto found = served.find(serverPath);
        if (found == served.end() || failing.count(serverPath)) {
            return false;
        }
        std::string body = testsupport::ReadFileBytes(found->second);
        return sink.Open(BodyStart()) && sink.Write(body.data(), body.size()) && sink.Close();
    }

    std::map<std::string, std::string> served;  // server path -> archive
    std::set<std::string> failing;
    std::vector<Plan> plans;
    std::vector<std::string> calls;
    std::function<void(const std::string& serverPath)> beforeServing;
};

class WorkerWithFakeDownloaderTest : public ::testing::Test {
protected:
    // Publishes `name` with `bytes` as the list path "\<name>" and its archive.
    publish::ListEntry Publish(const std::string& name, const std::string& bytes) {
        std::string source = m_dir / ("release\\" + name);
        platform::CreateParentFolders(source);
        EXPECT_TRUE(testsupport::WriteFileBytes(source, bytes));
        std::string archive = source + ".zip";
        publish::ArchiveEntry entry;
        entry.name = name;
        entry.attributes = publish::kEntryArchive;
        entry.dosTime = kDosTime;
        publish::StoredFile stored;
        std::string error;
        EXPECT_TRUE(publish::WriteFileArchive(archive, source, entry, &stored, &error)) << error;
        m_fake.served["V\\" + name + ".zip"] = archive;
        return {"\\" + name, stored.md5, stored.size};
    }

    void PublishList(const std::vector<publish::ListEntry>& entries) {
        std::string list = m_dir / "release\\codelist.txt";
        std::string error;
        ASSERT_TRUE(publish::WriteCodeList(list, entries, &error)) << error;
        publish::ArchiveEntry entry;
        entry.name = "codelist.txt";
        entry.attributes = publish::kEntryArchive;
        entry.dosTime = kDosTime;
        publish::StoredFile stored;
        ASSERT_TRUE(publish::WriteFileArchive(list + ".zip", list, entry, &stored, &error))
            << error;
        m_fake.served["V/codelist.txt.zip"] = list + ".zip";
    }

    // The run installs version "V" into "install", working in "lksupdate".
    void AimAtTheRelease(CUpdateRun& run) {
        run.m_strInstallPath = m_dir / "install";
        run.m_strTempDir = m_dir / "lksupdate";
        run.m_strVersion = "V";
        run.m_strHost = "127.0.0.1";
    }

    testsupport::TempDir m_dir;
    FakeDownloader m_fake;
};

TEST_F(WorkerWithFakeDownloaderTest, PlansOnceThenAsksForEachItemInOrder) {
    std::vector<publish::ListEntry> entries = {
        Publish("a.dll", "first"), Publish("b.dll", "second"), Publish("c.dll", "third")};
    PublishList(entries);
    m_fake.failing.insert("V\\b.dll.zip");
    ASSERT_TRUE(platform::CreateDir((m_dir / "install").c_str()));

    testsupport::RecordingDisplay display;
    CUpdateRun run(&display, m_fake);
    AimAtTheRelease(run);
    UpdateOutcome outcome = UpdateOutcome::Completed;
    // The worker lowers its own thread's priority: not the test's.
    std::thread worker(
        [&] { outcome = RunUpdate(run, [](const char*, const char*) { return false; }); });
    worker.join();

    EXPECT_EQ(outcome, UpdateOutcome::DownloadErrors);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"V/codelist.txt.zip", "plan", "V\\a.dll.zip",
                                                      "V\\b.dll.zip", "V\\c.dll.zip"}));
    ASSERT_EQ(m_fake.plans.size(), 1u);
    Plan expected;
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
        expected.emplace_back("\\" + std::string(name) + ".zip",
                              "V\\" + std::string(name) + ".zip");
    }
    EXPECT_EQ(m_fake.plans[0], expected);
    std::vector<testsupport::Row> rows = display.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].status, kTextDone);
    EXPECT_EQ(rows[1].status, kTextFailed);
    EXPECT_EQ(rows[2].status, kTextDone);
    EXPECT_EQ(display.statusTexts().back(), kTextErrors);
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir / "lksupdate\\c.dll"), "third");
}

// The run's result tells each item's verdict and why it failed, whatever
// the rows showed; a later run installs what the first one left fetched.
TEST_F(WorkerWithFakeDownloaderTest, TheResultTellsWhatBecameOfEachItem) {
    std::vector<publish::ListEntry> entries = {
        Publish("a.dll", "first"), Publish("b.dll", "second"), Publish("c.dll", "third"),
        Publish("d.dll", "fourth")};
    PublishList(entries);
    m_fake.failing.insert("V\\b.dll.zip");
    std::string honestC = m_fake.served["V\\c.dll.zip"];
    m_fake.served["V\\c.dll.zip"] = m_fake.served["V\\a.dll.zip"];  // another file's archive
    ASSERT_TRUE(platform::CreateDir((m_dir / "install").c_str()));
    ASSERT_TRUE(platform::CreateDir((m_dir / "lksupdate").c_str()));
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir / "lksupdate\\d.dll", "fourth"));

    auto runOnce = [&](UpdateOutcome expected) {
        testsupport::RecordingDisplay display;
        CUpdateRun run(&display, m_fake);
        AimAtTheRelease(run);
        std::thread worker([&] { RunUpdate(run, [](const char*, const char*) { return true; }); });
        worker.join();
        EXPECT_EQ(run.m_result.outcome, expected);
        std::vector<std::pair<std::string, ItemVerdict>> verdicts;
        for (const RunItem& item : run.m_result.items) {
            verdicts.emplace_back(run.m_arrCodeList[item.entry].path, item.verdict);
            EXPECT_EQ(IsFailure(item.verdict), item.reason != nullptr)
                << run.m_arrCodeList[item.entry].path;
        }
        return verdicts;
    };
    using V = ItemVerdict;
    EXPECT_EQ(runOnce(UpdateOutcome::DownloadErrors),
              (std::vector<std::pair<std::string, ItemVerdict>>{{"\\a.dll", V::Fetched},
                                                                {"\\b.dll", V::DownloadFailed},
                                                                {"\\c.dll", V::Rejected},
                                                                {"\\d.dll", V::FetchedEarlier}}));
    EXPECT_FALSE(platform::GetAttributes((m_dir / "install\\a.dll").c_str()).exists);

    m_fake.failing.clear();
    m_fake.served["V\\c.dll.zip"] = honestC;
    EXPECT_EQ(runOnce(UpdateOutcome::Completed),
              (std::vector<std::pair<std::string, ItemVerdict>>{{"\\a.dll", V::Installed},
                                                                {"\\b.dll", V::Installed},
                                                                {"\\c.dll", V::Installed},
                                                                {"\\d.dll", V::Installed}}));
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir / "install\\c.dll"), "third");
}

// Archives are unpacked on a helper while the next ones are fetched: each
// verdict stays with its item, wherever in the run it falls and however
// late it is settled. An archive that came through a proxy and does not
// unpack is asked for once more, whatever was fetched meanwhile.
TEST_F(WorkerWithFakeDownloaderTest, VerdictsStayWithTheirItemsWhileLaterOnesAreFetched) {
    constexpr int kItems = 24;  // more than wait to be unpacked at once
    std::vector<publish::ListEntry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < kItems; ++i) {
        char name[16];
        snprintf(name, sizeof name, "f%02d.dll", i);
        names.push_back(name);
        // Some large enough that their digests go aside.
        entries.push_back(Publish(name, std::string(i % 5 == 0 ? 300000 : 10 + i, 'a' + i % 26)));
    }
    PublishList(entries);
    auto path = [](const std::string& name) { return "V\\" + name + ".zip"; };
    m_fake.failing = {path(names[3]), path(names[15])};
    m_fake.served[path(names[5])] = m_fake.served[path(names[0])];  // another file's, every time
    std::string honest12 = m_fake.served[path(names[12])];
    m_fake.served[path(names[12])] = m_fake.served[path(names[1])];  // a stale copy, the first time
    int asked12 = 0;
    m_fake.beforeServing = [&](const std::string& serverPath) {
        if (serverPath == path(names[12]) && ++asked12 == 2) {
            m_fake.served[serverPath] = honest12;
        }
    };
    ASSERT_TRUE(platform::CreateDir((m_dir / "install").c_str()));

    testsupport::RecordingDisplay display;
    CUpdateRun run(&display, m_fake);
    AimAtTheRelease(run);
    run.m_proxy = ProxyServer{"127.0.0.1", 3128, "", ""};  // what comes may come out of a cache
    std::thread worker([&] { RunUpdate(run, [](const char*, const char*) { return true; }); });
    worker.join();

    EXPECT_EQ(run.m_result.outcome, UpdateOutcome::DownloadErrors);
    std::vector<testsupport::Row> rows = display.rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kItems));
    ASSERT_EQ(run.m_result.items.size(), static_cast<size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
        const RunItem& item = run.m_result.items[static_cast<size_t>(i)];
        SCOPED_TRACE(names[static_cast<size_t>(i)]);
        ASSERT_EQ(run.m_arrCodeList[item.entry].path, "\\" + names[static_cast<size_t>(i)]);
        ItemVerdict verdict = i == 3 || i == 15 ? ItemVerdict::DownloadFailed
                              : i == 5          ? ItemVerdict::Rejected
                                                : ItemVerdict::Fetched;
        EXPECT_EQ(item.verdict, verdict);
        const char* shown = i == 3 || i == 15 ? kTextFailed
                            : i == 5          ? kTextUnpackFailed
                                              : kTextDone;
        EXPECT_EQ(rows[static_cast<size_t>(item.row)].status, shown);
        if (verdict == ItemVerdict::Fetched) {
            EXPECT_EQ(
                testsupport::ReadFileBytes(m_dir / ("lksupdate\\" + names[static_cast<size_t>(i)])),
                std::string(i % 5 == 0 ? 300000 : 10 + i, 'a' + i % 26));
        }
    }
    EXPECT_EQ(asked12, 2);
    // Each item asked for in the order of the list; the two that did not
    // unpack once more, past the caches.
    std::vector<std::string> once;
    for (const std::string& call : m_fake.calls) {
        if (std::find(once.begin(), once.end(), call) == once.end()) {
            once.push_back(call);
        }
    }
    ASSERT_EQ(once.size(), static_cast<size_t>(kItems) + 2);
    for (int i = 0; i < kItems; ++i) {
        EXPECT_EQ(once[static_cast<size_t>(i) + 2], path(names[static_cast<size_t>(i)]));
    }
    EXPECT_EQ(m_fake.calls.size(), once.size() + 2);
}

#ifdef __linux__
// Another user who may rename the folder above the temporary folder swaps it,
// after the run checked it, for a folder of their own holding a list and a
// file of their choosing: at the moment the list arrives, and again when the
// first and the second item do, so that their folder stands at the temporary
// folder's name while the run installs. The run goes on in the folder it
// holds and installs the release; nothing of the other folder is read,
// written or removed.
TEST_F(WorkerWithFakeDownloaderTest, ASwapOfTheTemporaryFolderAfterItsCheckChangesNothing) {
    std::vector<publish::ListEntry> entries = {Publish("a.dll", "honest a"),
                                               Publish("b.dll", "honest b")};
    PublishList(entries);
    std::string install = m_dir / "install";
    ASSERT_TRUE(platform::CreateDir(install.c_str()));
    std::string temp = m_dir / "lksupdate";
    std::string theirs = m_dir / "theirs";
    ASSERT_TRUE(platform::CreateDir(theirs.c_str()));
    const std::map<std::string, std::string> planted = {
        {"codelist.txt", "<FN\\evil.dll><MD0123456789ABCDEF0123456789ABCDEF><SZ4>\r\n"},
        {"a.dll", "planted"},
        {"b.dll", "planted"},
        {"evil.dll", "evil"}};
    for (const auto& [name, bytes] : planted) {
        ASSERT_TRUE(testsupport::WriteFileBytes(theirs + "\\" + name, bytes));
    }
    int swaps = 0;
    m_fake.beforeServing = [&](const std::string& serverPath) {
        if (serverPath == "V/codelist.txt.zip" || serverPath == "V\\a.dll.zip" ||
            serverPath == "V\\b.dll.zip") {
            ASSERT_EQ(renameat2(AT_FDCWD, platform::NativePath(temp.c_str()).c_str(), AT_FDCWD,
                                platform::NativePath(theirs.c_str()).c_str(), RENAME_EXCHANGE),
                      0);
            ++swaps;
        }
    };

    testsupport::RecordingDisplay display;
    CUpdateRun run(&display, m_fake);
    run.m_strInstallPath = install;
    run.m_strTempDir = temp;
    run.m_strVersion = "V";
    run.m_strHost = "127.0.0.1";
    UpdateOutcome outcome = UpdateOutcome::ListNotFound;
    std::thread worker(
        [&] { outcome = RunUpdate(run, [](const char*, const char*) { return true; }); });
    worker.join();

    EXPECT_EQ(swaps, 3);
    EXPECT_EQ(outcome, UpdateOutcome::Completed);
    EXPECT_EQ(testsupport::ReadFileBytes(install + "\\a.dll"), "honest a");
    EXPECT_EQ(testsupport::ReadFileBytes(install + "\\b.dll"), "honest b");
    EXPECT_FALSE(testsupport::FileExists(install + "\\evil.dll"));
    // After three swaps their folder has the temporary folder's name, as they left it.
    for (const auto& [name, bytes] : planted) {
        EXPECT_EQ(testsupport::ReadFileBytes(temp + "\\" + name), bytes) << name;
    }
    std::vector<platform::DirEntry> left;
    ASSERT_TRUE(platform::ListDir(temp.c_str(), &left));
    EXPECT_EQ(left.size(), planted.size());
}
#endif

}  // namespace
