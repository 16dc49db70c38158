// Runs a test suite twice: once with the AVX2 loops where the processor has
// them, once with the portable loops that other machines run.
#pragma once

#include "support/vector_paths.hpp"

#include <gtest/gtest.h>

#include <string>

namespace silk::unit_testing {

class BothCodePaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { support::enable_vector_paths(GetParam()); }
  void TearDown() override { support::enable_vector_paths(true); }
};

inline std::string code_path_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Vector" : "Portable";
}

}  // namespace silk::unit_testing

// Instantiates the TEST_P tests of `suite` for both code paths.
#define RUN_ON_BOTH_CODE_PATHS(suite) \
  INSTANTIATE_TEST_SUITE_P(CodePath, suite, ::testing::Bool(), ::silk::unit_testing::code_path_name)
