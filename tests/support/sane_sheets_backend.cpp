// A SANE backend for tests, "kvsheets": one scanner, "kvsheets:feeder",
// whose document feeder holds sheets of three staves, each sheet turned by
// its own angle, as sheets are pulled in askew. KV_TEST_SHEET_ANGLES lists
// the angles in degrees (positive turns the sheet clockwise), one sheet
// each, read when the device opens; the glass holds one level sheet. The
// feeder runs empty after its sheets. Line art only, one bit, 1 = black, a
// sheet of 4 x 3 inches at the resolution set.
//
// SANE's dll backend loads it as libsane-kvsheets.so.1 from a folder on
// LD_LIBRARY_PATH when dll.conf lists "kvsheets".
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The values are SANE option numbers and also index g_options. SANE reserves option 0 for the
// option count, so kOptionCount must stay first, and kOptions must stay last because it serves as
// the table size and the reported count.
enum Option { kOptionCount, kOptionSource, kOptionMode, kOptionResolution, kOptions };

constexpr const char* kFlatbed = "Flatbed";
constexpr const char* kFeeder = "Automatic Document Feeder";
// SANE string lists end with a null pointer. The descriptors point at these arrays, so they must
// outlive every handle.
const SANE_String_Const kSources[] = {kFlatbed, kFeeder, nullptr};
const SANE_String_Const kModes[] = {SANE_VALUE_SCAN_MODE_LINEART, nullptr};
// Minimum, maximum and step, in dpi.
const SANE_Range kResolutions = {50, 600, 1};

SANE_Option_Descriptor g_options[kOptions];

// The state behind one SANE handle, created by open and deleted by close. Width and height are
// fixed when a sheet is drawn, so a resolution change during a scan affects the next sheet and not
// the one being read.
struct Scanner {
  bool feeder = false;
  int dpi = 100;
  std::vector<double> angles;  // the sheets left in the feeder
  std::vector<uint8_t> page;   // the sheet being read, packed rows
  size_t sent = 0;
  int width = 0, height = 0;
  bool scanning = false;
};

// The name is bare; SANE's dll backend puts "kvsheets:" in front of it.
const SANE_Device kDevice = {"feeder", "KV", "test sheets", "sheetfed scanner"};
const SANE_Device* kDevices[] = {&kDevice, nullptr};

void Describe()
{
  // The count lacks SANE_CAP_SOFT_SELECT, which makes it read-only and agrees with control_option
  // refusing to set it.
  g_options[kOptionCount] = {SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
                             SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word), SANE_CAP_SOFT_DETECT,
                             SANE_CONSTRAINT_NONE, {nullptr}};
  // The size of 32 bytes is what a caller allocates for the value, so it must hold the longest
  // source name with its terminating zero: "Automatic Document Feeder" takes 26.
  g_options[kOptionSource] = {SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE, SANE_DESC_SCAN_SOURCE,
                              SANE_TYPE_STRING, SANE_UNIT_NONE, 32,
                              SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_STRING_LIST,
                              {nullptr}};
  // The constraint union is filled after the aggregate assignment so that the member matching the
  // constraint type is named explicitly.
  g_options[kOptionSource].constraint.string_list = kSources;
  g_options[kOptionMode] = {SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE, SANE_TYPE_STRING,
                            SANE_UNIT_NONE, 32, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
                            SANE_CONSTRAINT_STRING_LIST, {nullptr}};
  g_options[kOptionMode].constraint.string_list = kModes;
  g_options[kOptionResolution] = {SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                                  SANE_DESC_SCAN_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI,
                                  sizeof(SANE_Word), SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
                                  SANE_CONSTRAINT_RANGE, {nullptr}};
  g_options[kOptionResolution].constraint.range = &kResolutions;
}

// Three staves of five lines across the sheet and a barline at each end,
// turned about the sheet's middle by the angle.
void DrawSheet(Scanner& s, double degrees)
{
  s.width = 4 * s.dpi;
  s.height = 3 * s.dpi;
  // Rows are padded to whole bytes: 51 dpi gives 204 pixels and a stride of 26, with four padding
  // bits left 0. At 100 dpi the page is 400 x 300 pixels, 50 bytes a row and 15000 in total.
  const int stride = (s.width + 7) / 8;
  s.page.assign(size_t(stride) * size_t(s.height), 0);
  // At 300 dpi the staff lines lie 23 pixels apart and are 2 thick. The floor of one pixel keeps
  // them from vanishing at low resolutions: 100 dpi would otherwise give 0.67.
  const double space = s.dpi * 23.0 / 300.0, thickness = std::max(1.0, s.dpi * 2.0 / 300.0);
  const double turn = degrees * M_PI / 180.0, cx = s.width / 2.0, cy = s.height / 2.0;
  auto ink = [&](double x, double y) {
    // Back to the level sheet: black on a staff line or a barline there.
    const double dx = x - cx, dy = y - cy;
    // The inverse of the sheet's turn, with y growing downwards. At 90 degrees a pixel 10 below
    // the middle reads the level sheet 10 to the right of it, so the right side ends up at the
    // bottom: clockwise. Working back from each pixel leaves no holes in the turned lines.
    const double lx = cx + dx * std::cos(turn) + dy * std::sin(turn);
    const double ly = cy - dx * std::sin(turn) + dy * std::cos(turn);
    if (lx < 0.1 * s.width || lx > 0.9 * s.width)
      return false;
    for (int staff = 0; staff < 3; ++staff) {
      // The staves start at 0.2, 0.45 and 0.7 of the height, or rows 60, 135 and 210 at 100 dpi,
      // where a staff is about 31 high, so they do not overlap.
      const double top = s.height * (0.2 + 0.25 * staff);
      // This also ends the barlines at the staff's outer lines, so they do not run on between
      // staves.
      if (ly < top - thickness || ly > top + 4 * space + thickness)
        continue;
      if (lx < 0.1 * s.width + thickness || lx > 0.9 * s.width - thickness)
        return true;
      for (int line = 0; line < 5; ++line)
        if (std::abs(ly - (top + line * space)) <= thickness / 2)
          return true;
    }
    return false;
  };
  // Pixels are sampled at their centres. The leftmost pixel of a byte is its highest bit, as SANE
  // expects: x = 10 sets 0x20 in byte 1 of the row.
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (ink(x + 0.5, y + 0.5))
        s.page[size_t(y) * size_t(stride) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
}

std::vector<double> SheetAngles()
{
  std::vector<double> angles;
  const char* text = std::getenv("KV_TEST_SHEET_ANGLES");
  std::stringstream in(text ? text : "");
  // "2,,-1.5" gives two sheets, as empty items are skipped. An item that is not a number becomes
  // 0, a level sheet, and an unset variable means an empty feeder.
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty())
      angles.push_back(std::strtod(item.c_str(), nullptr));
  return angles;
}

}  // namespace

extern "C" {

SANE_Status sane_kvsheets_init(SANE_Int* version, SANE_Auth_Callback)
{
  if (version)
    *version = SANE_VERSION_CODE(1, 0, 0);
  // The descriptors are blank until this runs, so init must come before any descriptor is asked
  // for, as the SANE standard demands.
  Describe();
  return SANE_STATUS_GOOD;
}

void sane_kvsheets_exit() {}

SANE_Status sane_kvsheets_get_devices(const SANE_Device*** list, SANE_Bool)
{
  *list = kDevices;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_kvsheets_open(SANE_String_Const name, SANE_Handle* handle)
{
  // A null or empty name opens the one device there is.
  if (name && *name && std::strcmp(name, kDevice.name) != 0)
    return SANE_STATUS_INVAL;
  auto* s = new Scanner;
  // Later changes to the variable do not reach an open handle; opening again loads a fresh stack
  // of sheets.
  s->angles = SheetAngles();
  *handle = s;
  return SANE_STATUS_GOOD;
}

void sane_kvsheets_close(SANE_Handle handle)
{
  delete static_cast<Scanner*>(handle);
}

const SANE_Option_Descriptor* sane_kvsheets_get_option_descriptor(SANE_Handle, SANE_Int option)
{
  // Null tells a caller walking the option numbers that it has passed the end.
  return option >= 0 && option < kOptions ? &g_options[option] : nullptr;
}

SANE_Status sane_kvsheets_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void* value,
                                         SANE_Int* info)
{
  auto* s = static_cast<Scanner*>(handle);
  // Cleared first, so that only a resolution change reports anything back.
  if (info)
    *info = 0;
  if (option < 0 || option >= kOptions || !value)
    return SANE_STATUS_INVAL;
  if (action == SANE_ACTION_GET_VALUE) {
    switch (option) {
      case kOptionCount: *static_cast<SANE_Word*>(value) = kOptions; break;
      case kOptionSource: std::strcpy(static_cast<char*>(value), s->feeder ? kFeeder : kFlatbed); break;
      case kOptionMode: std::strcpy(static_cast<char*>(value), SANE_VALUE_SCAN_MODE_LINEART); break;
      case kOptionResolution: *static_cast<SANE_Word*>(value) = s->dpi; break;
    }
    return SANE_STATUS_GOOD;
  }
  // This refuses SANE_ACTION_SET_AUTO as well.
  if (action != SANE_ACTION_SET_VALUE || option == kOptionCount)
    return SANE_STATUS_INVAL;
  switch (option) {
    case kOptionSource: {
      const std::string text(static_cast<const char*>(value));
      if (text != kFlatbed && text != kFeeder)
        return SANE_STATUS_INVAL;
      // Switching the source leaves the remaining feeder sheets as they are.
      s->feeder = text == kFeeder;
      break;
    }
    case kOptionMode:
      if (std::strcmp(static_cast<const char*>(value), SANE_VALUE_SCAN_MODE_LINEART) != 0)
        return SANE_STATUS_INVAL;
      break;
    case kOptionResolution: {
      const SANE_Word dpi = *static_cast<SANE_Word*>(value);
      if (dpi < kResolutions.min || dpi > kResolutions.max)
        return SANE_STATUS_INVAL;
      s->dpi = dpi;
      // The resolution changes the size in pixels, so the caller must fetch the parameters again:
      // 300 dpi means 1200 x 900 with 150 bytes a row.
      if (info)
        *info = SANE_INFO_RELOAD_PARAMS;
      break;
    }
  }
  return SANE_STATUS_GOOD;
}

SANE_Status sane_kvsheets_get_parameters(SANE_Handle handle, SANE_Parameters* p)
{
  const auto* s = static_cast<Scanner*>(handle);
  p->format = SANE_FRAME_GRAY;
  p->last_frame = SANE_TRUE;
  p->depth = 1;
  // Before a scan this is a forecast from the current resolution; during one it is the size of the
  // sheet actually drawn. Both use 4 x 3 inches and must agree with DrawSheet.
  p->pixels_per_line = s->scanning ? s->width : 4 * s->dpi;
  p->lines = s->scanning ? s->height : 3 * s->dpi;
  p->bytes_per_line = (p->pixels_per_line + 7) / 8;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_kvsheets_start(SANE_Handle handle)
{
  auto* s = static_cast<Scanner*>(handle);
  // The feeder reports its end here, not in read, which is how a batch scan knows to stop. The
  // glass never runs out.
  if (s->feeder && s->angles.empty())
    return SANE_STATUS_NO_DOCS;
  double angle = 0;
  if (s->feeder) {
    angle = s->angles.front();
    // The sheet is used up as soon as it starts, so cancelling does not put it back.
    s->angles.erase(s->angles.begin());
  }
  DrawSheet(*s, angle);
  s->sent = 0;
  s->scanning = true;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_kvsheets_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length)
{
  auto* s = static_cast<Scanner*>(handle);
  *length = 0;
  if (!s->scanning)
    return SANE_STATUS_CANCELLED;
  // The scan stays active at the end of the data, so further reads repeat EOF until a cancel or
  // the next start.
  if (s->sent >= s->page.size())
    return SANE_STATUS_EOF;
  // Chunks need not end on a row. With 15000 bytes and a max of 4096, three full reads are
  // followed by one of 2712, then EOF.
  const size_t n = std::min(size_t(max), s->page.size() - s->sent);
  std::memcpy(data, s->page.data() + s->sent, n);
  s->sent += n;
  *length = SANE_Int(n);
  return SANE_STATUS_GOOD;
}

void sane_kvsheets_cancel(SANE_Handle handle)
{
  // Later reads return SANE_STATUS_CANCELLED; the settings and the remaining sheets survive for
  // the next start.
  static_cast<Scanner*>(handle)->scanning = false;
}

SANE_Status sane_kvsheets_set_io_mode(SANE_Handle, SANE_Bool blocking)
{
  // The whole sheet is in memory after start, so reads do not wait and non-blocking mode is
  // declined.
  return blocking ? SANE_STATUS_GOOD : SANE_STATUS_UNSUPPORTED;
}

SANE_Status sane_kvsheets_get_select_fd(SANE_Handle, SANE_Int*)
{
  return SANE_STATUS_UNSUPPORTED;
}

}  // extern "C"
