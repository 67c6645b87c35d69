// The calling frame of QXXML_XMLSecurity's operations (included by its header).
#pragma once
#include <xsec/framework/XSECException.hpp>

#include "QXXMLException.h"

// Turns what body throws into a return code, 0 meaning success. The typed handlers keep the
// exception's own code and message; the last one answers 12011 for the rest, std::bad_alloc
// included.
template <class Body>
int QXXML_XMLSecurity::runOperation(const char* op, Body&& body) noexcept {
    const std::string prefix = std::string(op) + " > ";
    try {
        body();
        return 0;
    } catch (const QXXMLException& e) {
        return recordFailure(e.getCode(), prefix.c_str(), e.getMsg());
    } catch (const XSECException& e) {
        return ProcessExceptionMessage(static_cast<int>(e.getType()), prefix.c_str(), e.getMsg());
    } catch (...) {
        return recordFailure(12011, prefix.c_str(), kUnknownError);
    }
}
