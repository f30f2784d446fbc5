/*
 * Lists scanners through SANE, opens one and turns its pages into one-bit images. Open hands out
 * the shared session, OpenDevice gives a device that holds a share of it, and SANE can only end
 * once those shares are gone. On a device, Configure comes before ReadPage: it sets the options in
 * an order where later ones build on earlier ones, and stores the resolution that ReadPage puts on
 * the image. ReadPage gathers the raw frame first and reduces it to black and white afterwards.
 * Failures return false, null or nullopt, with a text for callers that pass an error string.
 */
#include "platform/scanner/sane_scanner.h"

#include <cctype>
#include <initializer_list>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/imaging/errors.h"

namespace kv {
namespace {

// Guards the pointer in ProcessSession(). Open holds it through sane_init, so two first callers
// cannot both start the library.
std::mutex g_sessionLock;

// Raw page data above this is refused (a 600 dpi Legal page in 16-bit
// colour is about 300 MB).
constexpr size_t kMaxRawBytes = size_t(1) << 30;

// A null error means the caller wants no text. Nothing clears the string on success, so it has a
// meaning only after a failure.
void SetError(std::string* error, std::string text)
{
  if (error)
    *error = std::move(text);
}

std::string Describe(const std::string& what, SANE_Status status)
{
  return what + ": " + sane_strstatus(status);
}

SANE_Handle AsHandle(void* handle)
{
  return static_cast<SANE_Handle>(handle);
}

bool StringListHas(const SANE_Option_Descriptor* desc, const char* value)
{
  if (desc->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return false;
  // SANE ends a string list with a null entry. The match here is exact, case included.
  for (const SANE_String_Const* item = desc->constraint.string_list; *item; ++item) {
    if (std::strcmp(*item, value) == 0)
      return true;
  }
  return false;
}

/// The first entry of a string list that contains one of the words (any
/// case); null when none does.
const char* StringListFind(const SANE_Option_Descriptor* desc, std::initializer_list<const char*> words)
{
  if (desc->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return nullptr;
  // The list's order decides, not the order of the words: for "flatbed", "glass", "normal", a list
  // of "Normal", "Flatbed" gives "Normal". The result points into the descriptor's own list and
  // keeps the scanner's spelling, which SetOption has to send back unchanged.
  for (const SANE_String_Const* item = desc->constraint.string_list; *item; ++item) {
    std::string lower(*item);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : words)
      if (lower.find(word) != std::string::npos)
        return *item;
  }
  return nullptr;
}

// An option with neither a word list nor a range counts as taking every value.
bool WordListHas(const SANE_Option_Descriptor* desc, SANE_Word value)
{
  if (desc->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    const SANE_Word* list = desc->constraint.word_list;
    // Element 0 holds the count, so the values start at 1: in {3, 1, 8, 16} the 8 is found at
    // index 2.
    for (SANE_Word i = 1; i <= list[0]; ++i) {
      if (list[i] == value)
        return true;
    }
    return false;
  }
  if (desc->constraint_type == SANE_CONSTRAINT_RANGE)
    return value >= desc->constraint.range->min && value <= desc->constraint.range->max;
  return true;
}

}  // namespace

// Leaves out what is missing: a device with only a model gives "model (name)", one with neither
// vendor nor model just its name.
std::string ScannerInfo::Label() const
{
  std::string label = vendor;
  if (!model.empty())
    label += (label.empty() ? "" : " ") + model;
  return label.empty() ? name : label + " (" + name + ")";
}

namespace {

// The process's session. The holder itself is never destroyed: sane_exit
// run by a static destructor at exit runs inside backends whose own
// statics may already be gone. The program ends the session with End().
std::shared_ptr<SaneSession>& ProcessSession()
{
  static auto* session = new std::shared_ptr<SaneSession>();
  return *session;
}

}  // namespace

std::shared_ptr<SaneSession> SaneSession::Open(std::string* error)
{
  std::lock_guard lock(g_sessionLock);
  std::shared_ptr<SaneSession>& session = ProcessSession();
  if (session)
    return session;
  SANE_Int version = 0;
  const SANE_Status status = sane_init(&version, nullptr);
  if (status != SANE_STATUS_GOOD) {
    SetError(error, Describe("Cannot start the scanner library", status));
    return nullptr;
  }
  // The private constructor is out of reach for std::make_shared, hence the plain new. The object
  // is created only after sane_init succeeded, so its destructor's sane_exit has a matching start.
  session.reset(new SaneSession());
  return session;
}

void SaneSession::End()
{
  // Declared outside the locked block, so the last reference is dropped after the lock is released
  // and sane_exit does not run under it.
  std::shared_ptr<SaneSession> ending;
  {
    std::lock_guard lock(g_sessionLock);
    ending.swap(ProcessSession());
  }
  // sane_exit runs here unless a device still holds the session; then it
  // runs when that device closes.
}

SaneSession::~SaneSession()
{
  sane_exit();
}

std::optional<std::vector<ScannerInfo>> SaneSession::Devices(std::string* error)
{
  const SANE_Device** list = nullptr;
  const SANE_Status status = sane_get_devices(&list, SANE_TRUE);
  if (status != SANE_STATUS_GOOD) {
    SetError(error, Describe("Cannot list the scanners", status));
    return std::nullopt;
  }
  std::vector<ScannerInfo> devices;
  // The array ends with a null pointer. It belongs to SANE and lasts only until the next listing
  // or sane_exit, so the strings are copied.
  for (; list && *list; ++list) {
    const SANE_Device& d = **list;
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    devices.push_back({text(d.name), text(d.vendor), text(d.model), text(d.type)});
  }
  return devices;
}

std::unique_ptr<SaneDevice> SaneSession::OpenDevice(const std::string& name, std::string* error)
{
  SANE_Handle handle = nullptr;
  const SANE_Status status = sane_open(name.c_str(), &handle);
  if (status != SANE_STATUS_GOOD || !handle) {
    SetError(error, Describe("Cannot open the scanner " + name, status));
    return nullptr;
  }
  // shared_from_this needs a session already held by a shared_ptr, as Open provides. The share
  // given to the device keeps SANE running while the handle is open.
  return std::unique_ptr<SaneDevice>(new SaneDevice(shared_from_this(), handle, name));
}

SaneDevice::SaneDevice(std::shared_ptr<SaneSession> session, void* handle, std::string name)
    : m_session(std::move(session)), m_handle(handle), m_name(std::move(name))
{
}

// The body runs before the members are destroyed, so the handle is closed while m_session still
// keeps SANE running. Letting go of m_session afterwards may be what runs sane_exit.
SaneDevice::~SaneDevice()
{
  sane_cancel(AsHandle(m_handle));
  sane_close(AsHandle(m_handle));
}

// Walks the descriptors until SANE returns null and gives the index of the first active option of
// that name, or -1. Callers look the index up anew each time, because setting one option can
// activate or deactivate others.
int SaneDevice::FindOption(const std::string& option) const
{
  // Option 0 holds the number of options.
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(AsHandle(m_handle), i);
    if (!desc)
      return -1;
    if (desc->name && option == desc->name && SANE_OPTION_IS_ACTIVE(desc->cap))
      return i;
  }
}

bool SaneDevice::HasOption(const std::string& option) const
{
  return FindOption(option) >= 0;
}

std::optional<double> SaneDevice::NumericOption(const std::string& option) const
{
  const int index = FindOption(option);
  if (index < 0)
    return std::nullopt;
  const SANE_Option_Descriptor* desc = sane_get_option_descriptor(AsHandle(m_handle), index);
  if (desc->size < SANE_Int(sizeof(SANE_Word)) ||
      (desc->type != SANE_TYPE_INT && desc->type != SANE_TYPE_FIXED && desc->type != SANE_TYPE_BOOL))
    return std::nullopt;
  // SANE writes the option's whole value, and desc->size counts bytes: 12 bytes need three words.
  // A smaller buffer would be overrun by a vector option. Only the first element is returned.
  std::vector<SANE_Word> value(size_t(desc->size) / sizeof(SANE_Word));
  if (sane_control_option(AsHandle(m_handle), index, SANE_ACTION_GET_VALUE, value.data(), nullptr) !=
      SANE_STATUS_GOOD)
    return std::nullopt;
  return desc->type == SANE_TYPE_FIXED ? SANE_UNFIX(value[0]) : double(value[0]);
}

bool SaneDevice::SetOption(const std::string& option, double value, std::string* error)
{
  const int index = FindOption(option);
  if (index < 0) {
    SetError(error, "The scanner " + m_name + " has no option " + option + ".");
    return false;
  }
  const SANE_Option_Descriptor* desc = sane_get_option_descriptor(AsHandle(m_handle), index);
  if (!SANE_OPTION_IS_SETTABLE(desc->cap) || desc->size < SANE_Int(sizeof(SANE_Word))) {
    SetError(error, "The option " + option + " of the scanner " + m_name + " cannot be set.");
    return false;
  }
  // Every numeric type travels as a SANE_Word, but encoded by type: 1.5 becomes 2 for an integer,
  // 98304 (1.5 * 65536) for a fixed-point option and SANE_TRUE for a boolean.
  SANE_Word word;
  switch (desc->type) {
    case SANE_TYPE_INT:
      word = SANE_Word(std::lround(value));
      break;
    case SANE_TYPE_FIXED:
      word = SANE_FIX(value);
      break;
    case SANE_TYPE_BOOL:
      word = value != 0 ? SANE_TRUE : SANE_FALSE;
      break;
    default:
      SetError(error, "The option " + option + " of the scanner " + m_name + " is not a number.");
      return false;
  }
  // Vector options (a gamma table) take the value in every element.
  std::vector<SANE_Word> words(size_t(desc->size) / sizeof(SANE_Word), word);
  // SANE may round a value and still report success, noting it only in info. The caller is not
  // told, so Configure reads the resolution back.
  SANE_Int info = 0;
  const SANE_Status status =
      sane_control_option(AsHandle(m_handle), index, SANE_ACTION_SET_VALUE, words.data(), &info);
  if (status != SANE_STATUS_GOOD) {
    SetError(error, Describe("Cannot set " + option + " on the scanner " + m_name, status));
    return false;
  }
  return true;
}

bool SaneDevice::SetOption(const std::string& option, const std::string& value, std::string* error)
{
  const int index = FindOption(option);
  if (index < 0) {
    SetError(error, "The scanner " + m_name + " has no option " + option + ".");
    return false;
  }
  const SANE_Option_Descriptor* desc = sane_get_option_descriptor(AsHandle(m_handle), index);
  // The value must be shorter than the option's size to leave room for the closing zero: a size of
  // 8 takes at most 7 characters.
  if (desc->type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(desc->cap) || desc->size < 1 ||
      value.size() >= size_t(desc->size)) {
    SetError(error, "The option " + option + " of the scanner " + m_name + " cannot take " + value + ".");
    return false;
  }
  // Zero-filled to the full size, so the text copied in is already terminated.
  std::vector<char> text(size_t(desc->size), '\0');
  std::memcpy(text.data(), value.data(), value.size());
  SANE_Int info = 0;
  const SANE_Status status =
      sane_control_option(AsHandle(m_handle), index, SANE_ACTION_SET_VALUE, text.data(), &info);
  if (status != SANE_STATUS_GOOD) {
    SetError(error, Describe("Cannot set " + option + " to " + value + " on the scanner " + m_name, status));
    return false;
  }
  return true;
}

// Applies the options one by one and stops at the first that fails; those set before it stay set.
// The resolution has to precede the area, because edges measured in pixels are computed from
// m_dpi.
bool SaneDevice::Configure(const ScanOptions& options, std::string* error)
{
  const SANE_Handle handle = AsHandle(m_handle);
  // The source first: it may change the ranges of the other options.
  const int sourceIndex = FindOption(SANE_NAME_SCAN_SOURCE);
  const SANE_Option_Descriptor* source =
      sourceIndex >= 0 ? sane_get_option_descriptor(handle, sourceIndex) : nullptr;
  const bool feeder = options.source == ScanSource::Feeder;
  const char* sourceValue = nullptr;
  if (source)
    sourceValue = feeder ? StringListFind(source, {"adf", "feeder"})
                         : StringListFind(source, {"flatbed", "glass", "normal"});
  // Only the feeder is insisted on. When no entry matches the flatbed, the scanner keeps its
  // current source.
  if (feeder && !sourceValue) {
    SetError(error, "The scanner " + m_name + " has no document feeder.");
    return false;
  }
  if (sourceValue && !SetOption(SANE_NAME_SCAN_SOURCE, std::string(sourceValue), error))
    return false;
  // Line art where the scanner offers it, else grey at one bit, else grey
  // reduced here.
  const int modeIndex = FindOption(SANE_NAME_SCAN_MODE);
  const SANE_Option_Descriptor* mode =
      modeIndex >= 0 ? sane_get_option_descriptor(handle, modeIndex) : nullptr;
  bool lineArt = false;
  if (mode && !options.grayscale && StringListHas(mode, SANE_VALUE_SCAN_MODE_LINEART)) {
    if (!SetOption(SANE_NAME_SCAN_MODE, std::string(SANE_VALUE_SCAN_MODE_LINEART), error))
      return false;
    // Line art already delivers one bit per pixel, so the depth step below is skipped.
    lineArt = true;
  } else if (mode && StringListHas(mode, SANE_VALUE_SCAN_MODE_GRAY)) {
    if (!SetOption(SANE_NAME_SCAN_MODE, std::string(SANE_VALUE_SCAN_MODE_GRAY), error))
      return false;
  }
  const int depthIndex = FindOption(SANE_NAME_BIT_DEPTH);
  if (!lineArt && depthIndex >= 0) {
    const SANE_Option_Descriptor* depth = sane_get_option_descriptor(handle, depthIndex);
    // One bit is asked for only when grey is not wanted and the scanner offers it. Depths of 8 and
    // 16 give 8; with 16 alone nothing is set, and ReadPage reduces the deeper samples.
    const int wanted = !options.grayscale && WordListHas(depth, 1) ? 1 : 8;
    if (WordListHas(depth, wanted) && !SetOption(SANE_NAME_BIT_DEPTH, double(wanted), error))
      return false;
  }
  if (HasOption(SANE_NAME_SCAN_RESOLUTION) &&
      !SetOption(SANE_NAME_SCAN_RESOLUTION, double(options.dpi), error))
    return false;
  // The scanner may have settled on another resolution than the one asked for. The value read back
  // is what pixel edges and the image's resolution must use; the requested dpi stands in when it
  // cannot be read.
  m_dpi = int(std::lround(NumericOption(SANE_NAME_SCAN_RESOLUTION).value_or(options.dpi)));

  // Brightness -100..100 onto the option's range: around its zero when the
  // range holds one, else across it.
  if (const int index = FindOption(SANE_NAME_BRIGHTNESS); index >= 0) {
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, index);
    const double wanted = std::clamp(options.brightness, -100, 100);
    double value = wanted;
    if (desc->constraint_type == SANE_CONSTRAINT_RANGE) {
      const bool fixed = desc->type == SANE_TYPE_FIXED;
      const double lo = fixed ? SANE_UNFIX(desc->constraint.range->min) : desc->constraint.range->min;
      const double hi = fixed ? SANE_UNFIX(desc->constraint.range->max) : desc->constraint.range->max;
      // Each side of zero is scaled separately, so 0 stays neutral: on -127..127, 50 gives 63.5
      // and -50 gives -63.5. On 0..255 the whole span is used, and 0 lands on 127.5.
      value = lo < 0 && hi > 0 ? (wanted >= 0 ? wanted * hi : -wanted * lo) / 100.0
                               : lo + (wanted + 100) / 200.0 * (hi - lo);
    }
    // A brightness that cannot be set is passed over without an error.
    if (SANE_OPTION_IS_SETTABLE(desc->cap) && !SetOption(SANE_NAME_BRIGHTNESS, value, error))
      return false;
  }

  // The area: inches in, the option's unit (millimetres or pixels) out,
  // limited to the option's range.
  struct Edge {
    const char* name;
    double inches;
    bool low;
  };
  // Without an area, the right and bottom edges lie a million inches out, and the clamp below
  // brings them back to the option's maximum.
  const ScanArea area = options.area.value_or(ScanArea{0, 0, 1e6, 1e6});
  const Edge edges[] = {{SANE_NAME_SCAN_TL_X, area.left, true},
                        {SANE_NAME_SCAN_TL_Y, area.top, true},
                        {SANE_NAME_SCAN_BR_X, area.right, false},
                        {SANE_NAME_SCAN_BR_Y, area.bottom, false}};
  for (const Edge& edge : edges) {
    const int index = FindOption(edge.name);
    if (index < 0)
      continue;
    const SANE_Option_Descriptor* desc = sane_get_option_descriptor(handle, index);
    // An edge at 8.5 inches becomes 215.9 millimetres, or 2550 pixels at 300 dpi.
    double value = desc->unit == SANE_UNIT_PIXEL ? edge.inches * m_dpi : edge.inches * 25.4;
    if (desc->constraint_type == SANE_CONSTRAINT_RANGE) {
      const SANE_Range* range = desc->constraint.range;
      const bool fixed = desc->type == SANE_TYPE_FIXED;
      const double lo = fixed ? SANE_UNFIX(range->min) : range->min;
      const double hi = fixed ? SANE_UNFIX(range->max) : range->max;
      value = std::clamp(value, lo, hi);
    }
    if (!SetOption(edge.name, value, error))
      return false;
  }
  return true;
}

// Starts the scan, checks the frame's layout, collects the raw bytes up to the end of the frame
// and then thresholds them pixel by pixel. Configure must have run before, since m_dpi is 0 until
// then.
std::optional<Image> SaneDevice::ReadPage(int threshold, std::string* error,
                                          const std::function<bool()>& keepGoing)
{
  const SANE_Handle handle = AsHandle(m_handle);
  // sane_cancel ends every scan, finished or not. Backends built on SANE's
  // thread helpers cancel their reader thread asynchronously; caught inside
  // malloc (starting, or freeing its caches as it exits) it leaves the heap
  // lock held and the next scan hangs. A short pause lets the reader reach
  // a blocking write or its end first.
  struct Ender {
    SANE_Handle handle;
    ~Ender()
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      sane_cancel(handle);
    }
  } ender{handle};

  // Reset for each page, so FeederEmpty speaks of the latest call only. An empty feeder also
  // returns nullopt with an error text; the flag is how a caller tells the end of the stack from a
  // failure.
  m_feederEmpty = false;
  SANE_Status status = sane_start(handle);
  if (status == SANE_STATUS_NO_DOCS)
    m_feederEmpty = true;
  if (status != SANE_STATUS_GOOD) {
    SetError(error, Describe("The scanner " + m_name + " cannot start", status));
    return std::nullopt;
  }
  SANE_Parameters p{};
  // SANE's parameters are exact only once the scan has started; before that they are an estimate.
  status = sane_get_parameters(handle, &p);
  if (status != SANE_STATUS_GOOD) {
    SetError(error, Describe("The scanner " + m_name + " gives no page size", status));
    return std::nullopt;
  }
  const bool grey = p.format == SANE_FRAME_GRAY;
  // Accepts grey at 1, 8 or 16 bits and colour at 8 or 16, in a single frame. Scanners that send
  // red, green and blue as separate frames are refused.
  if ((!grey && p.format != SANE_FRAME_RGB) || !p.last_frame ||
      (p.depth != 1 && p.depth != 8 && p.depth != 16) || (!grey && p.depth == 1)) {
    SetError(error, "The scanner " + m_name + " sends a kind of image this program cannot read.");
    return std::nullopt;
  }
  const int channels = grey ? 1 : 3;
  // The bytes a line needs, rounded up: 2550 one-bit pixels take 319. A scanner may pad its lines
  // beyond this, so rows are later found by bytes_per_line; a shorter line would make the pixel
  // loop read past its row.
  const size_t minLine = (size_t(p.pixels_per_line) * size_t(channels) * size_t(p.depth) + 7) / 8;
  if (p.pixels_per_line < 1 || p.pixels_per_line > Image::kMaxDimension || p.bytes_per_line < 1 ||
      size_t(p.bytes_per_line) < minLine) {
    SetError(error, "The scanner " + m_name + " reports an impossible line size.");
    return std::nullopt;
  }
  const size_t lineBytes = size_t(p.bytes_per_line);

  std::vector<uint8_t> data;
  // SANE gives -1 lines when the height is not known beforehand, so memory is reserved only for a
  // positive count, and never beyond the limit.
  if (p.lines > 0)
    data.reserve(std::min(kMaxRawBytes, lineBytes * size_t(p.lines)));
  uint8_t chunk[64 * 1024];
  for (;;) {
    // Asked before each read, so a cancel takes effect only after a sane_read in progress has
    // returned.
    if (keepGoing && !keepGoing()) {
      SetError(error, "The scan was cancelled.");
      return std::nullopt;
    }
    SANE_Int length = 0;
    status = sane_read(handle, chunk, SANE_Int(sizeof chunk), &length);
    if (status == SANE_STATUS_EOF)
      break;
    if (status != SANE_STATUS_GOOD) {
      SetError(error, Describe("The scanner " + m_name + " stopped", status));
      return std::nullopt;
    }
    // Checked before the bytes are copied, so neither chunk nor the size limit is overrun. A
    // length of 0 with a good status adds nothing and the loop reads on.
    if (length < 0 || size_t(length) > sizeof chunk || data.size() + size_t(length) > kMaxRawBytes) {
      SetError(error, "The scanner " + m_name + " sent more data than a page holds.");
      return std::nullopt;
    }
    data.insert(data.end(), chunk, chunk + length);
  }
  // Chunks need not end on a line boundary, so lines are counted only over the whole data. The
  // division drops a partial last line: 1050 bytes at 100 per line give 10 rows.
  const size_t rows = data.size() / lineBytes;
  // A page shorter than announced is refused, while extra lines are kept. The upper bound also
  // keeps the row casts below in range.
  if (rows < 1 || rows > size_t(Image::kMaxDimension) || (p.lines > 0 && rows < size_t(p.lines))) {
    SetError(error, "The scanner " + m_name + " sent an incomplete page (" + std::to_string(rows) +
                        " lines).");
    return std::nullopt;
  }

  ImagingErrorList errors;
  auto image = Image::Create(p.pixels_per_line, int32_t(rows), 1, errors);
  if (!image) {
    SetError(error, "Not enough memory for the scanned page.");
    return std::nullopt;
  }
  image->SetResolution(m_dpi, m_dpi);
  const int width = p.pixels_per_line;
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* in = data.data() + y * lineBytes;
    uint8_t* out = image->Row(int32_t(y));
    for (int x = 0; x < width; ++x) {
      bool white;
      if (p.depth == 1) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1. One-bit frames do
        // not use threshold.
        white = ((in[x >> 3] >> (7 - (x & 7))) & 1) == 0;  // SANE: 1 is black
      } else {
        // Eight-bit samples, or the high byte of sixteen-bit ones.
        auto sample = [&](int i) {
          if (p.depth == 8)
            return int(in[i]);
          uint16_t v;
          // SANE sends sixteen-bit samples in the machine's byte order, so copying them into a
          // uint16_t gives the value without an alignment demand; 0x80FF then yields 0x80.
          std::memcpy(&v, in + 2 * i, 2);
          return int(v >> 8);
        };
        const int level = grey ? sample(x)
                               : Luminance(uint32_t(sample(3 * x)) << 16 | uint32_t(sample(3 * x + 1)) << 8 |
                                           uint32_t(sample(3 * x + 2)));
        white = level >= threshold;
      }
      // The output is the reverse of SANE's one-bit form: a set bit is white. For x = 10 the mask
      // is 0x20 in byte 1; black pixels leave their bit untouched.
      if (white)
        out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
  image->ClearPadding();
  return image;
}

}  // namespace kv
