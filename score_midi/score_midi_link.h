// The score-MIDI link: every open score has a MIDI mirror, a CMidDoc that is
// never shown, whose tracks hold a bar marker for each barline of each staff
// and, as the markers' children, the notes and controllers of each measure.
// The link table ties a score (its ScoreHeaderBuffer, the key) to its mirror;
// the functions here are the only door between the score side and the
// mirrors. A score is named by (score context, score data); the table is
// searched by the context alone and the data passed is recorded as the
// score's latest. A successful lookup makes the mirror the current MIDI
// document. Functions that find no mirror return 0 (or do nothing).
//
// ScoreMidiLinkFacade is the store's mirror hook (score/hooks.h) over this
// table: installed at start-up, it gives new staves and barlines their
// marker ids and turns every solved measure into mirror events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "midi/score_mirror_link.h"
#include "score/hooks.h"

class CMidDoc;
class CMidiEvent;
class CMidiTrack;
class CMirrorNoteEvent;

constexpr int kMaxScoreMidiLinks = 20;

// Mirrors.
/// 1 when a mirror was made for the score (and made current); 0 without a
/// context, while mirroring is off, when the score has one, or when the
/// table is full. Stand-alone MIDI documents come from the MIDI template.
int CreateScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data);
/// The score's mirror (made current), or null; data, when given, is stored.
CMidDoc* FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data);
inline CMidDoc* GetScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data)
{
  return FindScoreMidDoc(context, data);
}
/// Closes and deletes the mirror of a context; 1 when one was removed.
int CloseScoreMidDocs(ScoreHeaderBuffer* context);
int ScoreMidiLinkCount();
/// The context of entry i (creation order), null past the end.
ScoreHeaderBuffer* ScoreMidiLinkContext(int i);
ScoreBuffer* FindScoreDataForContext(ScoreHeaderBuffer* context);
/// Closes every mirror and switches mirroring on (tests, shutdown).
void ResetScoreMidiLinks();
/// The mirror option (0: overlapping notes are cleaned up as they are
/// placed). Without a score: the option new mirrors take, and 0. With one:
/// its mirror takes the value and is converted again at its next look when
/// it changed; 1, 0 without a mirror.
int SetScoreMidiOption(ScoreHeaderBuffer* context, ScoreBuffer* data, int value);

/// Mirroring off (0) or on; 1 when it was on before the call.
int SetMidiSyncEnabled(int on);
/// Off by SetMidiSyncEnabled or by the store's EnableScoreMidiSync.
bool IsMidiSyncOff();
int IsScoreMidiInSync(ScoreHeaderBuffer* context, ScoreBuffer* data);
int SetScoreMidiInSync(ScoreHeaderBuffer* context, ScoreBuffer* data, int value);
/// Out of sync: the next look at the mirror converts the score again. 1, 0
/// without a mirror.
int MarkScoreMidiDirty(ScoreHeaderBuffer* context, ScoreBuffer* data);
/// Live updates of the mirror's bar map and consoles; returns on.
int SetScoreMidiLiveUpdates(ScoreHeaderBuffer* context, ScoreBuffer* data, int on);

// Mirror content.
/// Deletes every track of the mirror (made when missing); 1.
int ClearScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* data);
/// Rebuilds the bar map with the repeat marks of the link markers and takes
/// the tempo at tick 0; 1.
int FinishScoreMidDocUpdate(ScoreHeaderBuffer* context, ScoreBuffer* data);
/// The mirror track of (part slot, staff track), made with the slot track
/// and the song's first track when missing; null when it cannot be made.
CMidiTrack* PrepareScoreTrack(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track);
/// The slot track of a part: the first track for slot 0, extra track slot
/// otherwise; null when missing.
CMidiTrack* GetSlotTrack(CMidDoc& doc, int slot);
/// The voice track of (slot, track), null when missing.
CMidiTrack* GetVoiceTrack(CMidDoc& doc, int slot, int track);
/// Absolute tick of an event on the track of (slot, track); -1 for none.
int32_t GetMirrorEventTime(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id);
/// Time of the first link marker of the slot's slot track at or after the
/// key (slot, page, system); the last marker's time when none is; 0 for an
/// empty chain or key 0.
int32_t FindMirrorTimeAtKey(ScoreHeaderBuffer* context, ScoreBuffer* data, int system, int page, int slot);
/// Copies the repeat, ending and jump data of the link markers into the bar
/// map; 1, 0 without a mirror.
int ReadScoreRepeatMarks(ScoreHeaderBuffer* context, ScoreBuffer* data);

/// Where a mirror event comes from in the score.
struct MirrorScorePlace {
  int part = 0;
  int page = 0;
  int system = 0;
  int staff = 0;
  int offset = 0;  // the object's stream offset in its staff
};
/// The score object of a mirror event (a note, controller or marker): its
/// bar marker's key and the event's link id; false for an event outside a
/// measure.
bool FindMirrorEventPlace(const CMidiEvent& event, MirrorScorePlace& place);

// The score window's playback through the mirror; 0 without a mirror.
int ScoreMidiPause(ScoreHeaderBuffer* context, ScoreBuffer* data);
int RemapScoreMidiPorts(ScoreHeaderBuffer* context, ScoreBuffer* data);
/// The score's playback settings: each enabled output port (in port order)
/// takes the next of the score's port volumes as its left and right volume,
/// sent to the timing library, and the mirror the score's transposition.
/// 1, 0 without a mirror.
int ApplyScorePlaybackSettings(ScoreHeaderBuffer* context, ScoreBuffer* data, const uint8_t* portVolumes,
                               int transposition);
int ScoreMidiCanPlay(ScoreHeaderBuffer* context, ScoreBuffer* data);
int IsScoreMidiBusy(ScoreHeaderBuffer* context, ScoreBuffer* data);
/// The play range of the Set Play Range dialog, bars counted from 1: the
/// loop starts at the first bar (unset for bar 1 or below) and ends after
/// the last (unset when it is 0 or before the first). 1, 0 without a mirror.
int ApplyScorePlayRange(ScoreHeaderBuffer* context, ScoreBuffer* data, int firstBar, int lastBar);
/// The 128 instrument names a program list of the score shows: those of
/// the name set of the port and bank that the first channel of the
/// mirror's first track plays on, at most 39 characters each; the General
/// MIDI names without a mirror or track.
std::vector<std::string> ScoreProgramNames(ScoreHeaderBuffer* context, ScoreBuffer* data);
int GetScoreMidiLoop(ScoreHeaderBuffer* context, ScoreBuffer* data);
int SetScoreMidiLoop(ScoreHeaderBuffer* context, ScoreBuffer* data, int on);
int SetScoreHighlightWindow(ScoreHeaderBuffer* context, ScoreBuffer* data, void* window);
/// The score view handled one highlight message.
int ScoreHighlightDone(ScoreHeaderBuffer* context, ScoreBuffer* data, uint32_t message);
/// Names the mirror after its score: a score or image extension in the path
/// and title becomes ".mid". 0 without a mirror.
int SetScoreMidDocName(ScoreHeaderBuffer* context, ScoreBuffer* data, const std::string& path,
                       const std::string& title);

/// The score windows' way to their mirrors over the link table: a score's
/// mirror, and the score address of a mirror event for the highlight
/// messages. The program installs it with the facade below.
class ScoreMidiMirrorLink : public ScoreMirrorLink {
 public:
  CMidDoc* FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* score) override;
  bool FindEventAddress(const CMidiEvent& event, uint32_t& recordOffset, uint32_t& address) override;
};

/// The store's mirror hook over the link table.
class ScoreMidiLinkFacade : public ScoreMidiFacade {
 public:
  ScoreMidiLinkFacade();
  ~ScoreMidiLinkFacade() override;
  int PrepareScoreTrack(ScoreHeaderBuffer* header, ScoreBuffer* score, int partIndex, int track) override;
  int16_t MirrorNote(ScoreHeaderBuffer* header, ScoreBuffer* score, const MirrorNoteRequest& request) override;
  void MirrorMoveEvent(ScoreHeaderBuffer* header, ScoreBuffer* score, int part, int track, int identifier,
                       int staff) override;
  int RebuildScoreTrackList(ScoreHeaderBuffer* header, ScoreBuffer* score) override;
  int SyncStaffOfSystem(ScoreBuffer* score, int row) override;
  int SyncBarRangeToMidi(ScoreBuffer* score, int row, int staff, int startOffset, int startSystem, int startPage,
                         int part, int endOffset, int endSystem, int endPage, int endPart) override;
  int EnabledOutputPortCount() override;
  /// Port ordinals count the chosen output ports ("OutDevs"): the n-th
  /// chosen port, and back.
  int PortOrdinalToDevice(int ordinal) override;
  int DeviceToPortOrdinal(int device) override;
  int GetInstrumentNameText(int bank, int program, std::string& out) override;
  int GetDrumNameText(int kit, int note, std::string& out) override;

  int InvalidateScoreMidi(ScoreBuffer* score) override;
  void MarkScoreMidiChanged(ScoreBuffer* score) override;
  int GetMeasureAttributes(ScoreBuffer* score, MirrorMeasureRequest& request) override;
  void DeleteMeasureEvents(ScoreBuffer* score, const MirrorMeasureRequest& request) override;
  uint32_t MirrorStaffEvents(ScoreBuffer* score, const MirrorMeasureRequest& request) override;
  void MirrorColumnMarks(ScoreBuffer* score, const MirrorMeasureRequest& measure,
                         const ::MirrorColumnMarks& marks) override;
  void EmitStaffObjectsToMidi(ScoreBuffer* score, const MirrorMeasureRequest& measure,
                              const MirrorVoiceRequest& voice) override;
  void MirrorAddLyric(ScoreBuffer* score, const MirrorMeasureRequest& measure, int16_t textHandle,
                      int32_t timeTicks) override;
  void FinishMeasureEvents(ScoreBuffer* score, const MirrorMeasureRequest& measure) override;
  void ShiftClosingMarker(ScoreBuffer* score, const MirrorMeasureRequest& measure, int objectOffset) override;
  void MirrorSetTempo(ScoreBuffer* score, const MirrorMeasureRequest& measure, int32_t position, int bpm) override;
  void SetInitialTempo(ScoreBuffer* score, int bpm) override;
  void FinishScoreMidDocUpdate(ScoreBuffer* score) override;
  // The conversion options' steps of the solver (score_midi_link.cpp): the
  // part's controllers, grace notes before the beat (option 2) and swing
  // (option 3); the last two time the measure whether or not the score has
  // a mirror, so that its chord times do not depend on one.
  void SyncPartControllers(ScoreBuffer* score, int row, int phase) override;
  /// 1 when the next measure of the staff lends this one the grace notes
  /// that open it (its opening marker carries the start flag).
  int IsMeasureEndLinked(ScoreBuffer* score, const MirrorMeasureRequest& measure) override;
  int FindMeasureAcrossSystems(ScoreBuffer* score, const MirrorMeasureRequest& measure, bool next,
                               MirrorBoundary& boundary) override;
  /// Reads and solves the next measure of the row's staff on pairRow and
  /// keeps its opening grace notes for the measure's grace layout.
  int SyncChordSymbolToMidi(ScoreBuffer* score, int row, int pairRow, MeasureWorkTable& table,
                            MeasureWorkTable& pairTable, int retries) override;
  void SortChordNotesForMidi(ScoreBuffer* score, MeasureWorkTable& table) override;
  void AssignVoiceSlots(ScoreBuffer* score, MeasureWorkTable& table) override;
  int SetChordVoiceAtPoint(ScoreBuffer* score, int x, int y, int voice) override;

 private:
  // The next measure's opening grace columns, for the table they were read
  // for.
  struct Borrowed;
  std::unique_ptr<Borrowed> m_borrowed;
};

/// The channels of the four voices of the row's staff in its mirror track
/// (an unassigned voice is given the next free channel), their programs
/// named after the staff's instrument, their pans and, withVolume, their
/// volumes, at tick 0, with what changed sent to the channels at once. 1, 0
/// without a mirror or track.
int SyncPartControllers(ScoreBuffer* data, int row, int withVolume);
