// The valid-policy tree on its own: growth by certificate policies, policy
// mappings, pruning and the NULL question of the intersection.
#include <string>

#include <gtest/gtest.h>

#include "ByteStringHex.h"
#include "PValidPolicyTree.h"

namespace {

const char P[] = "1 2 3 1";
const char Q[] = "1 2 3 2";
const char S[] = "1 2 3 3";
const char X[] = "1 2 3 9";
const char ANY[] = "2 5 29 32 0";

bool intersectionIsNull(PValidPolicyTree& tree) {
    bool isNull = false;
    EXPECT_EQ(tree.intersectWithIPS(&isNull), 0);
    return isNull;
}

// One certificate: its first policy opens the depth, the others join it.
void certificate(PValidPolicyTree& tree, std::initializer_list<const char*> policies) {
    bool first = true;
    for (const char* p : policies) {
        EXPECT_EQ(first ? tree.addPolicyToNewDepth(p) : tree.addPolicy(p), 0) << static_cast<char*>(tree.getErrorInfo());
        first = false;
    }
    EXPECT_EQ(tree.deleteNullNode(), 0);
}

TEST(PValidPolicyTree, SamePolicyAlongThePath) {
    PValidPolicyTree tree;
    tree.addPolicyToIPS(P);
    for (int i = 0; i < 3; ++i) certificate(tree, {P});
    EXPECT_EQ(tree.getDepth(), 3);
    for (int d = 1; d <= 3; ++d) EXPECT_EQ(tree.getNodeCount(d), 1);
    EXPECT_FALSE(intersectionIsNull(tree));

    PValidPolicyTree other;
    other.addPolicyToIPS(Q);
    for (int i = 0; i < 3; ++i) certificate(other, {P});
    EXPECT_TRUE(intersectionIsNull(other));
}

TEST(PValidPolicyTree, WithoutInitialPoliciesOnlyANullTreeIsNull) {
    PValidPolicyTree tree;
    certificate(tree, {P});
    certificate(tree, {Q});  // no node expects Q: the depth stays empty
    EXPECT_TRUE(tree.isNull());
    EXPECT_TRUE(intersectionIsNull(tree));

    PValidPolicyTree kept;
    certificate(kept, {P, Q});
    certificate(kept, {Q});
    EXPECT_FALSE(kept.isNull());
    EXPECT_FALSE(intersectionIsNull(kept));
}

TEST(PValidPolicyTree, AnyPolicyAboveASpecificPolicy) {
    PValidPolicyTree tree;
    tree.addPolicyToIPS(P);
    certificate(tree, {ANY});
    certificate(tree, {P});
    EXPECT_EQ(tree.getNodeCount(2), 1);
    EXPECT_FALSE(intersectionIsNull(tree));
}

TEST(PValidPolicyTree, AnchorPolicyActsAsAnyPolicy) {
    PValidPolicyTree tree;
    tree.setAnyPolicyAltOID(X);
    tree.addPolicyToIPS(Q);
    certificate(tree, {X});
    certificate(tree, {Q});
    EXPECT_EQ(tree.getNodeCount(2), 1);
    EXPECT_FALSE(intersectionIsNull(tree));
}

TEST(PValidPolicyTree, MappingMakesTheSubjectPolicyExpected) {
    PValidPolicyTree tree;
    tree.addPolicyToIPS(P);
    certificate(tree, {P});
    EXPECT_EQ(tree.addPolicyByPolicyMappings(P, S), 0);
    certificate(tree, {S});
    EXPECT_EQ(tree.getNodeCount(2), 1);
    EXPECT_FALSE(intersectionIsNull(tree));
    // The issuer's own policy is no longer expected below it.
    certificate(tree, {P});
    EXPECT_TRUE(tree.isNull());
}

TEST(PValidPolicyTree, MappingBesideAnyPolicy) {
    PValidPolicyTree tree;
    tree.addPolicyToIPS(P);
    certificate(tree, {ANY});
    EXPECT_EQ(tree.addPolicyByPolicyMappings(P, S), 0);
    EXPECT_EQ(tree.getNodeCount(1), 2);
    certificate(tree, {S});
    EXPECT_FALSE(intersectionIsNull(tree));
}

TEST(PValidPolicyTree, InhibitedMappingDeletesTheIssuerPolicy) {
    PValidPolicyTree tree;
    certificate(tree, {P});
    EXPECT_EQ(tree.deleteThisPolicyNode(P), 0);
    EXPECT_TRUE(tree.isNull());
}

TEST(PValidPolicyTree, OnceNullAlwaysNull) {
    PValidPolicyTree tree;
    tree.setToNull();
    certificate(tree, {P});
    EXPECT_TRUE(tree.isNull());

    PValidPolicyTree later;
    certificate(later, {P});
    later.setToNull();
    certificate(later, {P});
    EXPECT_TRUE(later.isNull());
}

TEST(PValidPolicyTree, InitialSetWithAnyPolicyAcceptsAnyTree) {
    PValidPolicyTree tree;
    tree.addPolicyToIPS(ANY);
    certificate(tree, {P});
    certificate(tree, {P});
    EXPECT_FALSE(intersectionIsNull(tree));

    PValidPolicyTree empty;
    empty.addPolicyToIPS(ANY);
    empty.setToNull();
    EXPECT_TRUE(intersectionIsNull(empty));
}

TEST(PValidPolicyTree, InhibitedAnyPolicyAddsNothing) {
    PValidPolicyTree tree;
    certificate(tree, {P});
    tree.setAnyPolicyInhibited(true);
    certificate(tree, {ANY});
    EXPECT_TRUE(tree.isNull());

    PValidPolicyTree allowed;
    certificate(allowed, {P});
    certificate(allowed, {ANY});
    EXPECT_EQ(allowed.getNodeCount(2), 1);
}

TEST(PValidPolicyTree, MoreThanTenNodesInADepth) {
    PValidPolicyTree tree;
    const std::string last = "1 2 3 100 19";
    tree.addPolicyToIPS(last.c_str());
    bool first = true;
    for (int i = 0; i < 20; ++i) {
        const std::string p = "1 2 3 100 " + std::to_string(i);
        EXPECT_EQ(first ? tree.addPolicyToNewDepth(p.c_str()) : tree.addPolicy(p.c_str()), 0);
        first = false;
    }
    tree.deleteNullNode();
    certificate(tree, {ANY});
    EXPECT_EQ(tree.getNodeCount(2), 20);
    EXPECT_FALSE(intersectionIsNull(tree));
}

TEST(PValidPolicyTree, BadOidsAreRefused) {
    PValidPolicyTree tree;
    EXPECT_EQ(tree.addPolicyToIPS("banana"), 2);
    EXPECT_EQ(tree.addPolicyToNewDepth("not an oid"), 3);
    EXPECT_NE(std::string(tree.getErrorInfo()).find("PValidPolicyTree::addPolicy"), std::string::npos);
}

TEST(PValidPolicyTree, MakeNode) {
    PValidPolicyTree tree;
    B514Q::ByteString node;
    ASSERT_EQ(tree.makeNode("1 2 3", &node), 0);
    EXPECT_EQ(qxtest::hexOf(node), "300a06022a03310406022a03");
}

}  // namespace
