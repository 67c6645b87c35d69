// The calling frame of the operations of QXXMLDocumentCore (included by its header).
#pragma once
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECException.hpp>

#include <cstdio>

#include "QXXMLException.h"
#include "QXXMLErrorCodes.h"

template <class Body>
int QXXMLDocumentCore::runOperation(const char* op, Body&& body) noexcept {
    // A fixed buffer: building the prefix cannot fail.
    char prefix[128];
    std::snprintf(prefix, sizeof(prefix), "%s > ", op ? op : "");
    return runFramed(prefix, body);
}

template <class Body>
int QXXMLDocumentCore::runFramed(const char* prefix, Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const QXXMLException& e) {
        return recordFailure(e.getCode(), prefix, e.getMsg());
    } catch (const XSECException& e) {
        return ProcessExceptionMessage(static_cast<int>(e.getType()), prefix, e.getMsg());
    } catch (const XSECCryptoException& e) {
        // A crypto failure inside the provider or its key objects.
        return recordFailure(QXXMLCode::kToolkitFailure, prefix, e.getMsg() ? e.getMsg() : "");
    } catch (...) {
        return recordFailure(QXXMLCode::kToolkitFailure, prefix, kUnknownError);
    }
}
