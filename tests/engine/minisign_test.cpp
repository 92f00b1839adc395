// Signatures made by the real minisign tool (make_minisign_fixture.py), as
// they are and changed in one place each.
#include "engine/checks/minisign.h"

#include "fixture_files.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Reads a whole fixture file from the folder given by LKS_MINISIGN_FIXTURE_DIR.
std::string Fixture(const std::string& name) {
    return testfixture::ReadAll(testfixture::Dir(LKS_MINISIGN_FIXTURE_DIR) + "/" + name);
}

// EXPECT rather than ASSERT records a failed parse but still returns a key, so the case goes on
// and fails at its own check.
MinisignPublicKey Key(const char* name) {
    MinisignPublicKey key;
    EXPECT_TRUE(ParseMinisignPublicKey(Fixture(std::string(name) + ".pub"), &key)) << name;
    return key;
}

// What a case changes before the check; every field starts as read from the
// fixture folder.
struct Inputs {
    std::string data;
    std::string signature;
    std::vector<MinisignPublicKey> trusted;
};

// Re-encodes the signature file after `change` edits its parsed fields.
template <typename Change>
void EditSignature(Inputs* in, Change change) {
    MinisignSignature signature;
    // An ASSERT failure here returns only from this helper, so Prepare still hands back the
    // unchanged signature.
    ASSERT_TRUE(ParseMinisignSignature(in->signature, &signature));
    change(&signature);
    in->signature = FormatMinisignSignature(signature);
}

// Sets byte `at` of the decoded signature line (line 2), e.g. its algorithm.
void SetSignatureLineByte(Inputs* in, size_t at, char value) {
    // Assumes LF line ends: the signature line runs from just after the first newline up to the
    // second.
    size_t begin = in->signature.find('\n') + 1;
    size_t end = in->signature.find('\n', begin);
    std::string line = in->signature.substr(begin, end - begin);
    // Laid out as two algorithm bytes, then the key id, then the signature. The decode must fill
    // it exactly, so a fixture with any other layout stops here.
    unsigned char blob[2 + kMinisignKeyIdSize + kMinisignSignatureSize];
    size_t size = 0;
    ASSERT_EQ(sodium_base642bin(blob, sizeof(blob), line.data(), line.size(), nullptr, &size,
                                nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(size, sizeof(blob));
    blob[at] = static_cast<unsigned char>(value);
    // sodium_base64_ENCODED_LEN counts the terminating NUL, and replace copies text only up to
    // that NUL.
    char text[sodium_base64_ENCODED_LEN(sizeof(blob), sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof(text), blob, sizeof(blob), sodium_base64_VARIANT_ORIGINAL);
    in->signature.replace(begin, end - begin, text);
}

struct VerifyCase {
    const char* name;
    const char* signature;  // fixture file
    const char* data;       // fixture file
    const char* keys;       // fixture key names, one letter each
    // A plain function pointer, so every change is either a captureless lambda or Unchanged.
    void (*change)(Inputs*);
    SignatureStatus expected;
    const char* comment;  // trusted comment on Ok; nullptr: comment.txt
};

std::ostream& operator<<(std::ostream& os, const VerifyCase& c) { return os << c.name; }

void Unchanged(Inputs*) {}

// Ok cases come first, then cases whose key, data or signed fields no longer fit, then files that
// must not parse. In minisign's format only the global signature covers the trusted comment, so
// changing that comment gives BadGlobalSignature rather than BadSignature. No signature covers the
// untrusted comment.
const VerifyCase kVerifyCases[] = {
    {"prehashed", "a.ED.minisig", "data.bin", "a", Unchanged, SignatureStatus::Ok, nullptr},
    {"legacy", "a.Ed.minisig", "data.bin", "a", Unchanged, SignatureStatus::Ok, nullptr},
    {"empty_data", "a.empty.minisig", "empty.bin", "a", Unchanged, SignatureStatus::Ok, nullptr},
    {"minisign_default_comment", "a.default.minisig", "data.bin", "a", Unchanged,
     SignatureStatus::Ok, "timestamp:"},
    {"second_of_two_trusted_keys", "b.ED.minisig", "data.bin", "ab", Unchanged, SignatureStatus::Ok,
     nullptr},
    {"first_of_two_trusted_keys", "a.ED.minisig", "data.bin", "ba", Unchanged, SignatureStatus::Ok,
     nullptr},
    {"crlf_line_ends", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         // Every LF becomes CR LF, the final one included.
         std::string text;
         for (char c : in->signature) {
             text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         }
         in->signature = text;
     },
     SignatureStatus::Ok, nullptr},
    {"no_last_line_end", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { in->signature.pop_back(); }, SignatureStatus::Ok, nullptr},

    {"other_key", "b.ED.minisig", "data.bin", "a", Unchanged, SignatureStatus::UnknownKey, ""},
    {"no_trusted_key", "a.ED.minisig", "data.bin", "", Unchanged, SignatureStatus::UnknownKey, ""},
    {"key_id_changed", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { EditSignature(in, [](MinisignSignature* s) { s->keyId[0] ^= 1; }); },
     SignatureStatus::UnknownKey, ""},
    {"same_id_other_key", "b.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         // The ids now match, so the key is found and the check reaches the signature itself,
         // which fails: a matching id does not make the key the signer's.
         in->trusted[0].keyId = Key("b").keyId;  // a's key under b's id
     },
     SignatureStatus::BadSignature, ""},
    {"data_byte_changed", "a.ED.minisig", "data.bin", "a", [](Inputs* in) { in->data[500] ^= 1; },
     SignatureStatus::BadSignature, ""},
    {"legacy_data_byte_changed", "a.Ed.minisig", "data.bin", "a",
     [](Inputs* in) { in->data[99999] ^= 0x80; }, SignatureStatus::BadSignature, ""},
    {"data_one_byte_longer", "a.ED.minisig", "data.bin", "a", [](Inputs* in) { in->data += 'x'; },
     SignatureStatus::BadSignature, ""},
    {"prehashed_read_as_legacy", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         // Changing the kind makes the check use the other message, the raw data for Legacy or its
         // BLAKE2b-512 hash for Prehashed, so the valid signature no longer fits.
         EditSignature(in, [](MinisignSignature* s) { s->kind = MinisignKind::Legacy; });
     },
     SignatureStatus::BadSignature, ""},
    {"legacy_read_as_prehashed", "a.Ed.minisig", "data.bin", "a",
     [](Inputs* in) {
         EditSignature(in, [](MinisignSignature* s) { s->kind = MinisignKind::Prehashed; });
     },
     SignatureStatus::BadSignature, ""},
    {"signature_byte_changed", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { EditSignature(in, [](MinisignSignature* s) { s->signature[10] ^= 4; }); },
     SignatureStatus::BadSignature, ""},
    {"trusted_comment_changed", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         EditSignature(in, [](MinisignSignature* s) {
             // A well-formed claims text that differs from the signed one still fails the global
             // signature.
             s->trustedComment = "lksupdate version=V1 serial=8 valid-until=2031-02-28T23:59:59Z";
         });
     },
     SignatureStatus::BadGlobalSignature, ""},
    {"trusted_comment_lengthened", "a.Ed.minisig", "data.bin", "a",
     [](Inputs* in) { EditSignature(in, [](MinisignSignature* s) { s->trustedComment += " "; }); },
     SignatureStatus::BadGlobalSignature, ""},
    {"global_signature_changed", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         // Byte 63 is the last byte of the global signature.
         EditSignature(in, [](MinisignSignature* s) { s->globalSignature[63] ^= 1; });
     },
     SignatureStatus::BadGlobalSignature, ""},
    {"untrusted_comment_changed", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         // No signature covers the untrusted comment, so the case stays Ok and the trusted comment
         // read back is still comment.txt's.
         EditSignature(in, [](MinisignSignature* s) { s->untrustedComment = "anything"; });
     },
     SignatureStatus::Ok, nullptr},

    {"empty_file", "a.ED.minisig", "data.bin", "a", [](Inputs* in) { in->signature.clear(); },
     SignatureStatus::Malformed, ""},
    {"three_lines", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         // rfind from size - 2 skips the final newline and finds the one before the last line, so
         // the erase removes the global signature line and leaves three lines.
         in->signature.erase(in->signature.rfind('\n', in->signature.size() - 2) + 1);
     },
     SignatureStatus::Malformed, ""},
    {"fifth_line", "a.ED.minisig", "data.bin", "a", [](Inputs* in) { in->signature += "x\n"; },
     SignatureStatus::Malformed, ""},
    {"blank_fifth_line", "a.ED.minisig", "data.bin", "a", [](Inputs* in) { in->signature += "\n"; },
     SignatureStatus::Malformed, ""},
    {"no_untrusted_prefix", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { in->signature.replace(0, 9, "distrusted"); }, SignatureStatus::Malformed, ""},
    {"no_trusted_prefix", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         // The search starts at 20, past the "trusted comment: " inside "untrusted comment: " at
         // offset 2, so it finds the third line's prefix.
         size_t at = in->signature.find("trusted comment: ", 20);
         // Same length, so only the prefix text differs.
         in->signature.replace(at, 17, "trusted-comment: ");
     },
     SignatureStatus::Malformed, ""},
    {"signature_line_not_base64", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { in->signature[in->signature.find('\n') + 5] = '*'; },
     SignatureStatus::Malformed, ""},
    {"signature_line_short", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         size_t line = in->signature.find('\n') + 1;
         // Far shorter than the algorithm, key id and signature together.
         in->signature.replace(line, in->signature.find('\n', line) - line, "RUQAAAAA");
     },
     SignatureStatus::Malformed, ""},
    {"global_line_missing_padding", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { in->signature.erase(in->signature.size() - 3, 2); },
     SignatureStatus::Malformed, ""},
    {"blank_after_global", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { in->signature.insert(in->signature.size() - 1, " "); },
     SignatureStatus::Malformed, ""},
    {"unknown_algorithm", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { SetSignatureLineByte(in, 1, 'E'); }, SignatureStatus::Malformed, ""},
    {"not_ed25519", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { SetSignatureLineByte(in, 0, 'e'); }, SignatureStatus::Malformed, ""},
    {"carriage_return_inside_line", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) { in->signature.insert(5, "\r"); }, SignatureStatus::Malformed, ""},
    {"too_long", "a.ED.minisig", "data.bin", "a",
     [](Inputs* in) {
         EditSignature(in, [](MinisignSignature* s) {
             // The untrusted comment alone is kMaxMinisignSignatureText long, so the formatted
             // file is over the limit whatever the other lines hold.
             s->untrustedComment = std::string(kMaxMinisignSignatureText, 'x');
         });
     },
     SignatureStatus::Malformed, ""},
};

// Among the malformed cases, erase(size - 3, 2) drops the two characters before the final newline,
// the "==" padding of the global signature's base64. SetSignatureLineByte at 1 turns the algorithm
// ED into EE, and at 0 turns its E into e. '*' is outside the base64 alphabet.
class VerifyMinisignTest : public testing::TestWithParam<VerifyCase> {};

// Loads the fixtures and the keys before applying the change, so a change can edit the trusted
// list as well as the data or the signature.
Inputs Prepare(const VerifyCase& c) {
    Inputs in;
    in.data = Fixture(c.data);
    in.signature = Fixture(c.signature);
    for (const char* k = c.keys; *k; ++k) {
        in.trusted.push_back(Key(std::string(1, *k).c_str()));
    }
    c.change(&in);
    return in;
}

TEST_P(VerifyMinisignTest, InMemory) {
    const VerifyCase& c = GetParam();
    Inputs in = Prepare(c);
    // The data is empty exactly when the case names empty.bin, so empty_data really checks a
    // signature over zero bytes.
    ASSERT_EQ(in.data.empty(), std::string(c.data) == "empty.bin");
    // Preset so the check must overwrite the comment on every outcome: with the signed comment on
    // Ok, and with an empty string on each failure the table lists.
    std::string comment = "left from before";
    EXPECT_EQ(
        SignatureStatusName(VerifyMinisignSignature(in.data, in.signature, in.trusted, &comment)),
        std::string(SignatureStatusName(c.expected)));
    if (c.comment == nullptr) {
        EXPECT_EQ(comment, Fixture("comment.txt"));
    } else {
        // For a non-null expectation only its prefix is compared, so "timestamp:" matches
        // minisign's default comment whatever the time. An empty expectation requires an empty
        // result.
        EXPECT_EQ(comment.substr(0, std::string(c.comment).size()), c.comment) << comment;
        EXPECT_EQ(comment.empty(), *c.comment == '\0') << comment;
    }
}

INSTANTIATE_TEST_SUITE_P(MinisignTest, VerifyMinisignTest, testing::ValuesIn(kVerifyCases),
                         [](const testing::TestParamInfo<VerifyCase>& param) {
                             return std::string(param.param.name);
                         });

// The file form must give the same status and comment as the in-memory form for both kinds. It
// must clear the comment when the data does not match, and report a missing file as Unreadable
// rather than as a bad signature.
TEST(MinisignTest, FileHelperReadsBothKinds) {
    std::string dir = testfixture::Dir(LKS_MINISIGN_FIXTURE_DIR);
    std::vector<MinisignPublicKey> trusted = {Key("a")};
    std::string comment;
    for (const char* sig : {"a.ED.minisig", "a.Ed.minisig"}) {
        EXPECT_EQ(VerifyMinisignSignatureOfFile(dir + "/data.bin", Fixture(sig), trusted, &comment),
                  SignatureStatus::Ok)
            << sig;
        EXPECT_EQ(comment, Fixture("comment.txt"));
        // The data of another signature.
        EXPECT_EQ(
            VerifyMinisignSignatureOfFile(dir + "/empty.bin", Fixture(sig), trusted, &comment),
            SignatureStatus::BadSignature)
            << sig;
        EXPECT_EQ(comment, "");
    }
    EXPECT_EQ(VerifyMinisignSignatureOfFile(dir + "/missing.bin", Fixture("a.ED.minisig"), trusted,
                                            &comment),
              SignatureStatus::Unreadable);
}

// Parsing and then formatting must give back the fixture's exact bytes, so the formatter follows
// minisign's own layout.
TEST(MinisignTest, KeyAndSignatureFilesWriteBackAsMinisignWroteThem) {
    for (const char* name : {"a", "b"}) {
        std::string text = Fixture(std::string(name) + ".pub");
        MinisignPublicKey key;
        ASSERT_TRUE(ParseMinisignPublicKey(text, &key));
        EXPECT_EQ(FormatMinisignPublicKey(key), text);
        // The id that minisign puts into the key's comment.
        EXPECT_NE(text.find("minisign public key " + MinisignKeyIdHex(key.keyId) + "\n"),
                  std::string::npos)
            << text;
    }
    for (const char* name : {"a.ED.minisig", "a.Ed.minisig", "a.default.minisig"}) {
        std::string text = Fixture(name);
        MinisignSignature signature;
        ASSERT_TRUE(ParseMinisignSignature(text, &signature)) << name;
        EXPECT_EQ(FormatMinisignSignature(signature), text) << name;
    }
}

TEST(MinisignTest, PublicKeyForms) {
    std::string file = Fixture("a.pub");
    ASSERT_FALSE(file.empty());
    // The key's base64 line alone: the text after the comment line, with the final newline removed
    // by pop_back.
    std::string line = file.substr(file.find('\n') + 1);
    line.pop_back();
    MinisignPublicKey fromFile, key;
    ASSERT_TRUE(ParseMinisignPublicKey(file, &fromFile));
    struct Form {
        std::string text;
        bool ok;
    };
    // A key parses bare, or with LF or CR LF, or after any comment that has the untrusted prefix.
    // It is refused when empty, without that prefix, given twice, cut short, lengthened, or past
    // kMaxMinisignKeyText.
    const Form forms[] = {
        {line, true},
        {line + "\n", true},
        {line + "\r\n", true},
        {"untrusted comment: another text\n" + line + "\n", true},
        {"", false},
        {"\n", false},
        {"comment without the prefix\n" + line + "\n", false},
        {file + file, false},
        {line.substr(0, line.size() - 4), false},
        {line + "AAAA", false},
        {"RWU" + line.substr(3), false},  // "Ee": no Ed25519 key
        {std::string(kMaxMinisignKeyText, ' ') + "\n" + line, false},
    };
    for (const Form& form : forms) {
        EXPECT_EQ(ParseMinisignPublicKey(form.text, &key), form.ok) << form.text;
        if (form.ok) {
            EXPECT_EQ(key.key, fromFile.key);
            EXPECT_EQ(key.keyId, fromFile.keyId);
        }
    }
}

TEST(MinisignTest, KeyIdIsPrintedHighByteFirst) {
    struct Case {
        MinisignKeyId id;
        const char* hex;
    };
    // The eight bytes are printed last byte first, then the leading zeros are dropped. So 01 02 00
    // … 00 reads 0000000000000201 and prints as 201, and all zeros keep a single 0.
    const Case cases[] = {
        {{0x23, 0x00, 0x63, 0x68, 0x07, 0x53, 0x23, 0xab}, "AB23530768630023"},
        // minisign drops leading zeros, a nibble or whole bytes of them.
        {{0xe9, 0xa6, 0xc5, 0x4c, 0x56, 0x1b, 0xd8, 0x0b}, "BD81B564CC5A6E9"},
        {{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "201"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MinisignKeyIdHex(c.id), c.hex);
    }
}

TEST(MinisignTest, CommentsWithLineEndsAreNotWritten) {
    MinisignSignature signature;
    ASSERT_TRUE(ParseMinisignSignature(Fixture("a.ED.minisig"), &signature));
    signature.trustedComment = "two\nlines";
    // An empty result, not a file with an extra line, marks a comment that cannot be written.
    EXPECT_EQ(FormatMinisignSignature(signature), "");
}

}  // namespace
