/*
 * Computes the MD5 and SHA-256 of an entry's bytes as they stream past, then judges them against
 * the entry's listed sums. Update digests the first bytes itself. Once more than kInPlaceBytes
 * would have passed, or Expect announced a stream of at least kAsideFrom, the rest goes to
 * m_aside, whose callback runs the same Digest. When the helper cannot start, digesting stays in
 * place for the rest of the stream. FinalMd5 and FinalSha256 first wait for the helper through
 * CatchUp, so no fed byte is missing from the hashes they finish.
 */
#include "engine/list/item_digest.h"

#include "engine/checks/hex_text.h"

bool HasFullChecksum(const UpdateItem& item) { return IsHexDigits(item.checksum, 32); }

bool HasSignedChecksums(const UpdateItem& item) {
    return IsHexDigits(item.checksum, 32) && (item.sha256.empty() || IsHexDigits(item.sha256, 64));
}

// A present SHA-256 wins even when malformed: DigestMatchesItem then finds it not well formed and
// refuses the bytes, rather than falling back to the MD5.
ItemSums StrongestSumOf(const UpdateItem& item) {
    if (!item.sha256.empty()) {
        return ItemSums::Sha256;
    }
    return HasFullChecksum(item) ? ItemSums::Md5 : ItemSums::None;
}

CItemDigest::CItemDigest(Digesting digesting, ItemSums sums)
    : m_sums(sums),
      m_inPlaceOnly(digesting == Digesting::InPlace),
      m_aside([this](const char* data, size_t size) { Digest(data, size); }) {}

void CItemDigest::Digest(const void* data, size_t size) {
    if (MakesMd5()) {
        m_md5.Update(data, size);
    }
    if (MakesSha256()) {
        m_sha256.Update(data, size);
    }
}

void CItemDigest::Expect(uint64_t size) {
    // Only before any byte was digested in place: a hint that comes later leaves the handover to
    // Update's threshold. Example: Expect(200 KiB) at the start, 200 KiB ≥ 128 KiB, so the helper
    // gets every byte.
    if (m_sums != ItemSums::None && !m_aside.Running() && !m_inPlaceOnly && m_inPlace == 0 &&
        size >= kAsideFrom) {
        m_inPlaceOnly = !m_aside.Start();
    }
}

void CItemDigest::Update(const void* data, size_t size) {
    if (m_sums == ItemSums::None) {
        return;
    }
    // Example: with 200 KiB already digested, a 64 KiB block gives 264 KiB > 256 KiB, so the
    // helper starts and takes this block. The earlier bytes are already in the hashes, so the
    // order is kept.
    if (!m_aside.Running() && !m_inPlaceOnly && m_inPlace + size > kInPlaceBytes) {
        m_inPlaceOnly = !m_aside.Start();  // no helper to be had
    }
    if (m_aside.Running()) {
        m_aside.Feed(static_cast<const char*>(data), size);
        return;
    }
    Digest(data, size);
    m_inPlace += size;
}

void CItemDigest::CatchUp() {
    m_aside.Finish();
    // FinalMd5 and FinalSha256 each call this, so either may come first.
    m_inPlace = 0;
}

std::string CItemDigest::FinalMd5() {
    CatchUp();
    if (!MakesMd5()) {
        return std::string();
    }
    CMD5::Digest digest = m_md5.Final();
    return UpperHex(digest.data(), digest.size());
}

std::string CItemDigest::FinalSha256() {
    CatchUp();
    if (!MakesSha256()) {
        return std::string();
    }
    CSha256::Digest digest = m_sha256.Final();
    return UpperHex(digest.data(), digest.size());
}

bool DigestMatchesItem(CItemDigest& digest, const UpdateItem& item) {
    bool md5Given = IsHexDigits(item.checksum, 32);
    bool sha256Given = !item.sha256.empty();
    bool sha256WellFormed = !sha256Given || IsHexDigits(item.sha256, 64);
    bool md5Made = digest.MakesMd5();
    bool sha256Made = digest.MakesSha256();
    std::string md5 = digest.FinalMd5();
    std::string sha256 = digest.FinalSha256();
    // A listed SHA-256 must have been made, be 64 hex digits and equal the computed one.
    if (sha256Given && !(sha256Made && sha256WellFormed && SameHexText(sha256, item.sha256))) {
        return false;
    }
    // The MD5 alone decides only where no SHA-256 is given.
    if (md5Given && (md5Made ? !SameHexText(md5, item.checksum) : !sha256Given)) {
        return false;
    }
    return true;
}
