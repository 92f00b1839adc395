// A response body into a file of a folder the run holds: the download client
// gets the open file, never a path, and makes no folder.
#pragma once

#include "net/body_sink.h"
#include "platform/folder.h"

#include <string>

class CFolderFileSink : public IBodySink {
public:
    CFolderFileSink(const platform::Folder& folder, std::string name)
        : m_folder(folder), m_name(std::move(name)) {}
    bool Open() override {
        m_file.Close();
        return m_folder.OpenFile(m_name, platform::File::Mode::CreateAlways, &m_file);
    }
    bool Write(const char* data, size_t size) override { return m_file.Write(data, size); }
    bool Close() override { return m_file.Close(); }

private:
    const platform::Folder& m_folder;
    std::string m_name;
    platform::File m_file;
};
