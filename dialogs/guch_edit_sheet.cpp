/*
 * Edits one chord record inside a dialog, runs library-wide commands in another and flashes a
 * short notice. The label controls, combo boxes, buttons and previews of the sheet write into the
 * same m_chord buffer and end in ChordChanged, which recomposes the label, repaints and decides
 * whether Add is available. The owner fills Chord() and sets the display flags, then calls
 * LoadChord before exec, because the previews have no record to draw until then. With a library
 * the sheet adds chords and stays open; without one it closes and the owner takes the result from
 * Chord().
 */
#include "dialogs/guch_edit_sheet.h"

#include <algorithm>
#include <cstring>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "chords/guitar_chord_lib.h"
#include "dialogs/guch_label_controls.h"
#include "dialogs/guch_preview.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/dialog_exchange.h"
#include "score/guitar_chord_record.h"

using namespace guitar_chord;

namespace {

// Offset of the chord data in the record. ComposeLabel and the chord views take a pointer to this
// place, while FindChord, FindLabel and Add of the library take the start of the record.
constexpr int kChordAt = 16;
constexpr uint32_t kAddText = 24726;
constexpr uint32_t kDoneText = 24727;
constexpr uint32_t kLabelExists = 104;
// In the order of the grid combo box, so a character's index is its item's index: item 4, "7 × 5",
// is stored as 'v'. Change both lists together.
constexpr char kGrids[] = "efguvwEFGUVW";
// The stored position behind each item of the position combo box, in the same order: index 0,
// "Open", is 1 and index 5, "7 Fr", is 7. Positions such as 6 or 8 have no item.
constexpr int kPositions[] = {1, 2, 3, 4, 5, 7, 9, 12};

QString Text(uint32_t id)
{
  // The length is passed along because a string_view need not end in a zero byte.
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The diagram copied with Copy, for the whole run: grid, position and
// string entries of a "guch" record.
std::array<uint8_t, 72>& DiagramBuffer()
{
  // Starts zeroed; a zero grid byte is how the Paste button recognises that nothing has been
  // copied yet.
  static std::array<uint8_t, 72> buffer{};
  return buffer;
}

void CopyDiagram(uint8_t* to, const uint8_t* from)
{
  // One block copy takes the grid byte, the position byte and the two-byte string entries, so it
  // relies on their lying side by side in this order. The position byte also carries the kPrimary
  // bit, which is therefore copied too.
  std::memcpy(to + kChordAt + kGrid, from + kChordAt + kGrid, 2 + 2 * kStringSlots);
}

}  // namespace

int ShowTimedNotice(int ms, QWidget* parent)
{
  // A request of 0 still shows the notice for 100 ms and one of 9000 ends after 5000; the 500
  // passed by the callers here goes through unchanged.
  CReadyPopupDlg notice(std::clamp(ms, 100, 5000), parent);
  return notice.exec();
}

CReadyPopupDlg::CReadyPopupDlg(int ms, QWidget* parent) : QDialog(parent), m_ms(ms)
{
  setWindowTitle(QString());
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("Ready"), this);
  kv::SetControlId(label, 1088);
  layout->addWidget(label);
}

void CReadyPopupDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // The time runs from the moment of showing, not from construction. With this as the context
  // object, Qt drops the call if the notice is destroyed first.
  QTimer::singleShot(m_ms, this, [this] { done(QDialog::Accepted); });
}

CGuchEditSheet::CGuchEditSheet(uint32_t captionId, QWidget* parent, CGuitarChordLib* library)
    : QDialog(parent), m_library(library)
{
  setWindowTitle(Text(captionId));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  m_tabs = new QTabWidget(this);
  layout->addWidget(m_tabs);
  auto makePreview = [this](QWidget* page) {
    auto* preview = new CGuchPreview(page);
    kv::SetControlId(preview, IDC_PREVIEW);
    preview->SetColours(0xA00000, 0x000080);  // lines RGB(0, 0, 160), markers RGB(128, 0, 0)
    preview->SetTool(CGuchPreview::kStringTool);
    // A click may have turned the mute tool into the string tool: both
    // pages follow the preview that was clicked.
    preview->SetChangedCallback([this, preview] {
      SelectTool(preview->Tool());
      ChordChanged();
    });
    preview->setMinimumSize(200, 200);
    return preview;
  };
  // Without a library this block is skipped and m_label and m_labelPreview stay null, which is why
  // later code tests them before use.
  if (m_library) {
    auto* page = new QWidget(m_tabs);
    auto* pageLayout = new QHBoxLayout(page);
    m_label = new CGuchLabelControls(page);
    // The controls get the addresses of the sheet's own members, so they edit m_chord in place and
    // see a later SetDisplayFlags without another Bind.
    m_label->Bind(m_chord.data(), &m_flags);
    connect(m_label, &CGuchLabelControls::LabelChanged, this, [this] { ChordChanged(); });
    pageLayout->addWidget(m_label);
    m_labelPreview = makePreview(page);
    pageLayout->addWidget(m_labelPreview, 1);
    m_tabs->addTab(page, tr("Label"));
  }
  auto* frets = new QWidget(m_tabs);
  auto* fretsLayout = new QGridLayout(frets);
  m_grid = new QComboBox(frets);
  for (const char* item : {"6 × 4", "6 × 5", "6 × 6", "7 × 4", "7 × 5", "7 × 6", "4 × 4", "4 × 5", "4 × 6",
                           "5 × 4", "5 × 5", "5 × 6"})
    m_grid->addItem(QString::fromUtf8(item));
  kv::SetControlId(m_grid, IDC_GRID);
  m_position = new QComboBox(frets);
  m_position->addItems({"Open", "2 Fr", "3 Fr", "4 Fr", "5 Fr", "7 Fr", "9 Fr", "12 Fr"});
  kv::SetControlId(m_position, IDC_POSITION);
  fretsLayout->addWidget(new QLabel(QString::fromUtf8("Strings × Frets:"), frets), 0, 0);
  fretsLayout->addWidget(m_grid, 1, 0);
  fretsLayout->addWidget(new QLabel(tr("Position Selector:"), frets), 2, 0);
  fretsLayout->addWidget(m_position, 3, 0);
  auto* tools = new QHBoxLayout;
  struct Button {
    int id;
    uint32_t tip;
    const char* text;
  };
  for (const Button& b : {Button{IDC_STRING_TOOL, 80, "o"}, Button{IDC_MUTE_TOOL, 81, "x"},
                          Button{IDC_BARRE_TOOL, 82, "("}, Button{IDC_CLEAR_ALL, 83, "Clear"},
                          Button{IDC_COPY, 84, "Copy"}, Button{IDC_PASTE, 85, "Paste"}}) {
    auto* button = new QPushButton(QString::fromLatin1(b.text), frets);
    button->setToolTip(Text(b.tip));
    // The three tools have the lowest ids, 1024 to 1026, so one comparison separates them from the
    // command buttons.
    button->setCheckable(b.id <= IDC_BARRE_TOOL);
    // Push buttons in a QDialog are auto-default, so Enter would press the focused one; here it
    // stays with the default button.
    button->setAutoDefault(false);
    kv::SetControlId(button, b.id);
    tools->addWidget(button);
    const int id = b.id;
    connect(button, &QPushButton::clicked, this, [this, id] {
      if (id <= IDC_BARRE_TOOL) {
        // The button ids equal the CGuchPreview tool values, so an id can be handed on as a tool
        // without a table.
        SelectTool(id);
      } else if (id == IDC_CLEAR_ALL) {
        // Zeroes the string entries alone; grid and position keep their values, so the combo boxes
        // need no refresh.
        std::memset(m_chord.data() + kChordAt + kStrings, 0, 2 * kStringSlots);
        ChordChanged();
      } else if (id == IDC_COPY) {
        CopyDiagram(DiagramBuffer().data(), m_chord.data());
        m_paste->setEnabled(DiagramBuffer()[kChordAt + kGrid] != 0);
      } else if (id == IDC_PASTE) {
        CopyDiagram(m_chord.data(), DiagramBuffer().data());
        // Pasting may bring another grid and position, and the combo boxes have to follow the
        // record.
        LoadChord();
        ChordChanged();
      }
    });
    if (id == IDC_PASTE)
      m_paste = button;
  }
  fretsLayout->addLayout(tools, 4, 0);
  m_fretsLabel = new QLineEdit(frets);
  m_fretsLabel->setReadOnly(true);
  kv::SetControlId(m_fretsLabel, IDC_LABEL_PREVIEW);
  fretsLayout->addWidget(m_fretsLabel, 5, 0);
  m_fretsPreview = makePreview(frets);
  fretsLayout->addWidget(m_fretsPreview, 0, 1, 7, 1);
  fretsLayout->setColumnStretch(1, 1);
  m_tabs->addTab(frets, tr("Frets"));
  // Connected after the items were added: the first item added to a combo box becomes current, and
  // its signal would write a grid into the record.
  connect(m_grid, &QComboBox::currentIndexChanged, this, [this](int k) {
    if (m_filling)
      return;
    // Qt reports -1 when no item is current; that falls back to the first grid, 'e'.
    m_chord[kChordAt + kGrid] = uint8_t(kGrids[std::max(k, 0)]);
    ChordChanged();
  });
  connect(m_position, &QComboBox::currentIndexChanged, this, [this](int k) {
    if (m_filling)
      return;
    uint8_t& position = m_chord[kChordAt + kPosition];
    // The byte shares its bits between position and kPrimary, so the flag is kept while the number
    // is replaced: item 6 stores 9 and a primary chord stays primary.
    position = uint8_t((position & kPrimary) | kPositions[std::clamp(k, 0, 7)]);
    ChordChanged();
  });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  if (m_library) {
    // New captions leave the button roles alone: "Add" still arrives at accept and "Done" at
    // reject.
    m_ok->setText(Text(kAddText));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(kDoneText));
  }
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CGuchEditSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Has to follow the creation of the buttons and previews, since SelectTool looks the buttons up
  // by id.
  SelectTool(IDC_STRING_TOOL);
  m_paste->setEnabled(DiagramBuffer()[kChordAt + kGrid] != 0);
}

CGuchEditSheet::~CGuchEditSheet() = default;

void CGuchEditSheet::LoadChord()
{
  // Setting the combo boxes fires their change handlers, which would write back into the record
  // being loaded.
  m_filling = true;
  const ConstChordView chord(m_chord.data() + kChordAt);
  // strchr also matches the terminating zero, so a zero grid would give index 12, one past the
  // last item; the second test excludes it. A grid that is not listed leaves the combo box as it
  // was.
  if (const char* at = std::strchr(kGrids, chord.Grid()); at && chord.Grid())
    m_grid->setCurrentIndex(int(at - kGrids));
  const int* position = std::find(std::begin(kPositions), std::end(kPositions), chord.Position());
  // An unlisted position leaves the combo box on its old item, and the record keeps its own value.
  if (position != std::end(kPositions))
    m_position->setCurrentIndex(int(position - kPositions));
  m_filling = false;
  if (m_label) {
    m_label->Fill();
    // The tonality list in the minor form the labels are shown in.
    if (!ComposeLabel(m_chord.data() + kChordAt, m_flags).empty())
      m_label->RefreshTonalityList();
  }
  for (CGuchPreview* preview : {m_labelPreview, m_fretsPreview})
    if (preview)
      preview->SetChord(m_chord.data(), 100);
  ChordChanged();
}

void CGuchEditSheet::SelectTool(int tool)
{
  // Clicking the active tool's button unchecks it, so the states are set again from the tool. The
  // buttons listen to clicked, which setChecked does not emit, so this does not call itself.
  for (int id : {IDC_STRING_TOOL, IDC_MUTE_TOOL, IDC_BARRE_TOOL})
    if (auto* button = qobject_cast<QPushButton*>(kv::ControlById(this, id)))
      button->setChecked(id == tool);
  for (CGuchPreview* preview : {m_labelPreview, m_fretsPreview})
    if (preview)
      preview->SetTool(tool);
}

void CGuchEditSheet::ChordChanged()
{
  const QString label = QString::fromLatin1(ComposeLabel(m_chord.data() + kChordAt, m_flags).c_str());
  m_fretsLabel->setText(label);
  for (CGuchPreview* preview : {m_labelPreview, m_fretsPreview})
    if (preview)
      preview->update();
  // Add is greyed while the library already holds the chord. In change mode OK stays enabled.
  if (m_library)
    m_ok->setEnabled(m_library->FindChord(m_chord.data()) < 0);
}

void CGuchEditSheet::accept()
{
  if (!m_library) {
    QDialog::accept();
    return;
  }
  const std::string label = ComposeLabel(m_chord.data() + kChordAt, m_flags);
  // A chord without a label is not added; the sheet stays open without a message.
  if (label.empty())
    return;
  // Add is already disabled for a chord the library holds, so this asks about an entry with the
  // same label. An answer other than Yes leaves the library untouched.
  if (m_library->FindLabel(m_chord.data(), 0) >= 0 &&
      kv::ShowMessage(kv::FormatString(kLabelExists, {label}), {}, kv::MessageIcon::Question,
                      kv::MessageButtons::YesNo) != kv::MessageAnswer::Yes)
    return;
  m_library->Add(m_chord.data());
  // Checks the library again, which disables Add for the chord it now finds there.
  ChordChanged();
  ShowTimedNotice(500, this);
}

CGuchLibraryDlg::CGuchLibraryDlg(CGuitarChordLib& library, QWidget* parent) : QDialog(parent), m_library(library)
{
  setWindowTitle(tr("Advanced Library Management"));
  auto* grid = new QGridLayout(this);
  struct Action {
    int id;
    const char* button;
    const char* text;
  };
  const Action actions[] = {
      {IDC_EXPORT, "&Export Library...", "This operation will save library on disk."},
      {IDC_IMPORT, "&Import Library...",
       "This operation will load library from disk. All data from active library will be overwritten."},
      {IDC_RESET, "&Reset to Default",
       "This operation will reset all library data to default. Your changes will be lost."},
      {IDC_CLEAR, "&Clear All Chords", "This operation will clear all library data. Your changes will be lost."},
  };
  int row = 0;
  for (const Action& a : actions) {
    auto* button = new QPushButton(tr(a.button), this);
    button->setAutoDefault(false);
    kv::SetControlId(button, a.id);
    auto* text = new QLabel(tr(a.text), this);
    text->setWordWrap(true);
    grid->addWidget(button, row, 0);
    grid->addWidget(text, row, 1);
    ++row;
    // The handler runs after the constructor has returned, when the actions array is gone, so it
    // captures a copy of the id.
    const int id = a.id;
    connect(button, &QPushButton::clicked, this, [this, id] {
      const QString filter = tr("Guitar Chord Library (*.gcl *.GCL)");
      switch (id) {
        case IDC_EXPORT: {
          QString path = QFileDialog::getSaveFileName(this, QString(), QString(), filter);
          if (path.isEmpty())
            return;
          // "songs" becomes "songs.GCL", while "songs.gcl" stays as typed.
          if (!path.endsWith(".gcl", Qt::CaseInsensitive))
            path += ".GCL";
          m_library.WriteFile(path.toStdString());
          Finish(kExported);
          break;
        }
        case IDC_IMPORT: {
          const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), filter);
          // A file that is no library leaves the library as it was, and
          // the dialog open.
          if (path.isEmpty() || m_library.Import(path.toStdString()) < 0)
            return;
          Finish(kImported);
          break;
        }
        case IDC_RESET:
          m_library.LoadBuiltIn();
          Finish(kReset);
          break;
        case IDC_CLEAR:
          m_library.Clear();
          Finish(kCleared);
          break;
      }
    });
  }
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  grid->addWidget(close, row, 0, 1, 2);
  // Finish closes the dialog after an action, so m_result is still kClosed when Close is pressed.
  // Escape gives the same 0, as QDialog::Rejected.
  connect(close, &QDialogButtonBox::rejected, this, [this] { Finish(m_result); });
}

// Ends the dialog with the action as its exec result. The order of the Result values matters to
// the caller, which treats kImported and above as a replaced library.
void CGuchLibraryDlg::Finish(int result)
{
  m_result = result;
  done(result);
}
