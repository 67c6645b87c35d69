// CStorePath: paths of the disk store built from certificate texts. A text
// (a CN, O or a whole subject DN) becomes one path component: separators,
// NUL and control characters are replaced, and "." and ".." are refused. A
// composed path is accepted only when it lies under the store root and no
// existing directory on the way below the root is a symbolic link.
#pragma once
#include <cstddef>

class CStorePath {
public:
    // text as one component into out (size bytes); false when the result is
    // empty, "." or "..", or does not fit.
    static bool Component(const char* text, char* out, size_t size);
    // True when path is root followed by "/" and components none of which is
    // empty, "." or "..", and no existing level below root is a link.
    static bool Inside(const char* root, const char* path);
};
