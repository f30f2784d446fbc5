// CNiffImporter: one NIFF file into the empty score of a new document. It
// loads the file (niff_reader.h), refuses structures the score model cannot
// hold, makes the instruments, titles and text styles, builds pages, systems
// and staves with the file's geometry scaled to the page resolution, then
// each system's barlines and each staff's signatures, chords, rests, ties,
// slurs, trill lines and dynamics through the store's point edits.
//
// Coordinates: NIFF units are scaled per page by a ratio that brings the
// resolution to 300 dpi when it lies outside 300..400; inside a staff,
// object positions map from the NIFF staff rectangle to the score staff
// rectangle (NiffScaler). Reads the loaded file; writes one new part of the
// editor's score, its instrument table, titles and text styles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "niff/niff_reader.h"
#include "score/rect16.h"

class CScoreEditor;
class ScoreHeaderBuffer;
struct ScoreBuffer;

/// Maps NIFF staff coordinates into score staff coordinates.
struct NiffScaler {
  int niffWidth = 0, niffHeight = 0, scoreWidth = 0, scoreHeight = 0;

  NiffScaler() = default;
  NiffScaler(const NiffRect& niff, const Rect16& score);
  int ScaleX(int x) const;
  int ScaleY(int y) const;
};

/// The page ratio {numerator, denominator} and resolution for the file's
/// units (code 1 per inch, 2 per centimetre, 3 per point; 0 keeps
/// inherited).
struct NiffPageScale {
  int resolution = 300;
  int numerator = 1, denominator = 1;

  static NiffPageScale ForUnits(int code, int value, int inherited);
  /// value x numerator / denominator, rounded.
  int64_t Scale(int64_t value) const;
};

/// The barline code of a stroke pattern (1 dots before, 2/4 first stroke
/// thin/thick, 8/16 second, 32/64 third, 128 dots after).
int NiffBarlineCode(int pattern);

class CNiffImporter {
 public:
  CNiffImporter(ScoreHeaderBuffer* header, CScoreEditor& editor);

  /// Reads the file into the editor's score; 1 when a score was built, 0
  /// after a message. Fills summary after a successful build when given.
  int Import(const std::string& path, NIFFINFO* summary);
  /// The same for a file the reader has loaded already.
  int ImportLoaded();
  CNiffReader& Reader() { return m_reader; }

  /// 1 when the pages, systems, staves and staff lines fit the score model
  /// and every scaled page, system and staff fits 16-bit coordinates;
  /// otherwise 0 after the message.
  int Validate();

 private:
  struct TieEntry {
    int page = 0, system = 0, staff = 0;
    int chord = 0;  // the chord's place among the staff's chords of its kind
    int step = 0;   // of the tied head, 128 the bottom line
    int direction = 0;
    bool grace = false;  // counted among the grace chords
    bool hidden = false;
  };
  struct SlurEntry {
    int id = 0;
    POINT16 start{-1, -1}, end{-1, -1};  // stem centres, page coordinates
    // The file's ends and control points, staff relative; x -1 when not given.
    POINT16 startAnchor{-1, -1}, startControl{-1, -1}, endControl{-1, -1}, endAnchor{-1, -1};
    int direction = -1;  // 1 below, -1 above
    bool hidden = false;
  };
  struct TrillEntry {
    POINT16 start{}, end{};
    int glyph = 1;
    int id = -1;
    bool hidden = false;
  };

  void ImportParts();
  /// Each distinct font of the file becomes a text style of the score.
  void ImportFonts();
  int BuildScore();
  int BuildPage(int page);
  /// Lays the current page's systems and staves out from their staff lists
  /// and staff types, downwards from the first system's top, as the editor
  /// lays pages out; the page grows to hold them. Reads the staff lists, the
  /// staff types and the page descriptor; writes the system and staff
  /// rectangles and the page height.
  void LayoutPageOrigins();
  /// The part's staff table: one entry per slot the systems show.
  void SetupPart();
  /// The file's staff groupings and the staves its barlines join, on the
  /// part's staff table and from there on every system.
  void ApplyGroupings();
  int BuildSystemBarlines(int page, int system);
  /// Where the file puts events at the very start of their measure, its
  /// barlines sit on the first note: moves every barline but the system's
  /// last midway between the last note or rest before it (any staff) and the
  /// measure start. `xs` are NIFF x offsets from the first staff's left.
  void CenterBarlines(int page, int system, std::vector<int>& xs) const;
  void ConvertStaff(int page, int system, int staff);
  void CreateSlurs();
  /// A "guch" record with no label or diagram whose box ends at the page
  /// point's height; its offset in row 0's staff, or -1.
  int InsertGuitarChordAt(POINT16 at);
  /// A staff mark (pedal sign, fingering, bowing, breath mark) of the palette
  /// tool at the page point, centred on it or standing on it; its offset in
  /// row 0's staff, or -1.
  int PlaceStaffMark(int toolId, POINT16 at, bool centred);
  /// A span line ("all8", "sfzd", "ritt", "acct") over the page rectangle.
  int AddSpanMark(uint32_t tag, int value, const RECT& area);
  /// The chord bytes of the "guch" record at offset, or null.
  uint8_t* GuitarChordBytes(int offset);
  void CreateTrills();
  void CreateTies();
  /// Hides the record at offset in row 0's staff with the records it goes
  /// with (a pair's partner, a line's parts), as the file marks it.
  void HideObject(int offset);

  CNiffReader m_reader;
  ScoreHeaderBuffer* m_header;
  CScoreEditor& m_editor;
  ScoreBuffer* m_score = nullptr;
  std::string m_path;
  std::vector<TieEntry> m_ties;
  std::vector<SlurEntry> m_slurs;
  std::vector<TrillEntry> m_trills;
  std::vector<NiffPageScale> m_pageScales;
  /// The text style of each font of the file, by font index.
  std::vector<int> m_fontStyles;
};
