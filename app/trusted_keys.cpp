/*
 * Collects minisign public keys: the generated built-in lines first, then the key files the caller
 * names, appended to the same vector.
 */
#include "app/trusted_keys.h"

#include <cstdio>

#include "trusted_keys.inc"  // kTrustedKeyLines: one base64 key line each, generated

std::vector<MinisignPublicKey> BuiltInTrustedKeys() {
    std::vector<MinisignPublicKey> keys;
    for (const char* line : kTrustedKeyLines) {
        MinisignPublicKey key;
        // Empty lines and lines that do not parse are skipped.
        if (line[0] && ParseMinisignPublicKey(line, &key)) {
            keys.push_back(key);
        }
    }
    return keys;
}

bool ReadTrustedKeyFiles(const std::vector<std::string>& files,
                         std::vector<MinisignPublicKey>* keys, std::string* error) {
    for (const std::string& name : files) {
        std::string text;
        MinisignPublicKey key;
        FILE* file = fopen(name.c_str(), "rb");
        if (file) {
            // One byte beyond kMaxMinisignKeyText is read, so longer text reaches the parser over
            // the limit instead of cut to fit.
            char buffer[kMaxMinisignKeyText + 1];
            size_t got = fread(buffer, 1, sizeof buffer, file);
            fclose(file);
            text.assign(buffer, got);
        }
        if (!file || !ParseMinisignPublicKey(text, &key)) {
            *error = "not a minisign public key file: " + name;
            // Keys from earlier files stay in keys; a file that cannot be opened gets the same
            // message.
            return false;
        }
        keys->push_back(key);
    }
    return true;
}
