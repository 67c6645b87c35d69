#include "PValidPolicyTree.h"

#include <algorithm>

#include "ASN1ObjectIdentifier.h"
#include "ASN1Sequence.h"
#include "ASN1Set.h"
#include "ObjectIdentifiers.h"

namespace {

// A hostile path can make every certificate multiply the nodes of the depth
// above (policy mappings, many policies under anyPolicy); beyond this many
// nodes the tree refuses to grow.
const long kMaxNodes = 1L << 16;

}  // namespace

PValidPolicyTree::PValidPolicyTree()
    : m_nDepth(0), m_bHasIPS(false), m_bAnyPolicyInhibited(false), m_bTree(false), m_bNulled(false), m_lNodeCount(0) {
    m_pszClassName = "PValidPolicyTree";
}

PValidPolicyTree::~PValidPolicyTree() {}

int PValidPolicyTree::checkOid(const char* pszPolicy, const char* label, int code, std::string* pText) {
    ASN1ObjectIdentifier oid;
    if (!pszPolicy || oid.setOID(pszPolicy) != 0) {
        return fail(label, code, oid.getErrorInfo().getLength() ? static_cast<char*>(oid.getErrorInfo())
                                                                 : "The policy identifier is not an OID.");
    }
    pText->assign(static_cast<char*>(oid.getOID(' ')));
    return 0;
}

int PValidPolicyTree::addPolicyToIPS(const char* pszPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addPolicyToIPS", kLastEntered);
    std::string text;
    if (checkOid(pszPolicy, "policyID", 2, &text) != 0) return 2;
    m_IPS.push_back(text);
    m_bHasIPS = true;
    return 0;
}

bool PValidPolicyTree::IsInIPS(const char* pszPolicy) const {
    if (!pszPolicy) return false;
    return std::find(m_IPS.begin(), m_IPS.end(), std::string(pszPolicy)) != m_IPS.end();
}

void PValidPolicyTree::setAnyPolicyAltOID(const char* pszPolicy) { m_bsAnyPolicyAltOID = pszPolicy ? pszPolicy : ""; }

bool PValidPolicyTree::actsAsAnyPolicy(const std::string& policy) const {
    if (policy == qx::oid::kAnyPolicy) return true;
    return m_bsAnyPolicyAltOID.getLength() > 0 && m_bsAnyPolicyAltOID == policy.c_str();
}

int PValidPolicyTree::addChild(std::vector<Node>& level, int parent, const std::string& policy) {
    std::string key = std::to_string(parent);
    key += '/';
    key += policy;
    if (!m_children.insert(key).second) return 0;
    return appendNode(level, parent, policy, policy, 9);
}

int PValidPolicyTree::appendNode(std::vector<Node>& level, int parent, const std::string& policy,
                                 const std::string& expected, int code) {
    if (m_lNodeCount >= kMaxNodes) return fail("m_pValid_Policy_Tree", code, "The valid_policy_tree is too large.");
    Node node;
    node.policy = policy;
    node.expected.push_back(expected);
    node.parent = parent;
    node.alive = true;
    level.push_back(node);
    ++m_lNodeCount;
    return 0;
}

void PValidPolicyTree::indexParents() {
    m_children.clear();
    m_expecting.clear();
    m_expectingAny.clear();
    const std::vector<Node>& parents = m_levels[static_cast<size_t>(m_nDepth - 1)];
    for (size_t p = 0; p < parents.size(); ++p) {
        if (!parents[p].alive) continue;
        bool any = false;
        for (const std::string& e : parents[p].expected) {
            if (actsAsAnyPolicy(e)) any = true;
            std::vector<int>& list = m_expecting[e];
            if (list.empty() || list.back() != static_cast<int>(p)) list.push_back(static_cast<int>(p));
        }
        if (any) m_expectingAny.push_back(static_cast<int>(p));
    }
}

int PValidPolicyTree::addPolicyToNewDepth(const char* pszPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addPolicyToNewDepth", kLastEntered);
    if (!m_bTree) {
        if (m_bNulled) return 0;
        Node root;
        root.policy = qx::oid::kAnyPolicy;
        root.expected.push_back(qx::oid::kAnyPolicy);
        root.parent = -1;
        root.alive = true;
        m_levels.assign(1, std::vector<Node>(1, root));
        m_lNodeCount = 1;
        m_bTree = true;
    }
    ++m_nDepth;
    m_levels.emplace_back();
    indexParents();
    return addPolicy(pszPolicy);
}

int PValidPolicyTree::addPolicy(const char* pszPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addPolicy", kLastEntered);
    if (!m_bTree || m_nDepth < 1) return 0;
    std::string policy;
    if (checkOid(pszPolicy, "policyID", 3, &policy) != 0) return 3;
    const bool literalAny = policy == qx::oid::kAnyPolicy;
    if (literalAny && m_bAnyPolicyInhibited) return 0;
    std::vector<Node>& level = m_levels[static_cast<size_t>(m_nDepth)];
    if (!actsAsAnyPolicy(policy)) {
        // A node that expects P gets the child P; only where none does, P
        // goes below the nodes that expect anyPolicy.
        auto it = m_expecting.find(policy);
        const std::vector<int>& parents =
            it != m_expecting.end() && !it->second.empty() ? it->second : m_expectingAny;
        for (int p : parents)
            if (addChild(level, p, policy) != 0) return 9;
        return 0;
    }
    // anyPolicy (or its alias): every expected policy of every node becomes a child.
    const std::vector<Node>& parents = m_levels[static_cast<size_t>(m_nDepth - 1)];
    for (size_t p = 0; p < parents.size(); ++p) {
        if (!parents[p].alive) continue;
        for (const std::string& e : parents[p].expected) {
            const std::string& child = actsAsAnyPolicy(e) ? policy : e;
            if (addChild(level, static_cast<int>(p), child) != 0) return 9;
        }
    }
    return 0;
}

int PValidPolicyTree::addPolicyByPolicyMappings(const char* pszIssuerPolicy, const char* pszSubjectPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addPolicyByPolicyMappings", kLastEntered);
    if (!m_bTree || m_nDepth < 1) return 0;
    std::string issuerPolicy, subjectPolicy;
    if (checkOid(pszIssuerPolicy, "valid_policy", 4, &issuerPolicy) != 0) return 4;
    if (checkOid(pszSubjectPolicy, "policyID", 5, &subjectPolicy) != 0) return 5;
    std::vector<Node>& level = m_levels[static_cast<size_t>(m_nDepth)];
    bool found = false;
    for (Node& n : level) {
        if (!n.alive || n.policy != issuerPolicy) continue;
        found = true;
        std::vector<std::string>& e = n.expected;
        e.erase(std::remove(e.begin(), e.end(), issuerPolicy), e.end());
        if (std::find(e.begin(), e.end(), subjectPolicy) == e.end()) e.push_back(subjectPolicy);
    }
    if (found) return 0;
    // No node of I: a node { I, {S} } beside the anyPolicy node (a depth has
    // at most one, below the one of the depth above).
    const size_t count = level.size();
    for (size_t i = 0; i < count; ++i) {
        if (!level[i].alive || !actsAsAnyPolicy(level[i].policy)) continue;
        return appendNode(level, level[i].parent, issuerPolicy, subjectPolicy, 6);
    }
    return 0;
}

int PValidPolicyTree::deleteThisPolicyNode(const char* pszIssuerPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "deleteThisPolicyNode", kLastEntered);
    if (!m_bTree || m_nDepth < 1) return 0;
    std::string issuerPolicy;
    if (checkOid(pszIssuerPolicy, "valid_policy", 4, &issuerPolicy) != 0) return 4;
    for (Node& n : m_levels[static_cast<size_t>(m_nDepth)])
        if (n.alive && n.policy == issuerPolicy) n.alive = false;
    prune();
    return 0;
}

int PValidPolicyTree::deleteNullNode() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "deleteNullNode", kLastEntered);
    // At depth 1 this only removes the root when depth 1 is empty, which
    // makes the tree NULL.
    prune();
    return 0;
}

int PValidPolicyTree::deleteNode() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "deleteNode", kLastEntered);
    prune();
    return 0;
}

void PValidPolicyTree::prune() {
    if (!m_bTree) return;
    for (int d = m_nDepth; d >= 1; --d) {
        std::vector<Node>& parents = m_levels[static_cast<size_t>(d - 1)];
        std::vector<char> hasChild(parents.size(), 0);
        for (const Node& n : m_levels[static_cast<size_t>(d)])
            if (n.alive && n.parent >= 0) hasChild[static_cast<size_t>(n.parent)] = 1;
        for (size_t p = 0; p < parents.size(); ++p)
            if (parents[p].alive && !hasChild[p]) parents[p].alive = false;
    }
    if (!m_levels[0][0].alive) setToNull();
}

int PValidPolicyTree::makeNode(const char* pszPolicy, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeNode", kLastEntered);
    ASN1ObjectIdentifier oid;
    if (!pszPolicy || oid.setOID(pszPolicy) != 0) return fail("policyID", 1, "The policy identifier is not an OID.");
    B514Q::ByteString oidDer = oid.toASN1Object();
    ASN1Set expected;
    expected.addComponent(oidDer, -1);
    B514Q::ByteString setDer = expected.toASN1Object();
    ASN1Sequence node;
    node.addComponent(oidDer, -1);
    node.addComponent(setDer, -1);
    if (pOut) *pOut = node.toASN1Object();
    return 0;
}

void PValidPolicyTree::setToNull() {
    m_bTree = false;
    m_bNulled = true;
}

bool PValidPolicyTree::isNull() const { return !m_bTree || m_nDepth < 1 || getNodeCount(1) == 0; }

int PValidPolicyTree::getNodeCount(int nDepth) const {
    if (!m_bTree || nDepth < 0 || nDepth > m_nDepth) return 0;
    int count = 0;
    for (const Node& n : m_levels[static_cast<size_t>(nDepth)])
        if (n.alive) ++count;
    return count;
}

int PValidPolicyTree::intersectWithIPS(bool* pbNull) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "intersectWithIPS", kLastEntered);
    if (!pbNull) return fail("pbNull", 1, "The argument is NULL pointer.");
    *pbNull = true;
    if (isNull()) return 0;
    if (!m_bHasIPS || IsInIPS(qx::oid::kAnyPolicy)) {
        *pbNull = false;
        return 0;
    }
    // Nodes reached from the root through nodes acting as anyPolicy.
    std::vector<char> visit(1, 1);
    for (int d = 1; d <= m_nDepth; ++d) {
        const std::vector<Node>& level = m_levels[static_cast<size_t>(d)];
        std::vector<char> next(level.size(), 0);
        for (size_t i = 0; i < level.size(); ++i) {
            const Node& n = level[i];
            if (!n.alive || n.parent < 0 || !visit[static_cast<size_t>(n.parent)]) continue;
            if (n.policy == qx::oid::kAnyPolicy && d == m_nDepth) {
                *pbNull = false;
                return 0;
            }
            if (actsAsAnyPolicy(n.policy)) {
                next[i] = 1;
                continue;
            }
            if (IsInIPS(n.policy.c_str())) {
                *pbNull = false;
                return 0;
            }
        }
        visit.swap(next);
    }
    return 0;
}
