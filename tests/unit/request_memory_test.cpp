// What a conversion request is charged of the body budget.
#include "conversion/request_memory.hpp"

#include <gtest/gtest.h>

namespace silk::conversion {
namespace {

TEST(RequestMemory, CountsTheBodyAndItsDecodedUploadOrTheUploadAndAReplyPiece) {
  EXPECT_EQ(request_memory(0), 0u);
  EXPECT_EQ(request_memory(60 << 20), (60u << 20) + (45u << 20) + 3);
  // A small body: its upload and a piece of reply text weigh more.
  EXPECT_EQ(request_memory(4000), 3003u + (512u << 10));
  // The piece the job reads is a whole number of base64 groups.
  EXPECT_EQ(result_piece_bytes % 3, 0u);
}

}  // namespace
}  // namespace silk::conversion
