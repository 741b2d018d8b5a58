#include <gtest/gtest.h>

#include "support.h"

using kavolta::test::run_kavolta;

TEST(EndToEnd, ScoresSitesWhereTheyStandWithoutSearch) {
    auto r = run_kavolta({"-p", "0", "-q", "0", "-i", "list_kinase.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("structures/5dt0.mol2\t29\t0.0000\t0.0000\t0.0000\t0.0000\t"), std::string::npos) << r.out;
}
