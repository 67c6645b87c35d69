#include "QREL_Error.h"

#include <stdio.h>

extern "C" {

const QREL_ERROR_STRING QRELErrorStrings[] = {
    {QREL_OK, "QREL_OK", "Successfully completed."},
    {QREL_FAIL, "QREL_FAIL", "Incompletely terminated."},
    {QREL_INVALID_DATA, "QREL_INVALID_DATA", "Invalid input or output data."},
    {QREL_MEMORY_ERROR, "QREL_MEMORY_ERROR", "Memory allocation failed."},
    {QREL_NOT_ENOUGH_BUFFER, "QREL_NOT_ENOUGH_BUFFER", "Output buffer is not enough."},
    {QREL_INVALID_MODE, "QREL_INVALID_MODE", "Invalid algorithm mode."},
    {QREL_INVALID_ALGORITHM, "QREL_INVALID_ALGORITHM", "Invalid algorithm identifier."},
    {QREL_INVALID_KEY_POINTER, "QREL_INVALID_KEY_POINTER", "Invalid key pointer."},
    {QREL_INVALID_KEY, "QREL_INVALID_KEY", "Invalid key value."},
    {QREL_INVALID_DATA_POINTER, "QREL_INVALID_DATA_POINTER", "Invalid input or output data pointer"},
    {QREL_INVALID_INIT_VECTOR, "QREL_INVALID_INIT_VECTOR", "Initial vector required."},
    {QREL_STAGED_OPERATION_FAILED, "QREL_STAGED_OPERATION_FAILED", "Staged operation failed."},
    {QREL_INVALID_FILE_POINTER, "QREL_INVALID_FILE_POINTER", "Invalid file pointer."},
    {QREL_INVALID_CLASS, "QREL_INVALID_CLASS", "Invalid class."},
    {QREL_ASN1_OPERATION_FAILED, "QREL_ASN1_OPERATION_FAILED", "ASN.1 parsing error."},
    {QREL_INVALID_ENCRYPTED_DATA, "QREL_INVALID_ENCRYPTED_DATA", "Invalid encrypted data."},
    {QREL_INVALID_SIGNATURE, "QREL_INVALID_SIGNATURE", "Invalid signature format."},
    {QREL_VERIFY_FAIL, "QREL_VERIFY_FAIL", "Verification of signature or MAC failed."},
    {0, nullptr, nullptr},
};

const char* QREL_GetError(int32_t code) {
    static thread_local char text[100];
    // The remainders are taken on the magnitude so that a negative code gets
    // no row rather than a row picked by C's signed remainder.
    const int64_t v = code < 0 ? -(int64_t)code : (int64_t)code;
    const char* stage = "";
    switch ((v % 10000) / 1000) {
    case 1: stage = "Init stage;"; break;
    case 2: stage = "Update stage;"; break;
    case 3: stage = "Final stage;"; break;
    default: break;
    }
    const int64_t base = v % 1000;
    text[0] = '\0';
    if (code < 0) return text;
    for (const QREL_ERROR_STRING* row = QRELErrorStrings; row->name; ++row) {
        if (row->code == base) {
            snprintf(text, sizeof text, "%s %s(%d)", stage, row->description, (int)code);
            break;
        }
    }
    return text;
}

}  // extern "C"

int SetError(uint32_t* err, int code) {
    if (err) *err = (uint32_t)code;
    return 1;
}
