/*
 * Checks which source SettleRequest takes each setting from. Every parameterised case sets the
 * registry's Path to one temporary folder and its Version to R. It writes standalone.ini into that
 * folder, into a second folder or into both. It may also pass the second folder as install, and
 * c.lan and V as host and version. The case holds the expected values and their SettingSource. Two
 * more tests cover UPDATEROOT in the stored file and a registry without Path.
 */
#include "app/run_request.h"

#include "support/scoped_registry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Which folder's standalone.ini says what, and which options are given; the
// registry's Path is the folder `stored`, its Version "R".
struct RequestCase {
    const char* name;
    const char* storedIni;  // beside the registry's Path; nullptr: none
    const char* givenIni;   // in the folder --install names; nullptr: none
    bool giveInstall;
    bool giveHostAndVersion;
    const char* host;
    SettingSource hostSource;
    const char* version;
    SettingSource versionSource;
    SettingSource installSource;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

// In GivenFoldersIniDecides the given file sets only UPDATEHOST, so the host is b.lan. The version
// falls back to the registry's R, not the stored file's W. With no file in the given folder, the
// host falls back to kDefaultUpdateHost, not a.lan.
const RequestCase kCases[] = {
    {"RegistryOnly", nullptr, nullptr, false, false, kDefaultUpdateHost, SettingSource::BuiltIn,
     "R", SettingSource::Registry, SettingSource::Registry},
    {"StoredIniDecides", "UPDATEHOST=a.lan\nWINVERSION=W\n", nullptr, false, false, "a.lan",
     SettingSource::SettingsFile, "W", SettingSource::SettingsFile, SettingSource::Registry},
    // The installation the option names brings its own settings file: the
    // one beside the registry's Path says nothing about it.
    {"GivenFoldersIniDecides", "UPDATEHOST=a.lan\nWINVERSION=W\n", "UPDATEHOST=b.lan\n", true,
     false, "b.lan", SettingSource::SettingsFile, "R", SettingSource::Registry,
     SettingSource::Option},
    {"GivenFolderWithoutIni", "UPDATEHOST=a.lan\n", nullptr, true, false, kDefaultUpdateHost,
     SettingSource::BuiltIn, "R", SettingSource::Registry, SettingSource::Option},
    {"OptionsOverEverything", "UPDATEHOST=a.lan\nWINVERSION=W\n", "UPDATEHOST=b.lan\n", true, true,
     "c.lan", SettingSource::Option, "V", SettingSource::Option, SettingSource::Option},
};

class RunRequestTest : public ::testing::TestWithParam<RequestCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_registry.SetText(testsupport::kSuiteKey, "Path", m_stored.path()));
        ASSERT_TRUE(m_registry.SetText(testsupport::kSuiteKey, "Version", "R"));
    }

    testsupport::ScopedRegistry m_registry;
    testsupport::TempDir m_stored;
    testsupport::TempDir m_given;
};

TEST_P(RunRequestTest, EachSettingNamesWhereItCameFrom) {
    const RequestCase& c = GetParam();
    if (c.storedIni) {
        ASSERT_TRUE(testsupport::WriteFileBytes(m_stored / "standalone.ini", c.storedIni));
    }
    if (c.givenIni) {
        ASSERT_TRUE(testsupport::WriteFileBytes(m_given / "standalone.ini", c.givenIni));
    }
    RequestOverrides overrides;
    if (c.giveInstall) {
        overrides.install = m_given.path();
    }
    if (c.giveHostAndVersion) {
        overrides.host = "c.lan";
        overrides.version = "V";
    }
    RunRequest request = SettleRequest(overrides);
    ASSERT_TRUE(request.haveInstall);
    EXPECT_EQ(request.install.value, c.giveInstall ? m_given.path() : m_stored.path());
    EXPECT_EQ(request.install.source, c.installSource);
    EXPECT_EQ(request.host.value, c.host);
    EXPECT_EQ(request.host.source, c.hostSource);
    EXPECT_EQ(request.version.value, c.version);
    EXPECT_EQ(request.version.source, c.versionSource);
    // No case sets a port, so its source is always expected to be BuiltIn; temp is expected at
    // DefaultTempDir.
    EXPECT_EQ(request.port.source, SettingSource::BuiltIn);
    EXPECT_EQ(request.temp.value, DefaultTempDir());
}

// Test names come from each case's name, so those names must stay unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RunRequestTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RunRequestStoredTest, UpdateRootOfTheStoredIniMovesTheInstallation) {
    testsupport::ScopedRegistry registry;
    testsupport::TempDir stored;
    ASSERT_TRUE(registry.SetText(testsupport::kSuiteKey, "Path", stored.path()));
    // UPDATEROOT in the stored file replaces the registry's Path as the installation. With no
    // Version in this registry, the version is expected to be empty.
    ASSERT_TRUE(testsupport::WriteFileBytes(stored / "standalone.ini", "UPDATEROOT=d:\\suite\n"));
    RunRequest request = SettleRequest(RequestOverrides());
    EXPECT_EQ(request.install.value, "d:\\suite");
    EXPECT_EQ(request.install.source, SettingSource::SettingsFile);
    EXPECT_EQ(request.version.value, "");
}

TEST(RunRequestStoredTest, NoInstallationWithoutPathOrOption) {
    testsupport::ScopedRegistry registry;
    // With no Path in the registry and no install option, there is no installation to settle on.
    EXPECT_FALSE(SettleRequest(RequestOverrides()).haveInstall);
}

}  // namespace
