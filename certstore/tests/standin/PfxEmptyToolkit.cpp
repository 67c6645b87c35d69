// A stand-in toolkit for the list's export tests. It is loaded in place of
// the toolkit and has the build's toolkit as its dependency, so every entry
// the binding looks up resolves there, except the two PKCS#12 exports below:
// they answer success and leave the image empty.
extern "C" {

typedef struct BINSTR {
    unsigned char* data;
    int length;
} BINSTR;

__attribute__((visibility("default"))) unsigned int QXTK_PFX_Export(void*, int, char*, BINSTR*, BINSTR*, BINSTR*) {
    return 0;
}

__attribute__((visibility("default"))) unsigned int QXTK_PFX_ExportMultiPair(void*, int, char*, BINSTR*, BINSTR*,
                                                                             BINSTR*) {
    return 0;
}
}
