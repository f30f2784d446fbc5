// The marker events of a score's MIDI mirror. They have pseudo-statuses below
// 0x80, are never played and never written to a file:
//
//   CMirrorNoteEvent     status 1: a bar marker in a staff's voice track, one
//                        per barline, system begin and system end; the notes
//                        and controllers of the measure that starts at it are
//                        its children, so moving it moves its measure.
//   CMirrorNoteLink      status 1: the bar marker of a part's first staff in
//                        the part's slot track, with repeat flags, the passes
//                        in which the bars after it play and jump marks.
//   CMirrorHairpinEvent  status 4 (start) and 5 (end) of a hairpin.
//   CMirrorRampEvent     status 6: a two-level dynamic (fp, sfp).
//
// The markers of a track form a chain in time order. The chain is the
// track's own event order (markers are found by walking the list), so it can
// never hold a removed marker. A marker's key is part slot << 24 | page << 16
// | system << 8; its ordinal counts the markers of the same key before it in
// the chain, from 1. Marker ids are node indexes in the track's list (0 and
// 0xFFFF: none).
#pragma once

#include <cstdint>

#include "midi/midi_item.h"

class CMidiTrack;

constexpr uint8_t kMirrorMarkerStatus = 1;
constexpr uint8_t kMirrorHairpinStartStatus = 4;
constexpr uint8_t kMirrorHairpinEndStatus = 5;
constexpr uint8_t kMirrorRampStatus = 6;
constexpr int32_t kMirrorNoDistance = 0x7FFFFFFF;

class CMirrorNoteEvent : public MidiEventImpl<CMirrorNoteEvent, CMidiEvent> {
 public:
  // Flags byte.
  static constexpr uint8_t kClefMask = 0x0F;
  static constexpr uint8_t kHairpinFlag = 0x10;
  static constexpr uint8_t kDynamicsFlag = 0x20;
  static constexpr uint8_t kStartFlag = 0x40;
  static constexpr uint8_t kMarkFlag = 0x80;
  // State byte.
  static constexpr uint8_t kSlurMask = 0x07;
  static constexpr uint8_t kTieOver = 0x08;

  CMirrorNoteEvent() { m_byStatus = kMirrorMarkerStatus; }

  int Write(MidiOutStream&, uint8_t&, int32_t&, int32_t, int) const override { return 1; }
  uint32_t GetPlayMessage(int) const override { return 0; }
  int SetFromMessage(uint32_t) override { return 0; }
  int IsPlayable() const override { return 0; }
  int IsMirrorNote() const override { return 1; }
  int32_t GetFixedBaseTime() const override { return 0x7FFFFFFF; }
  /// Moves the events it owns to the previous marker (absolute times kept),
  /// then removes it.
  int RemoveFromTrack(CMidiTrack* track, bool notify, void* view) override;

  virtual int IsLinkMarker() const { return 0; }
  virtual uint8_t GetLinkFlags() const { return 0; }
  virtual int GetPassCount() const { return 0; }
  virtual int GetLastPass() const { return 0; }
  virtual uint32_t GetPassMask() const { return 0; }
  virtual int HasPassBit(int) const { return 0; }
  virtual uint16_t GetJumpWord() const { return 0; }
  virtual void SetLinkFlags(uint8_t) {}
  virtual void SetPassRun(int) {}
  virtual void SetPassMask(uint32_t) {}
  virtual void AddPass(int) {}
  virtual void RemovePass(int) {}
  virtual void SetJumpWord(uint16_t) {}

  /// part slot << 24 | page << 16 | system << 8 | staff.
  uint32_t GetScoreKey() const;
  /// The chain key (without the staff byte).
  uint32_t GetChainKey() const { return GetScoreKey() & 0xFFFFFF00u; }
  /// 255 keeps a byte.
  void SetScoreKey(int slot, int page, int system, int staff);
  int GetClef() const { return m_byFlags & kClefMask; }
  int GetDenominator() const { return 1 << m_byDenomPower; }
  /// The notated measure length for a time base (ticks per whole note).
  int32_t NominalLength(int32_t timeBase) const { return (timeBase >> m_byDenomPower) * m_byNumerator; }

  uint8_t m_byFlags = 1;
  int8_t m_chKey = 0;
  uint8_t m_byNumerator = 4;
  uint8_t m_byDenomPower = 2;
  int32_t m_nMeasureLength = -1;
  uint8_t m_abKey[4] = {};  // part slot, page, system, staff (link marker: staff track)
  uint8_t m_abData[4] = {};
  uint8_t m_byState = 0;
  int8_t m_chOctave = 0;
  // The signature the measure from here plays in (0: not solved yet).
  uint8_t m_byPlayedNumerator = 0;
  uint8_t m_byPlayedPower = 2;
};

class CMirrorNoteLink : public MidiEventImpl<CMirrorNoteLink, CMirrorNoteEvent> {
 public:
  static constexpr uint8_t kRepeatEnd = 1;
  static constexpr uint8_t kRepeatStart = 2;
  static constexpr uint8_t kEndingGiven = 4;
  static constexpr uint8_t kSecondEndingGiven = 8;

  int IsLinkMarker() const override { return 1; }
  uint8_t GetLinkFlags() const override { return m_byLinkFlags; }
  int GetPassCount() const override;
  int GetLastPass() const override;
  uint32_t GetPassMask() const override { return m_dwPassMask; }
  int HasPassBit(int n) const override { return n >= 0 && n < 32 && ((m_dwPassMask >> n) & 1) ? 1 : 0; }
  uint16_t GetJumpWord() const override { return m_wJump; }
  void SetLinkFlags(uint8_t flags) override { m_byLinkFlags = flags; }
  void SetPassRun(int count) override;
  void SetPassMask(uint32_t mask) override { m_dwPassMask = mask; }
  void AddPass(int n) override;
  void RemovePass(int n) override;
  void SetJumpWord(uint16_t word) override { m_wJump = word; }

  uint32_t m_dwPassMask = 0;
  uint16_t m_wJump = 0;
  uint8_t m_byLinkFlags = 0;
};

class CMirrorHairpinEvent : public MidiEventImpl<CMirrorHairpinEvent, CMidiEvent> {
 public:
  static constexpr uint8_t kNeutralLevel = 85;

  CMirrorHairpinEvent() { m_byStatus = kMirrorHairpinEndStatus; }
  static CMirrorHairpinEvent Init(bool start, int16_t pairId, uint8_t level);

  int Write(MidiOutStream&, uint8_t&, int32_t&, int32_t, int) const override { return 1; }
  uint32_t GetPlayMessage(int) const override { return 0; }
  int SetFromMessage(uint32_t) override { return 0; }
  int IsPlayable() const override { return 0; }
  /// Restores the velocities it shaped, removes it; the partner forgets it.
  int RemoveFromTrack(CMidiTrack* track, bool notify, void* view) override;
  int IsHairpinStart() const { return m_byStart & 1; }
  void SetNoteOn(bool start) override;
  CMidiEvent* GetPartner() const override { return m_pPartner; }
  void SetPartner(CMidiEvent* partner) override;
  CMidiEvent* GetNoteOffPartner() const override { return IsHairpinStart() ? m_pPartner : nullptr; }
  CMidiEvent* GetNoteOnPartner() const override { return IsHairpinStart() ? nullptr : m_pPartner; }
  int32_t GetLength() const override;
  /// Moves the partner to this end's time + length (a start) or - length (an
  /// end), not below 0; the song end grows.
  void SetLength(int32_t length) override;
  int Matches(const CMidiEvent& other) const override;
  /// Spreads the level from this end to the partner's over the note-ons
  /// between them (85 everywhere when restoring); 1, or 0 without a partner.
  int ApplyToNotes(bool restore);

  CMidiEvent* m_pPartner = nullptr;  // not owned
  uint8_t m_byLevel = kNeutralLevel;
  uint8_t m_byStart = 0;
  int16_t m_nPairId = 0;
};

class CMirrorRampEvent : public MidiEventImpl<CMirrorRampEvent, CMidiEvent> {
 public:
  CMirrorRampEvent() { m_byStatus = kMirrorRampStatus; }
  static CMirrorRampEvent Init(uint8_t first, uint8_t second, int32_t duration);

  int Write(MidiOutStream&, uint8_t&, int32_t&, int32_t, int) const override { return 1; }
  uint32_t GetPlayMessage(int) const override { return 0; }
  int SetFromMessage(uint32_t) override { return 0; }
  int IsPlayable() const override { return 0; }
  int RemoveFromTrack(CMidiTrack* track, bool notify, void* view) override;
  int32_t GetLength() const override { return m_nDuration; }
  void SetLength(int32_t length) override { m_nDuration = length; }
  int ApplyToNotes(bool restore);

  uint8_t m_byFirst = 85;
  uint8_t m_bySecond = 85;
  int32_t m_nDuration = 0;
};

// Casts: null for other events (null stays null).
CMirrorNoteEvent* AsLinkedEvent(CMidiEvent* event);
CMirrorHairpinEvent* AsMirrorHairpin(CMidiEvent* event);
CMirrorRampEvent* AsMirrorRamp(CMidiEvent* event);

// The marker chain of a track.
CMirrorNoteEvent* MirrorMarkerAt(const CMidiTrack& track, uint16_t id);
CMirrorNoteEvent* MirrorFirstMarker(const CMidiTrack& track);
CMirrorNoteEvent* MirrorLastMarker(const CMidiTrack& track);
/// The first marker whose key is at least the given one (null when none);
/// before, when given, gets the last marker with a smaller key.
CMirrorNoteEvent* MirrorFirstAtOrAfterKey(const CMidiTrack& track, uint32_t key, CMirrorNoteEvent** before);
CMirrorNoteEvent* MirrorNextMarker(const CMidiTrack& track, const CMirrorNoteEvent& marker);
CMirrorNoteEvent* MirrorPrevMarker(const CMidiTrack& track, const CMirrorNoteEvent& marker);
int MirrorMarkerCount(const CMidiTrack& track);

/// key | ordinal of a marker; 0 for id 0 or an event that is no marker; -1
/// for id 0xFFFF.
int64_t MirrorKeyAndOrdinal(const CMidiTrack& track, uint16_t id);
/// The marker with exactly that key and ordinal, or 0.
uint16_t MirrorFindByKey(const CMidiTrack& track, uint32_t keyAndOrdinal);
/// The first marker whose key | ordinal is at least the given one, or 0.
uint16_t MirrorFindAtOrAfterKey(const CMidiTrack& track, uint32_t keyAndOrdinal);
/// Markers with the key's page and system (and slot), wherever they stand
/// in the chain.
int MirrorCountKey(const CMidiTrack& track, uint32_t key);
/// The first marker later than the time, else the last marker; 0 without one.
uint16_t MirrorFindAtTime(const CMidiTrack& track, int32_t time);
/// Moves the marker to a new absolute time and every following marker of the
/// chain by the same amount (their measures with them); the shift.
int32_t MirrorShiftChainTime(CMidiTrack& track, CMirrorNoteEvent& marker, int32_t time);
/// Time to the previous (or next) marker: negative toward the previous; 0
/// when both share a time and their measure is empty; kMirrorNoDistance
/// without a neighbour.
int32_t MirrorNeighbourDistance(const CMidiTrack& track, const CMirrorNoteEvent& marker, bool towardPrevious);
/// Removes the events a marker owns (its measure's notes and controllers).
int MirrorDeleteChildren(CMidiTrack& track, CMirrorNoteEvent& marker);
/// Places a marker (time, key, link id set by the caller) in time and key
/// order: after the markers at its time with a smaller or equal key. The
/// events after it up to the next marker become its children; it takes the
/// state of the marker before it. Its id, 0 when the list is full.
uint16_t MirrorInsertInScoreOrder(CMidiTrack& track, const CMirrorNoteEvent& marker);
