// The score window's notation and display options kept in the document
// settings (accidental stacking, triplet angle, lyrics alignment, broken
// barlines, cross-staff voice lines), Edit > Format Score and the tempo
// commands of Playback > Graphical Controller. The options are program-wide:
// they are saved with the settings at exit and apply to every score.
#include <QApplication>

#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "editor/score_session.h"
#include "notation/glyph_painter.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score_midi/score_to_midi.h"

namespace {

uint8_t& DocumentByte(size_t offset)
{
  return app::Settings().VAVDocumentSettings[offset];
}

// Part layout bits that Format Score clears so that the commit flows every
// system again.
constexpr uint8_t kPartFitBits = 0x04 | 0x08;
// VAVViewSettings byte 100: the graph pane shown (low nibble) and its kind.
constexpr uint8_t kTempoController = 0x20;

bool TempoGraphShown()
{
  const uint8_t modes = app::Settings().VAVViewSettings[app::vav_view::kControllerModes];
  return (modes & 0x0F) != 0 && (modes & 0xF0) == kTempoController;
}

bool GraphPaneShown()
{
  return (app::Settings().VAVViewSettings[app::vav_view::kControllerModes] & 0x0F) != 0;
}

}  // namespace

void CEMFDoc::InstallOptionCommands()
{
  namespace doc = app::vav_document;
  const auto refresh = [this] { UpdateAllViews(nullptr, 1, nullptr); };

  // Options > Accidentals Stacking Rule: the window in which the accidentals
  // of a chord are arranged; chords laid out from now on follow it.
  OnCommandRange(
      kFirstStackingCommand, kLastStackingCommand,
      [](int id) {
        DocumentByte(doc::kAccidentalWindow) = uint8_t(id - kFirstStackingCommand);
        Notation().accidentalWindow = id - kFirstStackingCommand;
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        u.SetCheck(DocumentByte(doc::kAccidentalWindow) == u.id - kFirstStackingCommand);
      });

  // Options > Triplet Angle: how tuplets are drawn.
  static constexpr uint8_t kTripletCodes[] = {0, 1, 2, 4};  // None, Round, Flat, Beamed
  OnCommandRange(
      kTripletNoneCommand, kTripletNoneCommand + 3,
      [refresh](int id) {
        uint8_t& options = DocumentByte(doc::kViewOptions);
        options = uint8_t((options & ~doc::kTripletAngleMask) | kTripletCodes[id - kTripletNoneCommand]);
        refresh();
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        u.SetCheck((DocumentByte(doc::kViewOptions) & doc::kTripletAngleMask) ==
                   kTripletCodes[u.id - kTripletNoneCommand]);
      });

  // Options > Align Lyrics to the Left: lyrics placed from now on.
  const auto toggle = [this](int id, size_t offset, uint8_t bit, std::function<void()> after) {
    OnCommand(
        id,
        [offset, bit, after] {
          DocumentByte(offset) ^= bit;
          if (after)
            after();
        },
        [offset, bit](kv::CommandUpdate& u) {
          u.Enable();
          u.SetCheck((DocumentByte(offset) & bit) != 0);
        });
  };
  toggle(kAlignLyricsLeftCommand, doc::kConversionOptions, doc::kAlignLyricsLeft, {});
  // View > Break Barlines: barlines drawn through the gaps between staves
  // only inside a bracket group.
  toggle(kBreakBarlinesCommand, doc::kBarlineOptions, doc::kBreakBarlines, refresh);

  // View > Cross-staff voicing: the lines that lead a voice to its heads on
  // the next staff, solid or dotted.
  OnCommandRange(
      kSolidVoiceLinesCommand, kDottedVoiceLinesCommand,
      [refresh](int id) {
        uint8_t& options = DocumentByte(doc::kViewOptions);
        options = uint8_t(id == kSolidVoiceLinesCommand ? options | doc::kSolidVoiceLines
                                                        : options & ~doc::kSolidVoiceLines);
        refresh();
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        const bool solid = (DocumentByte(doc::kViewOptions) & doc::kSolidVoiceLines) != 0;
        u.SetCheck(solid == (u.id == kSolidVoiceLinesCommand));
      });

  const auto withScore = [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); };
  OnCommand(
      kFormatScoreCommand, [this] { FormatScore(); }, withScore);
  OnCommand(
      kResetTempoCommand, [this] { ChangeTempoList(0.0); }, withScore);
  OnCommandRange(
      kFirstNormalizeTempoCommand, kFirstNormalizeTempoCommand + 3,
      [this](int id) { ChangeTempoList((id - kFirstNormalizeTempoCommand + 1) * 0.2); }, withScore);
}

void CEMFDoc::FormatScore()
{
  if (!Score())
    return;
  CScoreSession context(m_pHeader.get(), nullptr);
  if (GraphPaneShown() && m_pEditor)
    m_pEditor->ResetGraphPanes(0);
  if (!BeginEdit(&context))
    return;
  if (uint8_t* part = CursorBlock(context.m_pScore, 0, kLevelPart)) {
    PartView view(part);
    view.SetFlags(0, uint8_t(view.Flags(0) & ~kPartFitBits));
  }
  CommitEdit(&context, 1, nullptr);
}

void CEMFDoc::ChangeTempoList(double smoothing)
{
  if (!Score())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    // The change is one transaction, also when the list stays as it was.
    CScoreSession context(m_pHeader.get(), nullptr);
    if (BeginEdit(&context)) {
      const int changed = smoothing > 0 ? context.SmoothTempo(smoothing) : context.ClearTempoData();
      CommitEdit(&context, 0, nullptr);
      ScopedCurrentScore current(m_pHeader.get());
      if (smoothing <= 0)
        m_pEditor->ClearTempoData();
      else if (changed)
        m_pEditor->ReloadTempoBuffer();
      if (changed || smoothing <= 0)
        ConvertScoreToMidi(Score(), 0, 256);
      if (TempoGraphShown()) {
        m_pEditor->ResetGraphPanes(1);
        UpdateAllViews(nullptr, 0, nullptr);
      }
    }
  }
  QApplication::restoreOverrideCursor();
}
