// CEMFDoc: the document of a score window. It owns the score store of one
// score (its ScoreHeaderBuffer) and the score's editor, reads a score file
// into them or builds a new blank score. It is modified after every edit
// kept, undo and redo (the editor counts them) and after recognition, so
// closing a changed score, quitting or opening a MIDI file asks to save;
// File > Save and Save As write the score as a score file.
//
// Structural edits run as one transaction: BeginEdit points an edit context
// at a scratch copy of the whole score, the command changes the copy through
// the context, and CommitEdit makes it the new current score as one undo
// step, flows the systems onto the pages again and refreshes the views
// where they were. A re-flow the user refuses (a system taller than its
// page) takes the step back at once and sets m_bEditReverted.
#pragma once

#include <QImage>

#include <QString>
#include <functional>
#include <memory>

#include "app/play_note_queue.h"
#include "editor/score_editor.h"
#include "editor/transposer.h"
#include "notation/page_layout.h"
#include "notation/page_painting.h"
#include "platform/qt/document.h"
#include "score/score_header.h"

struct NewScoreSettings;
struct MasterSystemState;
class AutoSaver;
struct SystemFitRequest;
class CScoreSession;
class CEMFView;
class CImageAssocList;
struct RecognitionJob;
class CMidiSong;
class CMidDoc;

class CEMFDoc : public kv::Document {
  Q_OBJECT
 public:
  // Bracketing commands.
  static constexpr int kBracketNone = 32951;
  static constexpr int kBracketBrace = 32952;
  static constexpr int kBracketGrandStaff = 32953;
  static constexpr int kExportMidiCommand = 33251;
  static constexpr int kJoinVoicesCommand = 32856;
  static constexpr int kJoinSelectedStemsCommand = 32901;
  static constexpr int kAlignJoinedVoicesCommand = 33177;
  static constexpr int kSaveCommand = 57603;
  static constexpr int kSaveAsCommand = 57604;
  static constexpr int kNewWindowCommand = 57648;
  static constexpr int kTransposeCommand = 32851;
  static constexpr int kUnifySignaturesCommand = 32853;
  // Edit > Special commands on the selected notes.
  static constexpr int kBeamNotesCommand = 32895;
  static constexpr int kFlipStemCommand = 32837;
  static constexpr int kSplitVoicesCommand = 32936;
  // Edit > Staff: staves of the edit cursor's system.
  static constexpr int kInsertStaffAboveCommand = 32917;
  static constexpr int kInsertStaffBelowCommand = 32919;
  static constexpr int kRemoveStaffCommand = 32921;
  static constexpr int kResetVelocityCommand = 32991;
  static constexpr int kFirstNormalizeCommand = 33140;  // 33140..33143: 20 % .. 80 %
  static constexpr int kPageSetupCommand = 32818;
  static constexpr int kMasterSystemCommand = 32819;
  static constexpr int kInstrumentTemplatesCommand = 32816;
  static constexpr int kTempoCommand = 32889;
  // Edit > System and the part commands.
  static constexpr int kInsertSystemAboveCommand = 32827;
  static constexpr int kInsertSystemBelowCommand = 32830;
  static constexpr int kRemoveSystemCommand = 32833;
  static constexpr int kInsertPartAboveCommand = 32828;
  static constexpr int kInsertPartBelowCommand = 32829;
  static constexpr int kRemovePartCommand = 32831;
  static constexpr int kScoreHeaderCommand = 32888;
  static constexpr int kStartingMeasureCommand = 33170;
  static constexpr int kNumberFirstMeasureCommand = 32795;
  static constexpr int kAutoSaveCommand = 32893;
  // Options, view and playback settings (score_doc_options.cpp).
  static constexpr int kFirstStackingCommand = 32772;  // 32772..32780: accidental window 0..8
  static constexpr int kLastStackingCommand = 32780;
  static constexpr int kTripletNoneCommand = 32781;    // 32781..32784: None, Round, Flat, Beamed
  static constexpr int kAlignLyricsLeftCommand = 33130;
  static constexpr int kBreakBarlinesCommand = 32796;
  static constexpr int kSolidVoiceLinesCommand = 32787;
  static constexpr int kDottedVoiceLinesCommand = 32788;
  static constexpr int kFormatScoreCommand = 32947;
  static constexpr int kResetTempoCommand = 32992;
  static constexpr int kFirstNormalizeTempoCommand = 33144;  // 33144..33147: 20 % .. 80 %

  CEMFDoc();
  ~CEMFDoc() override;

  /// Changed by an edit since the last save (or since it was read), or
  /// marked so.
  bool IsModified() const override;
  /// false: the score as it is now counts as saved.
  void SetModifiedFlag(bool modified = true) override;
  /// Writes the score to path as a score file (nothing else changes); false
  /// after telling the user why, the file at path then as it was.
  bool OnSaveDocument(const QString& path) override;
  /// Saves to the document's file, or asks for one (Save As) when it has
  /// none.
  bool DoFileSave() override;
  /// Saves to path, or to a path asked for in the Save As dialog when it is
  /// empty; the document then shows that file. False when nothing was saved.
  bool DoSave(const QString& path);
  /// A new blank score from the default new-score settings.
  bool OnNewDocument() override;
  /// Reads a score file; false (after the reader's message) when it cannot.
  bool OnOpenDocument(const QString& path) override;

  /// The recognition job: the pages recognised into a new score, which
  /// becomes this document's; false (after a message) when it failed or
  /// was cancelled.
  bool RecognizeImages(const RecognitionJob& job);
  /// Recognition into this document's score: the job's pages become a new
  /// part after the edit cursor's part; false (after a message) when it
  /// failed or was cancelled, the score then as it was.
  bool ReRecognize(const RecognitionJob& job);
  /// The MIDI conversion job: the song, with the options the user chooses,
  /// becomes this document's score titled title.vav; false when the user
  /// cancelled or the song was refused (after a message), leaving no score.
  /// doc: the MIDI window the song plays in, whose channel mix the voices
  /// take; null for a song read from a file.
  bool ImportMidi(const CMidiSong& song, const QString& title, const CMidDoc* doc = nullptr);
  /// The NIFF import job: the file becomes this document's new score,
  /// titled by the file's name; false (after the importer's message) when
  /// the file cannot be imported.
  bool ImportNiff(const QString& path);
  /// A blank score built from settings; false when the store refused.
  bool NewBlankScore(const NewScoreSettings& settings);
  /// Frees the store and the editor.
  void DeleteContents();

  ScoreHeaderBuffer* Header() const { return m_pHeader.get(); }
  CScoreEditor* Editor() const { return m_pEditor.get(); }
  /// The score shown: the editor's current score, null before a build.
  ScoreBuffer* Score() const { return m_pEditor ? m_pEditor->m_pScore : nullptr; }

  /// Every page of every part, parts in order.
  int PageCount() const;
  PageRef PageAt(int index) const;
  /// Size of a page in page units; (2550, 3300) when the score gives none.
  kv::Size PageSize(PageRef page) const;

  /// Writes the score's MIDI mirror as a Standard MIDI File; false when
  /// there is no score or mirror, or the file cannot be written.
  bool ExportMidi(const QString& path);

  bool HasPageImages() const { return m_bHasPageImages != 0; }
  /// The scanned image file of page index (all parts' pages in order) and
  /// the page inside it: the stored path when that file exists, else the
  /// same file name in the image folder, else in the score's folder. 1 when
  /// found; 0 changes nothing.
  int FindImageFile(int index, std::string* path, int* pageInFile) const;
  /// The scan of page index as the page shows it: reduced to one bit with
  /// the scanner threshold when deeper, centred on a white canvas as large
  /// as the page (or the scan, when larger). Null when there is no scan or
  /// it cannot be read.
  QImage LoadPageImage(int index) const;
  /// Looks a stored image name up in the same three places; on success the
  /// image folder becomes the found file's and name the found path (unless
  /// it differs only in letter case). 0 changes nothing.
  int ResolveImagePath(std::string& name);
  /// Finds the scan of page index before it is shown: a found path unlike
  /// the stored one is written into the page, and the image folder, when
  /// still unset, becomes the found file's. 0 changes nothing.
  int GetPageImagePath(int index);
  /// Resolves the image of every page that names one, writing found paths
  /// into the pages; 1 when every image was found.
  int CheckImageAssociations();
  /// One record per page of every part (its image resolved as by
  /// CheckImageAssociations, page count 0 when missing); the number of
  /// parts, 0 without a list.
  int ListImageAssociations(CImageAssocList* list);
  /// Page of part names the image file path at pageInFile; the document is
  /// modified. False when the score has no such page.
  bool SetPageImage(int part, int page, const std::string& path, int pageInFile);
  int BracketingCmd() const { return m_nBracketingCmd; }
  /// Edit > Bracketing: the edit cursor's part's staves joined by one brace
  /// (kBracketBrace) or grand-staff group (kBracketGrandStaff), or by none,
  /// as one undo step; false when it is the bracketing in force.
  bool SetBracketingCommand(int id);
  const QString& ImageDir() const { return m_strImageDir; }

  /// Points context (an edit context over this document's store) at a
  /// fresh scratch copy of the whole score; 1, or 0 when it cannot be made
  /// (nothing changed: the command ends).
  int BeginEdit(CScoreSession* context);
  /// Makes the scratch copy the current score as one undo step and flows
  /// its systems onto pages; with updateViews the views are refreshed at
  /// their scroll positions. 1 when the store steps succeeded, also when the
  /// user refused to enlarge a page and the change was taken back
  /// (m_bEditReverted); 0 when a store step failed (the score is as before).
  /// The context ends on the current score either way.
  int CommitEdit(CScoreSession* context, int updateViews, SystemFitRequest* request);
  /// CommitEdit for a change that cannot move anything on the pages (voice
  /// settings in the part records): the systems keep their frames and
  /// places as the scratch copy holds them, nothing is flowed again.
  int CommitEditKeepingLayout(CScoreSession* context, int updateViews);

  /// The open score document whose editor shows score; null for none.
  static CEMFDoc* FindDocForScore(ScoreBuffer* score);
  /// An empty transaction: the systems are flowed onto the pages again
  /// (where they still fit they stay), the barlines aligned and the pages
  /// laid out. 0 without a score.
  int RefitScore();

  /// The score views of the document (at most two count); the number is
  /// kept in m_nViewCount.
  int CountViews();
  /// 1 or 2 for the first or second score view of the document, 0 for any
  /// other view.
  int GetViewIndex(const CEMFView* view) const;

  /// Copies the leading clef, key and time signatures of the staff under
  /// cursor row 3 (length bytes from its current object) after the leading
  /// barline of the edit cursor's staff; a copied clef becomes clef 1 unless
  /// keepClef. The number of records copied, -1 when the staff is full.
  int CopyStaffSignatures(int length, int keepClef);
  /// A clef of the code at the start of the edit cursor's staff, one line
  /// space in from its left edge, laid out; 1, or 0 when it cannot be made.
  int InsertDefaultClef(int clef);
  /// After staves of the edit cursor's system were made visible: each
  /// staff without a leading clef that targetFlags names (by the
  /// part number of its staff list entry, 32 entries) takes the leading signatures of the
  /// nearest source staff above it, then below it, when the staff next to
  /// it is flagged in sourceFlags; with no source it gets clef 1. Staves
  /// that receive signatures are flagged in sourceFlags. The number of
  /// staves changed.
  int PropagateSignatures(const int* targetFlags, int* sourceFlags);

  /// Gives the selected notes voice 0..3 as one undo step, without solving
  /// their measures again; the selection is cleared and the views
  /// refreshed. False (and nothing done) when no notes are selected.
  bool SetSelectedNotesVoice(int voice);
  /// Lets the rhythm solver choose the voices of the selected notes again,
  /// as one undo step (Edit > Default Voices); false when none is selected.
  bool OnDefaultVoices();
  /// Inserts a staff above or below the edit cursor's staff in its system
  /// or leaves that staff out of it (the command's id), as one edit
  /// (score_doc_staves.cpp); false when nothing changed.
  bool ChangeSystemStaves(int command);

  /// A transposition of the edit cursor's part as the Transpose sheet
  /// chose it. Measures are store numbers (-1 both for the whole score);
  /// partFilter is a staff part number, voice 0..3 (-1 for all).
  struct TransposeRequest {
    TransposeSettings settings;
    int key = 0;   // the target key (key mode)
    int clef = 1;  // the target clef (clef mode)
    int firstMeasure = -1, lastMeasure = -1;
    int partFilter = -1;
    int voice = -1;
  };
  enum class TransposeResult { Unchanged, Done, Failed };
  /// Runs the transposition as one undo step with the progress display and
  /// rebuilds the MIDI mirror. A run that carries a key or a note out of
  /// range is taken back at once and the user told; Failed then.
  TransposeResult Transpose(const TransposeRequest& request);
  // System and part insertion and removal (score_doc_systems.cpp), each one
  // transaction after which the systems are flowed onto the pages again.
  /// A system above or below the edit cursor's, with the staves of the
  /// system beside it, barlines at both ends and that staff's opening
  /// signatures (or the default clef); the edit cursor goes to it (Below:
  /// stays). False when nothing was inserted.
  bool InsertSystem(bool below);
  /// Removes the edit cursor's system unless it is the part's only one; its
  /// height goes to the system above it.
  bool RemoveSystem();
  /// Asks, then removes the edit cursor's part unless it is the only one.
  bool RemovePartAsked();
  /// The New Score dialog in part mode, then InsertPart.
  bool InsertPartWithDialog(bool below);
  /// A part built from settings before or after the edit cursor's part;
  /// the edit cursor goes to its first staff.
  bool InsertPart(bool below, const NewScoreSettings& settings);
  /// Unify Signatures as one undo step: clefs (basis 0 every measure, 1 the
  /// first measure of the first system), then time and key signatures
  /// (basis 0 the first system with changes, 1 the topmost staff line),
  /// then rests in empty measures; a basis of -1 leaves that step out.
  void UnifySignatures(int keyAndTimeBasis, int clefBasis, bool insertRests);
  // Delete, Cut and Paste of the score selection (score_doc_clipboard.cpp).
  // What a deletion did, for the views' refresh.
  static constexpr uint8_t kNothingDeleted = 0;
  static constexpr uint8_t kObjectsDeleted = 1;
  static constexpr uint8_t kSystemsRemoved = 3;
  static constexpr uint8_t kPartRemoved = 5;
  /// Deletes the selection: a marked part (not the last), the marked
  /// systems (not the part's last) as one transaction, or the selected
  /// objects of one system as one undo step. own = 0 inside a paste, which
  /// holds the step, with its edit context (null: the editor). The marks
  /// are cleared.
  uint8_t DeleteSelection(int own, CScoreSession* context);
  /// Copies the selection to the clipboard; false when nothing is selected.
  bool CopySelection();
  /// Copy, then Delete.
  uint8_t CutSelection();
  /// Pastes the clipboard's score data at the page point (null: over the
  /// selection, which must be of the same kind); replace clears what the
  /// data will cover first; markings pastes marks and texts with the
  /// notes. The kind pasted (1 objects, 3 systems), or 0 when nothing was
  /// (data that does not check out, no staff at the point, a refused
  /// systems paste: the score then as it was).
  uint8_t PasteScore(const POINT16* point, int replace, int markings);

  /// Runs a command on the selected notes as one undo step (score_doc_note_commands.cpp);
  /// the selection is cleared and the views refreshed. False (and nothing
  /// done) when no notes are selected.
  bool RunOnSelectedNotes(const std::function<int(CScoreEditor&)>& command);

  /// Saves a copy of the score by the Auto Save rule; null before a build.
  AutoSaver* AutoSave() const { return m_autoSaver.get(); }

  int32_t m_bEditReverted = 0;
  int32_t m_nViewCount = 0;

  /// The note groups highlighted during playback, shared by the views.
  CPlayNoteQueue& PlayQueue() { return m_playQueue; }
  /// Packed address of the staff of the note highlighted last.
  uint32_t m_dwPlayAddress = 0;

 private:
  int CommitEditStep(CScoreSession* context, int updateViews, SystemFitRequest* request, bool keepLayout);
  /// The found path of a stored image name, empty when none of the places
  /// holds it.
  QString LookUpImage(const QString& stored) const;
  /// The page block of a page index whose page names an image; null when
  /// there is none.
  uint8_t* ImagePageBlock(int index) const;
  /// After a score file was read: pages whose images are not found ask for
  /// the folder they moved to, and warn when they are still missing.
  void CheckImagesAtOpen();
  /// Store and editor for a new build (score null: a file is read next).
  bool AllocateStore(bool withScore);
  /// After a build: every page laid out, the derived fields filled, the
  /// MIDI mirror made. Slurs arch over their chords again, or keep the
  /// shapes the build gave them.
  void FinishBuild(SlurLayout slurLayout = SlurLayout::ArchAll);
  /// Runs with the score current; nothing without a score.
  void WithScore(const std::function<void()>& run);
  // One undo step over the whole score: the edit works on the scratch copy
  // through the context.
  void EditWholeScore(const std::function<void(CScoreSession&)>& edit);
  void JoinVoicesWithDialog();
  // Edit > Transpose, Unify Signatures, system and part insertion and
  // removal, Score Header, Go To and Starting Measure (score_doc_structure.cpp).
  void InstallStructureCommands();
  void InstallSystemAndPartCommands();
  /// After a system or part command: the mirror made again and, when done,
  /// the document modified and its views refreshed. done.
  bool FinishStructureCommand(bool done);
  /// A new score's or part's opening clefs, key, barlines and time
  /// signature, on the edit cursor's part.
  void ApplyOpeningSignatures(const NewScoreSettings& settings);
  /// A new part's opening (edit cursor on it): the settings' clefs with the
  /// key and time of the part offset from it (+1 after, -1 before).
  void CopyPartSignatures(const NewScoreSettings& settings, int offset);
  // Score Header, Starting Measure, Number First Measure and Auto Save
  // (score_doc_header.cpp).
  void InstallHeaderCommands();
  // Edit > Bracketing (score_doc_bracketing.cpp).
  void InstallBracketingCommands();
  // Options, view and tempo commands (score_doc_options.cpp).
  void InstallOptionCommands();
  /// Edit > Format Score: every system of the score flowed onto the pages
  /// again, as one transaction.
  void FormatScore();
  /// Playback > Graphical Controller: the tempo list cleared (smoothing 0)
  /// or smoothed by the factor, as one transaction; the mirror follows.
  void ChangeTempoList(double smoothing);
  // Edit > Part Linking (score_doc_part_linking.cpp).
  void InstallPartLinkingCommand();
  void ScoreHeaderWithDialog();
  /// The number of the first measure less one, as one undo step.
  void SetMeasureOffset(int offset);
  void TransposeWithSheet();
  void RegisterNoteCommands();
  void RegisterStaffCommands();
  /// Staves of the edit cursor's system; 0 without one.
  int EffectiveStaffCount();
  /// A change of the whole score's velocities as one undo step.
  /// reloadTempo: the graph panes also load the tempo list again.
  void ChangeVelocities(const std::function<int(CScoreEditor&)>& change, bool reloadTempo);
  // Structure commands (structure_commands.cpp).
  void RegisterStructureCommands();
  /// The New Score dialog, then the score it describes; false on Cancel.
  bool NewScoreWithDialog();
  /// Page Setup on the edit cursor's page; OK applies the page at the
  /// chosen level as one undo step and flows the systems onto the pages.
  void PageSetupWithDialog();
  /// The score's default tempo and its visibility; the mirror follows.
  void TempoWithDialog();
  /// The Master System dialog on the edit cursor's part and system; with
  /// Shift and Ctrl held, the Stave Templates dialog instead.
  void MasterSystemWithDialog();
  /// With Visibility applied: the notes of the voices whose keep box was
  /// cleared are deleted in the scope the changes went to.
  void PurgeVoicesNotKept(MasterSystemState& pending);
  // Template dialogs (structure_templates.cpp).
  /// Instrument Templates on a copy of the score's instrument table; OK
  /// writes it back (staff instruments folded into its range) as one undo
  /// step and the mirror is made again.
  void InstrumentTemplatesWithDialog();
  /// Stave Templates on a copy of the score's staff types; OK writes them
  /// back as one undo step.
  void StaveTemplatesWithDialog();
  // master_system_signatures.cpp
  /// The part numbers each system of part shows (bits), systems in order.
  std::vector<uint32_t> ShownPartsBySystem(int part);
  /// After a Master System write: every staff shown in a system that did
  /// not show it before (before from ShownPartsBySystem, old numbering)
  /// and has no leading clef takes the opening signatures of the same
  /// staff where another system shows it with a clef, or a treble clef.
  /// The number of systems changed.
  int GiveShownStavesTheirSignatures(const MasterSystemState& state, const std::vector<uint32_t>& before);
 public:
  /// A new score from a copy of a source score (file bytes) keeping only
  /// the master staves the state shows and the voices it keeps; false
  /// (after message 46 when no staff would be left) when none is made.
  bool NewFromMasterSystem(const std::vector<uint8_t>& source, const struct MasterSystemState* state,
                           const QString& title);

 private:

  uint32_t m_savedEditCount = 0;  // the editor's m_editCount when last saved or read
  int32_t m_bHasPageImages = 0;
  int32_t m_nBracketingCmd = kBracketNone;
  QString m_strImageDir;
  CPlayNoteQueue m_playQueue;
  std::unique_ptr<AutoSaver> m_autoSaver;
  std::unique_ptr<ScoreHeaderBuffer> m_pHeader;
  std::unique_ptr<CScoreEditor> m_pEditor;
};

class CNewScoreDlg;
/// The score a New Score dialog describes (also a part's, in part mode).
NewScoreSettings NewScoreSettingsFromDialog(const CNewScoreDlg& dialog);

/// The open score documents, in opening order.
std::vector<CEMFDoc*> OpenScoreDocuments();
