#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/ListingOrder.h"

using ORV2::CompareListingOrder;

namespace {
int Sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(ListingOrder, ComparesComponentByComponentWithLettersUpperCased) {
  struct Row {
    const char* a;
    const char* b;
    int order;
  };
  const Row rows[] = {
      {"a.txt", "a.txt", 0},
      {"ab.txt", "a_b.txt", -1},        // 'B' (0x42) before '_' (0x5F), though 'b' is after it
      {"B.txt", "a.txt", 1},            // case does not decide
      {"a\\x.txt", "a-b.txt", -1},      // a folder's files before its longer-named siblings
      {"a/x.txt", "a\\x.txt", 0},       // both separators end a component; bytes then decide
      {"sub\\z.txt", "sub\\deeper\\c", 1},
      {"a", "a\\b", -1},
      {"", "a", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    int forward = Sign(CompareListingOrder(row.a, row.b));
    int backward = Sign(CompareListingOrder(row.b, row.a));
    if (row.order == 0 && std::string(row.a) != row.b) {
      // Equal ignoring case and separators: byte order breaks the tie, so the order stays total.
      EXPECT_NE(forward, 0);
    } else {
      EXPECT_EQ(forward, row.order);
    }
    EXPECT_EQ(backward, -forward);
  }
}

TEST(ListingOrder, NamesDifferingOnlyInCaseSortTheSameWhateverTheirStartingOrder) {
  std::vector<std::string> one = {"readme", "README", "Readme", "b", "A"};
  std::vector<std::string> two(one.rbegin(), one.rend());
  auto before = [](const std::string& a, const std::string& b) { return ORV2::ListingOrderBefore(a.c_str(), b.c_str()); };
  std::sort(one.begin(), one.end(), before);
  std::sort(two.begin(), two.end(), before);
  EXPECT_EQ(one, two);
  EXPECT_EQ(one.front(), "A");
  EXPECT_EQ(one.back(), "readme");
}
