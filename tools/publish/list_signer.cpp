/*
 * Reads the served list's serial back from its signature, checks that a version name fits the
 * trusted comment, and signs a tree's list archive. Both signing paths format the claims and
 * require ParseListClaims to read them back, so a comment that could be written but not read is
 * refused before anything is signed.
 */
#include "tools/publish/list_signer.h"

#include "engine/list/server_layout.h"
#include "engine/list/list_claims.h"
#include "engine/checks/minisign.h"
#include "tools/publish/key_files.h"
#include "tools/publish/name_rules.h"
#include "tools/publish/publish_paths.h"

namespace publish {

bool ServedSerial(const std::string& versionFolder, std::optional<uint64_t>* serial,
                  std::string* error) {
    // Cleared first, so every false return and the absent-file return leave no stale serial.
    serial->reset();
    std::string path = JoinPath(versionFolder, layout::kListSignatureName);
    std::string text;
    bool missing = false;
    if (!ReadSmallFile(path, kMaxMinisignSignatureText, &text, error, &missing)) {
        // An absent signature counts as success with no serial; any other read failure is false,
        // with ReadSmallFile's message.
        return missing;
    }
    MinisignSignature signature;
    ListClaims claims;
    if (!ParseMinisignSignature(text, &signature) ||
        !ParseListClaims(signature.trustedComment, &claims)) {
        *error = "the served signature " + Printable(path) +
                 " holds no serial; give the next one with --serial";
        return false;
    }
    *serial = claims.serial;
    return true;
}

std::string VersionSigningRefusal(const std::string& version) {
    for (char c : version) {
        if (c == ' ') {
            return "holds a blank, which the signature's trusted comment cannot carry";
        }
        if (c < ' ' || c > '~') {
            return "holds the byte " + Printable(std::string(1, c)) +
                   ": the signature's trusted comment carries only printable ASCII";
        }
    }
    ListClaims claims;
    claims.version = version;
    // Trial claims with every field present: the largest serial and a valid-until of 36500 × 86400
    // × 2 = 6,307,200,000 seconds. With blanks and unprintable bytes ruled out above, a failed
    // read-back is put down to length.
    claims.serial = UINT64_MAX;
    claims.validUntil = static_cast<int64_t>(kMaxValidDays) * 86400 * 2;
    ListClaims readBack;
    if (!ParseListClaims(FormatListClaims(claims), &readBack)) {
        return "is too long for the signature's trusted comment (" +
               std::to_string(kMaxListClaimsText) + " bytes in all)";
    }
    return std::string();
}

bool SignListArchive(const std::string& treeDir, const std::string& version,
                     const ListSigning& signing, uint64_t serial, std::string* error) {
    ListClaims claims;
    claims.version = version;
    claims.serial = serial;
    if (signing.validDays > 0) {
        // The cast is needed because 36500 × 86400 = 3,153,600,000 is past the int range. With now
        // = 1,000,000 and 30 days, validUntil is 1,000,000 + 2,592,000 = 3,592,000; with 0 days it
        // stays unset.
        claims.validUntil = signing.now + static_cast<int64_t>(signing.validDays) * 86400;
    }
    std::string comment = FormatListClaims(claims);
    ListClaims readBack;
    // Checked before the archive is read, so a version the comment cannot carry leaves no
    // signature behind.
    if (!ParseListClaims(comment, &readBack)) {
        *error = "the version name \"" + Printable(version) +
                 "\" cannot be signed: " + VersionSigningRefusal(version);
        return false;
    }
    std::string archive;
    if (!ReadSmallFile(JoinPath(treeDir, layout::kListArchiveName), kMaxListArchive, &archive,
                       error)) {
        return false;
    }
    std::string signature = SignMinisign(*signing.key, archive, comment);
    return WriteNewFile(JoinPath(treeDir, layout::kListSignatureName), signature, false, error);
}

}  // namespace publish
