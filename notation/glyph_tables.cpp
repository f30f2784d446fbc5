#include "notation/glyph_tables.h"

namespace notation {
namespace {

constexpr GlyphMetricsEntry kGlyphMetrics[kMusicGlyphCount] = {
    // 0-7: time signature figures
    {0x30, 43, 52}, {0x31, 28, 53}, {0x32, 40, 53}, {0x33, 37, 53},
    {0x34, 39, 53}, {0x35, 36, 57}, {0x36, 41, 53}, {0x37, 36, 55},
    // 8-15: figures 8, 9; heads 2/1, 1/1, 1/2, black; flags up 1/8, 1/16
    {0x38, 41, 53}, {0x39, 40, 53}, {0x45, 57, 38}, {0x44, 43, 27},
    {0x4F, 34, 29}, {0x4D, 30, 27}, {0x46, 33, 82}, {0x47, 32, 85},
    // 16-23: flags up 1/32 .. 1/128, flags down 1/8 .. 1/128
    {0x48, 32, 101}, {0x49, 31, 107}, {0x4A, 33, 128}, {0x54, 32, 72},
    {0x55, 32, 91}, {0x56, 32, 107}, {0x57, 32, 119}, {0x58, 32, 137},
    // 24-31: G, F, C clefs, their small forms, code 30, sharp
    {0x6F, 62, 172}, {0x70, 75, 83}, {0x71, 69, 102}, {0x6C, 41, 113},
    {0x6D, 55, 62}, {0x6E, 45, 67}, {0x43, 12, 41}, {0x72, 27, 70},
    // 32-39: accidentals and the same in parentheses
    {0xA0, 54, 74}, {0x73, 35, 35}, {0xA1, 62, 43}, {0x74, 23, 62},
    {0xA2, 54, 66}, {0x75, 42, 62}, {0xA3, 68, 66}, {0x76, 19, 72},
    // 40-47: (natural), common time, cut time, rests 2/1 .. 1/4
    {0xA4, 53, 73}, {0x6A, 47, 57}, {0x6B, 47, 93}, {0x62, 45, 45},
    {0x61, 73, 17}, {0x63, 73, 17}, {0x64, 25, 74}, {0x65, 31, 55},
    // 48-55: rests 1/16 .. 1/128, dot, tenuto, soft accent above and below
    {0x66, 36, 63}, {0x67, 41, 78}, {0x68, 42, 93}, {0x69, 47, 108},
    {0x42, 12, 12}, {0x50, 37, 5}, {0x51, 36, 31}, {0x52, 36, 31},
    // 56-63: accent, mordent, inverted mordent, codes 59-63
    {0x53, 44, 29}, {0x77, 45, 19}, {0x78, 45, 31}, {0x93, 82, 31},
    {0x94, 57, 31}, {0x95, 31, 31}, {0x96, 55, 31}, {0x97, 53, 38},
    // 64-71: codes 64-66, segno, fermata above and below, trills
    {0x98, 35, 43}, {0x99, 55, 43}, {0x9A, 75, 43}, {0x7E, 49, 65},
    {0x7C, 47, 27}, {0x7A, 48, 27}, {0x9B, 41, 33}, {0x9C, 41, 63},
    // 72-79: trills, tremolo strokes 1-4, small figures 0, 1
    {0x9D, 41, 63}, {0x9E, 41, 63}, {0x8F, 33, 25}, {0x90, 33, 37},
    {0x91, 33, 53}, {0x92, 33, 67}, {0x26, 21, 25}, {0x27, 13, 25},
    // 80-87: small figures 2-9
    {0x28, 21, 25}, {0x29, 20, 25}, {0x2A, 19, 25}, {0x2B, 21, 26},
    {0x2C, 19, 25}, {0x2D, 20, 25}, {0x2E, 21, 25}, {0x2F, 20, 25},
    // 88-95: grace head, grace flags, measure rest, bracket hooks, trill wave, small sharp
    {0x5B, 15, 13}, {0x3A, 29, 43}, {0x3B, 31, 35}, {0x7B, 153, 19},
    {0x24, 28, 21}, {0x25, 28, 21}, {0x5E, 20, 9}, {0xA5, 13, 36},
    // 96-103: small accidentals and the same in parentheses
    {0xA6, 17, 18}, {0xA7, 12, 31}, {0xA8, 21, 31}, {0xA9, 9, 36},
    {0xAA, 28, 35}, {0xAB, 25, 18}, {0xAC, 27, 31}, {0xAD, 34, 31},
    // 104-111: (small natural), numbered marks 1-7
    {0xAE, 27, 36}, {0x81, 66, 66}, {0x82, 66, 66}, {0x83, 66, 66},
    {0x84, 66, 66}, {0x85, 66, 66}, {0x86, 66, 66}, {0x87, 66, 66},
    // 112-119: numbered marks 8-10, pedal marks, coda, repeat measure, percussion clef
    {0x88, 66, 66}, {0x89, 66, 66}, {0x8A, 66, 66}, {0x4B, 91, 52},
    {0x59, 42, 40}, {0x7D, 60, 59}, {0x8B, 69, 59}, {0xB3, 20, 53},
    // 120-127: turn, bowings, breath, grace flags
    {0x79, 47, 27}, {0xB1, 42, 42}, {0xB2, 42, 42}, {0x21, 16, 28},
    {0xB4, 16, 43}, {0xB5, 16, 46}, {0xB6, 16, 43}, {0xB7, 16, 46},
};

constexpr SymbolTextEntry kSymbolTexts[kTextSymbolCount] = {
    {"Lento", -1, 13, 127, 36},
    {"Largo", -1, 13, 134, 47},
    {"Adagio", -4, 12, 161, 48},
    {"Andante", -4, 12, 190, 37},
    {"Allegro", -4, 12, 167, 48},
    {"Allegretto", -4, 12, 216, 48},
    {"Presto", -1, 13, 139, 36},
    {"Prestissimo", -1, 12, 251, 37},
    {"rit.", -4, 12, 76, 36},
    {"accel.", -4, 12, 128, 36},
    {"decel.", -4, 12, 128, 36},
    {"sf", -4, 12, 50, 48},
    {"sfz", -4, 12, 64, 48},
    {"crescendo", 1, 12, 218, 37},
    {"decrescendo", 1, 12, 269, 37},
    {"d.c. al coda", 1, 12, 254, 37},
    {"d.s. al coda", 1, 12, 254, 37},
    {"d.c. al fine", 1, 12, 229, 48},
    {"d.c. al segno", 1, 12, 270, 48},
    {"Fine", 0, 12, 103, 37},
    {"d.s al fine", 1, 12, 216, 48},
    {"To Coda", 0, 12, 198, 37},
    {"pppp", -8, 12, 116, 50},
    {"ppp", -8, 12, 90, 50},
    {"pp", -8, 12, 64, 50},
    {"p", -8, 12, 34, 50},
    {"mp", 0, 12, 68, 50},
    {"mf", 0, 12, 70, 50},
    {"f", -10, 12, 40, 50},
    {"ff", -10, 12, 58, 50},
    {"fff", -10, 12, 76, 50},
    {"ffff", -10, 12, 92, 50},
    {"8va", -4, 12, 92, 36},
    {"8vb", -4, 12, 92, 36},
};

// Grace notes and their accidentals are drawn at half size, as the table's
// sizes for them are half those of the full glyphs.
constexpr uint8_t kSmall = 50;
constexpr uint8_t kFigures = 66;
constexpr uint8_t kMarks = 250;

constexpr SmuflForm One(char32_t c, uint8_t scale = 100)
{
  return SmuflForm{{c, 0, 0, 0}, scale, SmuflForm::Arrangement::Row};
}
constexpr SmuflForm Row(char32_t a, char32_t b, char32_t c = 0, char32_t d = 0, uint8_t scale = 100)
{
  return SmuflForm{{a, b, c, d}, scale, SmuflForm::Arrangement::Row};
}
constexpr SmuflForm Parenthesised(char32_t c, uint8_t scale = 100)
{
  return Row(U'\uE26A', c, U'\uE26B', 0, scale);
}
constexpr SmuflForm Above(char32_t base, char32_t top, uint8_t topScale = 100)
{
  return SmuflForm{{base, top, 0, 0}, topScale, SmuflForm::Arrangement::Stack};
}

constexpr char32_t kSharp = U'\uE262';
constexpr char32_t kDoubleSharp = U'\uE263';
constexpr char32_t kFlat = U'\uE260';
constexpr char32_t kDoubleFlat = U'\uE264';
constexpr char32_t kNatural = U'\uE261';
constexpr char32_t kTrill = U'\uE566';

constexpr SmuflForm kMusicForms[kMusicGlyphCount] = {
    // 0-9 time signature figures
    One(U'\uE080'), One(U'\uE081'), One(U'\uE082'), One(U'\uE083'), One(U'\uE084'),
    One(U'\uE085'), One(U'\uE086'), One(U'\uE087'), One(U'\uE088'), One(U'\uE089'),
    // 10-13 note heads: breve, whole, half, black
    One(U'\uE0A0'), One(U'\uE0A2'), One(U'\uE0A3'), One(U'\uE0A4'),
    // 14-18 flags on up stems, 19-23 on down stems
    One(U'\uE240'), One(U'\uE242'), One(U'\uE244'), One(U'\uE246'), One(U'\uE248'),
    One(U'\uE241'), One(U'\uE243'), One(U'\uE245'), One(U'\uE247'), One(U'\uE249'),
    // 24-26 G, F, C clefs; 27-29 their clef-change forms
    One(U'\uE050'), One(U'\uE062'), One(U'\uE05C'), One(U'\uE07A'), One(U'\uE07C'), One(U'\uE07B'),
    // 30 no family draws it: a short barline of its size
    One(U'\uE038'),
    // 31-40 sharp, double sharp, flat, double flat, natural, each plain then in parentheses
    One(kSharp), Parenthesised(kSharp), One(kDoubleSharp), Parenthesised(kDoubleSharp), One(kFlat),
    Parenthesised(kFlat), One(kDoubleFlat), Parenthesised(kDoubleFlat), One(kNatural), Parenthesised(kNatural),
    // 41-42 common and cut time
    One(U'\uE08A'), One(U'\uE08B'),
    // 43-51 rests 2/1 .. 1/128
    One(U'\uE4E2'), One(U'\uE4E3'), One(U'\uE4E4'), One(U'\uE4E5'), One(U'\uE4E6'), One(U'\uE4E7'),
    One(U'\uE4E8'), One(U'\uE4E9'), One(U'\uE4EA'),
    // 52 dot, 53 tenuto, 54-55 soft accent above and below, 56 accent
    One(U'\uE1E7'), One(U'\uE4A4'), One(U'\uED40'), One(U'\uED41'), One(U'\uE4A0'),
    // 57 mordent (with its stroke), 58 inverted mordent
    One(U'\uE56D'), One(U'\uE56C'),
    // 59-66 no family draws them: ornaments and repeat signs of their sizes
    One(U'\uE56E'), One(U'\uE56F'), One(U'\uE4B6'), One(U'\uE568'), One(U'\uE4BA'), One(U'\uE504'),
    One(U'\uE501'), One(U'\uE502'),
    // 67 segno, 68-69 fermata above and below
    One(U'\uE047'), One(U'\uE4C0'), One(U'\uE4C1'),
    // 70-73 trill, with sharp, flat, natural above
    One(kTrill), Above(kTrill, kSharp, kSmall), Above(kTrill, kFlat, kSmall), Above(kTrill, kNatural, kSmall),
    // 74-77 tremolo strokes 1-4
    One(U'\uE220'), One(U'\uE221'), One(U'\uE222'), One(U'\uE223'),
    // 78-87 small figures 0-9 (tuplet figures, at two thirds: a space high)
    One(U'\uE880', kFigures), One(U'\uE881', kFigures), One(U'\uE882', kFigures), One(U'\uE883', kFigures),
    One(U'\uE884', kFigures), One(U'\uE885', kFigures), One(U'\uE886', kFigures), One(U'\uE887', kFigures),
    One(U'\uE888', kFigures), One(U'\uE889', kFigures),
    // 88 grace head, 89 grace flag up, 90 down
    One(U'\uE0A4', kSmall), One(U'\uE240', kSmall), One(U'\uE241', kSmall),
    // 91 multiple-measure rest, 92-93 bracket hooks, 94 trill wave
    One(U'\uE4EE'), One(U'\uE003'), One(U'\uE004'), One(U'\uEAA4'),
    // 95-104 small accidentals, plain then in parentheses
    One(kSharp, kSmall), One(kDoubleSharp, kSmall), One(kFlat, kSmall), One(kDoubleFlat, kSmall),
    One(kNatural, kSmall), Parenthesised(kSharp, kSmall), Parenthesised(kDoubleSharp, kSmall),
    Parenthesised(kFlat, kSmall), Parenthesised(kDoubleFlat, kSmall), Parenthesised(kNatural, kSmall),
    // 105-114 numbered marks 1-10 (fingering figures, enlarged to the marks' size)
    One(U'\uED11', kMarks), One(U'\uED12', kMarks), One(U'\uED13', kMarks), One(U'\uED14', kMarks),
    One(U'\uED15', kMarks), One(U'\uED24', kMarks), One(U'\uED25', kMarks), One(U'\uED26', kMarks),
    One(U'\uED27', kMarks), Row(U'\uED11', U'\uED10', 0, 0, kMarks),
    // 115 pedal down, 116 pedal up, 117 coda, 118 repeat last measure, 119 percussion clef
    One(U'\uE650'), One(U'\uE655'), One(U'\uE048'), One(U'\uE500'), One(U'\uE069'),
    // 120 turn, 121-122 down and up bow, 123 breath mark
    One(U'\uE567'), One(U'\uE610'), One(U'\uE612'), One(U'\uE4CE'),
    // 124, 126 grace flags up 1/16, 1/32; 125, 127 down
    One(U'\uE242', kSmall), One(U'\uE243', kSmall), One(U'\uE244', kSmall), One(U'\uE245', kSmall),
};

constexpr char32_t kDynP = U'\uE520';
constexpr char32_t kDynM = U'\uE521';
constexpr char32_t kDynF = U'\uE522';
constexpr char32_t kDynS = U'\uE524';
constexpr char32_t kDynZ = U'\uE525';

// Text symbols set in the music font; the words (codes 1000-1010, 1013-1021)
// have none.
struct TextForm {
  int code;
  SmuflForm form;
};
constexpr TextForm kTextForms[] = {
    {1011, Row(kDynS, kDynF)},
    {1012, Row(kDynS, kDynF, kDynZ)},
    {1022, Row(kDynP, kDynP, kDynP, kDynP)},
    {1023, Row(kDynP, kDynP, kDynP)},
    {1024, Row(kDynP, kDynP)},
    {1025, One(kDynP)},
    {1026, Row(kDynM, kDynP)},
    {1027, Row(kDynM, kDynF)},
    {1028, One(kDynF)},
    {1029, Row(kDynF, kDynF)},
    {1030, Row(kDynF, kDynF, kDynF)},
    {1031, Row(kDynF, kDynF, kDynF, kDynF)},
    {1032, One(U'\uE511')},
    {1033, One(U'\uE51C')},
};

}  // namespace

int SmuflForm::Count() const
{
  int n = 0;
  while (n < int(codePoints.size()) && codePoints[size_t(n)] != 0)
    ++n;
  return n;
}

const GlyphMetricsEntry* FindGlyphMetrics(int code)
{
  return code >= 0 && code < kMusicGlyphCount ? &kGlyphMetrics[code] : nullptr;
}

const SymbolTextEntry* FindSymbolText(int code)
{
  int i = code - kTextSymbolFirst;
  return i >= 0 && i < kTextSymbolCount ? &kSymbolTexts[i] : nullptr;
}

const SmuflForm* FindSmuflForm(int code)
{
  if (code >= 0 && code < kMusicGlyphCount)
    return &kMusicForms[code];
  for (const TextForm& t : kTextForms)
    if (t.code == code)
      return &t.form;
  return nullptr;
}

int GlyphCodeForCharacter(uint8_t ch)
{
  for (int code = 0; code < kMusicGlyphCount; ++code)
    if (kGlyphMetrics[code].character == ch)
      return code;
  return -1;
}

}  // namespace notation
