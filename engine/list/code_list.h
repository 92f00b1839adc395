// The update list "codelist.txt": one entry per line, each entry up to five
// fields "<FN path>", "<MD checksum>", "<SZ size>", "<ZZ number>" and
// "<SH sha-256>" in any order. The publisher writes "SH" after the first four,
// and after it the delta offers "<DP ...>" (engine/delta_offers.h), so readers
// that know only the first four skip both as text outside their fields.
// Reading never fails on content: what a line lacks reads as an empty text or 0.
#pragma once

#include "engine/list/update_item.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The value of the field `tag` in `line`: the text between "<" + tag and the
// next ">", blanks around it dropped. Empty when the field or its ">" is missing.
std::string GetTagValue(std::string line, std::string tag);

// Leading whitespace, an optional sign and the decimal digits up to the first
// other character, as atoi reads them; no digits read 0. A value beyond 32 bits
// saturates at INT32_MAX / INT32_MIN (what the Windows runtime's atoi returns),
// so a hostile list cannot make it overflow.
int32_t ReadNumber(std::string_view text);

// Splits `path` at its last "\" that stands as a character of its own (a GBK
// trail byte 0x5C is no separator). Without one, `fileName` is the whole path.
void SplitPath(std::string_view path, std::string* folder, std::string* fileName);

// The longest list line (terminator aside) the client reads as an entry; a
// longer line reads as a line without fields. The publisher keeps every line
// within it, dropping delta offers (the DP field) first.
constexpr size_t kListLineLimit = 4096;

// The entry of one line (without its terminator).
UpdateItem ParseUpdateItem(const std::string& line);

// A list of more entries than this is damaged: twenty times a large suite,
// and what the planning keeps of a list this long stays well inside a
// 32-bit process (a list of 3.5 million short lines fits the size bounds).
constexpr int kMaxListEntries = 200000;
// What a list may hold in bytes: a 100,000-entry list is about 10 MiB.
constexpr uint64_t kMaxListBytes = 64ull << 20;

// The number of lines of the list file at `path`, counted up to `stopAfter`
// (no line past it is read); 0 when it cannot be opened.
int CountLines(const std::string& path, int stopAfter = INT_MAX);
