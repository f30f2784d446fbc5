// Options > Color Mode (part colours in black, voice colours, part colours
// in colour) and Options > Define Colors > Voices; the hidden-symbol colours
// have their command without a menu entry. The colours are program-wide:
// every score window repaints with them.
#include <QApplication>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "dialogs/voice_colors_dlg.h"
#include "midi/midi_doc.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "platform/core/bytes.h"
#include "platform/qt/app_base.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/kv_color_dlg.h"
#include "score/score_header.h"

namespace {

constexpr int kFirstColourModeCommand = 115;  // 115..117: modes 0..2
constexpr int kLastColourModeCommand = 117;
constexpr int kVoiceColoursCommand = 32933;
constexpr int kHiddenColoursCommand = 32944;
// Options > Define Colors > Background > Image Pane, VAV Pane.
constexpr int kImageBackgroundCommand = 32931;
constexpr int kScoreBackgroundCommand = 32932;
// VAVViewSettings: the colour table (COLORREF entries) from byte 4; entry 9
// is the graph panes' copy of the score pane's background.
constexpr size_t kColourTable = 4;
constexpr int kGraphBackground = 9;

uint32_t ColourEntry(int entry)
{
  return kv::LoadU32LE(app::Settings().VAVViewSettings.data(), kColourTable + 4 * size_t(entry));
}

void SetColourEntry(int entry, uint32_t colour)
{
  kv::StoreU32LE(app::Settings().VAVViewSettings.data(), kColourTable + 4 * size_t(entry), colour);
}

void UpdateAllScoreViews()
{
  for (CEMFDoc* doc : OpenScoreDocuments())
    doc->UpdateAllViews(nullptr, 1);
}

}  // namespace

std::vector<CEMFDoc*> OpenScoreDocuments()
{
  std::vector<CEMFDoc*> docs;
  kv::AppBase* app = kv::AppBase::Instance();
  kv::DocTemplate* scores = app ? app->GetDocTemplate(1) : nullptr;
  if (scores)
    for (kv::Document* d : scores->Documents())
      if (auto* doc = dynamic_cast<CEMFDoc*>(d))
        docs.push_back(doc);
  return docs;
}

void CEMFView::RegisterColourCommands()
{
  OnCommandRange(
      kFirstColourModeCommand, kLastColourModeCommand,
      [this](int id) {
        uint8_t* flags = app::Settings().VAVViewSettings.data() + app::vav_view::kDisplayFlags;
        const uint16_t word = kv::LoadU16LE(flags, 0);
        kv::StoreU16LE(flags, 0, uint16_t((word & ~app::vav_view::kColourModeBits) | (id - kFirstColourModeCommand)));
        UpdateAllScoreViews();
        // The mirror's track colours follow the mode.
        if (ScoreBuffer* score = m_document.Score()) {
          ScopedCurrentScore current(m_document.Header());
          ConvertScoreToMidi(score, 1, 256);
          // The console's voice labels show the colours of the new mode.
          if (CMidDoc* mirror = FindScoreMidDoc(m_document.Header(), score))
            mirror->NotifyStrips(kNoChannelKey, 1, 1);
        }
      },
      [](kv::CommandUpdate& u) { u.SetCheck(app::ScoreColorMode() == u.id - kFirstColourModeCommand); });
  const auto define = [this](int templateId) {
    CVoiceColorsDlg dialog(templateId, app::Settings().VAVViewSettings, this);
    if (dialog.exec() == QDialog::Accepted)
      UpdateAllScoreViews();
  };
  OnCommand(kVoiceColoursCommand, [define] { define(CVoiceColorsDlg::IDD_VOICES); });
  OnCommandRange(kImageBackgroundCommand, kScoreBackgroundCommand, [this](int id) {
    int entry = id - kImageBackgroundCommand;
    // With Shift and Ctrl held, the two entries after them.
    const Qt::KeyboardModifiers held = QApplication::keyboardModifiers();
    if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) {
      QApplication::beep();
      entry += 2;
    }
    CKVColorDlg dialog(ColourEntry(entry), 0, this);
    if (dialog.exec() != QDialog::Accepted)
      return;
    SetColourEntry(entry, dialog.GetColor());
    if (id == kScoreBackgroundCommand) {
      SetColourEntry(kGraphBackground, dialog.GetColor());
      if (CScoreEditor* editor = m_document.Editor())
        editor->ConfigureGraphPanes();
    }
    for (CEMFDoc* doc : OpenScoreDocuments())
      doc->UpdateAllViews(nullptr, 0);
  });
  OnCommand(kHiddenColoursCommand, [define] { define(CVoiceColorsDlg::IDD_HIDDEN); });
}
