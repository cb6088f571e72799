// Test entry point: the message tables live for the whole run, as in the products.
#include <gtest/gtest.h>

#include "archive/string_resource.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  TAbStringResourcesScope strings;
  return RUN_ALL_TESTS();
}
