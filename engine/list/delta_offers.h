// The deltas the list offers for a file: the field "<DP ...>" of its line,
// after the other fields, one offer per base:
//   <DPbase-md5,size,sha-256;base-md5,size,sha-256>
// base-md5: the MD5 of the installed file the delta applies to (32 hex
// digits); size: the delta's bytes (decimal); sha-256: the delta's SHA-256
// (64 hex digits). The delta lies at layout::DeltaPath(path, base-md5).
// "<DP" is no prefix of another field's opener, nor is one of them a prefix
// of it, so readers that know only the other fields skip it whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DeltaOffer {
    std::string baseMd5;               // 32 hex digits, upper case
    uint64_t size = 0;                 // bytes of the delta, at least 1
    std::array<uint8_t, 32> sha256{};  // of the delta
};

constexpr char kDeltaOffersTag[] = "DP";
// More offers in one field are not read.
constexpr size_t kMaxDeltaOffers = 64;

// The well-formed offers of `line`'s DP field, in their order; a malformed
// offer (wrong digit count, a non-hex digit, a size of 0 or past 64 bits,
// another field count) is skipped, and so is an offer whose base MD5 starts
// with the same 8 digits as an earlier one's (both would name one file).
std::vector<DeltaOffer> ParseDeltaOffers(std::string_view line);

// The DP field for `offers` ("<DP...>", hex in upper case as in MD and SH);
// empty for none.
std::string FormatDeltaOffers(const std::vector<DeltaOffer>& offers);
