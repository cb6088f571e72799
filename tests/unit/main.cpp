// Test entry point: the message tables live for the whole run, as in the products.
#include <gtest/gtest.h>

#include <cstdio>

#include "archive/string_resource.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  try {
    TAbStringResourcesScope strings;
    return RUN_ALL_TESTS();
  } catch (const Exception& e) {
    std::fprintf(stderr, "unit_tests: cannot open the message tables: %s\n", e.Message.c_str());
    return 2;
  }
}
