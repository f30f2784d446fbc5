// The program-wide settings blocks: fixed-size records filled at start-up
// from their RCDATA defaults with the stored value on top, read and changed
// in place while the program runs, and written back at exit.
//
// Block    id  entry          bytes
// ApplicationSettings   10  Application    28
// ImageDocumentSettings 13  ImageDocument  12
// ImageViewSettings     15  ImageView       2
// VAVDocumentSettings    3  VAVDocument    44
// VAVViewSettings       14  VAVView       104
// MIDIViewSettings      96  MIDIView        1
// DRUMSET              107  DrumSet        25
// ScannerSettings       20  Scanner        10
// VDKSettings          106  VDK           256 (never filled; saved as zeros)
//
// Stored values are outside input: a field outside its range is taken from
// the default instead (ClampSettingsBlocks).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/core/settings.h"
#include "score/hooks.h"

namespace app {

// Descriptor (and RCDATA) ids of the blocks.
constexpr uint32_t kApplicationSettingsId = 10;
constexpr uint32_t kImageDocumentSettingsId = 13;
constexpr uint32_t kImageViewSettingsId = 15;
constexpr uint32_t kVAVDocumentSettingsId = 3;
constexpr uint32_t kVAVViewSettingsId = 14;
constexpr uint32_t kMIDIViewSettingsId = 96;
constexpr uint32_t kDrumSetId = 107;
constexpr uint32_t kScannerSettingsId = 20;
constexpr uint32_t kVDKSettingsId = 106;

// Single-value descriptors.
constexpr uint32_t kIniVersionId = 2;
constexpr uint32_t kWindowRectId = 4;
constexpr uint32_t kAutoSaveFileId = 23;
constexpr uint32_t kDirSaveEmfId = 93;
constexpr uint32_t kInstrNamesFileId = 94;
constexpr uint32_t kDirSaveMidiId = 108;
constexpr uint32_t kDirSaveImageId = 109;
constexpr uint32_t kDirRecogId = 164;
constexpr int32_t kCurrentIniVersion = 85;

// Option bits of the first word of ApplicationSettings.
namespace app_flags {
constexpr uint32_t kWarnApplyChanges = 0x1;
constexpr uint32_t kWarnPartLinking = 0x2;
constexpr uint32_t kWarnHeaderHints = 0x4;
constexpr uint32_t kApplyChangesAnswer = 0x8;
constexpr uint32_t kWarnDrumClef = 0x20;
constexpr uint32_t kShowFloatingToolWindow = 0x80;
constexpr uint32_t kFlatToolbars = 0x100;
constexpr uint32_t kShowPartNameDialog = 0x200;
constexpr uint32_t kMidiThru = 0x400;
constexpr uint32_t kMidiMirrorOption = 0x800;
constexpr uint32_t kWarnCloseDocuments = 0x1000;
constexpr uint32_t kWarnTempoGraph = 0x4000;
constexpr uint32_t kWarnGraphPointMoved = 0x8000;
constexpr uint32_t kWarnReRecognize = 0x10000;
constexpr uint32_t kReRecognizeAnswer = 0x20000;
/// What Reset Warnings sets.
constexpr uint32_t kResetWarnings = 0x0001F0F7;
}  // namespace app_flags

/// The blocks and the folder and file settings loaded with them. One object
/// for the program (Settings()); tests reset it.
struct SettingsBlocks {
  std::array<uint8_t, 28> ApplicationSettings{};
  std::array<uint8_t, 12> ImageDocumentSettings{};
  std::array<uint8_t, 2> ImageViewSettings{};
  std::array<uint8_t, 44> VAVDocumentSettings{};
  std::array<uint8_t, 104> VAVViewSettings{};
  std::array<uint8_t, 1> MIDIViewSettings{};
  std::array<uint8_t, 25> DRUMSET{};
  std::array<uint8_t, 10> ScannerSettings{};
  std::array<uint8_t, 256> VDKSettings{};

  std::string autoSaveFile;
  std::string instrNamesFile;
  std::string dirSaveEmf;
  std::string dirSaveMidi;
  std::string dirSaveImage;
  std::string dirRecog;

  /// Every block zero and every text empty (as before start-up).
  void Reset();
};

SettingsBlocks& Settings();

/// Adds one to a 16-bit counter of VAVDocumentSettings (it wraps).
void CountInDocumentSettings(size_t offset);

/// Named fields of ApplicationSettings.
class ApplicationSettingsView {
 public:
  static constexpr size_t kFlags = 0;         // 32-bit option bits (app_flags)
  static constexpr size_t kFilterIndex = 4;   // File Open filter: 1 VAV, 2 MIDI, 3 image, 4 all
  static constexpr size_t kPageListOption = 5;
  static constexpr size_t kRunCounter = 6;    // 16-bit, wraps; 0 = first run
  static constexpr size_t kRunningTime = 8;   // 32-bit seconds over all runs
  static constexpr size_t kMidiInputMask = 12;
  static constexpr size_t kMidiOutputMask = 16;
  static constexpr size_t kConsoleValue = 24;
  static constexpr size_t kSize = 28;

  explicit ApplicationSettingsView(std::span<uint8_t, kSize> bytes) : m_bytes(bytes) {}

  uint32_t Flags() const;
  void SetFlags(uint32_t flags);
  bool Flag(uint32_t mask) const { return (Flags() & mask) != 0; }
  void SetFlag(uint32_t mask, bool on) { SetFlags(on ? Flags() | mask : Flags() & ~mask); }
  uint8_t FilterIndex() const { return m_bytes[kFilterIndex]; }
  void SetFilterIndex(uint8_t index) { m_bytes[kFilterIndex] = index; }
  uint16_t RunCounter() const;
  void SetRunCounter(uint16_t count);
  uint32_t RunningTime() const;
  void SetRunningTime(uint32_t seconds);
  uint32_t MidiInputMask() const;

 private:
  std::span<uint8_t, kSize> m_bytes;
};

ApplicationSettingsView AppSettings();

/// The score views' colour mode (the low two bits of VAVViewSettings'
/// display flags).
int ScoreColorMode();

/// Offsets of VAVDocumentSettings fields with a stated range.
namespace vav_document {
constexpr size_t kAutoSaveMinutes = 0;   // 16-bit, 1..60
constexpr size_t kAutoSaveActions = 2;   // 16-bit, 5..5000
constexpr size_t kRecognitionCount = 4;  // 16-bit, recognition jobs run (wraps)
constexpr size_t kConversionCount = 6;   // 16-bit, MIDI conversions run (wraps)
constexpr size_t kAutoSaveRule = 8;      // 0 minutes, 1 actions, 2 first of both, 3 never
constexpr size_t kPaperSize = 18;        // paper size code
constexpr size_t kPageOrientation = 19;  // 1 portrait, 2 landscape (the page format word)
constexpr size_t kUnit = 20;             // unit code
constexpr size_t kStaffSizeClass = 21;
constexpr size_t kResolution = 22;       // 16-bit dots per inch, 1..32767
constexpr size_t kPageWidth = 24;        // 16-bit pixels, 1..32767
constexpr size_t kPageHeight = 26;       // 16-bit pixels, 1..32767
constexpr size_t kAccidentalWindow = 36;  // notes per accidental arrangement window, 0 off
constexpr size_t kConversionOptions = 37;
constexpr uint8_t kOverlapNotes = 0x08;         // two voices' unisons share a column
constexpr uint8_t kAlignJoinedVoices = 0x10;    // Vertical Alignment lays joined chords out again
constexpr uint8_t kAlignLyricsLeft = 0x20;      // lyrics placed from now on align to the left
constexpr size_t kViewOptions = 38;               // low byte of the options word
constexpr uint8_t kSoundToneOnInsert = 0x80;      // a placed note is heard at once
constexpr uint8_t kTripletAngleMask = 0x07;       // 0 none, 1 round, 2 flat, 4 beamed
constexpr uint8_t kSolidVoiceLines = 0x20;        // cross-staff voice lines solid, else dotted
constexpr size_t kBarlineOptions = 39;            // high byte of the options word
constexpr uint8_t kBreakBarlines = 0x01;          // barlines broken between staves outside brackets
constexpr size_t kVoiceLimit = 40;       // 1..4
constexpr size_t kLanguageIndex = 41;    // 0..9
constexpr size_t kRecognitionOptions = 42;  // 0x04 Join Voices after recognition
}  // namespace vav_document

namespace vav_view {
constexpr size_t kDisplayFlags = 0;        // 16-bit
constexpr uint16_t kDrawFrameRectangles = 0x2000;
constexpr uint16_t kShowImageInfo = 0x4000;  // Image Info of each page before it is recognised
constexpr uint16_t kCopyPictureScaled = 0x8000;  // a band copied at the view's zoom
constexpr uint16_t kRecyclePalettes = 0x10;  // a shown palette takes the last one's place
constexpr uint16_t kOpenMaximized = 0x20;    // the first score window opens maximised
constexpr uint16_t kColourModeBits = 0x3;  // 0 part colours in black, 1 voice colours, 2 part colours in colour
constexpr size_t kMeasureNumbers = 2;      // 0 none, 1 every staff, 2 every measure
constexpr size_t kControllerModes = 100;   // low nibble 0..3
constexpr size_t kControllerHeights = 101; // pane heights 0..6: low nibble velocity, high tempo
constexpr size_t kChordDisplayFlags = 102; // chord symbols: 1 label, 2 diagram, 0x10 short minor
constexpr size_t kChordScale = 103;        // chord symbols: percent, 1..100
}  // namespace vav_view

namespace image_view {
constexpr size_t kZoomIndex = 1;  // 0..11
}

namespace drum_set {
constexpr uint8_t kBuildDefault = 0xFF;  // first byte: build the default drum set
}

/// Where the folder settings fall back to.
struct SettingsFolders {
  std::string userFolder;     // the user's Documents folder, or home; without the final separator
  std::string recentFile;     // most recent entry of the recent-file list, or empty
  std::string tempFolder;     // with the final separator
};

/// Fills the blocks and texts from the store (start-up): each block from
/// its defaults with the stored value on top, fields out of range back to
/// their defaults; bit 0x2000 of the VAVView flags cleared; a drum set that
/// asks for it rebuilt from the defaults; AutoSaveFile's leading "%s"
/// replaced by the temporary folder; empty folders set to the folder of the
/// most recent file, or the user's folder.
void LoadSettingsBlocks(const SettingsFolders& folders, kv::SettingsStore& store = kv::CurrentSettings());

/// Writes the blocks and texts (exit), INIVersion 85 among them. False when
/// a write failed.
bool SaveSettingsBlocks(kv::SettingsStore& store = kv::CurrentSettings());

/// Puts every field of the blocks that is outside its range back to its
/// default; returns how many were.
int ClampSettingsBlocks(SettingsBlocks& blocks);

/// The settings as the score store reads them: a new page's geometry from
/// the VAVDocument block. The program installs one at start-up.
class StoreSettingsService : public ScoreSettingsService {
 public:
  NewPageSettings NewPage() override;
};

/// The built-in drum set: the General MIDI key of each of the 25 positions.
std::array<uint8_t, 25> DefaultDrumSet();

}  // namespace app
