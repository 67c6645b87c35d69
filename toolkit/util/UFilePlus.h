// Whole-file reading and writing of byte strings. Files are written
// atomically (a private temporary file in the same directory, synced, then
// renamed over the target), created with mode 0600 in directories made with
// mode 0700, and never through a symbolic link at the last path component.
#pragma once
#include "ByteString.h"

class UFilePlus {
public:
    UFilePlus() {}
    virtual ~UFilePlus() {}

    // out := the whole file; 0, 1 empty path, 2 can't be opened or read,
    // 3 empty file, 4 no memory. out unchanged on failure.
    static int load(const char* path, B514Q::ByteString& out);
    // True when path names an existing file or directory.
    static bool isExist(const char* path);

    // Writes data as the file's whole content, creating missing directories.
    // 0; 1 empty path; 2 a directory can't be created or the path is longer
    // than 511 characters; 4 no directory part to create; 5 the file can't be
    // created or replaced (also: a symbolic link at the target); 6 the write
    // failed. On failure an existing file keeps its old content.
    static int save(const char* path, const B514Q::ByteString& data);
    static int save(const char* path, const unsigned char* p, int n);
    static int save(const char* path, const char* text);

    // 0; 1 from can't be loaded; 2 to can't be saved.
    static int fileCopy(const char* from, const char* to);

    // Adds data with an optional separator at the end (where 0: separator
    // then data) or the front (where 1: data then separator) of the file.
    // 0; 1 bad where (or null/empty char* data); 2 nothing to write; 3 a new
    // file can't be made; 4 the file can't be opened or appended to (or no
    // memory); 5 the file can't be rewritten with the block in front.
    static int append(const char* path, const B514Q::ByteString& data, const B514Q::ByteString& separator,
                      int where);
    static int append(const char* path, const char* data, const char* separator, int where);
    static int append(const char* path, const B514Q::ByteString& data, const char* separator, int where);
    static int append(const char* path, const char* data, const B514Q::ByteString& separator, int where);
};
