/*
 * Lists the open scores as one tree of documents, score parts, instrument parts and voices, and
 * opens the part-link editor on it. The tree is built afresh from the open documents each time the
 * command runs. Nodes refer to their parents by number, so a parent is added before its children.
 */
#include "app/part_linking.h"

#include <QApplication>
#include <set>

#include "app/custom_msg_box.h"
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "dialogs/part_link_editor.h"
#include "platform/core/block_table.h"
#include "score/instruments.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"

namespace {

constexpr int kPartLinkingCommand = 32939;
constexpr uint32_t kStrMixingImpossible = 1164;
constexpr uint32_t kStrDoNotShowAgain = 30;

}  // namespace

CPartLinkTree BuildPartLinkTree(const std::vector<CEMFDoc*>& documents)
{
  CPartLinkTree tree;
  // These counters run on across documents, so a number is unique within its kind. If the first
  // score has two usable parts, the second score's parts start at 2.
  int16_t scorePartId = 0, partId = 0, voiceId = 0;
  for (size_t d = 0; d < documents.size(); ++d) {
    const int16_t documentId = int16_t(d);
    tree.AddOriginal(CPartLinkTree::kDocument, documentId, -1, documentId,
                     documents[d]->Title().toStdString(), 0);
    ScoreBuffer* score = documents[d]->Score();
    // A document without a score keeps its own node but gets no children.
    if (!score)
      continue;
    const ConstScoreView view(score);
    uint8_t* instruments = GetInstrumentTable(score);
    for (int p = 0; p < view.PartCount(); ++p) {
      kv::BlockTable& blocks = kv::BlockTable::Global();
      const kv::BlockId block = view.Part(p);
      // A dead or too short block is passed over before its record is read. It uses up no part
      // number, though the fallback name still counts its position.
      if (!blocks.IsLive(block) || blocks.Size(block) < size_t(kPartRecordSize))
        continue;
      uint8_t* part = blocks.Data(block);
      const ConstPartView record(part);
      std::string name =
          ReadFixedText(reinterpret_cast<const uint8_t*>(record.Name()), ConstPartView::kNameSize);
      if (name.empty())
        name = "Part " + std::to_string(p + 1);
      const int16_t scorePart = scorePartId++;
      tree.AddOriginal(CPartLinkTree::kScorePart, scorePart, documentId, scorePart, name, 0);
      // An instrument part is a staff line: the staves of one part number.
      uint8_t* staffTable = part + ConstPartView::kStaffTable;
      const StaffList list(staffTable);
      std::set<int> seen;
      for (int s = 0; s < list.Count(); ++s) {
        // The low five bits give a slot from 0 to 31, and only the first staff of a slot adds a
        // node. Slots 0, 0, 1 without instrument names give "Staff 1" and "Staff 3".
        const int slot = list.Entry(s).PartNumber() & 31;
        if (!seen.insert(slot).second)
          continue;
        std::string instrument;
        GetSlotInstrumentNames(staffTable, instruments, slot, &instrument, nullptr);
        if (instrument.empty())
          instrument = "Staff " + std::to_string(s + 1);
        const int16_t instrumentPart = partId++;
        tree.AddOriginal(CPartLinkTree::kPart, instrumentPart, scorePart, instrumentPart, instrument, 0);
        for (int v = 0; v < 4; ++v) {
          // Four voices per instrument part: part 2 gets voices 8 to 11.
          const int16_t voice = voiceId++;
          tree.AddOriginal(CPartLinkTree::kVoice, voice, instrumentPart, voice,
                           "Voice " + std::to_string(v + 1), 0);
          tree.SetVoiceSource(voice, instrumentPart);
        }
      }
    }
  }
  tree.Arrange();
  return tree;
}

void CEMFDoc::InstallPartLinkingCommand()
{
  OnCommand(kPartLinkingCommand, [] {
    CPartLinkEditor editor(BuildPartLinkTree(OpenScoreDocuments()), QApplication::activeWindow());
    editor.SetMixingWarning([] {
      if (!app::AppSettings().Flag(app::app_flags::kWarnPartLinking))
        return;
      int ticked = 0;
      CustomMessageBox(0, kStrMixingImpossible, kStrDoNotShowAgain, kLayoutOk | kIconInformation, &ticked);
      // Once the flag is cleared, later warnings return at the check above.
      if (ticked)
        app::AppSettings().SetFlag(app::app_flags::kWarnPartLinking, false);
    });
    editor.exec();
  });
}
