/*
 * Builds a readable account of the run's last download: the URL last requested and, when a status
 * code was recorded, that code and its phrase.
 */
#include "engine/download_reason.h"

#include "engine/resumable_fetch.h"
#include "net/http_downloader.h"

std::string LastDownloadDetail(const CUpdateRun& run) {
    CHttpDownloader& client = run.Downloader();
    std::string text = UrlOf(run, client.LastPath());
    if (client.LastStatusCode() != 0) {
        std::string phrase = client.LastStatusPhrase();
        for (char& c : phrase) {
            // Where char is signed, bytes from 0x80 are negative and fail the first test, so they
            // become '?' too.
            if (c < 0x20 || c > 0x7E) {
                c = '?';
            }
        }
        text += ": HTTP " + std::to_string(client.LastStatusCode());
        if (!phrase.empty()) {
            text += " " + phrase;
        }
    }
    return text;
}
