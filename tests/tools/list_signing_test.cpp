// The publisher's keys and signatures checked by the updater's own verifier,
// and signed publications through Publish(). Interoperability with the
// minisign tool is checked by signing_test.py.
#include "engine/list/list_claims.h"
#include "engine/checks/minisign.h"
#include "platform/fs.h"
#include "publish_test_support.h"
#include "support/temp_dir.h"
#include "tools/publish/key_files.h"
#include "tools/publish/list_signer.h"
#include "tools/publish/publisher.h"
#include "tools/publish/secret_key.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// The decoded key line of a secret key file, and back.
std::vector<uint8_t> DecodeKeyLine(const std::string& file) {
    // The file is a comment line and then one base64 line; skipping past the first newline leaves
    // that line plus its trailing newline, which pop_back drops, so the file must end in exactly
    // one "\n".
    std::string line = file.substr(file.find('\n') + 1);
    line.pop_back();
    // 200 bytes is room for the 158-byte unencrypted blob that SecretKeyFileTest asserts;
    // sodium_base642bin stores the decoded length in size, and resize trims the buffer to it.
    std::vector<uint8_t> blob(200);
    size_t size = 0;
    EXPECT_EQ(sodium_base642bin(blob.data(), blob.size(), line.data(), line.size(), nullptr, &size,
                                nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    blob.resize(size);
    return blob;
}

// Inverse of DecodeKeyLine: wraps an edited blob in the same comment line and trailing newline, so
// LoadSecretKey sees a file shaped like one FormatSecretKey writes.
std::string EncodeKeyFile(const std::vector<uint8_t>& blob) {
    // sodium_base64_ENCODED_LEN counts the terminating NUL, so std::string(text.data()) stops
    // right at the end of the encoded text.
    std::vector<char> text(sodium_base64_ENCODED_LEN(blob.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(text.data(), text.size(), blob.data(), blob.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return "untrusted comment: minisign encrypted secret key\n" + std::string(text.data()) + "\n";
}

// Only keyId and key are compared.
void ExpectSameKey(const publish::SecretKey& a, const publish::SecretKey& b) {
    EXPECT_EQ(a.keyId, b.keyId);
    EXPECT_EQ(a.key, b.key);
}

// Signs with one generated key and checks the result with the verifier that clients use.
TEST(ListSigningTest, SignaturesPassTheUpdatersCheck) {
    publish::SecretKey key, other;
    MinisignPublicKey publicKey, otherPublic;
    publish::GenerateKey(&key, &publicKey);
    publish::GenerateKey(&other, &otherPublic);
    // PublicKeyOf derives the public half from the secret key alone and must match what
    // GenerateKey returned.
    EXPECT_EQ(publish::PublicKeyOf(key).key, publicKey.key);
    std::string data = "the list archive";
    std::string signature = publish::SignMinisign(key, data, "lksupdate version=V serial=3");
    std::string comment;
    // The signature's comment comes back through the out parameter verbatim.
    EXPECT_EQ(VerifyMinisignSignature(data, signature, {publicKey}, &comment), SignatureStatus::Ok);
    EXPECT_EQ(comment, "lksupdate version=V serial=3");
    // otherPublic is listed first, so the verifier must look past a key that does not match rather
    // than stop at the first entry.
    EXPECT_EQ(VerifyMinisignSignature(data, signature, {otherPublic, publicKey}, &comment),
              SignatureStatus::Ok);
    // A key set without the signer gives UnknownKey, not BadSignature; one extra byte of data with
    // the right key gives BadSignature.
    EXPECT_EQ(VerifyMinisignSignature(data, signature, {otherPublic}, &comment),
              SignatureStatus::UnknownKey);
    EXPECT_EQ(VerifyMinisignSignature(data + ".", signature, {publicKey}, &comment),
              SignatureStatus::BadSignature);
    // The public key file reads back as the same key.
    MinisignPublicKey read;
    // Formatting and parsing the public key file must keep both the key bytes and the key id.
    ASSERT_TRUE(ParseMinisignPublicKey(FormatMinisignPublicKey(publicKey), &read));
    EXPECT_EQ(read.key, publicKey.key);
    EXPECT_EQ(read.keyId, publicKey.keyId);
}

TEST(ListSigningTest, KeyFilesReadBack) {
    publish::SecretKey key;
    MinisignPublicKey publicKey;
    publish::GenerateKey(&key, &publicKey);

    // The unencrypted form takes an empty password, and SecretKeyNeedsPassword must say no, so a
    // caller would not prompt for one.
    std::string plain = publish::FormatSecretKey(key, false, "");
    EXPECT_FALSE(publish::SecretKeyNeedsPassword(plain));
    publish::SecretKey read;
    std::string error;
    ASSERT_TRUE(publish::LoadSecretKey(plain, "", &read, &error)) << error;
    ExpectSameKey(read, key);

    // Encrypted with minisign's scrypt limits: the one slow case.
    std::string encrypted = publish::FormatSecretKey(key, true, "pass word");
    EXPECT_TRUE(publish::SecretKeyNeedsPassword(encrypted));
    // A 40-character slice of the plain base64 line, starting 59 characters into it, covers
    // decoded bytes from about 44 to 74, which per the offsets below include the key id and the
    // start of the secret key; it must not appear in the encrypted file.
    EXPECT_EQ(encrypted.find(plain.substr(plain.find('\n') + 60, 40)), std::string::npos);
    publish::SecretKey decrypted;
    // A near-miss password must fail, and the error must name the password as the cause.
    EXPECT_FALSE(publish::LoadSecretKey(encrypted, "pass words", &decrypted, &error));
    EXPECT_NE(error.find("password"), std::string::npos) << error;
    // error still holds the earlier failure's text; success is judged by the return value alone.
    ASSERT_TRUE(publish::LoadSecretKey(encrypted, "pass word", &decrypted, &error)) << error;
    ExpectSameKey(decrypted, key);
}

// A named edit to the decoded key blob and the outcome expected after it; error is searched for as
// a substring, and an empty error string is found in any message, so accepted cases pass that
// check whatever the text.
struct KeyFileCase {
    const char* name;
    void (*change)(std::vector<uint8_t>* blob);
    bool ok;
    const char* error;  // part of the message when refused
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const KeyFileCase& c) { return os << c.name; }

// Offsets in the decoded unencrypted key: kdf at 2, limits at 38 and 46, the
// key id at 54, the secret key at 62, its checksum at 126.
const KeyFileCase kKeyFileCases[] = {
    {"as_written", [](std::vector<uint8_t>*) {}, true, ""},
    {"zero_checksum_as_minisign_0_11_writes",
     [](std::vector<uint8_t>* b) { std::fill(b->begin() + 126, b->end(), 0); }, true, ""},
    {"wrong_checksum", [](std::vector<uint8_t>* b) { (*b)[130] ^= 1; }, false, "checksum"},
    {"secret_key_changed", [](std::vector<uint8_t>* b) { (*b)[70] ^= 1; }, false, "checksum"},
    {"unknown_kdf", [](std::vector<uint8_t>* b) { (*b)[2] = 'X'; }, false, "no minisign"},
    {"unknown_algorithm", [](std::vector<uint8_t>* b) { (*b)[1] = 'D'; }, false, "no minisign"},
    {"unknown_checksum_algorithm", [](std::vector<uint8_t>* b) { (*b)[5] = '3'; }, false,
     "no minisign"},
    {"short", [](std::vector<uint8_t>* b) { b->pop_back(); }, false, "no minisign"},
    {"long", [](std::vector<uint8_t>* b) { b->push_back(0); }, false, "no minisign"},
    {"scrypt_beyond_minisign_limits",
     [](std::vector<uint8_t>* b) {
         (*b)[2] = 'S';
         (*b)[3] = 'c';
         (*b)[46 + 4] = 1;  // memlimit 4 GiB
     },
     false, "limits"},
};

class SecretKeyFileTest : public testing::TestWithParam<KeyFileCase> {};

// Every case starts from a freshly generated unencrypted key, decodes its key line, applies the
// case's edit, re-encodes it and loads it with an empty password.
TEST_P(SecretKeyFileTest, Reads) {
    publish::SecretKey key;
    MinisignPublicKey publicKey;
    publish::GenerateKey(&key, &publicKey);
    std::vector<uint8_t> blob = DecodeKeyLine(publish::FormatSecretKey(key, false, ""));
    // 158 bytes is the layout the edits assume: the checksum at 126 takes the last 32 bytes, which
    // is the range zero_checksum fills; checking the size first keeps the fixed offsets up to 130
    // inside the blob.
    ASSERT_EQ(blob.size(), 158u);
    GetParam().change(&blob);
    publish::SecretKey read;
    std::string error;
    // The return value must equal ok exactly, and refused cases must also carry their word in the
    // message.
    EXPECT_EQ(publish::LoadSecretKey(EncodeKeyFile(blob), "", &read, &error), GetParam().ok);
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    // read is compared only when loading succeeded; it must equal the generated key, also in the
    // zeroed-checksum case.
    if (GetParam().ok) {
        ExpectSameKey(read, key);
    }
}

// Each case's name becomes the test name suffix, which is why the names use only letters, digits
// and underscores as gtest requires.
INSTANTIATE_TEST_SUITE_P(ListSigningTest, SecretKeyFileTest, testing::ValuesIn(kKeyFileCases),
                         [](const testing::TestParamInfo<KeyFileCase>& param) {
                             return std::string(param.param.name);
                         });

// Five texts that are no key file: empty, a comment line with no key line, a public key file, a
// secret key file with its first byte cut off, and one byte over kMaxSecretKeyText.
TEST(ListSigningTest, TextsThatAreNoKeyFile) {
    publish::SecretKey key;
    MinisignPublicKey publicKey;
    publish::GenerateKey(&key, &publicKey);
    const std::string texts[] = {
        "",
        "untrusted comment: minisign encrypted secret key\n",
        FormatMinisignPublicKey(publicKey),
        publish::FormatSecretKey(key, false, "").substr(1),
        std::string(publish::kMaxSecretKeyText + 1, 'x'),
    };
    for (const std::string& text : texts) {
        publish::SecretKey read;
        std::string error;
        // SecretKeyNeedsPassword must also say no, so a caller would not ask for a password for
        // text that holds no key.
        EXPECT_FALSE(publish::SecretKeyNeedsPassword(text));
        EXPECT_FALSE(publish::LoadSecretKey(text, "", &read, &error)) << text;
    }
}

// A one-file release, a server root that does not exist yet, and signing settings that point at a
// freshly generated key with a fixed clock.
class SignedPublishTest : public testing::Test {
protected:
    void SetUp() override {
        m_release = m_dir / "rel";
        platform::CreateDir(m_release.c_str());
        publishtest::MakeReleaseFile(
            m_release, {"\\readme.txt", "text", publishtest::DosTime(2024, 1, 2, 3, 4, 6), false});
        m_root = m_dir / "srv";
        publish::GenerateKey(&m_key, &m_public);
        // m_signing keeps a pointer to m_key, so the key must outlive every Publish call; both are
        // fixture members and live equally long.
        m_signing.key = &m_key;
        // The fixed clock makes validUntil an exact number in ValidDaysSetTheEnd.
        m_signing.now = 1700000000;  // 2023-11-14T22:13:20Z
    }

    // Publishes and returns the served list's claims.
    ListClaims PublishSigned() {
        // Publishes, then checks the served archive's detached signature against the fixture's
        // public key.
        publish::PublishResult result;
        std::string error;
        EXPECT_TRUE(publish::Publish(m_release, m_root, "V", &result, &error, nullptr, &m_signing))
            << error;
        std::string comment;
        std::string signature = ReadFileBytes(m_root + "\\V\\codelist.txt.zip.minisig");
        EXPECT_EQ(VerifyMinisignSignatureOfFile(m_root + "\\V\\codelist.txt.zip", signature,
                                                {m_public}, &comment),
                  SignatureStatus::Ok);
        ListClaims claims;
        EXPECT_TRUE(ParseListClaims(comment, &claims)) << comment;
        // Parsing and formatting must give back the comment byte for byte, so the claims text has
        // a single accepted form.
        EXPECT_EQ(FormatListClaims(claims), comment);
        // The serial Publish reports is the one signed into the comment.
        EXPECT_EQ(result.serial, claims.serial);
        return claims;
    }

    TempDir m_dir;
    std::string m_release, m_root;
    publish::SecretKey m_key;
    MinisignPublicKey m_public;
    publish::ListSigning m_signing;
};

// The serial starts at 1 on an empty root and grows by one with each publication; a forced serial
// of 40 is used as given, and after the override is reset the next publication follows it with 41.
TEST_F(SignedPublishTest, SerialGrowsWithEveryPublication) {
    ListClaims first = PublishSigned();
    EXPECT_EQ(first.version, "V");
    EXPECT_EQ(first.serial, 1u);
    // Without validDays there is no validUntil claim.
    EXPECT_FALSE(first.validUntil.has_value());
    EXPECT_EQ(PublishSigned().serial, 2u);
    m_signing.serial = 40;
    EXPECT_EQ(PublishSigned().serial, 40u);
    m_signing.serial.reset();
    EXPECT_EQ(PublishSigned().serial, 41u);
}

TEST_F(SignedPublishTest, ValidDaysSetTheEnd) {
    m_signing.validDays = 30;
    ListClaims claims = PublishSigned();
    ASSERT_TRUE(claims.validUntil.has_value());
    // 30 days of 86400 seconds: 1700000000 + 2592000 = 1702592000.
    EXPECT_EQ(*claims.validUntil, 1700000000 + 30 * 86400);
    EXPECT_EQ(FormatUtcTime(*claims.validUntil), "2023-12-14T22:13:20Z");
}

// The next serial comes from the served signature: if its comment carries no serial, the
// publication must stop, point at the --serial option and leave that file as it is.
TEST_F(SignedPublishTest, AServedSignatureWithoutSerialStopsThePublication) {
    PublishSigned();
    std::string served = m_root + "\\V\\codelist.txt.zip.minisig";
    // The signed data is unrelated; the comment with a timestamp and no serial claim is what the
    // test relies on.
    std::string before = publish::SignMinisign(m_key, "x", "timestamp:1700000000");
    ASSERT_TRUE(platform::RemoveFile(served.c_str()));
    ASSERT_TRUE(testsupport::WriteFileBytes(served, before));
    publish::PublishResult result;
    std::string error;
    EXPECT_FALSE(publish::Publish(m_release, m_root, "V", &result, &error, nullptr, &m_signing));
    EXPECT_NE(error.find("--serial"), std::string::npos) << error;
    // The refused publication must not rewrite the served signature.
    EXPECT_EQ(ReadFileBytes(served), before);
}

// Without a ListSigning argument, Publish reports no serial and serves no signature file.
TEST_F(SignedPublishTest, UnsignedPublicationHasNoSignature) {
    publish::PublishResult result;
    std::string error;
    ASSERT_TRUE(publish::Publish(m_release, m_root, "V", &result, &error)) << error;
    EXPECT_FALSE(result.serial.has_value());
    EXPECT_FALSE(testsupport::FileExists(m_root + "\\V\\codelist.txt.zip.minisig"));
}

// WriteNewFile refuses a path that exists, reports "exists" and keeps the earlier contents, so an
// existing key file is never overwritten.
TEST(KeyFilesTest, NewFilesAreNeverReplaced) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(publish::WriteNewFile(dir / "a.key", "first", true, &error)) << error;
    EXPECT_FALSE(publish::WriteNewFile(dir / "a.key", "second", true, &error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(dir / "a.key"), "first");
}

#ifndef _WIN32
// With umask 0, the permission bits stat reports are exactly those WriteNewFile asks for: 0600
// when the third argument is true, 0644 otherwise.
TEST(KeyFilesTest, SecretFilesAreMadeForTheOwnerOnly) {
    TempDir dir;
    mode_t old = umask(0);  // so the mode comes from the creation alone
    std::string error;
    bool secretMade = publish::WriteNewFile(dir / "s.key", "secret", true, &error);
    bool publicMade = publish::WriteNewFile(dir / "p.pub", "public", false, &error);
    // The umask is restored before any assertion, so a failure cannot leave the process at umask 0
    // for later tests.
    umask(old);
    ASSERT_TRUE(secretMade && publicMade) << error;
    struct stat st;
    ASSERT_EQ(stat(platform::NativePath((dir / "s.key").c_str()).c_str(), &st), 0);
    // Masking with 0777 drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(platform::NativePath((dir / "p.pub").c_str()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
#endif

}  // namespace
