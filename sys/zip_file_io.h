// minizip's file functions over a file that is already open: an archive is
// read through the handle it was fetched and checked on, never opened again
// by a name someone could have changed meanwhile.
#pragma once

#include "platform/fs.h"

#include <ioapi.h>

// Functions whose every stream is `file`; the file stays open when minizip
// closes the archive (its owner closes it).
zlib_filefunc64_def FileFunctionsOver(platform::File* file);
