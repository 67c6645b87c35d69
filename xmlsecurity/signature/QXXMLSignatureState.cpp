/*
 * Hands the signature object back to the library's provider, and gives a new signature an
 * attachment store that its resolver shares with the state.
 */
#include "QXXMLSignatureState.h"

#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/framework/XSECProvider.hpp>

#include "XMLDSIGAttachments.h"
#include "XMLDSIGKey.h"
#include "XMLDSIGResolver.h"

extern "C" XSECProvider* g_provider;

QXXMLSignatureState::QXXMLSignatureState() = default;

QXXMLSignatureState::~QXXMLSignatureState() {
    try {
        release();
    } catch (...) {
    }
}

void QXXMLSignatureState::release() {
    if (signature) {
        DSIGSignature* sig = signature;
        // Cleared before the provider is called, so a throw there cannot make the destructor
        // release the signature twice.
        signature = nullptr;
        element = nullptr;
        if (g_provider) g_provider->releaseSignature(sig);
    }
    signingKey.reset();
    attachments.reset();
}

void QXXMLSignatureState::attachResolver() {
    attachments = std::make_shared<XMLDSIGAttachments>();
    XMLDSIGResolver resolver(attachments);
    signature->setURIResolver(&resolver);  // the signature keeps a clone
}
