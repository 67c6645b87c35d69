// Each export of C linkage has exactly the type its row in the export table
// gives it: the agent's XML adapter calls the library through that table.
#include <type_traits>

#include "QXXMLExportTable.h"
#include "QXXML_EBXML_Exports.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_ExportsSOAPEnc.h"
#include "QXXML_SOAPSEC_Exports.h"
#include "QXXML_XMLDSIG_Exports.h"

#define QXXML_CHECK_EXPORT(ret, name, params, args) \
    static_assert(std::is_same<decltype(&::name), ret(*) params>::value, #name " differs from its table row");
QXXML_EXPORT_TABLE(QXXML_CHECK_EXPORT)
#undef QXXML_CHECK_EXPORT
