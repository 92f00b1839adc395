/*
 * Reads and writes the DP field: its text splits on ';' into offers, and each offer splits on ','
 * into base MD5, size and SHA-256. Parsing keeps well-formed, unrepeated offers up to the cap;
 * formatting joins them with the same separators.
 */
#include "engine/list/delta_offers.h"

#include "engine/list/code_list.h"
#include "engine/checks/hex_text.h"
#include "engine/list/server_layout.h"
#include "platform/codepage.h"
#include "platform/decimal_text.h"

namespace {

// A delta's size: digits (at most 20), above zero.
bool ReadSize(std::string_view text, uint64_t* size) {
    std::optional<uint64_t> value =
        text.size() <= 20 ? platform::ParseDecimal(text, UINT64_MAX) : std::nullopt;
    if (!value) {
        return false;
    }
    *size = *value;
    // The value is stored even when 0; the false return then rejects the offer.
    return *value > 0;
}

// Splits `text` at `separator`; an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // At npos, substr runs to the end; "a;;b" gives "a", "" and "b", and the empty part then
        // fails ParseOffer.
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

bool ParseOffer(std::string_view text, DeltaOffer* offer) {
    // A part with more or fewer than two commas fails the count of three.
    std::vector<std::string_view> fields = Split(text, ',');
    if (fields.size() != 3 || !IsHexDigits(fields[0], 32) || !ReadSize(fields[1], &offer->size) ||
        !ReadHexBytes(fields[2], offer->sha256.data(), offer->sha256.size())) {
        return false;
    }
    offer->baseMd5.clear();
    // Lower-case letters are raised, so "0a1f…" is kept as "0A1F…", the form FormatDeltaOffers
    // writes back.
    for (char c : fields[0]) {
        offer->baseMd5 += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    }
    return true;
}

}  // namespace

std::vector<DeltaOffer> ParseDeltaOffers(std::string_view line) {
    std::vector<DeltaOffer> offers;
    std::string value = GetTagValue(std::string(line), kDeltaOffersTag);
    if (value.empty()) {
        return offers;
    }
    for (std::string_view part : Split(value, ';')) {
        // The cap counts kept offers, so skipped ones do not use it up; parts past it are not
        // parsed.
        if (offers.size() == kMaxDeltaOffers) {
            break;
        }
        DeltaOffer offer;
        if (!ParseOffer(part, &offer)) {
            continue;
        }
        bool repeated = false;
        for (const auto& known : offers) {
            // The same first digits name the same delta file.
            repeated = repeated || known.baseMd5.compare(0, layout::kDeltaTagDigits, offer.baseMd5,
                                                         0, layout::kDeltaTagDigits) == 0;
        }
        if (!repeated) {
            offers.push_back(std::move(offer));
        }
    }
    return offers;
}

std::string FormatDeltaOffers(const std::vector<DeltaOffer>& offers) {
    if (offers.empty()) {
        return std::string();
    }
    std::string field = std::string("<") + kDeltaOffersTag;
    for (size_t i = 0; i < offers.size(); ++i) {
        if (i > 0) {
            field += ';';
        }
        // The size goes out in decimal via std::to_string, the form ReadSize reads back.
        field += offers[i].baseMd5 + "," + std::to_string(offers[i].size) + "," +
                 UpperHex(offers[i].sha256.data(), offers[i].sha256.size());
    }
    return field + ">";
}
