// Feeds arbitrary bytes to the general name display: as one GeneralName, as
// an otherName (in plain and grouped hex), and as a GeneralNames list whose
// every element is shown.
#include <cstddef>
#include <cstdint>

#include "ByteString.h"
#include "PGeneralNameUtil.h"

namespace {

const int kMaxNames = 64;

void show(PGeneralNameUtil& u, B514Q::ByteString& name) {
    unsigned char choice = 0;
    B514Q::ByteString label, value, text;
    if (u.parseGeneralName(name, &choice, &label, &value) == 0 && choice == 1) u.parseOtherName(value, &text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    B514Q::ByteString in;
    in.setBuffer(data, static_cast<long>(size));
    PGeneralNameUtil plain, grouped(2, 32);
    B514Q::ByteString text, inPlace = in;
    show(plain, in);
    plain.parseOtherName(in, &text);
    grouped.parseOtherName(inPlace, &inPlace);
    int count = 0;
    if (grouped.parseGeneralNames(in, &count) == 0) {
        for (int i = 0; i <= count && i < kMaxNames; ++i) {
            B514Q::ByteString name;
            if (grouped.getGeneralName(i, &name) == 0) show(grouped, name);
        }
    }
    return 0;
}
