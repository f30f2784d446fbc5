#include <gtest/gtest.h>

#include "platform/scanner/sane_scanner.h"
#include "support/sane_test_config.h"

namespace {

// SANE reads its configuration once per process, so this runs alone.
TEST(SaneScannerNoDevice, AMachineWithoutScannersListsNone)
{
  kvtest::SaneTestConfig config("");
  std::string error;
  auto session = kv::SaneSession::Open(&error);
  ASSERT_TRUE(session) << error;
  const auto devices = session->Devices(&error);
  ASSERT_TRUE(devices) << error;
  EXPECT_TRUE(devices->empty());
}

}  // namespace
