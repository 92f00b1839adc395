// The checksums of one list entry's file, computed over its bytes as they
// pass on their way somewhere (unpacked, copied, mirrored), so that what is
// checked is exactly what was written.
#pragma once

#include "engine/checks/md5.h"
#include "engine/checks/sha256.h"
#include "engine/checks/stream_aside.h"
#include "engine/list/update_item.h"

#include <cstddef>
#include <string>

// True when the entry's MD5 is given in full: 32 hexadecimal digits.
bool HasFullChecksum(const UpdateItem& item);
// The checksums an entry of a signed list must carry: a full MD5, and no
// SHA-256 or one of 64 hexadecimal digits.
bool HasSignedChecksums(const UpdateItem& item);

// Which digests of a file's bytes are made: both, to check a file the first
// time; the strongest its entry gives, to check the same bytes again where
// they are installed; none, for a check that reads the file itself.
enum class ItemSums { Both, Md5, Sha256, None };

// The one sum that decides whether bytes are an entry's file: its SHA-256
// when it gives one (a malformed one matches nothing), else its MD5 when
// given in full, else none (the entry is not checked).
ItemSums StrongestSumOf(const UpdateItem& item);

// The digests `sums` names of a file's bytes. The first bytes are digested
// in place (most files end there); past them, the digests are made on a
// helper thread, beside the caller.
class CItemDigest {
public:
    // Where the bytes past the first kInPlaceBytes are digested: on a
    // helper thread, or (for a caller that is itself a helper) in place.
    enum class Digesting { AsideWhenLong, InPlace };
    explicit CItemDigest(Digesting digesting = Digesting::AsideWhenLong,
                         ItemSums sums = ItemSums::Both);
    CItemDigest(const CItemDigest&) = delete;
    CItemDigest& operator=(const CItemDigest&) = delete;

    // Says how long the stream is to be (a hint, from a header or a file's
    // size): a long one goes to the helper from its first byte.
    void Expect(uint64_t size);
    void Update(const void* data, size_t size);
    // Finishes the digest: the MD5 as 32 upper-case hex digits (empty when
    // not made).
    std::string FinalMd5();
    // Finishes the digest: the SHA-256 as 64 upper-case hex digits (empty
    // when not made).
    std::string FinalSha256();
    bool MakesMd5() const { return m_sums == ItemSums::Both || m_sums == ItemSums::Md5; }
    bool MakesSha256() const { return m_sums == ItemSums::Both || m_sums == ItemSums::Sha256; }

    // Bytes digested in place before the helper takes over, and the least
    // a stream expected whole goes to it for.
    static constexpr uint64_t kInPlaceBytes = 256 * 1024;
    static constexpr uint64_t kAsideFrom = 128 * 1024;

private:
    // Waits for the helper, if it took over, to have digested everything.
    void CatchUp();
    void Digest(const void* data, size_t size);

    ItemSums m_sums;
    CMD5 m_md5;  // the helper's alone while it runs
    CSha256 m_sha256;
    uint64_t m_inPlace = 0;
    bool m_inPlaceOnly = false;
    CStreamAside m_aside;
};

// How an entry's listed checksums judge the bytes that went through `digest`
// (finished here): its MD5 when it gives one in full, its SHA-256 when it
// gives one (a malformed one matches nothing), each as far as `digest` made
// it; the strongest the entry gives must have been made. An entry with
// neither is not checked: true.
bool DigestMatchesItem(CItemDigest& digest, const UpdateItem& item);
