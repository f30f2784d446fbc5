#include "score_midi/midi_to_score.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "editor/curve_tools.h"
#include "editor/new_score_settings.h"
#include "editor/score_editor.h"
#include "editor/staff_bracketing.h"
#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "midi/midi_song.h"
#include "midi/midi_track.h"
#include "midi/note_events.h"
#include "midi_ui/tempo/tempo_entry.h"
#include "notation/record_helpers.h"
#include "notation/signatures.h"
#include "notation/staff_draw_context.h"
#include "platform/core/block_table.h"
#include "score/barline_columns.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_context.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/instruments.h"
#include "score/note_edits.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score_midi/note_values.h"

namespace {

constexpr int kDrumChannel = kConvDrumChannel;

bool SongHasEvents(const CMidiSong& song)
{
  for (int n = 0; n < song.CountTracks(); ++n)
    if (const CMidiTrack* track = song.GetTrackAt(n); track && track->Events().NodeCount() > 0)
      return true;
  return false;
}
constexpr int kMaxConvStaves = 32;
constexpr int kMaxConvPages = 64;
constexpr int kUsableHeight = 2700;  // page units between the margins
constexpr int kPlainBarline = 129;
constexpr int kTrebleClef = 1;
constexpr int kBassClef = 2;
constexpr int kSharpsKind = 16;
constexpr int kFlatsKind = 1;
constexpr int kControllerVolume = 7;
constexpr int kControllerPan = 10;
constexpr int kNoSolo = 4095;

constexpr const char* kNothingToConvert = "Nothing to convert. MIDI file is empty.";

// Shown when single-voice output is asked of tracks that play on several
// channels.
constexpr const char* kSingleVoiceRefused =
    "You selected Single Voice on a file that appears to contain more than one voice per track. Please select "
    "\"Multiple Voices\" and try again.\n\n";

POINT16 Point(int x, int y)
{
  return POINT16{int16_t(std::clamp(x, -32768, 32767)), int16_t(std::clamp(y, -32768, 32767))};
}

// One staff of the score and what it is read from.
struct StaffSource {
  const CMidiTrack* track = nullptr;
  uint32_t filter = kAllConvChannels;
  // The voice each channel's notes went to (a track of several channels).
  std::array<int8_t, 16> channelVoice{};
  bool byChannel = false;
};

// Channels (bits 0..15) of the note-ons of a track.
uint32_t NoteChannels(const CMidiTrack& track)
{
  uint32_t mask = 0;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<const CMidiEvent*>(track.Events().GetNext(position, 1)))
    if (event->IsNote() && event->IsNoteOn())
      mask |= 1u << (event->GetChannelKey() & 0xF);
  return mask;
}

// The channels whose notes a track's staff is written from: channel 10
// plays drums, whose keys name instruments, not pitches.
uint32_t PitchedChannels(const CMidiTrack& track)
{
  return NoteChannels(track) & ~(1u << kDrumChannel);
}

// The channel key (port << 4 | channel) a track's notes on a channel play
// through: that channel's own entry, else the entry the track moved to it.
uint16_t PlayedKey(const CMidiTrack& track, int channel)
{
  const uint16_t own = track.GetChannelKey(channel);
  if (own < 512 && (own & 0xF) == channel)
    return own;
  for (int entry = 0; entry < 16; ++entry)
    if (const uint16_t key = track.GetChannelKey(entry);
        key < 512 && (key & 0xF) == channel && (track.GetUsedEntries() & (1u << entry)))
      return key;
  return uint16_t(channel);
}

// The key signatures of a track, read once: asking the track walks its
// events from the start every time.
class KeyChanges {
 public:
  explicit KeyChanges(const CMidiTrack* track)
  {
    if (!track)
      return;
    uint16_t position = track->Events().TailIndex();
    while (auto* event = static_cast<const CMidiEvent*>(track->Events().GetNext(position, 1)))
      if (event->IsMetaType(kMetaKeySignature) && event->GetDataLength() >= 2)
        m_changes.emplace_back(event->GetAbsoluteTime(), int8_t(event->GetData()[0]));
  }
  bool Empty() const { return m_changes.empty(); }
  // The sharps (flats negative) in force at tick.
  int At(int32_t tick) const
  {
    const auto after =
        std::upper_bound(m_changes.begin(), m_changes.end(), tick,
                         [](int32_t t, const std::pair<int32_t, int>& c) { return t < c.first; });
    return after == m_changes.begin() ? 0 : std::prev(after)->second;
  }

 private:
  std::vector<std::pair<int32_t, int>> m_changes;  // in time order
};

class SongKeys {
 public:
  explicit SongKeys(const CMidiSong& song) : m_song(song) {}
  // The key of the track at tick. A track without key signatures takes the
  // first track's, and when that has none either, those of the first track
  // that has any: a file keeps its key in one track for all its staves.
  int At(const CMidiTrack* track, int32_t tick)
  {
    const KeyChanges* keys = &Of(track);
    if (keys->Empty())
      keys = &Of(m_song.GetTrackAt(0));
    for (int n = 0; keys->Empty() && n < m_song.CountTracks(); ++n) keys = &Of(m_song.GetTrackAt(n));
    return std::clamp(keys->At(tick), -7, 7);
  }

 private:
  const KeyChanges& Of(const CMidiTrack* track)
  {
    auto it = m_tracks.find(track);
    if (it == m_tracks.end())
      it = m_tracks.emplace(track, KeyChanges(track)).first;
    return it->second;
  }
  const CMidiSong& m_song;
  std::map<const CMidiTrack*, KeyChanges> m_tracks;
};

// The x range (staff coordinates) of a bar's notes.
struct BarFrame {
  int left = 0;
  int right = 0;
  int page = 0, system = 0;
};

// A run of notes and rests of one voice marked as triplets becomes a tuplet
// of 3 in the time of 2 once their written values fill a whole span (three
// triplet eighths a quarter, a triplet half and two eighths a half) that
// starts on the span's beat. Values may be mixed and the run may start with
// a rest. The tuplet takes only the voice's stems: the other voices' chords
// at the same places keep their plain values.
struct TripletGroup {
  TripletGroup(CScoreEditor& e, int32_t wholeTicks, int32_t start, int v)
      : editor(e), whole(wholeTicks), barStart(start), voice(v)
  {
  }

  CScoreEditor& editor;
  int32_t whole;     // ticks of a whole note
  int32_t barStart;  // spans fall on beats counted from here
  int voice;

  struct Member {
    int32_t start;
    int32_t units;  // written value in 1/1024 of a whole
    int left;
  };
  std::vector<Member> run;
  int32_t next = 0;  // where the run's next member starts

  static int32_t Units(const QuantNote& r)
  {
    const int32_t plain = 1024 >> std::clamp(r.nValue - 2, 0, 10);
    return plain + (r.nDots >= 1 ? plain / 2 : 0) + (r.nDots >= 2 ? plain / 4 : 0);
  }

  // Three times a power of two: the written sum of a whole 3:2 span.
  static bool FillsSpan(int32_t units) { return units > 0 && units % 3 == 0 && std::has_single_bit(uint32_t(units / 3)); }

  void Take(const QuantNote& r, int x, const CStaffDrawContext& ctx)
  {
    if (r.nValue <= 0)
      return;  // a further note of a chord
    const int32_t tolerance = std::max(whole / 256, 1);
    if (!r.nTuplet || (!run.empty() && std::abs(r.nStart - next) > tolerance)) {
      run.clear();
      if (!r.nTuplet)
        return;
    }
    constexpr size_t kLongestRun = 24;
    if (run.size() == kLongestRun)
      run.erase(run.begin());
    run.push_back({r.nStart, Units(r), x - ctx.m_nHeight / 4});
    next = r.nEnd;
    // The longest run ending here that fills a span from its beat.
    int first = -1;
    int32_t sum = 0;
    for (size_t i = run.size(); i-- > 0;) {
      sum += run[i].units;
      if (!FillsSpan(sum))
        continue;
      const int64_t span = int64_t(whole) * sum * 2 / (3 * 1024);
      if (span <= 0)
        continue;
      const int64_t into = (int64_t(run[i].start) - barStart) % span;
      if (std::abs(into) <= tolerance || std::abs(into) >= span - tolerance)
        first = int(i);
    }
    if (first < 0)
      return;
    RECT box{run[size_t(first)].left, ctx.m_nStaffY - ctx.m_nHeight, x + ctx.m_nHeight / 2,
             ctx.m_nStaffY + 2 * ctx.m_nHeight};
    run.clear();
    InsertTupletInRect(&editor, box, 3, 2, voice);
  }
};

// A note whose tie is drawn once the staff is complete.
// Found again by its chord, voice and staff step: adding heads to a chord
// moves the offsets of the heads already in it.
struct PendingTie {
  int page, system;
  int chord;  // offset of the chord record in its staff
  int voice;
  uint8_t step;
};

class ScoreWriter {
 public:
  ScoreWriter(CScoreEditor& editor, const CMidiSong& song, const MidiToScoreOptions& options,
              const MidiToScoreProgress& progress)
      : m_editor(editor),
        m_score(editor.m_pScore),
        m_song(song),
        m_options(options),
        m_progress(progress),
        m_keys(song)
  {
  }

  MidiToScoreOutcome Run(const std::string& title, const std::function<void()>& voiceWarning);

 private:
  bool Seek(int page, int system, int staff)
  {
    return SeekPart(m_score, 0, 0) >= 0 && SeekPage(m_score, 0, page) > 0 && SeekSystem(m_score, 0, system) > 0 &&
           SeekStaff(m_score, 0, staff) > 0;
  }
  bool BuildPages(const std::string& title);
  bool WriteFrames();
  // The room after a system's closing bar line for the signatures the next
  // system changes to at bar next (0 when none changes): the widest staff's
  // key, then the meter.
  int CourtesyWidth(size_t next, const CStaffDrawContext& ctx);
  // Key signatures of the staves whose key changes at tick, at staff x
  // after a bar line; the right edge of the widest, x when none changes.
  int WriteKeyChanges(int page, int system, int x, int32_t tick);
  bool WriteStaff(int staff, StaffSource& source, VoiceLists& voices, int count, int clef);
  // Places the systems of every page as the layout spaces them.
  void PlaceSystems();
  // Lays the chords of every staff out again and draws the ties marked on
  // their notes, now that every note they reach is there.
  bool RelayoutConvertedStaves();
  // In chords of several voices, rests move off the other voices' notes.
  void SpreadRests();
  // The meter bar is written with: a pickup bar, and the bar that completes
  // it at the end, take the meter of the full bars.
  std::pair<int, int> WrittenMeter(size_t bar) const;
  // markers: each voice's marker of the bar, or its list's end.
  void InsertBar(VoiceLists& voices, const std::array<CQuantNoteList::Iterator, kMaxConvVoices>& markers, int count,
                 int bar, int clef, int key, std::vector<PendingTie>& ties);
  // The head at a staff step of a chord of the open staff, on a stem of the
  // voice when there are several; -1 when none.
  int FindHead(int chordOffset, int voice, uint8_t step) const;
  void TransferInstruments();
  // Two staves of one piano are braced and named apart.
  void BracePianoPairs();
  void TransferChannel(int slot, int voice, const CMidiTrack& track, int channel);
  void TransferTempos();
  bool Step()
  {
    ++m_done;
    return !m_progress || m_progress(m_stage, m_done, m_total);
  }

  CScoreEditor& m_editor;
  ScoreBuffer* m_score;
  const CMidiSong& m_song;
  const MidiToScoreOptions& m_options;
  const MidiToScoreProgress& m_progress;
  SongKeys m_keys;
  MidiConvSettings m_settings;
  MidiConvSettings m_barSettings;  // the conversion's, for the beams of each bar
  MidiScoreLayout m_layout;
  std::vector<ConvBar> m_bars;
  std::vector<BarFrame> m_frames;
  std::vector<StaffSource> m_staves;
  std::vector<VoiceLists> m_voices;  // by staff
  std::vector<int> m_voiceCounts;
  std::vector<int> m_clefs;
  std::vector<std::vector<PendingTie>> m_ties;  // by staff
  int m_stage = 1;
  int m_done = 0;
  int m_total = 1;
  int m_halfSpace = 8;
};

std::vector<StaffSource> ChooseStaves(const CMidiSong& song, const MidiToScoreOptions& options)
{
  std::vector<StaffSource> staves;
  const int tracks = song.CountTracks();
  const CMidiTrack* first = song.GetTrackAt(0);
  if (tracks == 1 && first && options.bByChannel) {
    const uint32_t channels = NoteChannels(*first);
    for (uint32_t c = 0; c < 16; ++c)
      if (c != kDrumChannel && (channels & (1u << c)))
        staves.push_back({first, c, {}, true});
    return staves;
  }
  // Every track with notes off the drum channel gets a staff; the first
  // track of a multi-track song usually holds only the tempo and is then
  // left out by having no notes.
  for (int n = 0; n < tracks; ++n)
    if (const CMidiTrack* track = song.GetTrackAt(n); track && PitchedChannels(*track))
      staves.push_back({track, kAllConvChannels, {}, false});
  return staves;
}

bool ScoreWriter::BuildPages(const std::string& title)
{
  NewScoreSettings settings;
  settings.stavesPerSystem = m_layout.staves;
  settings.title = title.substr(0, 47);
  settings.showTitle = !title.empty();
  settings.partName = "Part";
  settings.staffTypeMode = 1;
  settings.commonStaffHeight = m_layout.staffHeight;
  std::copy(std::begin(kDefaultPageDescriptor), std::end(kDefaultPageDescriptor), settings.descriptor.begin());
  LoadDefaultStaffList(settings.staffList.data(), 1, 0);
  StaffList list(settings.staffList.data());
  list.SetCount(m_layout.staves);
  for (int i = 0; i < m_layout.staves; ++i) {
    StaffListEntry entry = list.Entry(i);
    if (i > 0)
      std::copy_n(list.Entry(0).Bytes(), StaffListEntry::kSize, entry.Bytes());
    entry.SetPartNumber(uint8_t(i));
    entry.SetStaffNumber(uint8_t(i));
    entry.SetStaffType(0);
    entry.SetDistance(int16_t(i + 1 < m_layout.staves ? m_layout.staffGap : m_layout.systemGap));
  }
  const uint32_t tempo = m_song.GetTempoAt(0);
  settings.defaultTempo = tempo > 0 ? int((tempo / 2 + 60000000u) / tempo) : 120;
  settings.defaultTempo = std::clamp(settings.defaultTempo, 20, 300);
  for (int page = 0; page < m_layout.pages; ++page) {
    settings.systemsPerPage = page + 1 == m_layout.pages ? m_layout.systemsLastPage : m_layout.systemsPerPage;
    if (page == 0) {
      if (!m_editor.BuildNewScore(settings))
        return false;
      continue;
    }
    if (SeekPart(m_score, 0, 0) < 0 || SeekPage(m_score, 0, page - 1) <= 0 ||
        !InsertPage(m_editor.m_pEngine, m_score, kNextIndex) || !m_editor.BuildPartFromSetup(settings))
      return false;
  }
  PlaceSystems();
  return true;
}

void ScoreWriter::PlaceSystems()
{
  const int G = m_layout.staffHeight;
  const int S = m_layout.staves;
  for (int page = 0; page < m_layout.pages; ++page) {
    // The first page leaves room for the title and takes its staves closer
    // together to make it up; a gap never shrinks below a staff height.
    const int shift = page == 0 ? std::clamp(m_layout.firstPageShift, 0,
                                             std::max(0, std::min(m_layout.staffGap, m_layout.systemGap) - G))
                                : 0;
    int y = page == 0 ? 500 : 300;
    for (int system = 0; Seek(page, system, 0); ++system) {
      const int top = y;
      for (int staff = 0; staff < S && Seek(page, system, staff); ++staff) {
        RECT rect{};
        ConstStaffHeadView(CursorBlock(m_score, 0, kLevelStaff)).Rect().ToRect(rect);
        rect.top = y;
        rect.bottom = y + G;
        m_editor.SetStaffOrigin(0, rect);
        y += G + (staff + 1 < S ? m_layout.staffGap : m_layout.systemGap) - shift;
      }
      RECT frame{};
      ConstSystemView(CursorBlock(m_score, 0, kLevelSystem)).Frame().ToRect(frame);
      frame.top = top;
      frame.bottom = y + shift - m_layout.systemGap;
      m_editor.SetSystemOrigin(0, frame);
    }
  }
}

int ScoreWriter::WriteKeyChanges(int page, int system, int x, int32_t tick)
{
  int right = x;
  for (int staff = 0; staff < m_layout.staves; ++staff) {
    const CMidiTrack* track = m_staves[size_t(staff)].track;
    const int key = m_keys.At(track, tick);
    if (tick < 1 || key == m_keys.At(track, tick - 1) || !Seek(page, system, staff))
      continue;
    const int offset = InsertKeySignatureAtX(m_score, 0, x, key > 0 ? kSharpsKind : kFlatsKind, std::abs(key));
    if (const uint8_t* k = offset >= 0 ? edit_rows::At(m_score, 0, offset) : nullptr)
      right = std::max(right, int(RecordRect(k).right));
    else
      right = std::max(right, x + std::max(std::abs(key), 1) * m_layout.staffHeight / 4);
  }
  return right;
}

// Bar lines, clefs, keys and meters of every system, and the x range of
// every bar's notes.
bool ScoreWriter::WriteFrames()
{
  const int G = m_layout.staffHeight;
  const int L = m_halfSpace;
  m_frames.assign(m_bars.size(), {});
  int previousNumerator = 0, previousDenominator = 0;
  size_t bar = 0;
  for (int page = 0; page < m_layout.pages && bar < m_bars.size(); ++page)
    for (int system = 0; system < m_layout.systemsPerPage && bar < m_bars.size(); ++system) {
      if (!Seek(page, system, 0))
        return false;
      const int32_t tick = m_bars[bar].start;
      const int measures = int(std::min<size_t>(size_t(m_layout.measuresPerSystem), m_bars.size() - bar));
      CStaffDrawContext ctx;
      ctx.Init(m_editor, 0, nullptr);
      // A system that another follows ends before the signatures the next
      // one changes to, with its closing bar line ahead of them.
      const size_t next = bar + size_t(measures);
      const int courtesy = measures == m_layout.measuresPerSystem && next < m_bars.size()
                               ? CourtesyWidth(next, ctx)
                               : 0;
      const int end = ctx.m_nWidth - (courtesy > 0 ? courtesy : ctx.m_nLineUnit);
      CloseStaff(m_score, 0);
      SeekStaff(m_score, 0, 0);
      if (const int opening = InsertBarlineColumn(m_score, Point(ctx.m_nStaffX, ctx.m_nStaffY), kPlainBarline);
          opening >= 0)
        m_editor.RelayoutBarline(opening);
      SeekStaff(m_score, 0, 0);
      // Laid out once the signatures after it are in: alone near the staff's
      // end it would move onto the end.
      const FollowedOffsets closing(
          m_score, 0, {InsertBarlineColumn(m_score, Point(ctx.m_nStaffX + end, ctx.m_nStaffY), kPlainBarline)});
      if (courtesy == 0 && closing[0] >= 0)
        m_editor.RelayoutBarline(closing[0]);
      // Opening clef and key of every staff; the notes start after the
      // widest of them.
      int lead = 0;
      for (int staff = 0; staff < m_layout.staves; ++staff) {
        if (!Seek(page, system, staff))
          return false;
        CStaffDrawContext ctx;
        ctx.Init(m_editor, 0, nullptr);
        const int x = ctx.m_bListFlag ? 20 : ctx.m_nSpacing;
        // Each staff opens with the clef its notes ask for, written once.
        const int clefOffset = SetObjectValueAtX(m_score, 0, x, m_clefs[size_t(staff)]);
        int right = x + 2 * G / 3;
        if (const uint8_t* clef = clefOffset >= 0 ? edit_rows::At(m_score, 0, clefOffset) : nullptr) {
          m_editor.RelayoutClef(clefOffset, RecordRect(clef).left, 0);
          if ((clef = edit_rows::At(m_score, 0, clefOffset)))
            right = RecordRect(clef).right;
        }
        const int key = m_keys.At(m_staves[size_t(staff)].track, tick);
        if (key != 0) {
          const int keyOffset = InsertKeySignatureAtX(m_score, 0, right, key > 0 ? kSharpsKind : kFlatsKind,
                                                      std::abs(key));
          if (const uint8_t* k = keyOffset >= 0 ? edit_rows::At(m_score, 0, keyOffset) : nullptr)
            right = RecordRect(k).right;
          else
            right += std::abs(key) * G / 4;
        }
        lead = std::max(lead, right);
      }
      if (!Seek(page, system, 0))
        return false;
      const auto [openingNumerator, openingDenominator] = WrittenMeter(bar);
      const bool meterHere = (page == 0 && system == 0) || openingNumerator != previousNumerator ||
                             openingDenominator != previousDenominator;
      if (meterHere) {
        InsertTimeSignatureColumn(m_score, Point(ctx.m_nStaffX + lead + L, ctx.m_nStaffY), openingNumerator,
                                  openingDenominator, 0);
        lead += G;
      } else {
        // A note close to the opening signatures would be read as part of
        // the staff's opening and its measure counted twice.
        lead += G / 2;
      }
      previousNumerator = openingNumerator;
      previousDenominator = openingDenominator;
      const int start = lead + 2 * L;
      for (int m = 0; m < measures; ++m, ++bar) {
        const int left = start + (end - start) * m / m_layout.measuresPerSystem;
        const int right = start + (end - start) * (m + 1) / m_layout.measuresPerSystem;
        BarFrame& frame = m_frames[bar];
        frame = {left + L, right - L, page, system};
        if (m > 0) {
          SeekStaff(m_score, 0, 0);
          const int offset = InsertBarlineColumn(m_score, Point(ctx.m_nStaffX + left - L, ctx.m_nStaffY), kPlainBarline);
          if (offset >= 0)
            m_editor.RelayoutBarline(offset);
          const ConvBar& b = m_bars[bar];
          // A key change, then a meter change, follow the bar line.
          const int keyRight = WriteKeyChanges(page, system, left, b.start);
          const int meterX = keyRight > left ? keyRight + L : left;
          frame.left = std::max(frame.left, meterX + L);
          if (!Seek(page, system, 0))
            return false;
          const auto [numerator, denominator] = WrittenMeter(bar);
          if (numerator != previousNumerator || denominator != previousDenominator) {
            InsertTimeSignatureColumn(m_score, Point(ctx.m_nStaffX + meterX, ctx.m_nStaffY), numerator,
                                      denominator, 0);
            frame.left = meterX + L + G;
            previousNumerator = numerator;
            previousDenominator = denominator;
          }
        }
        // A system that ends before a change of key or meter shows the new
        // key, then the new meter, after its closing bar line; the next
        // system opens with them again.
        if (courtesy > 0 && m + 1 == measures) {
          const int keyRight = WriteKeyChanges(page, system, end + L, m_bars[bar + 1].start);
          if (!Seek(page, system, 0))
            return false;
          const auto [numerator, denominator] = WrittenMeter(bar + 1);
          if (numerator != previousNumerator || denominator != previousDenominator)
            InsertTimeSignatureColumn(m_score, Point(ctx.m_nStaffX + std::max(keyRight, end) + L, ctx.m_nStaffY),
                                      numerator, denominator, 0);
          if (closing[0] >= 0)
            m_editor.RelayoutBarline(closing[0]);
        }
        frame.right = std::max(frame.right, frame.left + 1);
      }
      // A shorter last system still ends at the staff's end.
      if (measures < m_layout.measuresPerSystem && measures > 0) {
        m_frames[bar - 1].right = std::max(m_frames[bar - 1].right, end - L);
      }
      if (!Step())
        return false;
    }
  return true;
}

int ScoreWriter::CourtesyWidth(size_t next, const CStaffDrawContext& ctx)
{
  const int32_t tick = m_bars[next].start;
  // Each changed key laid out as the staff's refresh will write it: the
  // naturals of the key before, then its own accidentals.
  int keyWidth = 0;
  for (int staff = 0; staff < m_layout.staves && tick >= 1; ++staff) {
    const CMidiTrack* track = m_staves[size_t(staff)].track;
    const int key = m_keys.At(track, tick);
    const int before = m_keys.At(track, tick - 1);
    if (key == before)
      continue;
    std::array<uint8_t, signature::kKeyLength> record{};
    kv::StoreU32LE(record.data(), 0, signature::kKeyTag);
    record[RecordHeadView::kLength] = uint8_t(record.size());
    const uint8_t kind = key > 0 ? signature::kSharps : signature::kFlats;
    const uint8_t kindBefore = before > 0 ? signature::kSharps : signature::kFlats;
    record[signature::kKeyPrevKind] = kindBefore;
    record[signature::kKeyNaturals] =
        uint8_t(kind == kindBefore ? std::max(0, std::abs(before) - std::abs(key)) : std::abs(before));
    record[signature::kKeyKind] = kind;
    record[signature::kKeyCount] = uint8_t(std::abs(key));
    record[signature::kKeyClef] = uint8_t(m_clefs[size_t(staff)]);
    if (ComputeKeySignatureRecordRect(record, 0, 0, ctx) >= 0)
      keyWidth = std::max(keyWidth, int(RecordRect(record.data()).right - RecordRect(record.data()).left));
  }
  const bool meter = WrittenMeter(next) != WrittenMeter(next - 1);
  if (keyWidth == 0 && !meter)
    return 0;
  const int u = std::max(ctx.m_nLineUnit, 1);
  const int q = (ctx.m_nHeight + 2) / 4;
  // The bar line's right side and the gap after it, and a gap before the
  // staff's end.
  int width = 3 * u + (q + 1) / 2 + q / 2;
  if (keyWidth > 0)
    width += keyWidth + (meter ? q : 0);
  if (meter) {
    std::array<uint8_t, signature::kTimeLength> record{};
    kv::StoreU32LE(record.data(), 0, signature::kTimeTag);
    record[RecordHeadView::kLength] = uint8_t(record.size());
    width += ComputeTimeSignatureRecordRect(record, 0, 0, ctx) >= 0
                 ? int(RecordRect(record.data()).right - RecordRect(record.data()).left)
                 : q;
  }
  // Far enough from the end that no staff's closing bar line moves onto it,
  // those of staves whose key stays (nothing follows them) among them.
  return std::max(width, 2 * ctx.m_nSpacing + u);
}

std::pair<int, int> ScoreWriter::WrittenMeter(size_t bar) const
{
  const ConvBar& b = m_bars[bar];
  if (m_bars.size() < 3 || (bar != 0 && bar + 1 != m_bars.size()))
    return {b.numerator, b.denominator};
  const ConvBar& full = m_bars[1];
  const ConvBar& other = bar == 0 ? m_bars.back() : m_bars[0];
  if (b.denominator == full.denominator && other.denominator == full.denominator &&
      b.numerator + other.numerator == full.numerator)
    return {full.numerator, full.denominator};
  return {b.numerator, b.denominator};
}

void ScoreWriter::InsertBar(VoiceLists& voices, const std::array<CQuantNoteList::Iterator, kMaxConvVoices>& markers,
                            int count, int bar, int clef, int key, std::vector<PendingTie>& ties)
{
  const ConvBar& b = m_bars[size_t(bar)];
  const BarFrame& frame = m_frames[size_t(bar)];
  AccidentalTable accidentals;
  accidentals.Seed(key);
  CStaffDrawContext ctx;
  ctx.Init(m_editor, 0, nullptr);
  // A diatonic step is half a line space of the staff as laid out.
  const int L = ctx.m_nHeight > 0 ? (ctx.m_nHeight + 4) / 8 : m_halfSpace;
  std::array<CQuantNoteList::Iterator, kMaxConvVoices> at;
  for (int v = 0; v < count; ++v) {
    at[size_t(v)] = markers[size_t(v)];
    if (at[size_t(v)] != voices[size_t(v)].Items().end())
      ++at[size_t(v)];
  }
  const int32_t length = std::max(b.end - b.start, 1);
  // The chords that open the bar lay a side-stepped head (a second) and
  // their accidentals out to the left of where they are put: the bar's notes
  // begin that much later, so that these stay right of the bar line.
  int left = frame.left;
  {
    AccidentalTable probe = accidentals;
    bool second = false;
    int marked = 0;
    for (int v = 0; v < count; ++v) {
      std::vector<int> steps;
      for (auto it = at[size_t(v)]; it != voices[size_t(v)].Items().end() && it->IsNote() && it->nStart == b.start;
           ++it) {
        const StaffPlace place = PitchToStaffPosition(it->byKey, clef, 1, probe);
        steps.push_back(place.y);
        marked += place.accidental != 0;
      }
      std::sort(steps.begin(), steps.end());
      for (size_t i = 1; i < steps.size(); ++i) second = second || steps[i] - steps[i - 1] == 1;
    }
    const int space = ctx.m_nSpacing > 0 ? ctx.m_nSpacing : 2 * L;
    const int column = space + space / 4;  // a head's or an accidental's width
    left = std::min(frame.left + (second ? column : 0) + std::min(marked, 3) * column, frame.right - 1);
  }
  // Each voice's triplet runs are followed apart: the voices' notes come in
  // by start, mixed.
  std::vector<TripletGroup> triplets;
  for (int v = 0; v < kMaxConvVoices; ++v) triplets.emplace_back(m_editor, std::max(m_settings.nWholeTicks, 1), b.start, v);
  // In a bar of one voice, stems of notes high on the staff point down:
  // above B4 on a treble staff, above D3 on a bass staff; a beamed group
  // goes by its average key.
  const int high = clef == kBassClef ? 50 : 71;
  bool singleVoice = true;
  for (int v = 1; v < count; ++v) {
    auto next = at[size_t(v)];
    if (next != voices[size_t(v)].Items().end() && !next->IsMarker())
      singleVoice = false;
  }
  auto stemDown = [](QuantNote& r) { r.dwStemBeam = (r.dwStemBeam | kStemDown) & ~kStemUp; };
  if (singleVoice && count > 0) {
    std::vector<QuantNote*> group;
    int sum = 0;
    for (auto it = at[0]; it != voices[0].Items().end() && !it->IsMarker(); ++it) {
      if (!it->IsNote())
        continue;
      QuantNote& r = *it;
      if (r.dwStemBeam & kStemBeamed) {
        group.push_back(&r);
        sum += r.byKey;
        const bool last = r.nBeamsRight == 0 && (std::next(it) == voices[0].Items().end() ||
                                                  !std::next(it)->IsNote() || std::next(it)->nValue > 0);
        if (last) {
          const int n = int(group.size());
          if ((sum + (n + 1) / 2) / n > high)
            for (QuantNote* g : group) stemDown(*g);
          group.clear();
          sum = 0;
        }
      } else if (r.nValue > 0 && r.nValue != 2 && r.byKey > high) {
        stemDown(r);
      }
    }
  }
  // The chords of this bar's ties, followed while the tuplet records of
  // later runs go in ahead of them.
  const size_t firstTie = ties.size();
  std::deque<FollowedOffsets> tiedChords;  // never moved: each is registered by address
  // The chord whose first note went in last: the further notes of a chord
  // go onto its stem.
  struct Building {
    int chord = -1, stem = -1, voice = -1;
    int32_t start = -1;
  } building;
  for (;;) {
    int pick = -1;
    for (int v = 0; v < count; ++v) {
      auto it = at[size_t(v)];
      if (it == voices[size_t(v)].Items().end() || it->IsMarker())
        continue;
      if (pick < 0 || it->nStart < at[size_t(pick)]->nStart)
        pick = v;
    }
    if (pick < 0)
      break;
    QuantNote& r = *at[size_t(pick)]++;
    const int x = ctx.m_nStaffX + left + int(int64_t(frame.right - left) * std::clamp(r.nStart - b.start, 0, length) / length);
    if (r.IsRest()) {
      const int offset = InsertNoteAtPoint(m_score, Point(x, ctx.m_nStaffY + 4 * L), r.nValue, r.nDots, 0, 0, 0, 0);
      if (offset >= 0) {
        const int stem = edit_rows::Position(m_score, 0).Stem();
        if (uint8_t* record = stem > 0 ? edit_rows::At(m_score, 0, stem) : nullptr)
          chord::ChangeStemVoice(CursorBlock(m_score, 0, kLevelStaff), record,
                                 uint8_t(pick | chord::kVoiceExplicit));
      }
      if (offset >= 0) {
        const FollowedOffsets held(m_score, 0, {building.chord, building.stem});
        triplets[size_t(pick)].Take(r, x, ctx);
        building.chord = held[0];
        building.stem = held[1];
      }
      continue;
    }
    if (!r.IsNote())
      continue;
    // In half spaces below the top line, which is step 136.
    const StaffPlace place = PitchToStaffPosition(r.byKey, clef, 1, accidentals);
    const POINT16 point = Point(x, ctx.m_nStaffY + ctx.StepYProportional(136 - place.y));
    int note = -1;
    int chordOffset = -1;
    int noteChord = -1;  // the chord the note went into
    // The voice came from the file: marked as given, so that layout and
    // the voice commands keep it.
    auto SetStemVoice = [&](int stem) {
      if (uint8_t* record = stem > 0 ? edit_rows::At(m_score, 0, stem) : nullptr)
        chord::ChangeStemVoice(CursorBlock(m_score, 0, kLevelStaff), record, uint8_t(pick | chord::kVoiceExplicit));
    };
    if (r.nValue > 0) {
      const int beams = (r.nBeamsRight & 0xF) | (r.nBeamsLeft & 0xF) << 4;
      int flags = int(r.dwStemBeam & 0xF);
      // A beamed stem carries no flag; a stem left without beams keeps it.
      if ((flags & kStemBeamed) && beams != 0)
        flags &= ~int(kStemFlagged);
      else
        flags &= ~int(kStemBeamed);
      chordOffset = InsertNoteAtPoint(m_score, point, r.nValue, r.nDots, flags, 1, (flags & kStemBeamed) ? beams : 0, 0);
      if (chordOffset < 0)
        continue;
      note = edit_rows::Position(m_score, 0).Note();
      const int stem = edit_rows::Position(m_score, 0).Stem();
      if (note <= 0 && stem > 0) {
        const std::vector<size_t> heads = chord::NoteOffsets(edit_rows::Stream(m_score, 0), size_t(stem));
        note = heads.empty() ? -1 : int(heads.front());
      }
      SetStemVoice(stem);
      building = {chordOffset, stem, pick, r.nStart};
      noteChord = chordOffset;
    } else {
      // Onto the stem of the chord's first note, wherever layout moved it;
      // by the point when that chord is not known. The chord's offset comes
      // back: its new head is found by its step.
      const bool inBuiltChord = building.voice == pick && building.start == r.nStart;
      int offset = -1;
      if (inBuiltChord)
        offset = AddHeadToStem(m_score, building.chord, building.stem, point);
      if (offset < 0)
        offset = EditChordAtPoint(m_score, point, -r.nValue);
      if (offset >= 0) {
        note = FindHead(offset, pick, uint8_t(136 - place.y));
        noteChord = offset;
      } else if (inBuiltChord) {
        // A stem full of heads: the note goes on a stem of its own in the
        // chord, in the same voice, so that it still sounds.
        const int flags = int(r.dwStemBeam & (kStemUp | kStemDown));
        offset = InsertNoteAtPoint(m_score, point, -r.nValue, r.nDots, flags, 1, 0, 0);
        const int stem = offset >= 0 ? edit_rows::Position(m_score, 0).Stem() : -1;
        SetStemVoice(stem);
        if (stem > 0) {
          building.chord = offset;
          building.stem = stem;
          note = FindHead(offset, pick, uint8_t(136 - place.y));
          noteChord = offset;
        }
      }
    }
    if (chordOffset >= 0) {
      // A tuplet record goes in behind each stem of its run, ahead of the
      // stem's heads: the offsets held here move with it.
      const FollowedOffsets held(m_score, 0, {note, noteChord, building.chord, building.stem});
      triplets[size_t(pick)].Take(r, x, ctx);
      note = held[0];
      noteChord = held[1];
      building.chord = held[2];
      building.stem = held[3];
    }
    uint8_t* head = note > 0 ? edit_rows::At(m_score, 0, note) : nullptr;
    if (!head)
      continue;
    if (place.accidental)
      head[chord::kNoteAccidental] = uint8_t(place.accidental);
    head[chord::kNoteVelocity] = r.byVelocity;
    if ((r.dwTie & kTieToNext) && noteChord >= 0) {
      ties.push_back({frame.page, frame.system, noteChord, pick, chord::EffectiveStepOf(head)});
      tiedChords.emplace_back(m_score, 0, std::vector<int>{noteChord});
    }
  }
  for (size_t i = 0; i < tiedChords.size(); ++i) ties[firstTie + i].chord = tiedChords[i][0];
}

int ScoreWriter::FindHead(int chordOffset, int voice, uint8_t step) const
{
  if (chordOffset <= 0)
    return -1;
  const std::span<const uint8_t> stream = edit_rows::Stream(m_score, 0);
  int found = -1;
  for (const size_t stem : chord::StemOffsets(stream, size_t(chordOffset)))
    for (const size_t note : chord::NoteOffsets(stream, stem)) {
      if (chord::EffectiveStepOf(stream.data() + note) != step)
        continue;
      if ((stream[stem + chord::kStemVoice] & 0x3F) == voice)
        return int(note);
      found = found < 0 ? int(note) : found;
    }
  return found;
}

bool ScoreWriter::WriteStaff(int staff, StaffSource& source, VoiceLists& voices, int count, int clef)
{
  std::vector<PendingTie>& ties = m_ties[size_t(staff)];
  std::array<CQuantNoteList::Iterator, kMaxConvVoices> markers;
  for (int v = 0; v < kMaxConvVoices; ++v) markers[size_t(v)] = voices[size_t(v)].Items().begin();
  MidiConvSettings barSettings = m_barSettings;
  for (size_t bar = 0; bar < m_bars.size(); ++bar) {
    const BarFrame& frame = m_frames[bar];
    if (!Seek(frame.page, frame.system, staff))
      return false;
    if (count > 0) {
      barSettings.nBarStart = m_bars[bar].start;
      barSettings.nBarEnd = m_bars[bar].end;
      barSettings.byNumerator = m_bars[bar].numerator;
      barSettings.byDenominator = m_bars[bar].denominator;
      for (int v = 0; v < count; ++v) {
        CQuantNoteList& list = voices[size_t(v)];
        auto& marker = markers[size_t(v)];
        // Markers come in bar order: each voice's search goes on from the last.
        while (marker != list.Items().end() && !(marker->IsMarker() && marker->nBar == int(bar))) ++marker;
        if (marker == list.Items().end())
          continue;
        list.SetCurrent(marker);
        list.CloseOpenBeams(m_bars[bar].start);
        list.SetCurrent(std::next(marker));
        list.SetBeams(barSettings);
      }
      InsertBar(voices, markers, count, int(bar), clef, m_keys.At(source.track, m_bars[bar].start), ties);
    }
    if (!Step())
      return false;
  }
  return true;
}

// The rests of a chord of several voices move off its notes: a rest
// before a note stem goes above the stem after it, a rest after the last
// note stem below the stem before it, each a whole line space clear. A rest
// keeps the height its glyph was laid out with, so that its whole box
// stands clear.
void SpreadChordRests(std::span<uint8_t> stream, size_t chordOffset, int halfSpace, int staffHeight)
{
  if (stream[chordOffset + chord::kChordStemCount] < 2)
    return;
  std::vector<size_t> stems = chord::StemOffsets(stream, chordOffset);
  stems.resize(std::min<size_t>(stems.size(), 4));
  // Upper voices first, whatever order the stems went in.
  std::stable_sort(stems.begin(), stems.end(), [&](size_t a, size_t b) {
    return (stream[a + chord::kStemVoice] & 0x3F) < (stream[b + chord::kStemVoice] & 0x3F);
  });
  auto drawn = [&](size_t i) { return stream[stems[i] + chord::kStemFlags] >= 16; };
  auto rect = [&](size_t i) { return RecordRect(stream.data() + stems[i]); };
  auto height = [&](size_t i) {
    const RECT r = rect(i);
    return r.bottom > r.top ? int(r.bottom - r.top) : staffHeight / 2;
  };
  auto place = [&](size_t i, int top) {
    const RECT r = rect(i);
    SetRecordBounds(stream.data() + stems[i], r.left, top, r.right, top + height(i));
  };
  int T = INT32_MAX, B = INT32_MIN;
  auto take = [&](size_t i) {
    T = std::min(T, int(rect(i).top));
    B = std::max(B, int(rect(i).bottom));
  };
  std::optional<size_t> lastDrawn;
  for (size_t i = 0; i < stems.size(); ++i) {
    if (!drawn(i))
      continue;
    take(i);
    for (size_t j = i; j-- > 0;) {
      if (drawn(j)) {
        take(j);
        continue;
      }
      const int bottom = std::min(T, int(rect(j + 1).top) - 2 * halfSpace);
      place(j, bottom - height(j));
    }
    lastDrawn = i;
  }
  for (size_t i = lastDrawn ? *lastDrawn + 1 : 1; i < stems.size(); ++i)
    place(i, std::max(int(rect(i - 1).bottom) + 2 * halfSpace, B));
}

void ScoreWriter::SpreadRests()
{
  for (int page = 0; page < m_layout.pages; ++page)
    for (int system = 0; Seek(page, system, 0); ++system)
      for (int staff = 0; staff < int(m_staves.size()) && Seek(page, system, staff); ++staff) {
        CStaffDrawContext ctx;
        ctx.Init(m_editor, 0, nullptr);
        const int G = ctx.m_nHeight > 0 ? ctx.m_nHeight : m_layout.staffHeight;
        std::vector<size_t> chords;
        const std::span<uint8_t> stream = edit_rows::Stream(m_score, 0);
        for (size_t at = 0; at + 8 <= stream.size();) {
          const int length = chord::RecordLengthAt(stream, at);
          if (length <= 0)
            break;
          if (chord::TagAt(stream, at) == chord::kVrteTag && stream[at + chord::kChordStemCount] >= 2)
            chords.push_back(at);
          at += size_t(length);
        }
        // Laid out first: the stems' boxes are what the rests keep clear of.
        for (size_t at : chords) {
          m_editor.LayoutNoteGroup(int(at), 0);
          SpreadChordRests(edit_rows::Stream(m_score, 0), at, (G + 4) >> 3, G);
          m_editor.LayoutNoteGroup(int(at), 0);
        }
      }
}

bool ScoreWriter::RelayoutConvertedStaves()
{
  m_stage = 2;
  m_done = 0;
  m_total = 0;
  for (const std::vector<PendingTie>& ties : m_ties) m_total += int(ties.size());
  m_total = std::max(m_total, 1);
  for (size_t staff = 0; staff < m_ties.size(); ++staff) {
    // From the last, so that the tie records made move no note still to
    // be tied; a tie reaches over bar lines and into the next system.
    std::vector<PendingTie>& ties = m_ties[staff];
    for (auto tie = ties.rbegin(); tie != ties.rend(); ++tie) {
      if (!Step())
        return false;
      if (!Seek(tie->page, tie->system, int(staff)))
        continue;
      const int note = FindHead(tie->chord, tie->voice, tie->step);
      CChordContext from(&m_editor, 0, note);
      if (note < 0 || from.m_nNote != note)
        continue;
      CChordContext to;
      int16_t out[3];
      CreateTie(m_editor, from, to, 0, out);
    }
    ties.clear();
  }
  return true;
}

// One voice of a staff slot plays a channel of its track: the channel, the
// program in force at the start, and the channel's volume, pan, mute and
// solo as the MIDI window plays them (or as the song sets them at its start).
void ScoreWriter::TransferChannel(int slot, int voice, const CMidiTrack& track, int channel)
{
  const int key = PlayedKey(track, channel);
  // The port is stored as the ordinal of the enabled output port it is.
  SetVoiceChannel(m_score, 0, slot, voice, key >> 4, key & 0xF, false);
  std::string name;
  SetVoiceProgram(m_score, 0, slot, voice, track.GetInstrumentText(channel, name));
  MidiChannelMix::Channel mix;
  if (m_options.mix)
    mix = m_options.mix->channels[size_t(key)];
  uint16_t found = 0;
  int volume = mix.volume;
  if (volume < 0) {
    volume = track.GetControllerAt(kControllerVolume, channel, 0, &found);
    volume = found ? volume : 100;
  }
  int pan = mix.pan;
  if (pan < 0) {
    pan = track.GetControllerAt(kControllerPan, channel, 0, &found);
    pan = found ? pan : 64;
  }
  SetVoiceVolume(m_score, 0, slot, voice, std::clamp(volume, 0, 127));
  SetVoicePan(m_score, 0, slot, voice, std::clamp(pan, 0, 127) - 64);
  SetVoiceTranspose(m_score, 0, slot, voice, std::clamp(mix.transpose, -127, 127));
  SetVoiceMute(m_score, 0, slot, voice, mix.muted);
  SetVoiceSolo(m_score, 0, slot, voice, m_options.mix && m_options.mix->soloKey != kNoSolo &&
                                            m_options.mix->soloKey == key);
}

// Each staff is named after the instrument of its first channel; its voices
// play the track's channels.
void ScoreWriter::TransferInstruments()
{
  ResetCursor(m_score, 0);
  if (SeekPart(m_score, 0, 0) <= 0)
    return;
  for (size_t slot = 0; slot < m_staves.size(); ++slot) {
    const StaffSource& source = m_staves[slot];
    int channel = int(source.filter);
    if (source.filter == kAllConvChannels) {
      const uint32_t channels = PitchedChannels(*source.track);
      channel = 0;
      while (channel < 15 && !(channels & (1u << channel))) ++channel;
    }
    // The track's own name tells staves of one instrument apart; without
    // one the staff takes its instrument's.
    std::string name =
        source.byChannel ? std::string() : source.track->GetName(0, CMidiTrack::kNameTrackName);
    if (name.empty())
      source.track->GetInstrumentText(channel, name);
    // No program on the channel: it plays the first instrument.
    if (name.empty())
      name = source.track->GetInstrumentName(channel, 0);
    name = name.substr(0, 31);
    if (!name.empty())
      SetStaffInstrument(m_score, 0, int(slot), name.c_str(), name.c_str());
    // A track of several channels: each voice plays the channel it holds.
    const bool perChannel = source.filter == kAllConvChannels && std::popcount(PitchedChannels(*source.track)) > 1;
    for (int c = 0; perChannel && c < 16; ++c) {
      const int voice = source.channelVoice[size_t(c)];
      if (voice >= 0 && voice < kMaxConvVoices)
        TransferChannel(int(slot), voice, *source.track, c);
    }
    if (!perChannel)
      for (int voice = 0; voice < kMaxConvVoices; ++voice) TransferChannel(int(slot), voice, *source.track, channel);
  }
}

// A two-hand piano: two neighbouring tracks playing a piano (or no
// program), the upper on a treble staff, the lower on a bass staff, among
// any other staves of the file. Each pair becomes one grand staff under a
// brace, each hand with a name of its own.
void ScoreWriter::BracePianoPairs()
{
  const auto pianoName = [&](size_t staff, std::string& name) {
    const CMidiTrack& track = *m_staves[staff].track;
    const uint32_t channels = PitchedChannels(track);
    int channel = 0;
    while (channel < 15 && !(channels & (1u << channel))) ++channel;
    uint16_t found = 0;
    const int program = track.FindProgramEvent(channel, 0, &found);
    if (found && (program < 0 || program > 7))
      return false;
    name = track.GetName(0, CMidiTrack::kNameTrackName).substr(0, 31);
    return true;
  };
  std::vector<int> firsts;
  for (size_t i = 0; i + 1 < m_staves.size(); ++i) {
    std::array<std::string, 2> names;
    if (m_staves[i].byChannel || m_clefs[i] != kTrebleClef || m_clefs[i + 1] != kBassClef ||
        !pianoName(i, names[0]) || !pianoName(i + 1, names[1]))
      continue;
    ResetCursor(m_score, 0);
    if (SeekPart(m_score, 0, 0) <= 0)
      return;
    if (names[0].empty() || names[0] == names[1])
      names = {"PianoR", "PianoL"};
    for (size_t hand = 0; hand < 2; ++hand)
      SetStaffInstrument(m_score, 0, int(i + hand), names[hand].c_str(), names[hand].c_str());
    firsts.push_back(int(i));
    ++i;
  }
  if (firsts.empty())
    return;
  if (uint8_t* table = m_editor.GetStaffTable(0)) {
    StaffList list(table);
    for (const int first : firsts) bracketing::SetBracketing(list, bracketing::kGrandStaff, true, first, first + 1);
    bracketing::ApplyBracketFlagsToScore(m_editor, 0);
  }
}

// The tempo changes of the first track become the score's tempo list: one
// entry per change, at its measure (from 1) and its offset in 1/384 of a
// whole note.
void ScoreWriter::TransferTempos()
{
  const CMidiTrack* first = m_song.GetTrackAt(0);
  if (!first)
    return;
  const int32_t whole = std::max<int32_t>(int32_t(m_song.m_time.timeBase), 1);
  std::vector<TEMPOENTRY> entries;
  uint16_t position = first->Events().TailIndex();
  while (auto* event = static_cast<const CMidiEvent*>(first->Events().GetNext(position, 1))) {
    if (!event->IsMetaType(kMetaTempo) || event->GetDataLength() != 3)
      continue;
    const uint8_t* data = event->GetData();
    const int64_t micros = int64_t(data[0]) << 16 | int64_t(data[1]) << 8 | data[2];
    if (micros == 0)
      continue;  // no tempo: it would divide by zero
    const int32_t tick = event->GetAbsoluteTime();
    const auto bar = std::upper_bound(m_bars.begin(), m_bars.end(), tick,
                                      [](int32_t t, const ConvBar& b) { return t < b.start; });
    if (bar == m_bars.begin() || tick >= std::prev(bar)->end)
      continue;  // after the last note
    TEMPOENTRY entry;
    entry.nMeasure = int16_t(std::distance(m_bars.begin(), bar));
    entry.dX = uint32_t((int64_t(tick - std::prev(bar)->start) * 384 + whole / 2) / whole);
    entry.nValue = int16_t(std::clamp<int64_t>((micros / 2 + 60000000) / micros, 20, 300));
    if (!entries.empty() && entries.back().nMeasure == entry.nMeasure && entries.back().dX == entry.dX)
      entries.back() = entry;  // the later of two changes at one place holds
    else
      entries.push_back(entry);
  }
  // A list of one 10-byte entry each, its size a 16-bit field.
  entries.resize(std::min<size_t>(entries.size(), 32767 / TEMPOENTRY::kStoredSize));
  kv::BlockTable& table = kv::BlockTable::Global();
  ScoreView view(m_score);
  if (table.IsLive(view.TempoList()))
    table.Free(view.TempoList());
  view.SetTempoList(kv::kNoBlock, 0);
  if (entries.empty())
    return;
  const uint32_t bytes = uint32_t(entries.size()) * TEMPOENTRY::kStoredSize;
  const kv::BlockId list = table.Alloc(bytes);
  if (list == kv::kNoBlock)
    return;
  for (size_t i = 0; i < entries.size(); ++i) entries[i].Store(table.Data(list) + i * TEMPOENTRY::kStoredSize);
  view.SetTempoList(list, int16_t(bytes));
}

MidiToScoreOutcome ScoreWriter::Run(const std::string& title, const std::function<void()>& voiceWarning)
{
  MidiToScoreOutcome outcome;
  const int32_t whole = int32_t(m_song.m_time.timeBase);
  if (whole <= 0) {
    outcome.message = "The MIDI file has no time base.";
    return outcome;
  }
  m_staves = ChooseStaves(m_song, m_options);
  if (m_staves.empty()) {
    outcome.message = kNothingToConvert;
    return outcome;
  }
  // A track of several channels keeps a voice per channel.
  bool multiChannel = false;
  for (const StaffSource& source : m_staves)
    if (!source.byChannel && std::popcount(PitchedChannels(*source.track)) > 1)
      multiChannel = true;
  if (multiChannel && m_options.nVoicing == 1) {
    outcome.message = kSingleVoiceRefused;
    return outcome;
  }
  m_bars = SongBars(m_song, whole);
  if (m_bars.empty()) {
    outcome.message = kNothingToConvert;
    return outcome;
  }
  const int onIndex = m_options.bNoQuantize ? 0 : m_options.nNoteOnGrid;
  const int offIndex = m_options.bNoQuantize ? 0 : m_options.nNoteOffGrid;
  // False when the layout is refused or asked for again (outcome says so).
  auto layOut = [&] {
    switch (ComputeLayout(m_options, int(m_staves.size()), int(m_bars.size()), GridDivisions(onIndex),
                          m_layout, outcome.message)) {
      case LayoutVerdict::kRefused:
        outcome.caption = kTooManyTracksCaption;
        return false;
      case LayoutVerdict::kAskAgain:
        outcome.status = MidiToScoreStatus::kAskAgain;
        return false;
      case LayoutVerdict::kAccepted:
        break;
    }
    m_halfSpace = (m_layout.staffHeight + 4) >> 3;
    return true;
  };
  if (!layOut())
    return outcome;

  VoiceBuildContext context;
  context.settings.nWholeTicks = whole;
  context.settings.nOnGridTicks = GridTicks(whole, onIndex);
  context.settings.nOffGridTicks = GridTicks(whole, offIndex);
  context.settings.nQuantMode = m_options.nQuantMode == 1 ? 2 : 1;
  context.settings.nDensity = m_options.nDensity;
  context.settings.bTuplets = m_options.bTuplets;
  context.settings.bDivideByBeats = m_options.bDivideByBeats;
  context.settings.byNumerator = m_bars.front().numerator;
  context.settings.byDenominator = m_bars.front().denominator;
  context.bars = m_bars;
  context.nVoicing = m_options.nVoicing;
  context.bSmoothVoices = m_options.bSmoothVoices;
  context.voiceWarning = voiceWarning;
  context.bMultiChannelTrack = multiChannel;
  context.bSplitChords = m_options.bSplitChords && SongHasEvents(m_song);
  m_barSettings = context.settings;

  // Every staff's voices first: the clef each staff opens with comes from
  // its notes.
  auto buildVoices = [&] {
    m_voices = std::vector<VoiceLists>(m_staves.size());
    m_voiceCounts.assign(m_staves.size(), 0);
    m_clefs.assign(m_staves.size(), kTrebleClef);
    m_ties.assign(m_staves.size(), {});
    for (size_t staff = 0; staff < m_staves.size(); ++staff) {
      StaffSource& source = m_staves[staff];
      VoiceLists& voices = m_voices[staff];
      for (int v = 0; v < kMaxConvVoices; ++v) voices[size_t(v)].nVoice = v;
      context.trackChannels =
          source.filter == kAllConvChannels ? PitchedChannels(*source.track) : 1u << source.filter;
      context.channelVoice.fill(-1);
      int clef = kTrebleClef;
      const int count = BuildVoiceLists(context, *source.track, source.filter, voices, clef);
      source.channelVoice = context.channelVoice;
      if (count > 0)
        FillRestsAndValues(context, voices, count);
      m_voiceCounts[staff] = count;
      m_clefs[staff] = clef == kBassClef ? kBassClef : kTrebleClef;
    }
  };
  buildVoices();
  // A staff whose notes the grid moved past the last bar line added bars:
  // every staff needs their markers, and the layout their room.
  if (context.bars.size() != m_bars.size()) {
    m_bars = context.bars;
    if (!layOut())
      return outcome;
    buildVoices();
  }

  ScopedCurrentScore current(m_editor.m_pEngine);
  const int wasSynced = EnableScoreMidiSync(0);
  struct Resume {
    int was;
    ~Resume() { EnableScoreMidiSync(was); }
  } resume{wasSynced};
  m_total = int(m_bars.size()) * (int(m_staves.size()) + 1);
  // Every bar line written would number the whole part again: it is
  // numbered once, when the staves are written.
  std::optional<ScopedMeasureNumberingDeferral> numbering;
  numbering.emplace(m_score);
  if (!BuildPages(title)) {
    outcome.message = "The score could not be laid out.";
    return outcome;
  }
  if (!WriteFrames()) {
    outcome.status = m_progress && m_done < m_total ? MidiToScoreStatus::kCancelled : MidiToScoreStatus::kRefused;
    return outcome;
  }
  for (size_t staff = 0; staff < m_staves.size(); ++staff) {
    const bool written =
        WriteStaff(int(staff), m_staves[staff], m_voices[staff], m_voiceCounts[staff], m_clefs[staff]);
    // The notes are in the score now.
    m_voices[staff] = VoiceLists();
    if (!written) {
      outcome.status = MidiToScoreStatus::kCancelled;
      return outcome;
    }
  }
  numbering.reset();
  // The ties are drawn before anything else goes into the staves: they find
  // their notes by the offsets the writing left.
  if (!RelayoutConvertedStaves()) {
    outcome.status = MidiToScoreStatus::kCancelled;
    return outcome;
  }
  TransferInstruments();
  BracePianoPairs();
  TransferTempos();
  CurrentTempoListService().ReloadTempoBuffer(m_score);
  SeekPart(m_score, 0, 0);
  SeekPage(m_score, 0, 0);
  SeekSystem(m_score, 0, 0);
  SeekStaff(m_score, 0, 0);
  InsertEmptyRests(m_score, 1);
  SpreadRests();
  SeekPart(m_score, 0, 0);
  SeekPage(m_score, 0, 0);
  SeekSystem(m_score, 0, 0);
  SeekStaff(m_score, 0, 0);
  outcome.status = MidiToScoreStatus::kBuilt;
  outcome.staves = int(m_staves.size());
  outcome.bars = int(m_bars.size());
  outcome.pages = m_layout.pages;
  outcome.systemsPerPage = m_layout.systemsPerPage;
  outcome.staffHeight = m_layout.staffHeight;
  return outcome;
}

}  // namespace

uint32_t SongNoteChannels(const CMidiSong& song)
{
  uint32_t channels = 0;
  for (int n = 0; n < song.CountTracks(); ++n)
    if (const CMidiTrack* track = song.GetTrackAt(n))
      channels |= NoteChannels(*track);
  return channels;
}

int CountConvertedStaves(const CMidiSong& song, const MidiToScoreOptions& options)
{
  return int(ChooseStaves(song, options).size());
}

MidiToScoreOutcome PlanMidiToScore(const CMidiSong& song, const MidiToScoreOptions& options)
{
  MidiToScoreOutcome outcome;
  const int32_t whole = int32_t(song.m_time.timeBase);
  const std::vector<StaffSource> staves = ChooseStaves(song, options);
  const std::vector<ConvBar> bars = SongBars(song, whole);
  if (whole <= 0 || staves.empty() || bars.empty()) {
    outcome.message = kNothingToConvert;
    return outcome;
  }
  MidiScoreLayout layout;
  const int onIndex = options.bNoQuantize ? 0 : options.nNoteOnGrid;
  const LayoutVerdict verdict = ComputeLayout(options, int(staves.size()), int(bars.size()),
                                              GridDivisions(onIndex), layout, outcome.message);
  if (verdict == LayoutVerdict::kRefused)
    outcome.caption = kTooManyTracksCaption;
  outcome.status = verdict == LayoutVerdict::kAccepted   ? MidiToScoreStatus::kBuilt
                   : verdict == LayoutVerdict::kAskAgain ? MidiToScoreStatus::kAskAgain
                                                         : MidiToScoreStatus::kRefused;
  outcome.staves = int(staves.size());
  outcome.bars = int(bars.size());
  outcome.pages = layout.pages;
  outcome.systemsPerPage = layout.systemsPerPage;
  outcome.staffHeight = layout.staffHeight;
  return outcome;
}

MidiChannelMix ChannelMixOf(const CMidDoc& doc)
{
  MidiChannelMix mix;
  for (size_t key = 0; key < mix.channels.size() && key < doc.m_aChannelState.size(); ++key) {
    const ChannelState& state = doc.m_aChannelState[key];
    mix.channels[key] = {state.byVolume, state.byPan, (state.byFlags & ChannelState::kMuted) != 0,
                         state.chTranspose};
  }
  mix.soloKey = doc.m_wSoloKey;
  return mix;
}

int GridDivisions(int index)
{
  static constexpr int kDivisions[10] = {128, 1, 2, 4, 8, 24, 16, 48, 32, 96};
  return kDivisions[std::clamp(index, 0, 9)];
}

int32_t GridTicks(int32_t wholeTicks, int index)
{
  // A coarse time base with a fine grid would give grid steps of 0 ticks.
  return std::max<int32_t>(wholeTicks / GridDivisions(index), 1);
}

LayoutVerdict ComputeLayout(const MidiToScoreOptions& options, int staves, int bars, int gridDivisions,
                            MidiScoreLayout& layout, std::string& message)
{
  const int S = std::max(staves, 1);
  const int B = std::max(bars, 1);
  if (S >= kMaxConvStaves) {
    message = "This version takes only 32-track files";
    return LayoutVerdict::kRefused;
  }
  const bool fineGrid = gridDivisions == 32 || gridDivisions == 64 || gridDivisions == 96;
  const bool automatic = options.nMeasuresPerSystem == 0 && options.nSystemsPerPage == 0;
  int G = layout.staffHeight;
  int measures =
      options.nMeasuresPerSystem > 0 ? std::clamp(options.nMeasuresPerSystem, 1, 6) : (fineGrid ? 2 : 3);
  if (automatic) {
    G = 40;
    measures = fineGrid ? 3 : 4;
    if (S < 16 && B < 220) {
      G += 16;
      measures -= 1;
    }
    if (S < 8 && B < 150)
      G += 16;
  } else if (options.nSystemsPerPage == 0) {
    G = 40;
    if (S < 12 && B < 220)
      G += 16;
    if (S < 8 && B < 150)
      G += 16;
  }
  int P = options.nSystemsPerPage;
  if (P <= 0) {
    const int x = (3 * S - 2) * G;
    P = 1;
    if (2 * x + 2 * G <= kUsableHeight)
      P = int(double(kUsableHeight - x) / double(3 * G + x) + 0.1) + 1;
  }
  // The staves and systems share the page's height out: staves two staff
  // heights apart to begin with, systems what is left between them.
  double h = 2.0, r = 1.5;
  if (P > 1) {
    if (options.nSystemsPerPage > 0) {
      G = int(std::lround(double(kUsableHeight) / double(3 * (P - 1) + 2 * (S - 1) * P + S * P)));
      G = G > 72 ? 72 : std::max(8, G & ~7);
    }
    const int v = int(std::lround(double(kUsableHeight - G * S * P - 2 * G * (S - 1) * P))) / (P - 1);
    r = double(v) / double(2 * G);
    if (r > 1.8) {
      r = 1.8;
      h = std::trunc(double(kUsableHeight - G * S * P) / (1.8 * (P - 1) + (S - 1) * P)) / G;
    }
  } else if (S > 1) {
    const int v = (kUsableHeight - G * S) / (S - 1);
    h = double(std::min(3 * G, v)) / G;
  }
  const int systems = (B + measures - 1) / measures;
  layout.pages = std::max(1, (systems + P - 1) / P);
  layout.systemsLastPage = systems - (layout.pages - 1) * P;
  layout.staffGap = std::max(1, int(std::lround(G * h)));
  layout.systemGap = std::max(1, int(std::lround(layout.staffGap * r)));
  if (double(layout.systemGap) / layout.staffGap > 1.8) {
    const double fill = double(layout.systemGap * (P - 1) + layout.staffGap * (S - 1) * P);
    const double parts = 1.8 * (P - 1) + double((S - 1) * P);
    if (parts > 0) {
      layout.staffGap = std::max(1, int(std::trunc(fill / parts)));
      layout.systemGap = int(std::trunc(layout.staffGap * 1.8));
    }
  }
  layout.staves = S;
  layout.staffHeight = G;
  layout.measuresPerSystem = measures;
  layout.systemsPerPage = P;
  layout.firstPageShift = P * S > 1 ? (P * S + 198) / (P * S - 1) : 0;
  if (layout.pages > kMaxConvPages) {
    message = "This layout forces more than 64 pages. \nTry to change the density.";
    return LayoutVerdict::kAskAgain;
  }
  return LayoutVerdict::kAccepted;
}

std::vector<ConvBar> SongBars(const CMidiSong& song, int32_t wholeTicks)
{
  std::vector<ConvBar> bars;
  if (wholeTicks <= 0)
    return bars;
  int32_t end = 0;
  for (int n = 0; n < song.CountTracks(); ++n) {
    const CMidiTrack* track = song.GetTrackAt(n);
    if (!track)
      continue;
    uint16_t position = track->Events().TailIndex();
    while (auto* event = static_cast<const CMidiEvent*>(track->Events().GetNext(position, 1)))
      if (event->IsNote() && event->IsNoteOn())
        end = std::max(end, event->GetPartner() ? event->GetPartner()->GetAbsoluteTime() : event->GetAbsoluteTime() + 1);
  }
  // The meter is asked for again only where the conductor track changes it:
  // each question walks the track from its start.
  std::vector<int32_t> changes;
  if (const CMidiTrack* conductor = song.GetTrack(0)) {
    uint16_t position = conductor->Events().TailIndex();
    while (auto* event = static_cast<const CMidiEvent*>(conductor->Events().GetNext(position, 1)))
      if (event->IsMetaType(kMetaTimeSignature))
        changes.push_back(event->GetAbsoluteTime());
  }
  size_t nextChange = 0;
  int numerator = 4, power = 2;
  for (int32_t tick = 0; tick < end && bars.size() < kMaxConvBars;) {
    if (bars.empty() || (nextChange < changes.size() && changes[nextChange] <= tick)) {
      while (nextChange < changes.size() && changes[nextChange] <= tick) ++nextChange;
      int clocks = 24, thirtySeconds = 8;
      numerator = 4;
      power = 2;
      song.GetTimeSignatureAt(&numerator, &power, &clocks, &thirtySeconds, tick);
    }
    numerator = std::clamp(numerator, 1, 64);
    power = std::clamp(power, 0, 6);
    const int denominator = 1 << power;
    const int32_t length = std::max<int32_t>(int32_t(int64_t(wholeTicks) * numerator / denominator), 1);
    bars.push_back({tick, tick + length, numerator, denominator});
    tick += length;
  }
  return bars;
}

MidiToScoreOutcome ConvertMidiToScore(CScoreEditor& editor, const CMidiSong& song, const std::string& title,
                                      const MidiToScoreOptions& options, const MidiToScoreProgress& progress,
                                      const std::function<void()>& voiceWarning)
{
  if (!editor.m_pScore) {
    MidiToScoreOutcome outcome;
    outcome.message = "MIDI File does not exist.";
    return outcome;
  }
  ScoreWriter writer(editor, song, options, progress);
  return writer.Run(title, voiceWarning);
}
