/*
 * Holds the program's settings in memory as fixed-size byte blocks plus a few strings, all in one
 * global object. LoadSettingsBlocks fills it from a settings store, completes the values that are
 * missing or marked, and finally resets fields that are out of range; SaveSettingsBlocks writes it
 * back. In between, callers read and change fields at fixed byte offsets, wider numbers being
 * little-endian. A change made through Settings() is seen by the next reader at once, but reaches
 * the store only with the next save.
 */
#include "app/settings_blocks.h"

#include <algorithm>

#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "platform/core/setting_access.h"

namespace app {
namespace {

SettingsBlocks g_blocks;

template <size_t N>
void LoadBlock(uint32_t id, std::array<uint8_t, N>& block, kv::SettingsStore& store)
{
  kv::LoadSettingsBlock(id, block, store);
}

// N has to be given by the caller and must equal the size of the block being checked, or the clamp
// calls don't compile. A resource shorter than N leaves the remaining bytes zero; a longer one is
// cut.
template <size_t N>
std::array<uint8_t, N> Defaults(uint32_t id)
{
  std::array<uint8_t, N> block{};
  const auto bytes = kv::LoadRcData(id);
  std::copy_n(bytes.begin(), std::min(bytes.size(), N), block.begin());
  return block;
}

// Puts a 16-bit field outside lo..hi back to the default's value.
template <size_t N>
int ClampU16(std::array<uint8_t, N>& block, const std::array<uint8_t, N>& defaults, size_t offset, int lo,
             int hi)
{
  // The field is read unsigned, so a stored -1 arrives as 65535 and fails an upper limit of 32767.
  const int value = kv::LoadU16LE(block.data(), offset);
  if (value >= lo && value <= hi)
    return 0;
  // The default is copied as it is, without a range test of its own. The result of 1 lets the
  // caller add up the repaired fields.
  kv::StoreU16LE(block.data(), offset, kv::LoadU16LE(defaults.data(), offset));
  return 1;
}

template <size_t N>
int ClampU8(std::array<uint8_t, N>& block, const std::array<uint8_t, N>& defaults, size_t offset, int lo, int hi)
{
  const int value = block[offset];
  if (value >= lo && value <= hi)
    return 0;
  block[offset] = defaults[offset];
  return 1;
}

// The leading "%s" of the auto-save name stands for the temporary folder.
// Only that one marker is replaced: the value comes from the settings file
// and is never used as a format.
std::string ExpandAutoSaveName(const std::string& name, const std::string& tempFolder)
{
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // "%sauto" with "/tmp/" gives "/tmp/auto"; no separator is added, and a later "%s" stays in the
  // name.
  if (name.rfind("%s", 0) == 0)
    return tempFolder + name.substr(2);
  return name;
}

// Accepts both kinds of slash and drops the last one: "/a/b" gives "/a". A bare file name gives an
// empty string, which LoadSettingsBlocks takes as having no folder.
std::string FolderOf(const std::string& path)
{
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void SettingsBlocks::Reset()
{
  *this = SettingsBlocks{};
}

SettingsBlocks& Settings()
{
  return g_blocks;
}

// Adds one to the 16-bit counter at offset, which goes from 65535 back to 0. The change is made in
// memory only.
void CountInDocumentSettings(size_t offset)
{
  uint8_t* block = Settings().VAVDocumentSettings.data();
  kv::StoreU16LE(block, offset, uint16_t(kv::LoadU16LE(block, offset) + 1));
}

uint32_t ApplicationSettingsView::Flags() const
{
  return kv::LoadU32LE(m_bytes.data(), kFlags);
}

void ApplicationSettingsView::SetFlags(uint32_t flags)
{
  kv::StoreU32LE(m_bytes.data(), kFlags, flags);
}

uint16_t ApplicationSettingsView::RunCounter() const
{
  return kv::LoadU16LE(m_bytes.data(), kRunCounter);
}

void ApplicationSettingsView::SetRunCounter(uint16_t count)
{
  kv::StoreU16LE(m_bytes.data(), kRunCounter, count);
}

uint32_t ApplicationSettingsView::RunningTime() const
{
  return kv::LoadU32LE(m_bytes.data(), kRunningTime);
}

void ApplicationSettingsView::SetRunningTime(uint32_t seconds)
{
  kv::StoreU32LE(m_bytes.data(), kRunningTime, seconds);
}

uint32_t ApplicationSettingsView::MidiInputMask() const
{
  return kv::LoadU32LE(m_bytes.data(), kMidiInputMask);
}

ApplicationSettingsView AppSettings()
{
  return ApplicationSettingsView(g_blocks.ApplicationSettings);
}

// The colour mode shares its 16-bit word with other display flags, so it has to be masked out
// before it is compared with a mode number.
int ScoreColorMode()
{
  return kv::LoadU16LE(g_blocks.VAVViewSettings.data(), vav_view::kDisplayFlags) & vav_view::kColourModeBits;
}

// Resolution, width and height are signed words, the other fields single bytes.
// ClampSettingsBlocks keeps those three words within 1 to 32767, so after a load they are positive
// here.
NewPageSettings StoreSettingsService::NewPage()
{
  const auto& block = Settings().VAVDocumentSettings;
  NewPageSettings page;
  page.paperSize = block[vav_document::kPaperSize];
  page.format = block[vav_document::kPageOrientation];
  page.unit = block[vav_document::kUnit];
  page.staffSize = block[vav_document::kStaffSizeClass];
  page.resolution = kv::LoadI16LE(block.data(), vav_document::kResolution);
  page.width = kv::LoadI16LE(block.data(), vav_document::kPageWidth);
  page.height = kv::LoadI16LE(block.data(), vav_document::kPageHeight);
  return page;
}

std::array<uint8_t, 25> DefaultDrumSet()
{
  return {36, 61, 60, 63, 35, 37, 38, 42, 44, 69, 70, 67, 45, 50, 53, 49, 54, 55, 56, 76, 57, 75, 59, 79, 81};
}

// Repairs field by field, so one bad value doesn't cost the user the rest of its block. Returns
// how many fields were put back, 0 if the blocks were already in range.
int ClampSettingsBlocks(SettingsBlocks& blocks)
{
  int fixed = 0;
  const auto app = Defaults<28>(kApplicationSettingsId);
  fixed += ClampU8(blocks.ApplicationSettings, app, ApplicationSettingsView::kFilterIndex, 1, 4);

  // The limits include both ends: 60 auto-save minutes are kept, while 0 or 61 go back to the
  // default.
  const auto document = Defaults<44>(kVAVDocumentSettingsId);
  fixed += ClampU16(blocks.VAVDocumentSettings, document, vav_document::kAutoSaveMinutes, 1, 60);
  fixed += ClampU16(blocks.VAVDocumentSettings, document, vav_document::kAutoSaveActions, 5, 5000);
  fixed += ClampU8(blocks.VAVDocumentSettings, document, vav_document::kAutoSaveRule, 0, 3);
  fixed += ClampU8(blocks.VAVDocumentSettings, document, vav_document::kPageOrientation, 1, 2);
  fixed += ClampU8(blocks.VAVDocumentSettings, document, vav_document::kVoiceLimit, 1, 4);
  // New pages take these as signed 16-bit words; 0 would divide later.
  for (size_t offset : {vav_document::kResolution, vav_document::kPageWidth, vav_document::kPageHeight})
    fixed += ClampU16(blocks.VAVDocumentSettings, document, offset, 1, 32767);
  fixed += ClampU8(blocks.VAVDocumentSettings, document, vav_document::kLanguageIndex, 0, 9);

  const auto view = Defaults<104>(kVAVViewSettingsId);
  fixed += ClampU8(blocks.VAVViewSettings, view, vav_view::kMeasureNumbers, 0, 2);
  // Only the low four bits are checked here, and the high four must survive the repair. With a
  // default of 0x01, a stored 0x25 becomes 0x21.
  if ((blocks.VAVViewSettings[vav_view::kControllerModes] & 0x0F) > 3) {
    blocks.VAVViewSettings[vav_view::kControllerModes] =
        uint8_t((blocks.VAVViewSettings[vav_view::kControllerModes] & 0xF0) |
                (view[vav_view::kControllerModes] & 0x0F));
    ++fixed;
  }

  const auto imageView = Defaults<2>(kImageViewSettingsId);
  fixed += ClampU8(blocks.ImageViewSettings, imageView, image_view::kZoomIndex, 0, 11);

  // Drum keys are MIDI note numbers; 0 is a position without a sound.
  const auto drums = DefaultDrumSet();
  // A bad key takes the default for its own position: 200 in entry 3 becomes 63. Entry 0 may also
  // hold the marker that asks for the default set, which is left for the loader to act on.
  for (size_t i = 0; i < drums.size(); ++i) {
    if (blocks.DRUMSET[i] > 127 && !(i == 0 && blocks.DRUMSET[0] == drum_set::kBuildDefault)) {
      blocks.DRUMSET[i] = drums[i];
      ++fixed;
    }
  }
  return fixed;
}

// The order matters: blocks are read before they are adjusted, and the clamp comes last so that it
// also covers what the steps before it wrote.
void LoadSettingsBlocks(const SettingsFolders& folders, kv::SettingsStore& store)
{
  SettingsBlocks& b = g_blocks;
  LoadBlock(kApplicationSettingsId, b.ApplicationSettings, store);
  LoadBlock(kImageDocumentSettingsId, b.ImageDocumentSettings, store);
  LoadBlock(kImageViewSettingsId, b.ImageViewSettings, store);
  LoadBlock(kVAVDocumentSettingsId, b.VAVDocumentSettings, store);
  LoadBlock(kVAVViewSettingsId, b.VAVViewSettings, store);
  LoadBlock(kMIDIViewSettingsId, b.MIDIViewSettings, store);
  LoadBlock(kDrumSetId, b.DRUMSET, store);

  // The frame rectangles flag is switched off at every load, whatever was saved; the other display
  // flags keep their values.
  const uint16_t display = kv::LoadU16LE(b.VAVViewSettings.data(), vav_view::kDisplayFlags);
  kv::StoreU16LE(b.VAVViewSettings.data(), vav_view::kDisplayFlags,
                 uint16_t(display & ~vav_view::kDrawFrameRectangles));
  // The marker in the first entry replaces the whole set, not just that entry. It has to go before
  // the clamp, which would let it stand.
  if (b.DRUMSET[0] == drum_set::kBuildDefault)
    b.DRUMSET = DefaultDrumSet();

  b.autoSaveFile = ExpandAutoSaveName(kv::GetSettingString(kAutoSaveFileId, store), folders.tempFolder);
  LoadBlock(kScannerSettingsId, b.ScannerSettings, store);
  // This block is not read from the store: each load starts it at zero, though saving writes it
  // out with the others.
  b.VDKSettings.fill(0);

  b.instrNamesFile = kv::GetSettingString(kInstrNamesFileId, store);
  b.dirSaveEmf = kv::GetSettingString(kDirSaveEmfId, store);
  b.dirSaveMidi = kv::GetSettingString(kDirSaveMidiId, store);
  b.dirSaveImage = kv::GetSettingString(kDirSaveImageId, store);
  b.dirRecog = kv::GetSettingString(kDirRecogId, store);

  // Save and recognition folders without a value start in the recent file's folder, or in the
  // user's folder if that is empty. Folders already set are left alone.
  std::string fallback = FolderOf(folders.recentFile);
  if (fallback.empty())
    fallback = folders.userFolder;
  for (std::string* folder : {&b.dirSaveEmf, &b.dirSaveMidi, &b.dirSaveImage, &b.dirRecog})
    if (folder->empty())
      *folder = fallback;

  ClampSettingsBlocks(b);
}

bool SaveSettingsBlocks(kv::SettingsStore& store)
{
  // Each call stands on the right of &=, which doesn't short-circuit, so a failed write doesn't
  // keep the later ones from being tried. The result is true only if all of them succeeded.
  const SettingsBlocks& b = g_blocks;
  bool ok = true;
  ok &= kv::SaveSettingsBlock(kApplicationSettingsId, b.ApplicationSettings, store);
  ok &= kv::SaveSettingsBlock(kImageDocumentSettingsId, b.ImageDocumentSettings, store);
  ok &= kv::SaveSettingsBlock(kImageViewSettingsId, b.ImageViewSettings, store);
  ok &= kv::WriteSettingString(kAutoSaveFileId, b.autoSaveFile, store);
  ok &= kv::SaveSettingsBlock(kVAVDocumentSettingsId, b.VAVDocumentSettings, store);
  ok &= kv::SaveSettingsBlock(kVAVViewSettingsId, b.VAVViewSettings, store);
  ok &= kv::SaveSettingsBlock(kScannerSettingsId, b.ScannerSettings, store);
  ok &= kv::SaveSettingsBlock(kMIDIViewSettingsId, b.MIDIViewSettings, store);
  ok &= kv::SaveSettingsBlock(kVDKSettingsId, b.VDKSettings, store);
  ok &= kv::SaveSettingsBlock(kDrumSetId, b.DRUMSET, store);
  // The version number is written with every save, so the store carries the current one even if it
  // was loaded with another.
  ok &= kv::WriteSettingInt(kIniVersionId, kCurrentIniVersion, store);
  ok &= kv::WriteSettingString(kInstrNamesFileId, b.instrNamesFile, store);
  ok &= kv::WriteSettingString(kDirSaveEmfId, b.dirSaveEmf, store);
  ok &= kv::WriteSettingString(kDirSaveMidiId, b.dirSaveMidi, store);
  ok &= kv::WriteSettingString(kDirSaveImageId, b.dirSaveImage, store);
  ok &= kv::WriteSettingString(kDirRecogId, b.dirRecog, store);
  return ok;
}

}  // namespace app
