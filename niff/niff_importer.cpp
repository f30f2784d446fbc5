#include "niff/niff_importer.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "editor/curve_tools.h"
#include "editor/editor_hooks.h"
#include "editor/page_fit.h"
#include "editor/score_editor.h"
#include "editor/staff_bracketing.h"
#include "niff/chord_symbol_parser.h"
#include "notation/curves.h"
#include "notation/dynamics.h"
#include "notation/glyph_painter.h"
#include "notation/note_glyph_tables.h"
#include "notation/record_helpers.h"
#include "notation/staff_draw_context.h"
#include "notation/symbol_catalogue.h"
#include "platform/core/bytes.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/barline_columns.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_context.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/edit_sync.h"
#include "score/guitar_chord_record.h"
#include "score/instruments.h"
#include "score/multi_part_kinds.h"
#include "score/note_edits.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/staff_head_view.h"
#include "score/store_alloc.h"
#include "score/store_blocks.h"
#include "score/store_limits.h"
#include "score/structure_tables.h"
#include "score/symbol_edits.h"
#include "score/system_records.h"
#include "score/text_style_table.h"

namespace {

constexpr uint32_t kStrUnsupported = 57368;
// In the part's last flag byte: the part is being built from a NIFF file.
constexpr uint8_t kPartBuildFlag = 0x10;
constexpr int kTitleChars = 47;
// Member bits of the staff join word (first is << 1, last << 2).
constexpr uint16_t kBarGroupMemberBits = 0x0001;
constexpr uint16_t kBraceMemberBits = 0x0010;
constexpr uint16_t kGrandStaffMemberBits = 0x0100;
// The placement byte of a "tupl" record and its below bit.
constexpr size_t kTupletPlacement = 29;
constexpr uint8_t kTupletBelow = 0x80;

bool Fits16(int64_t v)
{
  return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

Rect16 ScaledRect(const NiffRect& r, const NiffPageScale& s)
{
  Rect16 out;
  out.Set(int(s.Scale(r.left)), int(s.Scale(r.top)), int(s.Scale(r.right)), int(s.Scale(r.bottom)));
  return out;
}

bool RectFits16(const NiffRect& r, const NiffPageScale& s)
{
  return Fits16(s.Scale(r.left)) && Fits16(s.Scale(r.top)) && Fits16(s.Scale(r.right)) && Fits16(s.Scale(r.bottom));
}

// A voice from tag 47: its remainder by 4; a negative value or none is the
// default voice (255), never a wrapped byte.
int VoiceOf(const CNiffReader& reader, const NiffChunk& c)
{
  const auto tag = reader.FindTag(c, kTagVoice);
  if (!tag || !tag->I16() || *tag->I16() < 0)
    return 255;
  return *tag->I16() % 4;
}

// The accidental byte of an "acdl" shape.
uint8_t AccidentalCode(int shape)
{
  switch (shape) {
    case 1: return 0x30;
    case 2: return 0x20;
    case 3: return 0x08;
    case 4: return 0x80;
    case 5: return 0xC0;
    default: return 0;
  }
}

// The "dyns" value of a NIFF dynamic code; 0 for none.
int DynamicValue(int code)
{
  static constexpr int kValues[20] = {0, 13, 3, 4, 5, 6, 7, 8, 9, 10, 14, 0, 0, 0, 0, 0, 1, 1, 2, 2};
  return code >= 0 && code < 20 ? kValues[code] : 0;
}

// An articulation or ornament on a chord: its NIFF shape, its placement (0
// by the stem, 1 above, 2 below) and an ornament's accidental shape.
struct StemMark {
  int shape = 0, placement = 0, accidental = 0;
};

// A placement from tag 22: 1 above, 2 below, 0 when not given.
int PlacementOf(const CNiffReader& reader, const NiffChunk& c)
{
  const auto tag = reader.FindTag(c, kTagDirection);
  const int value = tag ? tag->U8(1).value_or(0) : 0;
  return value == 1 || value == 2 ? value : 0;
}

// Articulations are two-bit fields, 2 above and 3 below: shapes 1 to 4
// (strong accent, accent, tenuto, staccato) take the fields of the first
// articulation byte from the lowest up, shape 8 (fermata) the lowest field
// of the fermata byte. Ornament shapes 1, 2 and 5 (mordent, inverted
// mordent, turn) set their byte with the accidental beside them. Without a
// placement a mark goes above a down stem, and a fermata always above.
void SetStemMarks(uint8_t* stem, const std::vector<StemMark>& articulations, const std::vector<StemMark>& ornaments,
                  uint8_t tremolo)
{
  constexpr size_t kArticulationByte = 21, kFermataByte = 25, kTremoloByte = 26;
  const bool down = (stem[chord::kStemFlags] & chord::kStemDown) != 0;
  auto above = [down](const StemMark& m, bool fermata) {
    return m.placement == 1 || (m.placement == 0 && (fermata || down));
  };
  for (const StemMark& m : articulations) {
    const uint8_t field = above(m, m.shape == 8) ? 2 : 3;
    if (m.shape >= 1 && m.shape <= 4) {
      const int shift = 2 * (m.shape - 1);
      stem[kArticulationByte] = uint8_t((stem[kArticulationByte] & ~(3 << shift)) | field << shift);
    } else if (m.shape == 8) {
      stem[kFermataByte] = uint8_t((stem[kFermataByte] & ~3) | field);
    }
  }
  for (const StemMark& m : ornaments) {
    const size_t byte = m.shape == 1 ? 22 : m.shape == 2 ? 23 : m.shape == 5 ? 24 : 0;
    if (byte == 0)
      continue;
    const uint8_t accidental = m.accidental == 2 ? 0x04 : m.accidental == 3 ? 0x08 : m.accidental == 4 ? 0x02 : 0;
    stem[byte] = uint8_t((above(m, false) ? 0x80 : 0xC0) | accidental);
  }
  stem[kTremoloByte] = uint8_t(stem[kTremoloByte] | (tremolo & 0x0F));
}

// Objects the file marks invisible (tag 19) keep their records hidden;
// stems, notes and rests take the file's word either way.
void HideRecord(uint8_t* record, bool hidden)
{
  if (record)
    SetRecordHidden(record, hidden);
}

// The "repe" value of a NIFF repeat or jump sign; 0 for none.
int RepeatSignValue(int shape)
{
  switch (shape) {
    case 1: return 6;
    case 2: return 8;
    case 7: return 10;
    case 12: return 3;
    case 13: return 4;
    case 16: return 7;
    case 17: return 5;
    default: return 0;
  }
}

// The tempo word code of a text ("Lento" 1 to "Prestissimo" 8), compared
// without case and surrounding blanks; 0 for other texts.
int TempoWordCode(std::string_view text)
{
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  static constexpr std::string_view kWords[] = {"lento",   "largo",      "adagio", "andante",
                                                "allegro", "allegretto", "presto", "prestissimo"};
  for (size_t i = 0; i < std::size(kWords); ++i)
    if (text.size() == kWords[i].size() &&
        std::equal(text.begin(), text.end(), kWords[i].begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return int(i) + 1;
  return 0;
}

// The span line a tempo text names: "Rit." and "Ritenuto" a ritardando,
// "Accel." and "Accelerando" an accelerando, "Decel." a deceleration.
std::pair<uint32_t, int> SpanWord(std::string_view text)
{
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  auto same = [text](std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  if (same("Rit.") || same("Ritenuto"))
    return {kv::FourCC("ritt"), 16};
  if (same("Accel.") || same("Accelerando"))
    return {kv::FourCC("acct"), 4};
  if (same("Decel."))
    return {kv::FourCC("acct"), 8};
  return {0, 0};
}

// The chunk kind tag 3 anchors an object to, or an empty view.
std::string_view AnchorKind(const CNiffReader& reader, const NiffChunk& c)
{
  const auto anchor = reader.FindTag(c, kTagAnchor);
  if (!anchor || anchor->data.size() < 4)
    return {};
  return std::string_view(reinterpret_cast<const char*>(anchor->data.data()), 4);
}

// The chunks the markings walk converts, after the notes of the staff
// exist: a bowing or a breath mark only where the file places it.
bool IsStaffMarking(const CNiffReader& reader, const NiffChunk& c, int kind)
{
  switch (kind) {
    case kNiffRept:
    case kNiffTmpo:
    case kNiffHrpn:
    case kNiffGtgr:
    case kNiffChrd:
    case kNiffFing:
    case kNiffOctv:
    case kNiffPdlp:
    case kNiffDynm:
      return true;
    case kNiffArtc:
      return AnchorKind(reader, c) == "tmsl";
    case kNiffRest: {
      int px = 0, py = 0;
      return reader.U8(c, 0) == 14 && reader.GetPlacement(c, px, py);
    }
    default:
      return false;
  }
}

}  // namespace

NiffScaler::NiffScaler(const NiffRect& niff, const Rect16& score)
    : niffWidth(niff.right - niff.left),
      niffHeight(niff.bottom - niff.top),
      scoreWidth(score.right - score.left),
      scoreHeight(score.bottom - score.top)
{
}

int NiffScaler::ScaleX(int x) const
{
  if (niffWidth == scoreWidth || niffWidth == 0)
    return x;
  return int(int64_t(x) * scoreWidth / niffWidth);
}

int NiffScaler::ScaleY(int y) const
{
  if (niffHeight == scoreHeight || niffHeight == 0)
    return y;
  return int(int64_t(y) * scoreHeight / niffHeight);
}

NiffPageScale NiffPageScale::ForUnits(int code, int value, int inherited)
{
  NiffPageScale s;
  switch (code) {
    case 1: s.resolution = value; break;
    case 2: s.resolution = int(value * 2.54); break;
    case 3: s.resolution = value * 72; break;
    default: s.resolution = inherited; break;
  }
  if (s.resolution < 300 || s.resolution > 400) {
    s.numerator = 300;
    s.denominator = std::max(1, s.resolution);
    s.resolution = 300;
  }
  return s;
}

int64_t NiffPageScale::Scale(int64_t value) const
{
  return int64_t(std::llround(double(value) * numerator / denominator));
}

int NiffBarlineCode(int pattern)
{
  static constexpr std::pair<int, int> kCodes[] = {
      {2, 0x81},   {4, 0x82},   {10, 0x83},  {18, 0x84},  {12, 0x85},  {138, 0x86}, {11, 0x87},  {140, 0x88},
      {19, 0x89},  {133, 0x8a}, {139, 0x8b}, {179, 0x8c}, {20, 0x8e},  {148, 0x8f}, {21, 0x90},  {149, 0x91},
      {42, 0x92},
  };
  for (const auto& [p, code] : kCodes)
    if (p == pattern)
      return code;
  return 0x81;
}

CNiffImporter::CNiffImporter(ScoreHeaderBuffer* header, CScoreEditor& editor) : m_header(header), m_editor(editor)
{
}

int CNiffImporter::Import(const std::string& path, NIFFINFO* summary)
{
  m_path = path;
  if (!m_reader.Load(path))
    return 0;
  const int result = ImportLoaded();
  if (result && summary)
    m_reader.GetFileInfo(*summary);
  return result;
}

int CNiffImporter::ImportLoaded()
{
  m_score = m_editor.m_pScore;
  if (!m_score || !Validate())
    return 0;
  ImportParts();
  ImportFonts();
  return BuildScore();
}

void CNiffImporter::ImportFonts()
{
  CTextStyleTable& styles = m_editor.m_Styles;
  m_fontStyles.clear();
  const int ref = m_reader.StringRefSize();
  for (const NiffChunk& font : m_reader.Fonts()) {
    const std::string name = m_reader.GetString(m_reader.StringRef(font, 0).value_or(-1));
    // Twentieths of a point as a character height in points.
    const int height = int(m_reader.I16(font, ref).value_or(0) * -0.05);
    const int style = m_reader.U8(font, ref + 6).value_or(0);
    const bool bold = style & 1, italic = style & 2, underline = style & 4;
    constexpr size_t kUnderline = TextStyleEntry::kItalicOffset + 1;
    int found = -1;
    for (int i = 0; i < styles.Count() && found < 0; ++i) {
      const TextStyleEntry* e = styles.At(i);
      if (e->Height() == height && (e->Weight() == 700) == bold && e->Italic() == italic &&
          (e->Bytes()[kUnderline] != 0) == underline && e->FaceName() == name)
        found = i;
    }
    if (found < 0) {
      TextStyleEntry e;
      e.SetName(name.substr(0, 63));
      e.SetHeight(height);
      e.SetCharSet(CTextStyleTable::kDefaultCharSet);
      e.SetWeight(bold ? 700 : 0);
      e.SetItalic(italic);
      e.MutableBytes()[kUnderline] = underline ? 1 : 0;
      e.SetFaceName(name.substr(0, 31));
      found = styles.Add(e);
    }
    m_fontStyles.push_back(found);
  }
}

int CNiffImporter::Validate()
{
  bool ok = m_reader.GetPageCount() >= 1 && m_reader.GetPageCount() <= kMaxPages;
  for (int p = 0; ok && p < m_reader.GetPageCount(); ++p) {
    const int systems = m_reader.GetSystemCount(p);
    ok = systems >= 1 && systems <= kMaxSystems;
    for (int s = 0; ok && s < systems; ++s) {
      const int staves = m_reader.GetStaffCount(p, s);
      ok = staves >= 1 && staves <= kMaxStaves;
      for (int t = 0; ok && t < staves; ++t) ok = m_reader.GetStaffLineCount(p, s, t) == 5;
    }
  }
  if (!ok) {
    kv::ShowMessage(kv::LoadString(kStrUnsupported), {}, kv::MessageIcon::Information);
    return 0;
  }
  // Scaled pages, systems and staves must fit the store's 16-bit fields.
  m_pageScales.clear();
  for (int p = 0; p < m_reader.GetPageCount(); ++p) {
    const NiffPageScale scale = NiffPageScale::ForUnits(m_reader.UnitsCode(), m_reader.UnitsValue(), 300);
    m_pageScales.push_back(scale);
    const NiffPageEntry& page = m_reader.Page(p);
    ok = ok && page.width > 0 && page.height > 0 && Fits16(scale.Scale(page.width)) &&
         Fits16(scale.Scale(page.height));
    for (int s = 0; ok && s < page.systemCount; ++s) {
      ok = RectFits16(m_reader.System(p, s).rect, scale);
      for (int t = 0; ok && t < m_reader.GetStaffCount(p, s); ++t) {
        const NiffRect& r = m_reader.Staff(p, s, t).rect;
        ok = RectFits16(r, scale) && r.right > r.left && r.bottom > r.top;
      }
    }
  }
  if (!ok) {
    CNiffReader::ReportError(kNiffNoGraphics, m_path);
    return 0;
  }
  return 1;
}

void CNiffImporter::ImportParts()
{
  ScoreView score(m_score);
  InstrumentTable table(score.Instruments());
  table.SetCount(0);
  for (const NiffChunk& part : m_reader.Parts()) {
    const int ref = m_reader.StringRefSize();
    const std::string name = m_reader.GetString(m_reader.StringRef(part, 2).value_or(-1));
    const std::string abbreviation = m_reader.GetString(m_reader.StringRef(part, 2 + ref).value_or(-1));
    const int transposition = m_reader.I8(part, 2 + 2 * ref + 3).value_or(0);
    const int i = table.Append();
    if (i < 0)
      break;
    uint8_t* entry = table.Entry(i);
    std::fill_n(entry + InstrumentTable::kName, InstrumentTable::kNameSize, 0);
    std::copy_n(name.data(), std::min<size_t>(name.size(), 25), entry + InstrumentTable::kName);
    std::fill_n(entry + InstrumentTable::kShortName, InstrumentTable::kShortNameSize, 0);
    std::copy_n(abbreviation.data(), std::min<size_t>(abbreviation.size(), 11), entry + InstrumentTable::kShortName);
    kv::StoreU16LE(entry, InstrumentTable::kTranspose, uint16_t(int16_t(transposition)));
  }
  std::string title, artist;
  for (const auto& [id, text] : m_reader.InfoTexts()) {
    if (id == NiffId("INAM"))
      title = text.substr(0, kTitleChars);
    else if (id == NiffId("IART"))
      artist = text.substr(0, kTitleChars);
  }
  score.SetTitle(title);
  score.SetSubtitle(artist);
  LevelDescriptor(score.Descriptor()).SetWord(LevelDescriptor::kSetWord, 1);
}

int CNiffImporter::BuildScore()
{
  ScoreBuffer* score = m_score;
  ResetCursor(score, 0);
  if (!InsertPart(m_header, score, 0, "", ""))
    return 0;
  const int partIndex = GetPartIndex(score, 0);
  // While the part is built it keeps the file's signature places, and two
  // voices' unisons share a column; both are put back however it ends.
  struct BuildState {
    ScoreBuffer* score;
    int part;
    bool overlapNotes = Notation().overlapNotes;
    BuildState(ScoreBuffer* s, int p) : score(s), part(p)
    {
      SetPartBuildFlag(true);
      Notation().overlapNotes = true;
    }
    ~BuildState()
    {
      SetPartBuildFlag(false);
      Notation().overlapNotes = overlapNotes;
    }
    void SetPartBuildFlag(bool on) const
    {
      const ConstScoreView view(score);
      if (part < 0 || part >= view.PartCount())
        return;
      if (uint8_t* bytes = BlockBytes(view.Part(part))) {
        const PartView partView(bytes);
        partView.SetFlags(
            3, uint8_t(on ? partView.Flags(3) | kPartBuildFlag : partView.Flags(3) & ~kPartBuildFlag));
      }
    }
  } buildState(score, partIndex);
  if (uint8_t* d = GetLevelDescriptor(score, 0))
    LevelDescriptor(d).SetWord(LevelDescriptor::kSetWord, 1);
  if (uint8_t* list = GetStaffList(score, 0))
    StaffList(list).SetSetWord(1);
  PartView part(CursorBlock(score, 0, kLevelPart));
  const ConstScoreView view(score);
  part.SetFlags(0, 1);
  part.SetTitleFlags(uint8_t((view.Title().empty() ? 0 : 1) | (ReadFixedText(view.Bytes() + ConstScoreView::kSubtitle, 48).empty() ? 0 : 2)));

  for (int p = 0; p < m_reader.GetPageCount(); ++p)
    if (!BuildPage(p))
      return 0;
  ClosePage(score, 0);
  SetupPart();
  // Before any object is converted, so that they map into the narrower
  // staves.
  FitFirstSystemLabels(m_editor, true);
  ApplyGroupings();
  SyncSystemRecords(score, partIndex);

  for (int p = 0; p < m_reader.GetPageCount(); ++p)
    for (int s = 0; s < m_reader.GetSystemCount(p); ++s) {
      SeekPart(score, 0, partIndex);
      if (SeekPage(score, 0, p) != kLevelPage || SeekSystem(score, 0, s) != kLevelSystem)
        return 0;
      if (!BuildSystemBarlines(p, s))
        return 0;
      for (int t = 0; t < m_reader.GetStaffCount(p, s); ++t) ConvertStaff(p, s, t);
    }
  // Endings take their numbers in the order they stand.
  SeekPart(score, 0, partIndex);
  m_editor.RenumberEndings();
  CreateTies();
  // A score without a tempo of its own plays at 120 quarters a minute.
  if (ConstScoreView(score).Tempo() <= 0) {
    ScoreView(score).SetTempo(120);
    ScoreView(score).SetTempoBeat(4);
  }
  // The staves' voices play on the instruments' own channels.
  InitMidiVoiceSettings(score);
  AssignMidiChannels(score);
  SeekPart(score, 0, partIndex);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 0);
  SeekStaff(score, 0, 0);
  return 1;
}

int CNiffImporter::BuildPage(int p)
{
  ScoreBuffer* score = m_score;
  const NiffPageScale& scale = m_pageScales[size_t(p)];
  const NiffPageEntry& niffPage = m_reader.Page(p);
  const int pages = GetPageCount(score, 0);
  if (pages > 0 && SeekPage(score, 0, pages - 1) != kLevelPage)
    return 0;
  if (!InsertPage(m_header, score, pages > 0 ? kNextIndex : 0))
    return 0;
  const int width = int(scale.Scale(niffPage.width)), height = int(scale.Scale(niffPage.height));
  int top = 0, right = width, left = width;
  for (int s = 0; s < niffPage.systemCount; ++s) {
    const Rect16 r = ScaledRect(m_reader.System(p, s).rect, scale);
    if (s == 0)
      top = r.top;
    right = std::min(right, width - r.right);
    left = std::min<int>(left, r.left);
  }
  left = std::min(left, right);
  PageView page(CursorBlock(score, 0, kLevelPage));
  LevelDescriptor d(page.Descriptor());
  const int16_t words[LevelDescriptor::kWords] = {1, 4, 0, 3, int16_t(scale.resolution), 4, int16_t(width),
                                                  int16_t(height), int16_t(top), 0, int16_t(std::max(0, left)),
                                                  int16_t(std::max(0, right))};
  d.SetAll(words);
  LevelDescriptor scoreLevel(ScoreView(score).Descriptor());
  if (scoreLevel.Word(LevelDescriptor::kResolution) == 0 || p == 0)
    scoreLevel.SetAll(words);
  if (uint8_t* partLevel = CursorBlock(score, 0, kLevelPart); partLevel && p == 0)
    LevelDescriptor(PartView(partLevel).Descriptor()).SetAll(words);

  StaffTypeTable types(ScoreView(score).StaffTypes());
  for (int s = 0; s < niffPage.systemCount; ++s) {
    const NiffSystemEntry& system = m_reader.System(p, s);
    const Rect16 frame = ScaledRect(system.rect, scale);
    const int systems = GetSystemCount(score, 0);
    if (systems > 0)
      SeekSystem(score, 0, systems - 1);
    if (!InsertSystem(m_header, score, systems > 0 ? kNextIndex : 0, frame))
      return 0;
    for (int t = 0; t < system.staffCount; ++t) {
      const Rect16 r = ScaledRect(m_reader.Staff(p, s, t).rect, scale);
      if (!InsertStaff(score, t == 0 ? 0 : kNextIndex, r))
        return 0;
      // A staff shorter than its system keeps its own ends when the system
      // is laid out again.
      if (uint8_t* head = CursorBlock(score, 0, kLevelStaff)) {
        kv::StoreI16LE(head, ConstStaffHeadView::kLeftIndent,
                       int16_t(std::clamp(r.left - frame.left, 0, 32767)));
        kv::StoreI16LE(head, ConstStaffHeadView::kRightIndent,
                       int16_t(std::clamp(frame.right - r.right, 0, 32767)));
      }
    }
    CloseStaff(score, 0);
    StaffList list(GetStaffList(score, 0));
    if (!list)
      return 0;
    list.SetSetWord(1);
    list.SetCount(system.staffCount);
    // The system keeps its place within the margins when it is laid out
    // again (a new margin, part names that need room).
    list.SetLeftIndent(uint16_t(std::clamp(frame.left - std::max(0, left), 0, 32767)));
    kv::StoreU16LE(list.Bytes(), StaffList::kRightIndent,
                   uint16_t(std::clamp(width - std::max(0, right) - frame.right, 0, 32767)));
    for (int t = 0; t < system.staffCount; ++t) {
      const NiffStaffEntry& staff = m_reader.Staff(p, s, t);
      const Rect16 r = ScaledRect(staff.rect, scale);
      const int h = r.bottom - r.top;
      int type = types.Count() > 0 ? FindNearestStaffType(types, h, 5) : -1;
      if (type < 0 || h < types.Height(type) * 0.95 || h > types.Height(type) * 1.05)
        if (types.Count() < 8)
          type = types.FindOrAdd(5, h, 0);
      type = std::max(type, 0);
      int next;
      if (t + 1 < system.staffCount)
        next = int(scale.Scale(m_reader.Staff(p, s, t + 1).rect.top));
      else if (s + 1 < niffPage.systemCount)
        next = int(scale.Scale(m_reader.System(p, s + 1).rect.top));
      else
        next = height - 1;
      const int slot = staff.slotTag >= 0 && staff.slotTag < kMaxStaves ? staff.slotTag : t;
      StaffListEntry e = list.Entry(t);
      e.SetPartNumber(uint8_t(slot));
      e.SetStaffNumber(uint8_t(slot));
      e.SetStaffType(uint8_t(type));
      e.SetDistance(int16_t(std::clamp(next - r.bottom, 0, 32767)));
      const int instrument = std::clamp(staff.partTag, 0, std::max(0, InstrumentTable(ScoreView(score).Instruments()).Count() - 1));
      for (int v = 0; v < 4; ++v) e.SetVoiceInstrument(v, uint8_t(instrument));
      e.SetJoins(0);
    }
  }
  LayoutPageOrigins();
  CloseSystem(score, 0);
  return 1;
}

void CNiffImporter::LayoutPageOrigins()
{
  ScoreBuffer* score = m_score;
  const int systems = GetSystemCount(score, 0);
  if (systems <= 0 || SeekSystem(score, 0, 0) != kLevelSystem)
    return;
  int y = Rect16::Load(GetSystemPosition(score, 0)).top;
  for (int s = 0; s < systems; ++s) {
    if (SeekSystem(score, 0, s) != kLevelSystem)
      return;
    const StaffList list(GetEffectiveStaffList(score, 0));
    if (!list)
      return;
    RECT frame{};
    m_editor.LayoutSystemRect(&frame, y, list, GetEffectiveDescriptor(score, 0));
    m_editor.SetSystemOrigin(0, frame);
    for (int t = 0; t < list.Count(); ++t) {
      if (SeekStaff(score, 0, t) != kLevelStaff)
        return;
      RECT rect{};
      y = m_editor.LayoutStaffRect(&rect, y, t, 0);
      m_editor.SetStaffOrigin(0, rect);
    }
    CloseStaff(score, 0);
  }
  // Staves whose types are taller than the file's, or a file whose content
  // overflows its page, make the page longer.
  if (uint8_t* page = CursorBlock(score, 0, kLevelPage)) {
    LevelDescriptor d(PageView(page).Descriptor());
    if (y > d.Word(LevelDescriptor::kHeight))
      d.SetWord(LevelDescriptor::kHeight, int16_t(std::min(y, 32767)));
  }
}

void CNiffImporter::SetupPart()
{
  ScoreBuffer* score = m_score;
  uint8_t* partBytes = CursorBlock(score, 0, kLevelPart);
  if (!partBytes)
    return;
  int n = 0;
  for (int p = 0; SeekPage(score, 0, p) == kLevelPage; ++p)
    for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s) {
      const StaffList list(GetStaffList(score, 0));
      for (int i = 0; i < list.Count(); ++i) n = std::max(n, list.Entry(i).PartNumber() + 1);
    }
  n = std::min(n, kMaxStaves);
  StaffList defaults(PartView(partBytes).DefaultStaffList());
  defaults.SetSetWord(1);
  defaults.SetCount(n);
  // Each slot takes the entry of the last system that shows it, with the
  // smallest distance to the next staff any of them gives.
  std::vector<bool> seen(size_t(n), false);
  for (int p = 0; SeekPage(score, 0, p) == kLevelPage; ++p)
    for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s) {
      StaffList list(GetStaffList(score, 0));
      for (int i = 0; i < list.Count(); ++i) {
        const int slot = list.Entry(i).PartNumber();
        if (slot >= n)
          continue;
        StaffListEntry entry = defaults.Entry(slot);
        const int16_t kept = seen[size_t(slot)] ? entry.Distance() : 0;
        std::copy_n(list.Entry(i).Bytes(), StaffListEntry::kSize, entry.Bytes());
        if (kept != 0 && kept < entry.Distance())
          entry.SetDistance(kept);
        seen[size_t(slot)] = true;
        SetStaffInstrumentIndex(score, 0, slot, list.Entry(i).VoiceInstrument(0));
      }
    }
  for (int k = 0; k < n; ++k)
    if (!seen[size_t(k)]) {
      defaults.InitEntry(k, k);
      defaults.Entry(k).SetPartNumber(uint8_t(k));
    }
  ClosePage(score, 0);
}

void CNiffImporter::ApplyGroupings()
{
  ScoreBuffer* score = m_score;
  StaffList table(m_editor.GetStaffTable(0));
  if (!table)
    return;
  for (int k = 0; k < table.Count(); ++k) table.Entry(k).SetJoins(0);
  // Over the slots first..last: set the member bits, the first bit on the
  // first and the last bit on the last; where a group already holds a slot
  // the two overlap, and only the outer ends keep their first and last bits.
  auto join = [&](int first, int last, uint16_t member) {
    if (first < 0 || last < 0 || first >= table.Count())
      return;
    last = std::min(last, table.Count() - 1);
    if (last < first)
      std::swap(first, last);
    for (int slot = first; slot <= last; ++slot) {
      StaffListEntry e = table.Entry(slot);
      uint16_t j = e.Joins();
      if (j & member) {
        if (slot != first)
          j &= uint16_t(~(member << 1));
        if (slot != last)
          j &= uint16_t(~(member << 2));
      } else {
        j |= member;
        if (slot == first)
          j |= uint16_t(member << 1);
        if (slot == last)
          j |= uint16_t(member << 2);
      }
      e.SetJoins(j);
    }
  };
  const int partIndex = GetPartIndex(score, 0);
  for (int p = 0; p < m_reader.GetPageCount(); ++p)
    for (int s = 0; s < m_reader.GetSystemCount(p); ++s) {
      SeekPart(score, 0, partIndex);
      if (SeekPage(score, 0, p) != kLevelPage || SeekSystem(score, 0, s) != kLevelSystem)
        continue;
      const NiffSystemEntry& system = m_reader.System(p, s);
      auto slotOf = [&](int index) {
        return index >= 0 && index < system.staffCount ? m_editor.GetStaffPartNumber(0, index) : -1;
      };
      // Type 2 a grand staff, type 3 a brace over the staves named.
      const std::vector<NiffChunk> members = m_reader.ListMembers(system.chunk);
      if (members.size() > 1 && members[1].IsList(NiffId("grup")))
        for (const NiffChunk& g : m_reader.ListMembers(members[1])) {
          const int type = m_reader.U8(g, 0).value_or(0);
          const int first = slotOf(m_reader.I16(g, 1).value_or(-1)),
                    last = slotOf(m_reader.I16(g, 3).value_or(-1));
          if (type == 2)
            join(first, last, kGrandStaffMemberBits);
          else if (type == 3)
            join(first, last, kBraceMemberBits);
        }
      // Barlines drawn through several staves join them.
      for (int t = 0; t < system.staffCount; ++t)
        for (const NiffChunk& c : m_reader.StaffObjects(m_reader.Staff(p, s, t))) {
          if (c.id != NiffId("barl"))
            continue;
          const int count = m_reader.I16(c, 2).value_or(1);
          int last = t + count - 1;
          if (m_reader.U8(c, 1) == 2) {
            last = t + count;
            if (last >= system.staffCount)
              --last;
          }
          join(slotOf(t), slotOf(std::clamp(last, t, system.staffCount - 1)), kBarGroupMemberBits);
        }
    }
  // A staff no barline joins to another has barlines of its own.
  for (int k = 0; k < table.Count(); ++k)
    if ((table.Entry(k).Joins() & 0x07) == 0)
      join(k, k, kBarGroupMemberBits);
  bracketing::RepairStaffBracketFlags(table);
  bracketing::ApplyBracketFlagsToScore(m_editor, 0);
}

int CNiffImporter::BuildSystemBarlines(int p, int s)
{
  ScoreBuffer* score = m_score;
  const NiffStaffEntry& staff = m_reader.Staff(p, s, 0);
  if (SeekStaff(score, 0, 0) != kLevelStaff)
    return 0;
  const Rect16 rect = edit_rows::StaffRect(score, 0);
  const NiffScaler scaler(staff.rect, rect);
  struct Node {
    int x = 0, pattern = 0;
    uint8_t ending = 0, endingCount = 0;
  };
  std::vector<Node> nodes;
  int measureX = 0, currentX = 0, strokes = 0, pendingRepeat = 0;
  uint8_t ending = 0, endingCount = 0;
  bool lastWasMeasureStart = false, eventsAtMeasureStart = false;
  for (const NiffChunk& c : m_reader.StaffObjects(staff)) {
    if (c.id == NiffId("tmsl")) {
      int x = 0, y = 0;
      if (!m_reader.GetPlacement(c, x, y)) {
        CNiffReader::ReportError(kNiffNoGraphics, m_path);
        return 0;
      }
      if (m_reader.U8(c, 0) == 1) {
        measureX += x;
        currentX = measureX;
        lastWasMeasureStart = true;
      } else {
        currentX = measureX + x;
        strokes = pendingRepeat = 0;
        ending = endingCount = 0;
        eventsAtMeasureStart = eventsAtMeasureStart || (lastWasMeasureStart && x == 0);
        lastWasMeasureStart = false;
      }
    } else if (c.id == NiffId("barl")) {
      if (strokes == 0)
        nodes.push_back({currentX, pendingRepeat, ending, endingCount});
      static constexpr int kThin[3] = {2, 8, 32};
      if (strokes < 3)
        nodes.back().pattern |= m_reader.U8(c, 0) == 2 ? kThin[strokes] * 2 : kThin[strokes];
      ++strokes;
    } else if (c.id == NiffId("altg")) {
      // An ending starts (kind 1), ends (2) or both (3) here; its text names
      // the passes it covers ("1.", "1-3").
      const int kind = m_reader.U8(c, 0).value_or(0);
      if (kind < 1 || kind > 3)
        continue;
      const std::string text = m_reader.GetString(m_reader.StringRef(c, 1).value_or(-1));
      int first = 0, last = 0;
      for (char ch : text)
        if (ch >= '1' && ch <= '9') {
          if (first == 0)
            first = ch - '0';
          last = ch - '0';
        }
      if (first == 0)
        first = last = 1;
      endingCount = uint8_t(std::max(last, first) - first + 1);
      ending |= kind == 1 ? 0x01 : kind == 2 ? 0x10 : 0x11;
      if (strokes > 0 && !nodes.empty()) {
        nodes.back().ending = ending;
        nodes.back().endingCount = endingCount;
      }
    } else if (c.id == NiffId("rept") && m_reader.I16(c, 0) == 10) {
      if (strokes > 0 && !nodes.empty())
        nodes.back().pattern |= 128;
      else
        pendingRepeat = 1;
    }
  }
  if (eventsAtMeasureStart && nodes.size() > 1) {
    std::vector<int> xs;
    for (const Node& node : nodes)
      xs.push_back(node.x);
    CenterBarlines(p, s, xs);
    for (size_t i = 0; i < nodes.size(); ++i)
      nodes[i].x = xs[i];
  }
  // Measures run between barlines: the system opens with one, and closes
  // with one unless the file ends it with its own.
  const int lineUnit = std::max(1, (rect.bottom - rect.top) / 16);
  const int end = rect.right - lineUnit;
  SeekStaff(score, 0, 0);
  InsertBarlineColumn(score, POINT16{rect.left, rect.top}, 0x81);
  bool closed = false;
  for (const Node& node : nodes)
    closed = closed || rect.left + scaler.ScaleX(node.x) >= end - 4 * lineUnit;
  if (!closed)
    nodes.push_back({scaler.ScaleX(end - rect.left) == end - rect.left ? end - rect.left : -1, 2});
  for (const Node& node : nodes) {
    const int x = node.x < 0 ? end : std::clamp(rect.left + scaler.ScaleX(node.x), 0, std::max(0, rect.right - 1));
    SeekStaff(score, 0, 0);
    const int offset = InsertBarlineColumn(score, POINT16{int16_t(x), rect.top}, NiffBarlineCode(node.pattern));
    if (offset < 0)
      continue;
    if (node.ending)
      if (uint8_t* record = StaffRecords::OfRow(score, 0).At(offset)) {
        BarlineRecordView barline(record);
        barline.SetEnding(node.ending);
        barline.SetEndingCount(node.endingCount);
      }
    m_editor.RelayoutBarline(offset);
  }
  return 1;
}

void CNiffImporter::CenterBarlines(int p, int s, std::vector<int>& xs) const
{
  // Per measure start after the system's first: the last note or rest before
  // it (lo) and the measure start itself (hi), over all staves.
  std::vector<int> lo, hi;
  const int staves = m_reader.GetStaffCount(p, s);
  for (int t = 0; t < staves; ++t) {
    int measureX = 0, sliceX = 0, lastNoteX = 0, starts = 0;
    bool noteSeen = false;
    for (const NiffChunk& c : m_reader.StaffObjects(m_reader.Staff(p, s, t))) {
      if (c.id == NiffId("tmsl")) {
        int x = 0, y = 0;
        if (!m_reader.GetPlacement(c, x, y))
          return;
        if (m_reader.U8(c, 0) != 1) {
          sliceX = measureX + x;
          continue;
        }
        measureX += x;
        sliceX = measureX;
        if (starts++ == 0)
          continue;
        const size_t k = size_t(starts - 2);
        if (lo.size() <= k) {
          lo.resize(k + 1, INT_MIN);
          hi.resize(k + 1, INT_MAX);
        }
        if (noteSeen)
          lo[k] = std::max(lo[k], lastNoteX);
        hi[k] = std::min(hi[k], measureX);
      } else if (c.id == NiffId("stem") || c.id == NiffId("rest")) {
        lastNoteX = sliceX;
        noteSeen = true;
      }
    }
  }
  // The system's closing barline stays where the file puts it; a gap with no
  // note before it keeps its barline too.
  for (size_t i = 0; i + 1 < xs.size() && i < lo.size(); ++i)
    if (lo[i] != INT_MIN && hi[i] != INT_MAX && lo[i] <= hi[i])
      xs[i] = (lo[i] + hi[i]) >> 1;
}

void CNiffImporter::ConvertStaff(int p, int s, int t)
{
  ScoreBuffer* score = m_score;
  if (SeekStaff(score, 0, t) != kLevelStaff)
    return;
  const NiffStaffEntry& staff = m_reader.Staff(p, s, t);
  const Rect16 rect = edit_rows::StaffRect(score, 0);
  const int h = rect.bottom - rect.top;
  const NiffScaler scaler(staff.rect, rect);
  const int niffHeight = staff.rect.bottom - staff.rect.top;
  const bool lastStaff = t + 1 == m_reader.GetStaffCount(p, s);
  auto pageX = [&](int niffX) { return int16_t(std::clamp(rect.left + scaler.ScaleX(niffX), 0, 32767)); };
  auto stepY = [&](int step) { return int16_t(rect.top + chord::StaffYOfStep(h, std::clamp(128 + step, 0, 255))); };
  // Heads and rests stand beside their time slice by their glyphs' widths.
  CStaffDrawContext drawContext;
  drawContext.Init(m_editor, 0, nullptr);
  const CGlyphPainter glyphs(drawContext);
  auto glyphWidth = [&](int glyph) { return std::max(1, glyphs.GlyphWidth(glyph)); };
  // A word or dynamic of the glyph at the file's point: its box from the
  // point rightwards with its bottom there. The page point of its centre.
  auto glyphCentre = [&](POINT16 at, int glyph) {
    const kv::Size size = glyphs.GlyphSize(glyph);
    return POINT16{int16_t(std::clamp(at.x + size.cx / 2, 0, 32767)),
                   int16_t(std::clamp(at.y - size.cy / 2, 0, 32767))};
  };
  auto centreRecordOn = [&](int offset, POINT16 centre, int glyph) {
    const kv::Size size = glyphs.GlyphSize(glyph);
    if (uint8_t* record = edit_rows::At(score, 0, offset))
      SetRecordRect(record,
                    RECT{centre.x - size.cx / 2, centre.y - size.cy / 2, centre.x - size.cx / 2 + size.cx,
                         centre.y - size.cy / 2 + size.cy},
                    rect.left, rect.top, size.cx / 2);
  };

  struct Head {
    int step = 0;
    uint8_t accidental = 0;
    int tie = 0;  // 0 none, else the direction + 2
    bool tieHidden = false;
  };
  // A slur chunk of the chord: its id and end, the direction when tag 44
  // gives one (0 none), and the anchor and control offsets in NIFF units.
  struct ChordSlur {
    int id = 0;
    bool start = false;
    int direction = 0;
    bool hidden = false;
    std::optional<std::pair<int, int>> anchor, control;
  };
  struct Pending {
    bool open = false;
    int x = 0;
    bool up = true;
    int flags = 0;
    int voice = 255;
    int shape = 4;
    int beamLeft = 0, beamRight = 0;
    int dots = 0;
    bool grace = false;
    std::vector<Head> heads;
    bool placed = false;  // the stem had a placement, at (x, y)
    bool hidden = false;
    int y = 0;
    std::vector<ChordSlur> slurs;
    std::vector<StemMark> articulations;
    std::vector<StemMark> ornaments;
    uint8_t tremolo = 0;
  } chord;
  // Tuplets by NIFF id, and the tuplet records owed to the next chord.
  struct Tuplet {
    int group = 0, count = 1, seen = 0;
    uint8_t actual = 3, normal = 2;
    bool hidden = false;
  };
  std::map<int, Tuplet> tuplets;
  struct OwedTuplet {
    int id = 0, index = 0;
  };
  std::vector<OwedTuplet> owedTuplets;
  int anonymousTuplet = -1;
  // Pedal lines by NIFF id: their points in page coordinates.
  struct PedalLine {
    std::vector<POINT16> points;
    int kind = kPedalSplitStyle;
    int height = 1;
    bool hidden = false;
  };
  std::map<int, PedalLine> pedals;

  // The tuplet records owed to the chord whose stem is at stemOffset: a
  // "tupl" for a tuplet's first chord, a "tup~" for the others.
  auto InsertOwedTuplets = [&](int stemOffset) {
    bool made = false;
    while (!owedTuplets.empty()) {
      const OwedTuplet owed = owedTuplets.back();
      owedTuplets.pop_back();
      auto it = tuplets.find(owed.id);
      if (it == tuplets.end())
        continue;
      Tuplet& t = it->second;
      if (owed.index == 0)
        t.group = FreeStaffGroupId(StaffRecords::OfRow(score, 0).Block());
      if (t.group <= 0)
        continue;
      const int at = InsertBeamOrTupletRecord(score, 0, stemOffset, owed.index == 0 ? kKindTupl : kKindTuplCont,
                                              t.group, t.count, owed.index, 0);
      uint8_t* record = at >= 0 ? StaffRecords::OfRow(score, 0).At(at) : nullptr;
      if (!record)
        continue;
      HideRecord(record, t.hidden);
      if (owed.index == 0) {
        GroupHeadRecordView head(record);
        head.SetRatio(t.actual, t.normal);
        head.ClearTupletLayout();
        // A tuplet on a down stem stands below the notes.
        const uint8_t* stemRecord = edit_rows::At(score, 0, stemOffset);
        if (stemRecord && (stemRecord[chord::kStemFlags] & chord::kStemDown))
          record[kTupletPlacement] |= kTupletBelow;
      } else {
        GroupContRecordView cont(record);
        cont.SetRatio(t.actual, t.normal);
        cont.ClearTupletLayout();
      }
      made = true;
    }
    if (made)
      SolveMeasureAt(score, 0, stemOffset);
  };

  // No note or rest placed at the current slice yet; the head x of the
  // first one placed there.
  bool firstAtSlice = true;
  int16_t sliceHeadX = -1;
  auto flush = [&] {
    if (!chord.open || chord.heads.empty()) {
      chord = {};
      return;
    }
    const bool beamed = chord.beamLeft > 0 || chord.beamRight > 0;
    int shape = chord.shape == 0 || chord.shape > 4 ? 4 : chord.shape;
    const int value = std::min(9, shape + (beamed ? std::max(chord.beamLeft, chord.beamRight) : chord.flags));
    int flags = 0;
    if (beamed)
      flags = (chord.up ? chord::kStemUp : chord::kStemDown) | chord::kStemBeamed;
    else if (value > 2)
      flags = (chord.up ? chord::kStemUp : chord::kStemDown) | chord::kStemNotBeamed;
    const int beams = beamed ? (std::min(chord.beamRight, 15) | std::min(chord.beamLeft, 15) << 4) : 0;
    // A later chord at the same slice (a second voice) stands in the column
    // of the first whichever way its stem points.
    const int16_t x = !firstAtSlice && sliceHeadX >= 0 && !chord.grace
                          ? sliceHeadX
                          : int16_t(std::clamp(
                                pageX(chord.x) + (chord.placed && chord.up ? -1 : 1) *
                                                     (glyphWidth(NoteGlyphsFor(value, chord.grace).head) / 2),
                                0, 32767));
    const POINT16 head{x, stepY(chord.heads[0].step)};
    const int first = chord.grace ? InsertGraceNoteAtPoint(score, head, value, std::min(chord.dots, 3), flags, 1, beams)
                                  : InsertNoteAtPoint(score, head, value, std::min(chord.dots, 3), flags, 1, beams, 0);
    if (first < 0) {
      chord = {};
      return;
    }
    if (firstAtSlice && !chord.grace)
      sliceHeadX = x;
    firstAtSlice = false;
    const int stem = edit_rows::Position(score, 0).Stem();
    for (size_t k = 1; k < chord.heads.size(); ++k) EditChordAtPoint(score, POINT16{x, stepY(chord.heads[k].step)}, 0);
    const std::span<uint8_t> stream = edit_rows::Stream(score, 0);
    if (stem > 0 && size_t(stem) < stream.size()) {
      for (size_t note : chord::NoteOffsets(stream, size_t(stem)))
        for (const Head& head : chord.heads)
          if (128 + head.step == stream[note + chord::kNoteStep] && head.accidental)
            stream[note + chord::kNoteAccidental] =
                uint8_t((stream[note + chord::kNoteAccidental] & 0x03) | head.accidental);
      if (chord.voice >= 0 && chord.voice < 4 && !chord.grace)
        chord::ChangeStemVoice(CursorBlock(score, 0, kLevelStaff), stream.data() + stem, uint8_t(chord.voice));
      SetStemMarks(stream.data() + stem, chord.articulations, chord.ornaments, chord.tremolo);
      HideRecord(stream.data() + stem, chord.hidden);
      for (size_t note : chord::NoteOffsets(stream, size_t(stem)))
        HideRecord(stream.data() + note, chord.hidden);
      if (!chord.grace)
        InsertOwedTuplets(stem);
    }
    // Ties and slurs find the chord again by the middle of its box.
    int16_t middle = x;
    if (const uint8_t* record = edit_rows::At(score, 0, first)) {
      const Rect16 box = ConstRecordHeadView(record).Rect();
      middle = int16_t(rect.left + (box.left + box.right) / 2);
    }
    int ordinal = 0;
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    // Counted among the chords of its own kind: grace chords come in later.
    const uint32_t chordTag = chord.grace ? chord::kGrcnTag : chord::kVrteTag;
    for (int off = 0; off >= 0 && off < first; off = records.Next(off))
      if (const uint8_t* r = records.At(off); r && ConstRecordHeadView(r).Tag() == chordTag)
        ++ordinal;
    for (const Head& head : chord.heads)
      if (head.tie)
        m_ties.push_back({p, s, t, ordinal, 128 + head.step, head.tie - 2, chord.grace, head.tieHidden});
    const POINT16 centre{middle, stepY(chord.heads[0].step)};
    // The slurs' ends start from the stem: where the file placed it, else its
    // end away from the heads.
    Rect16 stemBox{};
    uint8_t stemFlags = chord.up ? chord::kStemUp : chord::kStemDown;
    if (stem > 0 && size_t(stem) + chord::kStemLength <= stream.size()) {
      stemBox = ConstRecordHeadView(stream.data() + stem).Rect();
      stemFlags = stream[size_t(stem) + chord::kStemFlags];
    }
    const bool stemUp = (stemFlags & chord::kStemUp) != 0;
    const POINT16 base =
        chord.placed ? POINT16{int16_t(std::clamp(scaler.ScaleX(chord.x), -32768, 32767)),
                               int16_t(std::clamp(scaler.ScaleY(chord.y), -32768, 32767))}
                     : POINT16{stemUp ? stemBox.right : stemBox.left, stemUp ? stemBox.top : stemBox.bottom};
    auto offsetBy = [&](POINT16 from, const std::pair<int, int>& by) {
      return POINT16{int16_t(std::clamp(from.x + scaler.ScaleX(by.first), -32768, 32767)),
                     int16_t(std::clamp(from.y + scaler.ScaleY(by.second), -32768, 32767))};
    };
    for (const ChordSlur& slur : chord.slurs) {
      const int id = slur.id;
      auto it = std::find_if(m_slurs.begin(), m_slurs.end(), [id](const SlurEntry& e) { return e.id == id; });
      if (it == m_slurs.end())
        it = m_slurs.insert(m_slurs.end(), SlurEntry{id});
      const POINT16 anchor = slur.anchor ? offsetBy(base, *slur.anchor) : POINT16{-1, -1};
      const POINT16 control = slur.anchor && slur.control ? offsetBy(anchor, *slur.control) : POINT16{-1, -1};
      if (slur.start) {
        it->start = centre;
        it->startAnchor = anchor;
        it->startControl = control;
        // An up stem's slur curves below the heads unless the file says.
        it->direction = slur.direction != 0 ? slur.direction : stemUp ? 1 : -1;
        it->hidden = slur.hidden;
      } else {
        it->end = centre;
        it->endAnchor = anchor;
        it->endControl = control;
      }
    }
    chord = {};
  };

  int measureX = 0, currentX = 0, currentY = 0;
  bool afterAccidental = false;
  // An ornament just read: an accidental anchored to it goes beside it.
  bool afterOrnament = false;
  // That ornament added a trill entry (the last one).
  bool trillAdded = false;
  // The last guitar grid of this staff: a chord symbol anchored to a grid
  // labels it.
  int lastGrid = -1;
  // Grace chords must stand before their chord, so they come in a second
  // walk when the first one met any.
  bool sawGrace = false;
  // A marking's page point: its placement, or the current x a quarter staff
  // above the staff.
  // A marking's page point: its placement from the time slice's point, or
  // without one the slice's x at unplacedY from the staff's top.
  auto markingPointOr = [&](bool placed, int px, int py, int unplacedY) {
    const int y = placed ? currentY + py : unplacedY;
    return POINT16{pageX(currentX + px), int16_t(std::clamp(rect.top + scaler.ScaleY(y), 0, 32767))};
  };
  auto markingPoint = [&](bool placed, int px, int py) { return markingPointOr(placed, px, py, -(niffHeight / 4)); };
  // Walks: the notes, the grace notes when the first walk met any, then the
  // markings, so that no marking ends a chord whose heads, accidentals, dots
  // and marks still follow it in the file.
  enum Walk { kNotesWalk, kGraceWalk, kMarkingsWalk };
  for (int pass = kNotesWalk; pass <= kMarkingsWalk; ++pass) {
  if (pass == kGraceWalk && !sawGrace)
    continue;
  measureX = currentX = currentY = 0;
  afterAccidental = afterOrnament = trillAdded = false;
  for (const NiffChunk& c : m_reader.StaffObjects(staff)) {
    int px = 0, py = 0;
    const bool placed = m_reader.GetPlacement(c, px, py);
    const bool marked = m_reader.FindTag(c, kTagMark).has_value();
    // A marking the file marks is hidden.
    auto hideIfMarked = [&](int offset) {
      if (marked)
        HideObject(offset);
    };
    const bool wasAccidental = afterAccidental, wasOrnament = afterOrnament, wasTrill = trillAdded;
    afterAccidental = afterOrnament = trillAdded = false;
    const int kind = NiffChunkIndex(c.id);
    // The grace walk reads time slices and what hangs on grace stems only.
    static constexpr int kGraceKinds[] = {kNiffTmsl, kNiffStem, kNiffNote, kNiffBeam, kNiffAcdl, kNiffPren,
                                          kNiffAugd, kNiffArtc, kNiffOrnm, kNiffTmlo, kNiffSlur, kNiffTie};
    if (pass == kGraceWalk && std::find(std::begin(kGraceKinds), std::end(kGraceKinds), kind) == std::end(kGraceKinds))
      continue;
    if (kind != kNiffTmsl && IsStaffMarking(m_reader, c, kind) != (pass == kMarkingsWalk))
      continue;
    switch (kind) {
      case kNiffTmsl:
        flush();
        firstAtSlice = true;
        sliceHeadX = -1;
        if (m_reader.U8(c, 0) == 1) {
          measureX += px;
          currentX = measureX;
        } else {
          currentX = measureX + px;
        }
        currentY = py;
        break;
      case kNiffClef: {
        int x = currentX + px;
        if (!placed)
          x = currentX != 0 ? currentX - niffHeight / 2 : niffHeight / 2;
        const int shape = m_reader.U8(c, 0).value_or(0), octave = m_reader.U8(c, 2).value_or(0);
        const int step = m_reader.I8(c, 1).value_or(0);
        int value = 0;
        // The staff step (half spaces up from the bottom line) places a G
        // clef on the first line, an F clef on the third or fifth and a C
        // clef on any line.
        if (shape == 1)
          value = octave == 1 ? 6 : octave == 2 ? 7 : step == 0 ? 13 : 1;
        else if (shape == 2)
          value = octave == 1 ? 8 : octave == 2 ? 9 : step == 4 ? 14 : step == 8 ? 15 : 2;
        else if (shape == 3)
          value = step == 0 ? 11 : step == 2 ? 3 : step == 4 ? 4 : step == 8 ? 12 : 5;
        if (value == 0)
          break;  // percussion and tablature clefs have no clef code here
        const int staffX = std::max(0, scaler.ScaleX(x));
        const int offset = SetObjectValueAtX(score, 0, staffX, value);
        if (offset < 0)
          break;
        m_editor.RelayoutClef(offset, staffX, 0);
        if (marked)
          HideRecord(edit_rows::At(score, 0, offset), true);
        // The file's point is the clef's middle.
        if (const uint8_t* record = edit_rows::At(score, 0, offset)) {
          const Rect16 box = ConstRecordHeadView(record).Rect();
          const int left = staffX - (box.right - box.left) / 2;
          if (left > 0)
            m_editor.RelayoutClef(offset, left, 0);
        }
        break;
      }
      case kNiffKeys: {
        const int x = currentX + (placed ? px : niffHeight / 2);
        const int code = m_reader.I8(c, 0).value_or(-1);
        if (code < 0)
          break;
        const int staffX = std::max(0, scaler.ScaleX(x));
        const int offset = code <= 7 ? InsertKeySignatureAtX(score, 0, staffX, 16, code)
                                     : InsertKeySignatureAtX(score, 0, staffX, 1, std::min(code - 7, 7));
        if (offset >= 0 && marked)
          HideRecord(edit_rows::At(score, 0, offset), true);
        break;
      }
      case kNiffTime: {
        if (!lastStaff)
          break;
        const int x = currentX + (placed ? px : niffHeight / 2);
        const int top = m_reader.U8(c, 0).value_or(4), bottom = m_reader.U8(c, 1).value_or(4);
        const POINT16 point{pageX(x), rect.top};
        const int offset = top == 255   ? InsertTimeSignatureColumn(score, point, 0, 4, 0)
                           : top == 254 ? InsertTimeSignatureColumn(score, point, 0, 2, 0)
                                        : InsertTimeSignatureColumn(score, point, top, bottom, 0);
        if (offset >= 0 && marked)
          HideRecord(edit_rows::At(score, 0, offset), true);
        break;
      }
      case kNiffStem: {
        flush();
        const bool grace = m_reader.FindTag(c, kTagGrace).has_value();
        sawGrace = sawGrace || grace;
        if (grace != (pass == 1))
          break;  // its notes are read in the other walk
        chord.open = true;
        chord.grace = grace;
        chord.x = currentX + px;
        chord.y = currentY + py;
        chord.placed = placed;
        chord.hidden = marked;
        const auto direction = m_reader.FindTag(c, kTagDirection);
        // Without a direction the first chord at a slice points up and a
        // second voice there points down.
        chord.up = direction ? direction->U8(1) == 1 : firstAtSlice;
        const auto flags = m_reader.FindTag(c, kTagFlags);
        chord.flags = flags ? flags->U8(0).value_or(0) : 0;
        chord.voice = VoiceOf(m_reader, c);
        break;
      }
      case kNiffNote:
        if (!chord.open)
          break;
        if (chord.heads.empty())
          chord.shape = m_reader.U8(c, 0).value_or(4);
        if (chord.heads.size() < size_t(kMaxStemHeads))
          chord.heads.push_back({m_reader.I8(c, 1).value_or(0)});
        break;
      case kNiffBeam:
        if (chord.open && !marked) {
          chord.beamLeft = m_reader.U8(c, 0).value_or(0);
          chord.beamRight = m_reader.U8(c, 1).value_or(0);
        }
        break;
      case kNiffAcdl:
        if (const auto anchor = m_reader.FindTag(c, kTagAnchor)) {
          // An accidental anchored to the trill just read picks its sign.
          if (wasOrnament && wasTrill && AnchorKind(m_reader, c) == "ornm") {
            const int shape = m_reader.U8(c, 0).value_or(0);
            m_trills.back().glyph = shape == 2 ? 4 : shape == 3 ? 6 : shape == 4 ? 2 : 1;
            break;
          }
          // An accidental anchored to the ornament just read.
          if (wasOrnament && !chord.ornaments.empty() && anchor->data.size() >= 4 &&
              std::string_view(reinterpret_cast<const char*>(anchor->data.data()), 4) == "ornm")
            chord.ornaments.back().accidental = m_reader.U8(c, 0).value_or(0);
          break;
        }
        if (chord.open && !chord.heads.empty() && !marked) {
          chord.heads.back().accidental = AccidentalCode(m_reader.U8(c, 0).value_or(0));
          afterAccidental = true;
        }
        break;
      case kNiffPren:
        if (wasAccidental && chord.open && !chord.heads.empty() && m_reader.U8(c, 0) == 7)
          chord.heads.back().accidental |= 0x04;
        break;
      case kNiffAugd:
        if (chord.open && !marked && chord.heads.size() < 2)
          ++chord.dots;
        break;
      case kNiffTie:
        if (chord.open && !chord.heads.empty() && m_reader.FindTag(c, kTagSpanStart)) {
          const auto direction = m_reader.FindTag(c, kTagTieDirection);
          chord.heads.back().tie = (direction ? (direction->U8(0) == 1 ? -1 : 1) : 0) + 2;
          chord.heads.back().tieHidden = marked;
        }
        break;
      case kNiffSlur:
        if (const auto id = m_reader.FindTag(c, kTagId); id && id->I16() && chord.open) {
          ChordSlur slur;
          slur.id = *id->I16();
          slur.start = m_reader.FindTag(c, kTagSpanStart).has_value();
          slur.hidden = marked;
          if (const auto direction = m_reader.FindTag(c, kTagTieDirection))
            slur.direction = direction->U8(0) == 1 ? -1 : 1;
          if (placed)
            slur.anchor = std::pair{px, py};
          const auto control = m_reader.FindTag(c, slur.start ? kTagStartControl : kTagEndControl);
          if (control && control->I16(1))
            slur.control = std::pair{int(*control->I16(0)), int(*control->I16(1))};
          chord.slurs.push_back(slur);
        }
        break;
      case kNiffRest: {
        const int shape = m_reader.U8(c, 0).value_or(0);
        if (pass == kMarkingsWalk) {
          hideIfMarked(PlaceStaffMark(16551, markingPoint(true, px, py), true));  // a breath mark
          break;
        }
        // Shape 12 rests for the measures tag 35 counts (one without it).
        const auto measures = m_reader.FindTag(c, kTagMultiRest);
        const int code = shape == 12 ? 128 + std::clamp<int>(measures ? measures->U8(1).value_or(1) : 1, 1, 127) : shape;
        if (code < 1 || (code > 9 && code < 128))
          break;
        flush();
        // A placed rest is centred on its point; one without a placement
        // starts at the slice. A second rest at a slice stands in its column.
        const int halfWidth = glyphWidth(RestGlyphFor(code)) / 2;
        const int x = pageX(currentX + px) + (placed ? 0 : halfWidth);
        const POINT16 point{int16_t(!firstAtSlice && sliceHeadX >= 0 ? sliceHeadX : std::clamp(x, 0, 32767)),
                            stepY(m_reader.I8(c, 1).value_or(4))};
        const int made = InsertNoteAtPoint(score, point, code, code >= 128 ? halfWidth : 0, 0, 0, 0, 0);
        if (made >= 0) {
          if (firstAtSlice)
            sliceHeadX = point.x;
          firstAtSlice = false;
          const int stem = edit_rows::Position(score, 0).Stem();
          if (stem > 0)
            HideRecord(edit_rows::At(score, 0, stem), marked);
        }
        if (made >= 0 && code < 128) {
          const int voice = VoiceOf(m_reader, c);
          const int stem = edit_rows::Position(score, 0).Stem();
          if (voice < 4 && stem > 0)
            if (uint8_t* record = edit_rows::At(score, 0, stem))
              chord::ChangeStemVoice(CursorBlock(score, 0, kLevelStaff), record, uint8_t(voice));
        }
        break;
      }
      case kNiffArtc:
        if (AnchorKind(m_reader, c) == "tmsl") {
          // Up and down bows stand on their own.
          const int shape = m_reader.I16(c, 0).value_or(0);
          if (placed && (shape == 5 || shape == 6))
            hideIfMarked(PlaceStaffMark(shape == 5 ? 16550 : 16549, markingPoint(true, px, py), true));
        } else if (chord.open && !marked)
          chord.articulations.push_back({m_reader.I16(c, 0).value_or(0), PlacementOf(m_reader, c)});
        break;
      case kNiffTmlo:
        if (chord.open && !marked)
          chord.tremolo = m_reader.U8(c, 0).value_or(0);
        break;
      case kNiffTupl: {
        if (pass == 1)
          break;
        const auto id = m_reader.FindTag(c, kTagId), start = m_reader.FindTag(c, kTagSpanStart);
        const auto numbers = m_reader.FindTag(c, kTagTuplet);
        const int key = id && id->I16() ? *id->I16() : anonymousTuplet--;
        if (numbers && (start || !id)) {
          Tuplet t;
          t.actual = numbers->U8(1).value_or(3);
          t.normal = numbers->U8(5).value_or(2);
          if (t.actual == 0 || t.normal == 0)
            break;  // no ratio to play
          t.count = start ? std::max<int>(1, start->U8(1).value_or(1)) : 1;
          t.hidden = marked;
          tuplets[key] = t;
          owedTuplets.push_back({key, 0});
        } else if (id && !start) {
          auto it = tuplets.find(key);
          if (it == tuplets.end() || it->second.seen + 1 >= it->second.count)
            break;
          owedTuplets.push_back({key, ++it->second.seen});
        }
        break;
      }
      case kNiffRept: {
        const int value = RepeatSignValue(m_reader.I16(c, 0).value_or(0));
        if (value == 0)
          break;
        const int y = placed ? currentY + py : -(niffHeight / 2);
        const POINT16 point{pageX(currentX + px), int16_t(std::clamp(rect.top + scaler.ScaleY(y), 0, 32767))};
        const int offset = InsertRepeatMarkAtX(score, point, value);
        // Centred on the file's point.
        if (uint8_t* record = offset >= 0 ? edit_rows::At(score, 0, offset) : nullptr) {
          const int entry = g_RepeatMarkCatalogue.FindTag("repe", value);
          const int width = entry >= 0 ? glyphs.GlyphWidth(g_RepeatMarkCatalogue.GetEntry(entry)->code) : 0;
          Rect16 box = ConstRecordHeadView(record).Rect();
          box.Offset(int16_t(std::clamp(point.x - rect.left - width / 2 - box.left, -32768, 32767)), 0);
          RecordHeadView(record).SetRect(box);
        }
        if (offset >= 0)
          m_editor.RelayoutRepeatMark(offset);
        hideIfMarked(offset);
        break;
      }
      case kNiffOrnm: {
        const int shape = m_reader.I16(c, 0).value_or(0);
        if (shape == 1 || shape == 2 || shape == 5) {
          if (chord.open && !marked) {
            chord.ornaments.push_back({shape, PlacementOf(m_reader, c)});
            afterOrnament = true;
          }
          break;
        }
        if ((shape != 7 && shape != 10) || pass == 1)
          break;
        // A trill sign or line at the stem, above or below the staff as the
        // file places it; without a placement it stands on the heads' side.
        const int16_t x = pageX(chord.open ? chord.x : currentX + px);
        const int placement = PlacementOf(m_reader, c);
        const bool below = placement == 2 || (placement == 0 && chord.open && chord.up);
        const POINT16 at{x, int16_t(below ? rect.bottom + h / 4 : rect.top - h / 4)};
        const size_t trillsBefore = m_trills.size();
        const auto id = m_reader.FindTag(c, kTagId);
        const int idValue = id && id->I16() ? *id->I16() : -1;
        const auto width = m_reader.FindTag(c, kTagWidth);
        if (m_reader.FindTag(c, kTagSpanStart)) {
          if (width && width->I16()) {
            // The width is in NIFF units like every other length: scaled.
            const int16_t end = int16_t(std::clamp(x + scaler.ScaleX(*width->I16()), 0, 32767));
            m_trills.push_back({at, POINT16{end, int16_t(at.y + 1)}, 1, -1, marked});
          } else if (idValue >= 0) {
            m_trills.push_back({at, POINT16{-1, at.y}, 1, idValue, marked});
          }
        } else if (idValue >= 0) {
          auto it = std::find_if(m_trills.begin(), m_trills.end(), [&](const TrillEntry& e) { return e.id == idValue; });
          if (it != m_trills.end())
            m_trills.push_back({it->start, POINT16{x, int16_t(it->start.y + 1)}, 1, idValue, it->hidden});
        } else {
          m_trills.push_back({at, at, 1, -1, marked});
        }
        trillAdded = m_trills.size() > trillsBefore;
        afterOrnament = true;
        break;
      }
      case kNiffHrpn: {
        // A crescendo (kind 1) or diminuendo from the placement over its
        // width and height, both NIFF lengths.
        const auto width = m_reader.FindTag(c, kTagWidth), height = m_reader.FindTag(c, kTagHeight);
        if (!placed || !width || !width->I16() || !height || !height->I16())
          break;
        const int x = currentX + px, y = currentY + py;
        auto toPage = [&](int nx, int ny) {
          return POINT16{pageX(nx), int16_t(std::clamp(rect.top + scaler.ScaleY(ny), 0, 32767))};
        };
        const POINT16 a = toPage(x, y), b = toPage(x + *width->I16(), y + *height->I16());
        const int made = InsertMarkingAtPoint(&m_editor, POINT16{std::min(a.x, b.x), std::min(a.y, b.y)},
                                              POINT16{std::max(a.x, b.x), std::max(a.y, b.y)}, kMarkingHairpin,
                                              m_reader.U8(c, 0) == 1 ? 2 : 1);
        if (made != -1) {
          m_editor.RelayoutHairpin(made);
          hideIfMarked(made & 0xFFFF);
        }
        break;
      }
      case kNiffTmpo: {
        // A tempo word; a metronome mark gives the score its tempo when it
        // has none yet, and is placed as a tempo marking after that.
        const POINT16 point = markingPoint(placed, px, py);
        if (const int text = m_reader.StringRef(c, 0).value_or(-1); text >= 0) {
          const std::string tempoText = m_reader.GetString(text);
          if (const int code = TempoWordCode(tempoText)) {
            const int glyph = words::TempoWordCode(code);
            const POINT16 centre = glyphCentre(point, glyph);
            const int offset = InsertTempoMarkAtX(score, centre, code);
            if (offset >= 0) {
              centreRecordOn(offset, centre, glyph);
              m_editor.RelayoutTempoWord(offset);
            }
            hideIfMarked(offset);
          } else if (const auto [tag, value] = SpanWord(tempoText); tag != 0) {
            hideIfMarked(AddSpanMark(tag, value, RECT{point.x, point.y - h / 2, point.x + h, point.y}));
          }
          break;
        }
        const int ref = m_reader.StringRefSize();
        const int numerator = m_reader.I16(c, ref).value_or(0), denominator = m_reader.I16(c, ref + 2).value_or(0);
        int bpm = m_reader.I16(c, ref + 4).value_or(0);
        if (bpm < 20 || bpm > 300)
          bpm = 0;
        int beat = 0;
        if (numerator == 1)
          beat = denominator == 8 ? 5 : denominator == 4 ? 4 : denominator == 2 ? 3 : 0;
        else if (numerator == 3 && denominator == 8)
          beat = 260;
        if (!bpm || !beat)
          break;
        if (ConstScoreView(score).Tempo() <= 0) {
          ScoreView(score).SetTempo(int16_t(bpm));
          ScoreView(score).SetTempoBeat(int16_t(beat));
          break;
        }
        CTemkObj mark(&m_editor, 0, 0);
        const int offset = mark.Create(RECT{point.x, point.y, point.x, point.y}, beat, bpm);
        if (offset >= 0) {
          ObjectServices().RelayoutTempoMarking(m_editor, 0, offset, point.x - rect.left);
          // Its bottom at the file's point, its height kept.
          if (uint8_t* record = edit_rows::At(score, 0, offset)) {
            Rect16 box = ConstRecordHeadView(record).Rect();
            box.Offset(0, int16_t(std::clamp(point.y - rect.top - box.bottom, -32768, 32767)));
            RecordHeadView(record).SetRect(box);
          }
        }
        hideIfMarked(offset);
        break;
      }
      case kNiffGtgr: {
        const int offset = InsertGuitarChordAt(markingPoint(placed, px, py));
        uint8_t* chord = GuitarChordBytes(offset);
        if (!chord)
          break;
        const int lines = std::min<int>(m_reader.U8(c, 0).value_or(0), 15);
        const int strings = std::min<int>(m_reader.U8(c, 1).value_or(0), 15);
        const std::string text = m_reader.GetString(m_reader.StringRef(c, 2).value_or(-1));
        const guitar_chord::ChordView view(chord);
        view.SetGrid(uint8_t(lines | strings << 4));
        view.SetPositionByte(0);
        for (int i = 0; i < strings && i < int(text.size()); ++i)
          if (const uint8_t entry = GuitarGridEntry(text[size_t(i)]))
            view.SetStringEntry(i, entry);
        lastGrid = offset;
        hideIfMarked(offset);
        break;
      }
      case kNiffChrd: {
        const auto anchor = m_reader.FindTag(c, kTagAnchor);
        const std::string_view kind =
            anchor && anchor->data.size() >= 4 ? std::string_view(reinterpret_cast<const char*>(anchor->data.data()), 4)
                                               : std::string_view();
        int offset = -1;
        if (kind == "gtgr") {
          offset = lastGrid;
        } else if (kind == "tmsl") {
          offset = InsertGuitarChordAt(markingPoint(placed, px, py));
          hideIfMarked(offset);
        }
        if (uint8_t* chord = GuitarChordBytes(offset)) {
          CChordSymbolParser label;
          label.Parse(m_reader.GetString(m_reader.StringRef(c, 0).value_or(-1)));
          guitar_chord::SetLabel(chord, label.m_root, label.m_bass, label.m_tonality, label.m_extension,
                                 label.m_augmentation);
        }
        break;
      }
      case kNiffFing: {
        const int finger = m_reader.U8(c, 0).value_or(0);
        if (placed && AnchorKind(m_reader, c) == "tmsl" && finger >= 1 && finger <= 10)
          hideIfMarked(PlaceStaffMark(16535 + finger, markingPoint(true, px, py), false));
        break;
      }
      case kNiffOctv: {
        // An octave line over its width, half a staff high, ending at its
        // placement's height.
        const int octaves = m_reader.U8(c, 0).value_or(0);
        const auto width = m_reader.FindTag(c, kTagWidth);
        if (!placed || octaves == 0 || !width || !width->I16())
          break;
        const POINT16 a = markingPoint(true, px, py - niffHeight / 2), b = markingPoint(true, px + *width->I16(), py);
        hideIfMarked(AddSpanMark(
            kv::FourCC("all8"), m_reader.U8(c, 1) == 1 ? 0x1000 : 0x2000,
            RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}));
        break;
      }
      case kNiffPdlp: {
        const int shape = m_reader.U8(c, 0).value_or(0);
        const POINT16 point = markingPointOr(placed, px, py, -(niffHeight / 2));
        if (shape == 1 || shape == 2) {
          hideIfMarked(PlaceStaffMark(shape == 1 ? 16532 : 16533, point, false));
          break;
        }
        const auto id = m_reader.FindTag(c, kTagId);
        const int kind = shape == 4 || shape == 5 || shape == 8 ? kPedalSplitStyle : shape == 6 || shape == 7 ? 32 : 0;
        if (!id || !id->I16() || kind == 0)
          break;
        const auto height = m_reader.FindTag(c, kTagHeight);
        const int lineHeight = height && height->I16() && *height->I16() > 0 ? std::max(1, scaler.ScaleY(*height->I16()) -
                                                                                              scaler.ScaleY(0))
                                                                             : h / 2;
        if (m_reader.FindTag(c, kTagSpanStart)) {
          PedalLine& line = pedals[*id->I16()];
          if (line.points.empty()) {
            line.kind = kind;
            line.height = lineHeight;
            line.hidden = marked;
          }
          line.points.push_back(point);
        } else if (auto it = pedals.find(*id->I16()); it != pedals.end()) {
          it->second.points.push_back(point);
        }
        break;
      }
      case kNiffDynm: {
        const int code = m_reader.U8(c, 0).value_or(0);
        if (code == 12 || code == 13) {
          // Sforzando lines.
          const POINT16 at = markingPoint(placed, px, py);
          hideIfMarked(AddSpanMark(kv::FourCC("sfzd"), code - 11, RECT{at.x, at.y - h / 2, at.x + h, at.y}));
          break;
        }
        const int value = DynamicValue(code);
        if (value == 0)
          break;
        const int x = currentX + px;
        const int y = placed ? currentY + py : -(niffHeight / 4);
        const int glyph = words::DynamicsCode(value).value_or(-1);
        const POINT16 point =
            glyphCentre(POINT16{pageX(x), int16_t(std::clamp(rect.top + scaler.ScaleY(y), 0, 32767))}, glyph);
        const int offset = InsertDynamicsAtX(score, point, value);
        if (offset >= 0) {
          centreRecordOn(offset, point, glyph);
          m_editor.RelayoutDynamicsMark(offset);
        }
        hideIfMarked(offset);
        break;
      }
      default:
        break;
    }
  }
  flush();
  }
  // A pedal line from its first to its last point; a split line takes a
  // change notch at each point between.
  for (const auto& entry : pedals) {
    const PedalLine& line = entry.second;
    if (line.points.size() < 2)
      continue;
    const POINT16 first = line.points.front(), last = line.points.back();
    CPeddGroup group(&m_editor, 0);
    const int made =
        group.Create(RECT{first.x, first.y - line.height, std::max(last.x, first.x), first.y}, line.kind);
    if (made < 0)
      continue;
    if (line.kind == kPedalSplitStyle)
      for (size_t i = 1; i + 1 < line.points.size(); ++i) {
        CPeddGroup split(&m_editor, 0);
        split.SplitAt(POINT16{line.points[i].x, int16_t(first.y - line.height / 2)});
      }
    if (line.hidden)
      HideObject(made);
  }
  CreateSlurs();
  CreateTrills();
}

int CNiffImporter::PlaceStaffMark(int toolId, POINT16 at, bool centred)
{
  const int index = g_StaffMarkCatalogue.FindTool(toolId);
  const SymbolCatalogueEntry* entry = index >= 0 ? g_StaffMarkCatalogue.GetEntry(index) : nullptr;
  if (!entry)
    return -1;
  const uint32_t tag = kv::LoadU32LE(entry->tag, 0);
  CKindObj mark(tag, &m_editor, 0, 0);
  const int offset = mark.Create(RECT{at.x, at.y, at.x, at.y}, entry->subtype);
  if (offset < 0)
    return offset;
  ObjectServices().RelayoutStaffMark(m_editor, 0, tag, offset);
  // A centred mark has its point in the middle (by its height, both ways);
  // the others stand on it with their left edge there.
  CStaffDrawContext ctx;
  ctx.Init(m_editor, 0, nullptr);
  const kv::Size size = CGlyphPainter(ctx).GlyphSize(entry->code);
  if (uint8_t* record = edit_rows::At(m_score, 0, offset); record && size.cx > 0 && size.cy > 0) {
    const int left = centred ? at.x - size.cy / 2 : at.x;
    const int top = centred ? at.y - size.cy / 2 : at.y - size.cy;
    SetRecordRect(record, RECT{left, top, left + size.cx, top + size.cy}, ctx.m_nStaffX, ctx.m_nStaffY,
                  size.cx / 2);
  }
  return offset;
}

int CNiffImporter::AddSpanMark(uint32_t tag, int value, const RECT& area)
{
  CSpanGroup group(&m_editor, 0);
  return group.Create(tag, value, &area);
}

int CNiffImporter::InsertGuitarChordAt(POINT16 at)
{
  CScoreObj object(&m_editor, 0, 0);
  const int offset = object.InsertAt(RECT{at.x, at.y, at.x, at.y}, kGuchTag, CGuchObj::kSize);
  if (offset < 0 || !GuitarChordBytes(offset))
    return -1;
  // The box starts at the file's point (not three spaces left of it, as a
  // click of the palette's tool places it).
  const Rect16 staff = edit_rows::StaffRect(m_score, 0);
  m_editor.RelayoutGuitarChord(0, offset, at.x - staff.left, true);
  // The box keeps its height with its bottom at the point.
  const RecordHeadView head(edit_rows::At(m_score, 0, offset));
  Rect16 r = head.Rect();
  const int bottom = at.y - staff.top;
  r.top = int16_t(std::clamp(bottom - (r.bottom - r.top), -32768, 32767));
  r.bottom = int16_t(std::clamp(bottom, -32768, 32767));
  head.SetRect(r);
  return offset;
}

uint8_t* CNiffImporter::GuitarChordBytes(int offset)
{
  uint8_t* record = offset >= 0 ? edit_rows::At(m_score, 0, offset) : nullptr;
  return record && ConstRecordHeadView(record).Tag() == kGuchTag && record[ConstRecordHeadView::kLength] == CGuchObj::kSize
             ? record + CGuchObj::kChordAt
             : nullptr;
}

void CNiffImporter::CreateSlurs()
{
  ScoreBuffer* score = m_score;
  const Rect16 staff = edit_rows::StaffRect(score, 0);
  for (const SlurEntry& e : m_slurs) {
    if (e.start.x < 0 || e.end.x < 0)
      continue;
    // The slur spans the chords at its two ends, selected for the edit.
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    std::vector<uint8_t*> selected;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      uint8_t* record = edit_rows::At(score, 0, off);
      if (!record || !edit_rows::IsChord(record))
        continue;
      const Rect16 r = ConstRecordHeadView(record).Rect();
      for (const POINT16 p : {e.start, e.end})
        if (p.x - staff.left >= r.left - 2 && p.x - staff.left <= r.right + 2) {
          record[RecordHeadView::kFlags] |= 1;
          selected.push_back(record);
          break;
        }
    }
    const POINT16 a{std::min(e.start.x, e.end.x), std::min(e.start.y, e.end.y)};
    const POINT16 b{std::max(e.start.x, e.end.x), std::max(e.start.y, e.end.y)};
    const int made = InsertMarkingAtPoint(&m_editor, a, b, kMarkingSlur, 0);
    for (int off = 0; off >= 0; off = StaffRecords::OfRow(score, 0).Next(off))
      if (uint8_t* record = edit_rows::At(score, 0, off); record && edit_rows::IsChord(record))
        record[RecordHeadView::kFlags] &= uint8_t(~1);
    if (made == -1)
      continue;
    // The curve takes the file's ends and control points where it gives
    // both, else it arches over the chords it joins.
    const int slur = made & 0xFFFF, end = int(uint32_t(made) >> 16);
    auto given = [](POINT16 p) { return p.x >= 0; };
    const bool anchored = given(e.startAnchor) && given(e.endAnchor);
    const std::array<kv::Point, 2> ends{kv::Point{e.startAnchor.x, e.startAnchor.y},
                                        kv::Point{e.endAnchor.x, e.endAnchor.y}};
    const std::array<kv::Point, 2> controls{kv::Point{e.startControl.x, e.startControl.y},
                                            kv::Point{e.endControl.x, e.endControl.y}};
    CStaffDrawContext ctx;
    ctx.Init(m_editor, 0, nullptr);
    if (ShapeSlurRecords(edit_rows::Stream(score, 0), slur, end, e.direction, anchored ? &ends : nullptr, ctx,
                         anchored && given(e.startControl) && given(e.endControl) ? &controls : nullptr) < 0)
      RemoveMarkingAtPoint(score, RECT{-1, -1, -1, slur}, kMarkingSlur, 0);
    else if (e.hidden)
      HideObject(slur);
  }
  m_slurs.clear();
}

void CNiffImporter::CreateTrills()
{
  for (const TrillEntry& e : m_trills) {
    if (e.start.x < 0 || e.end.x < 0)
      continue;
    const POINT16 a{std::min(e.start.x, e.end.x), std::min(e.start.y, e.end.y)};
    const POINT16 b{std::max(e.start.x, e.end.x), std::max(e.start.y, e.end.y)};
    const int made = InsertMarkingAtPoint(&m_editor, a, b, kMarkingTrill, e.glyph);
    if (made == -1)
      continue;
    m_editor.RelayoutTrill(made);
    // From its start point, moved off the staff: a quarter of the staff's
    // height above it when it lies in the upper half, below it otherwise.
    const StaffRecords records = StaffRecords::OfRow(m_score, 0);
    uint8_t* trill = records.At(made & 0xFFFF);
    uint8_t* partner = records.At(int(uint32_t(made) >> 16));
    if (!trill)
      continue;
    const Rect16 staff = edit_rows::StaffRect(m_score, 0);
    const int h = staff.bottom - staff.top;
    Rect16 r = ConstRecordHeadView(trill).Rect();
    const int dx = e.start.x - staff.left - r.left, dy0 = e.start.y - staff.top - r.top;
    r.Offset(int16_t(std::clamp(dx, -32768, 32767)), int16_t(std::clamp(dy0, -32768, 32767)));
    int dy = 0;
    if (r.top + r.bottom <= h)
      dy = std::min(0, -h / 4 - r.bottom);
    else
      dy = std::max(0, h + h / 4 - r.top);
    r.Offset(0, int16_t(dy));
    RecordHeadView(trill).SetRect(r);
    if (partner)
      RecordHeadView(partner).SetRect(r);
    if (e.hidden)
      HideObject(made & 0xFFFF);
  }
  m_trills.clear();
}

void CNiffImporter::HideObject(int offset)
{
  if (offset >= 0)
    m_editor.SetObjectHidden(0, offset, 1);
}

void CNiffImporter::CreateTies()
{
  ScoreBuffer* score = m_score;
  const int part = GetPartIndex(score, 0);
  for (const TieEntry& e : m_ties) {
    SeekPart(score, 0, part);
    if (SeekPage(score, 0, e.page) != kLevelPage || SeekSystem(score, 0, e.system) != kLevelSystem ||
        SeekStaff(score, 0, e.staff) != kLevelStaff)
      continue;
    // The head of the step on the chord of that place in the staff.
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    const std::span<uint8_t> stream = edit_rows::Stream(score, 0);
    int note = -1, ordinal = 0;
    for (int off = 0; off >= 0 && note < 0; off = records.Next(off)) {
      const uint8_t* r = records.At(off);
      if (!r || ConstRecordHeadView(r).Tag() != (e.grace ? chord::kGrcnTag : chord::kVrteTag) || ordinal++ != e.chord)
        continue;
      for (size_t stem : chord::StemOffsets(stream, size_t(off)))
        for (size_t head : chord::NoteOffsets(stream, stem))
          if (stream[head + chord::kNoteStep] == e.step && note < 0)
            note = int(head);
      break;
    }
    if (note < 0)
      continue;
    CChordContext from(&m_editor, 0, note);
    CChordContext to;
    int16_t out[3] = {-1, -1, -1};
    if (CreateTie(m_editor, from, to, e.direction, out) && e.hidden && out[0] >= 0)
      HideObject(out[0]);
  }
  m_ties.clear();
}
