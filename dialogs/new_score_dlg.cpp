/*
 * Collects the settings of a new score or part and turns them into a page descriptor, a staff
 * list, staff types and clefs held in the dialog's members. The constructor reads the defaults
 * block and builds the controls; RunNewScore or RunNewPart then sets the mode, which Initialise
 * needs when the first show runs it. After that, choosing a system type or a page reloads spacings
 * from the type's defaults for the current paper. OK reads the controls, builds the staff list of
 * the custom type, checks that the systems fit and, for a new score, writes the block back.
 */
#include "dialogs/new_score_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "dialogs/page_setup_dlg.h"
#include "dialogs/tempo_dlg.h"
#include "editor/page_units.h"
#include "editor/system_types.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {

using LD = LevelDescriptor;

// Bytes of the new-score defaults block.
constexpr size_t kTypeId = 9, kStaves = 10, kSystems = 11, kStaffSpacing = 12, kSystemSpacing = 14,
                 kLineSpacing = 16, kPaper = 18, kOrientation = 19, kUnit = 20, kStaffSize = 21, kResolution = 22,
                 kWidth = 24, kHeight = 26, kMargins = 28;
constexpr uint32_t kStrPageTooSmall = 38;
constexpr uint32_t kStrSystemTypeInPart = 42;
constexpr uint32_t kStrNewPartSettings = 43;

// One entry of the time signature box: its text and the two numbers stored for it.
struct Meter {
  const char* text;
  int numerator;
  int denominator;
};
// The box is filled in this order and DoDataExchange indexes the table with the box's index, so
// the two must stay in step. Common time has numerator 0, which keeps it apart from 4/4 when the
// members are matched back to an entry.
constexpr Meter kMeters[] = {{"C", 0, 4}, {"2/4", 2, 4}, {"3/4", 3, 4}, {"4/4", 4, 4},
                             {"2/2", 2, 2}, {"3/8", 3, 8}, {"6/8", 6, 8}, {"9/8", 9, 8}, {"12/8", 12, 8}};

// The sign picks flats or sharps and the size gives the count: -1 reads "1 flat", 3 reads "3
// sharps".
QString KeyText(int key)
{
  if (key == 0)
    return QObject::tr("None");
  const int n = std::abs(key);
  return QStringLiteral("%1 %2").arg(n).arg(key < 0 ? (n == 1 ? "flat" : "flats") : (n == 1 ? "sharp" : "sharps"));
}

QString Str(uint32_t id)
{
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Reads two bytes, low byte first: 0xAF, 0x00 gives 175. The result runs from 0 to 65535, so a
// caller that wants a signed value casts it to int16_t.
int U16(const std::array<uint8_t, 44>& d, size_t at)
{
  return d[at] | d[at + 1] << 8;
}

// Keeps the low 16 bits of value in the byte order U16 reads: 300 is stored as 0x2C, 0x01.
void PutU16(uint8_t* d, size_t at, int value)
{
  d[at] = uint8_t(value);
  d[at + 1] = uint8_t(value >> 8);
}

}  // namespace

// With a null defaults the block stays zero-filled, and the six members read from it below become
// 0 instead of keeping their header values.
CNewScoreDlg::CNewScoreDlg(const uint8_t* defaults, QWidget* parent) : kv::ExchangeDialog(parent)
{
  if (defaults)
    std::memcpy(m_defaults.data(), defaults, m_defaults.size());
  // The starting title is cut to 15 characters, although the field accepts kTitleChars. The
  // fallback covers a string resource that yields no text.
  m_strTitle = Str((24613)).left(15);
  if (m_strTitle.isEmpty())
    m_strTitle = QStringLiteral("Untitled");
  m_nStaves = m_defaults[kStaves];
  m_nSystems = m_defaults[kSystems];
  m_nStaffSpacing = int16_t(U16(m_defaults, kStaffSpacing));
  m_nSystemSpacing = U16(m_defaults, kSystemSpacing);
  m_nSystemType = m_defaults[kTypeId];
  m_nLineSpacing = int16_t(U16(m_defaults, kLineSpacing));

  setWindowTitle(tr("New Korvandeli Document"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* typeLabel = new QLabel(tr("&System Type in Score"), this);
  kv::SetControlId(typeLabel, 1088);
  m_type = new QComboBox(this);
  kv::SetControlId(m_type, IDC_SYSTEM_TYPE);
  typeLabel->setBuddy(m_type);
  grid->addWidget(typeLabel, 0, 0);
  grid->addWidget(m_type, 0, 1);
  const char* fieldLabels[5] = {"Staves p&er System", "&Number of Systems", "S&taff Spacing", "S&ystem Spacing",
                                "&Line Spacing"};
  const int fieldIds[5] = {IDC_STAVES, IDC_SYSTEMS, IDC_STAFF_SPACING, IDC_SYSTEM_SPACING, IDC_LINE_SPACING};
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(tr(fieldLabels[i]), this);
    m_spins[size_t(i)] = new QSpinBox(this);
    // A provisional range; Initialise sets the real one of each box.
    m_spins[size_t(i)]->setRange(0, 9999);
    kv::SetControlId(m_spins[size_t(i)], fieldIds[i]);
    label->setBuddy(m_spins[size_t(i)]);
    grid->addWidget(label, 1 + i, 0);
    grid->addWidget(m_spins[size_t(i)], 1 + i, 1);
  }
  m_keyCombo = new QComboBox(this);
  // The key number travels as item data, so reading it back does not depend on the item's place:
  // -7 sits at index 0, no key at 7 and 7 at 14.
  for (int key = -7; key <= 7; ++key) m_keyCombo->addItem(KeyText(key), key);
  kv::SetControlId(m_keyCombo, IDC_KEY);
  auto* keyLabel = new QLabel(tr("&Key Signature"), this);
  keyLabel->setBuddy(m_keyCombo);
  grid->addWidget(keyLabel, 6, 0);
  grid->addWidget(m_keyCombo, 6, 1);
  m_meterCombo = new QComboBox(this);
  for (const Meter& meter : kMeters) m_meterCombo->addItem(QString::fromLatin1(meter.text));
  kv::SetControlId(m_meterCombo, IDC_METER);
  auto* meterLabel = new QLabel(tr("Time Si&gnature"), this);
  meterLabel->setBuddy(m_meterCombo);
  grid->addWidget(meterLabel, 7, 0);
  grid->addWidget(m_meterCombo, 7, 1);
  layout->addLayout(grid);

  auto* texts = new QGridLayout;
  auto addText = [&](int row, int checkId, int editId, const QString& label) {
    auto* check = new QCheckBox(label, this);
    kv::SetControlId(check, checkId);
    auto* edit = new QLineEdit(this);
    kv::SetControlId(edit, editId);
    texts->addWidget(check, row, 0);
    texts->addWidget(edit, row, 1);
  };
  addText(0, IDC_SHOW_TITLE, IDC_TITLE, tr("&Title"));
  addText(1, IDC_SHOW_COMPOSER, IDC_COMPOSER, tr("&Composer"));
  auto* partLabel = new QLabel(tr("&Part Name"), this);
  auto* partEdit = new QLineEdit(this);
  kv::SetControlId(partEdit, IDC_PART_NAME);
  partLabel->setBuddy(partEdit);
  texts->addWidget(partLabel, 2, 0);
  texts->addWidget(partEdit, 2, 1);
  layout->addLayout(texts);
  auto* clefs = new QCheckBox(tr("Insert Clef Signs &Automatically"), this);
  kv::SetControlId(clefs, IDC_INSERT_CLEFS);
  layout->addWidget(clefs);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Buttons of ActionRole trigger neither accepted nor rejected, so these two open their dialogs
  // without closing this one.
  auto* pageSetup = buttons->addButton(tr("&Page Setup..."), QDialogButtonBox::ActionRole);
  kv::SetControlId(pageSetup, IDC_PAGE_SETUP);
  auto* tempo = buttons->addButton(tr("Te&mpo..."), QDialogButtonBox::ActionRole);
  kv::SetControlId(tempo, IDC_TEMPO);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNewScoreDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(pageSetup, &QPushButton::clicked, this, [this] { OnPageSetup(); });
  connect(tempo, &QPushButton::clicked, this, [this] { OnTempo(); });
  // activated is sent for a user's choice only, so the setCurrentIndex in Initialise does not
  // start OnTypeChanged.
  connect(m_type, &QComboBox::activated, this, [this](int index) { OnTypeChanged(index); });
}

// The mode has to be set before exec, because the type list is filled by it once, at the first
// show. One dialog object therefore serves one mode.
int CNewScoreDlg::RunNewScore()
{
  m_bNewScore = 1;
  return exec();
}

// The title and composer come from the caller here, since Initialise disables their fields in this
// mode.
int CNewScoreDlg::RunNewPart(const QString& title, const QString& composer)
{
  m_bNewScore = 0;
  m_strTitle = title;
  m_strComposer = composer;
  return exec();
}

// In new-score mode the list shows all types, so index and id agree. In new-part mode the index
// counts part types only: if ids 0, 2 and 5 were the part types, index 1 would give id 2. An index
// past the last part type gives 0.
int CNewScoreDlg::TypeId(int index) const
{
  if (m_bNewScore)
    return index;
  for (int id = 0, visible = 0; id < kSystemTypeCount; ++id)
    if (SystemTypeIsPart(id) && visible++ == index)
      return id;
  return 0;
}

// No selection, index -1, counts as the first entry.
int CNewScoreDlg::SelectedTypeId() const
{
  return TypeId(std::max(0, m_type->currentIndex()));
}

// Replaces staff types, staff list, clefs, counts, spacings and tempo by the type's defaults for
// the current paper. The custom type is left alone unless force is set, so switching to it keeps
// the previous type's values as a starting point. Only members change here, besides the enabling
// of the boxes; OnTypeChanged shows the new values with UpdateData(false) afterwards.
void CNewScoreDlg::ApplyType(int typeId, bool force)
{
  if (typeId != kCustomSystemType || force) {
    SystemTypeDefaults defaults;
    LoadSystemTypeDefaults(typeId, LevelDescriptor(m_ldPage.data()).Word(LD::kPaperSize), defaults);
    m_staffTypes = defaults.staffTypes;
    m_staffList = defaults.staffList;
    m_clefs = defaults.clefs;
    StaffList list(m_staffList.data());
    m_nStaves = list.Count();
    // The list's set word carries the number of systems, as BuildCustomList also writes it.
    m_nSystems = list.SetWord();
    // The first entry's distance serves as the staff spacing and the last entry's as the system
    // spacing. A single staff has no gap to another staff of its system, so the old staff spacing
    // is kept.
    m_nStaffSpacing = list.Count() > 1 ? list.Entry(0).Distance() : m_nStaffSpacing;
    m_nSystemSpacing = list.Count() > 0 ? list.Entry(list.Count() - 1).Distance() : m_nSystemSpacing;
    m_nLineSpacing = StaffTypeTable(m_staffTypes.data()).Height(0);
    m_nTempo = 120;
  }
  const bool custom = typeId == kCustomSystemType;
  for (QSpinBox* spin : m_spins) spin->setEnabled(custom);
}

// Takes only the margins from the type's defaults. The paper word must be set beforehand, because
// the defaults are looked up by it, and the clamp comes last so that it sees all four new margins.
void CNewScoreDlg::ReloadMargins(int typeId)
{
  SystemTypeDefaults defaults;
  LevelDescriptor page(m_ldPage.data());
  LoadSystemTypeDefaults(typeId, page.Word(LD::kPaperSize), defaults);
  page.SetWord(LD::kLeftMargin, defaults.margins[0]);
  page.SetWord(LD::kTopMargin, defaults.margins[1]);
  page.SetWord(LD::kRightMargin, defaults.margins[2]);
  page.SetWord(LD::kBottomMargin, defaults.margins[3]);
  ClampPageValues(page);
}

// The order matters: the mode decides what the list offers, and the paper is settled before
// ReloadMargins and ApplyType look up defaults by it.
void CNewScoreDlg::Initialise()
{
  // One flag for each type id, also for the ids the list leaves out.
  m_abPartType.clear();
  m_type->clear();
  for (int id = 0; id < kSystemTypeCount; ++id) {
    m_abPartType.push_back(SystemTypeIsPart(id) ? 1 : 0);
    if (m_bNewScore || SystemTypeIsPart(id))
      m_type->addItem(QString::fromStdString(SystemTypeName(id)));
  }
  // The page of the new-score defaults (margins 100): a custom paper
  // becomes Letter, portrait, its size from the paper table.
  InitPageDescriptor(m_ldPage.data());
  LevelDescriptor page(m_ldPage.data());
  int paper = page.Word(LD::kPaperSize);
  if (paper < page_units::kLetter || paper >= page_units::kCustom)
    paper = page_units::kLetter;
  const int resolution = page.Word(LD::kResolution) > 0 ? page.Word(LD::kResolution) : 300;
  page.SetWord(LD::kPaperSize, int16_t(paper));
  page.SetWord(LD::kFormat, page_units::kPortrait);
  page.SetWord(LD::kResolution, int16_t(resolution));
  page.SetWord(LD::kWidth, int16_t(GetPaperWidthPixels(paper, resolution)));
  page.SetWord(LD::kHeight, int16_t(GetPaperHeightPixels(paper, resolution)));
  // The same limits stand in DoDataExchange; change them together.
  for (QSpinBox* spin : m_spins) spin->setRange(1, 32);
  m_spins[2]->setRange(30, 300);
  m_spins[3]->setRange(50, 500);
  m_spins[4]->setRange(30, 300);
  if (m_bNewScore) {
    // The id comes from a stored byte and may lie outside the table; it then falls back to 0. In
    // this mode it is also the list index.
    if (m_nSystemType < 0 || m_nSystemType >= kSystemTypeCount)
      m_nSystemType = 0;
  } else {
    // A stored id refers to the full list, so a new part starts from the first type offered
    // instead.
    m_nSystemType = 0;
  }
  m_type->setCurrentIndex(m_nSystemType);
  const int typeId = TypeId(m_nSystemType);
  ReloadMargins(typeId);
  // For the custom type only the two tables are loaded. ApplyType with force would also replace
  // the counts and spacings that came from the defaults block.
  if (typeId == kCustomSystemType) {
    SystemTypeDefaults defaults;
    LoadSystemTypeDefaults(typeId, paper, defaults);
    m_staffList = defaults.staffList;
    m_staffTypes = defaults.staffTypes;
    for (QSpinBox* spin : m_spins) spin->setEnabled(true);
  } else {
    ApplyType(typeId, true);
  }
  if (!m_bNewScore) {
    for (int id : {IDC_TITLE, IDC_COMPOSER, IDC_TEMPO, IDC_KEY, IDC_METER})
      if (QWidget* w = kv::ControlById(this, id))
        w->setEnabled(false);
    setWindowTitle(Str((kStrNewPartSettings)));
    if (auto* label = qobject_cast<QLabel*>(kv::ControlById(this, 1088)))
      label->setText(Str((kStrSystemTypeInPart)));
  }
}

// Initialise waits for the first show because the mode is set between construction and exec. The
// flag keeps a later show from resetting what the user has chosen.
void CNewScoreDlg::showEvent(QShowEvent* event)
{
  if (!m_initialised) {
    m_initialised = true;
    Initialise();
  }
  kv::ExchangeDialog::showEvent(event);
}

// Runs in both directions: Saving() means from the controls to the members. The key and meter
// boxes are handled by hand, since their members are not plain indexes.
void CNewScoreDlg::DoDataExchange(kv::DataExchange& exchange)
{
  exchange.Int(IDC_STAVES, m_nStaves, 1, 32);
  exchange.Int(IDC_SYSTEMS, m_nSystems, 1, 32);
  exchange.Int(IDC_STAFF_SPACING, m_nStaffSpacing, 30, 300);
  exchange.Int(IDC_SYSTEM_SPACING, m_nSystemSpacing, 50, 500);
  exchange.Int(IDC_LINE_SPACING, m_nLineSpacing, 30, 300);
  exchange.Text(IDC_TITLE, m_strTitle, kTitleChars);
  exchange.Text(IDC_COMPOSER, m_strComposer, kTitleChars);
  exchange.Text(IDC_PART_NAME, m_strPartName, 127);
  exchange.Check(IDC_SHOW_TITLE, m_bShowTitle);
  exchange.Check(IDC_SHOW_COMPOSER, m_bShowComposer);
  exchange.Check(IDC_INSERT_CLEFS, m_bInsertClefs);
  if (exchange.Saving()) {
    m_nKey = m_keyCombo->currentData().toInt();
    // The clamp turns index -1, no selection, into the first meter.
    const Meter& meter = kMeters[std::clamp(m_meterCombo->currentIndex(), 0, int(std::size(kMeters)) - 1)];
    m_nMeterNumerator = meter.numerator;
    m_nMeterDenominator = meter.denominator;
  } else {
    // Clamping the key first makes sure that findData finds an item.
    m_keyCombo->setCurrentIndex(m_keyCombo->findData(std::clamp(m_nKey, -7, 7)));
    // A meter that is not in the table shows as the first entry, and the next save then stores 0 /
    // 4.
    int meter = 0;
    for (int i = 0; i < int(std::size(kMeters)); ++i)
      if (kMeters[i].numerator == m_nMeterNumerator && kMeters[i].denominator == m_nMeterDenominator)
        meter = i;
    m_meterCombo->setCurrentIndex(meter);
  }
}

// The fields are saved first, because the closing UpdateData(false) rewrites them from the members
// and would otherwise drop what was typed.
void CNewScoreDlg::OnTypeChanged(int index)
{
  if (!UpdateData(true))
    return;
  // Until OK this holds the index in the list; accept replaces it by the type id, which can differ
  // in new-part mode.
  m_nSystemType = index;
  const int typeId = TypeId(index);
  ApplyType(typeId, false);
  if (m_bNewScore)
    ReloadMargins(typeId);
  UpdateData(false);
}

// Passes a copy of the page to Page Setup and takes it back on OK only. The working width is not
// watched, as there is no music yet whose staves would have to keep their width.
void CNewScoreDlg::OnPageSetup()
{
  if (!UpdateData(true))
    return;
  CPageSetupDlg dialog(false, this);
  dialog.m_ldOriginal = m_ldPage;
  dialog.m_nScope = -1;
  if (dialog.exec() != QDialog::Accepted)
    return;
  m_ldPage = dialog.m_ldOriginal;
  const int typeId = SelectedTypeId();
  // The type's defaults depend on the paper, which may have just changed. Unlike ApplyType, this
  // leaves the staff count, clefs and tempo as they are, and the custom type keeps all its values.
  if (typeId != kCustomSystemType) {
    SystemTypeDefaults defaults;
    LoadSystemTypeDefaults(typeId, LevelDescriptor(m_ldPage.data()).Word(LD::kPaperSize), defaults);
    m_staffTypes = defaults.staffTypes;
    m_staffList = defaults.staffList;
    StaffList list(m_staffList.data());
    m_nSystems = list.SetWord();
    m_nStaffSpacing = list.Count() > 1 ? list.Entry(0).Distance() : m_nStaffSpacing;
    // The last staff's index is kept inside the list: 6 staves over a list of 4 entries read entry
    // 3.
    const int last = std::clamp(m_nStaves, 1, std::max(1, list.Count())) - 1;
    m_nSystemSpacing = list.Count() > 0 ? list.Entry(last).Distance() : m_nSystemSpacing;
    m_nLineSpacing = StaffTypeTable(m_staffTypes.data()).Height(0);
  }
  UpdateData(false);
}

// m_nTempo counts quarter notes per minute, so it goes in with note value 4 and comes back through
// GetQuarterBpm.
void CNewScoreDlg::OnTempo()
{
  CTempoDlg dialog(this);
  dialog.m_tempoMark.SetBpm(m_nTempo, 4);
  if (dialog.exec() == QDialog::Accepted)
    m_nTempo = dialog.m_tempoMark.GetQuarterBpm();
}

// Writes the custom type's values into the staff list. With 3 staves, staff spacing 175 and system
// spacing 240, the distances become 175, 175 and 240, since the last staff's distance leads to the
// next system. m_nStaves must not exceed kMaxStaffListEntries, because it also bounds the index
// into m_clefs.
void CNewScoreDlg::BuildCustomList()
{
  StaffList list(m_staffList.data());
  list.SetSetWord(uint16_t(m_nSystems));
  list.SetCount(m_nStaves);
  for (int j = 0; j < m_nStaves; ++j) {
    StaffListEntry e = list.Entry(j);
    e.SetDistance(int16_t(j + 1 == m_nStaves ? m_nSystemSpacing : m_nStaffSpacing));
    // Every staff is a part of its own.
    e.SetPartNumber(uint8_t(j));
    // All four voices of a staff play the instrument with the staff's own index.
    e.SetStaffNumber(uint8_t(j));
    for (int v = 0; v < 4; ++v) e.SetVoiceInstrument(v, uint8_t(j));
    // Only clefs still at 0 are filled in; those taken over from an earlier type stay.
    if (m_clefs[size_t(j)] == 0)
      m_clefs[size_t(j)] = 1;
  }
}

// Adds the top margin and, for every staff of every system, its height and the distance below it,
// then takes off the distance after the last staff. With top margin 100, 2 systems of 2 staves,
// heights 100 and distances 175 and 240, that is 100 + 1230 - 240 + 1 = 1091, which must be less
// than the page height minus the bottom margin. The casts are there because the wrappers take a
// plain pointer; nothing is written.
bool CNewScoreDlg::PageFits() const
{
  StaffTypeTable types(const_cast<uint8_t*>(m_staffTypes.data()));
  StaffList list(const_cast<uint8_t*>(m_staffList.data()));
  LevelDescriptor page(const_cast<uint8_t*>(m_ldPage.data()));
  // An empty list still counts as one staff, with the height of staff type 0.
  const int staves = std::min(m_nStaves, std::max(1, list.Count()));
  int total = page.Word(LD::kTopMargin);
  int lastDistance = 0;
  for (int s = 0; s < m_nSystems; ++s)
    for (int j = 0; j < staves; ++j) {
      const StaffListEntry e = list.Entry(j);
      const int height = j < list.Count() ? types.Height(e.StaffType()) : types.Height(0);
      lastDistance = e.Distance();
      total += lastDistance + height;
    }
  total = total - lastDistance + 1;
  return total < page.Word(LD::kHeight) - page.Word(LD::kBottomMargin);
}

// Writes bytes 9 to 35 of the block and leaves the others as they were, so the caller passes a
// block that is already filled.
void CNewScoreDlg::StoreDefaults(uint8_t* d) const
{
  LevelDescriptor page(const_cast<uint8_t*>(m_ldPage.data()));
  d[kTypeId] = uint8_t(SelectedTypeId());
  d[kStaves] = uint8_t(m_nStaves);
  d[kSystems] = uint8_t(m_nSystems);
  PutU16(d, kStaffSpacing, m_nStaffSpacing);
  PutU16(d, kSystemSpacing, m_nSystemSpacing);
  PutU16(d, kLineSpacing, m_nLineSpacing);
  d[kPaper] = uint8_t(page.Word(LD::kPaperSize));
  d[kOrientation] = uint8_t(page.Word(LD::kFormat));
  d[kUnit] = uint8_t(page.Word(LD::kUnit));
  d[kStaffSize] = uint8_t(page.Word(LD::kStaffSize));
  PutU16(d, kResolution, page.Word(LD::kResolution));
  PutU16(d, kWidth, page.Word(LD::kWidth));
  PutU16(d, kHeight, page.Word(LD::kHeight));
  // The block's order is top, bottom, left, right, whereas the type defaults list left, top,
  // right, bottom.
  const int margins[4] = {LD::kTopMargin, LD::kBottomMargin, LD::kLeftMargin, LD::kRightMargin};
  for (int k = 0; k < 4; ++k) PutU16(d, kMargins + 2 * size_t(k), page.Word(margins[k]));
}

// The custom list has to be built before PageFits, which reads its distances. If the systems do
// not fit, a message appears, the dialog stays open and the defaults block is unchanged.
void CNewScoreDlg::accept()
{
  if (!UpdateData(true))
    return;
  const int typeId = SelectedTypeId();
  if (typeId == kCustomSystemType)
    BuildCustomList();
  SystemTypeDefaults defaults;
  LoadSystemTypeDefaults(typeId, LevelDescriptor(m_ldPage.data()).Word(LD::kPaperSize), defaults);
  m_staffTypes = defaults.staffTypes;
  // The custom line spacing goes into staff type 0 after the reload, which would overwrite it, and
  // before PageFits, which uses the heights.
  if (typeId == kCustomSystemType)
    StaffTypeTable(m_staffTypes.data()).SetEntry(0, 5, m_nLineSpacing, 0);
  if (!PageFits()) {
    kv::ShowMessage(kv::LoadString(kStrPageTooSmall), {}, kv::MessageIcon::Warning);
    return;
  }
  if (m_bNewScore) {
    m_nSystemType = typeId;
    StoreDefaults(m_defaults.data());
  } else {
    m_nSystemType = typeId;
  }
  QDialog::accept();
}
