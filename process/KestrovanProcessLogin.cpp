// Login with the user's certificate: the login text (bound to the
// hardware address) or the page's data signed, enveloped with the VID
// random for the server, starting a new session.
#include "KestrovanProcessInterface.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "ContextBlocks.h"
#include "ContextText.h"
#include "ProcessCodes.h"
#include "SecureWipe.h"

using namespace kvp;
using namespace ProcessCode;

int CKestrovanProcessInterface::GetMACAddress(bool dashed, int size, char* out, int* outLen) {
    if (!out || !outLen || size < 1) return -1;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    char buffer[1024];
    memset(buffer, 0, sizeof buffer);
    struct ifconf conf;
    conf.ifc_len = static_cast<int>(sizeof buffer);
    conf.ifc_buf = buffer;
    if (ioctl(fd, SIOCGIFCONF, &conf) != 0) {
        close(fd);
        return -1;
    }
    const int count = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
    const struct ifreq* entries = reinterpret_cast<const struct ifreq*>(buffer);
    bool found = false;
    unsigned char mac[6] = {0};
    for (int i = 0; i < count && !found; ++i) {
        struct ifreq req;
        memset(&req, 0, sizeof req);
        memcpy(req.ifr_name, entries[i].ifr_name, strnlen(entries[i].ifr_name, 14));
        if (ioctl(fd, SIOCGIFFLAGS, &req) != 0 || (req.ifr_flags & IFF_LOOPBACK)) continue;
        if (ioctl(fd, SIOCGIFHWADDR, &req) != 0) continue;
        memcpy(mac, req.ifr_hwaddr.sa_data, 6);
        found = true;
    }
    close(fd);
    if (!found) return -1;
    char text[32];
    snprintf(text, sizeof text, dashed ? "%02x-%02x-%02x-%02x-%02x-%02x" : "%02x%02x%02x%02x%02x%02x", mac[0], mac[1],
             mac[2], mac[3], mac[4], mac[5]);
    const size_t n = strlen(text);
    if (n > static_cast<size_t>(size) - 1) return -1;
    memcpy(out, text, n + 1);
    *outLen = static_cast<int>(n);
    return 0;
}

int CKestrovanProcessInterface::Login(CBinary& sid, CBinary& data) {
    DropExpired();
    if (int rc = BeginServerCommand(sid)) return rc;
    // The login text binds the data to the hardware address; without an
    // address the text keeps its form with an empty address, so the data
    // is still signed.
    char mac[1024];
    int macLen = 0;
    if (GetMACAddress(true, static_cast<int>(sizeof mac), mac, &macLen) != 0) macLen = 0;
    mac[macLen] = '\0';
    std::string content = "macaddr=";
    content.append(mac, static_cast<size_t>(macLen));
    content += "&";
    if (!EmptyBin(data)) content.append(data.m_pData, strnlen(data.m_pData, static_cast<size_t>(data.m_nLength)));
    SignInputs in;
    int rc = SelectInto(in, false) != 0 ? SetMessage(kSelectionCancelled) : 0;
    if (rc == 0)
        rc = EnvelopSigned(sid, content.data(), static_cast<int>(content.size()), in.cert, in.key, in.vid, false);
    secureWipe(&content[0], content.size());
    return rc;
}

int CKestrovanProcessInterface::LoginWithEncCert(CBinary& sid, CBinary& data) {
    DropExpired();
    if (int rc = BeginServerCommand(sid)) return rc;
    // The data argument is what gets signed; signing nothing would report
    // a login over no data as success.
    if (EmptyBin(data)) return SetMessage(kBadInput);
    m_bEncCertLogin = true;
    SignInputs in;
    if (SelectInto(in, false) != 0) return SetMessage(kSelectionCancelled);
    return EnvelopSigned(sid, data.m_pData, data.m_nLength, in.cert, in.key, in.vid, false);
}
