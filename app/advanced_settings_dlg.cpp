/*
 * Shows ten option bits from five different settings words as check boxes. One table ties each box
 * to its word and bit; the constructor reads the bits into m_options, the data exchange moves them
 * to and from the boxes, and accept writes them back. Until then only m_options changes, so
 * leaving by Cancel has nothing to undo.
 */
#include "app/advanced_settings_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "app/settings_blocks.h"
#include "platform/core/bytes.h"

namespace {

// Where an option's bit lives.
enum class Word { ImageView, ScoreView, Application, Program, Scanner };

struct Option {
  const char* text;
  Word word;
  uint32_t bit;
};

// The position in this table is also the index in m_options and the offset of the control id: the
// fifth entry is control 1044. Reordering entries renumbers the controls.
constexpr Option kOptions[CAdvancedSettingsDlg::kOptionCount] = {
    {"Smart image toolbar", Word::ImageView, 0x1},
    {"Draw VAV frame &rectangles", Word::ScoreView, 0x2000},
    {"Show &Image Info before page recognition", Word::ScoreView, 0x4000},
    {"Show Part Name dialog after selecting files for recognition", Word::Application,
     app::app_flags::kShowPartNameDialog},
    {"Copy scaled VAV i&mage", Word::ScoreView, 0x8000},
    {"Draw VAV &object by object", Word::Program, 0x8},
    {"Open VAV window maximized", Word::ScoreView, 0x20},
    {"Enable selection of cropping region in scan dialog", Word::Scanner, 0x1},
    {"Flat toolbars and palettes", Word::Application, app::app_flags::kFlatToolbars},
    {"Always tuplets show full n:d information", Word::ScoreView, 0x1000},
};

bool ReadBit(const Option& option, uint32_t programFlags)
{
  app::SettingsBlocks& blocks = app::Settings();
  switch (option.word) {
    case Word::ImageView:
      // Only the first byte is looked at, so a bit for this word must lie within 0x1 to 0x80.
      return (blocks.ImageViewSettings[0] & option.bit) != 0;
    case Word::ScoreView:
      return (kv::LoadU16LE(blocks.VAVViewSettings.data(), app::vav_view::kDisplayFlags) & option.bit) != 0;
    case Word::Application:
      return app::AppSettings().Flag(option.bit);
    case Word::Program:
      return (programFlags & option.bit) != 0;
    case Word::Scanner:
      return (kv::LoadU16LE(blocks.ScannerSettings.data(), 0) & option.bit) != 0;
  }
  return false;
}

void WriteBit(const Option& option, bool on, uint32_t& programFlags)
{
  app::SettingsBlocks& blocks = app::Settings();
  // Changes one bit, keeps the others and casts back to the type passed in, a byte, a 16-bit word
  // or the 32-bit flags: 0x3000 with bit 0x1000 switched off gives 0x2000.
  const auto set = [on, &option](auto value) {
    return decltype(value)(on ? value | option.bit : value & ~option.bit);
  };
  switch (option.word) {
    case Word::ImageView:
      blocks.ImageViewSettings[0] = set(blocks.ImageViewSettings[0]);
      break;
    case Word::ScoreView:
      kv::StoreU16LE(blocks.VAVViewSettings.data(), app::vav_view::kDisplayFlags,
                     set(kv::LoadU16LE(blocks.VAVViewSettings.data(), app::vav_view::kDisplayFlags)));
      break;
    case Word::Application:
      app::AppSettings().SetFlag(option.bit, on);
      break;
    case Word::Program:
      programFlags = set(programFlags);
      break;
    case Word::Scanner:
      kv::StoreU16LE(blocks.ScannerSettings.data(), 0, set(kv::LoadU16LE(blocks.ScannerSettings.data(), 0)));
      break;
  }
}

}  // namespace

CAdvancedSettingsDlg::CAdvancedSettingsDlg(uint32_t& programFlags, QWidget* parent)
    : kv::ExchangeDialog(parent), m_programFlags(programFlags)
{
  setWindowTitle(tr("Settings"));
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < kOptionCount; ++i) {
    auto* box = new QCheckBox(tr(kOptions[i].text), this);
    kv::SetControlId(box, IDC_FIRST_OPTION + i);
    layout->addWidget(box);
    m_options[size_t(i)] = ReadBit(kOptions[i], programFlags) ? 1 : 0;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAdvancedSettingsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CAdvancedSettingsDlg::DoDataExchange(kv::DataExchange& exchange)
{
  // Serves both directions; accept calls UpdateData(true) to fetch the ticks from the boxes.
  for (int i = 0; i < kOptionCount; ++i) exchange.Check(IDC_FIRST_OPTION + i, m_options[size_t(i)]);
}

void CAdvancedSettingsDlg::accept()
{
  // A failed exchange leaves the dialog open and the settings untouched.
  if (!UpdateData(true))
    return;
  // Five options share the score view's word. WriteBit loads it afresh for each one, so a later
  // option keeps what an earlier one wrote.
  for (int i = 0; i < kOptionCount; ++i) WriteBit(kOptions[i], m_options[size_t(i)] != 0, m_programFlags);
  QDialog::accept();
}
