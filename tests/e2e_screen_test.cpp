// A real screen with the default search: the lactate dehydrogenase NAD site
// against sites of its own family and against unrelated sites.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "support.h"

namespace {

// Target name -> d1, from the results lines of a run.
std::multimap<std::string, double> d1_by_target(const std::string& out) {
    std::multimap<std::string, double> d1;
    std::istringstream lines(out);
    std::string line;
    bool after_header = false;
    while (std::getline(lines, line)) {
        if (after_header) {
            std::istringstream fields(line);
            std::string target;
            int count = 0;
            double distance1 = 0;
            fields >> target >> count >> distance1;
            d1.emplace(target, distance1);
        }
        after_header = line.rfind("Target\t", 0) == 0;
    }
    return d1;
}

TEST(Screen, SitesOfTheSameFamilyScoreLowerThanUnrelatedSites) {
    const std::string list =
        "structures/1ldn_A.pdb sites/1ldn_A_NAD_A352.txt\n"
        "structures/1ldn_A.mol2 sites/1ldn_A_NAD_A352.txt\n"
        "structures/1emd_A.pdb sites/1emd_A_NAD_A314.txt\n"
        "structures/1o6z_A.pdb sites/1o6z_A_NAD_A3001.txt\n"
        "structures/5mdh_A.mol2 sites/5mdh_A_NAD_A334.txt\n"
        "structures/2hhb.pdb sites/2hhb_HEM_A1.txt\n"
        "structures/5dt0.pdb sites/5dt0_SKE_A401.txt\n"
        "structures/aurka_protein_2c6e.pdb sites/aurka_protein_2c6e_LIG_d1.txt\n"
        "structures/1hpv.pdb sites/1hpv_478_blank200.txt\n";
    const auto r = kavolta::test::run_kavolta({"--threads", "2"}, &list);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto d1 = d1_by_target(r.out);
    ASSERT_EQ(d1.size(), 8u) << r.out;

    // The same site read from MOL2 is found again exactly.
    EXPECT_EQ(d1.find("structures/1ldn_A.mol2")->second, 0.0);
    double worst_family = 0.0, best_unrelated = 1.0;
    for (const char* t : {"structures/1emd_A.pdb", "structures/1o6z_A.pdb", "structures/5mdh_A.mol2"})
        worst_family = std::max(worst_family, d1.find(t)->second);
    for (const char* t : {"structures/2hhb.pdb", "structures/5dt0.pdb", "structures/aurka_protein_2c6e.pdb",
                          "structures/1hpv.pdb"})
        best_unrelated = std::min(best_unrelated, d1.find(t)->second);
    EXPECT_LT(worst_family, 0.5);
    EXPECT_LT(worst_family, best_unrelated);
}

}  // namespace
