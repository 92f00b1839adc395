// A response body into a file of a folder the run holds: the download client
// gets the open file, never a path, and makes no folder.
#pragma once

#include "net/body_sink.h"
#include "platform/folder.h"

#include <string>
#include <utility>

class CFolderFileSink : public IBodySink {
public:
    CFolderFileSink(const platform::Folder& folder, std::string name)
        : m_folder(folder), m_name(std::move(name)) {}
    // Holds no earlier bytes: only a body from its start is taken.
    bool Open(const BodyStart& start) override {
        m_file.Close();
        return start.offset == 0 &&
               m_folder.OpenFile(m_name, platform::File::Mode::CreateAlways, &m_file);
    }
    bool Write(const char* data, size_t size) override { return m_file.Write(data, size); }
    bool Close() override { return m_file.Close(); }

private:
    const platform::Folder& m_folder;
    std::string m_name;
    platform::File m_file;
};
