// minizip's file functions over a file that is already open: an archive is
// read through the handle it was fetched and checked on, never opened again
// by a name someone could have changed meanwhile.
#pragma once

#include "platform/fs.h"

// minizip's zlib_filefunc64_def, from ioapi.h (a dependency of sys/ alone).
struct zlib_filefunc64_def_s;

// Fills `functions` so that their every stream is `file`; the file stays
// open when minizip closes the archive (its owner closes it).
void SetFileFunctionsOver(platform::File* file, zlib_filefunc64_def_s* functions);
