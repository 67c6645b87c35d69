// The valid_policy_tree and the user-initial-policy-set of certificate-policy
// processing for one run of the path validator.
//
// Depth 0 holds the root node (anyPolicy, expecting anyPolicy); depth d holds
// the nodes made from the d-th certificate that carries policies. Each node
// keeps its valid_policy, its expected_policy_set and the index of its parent
// at the depth above. Pruned nodes are only marked, so indexes stay stable.
// Policies are OID text with blanks between the arcs; "2 5 29 32 0" is
// anyPolicy, and the alias set by setAnyPolicyAltOID (the trust anchor's
// first policy) acts like it.
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ByteString.h"
#include "ProcessBase.h"

class PValidPolicyTree : public ProcessBase {
public:
    PValidPolicyTree();
    ~PValidPolicyTree() override;
    PValidPolicyTree(const PValidPolicyTree&) = delete;
    PValidPolicyTree& operator=(const PValidPolicyTree&) = delete;

    // user-initial-policy-set
    int addPolicyToIPS(const char* pszPolicy);
    bool IsInIPS(const char* pszPolicy) const;
    void setAnyPolicyAltOID(const char* pszPolicy);

    // anyPolicy of a certificate is skipped while inhibited.
    void setAnyPolicyInhibited(bool bInhibited) { m_bAnyPolicyInhibited = bInhibited; }

    // Opens the next depth and adds P's children to it; on a tree that was set
    // to NULL nothing happens.
    int addPolicyToNewDepth(const char* pszPolicy);
    // Adds P's children to the current depth.
    int addPolicy(const char* pszPolicy);
    // One mapping issuerDomainPolicy -> subjectDomainPolicy at the current depth.
    int addPolicyByPolicyMappings(const char* pszIssuerPolicy, const char* pszSubjectPolicy);
    // Deletes the nodes of the current depth whose valid_policy is I, then prunes.
    int deleteThisPolicyNode(const char* pszIssuerPolicy);
    // Prunes (at depth 1 an empty depth makes the tree NULL).
    int deleteNullNode();
    // Removes every node above the current depth that has no child.
    int deleteNode();
    // The DER node { P, SET { P } }.
    int makeNode(const char* pszPolicy, B514Q::ByteString* pOut);
    void setToNull();
    bool isNull() const;
    // *pbNull := whether the intersection with the user-initial-policy-set is NULL.
    int intersectWithIPS(bool* pbNull);

    int getDepth() const { return m_nDepth; }
    // Number of live nodes at depth d (0 is the root).
    int getNodeCount(int nDepth) const;

private:
    struct Node {
        std::string policy;
        std::vector<std::string> expected;
        int parent;
        bool alive;
    };

    bool actsAsAnyPolicy(const std::string& policy) const;
    int addChild(std::vector<Node>& level, int parent, const std::string& policy);
    int appendNode(std::vector<Node>& level, int parent, const std::string& policy, const std::string& expected,
                   int code);
    // Indexes the depth above the current one: which nodes expect which policy.
    void indexParents();
    int checkOid(const char* pszPolicy, const char* label, int code, std::string* pText);
    void prune();

    int m_nDepth;
    B514Q::ByteString m_bsAnyPolicyAltOID;
    std::vector<std::string> m_IPS;
    bool m_bHasIPS;
    bool m_bAnyPolicyInhibited;
    bool m_bTree;    // the tree exists (not NULL)
    bool m_bNulled;  // once NULL, the tree stays NULL
    std::vector<std::vector<Node>> m_levels;  // depth 0 .. m_nDepth
    long m_lNodeCount;
    // Of the current depth: "parent index / policy" of every child made, and
    // of the depth above it: the nodes expecting each policy, and those
    // expecting anyPolicy.
    std::unordered_set<std::string> m_children;
    std::unordered_map<std::string, std::vector<int>> m_expecting;
    std::vector<int> m_expectingAny;
};
