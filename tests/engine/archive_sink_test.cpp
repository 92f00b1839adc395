// An item's archive as the fetch writes it: what stays of a cut body for a
// later run, and which parts a later run takes over.
#include "engine/archive_sink.h"

#include "platform/folder.h"
#include "platform/fs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kUrl[] = "http://upd.larkspan.cn:80/V/big.dll.zip";
constexpr char kETag[] = "\"5f3a\"";
constexpr uint64_t kTotal = kKeepPartFrom + 1000;

class ArchiveSinkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Open(m_dir.path().c_str())); }

    bool Exists(const std::string& name) { return m_folder.Look(name).exists; }
    std::string Bytes(const std::string& name) { return testsupport::ReadFileBytes(m_dir / name); }

    // A first run that got `held` bytes of a resumable body of kTotal bytes.
    void LeaveAPart(uint64_t held) {
        CArchiveSink sink(m_folder, "big.dll.zip", kUrl);
        BodyStart start;
        start.total = kTotal;
        start.validator = kETag;
        ASSERT_TRUE(sink.Open(start));
        std::string bytes(static_cast<size_t>(held), 'a');
        ASSERT_TRUE(sink.Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(sink.Close());
        ResumePoint point;
        point.held = held;
        point.total = kTotal;
        point.validator = kETag;
        sink.Leave(point);
    }

    testsupport::TempDir m_dir;
    platform::Folder m_folder;
};

TEST_F(ArchiveSinkTest, ALargeResumableBodyIsKeptAsAPartWithItsFacts) {
    LeaveAPart(5000);
    EXPECT_FALSE(Exists("big.dll.zip"));
    EXPECT_EQ(Bytes("big.dll.zip.part"), std::string(5000, 'a'));
    EXPECT_EQ(Bytes("big.dll.zip.resume"), std::string("lksupdate partial 1\n") + kUrl + "\n" +
                                               kETag + "\n" + std::to_string(kTotal) + "\n");

    // The next run goes on from it, and the whole body takes the archive's name.
    ASSERT_TRUE(CArchiveSink::PartLeftIn(m_folder, "big.dll.zip"));
    CArchiveSink sink(m_folder, "big.dll.zip", kUrl);
    ResumePoint point = sink.TakeOverPart(kTotal);
    EXPECT_EQ(point.held, 5000u);
    EXPECT_EQ(point.total, kTotal);
    EXPECT_EQ(point.validator, kETag);
    BodyStart rest;
    rest.offset = 5000;
    rest.total = kTotal;
    rest.validator = kETag;
    ASSERT_TRUE(sink.Open(rest));
    std::string more(static_cast<size_t>(kTotal - 5000), 'b');
    ASSERT_TRUE(sink.Write(more.data(), more.size()));
    ASSERT_TRUE(sink.Close());
    EXPECT_TRUE(sink.Pieced());
    platform::File archive;
    ASSERT_TRUE(sink.Finish(&archive));
    char first = 0;
    ASSERT_TRUE(archive.Seek(0, SEEK_SET));
    EXPECT_EQ(archive.Read(&first, 1), 1);
    EXPECT_EQ(first, 'a');
    archive.Close();
    EXPECT_EQ(Bytes("big.dll.zip"), std::string(5000, 'a') + more);
    EXPECT_FALSE(Exists("big.dll.zip.part"));
    EXPECT_FALSE(Exists("big.dll.zip.resume"));
}

// A part is taken over only when its facts hold for this very body; any
// other is removed, and the body comes from its start.
TEST_F(ArchiveSinkTest, APartWhoseFactsDoNotHoldIsRemoved) {
    const std::string goodFacts = std::string("lksupdate partial 1\n") + kUrl + "\n" + kETag +
                                  "\n" + std::to_string(kTotal) + "\n";
    const struct {
        const char* name;
        std::string facts;
        uint64_t held;
        const char* url;
        uint64_t limit;
    } cases[] = {
        {"another URL", goodFacts, 5000, "http://other:80/V/big.dll.zip", kTotal},
        {"more than the bound allows", goodFacts, 5000, kUrl, kTotal - 1},
        {"nothing held", goodFacts, 0, kUrl, kTotal},
        {"all of it held", goodFacts, kTotal, kUrl, kTotal},
        {"facts of another format", "lksupdate partial 2\n" + goodFacts.substr(20), 5000, kUrl,
         kTotal},
        {"facts cut short", goodFacts.substr(0, goodFacts.size() - 3), 5000, kUrl, kTotal},
        {"a control byte in the validator",
         std::string("lksupdate partial 1\n") + kUrl + "\n\"a\rb\"\n" + std::to_string(kTotal) +
             "\n",
         5000, kUrl, kTotal},
        {"a length that is no number",
         std::string("lksupdate partial 1\n") + kUrl + "\n" + kETag + "\n12x\n", 5000, kUrl,
         kTotal},
        {"facts too long to be ours", goodFacts + std::string(4000, 'x'), 5000, kUrl, kTotal},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(m_dir / "big.dll.zip.resume", c.facts));
        ASSERT_TRUE(testsupport::WriteFileBytes(m_dir / "big.dll.zip.part",
                                                std::string(static_cast<size_t>(c.held), 'a')));
        CArchiveSink sink(m_folder, "big.dll.zip", c.url);
        ResumePoint point = sink.TakeOverPart(c.limit);
        EXPECT_EQ(point.held, 0u) << c.name;
        EXPECT_FALSE(Exists("big.dll.zip.part")) << c.name;
        EXPECT_FALSE(Exists("big.dll.zip.resume")) << c.name;
    }
    // Facts without their part.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir / "big.dll.zip.resume", goodFacts));
    CArchiveSink sink(m_folder, "big.dll.zip", kUrl);
    EXPECT_EQ(sink.TakeOverPart(kTotal).held, 0u);
    EXPECT_FALSE(Exists("big.dll.zip.resume"));
}

// What is not worth keeping, or cannot be resumed, is written under the
// archive's name at once, and leaves no part behind.
TEST_F(ArchiveSinkTest, OtherBodiesGoUnderTheArchivesName) {
    const struct {
        const char* name;
        uint64_t total;
        const char* validator;
    } cases[] = {
        {"small", kKeepPartFrom - 1, kETag},
        {"no validator", kTotal, ""},
        {"no length", 0, kETag},
    };
    for (const auto& c : cases) {
        CArchiveSink sink(m_folder, "a.zip", kUrl);
        BodyStart start;
        start.total = c.total;
        start.validator = c.validator;
        ASSERT_TRUE(sink.Open(start)) << c.name;
        ASSERT_TRUE(sink.Write("zip", 3));
        EXPECT_TRUE(Exists("a.zip")) << c.name;
        EXPECT_FALSE(Exists("a.zip.part")) << c.name;
        EXPECT_FALSE(Exists("a.zip.resume")) << c.name;
        ResumePoint point;
        point.held = 3;
        point.total = c.total;
        point.validator = c.validator;
        sink.Leave(point);
        EXPECT_FALSE(CArchiveSink::PartLeftIn(m_folder, "a.zip")) << c.name;
    }
}

// A body that starts over (a 200 to a range request) drops what was held;
// a part the server cannot resume is not left for the next run.
TEST_F(ArchiveSinkTest, StartingOverDropsTheHeldBytes) {
    LeaveAPart(5000);
    CArchiveSink sink(m_folder, "big.dll.zip", kUrl);
    ASSERT_EQ(sink.TakeOverPart(kTotal).held, 5000u);
    BodyStart fresh;
    fresh.total = 10;
    ASSERT_TRUE(sink.Open(fresh));
    ASSERT_TRUE(sink.Write("0123456789", 10));
    EXPECT_FALSE(sink.Pieced());
    EXPECT_FALSE(Exists("big.dll.zip.part"));
    EXPECT_FALSE(Exists("big.dll.zip.resume"));
    platform::File archive;
    ASSERT_TRUE(sink.Finish(&archive));
    archive.Close();
    EXPECT_EQ(Bytes("big.dll.zip"), "0123456789");

    // A cut part whose point says it cannot be resumed goes.
    CArchiveSink cut(m_folder, "c.zip", kUrl);
    BodyStart start;
    start.total = kTotal;
    start.validator = kETag;
    ASSERT_TRUE(cut.Open(start));
    ASSERT_TRUE(cut.Write("abc", 3));
    cut.Leave(ResumePoint());
    EXPECT_FALSE(Exists("c.zip.part"));
    EXPECT_FALSE(Exists("c.zip.resume"));
}

}  // namespace
