// What the score shows: View > Show Active Staff, View > Chord Symbols,
// View > Show Part Names, Options > Measure Numbers and the background
// colours of the two panes. The settings are program-wide: every score
// window repaints with them.
#include <QApplication>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "editor/score_editor.h"
#include "imaging/gear_image.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/image_info_dialogs.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_header.h"

namespace {

// Turns menu commands into bits and bytes of the shared VAVViewSettings block and has the open
// scores repaint from it. RegisterDisplayCommands gives a setting's command a handler that
// rewrites its own field and then calls UpdateAllScoreViews(1), and an updater that reads the same
// field back for the check mark, so no menu state is kept apart. Several settings share a byte or
// word, so a handler must leave its neighbours' bits alone. Image Information stands aside: it
// changes no setting and only loads a scan to describe it.
constexpr int kShowActiveStaffCommand = 32909;
constexpr uint16_t kShowActiveStaffBit = 0x40;
// Chord symbols: 210 symbols and fretboards, 211 symbols, 212 fretboards.
constexpr int kChordSymbolsAndFrets = 210;
constexpr int kChordSymbolsOnly = 211;
constexpr int kChordFretsOnly = 212;
constexpr int kLongMinorCommand = 213;
constexpr uint8_t kChordShowBits = 0x03;
constexpr uint8_t kShortMinorBit = 0x10;
// Part names: 32940..32943 give modes 0..3 (id AND 3).
constexpr int kFirstPartNameCommand = 32940;
constexpr int kLastPartNameCommand = 32943;
constexpr uint16_t kPartNameBits = 0x0C;
// Equal in value to kPartNameBits but applied to a byte of the part record, not to the settings
// word.
constexpr uint8_t kPartLabelBits = 0x0C;  // the part record's own label bits
// Measure numbers: none, every staff, every measure.
constexpr int kMeasureNumbersNone = 32858;
constexpr int kMeasureNumbersStaff = 32860;
constexpr int kMeasureNumbersMeasure = 32859;
constexpr int kControllerLineView = 3;
constexpr int kImageInformationCommand = 32815;

// The word holds the active-staff bit and, in bits 2 and 3, the part-name mode. SetDisplayFlags
// stores it whole, so a caller starts from this value and changes its own bits.
uint16_t DisplayFlags()
{
  return kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags);
}

void SetDisplayFlags(uint16_t flags)
{
  kv::StoreU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags, flags);
}

// Gives a reference into the live block: an assignment changes the setting at once, but repaints
// nothing by itself.
uint8_t& ViewByte(size_t offset)
{
  return app::Settings().VAVViewSettings[offset];
}

void UpdateAllScoreViews(int hint)
{
  for (CEMFDoc* doc : OpenScoreDocuments()) doc->UpdateAllViews(nullptr, hint);
}

// Red is in the low byte, as in a COLORREF: 0x000080FF becomes red 255, green 128, blue 0.
QColor FromColorRef(uint32_t c)
{
  return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

}  // namespace

// The colours are four bytes each, after the block's first four: entry 1 is read at byte 8. The
// mask keeps the entry in 0..31, so 33 reads entry 1 again.
QColor ViewSettingsColour(int entry)
{
  return FromColorRef(kv::LoadU32LE(app::Settings().VAVViewSettings.data(), 4 + 4 * size_t(entry & 31)));
}

void CEMFView::RegisterDisplayCommands()
{
  // View > Image Information: the scan of the edit cursor's page.
  const auto scanOfPage = [this](std::string* path, int* pageInFile) {
    // Without a cursor page the page at the window's top-left is taken, and page 0 if there is
    // none there either.
    const int index = CursorPageIndex() >= 0 ? CursorPageIndex() : std::max(PageAtPoint(QPoint(0, 1)), 0);
    // The command's updater passes null for both results, as it wants only the yes or no.
    return m_document.FindImageFile(index, path, pageInFile) != 0;
  };
  OnCommand(kImageInformationCommand, [this, scanOfPage] {
    std::string path;
    int pageInFile = 1;
    if (!scanOfPage(&path, &pageInFile))
      return;
    CGearImage scan;
    if (CheckGearError(scan.LoadFile(path.c_str(), pageInFile), 0) != 0 || !scan.IsValid())
      return;
    ShowImageInfo(scan, QString::fromStdString(path), pageInFile, CurrentImageSettings().document[1], this);
  }, [scanOfPage](kv::CommandUpdate& u) { u.Enable(scanOfPage(nullptr, nullptr)); });
  OnCommand(
      kShowActiveStaffCommand,
      [this] {
        const uint16_t flags = DisplayFlags() ^ kShowActiveStaffBit;
        SetDisplayFlags(flags);
        // The low four bits are the graph mode. In filled view (2) and line view (3) this
        // document's panes are told of the new flag before the repaint.
        const int mode = ViewByte(app::vav_view::kControllerModes) & 0x0F;
        if ((mode == 2 || mode == kControllerLineView) && m_document.Editor())
          m_document.Editor()->ShowActiveStaffInGraphPanes((flags & kShowActiveStaffBit) != 0);
        UpdateAllScoreViews(1);
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        u.SetCheck((DisplayFlags() & kShowActiveStaffBit) != 0);
      });

  // Bit 0 stands for the symbols and bit 1 for the fretboards, so 210 gives 3, 211 gives 1 and 212
  // gives 2.
  const auto chordShow = [](int id) {
    return id == kChordSymbolsAndFrets ? 3 : id == kChordSymbolsOnly ? 1 : 2;
  };
  for (const int id : {kChordSymbolsAndFrets, kChordSymbolsOnly, kChordFretsOnly})
    OnCommand(
        id,
        [chordShow, id] {
          uint8_t& chords = ViewByte(app::vav_view::kChordDisplayFlags);
          // The short-minor bit in the same byte survives: 0x13 with command 212 becomes 0x12.
          chords = uint8_t((chords & ~kChordShowBits) | chordShow(id));
          UpdateAllScoreViews(1);
        },
        [chordShow, id](kv::CommandUpdate& u) {
          u.Enable();
          u.SetCheck((ViewByte(app::vav_view::kChordDisplayFlags) & kChordShowBits) == chordShow(id));
        });
  OnCommand(
      kLongMinorCommand,
      [] {
        // The bit is stored the other way round from the menu entry: set means short, so the entry
        // is checked while it is clear.
        ViewByte(app::vav_view::kChordDisplayFlags) ^= kShortMinorBit;
        UpdateAllScoreViews(1);
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        u.SetCheck(!(ViewByte(app::vav_view::kChordDisplayFlags) & kShortMinorBit));
      });

  OnCommandRange(
      kFirstPartNameCommand, kLastPartNameCommand,
      [this](int id) {
        // Command 32942 gives mode 2, stored as 0x08 in bits 2 and 3; the active-staff bit is
        // kept.
        SetDisplayFlags(uint16_t((DisplayFlags() & ~kPartNameBits) | (id & 3) << 2));
        // The edit cursor's part gives up a label mode of its own.
        if (ScoreBuffer* score = m_document.Score()) {
          ScopedCurrentScore current(m_document.Header());
          if (uint8_t* part = CursorBlock(score, 0, kLevelPart))
            PartView(part).SetFlags(0, uint8_t(ConstPartView(part).Flags(0) & ~kPartLabelBits));
        }
        UpdateAllScoreViews(1);
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        u.SetCheck(((DisplayFlags() & kPartNameBits) >> 2) == (u.id & 3));
      });

  // The ids do not run in the order of the values (32860 gives 1, 32859 gives 2), so they are
  // mapped one by one.
  const auto measureValue = [](int id) {
    return id == kMeasureNumbersNone ? 0 : id == kMeasureNumbersStaff ? 1 : 2;
  };
  for (const int id : {kMeasureNumbersNone, kMeasureNumbersStaff, kMeasureNumbersMeasure})
    OnCommand(
        id,
        [measureValue, id] {
          // This setting has its byte to itself, so no mask is needed here or in the updater.
          ViewByte(app::vav_view::kMeasureNumbers) = uint8_t(measureValue(id));
          UpdateAllScoreViews(1);
        },
        [measureValue, id](kv::CommandUpdate& u) {
          u.Enable();
          u.SetCheck(ViewByte(app::vav_view::kMeasureNumbers) == measureValue(id));
        });
}
