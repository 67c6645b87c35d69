// CaPubsFolder: the files of the certificate path cache, "cache/CaPubs" under
// the work directory. The two folders are reached one at a time, each opened
// relative to the one above it without following a link, and used only when
// each is a real folder of this process's user that neither the group nor
// others can write: no other user can then place a link, a FIFO or a file
// there, nor take a file away. Files are opened relative to that folder's
// handle, never through a link, and only regular files are read. Anything
// else leaves the cache unused: a read finds nothing, a write and a drop do
// nothing. A missing folder is made (0700) only to write.
#pragma once
#include "ByteString.h"

class CaPubsFolder {
public:
    // The largest cache file read; a larger one counts as absent.
    static const long kMaxFile = 64 * 1024;

    // forWriting: missing folders are made.
    CaPubsFolder(const char* workDir, bool forWriting);
    ~CaPubsFolder();
    CaPubsFolder(const CaPubsFolder&) = delete;
    CaPubsFolder& operator=(const CaPubsFolder&) = delete;

    bool usable() const { return m_fd >= 0; }

    // The whole file "<name>.cpb": true when it was read and holds bytes.
    bool load(const B514Q::ByteString& name, B514Q::ByteString* out) const;
    // Replaces "<name>.cpb" with data as a whole (a new file renamed over it).
    bool save(const B514Q::ByteString& name, const B514Q::ByteString& data) const;
    // Removes "<name>.cpb".
    void drop(const B514Q::ByteString& name) const;

    // A name may become a file name only when it names no other folder.
    static bool usableName(const B514Q::ByteString& name);

private:
    int m_fd;
};
