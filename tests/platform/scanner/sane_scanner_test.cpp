/*
 * Scans from the virtual devices of SANE's test backend and checks the pages, the error texts and
 * the option handling. The fixture sets up a configuration, opens the session and then opens a
 * device from it, and each test works on that device. Options set by name steer the backend,
 * choosing its picture or the status its reads return, before ReadPage fetches a one-bit page. The
 * session is shared by all who open it, and a global environment ends SANE once the tests are
 * over.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/scanner/sane_scanner.h"
#include "support/sane_test_config.h"

namespace {

// Keeps SANE's test backend mapped after sane_exit unloads it, so that what
// it leaves behind is reported under its name (and suppressed by it).
[[maybe_unused]] const void* const g_keepTestBackend =
    dlopen(KV_SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE);

// Ends SANE after the last test, as the program does before it exits: a
// session left running keeps the test backend's reader alive past exit.
class EndSaneSession : public testing::Environment {
 public:
  // Google Test runs this after the last fixture is torn down, when the tests have let go of their
  // devices and sessions.
  void TearDown() override { kv::SaneSession::End(); }
};
// Registered during static initialisation, before the tests run. Google Test owns the environment
// and deletes it.
[[maybe_unused]] testing::Environment* const g_endSession =
    testing::AddGlobalTestEnvironment(new EndSaneSession);

// Counts of black and white pixels of a one-bit page.
std::pair<long, long> CountPixels(const kv::Image& image)
{
  // A pixel that is not zero counts as white. The conditional picks one of the two variables
  // itself, so the increment changes that counter.
  long black = 0, white = 0;
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x)
      (image.Pixel(x, y) ? white : black)++;
  return {black, white};
}

class SaneScannerTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    m_session = kv::SaneSession::Open(&m_error);
    // A fatal failure in SetUp skips the test body, so the bodies can use the session and device
    // without checking them.
    ASSERT_TRUE(m_session) << m_error;
    m_device = m_session->OpenDevice("test:0", &m_error);
    ASSERT_TRUE(m_device) << m_error;
  }
  void TearDown() override
  {
    // The device goes before the session it was opened from.
    m_device.reset();
    m_session.reset();
  }

  // Declared first, so the configuration is in place before SetUp opens SANE and outlasts the
  // session and device.
  kvtest::SaneTestConfig m_config;
  std::string m_error;
  std::shared_ptr<kv::SaneSession> m_session;
  std::unique_ptr<kv::SaneDevice> m_device;
};

TEST_F(SaneScannerTest, ListsTheVirtualScannersInOneSharedSession)
{
  const auto devices = m_session->Devices(&m_error);
  ASSERT_TRUE(devices) << m_error;
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].name, "test:0");
  EXPECT_NE((*devices)[0].Label().find("(test:0)"), std::string::npos);

  std::string error;
  // A second Open hands back the same session, not a new one.
  EXPECT_EQ(kv::SaneSession::Open(&error), m_session);
  EXPECT_FALSE(m_session->OpenDevice("test:9", &error));
  EXPECT_NE(error.find("test:9"), std::string::npos);
}

TEST_F(SaneScannerTest, ScansPagesAsOneBitImages)
{
  struct Case {
    const char* picture;
    bool grayscale;
    int threshold;
    int dpi;
    std::optional<kv::ScanArea> area;
    int width, height;  // 0: not checked
    bool someBlack, someWhite;
  };
  // Areas are left, top, right, bottom in inches, so the size is the extent times the dpi: 0.5 to
  // 1.5 by 0.5 to 2.5 at 50 dpi gives 50 by 100 pixels.
  const Case cases[] = {
      // Line art straight from the scanner: a 10 mm grid has both colours.
      {"Grid", false, 176, 100, kv::ScanArea{0, 0, 2, 1}, 200, 100, true, true},
      {"Solid black", false, 176, 75, kv::ScanArea{0, 0, 1, 1}, 75, 75, true, false},
      // Grey reduced here: white stays white at any threshold but 256.
      {"Solid white", true, 255, 50, kv::ScanArea{0.5, 0.5, 1.5, 2.5}, 50, 100, false, true},
      {"Solid white", true, 256, 50, kv::ScanArea{0, 0, 1, 1}, 50, 50, true, false},
      // No area: the whole bed.
      {"Grid", true, 128, 25, std::nullopt, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " at " + std::to_string(c.dpi));
    ASSERT_TRUE(m_device->SetOption("test-picture", std::string(c.picture), &m_error)) << m_error;
    kv::ScanOptions options;
    options.dpi = c.dpi;
    options.grayscale = c.grayscale;
    options.area = c.area;
    ASSERT_TRUE(m_device->Configure(options, &m_error)) << m_error;
    const auto page = m_device->ReadPage(c.threshold, &m_error);
    ASSERT_TRUE(page) << m_error;
    EXPECT_EQ(page->BitCount(), 1);
    EXPECT_EQ(page->DpiX(), c.dpi);
    if (c.width) {
      EXPECT_NEAR(page->Width(), c.width, 3);  // the backend rounds millimetres
      EXPECT_NEAR(page->Height(), c.height, 3);
    } else {
      // The bed's size is not fixed here, only that it is wider than four inches, which is 100
      // pixels at 25 dpi.
      EXPECT_GT(page->Width(), 4 * c.dpi);
    }
    const auto [black, white] = CountPixels(*page);
    EXPECT_EQ(black > 0, c.someBlack);
    EXPECT_EQ(white > 0, c.someWhite);
  }
}

// Runs all its scans on one open device with one configuration, so each scan also shows that the
// failure before it left the device usable.
TEST_F(SaneScannerTest, AFailureMidScanIsReportedAndTheDeviceScansAgain)
{
  kv::ScanOptions options;
  options.dpi = 50;
  options.area = kv::ScanArea{0, 0, 1, 1};
  ASSERT_TRUE(m_device->Configure(options, &m_error)) << m_error;
  // Makes the backend's reads return this status until the option is changed again.
  ASSERT_TRUE(m_device->SetOption("read-return-value", std::string("SANE_STATUS_IO_ERROR"), &m_error))
      << m_error;
  EXPECT_FALSE(m_device->ReadPage(176, &m_error));
  EXPECT_NE(m_error.find("Error during device I/O"), std::string::npos) << m_error;

  ASSERT_TRUE(m_device->SetOption("read-return-value", std::string("SANE_STATUS_NO_DOCS"), &m_error));
  EXPECT_FALSE(m_device->ReadPage(176, &m_error));
  EXPECT_NE(m_error.find("stopped"), std::string::npos) << m_error;

  // Brings back normal reads; without it the scans below would fail with the status set above.
  ASSERT_TRUE(m_device->SetOption("read-return-value", std::string("Default"), &m_error));
  EXPECT_TRUE(m_device->ReadPage(176, &m_error)) << m_error;

  // The callback returns true the first time (1 < 2) and false the second (2 < 2), so the cancel
  // comes at the second asking.
  int asked = 0;
  EXPECT_FALSE(m_device->ReadPage(176, &m_error, [&] { return ++asked < 2; }));
  EXPECT_EQ(m_error, "The scan was cancelled.");
}

TEST_F(SaneScannerTest, OptionsAreCheckedByNameAndType)
{
  EXPECT_FALSE(m_device->SetOption("no-such-option", 1.0, &m_error));
  EXPECT_NE(m_error.find("no-such-option"), std::string::npos);
  // The mode option takes text, so a number is refused; the next call has the right type but a
  // value the option does not offer, which gives SANE's own error text.
  EXPECT_FALSE(m_device->SetOption("mode", 3.0, &m_error));
  EXPECT_FALSE(m_device->SetOption("mode", std::string("Sepia"), &m_error));
  EXPECT_NE(m_error.find("Invalid argument"), std::string::npos) << m_error;
  ASSERT_TRUE(m_device->SetOption("resolution", 123.0, &m_error)) << m_error;
  EXPECT_EQ(m_device->NumericOption("resolution"), 123.0);
}

}  // namespace
