#include "engine/list/item_digest.h"

#include "engine/checks/hex_text.h"
#include "platform/codepage.h"

bool HasFullChecksum(const UpdateItem& item) { return IsHexDigits(item.checksum, 32); }

bool HasWellFormedSha256(const UpdateItem& item) {
    return item.sha256.empty() || IsHexDigits(item.sha256, 64);
}

bool HasSignedChecksums(const UpdateItem& item) {
    return IsHexDigits(item.checksum, 32) && (item.sha256.empty() || IsHexDigits(item.sha256, 64));
}

void CItemDigest::Update(const void* data, size_t size) {
    m_md5.Update(data, size);
    m_sha256.Update(data, size);
}

std::string CItemDigest::FinalMd5() { return platform::UpperLatin(DigestToHex(m_md5.Final())); }

std::string CItemDigest::FinalSha256() {
    return platform::UpperLatin(Sha256ToHex(m_sha256.Final()));
}

bool DigestMatchesItem(CItemDigest& digest, const UpdateItem& item) {
    bool md5Given = IsHexDigits(item.checksum, 32);
    bool sha256Given = !item.sha256.empty();
    bool sha256WellFormed = !sha256Given || IsHexDigits(item.sha256, 64);
    std::string md5 = digest.FinalMd5();
    std::string sha256 = digest.FinalSha256();
    if (md5Given && md5 != platform::UpperLatin(item.checksum)) {
        return false;
    }
    return !sha256Given || (sha256WellFormed && sha256 == platform::UpperLatin(item.sha256));
}
