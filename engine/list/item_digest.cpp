#include "engine/list/item_digest.h"

#include "engine/checks/hex_text.h"

bool HasFullChecksum(const UpdateItem& item) { return IsHexDigits(item.checksum, 32); }

bool HasSignedChecksums(const UpdateItem& item) {
    return IsHexDigits(item.checksum, 32) && (item.sha256.empty() || IsHexDigits(item.sha256, 64));
}

void CItemDigest::Update(const void* data, size_t size) {
    m_md5.Update(data, size);
    m_sha256.Update(data, size);
}

std::string CItemDigest::FinalMd5() {
    CMD5::Digest digest = m_md5.Final();
    return UpperHex(digest.data(), digest.size());
}

std::string CItemDigest::FinalSha256() {
    CSha256::Digest digest = m_sha256.Final();
    return UpperHex(digest.data(), digest.size());
}

bool DigestMatchesItem(CItemDigest& digest, const UpdateItem& item) {
    bool md5Given = IsHexDigits(item.checksum, 32);
    bool sha256Given = !item.sha256.empty();
    bool sha256WellFormed = !sha256Given || IsHexDigits(item.sha256, 64);
    std::string md5 = digest.FinalMd5();
    std::string sha256 = digest.FinalSha256();
    if (md5Given && !SameHexText(md5, item.checksum)) {
        return false;
    }
    return !sha256Given || (sha256WellFormed && SameHexText(sha256, item.sha256));
}
