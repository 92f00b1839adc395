#include "sys/zip_file_io.h"

#include <ioapi.h>

#include <cstdio>

namespace {

platform::File* FileOf(voidpf stream) { return static_cast<platform::File*>(stream); }

voidpf ZCALLBACK OpenHeld(voidpf opaque, const void*, int) {
    platform::File* file = FileOf(opaque);
    return file->Seek(0, SEEK_SET) ? opaque : nullptr;
}

// Whole reads: minizip takes a short count for the end of the file.
uLong ZCALLBACK ReadHeld(voidpf, voidpf stream, void* buffer, uLong size) {
    char* to = static_cast<char*>(buffer);
    uLong done = 0;
    while (done < size) {
        long got = FileOf(stream)->Read(to + done, size - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<uLong>(got);
    }
    return done;
}

uLong ZCALLBACK WriteRefused(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellHeld(voidpf, voidpf stream) {
    int64_t at = 0;
    return FileOf(stream)->Seek(0, SEEK_CUR, &at) ? static_cast<ZPOS64_T>(at)
                                                  : static_cast<ZPOS64_T>(-1);
}

long ZCALLBACK SeekHeld(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                 : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                    : SEEK_SET;
    if (offset > static_cast<ZPOS64_T>(INT64_MAX)) {
        return -1;
    }
    return FileOf(stream)->Seek(static_cast<int64_t>(offset), whence) ? 0 : -1;
}

int ZCALLBACK KeepOpen(voidpf, voidpf) { return 0; }

int ZCALLBACK NoError(voidpf, voidpf) { return 0; }

}  // namespace

void SetFileFunctionsOver(platform::File* file, zlib_filefunc64_def_s* out) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenHeld;
    functions.zread_file = ReadHeld;
    functions.zwrite_file = WriteRefused;
    functions.ztell64_file = TellHeld;
    functions.zseek64_file = SeekHeld;
    functions.zclose_file = KeepOpen;
    functions.zerror_file = NoError;
    functions.opaque = file;
    *out = functions;
}
