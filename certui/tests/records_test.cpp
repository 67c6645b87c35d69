// placeholder replaced below
#include <gtest/gtest.h>
#include "SelectCertRecords.h"
TEST(Records, Sizes) { EXPECT_EQ(sizeof(tagSELCERTINFO), 19504u); }
