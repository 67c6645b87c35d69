/*
 * Holds the trusted roots as Base64 text and hands them out as copies. A replacement list, once
 * set, stands in for the whole built-in list; the two are not merged. A mutex guards the
 * replacement, so a caller's copy stays the same while another thread swaps the list.
 */
#include "QXXMLRootCerts.h"

#include <memory>
#include <mutex>

namespace {

// KISA RootCA 4 (serial 1, 2010-07-12 to 2030-07-12, sha256WithRSAEncryption).
const char kKisaRootCA4[] =
    "MIIDdTCCAl2gAwIBAgIBATANBgkqhkiG9w0BAQsFADBkMQswCQYDVQQGEwJLUjENMAsGA1UECgwE"
    "S0lTQTEuMCwGA1UECwwlS29yZWEgQ2VydGlmaWNhdGlvbiBBdXRob3JpdHkgQ2VudHJhbDEWMBQG"
    "A1UEAwwNS0lTQSBSb290Q0EgNDAeFw0xMDA3MTIwOTI2MjFaFw0zMDA3MTIwOTI2MjFaMGQxCzAJ"
    "BgNVBAYTAktSMQ0wCwYDVQQKDARLSVNBMS4wLAYDVQQLDCVLb3JlYSBDZXJ0aWZpY2F0aW9uIEF1"
    "dGhvcml0eSBDZW50cmFsMRYwFAYDVQQDDA1LSVNBIFJvb3RDQSA0MIIBIjANBgkqhkiG9w0BAQEF"
    "AAOCAQ8AMIIBCgKCAQEAxepOYmiYpxFdu6SCSVgMCrAgswLbRSYg/+0tah/CjIHMn2Ja506fpsyf"
    "hyN/pX4nfEFXhQsVtTaGNAkB+/cfrPOaupueh4pbwZc7KYo4maUtK7tDj3F6iuxaa7jwAWW2/FKY"
    "0jQfBkVV9V+jfPVDJokEFGNn63zYiLcIQBaoPcQ/mJ8PKR+gGBhgUFxIWKQvi+5croilzcu+Igm/"
    "nv93uqdBUCroBo3ttTo+IfUHuj13nOO8VbABGRA53JPV4V3iDQBG3WPgSVjak/AQf7MP8F7HyGr4"
    "2/oFI8Lb+O9W4MWGMamyYkidxGBdrcb61qcjQQnDNWrbFsOrmKwJYv28MwIDAQABozIwMDAdBgNV"
    "HQ4EFgQUyNCOx0muHyBCskt/E8l3WAyhzcEwDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0BAQsF"
    "AAOCAQEAm/GuDMpPb886Fk8nTUHVaG8gWq8JwN2sONS84IrQOn0KqM1zYGXuXhv8H2HKeBahLKRB"
    "QKfXqfo9WSdtdTLw3Awo1EGVQDnMYpaNMHI3fulEJ8ZCWwPCzu4BsG583iYnG+54Oatjr5AUU0vZ"
    "GMNBsMVkZf0aFg9PCJ0PSKg/iFQb48prJ0Iy5k7KXllIisQNuZlyreATdtNU0ajYW9WHXFYC/war"
    "jyd7bSz9KmUuMjQ3xA5LW3dkC1QLa+RHgg5lNlMNMr+sq3+cFY8LncxMby9jqL7Wx37fjdqbQ5kw"
    "jHcnSHFe9AHu6GSd/425e2ApHFXDYnh6+m0bGkNNrg8/GQ=="
    ;

// GPKIRootCA1 (serial 1, 2011-08-03 to 2031-08-03, sha256WithRSAEncryption).
const char kGpkiRootCA1[] =
    "MIIDXTCCAkWgAwIBAgIBATANBgkqhkiG9w0BAQsFADBQMQswCQYDVQQGEwJLUjEcMBoGA1UECgwT"
    "R292ZXJubWVudCBvZiBLb3JlYTENMAsGA1UECwwER1BLSTEUMBIGA1UEAwwLR1BLSVJvb3RDQTEw"
    "HhcNMTEwODAzMDY1MjMwWhcNMzEwODAzMDY1MjMwWjBQMQswCQYDVQQGEwJLUjEcMBoGA1UECgwT"
    "R292ZXJubWVudCBvZiBLb3JlYTENMAsGA1UECwwER1BLSTEUMBIGA1UEAwwLR1BLSVJvb3RDQTEw"
    "ggEiMA0GCSqGSIb3DQEBAQUAA4IBDwAwggEKAoIBAQCh/m8EBbDJhGQyN2+g5dTlsgjtaRKqhgj3"
    "gkYKBgtuXsXkaTVxbf99AvbN3QE8+WCIaPJUd0091UGmLzaBVyW4ct+iUNrX/FXyzjafbNbbl1nf"
    "HhaZhkiOTVQhmY5zuj96evEtJMevnxe6iRADOPWnqp+CxT2IzcSFkQCq7L2qn8hU2/LpXUvnAYgl"
    "JZi8t6Ef+r03P1r8dA5OzZ8yV3qhD1R1wsNQtCzMgwcErFRZhFZYuxpfmS5y0fZW0seeTjcdxHiR"
    "3whYI5U6AI7DjdWIrT9Cd9ByV4aevkBhqkePPIYGmUPXnnqCkdHdnzkMH0WP9TBhD2jTXZKdcFtT"
    "yEJrAgMBAAGjQjBAMB0GA1UdDgQWBBR4A+sMjKbTVXWkh7Tr0ZpmD0xzizAOBgNVHQ8BAf8EBAMC"
    "AQYwDwYDVR0TAQH/BAUwAwEB/zANBgkqhkiG9w0BAQsFAAOCAQEARGJWATwo81x7UEQugNbicL8I"
    "WXoV51SZVH3kz49fNUjVoq1n2yzfaMddlblbflDNObp/68DxTlSXCeqFHkgi/WvyVHERRECXnF0W"
    "eeelI+Q8XdF3IJZLT3u5Ss0VAB2loCuC+4hBWSRQu2WZu2Yks9eBN0x6NmtopRmnf2d6VrcFA+WO"
    "gUeTjXiDkG52IaPw0w1uTfmRw5epky5idyY2bfJ1JeVUINMJnOWpgLkOH3xxakoD8F1Fbi6C3t7M"
    "mKupojUq/toUDms6zTk3DIkcwd7PALNWL5U8TxNLoroTHSf/lzaOv3o9KDRa0FQo58bPI7MdbRWE"
    "4F3mS/ZIrnv7jQ=="
    ;

// Guards both the pointer below and the list it owns; current and replaceForTesting hold it for
// their whole run.
std::mutex g_rootsLock;
// Freed with the library's statics when it is unloaded.
std::unique_ptr<std::vector<std::string>> g_rootsOverride;

}  // namespace

// The list is built on the first call, once even when several threads arrive together. It is const
// afterwards, so reading it needs no lock, and the returned reference stays valid until the
// library's statics are destroyed.
const std::vector<std::string>& QXXMLRootCerts::builtIn() {
    static const std::vector<std::string> roots = {kKisaRootCA4, kGpkiRootCA1};
    return roots;
}

// Returns a copy because a reference into the replacement would dangle as soon as
// replaceForTesting freed that list. The copy is made while the lock is still held.
std::vector<std::string> QXXMLRootCerts::current() {
    std::lock_guard<std::mutex> lock(g_rootsLock);
    if (g_rootsOverride) return *g_rootsOverride;
    return builtIn();
}

// An empty list is stored as null, which current reads as "no replacement", so this call cannot
// leave the checks without roots. With one text given, current returns that one alone, not three.
// The new copy is complete before reset frees the old list, so a failed allocation leaves the
// former roots in force.
void QXXMLRootCerts::replaceForTesting(const std::vector<std::string>& base64Roots) {
    std::lock_guard<std::mutex> lock(g_rootsLock);
    g_rootsOverride.reset(base64Roots.empty() ? nullptr : new std::vector<std::string>(base64Roots));
}
