// The root certificates every certificate check of the library trusts, as
// Base64 texts of their DER encoding, in the order they are added.
#pragma once
#include <string>
#include <vector>

class QXXMLRootCerts {
public:
    // The Base64 texts the next check adds (the built-in ones unless a test
    // replaced them).
    static std::vector<std::string> current();
    // The built-in texts.
    static const std::vector<std::string>& builtIn();

    // Test seam: the roots of the following checks; an empty list restores
    // the built-in ones. Not exported from the shared library.
    static void replaceForTesting(const std::vector<std::string>& base64Roots);
};
