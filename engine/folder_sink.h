// A response body into a file of a folder the run holds: the download client
// gets the open file, never a path, and makes no folder.
#pragma once

#include "net/body_sink.h"
#include "platform/folder.h"

#include <string>
#include <utility>

class CFolderFileSink : public IBodySink {
public:
    // With `keep`, the written file is not closed but handed to it at the
    // end, still open (read and write, no sharing), so that it is read and
    // removed through the handle that wrote it, with no second open.
    CFolderFileSink(const platform::Folder& folder, std::string name,
                    platform::File* keep = nullptr)
        : m_folder(folder), m_name(std::move(name)), m_keep(keep) {}
    bool Open() override {
        m_file.Close();
        if (m_keep) {
            m_keep->Close();  // an earlier body's file, which blocks replacing it
        }
        return m_folder.OpenFile(m_name,
                                 m_keep ? platform::File::Mode::CreateAlwaysReadBack
                                        : platform::File::Mode::CreateAlways,
                                 &m_file);
    }
    bool Write(const char* data, size_t size) override { return m_file.Write(data, size); }
    bool Close() override {
        if (!m_keep) {
            return m_file.Close();
        }
        *m_keep = std::move(m_file);
        return m_keep->IsOpen();
    }

private:
    const platform::Folder& m_folder;
    std::string m_name;
    platform::File* m_keep;
    platform::File m_file;
};
