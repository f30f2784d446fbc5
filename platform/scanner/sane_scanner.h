// The one wrapper around libsane. The SaneSession owns sane_init/sane_exit:
// one per process, started on first use and ended by End() while the
// program still runs (SANE backends loaded into a process do not all start
// again cleanly after sane_exit, so End() is for the program's exit). A
// SaneDevice owns one open device handle and keeps the session alive. Every SANE_Status is checked and
// turned into a message; nothing outside sane_scanner.cpp sees a SANE type.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/image.h"

namespace kv {

struct ScannerInfo {
  std::string name;  // what SaneSession::OpenDevice takes
  std::string vendor;
  std::string model;
  std::string type;
  /// "vendor model (name)", for a device list.
  std::string Label() const;
};

/// A scan area in inches on the page.
struct ScanArea {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

/// Where the pages come from: the glass, or the document feeder, which
/// gives one sheet per page until it runs empty.
enum class ScanSource { Flatbed, Feeder };

struct ScanOptions {
  int dpi = 300;
  /// -100 (darkest) .. 100; passed where the scanner has a brightness.
  int brightness = 0;
  /// A feeder asked of a scanner without one fails Configure.
  ScanSource source = ScanSource::Flatbed;
  /// One bit straight from the scanner (line art), or eight-bit grey
  /// reduced to one bit with threshold here.
  bool grayscale = false;
  /// Grey levels at or above it become white.
  int threshold = 176;
  /// The whole scan bed when absent.
  std::optional<ScanArea> area;
};

class SaneDevice;

class SaneSession : public std::enable_shared_from_this<SaneSession> {
 public:
  /// The process's session, starting SANE on first use. Null when SANE
  /// cannot start; *error then says why.
  static std::shared_ptr<SaneSession> Open(std::string* error);
  /// Lets go of the process's session: SANE ends now, or when the last
  /// device still open closes. Without it SANE is left running at exit.
  static void End();
  ~SaneSession();
  SaneSession(const SaneSession&) = delete;
  SaneSession& operator=(const SaneSession&) = delete;

  /// The devices SANE finds (local ones only); empty on a machine with no
  /// scanner. Nullopt when the listing failed.
  std::optional<std::vector<ScannerInfo>> Devices(std::string* error);
  std::unique_ptr<SaneDevice> OpenDevice(const std::string& name, std::string* error);

 private:
  SaneSession() = default;
};

class SaneDevice {
 public:
  ~SaneDevice();
  SaneDevice(const SaneDevice&) = delete;
  SaneDevice& operator=(const SaneDevice&) = delete;

  const std::string& Name() const { return m_name; }

  /// Sets a numeric option (integer, fixed-point or boolean) by name.
  bool SetOption(const std::string& option, double value, std::string* error);
  /// Sets a string option (mode, source, ...) by name.
  bool SetOption(const std::string& option, const std::string& value, std::string* error);
  /// Whether the device has an active option of that name.
  bool HasOption(const std::string& option) const;
  /// The value of a numeric option; nullopt when absent or not numeric.
  std::optional<double> NumericOption(const std::string& option) const;

  /// Sets source, resolution, mode, depth, brightness and scan area for
  /// the next page; options the scanner lacks (other than the feeder) are
  /// left to it.
  bool Configure(const ScanOptions& options, std::string* error);
  /// True when the last ReadPage found the document feeder empty.
  bool FeederEmpty() const { return m_feederEmpty; }

  /// Scans one page into a one-bit image at the configured resolution.
  /// Grey and colour frames are reduced with threshold. keepGoing, when
  /// given, is asked between reads; returning false cancels the scan.
  std::optional<Image> ReadPage(int threshold, std::string* error,
                                const std::function<bool()>& keepGoing = {});

 private:
  friend class SaneSession;
  SaneDevice(std::shared_ptr<SaneSession> session, void* handle, std::string name);
  int FindOption(const std::string& option) const;

  std::shared_ptr<SaneSession> m_session;
  void* m_handle = nullptr;
  std::string m_name;
  int m_dpi = 0;
  bool m_feederEmpty = false;
};

}  // namespace kv
