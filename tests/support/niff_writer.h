// A small NIFF writer for tests: big-endian RIFX chunks, lists, tags and the
// setup section, with sizes and padding computed here. It writes the 16-bit
// form of string references (the "part" chunk 10 bytes long).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

using NiffBytes = std::vector<uint8_t>;

inline NiffBytes NiffBe16(int v)
{
  return {uint8_t(uint16_t(v) >> 8), uint8_t(v)};
}

inline NiffBytes NiffBe32(uint32_t v)
{
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline NiffBytes NiffCat(std::initializer_list<NiffBytes> parts)
{
  NiffBytes out;
  for (const NiffBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline NiffBytes NiffText(const std::string& s)
{
  return NiffBytes(s.begin(), s.end());
}

/// A tag: id, length, data, padded to even.
inline NiffBytes NiffTagBytes(int id, const NiffBytes& data)
{
  NiffBytes out{uint8_t(id), uint8_t(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  if (out.size() & 1)
    out.push_back(0);
  return out;
}

/// Tag 1: placement x, y.
inline NiffBytes NiffPlace(int x, int y)
{
  return NiffTagBytes(1, NiffCat({NiffBe16(x), NiffBe16(y)}));
}

/// A chunk: id, size, data, pad byte when odd.
inline NiffBytes NiffChunkOf(const char* id, const NiffBytes& data)
{
  NiffBytes out = NiffCat({NiffText(std::string(id, 4)), NiffBe32(uint32_t(data.size())), data});
  if (data.size() & 1)
    out.push_back(0);
  return out;
}

/// A chunk with its fixed part and tags.
inline NiffBytes NiffObject(const char* id, const NiffBytes& fixed, std::initializer_list<NiffBytes> tags = {})
{
  NiffBytes data = fixed;
  for (const NiffBytes& t : tags) data.insert(data.end(), t.begin(), t.end());
  return NiffChunkOf(id, data);
}

inline NiffBytes NiffList(const char* type, const std::vector<NiffBytes>& members)
{
  NiffBytes data = NiffText(std::string(type, 4));
  for (const NiffBytes& m : members) data.insert(data.end(), m.begin(), m.end());
  return NiffChunkOf("LIST", data);
}

/// The fixed lengths the writer's objects use.
inline const std::vector<std::pair<const char*, uint32_t>>& NiffDefaultLengths()
{
  static const std::vector<std::pair<const char*, uint32_t>> lengths = {
      {"pghd", 0}, {"syhd", 0}, {"sthd", 0}, {"tmsl", 5}, {"clef", 3}, {"keys", 1}, {"time", 2}, {"stem", 0},
      {"note", 6}, {"rest", 6}, {"beam", 2}, {"acdl", 1}, {"augd", 0}, {"tie ", 0}, {"slur", 0}, {"ornm", 2},
      {"dynm", 1}, {"barl", 4}, {"rept", 2}, {"chrd", 2}, {"gtgr", 4}, {"hrpn", 1}, {"tmpo", 8}, {"part", 10}, {"fntd", 9}, {"altg", 3},
      {"artc", 2}, {"tmlo", 1}, {"tupl", 0}, {"fing", 1}, {"octv", 2}, {"pdlp", 1},
  };
  return lengths;
}

inline NiffBytes NiffClt(const std::vector<std::pair<const char*, uint32_t>>& lengths)
{
  NiffBytes data;
  for (const auto& [id, length] : lengths) {
    const NiffBytes e = NiffCat({NiffText(std::string(id, 4)), NiffBe32(length)});
    data.insert(data.end(), e.begin(), e.end());
  }
  return NiffChunkOf("clt ", data);
}

/// "nnfo": version, program type, units code and value, MIDI ticks.
inline NiffBytes NiffInfo(const std::string& version = "6b", int unitsCode = 1, int unitsValue = 300,
                          int ticks = -1, int programType = 1)
{
  NiffBytes v(8, 0);
  std::copy_n(version.begin(), std::min<size_t>(version.size(), 8), v.begin());
  return NiffChunkOf("nnfo", NiffCat({v, {uint8_t(programType), uint8_t(unitsCode)}, NiffBe16(unitsValue),
                                      NiffBe16(ticks)}));
}

/// A 16-bit form "part": id, name and abbreviation references, staves,
/// channel, cable, transposition.
inline NiffBytes NiffPart(int id, int name, int abbreviation, int staves = 1, int transposition = 0)
{
  return NiffChunkOf("part", NiffCat({NiffBe16(id), NiffBe16(name), NiffBe16(abbreviation),
                                      {uint8_t(staves), 0, 0, uint8_t(transposition)}}));
}

/// The RIFX form of a setup and a data list.
inline NiffBytes NiffForm(const NiffBytes& setup, const NiffBytes& data)
{
  const NiffBytes body = NiffCat({NiffText("NIFF"), setup, data});
  return NiffCat({NiffText("RIFX"), NiffBe32(uint32_t(body.size())), body});
}

/// A staff header with placement, size and optional part and slot tags.
inline NiffBytes NiffStaffHeader(int x, int y, int width, int height, int part = -1, int slot = -1)
{
  NiffBytes data = NiffCat({NiffPlace(x, y), NiffTagBytes(48, NiffBe16(width)), NiffTagBytes(17, NiffBe16(height))});
  if (part >= 0)
    data = NiffCat({data, NiffTagBytes(32, NiffBe16(part))});
  if (slot >= 0)
    data = NiffCat({data, NiffTagBytes(18, NiffBe16(slot))});
  return NiffChunkOf("sthd", data);
}

inline NiffBytes NiffPageHeader(int width, int height)
{
  return NiffChunkOf("pghd", NiffCat({NiffTagBytes(48, NiffBe16(width)), NiffTagBytes(17, NiffBe16(height))}));
}

/// A time slice: type 1 measure start, 2 event; placement x (and y).
inline NiffBytes NiffSlice(int type, int x, int y = 0)
{
  return NiffObject("tmsl", {uint8_t(type), 0, 0, 0, 4}, {NiffPlace(x, y)});
}

// Strings: 0 "Niff Piece", 11 "Piano", 17 "Pno.", 22 "G7".
inline NiffBytes NiffPieceSetup()
{
  const std::string table = std::string("Niff Piece") + '\0' + "Piano" + '\0' + "Pno." + '\0' + "G7" + '\0' + "3x343x" + '\0';
  return NiffList("setp", {NiffInfo("6b", 1, 300), NiffClt(NiffDefaultLengths()), NiffChunkOf("stbl", NiffText(table)),
                           NiffList("prts", {NiffPart(0, 11, 17, 2)}),
                           NiffList("INFO", {NiffChunkOf("INAM", NiffText(std::string("Niff Piece") + '\0'))})});
}

inline NiffBytes NiffPieceStem(bool up, std::initializer_list<NiffBytes> tags = {})
{
  NiffBytes data = NiffTagBytes(22, {0, uint8_t(up ? 1 : 2)});
  for (const NiffBytes& t : tags) data = NiffCat({data, t});
  return NiffChunkOf("stem", data);
}

inline NiffBytes NiffPieceNote(int shape, int step)
{
  return NiffObject("note", {uint8_t(shape), uint8_t(step), 0, 1, 0, 4});
}

inline NiffBytes NiffPieceRest(int shape, int step)
{
  return NiffObject("rest", {uint8_t(shape), uint8_t(step), 0, 1, 0, 4});
}

inline NiffBytes NiffPieceBar()
{
  return NiffObject("barl", NiffCat({{1, 0}, NiffBe16(1)}));
}

// G major then D major, 4/4 then 3/4: a chord, a tie across two C5s, a
// rest; then three quarters under a slur and a trill line, with mf and a
// G7 chord symbol over its guitar grid (two muted strings). The bass: a
// half rest and D3, then a dotted half B2.
inline NiffBytes NiffOnePagePiece()
{
  std::vector<NiffBytes> treble = {
      NiffStaffHeader(200, 400, 2000, 64, 0, 0),
      NiffSlice(1, 0),
      NiffObject("clef", {1, 2, 0}, {NiffPlace(20, 0)}),
      NiffObject("keys", {1}, {NiffPlace(90, 0)}),
      NiffObject("time", {4, 4}, {NiffPlace(140, 0)}),
      NiffSlice(2, 220),
      NiffObject("dynm", {4}, {NiffPlace(0, 110)}),
      NiffObject("tmpo", NiffCat({NiffBe16(-1), NiffBe16(1), NiffBe16(4), NiffBe16(96)}), {NiffPlace(0, -60)}),
      NiffObject("hrpn", {1}, {NiffPlace(30, 110), NiffTagBytes(48, NiffBe16(300)), NiffTagBytes(17, NiffBe16(20))}),
      NiffPieceStem(true),
      NiffPieceNote(4, 2),
      NiffPieceNote(4, 4),
      NiffSlice(2, 420),
      NiffPieceStem(false),
      NiffPieceNote(4, 5),
      NiffObject("tie ", {}, {NiffTagBytes(28, {}), NiffTagBytes(18, NiffBe16(1))}),
      NiffSlice(2, 620),
      NiffPieceStem(false),
      NiffPieceNote(4, 5),
      NiffObject("tie ", {}, {NiffTagBytes(18, NiffBe16(1))}),
      NiffSlice(2, 820),
      NiffPieceRest(4, 4),
      NiffSlice(1, 1000),
      NiffPieceBar(),
      NiffObject("keys", {2}, {NiffPlace(30, 0)}),
      NiffObject("time", {3, 4}, {NiffPlace(90, 0)}),
      NiffSlice(2, 200),
      NiffObject("gtgr", NiffCat({{5, 6}, NiffBe16(25)}), {NiffPlace(0, -40)}),
      NiffObject("chrd", NiffBe16(22), {NiffTagBytes(3, NiffText("gtgr"))}),
      NiffPieceStem(false, {NiffTagBytes(47, NiffBe16(-2))}),
      NiffPieceNote(4, 7),
      NiffObject("slur", {}, {NiffTagBytes(18, NiffBe16(5)), NiffTagBytes(28, {})}),
      NiffObject("ornm", NiffBe16(7), {NiffTagBytes(28, {}), NiffTagBytes(48, NiffBe16(500))}),
      NiffSlice(2, 400),
      NiffPieceStem(false),
      NiffPieceNote(4, 6),
      NiffSlice(2, 600),
      NiffPieceStem(false),
      NiffPieceNote(4, 5),
      NiffObject("slur", {}, {NiffTagBytes(18, NiffBe16(5))}),
      NiffSlice(1, 980),
      NiffPieceBar(),
  };
  std::vector<NiffBytes> bass = {
      NiffStaffHeader(200, 600, 2000, 64, 0, 1),
      NiffSlice(1, 0),
      NiffObject("clef", {2, 6, 0}, {NiffPlace(20, 0)}),
      NiffObject("keys", {1}, {NiffPlace(90, 0)}),
      NiffObject("time", {4, 4}, {NiffPlace(140, 0)}),
      NiffSlice(2, 220),
      NiffPieceRest(3, 4),
      NiffSlice(2, 620),
      NiffPieceStem(true),
      NiffPieceNote(3, 4),
      NiffSlice(1, 1000),
      NiffPieceBar(),
      NiffObject("keys", {2}, {NiffPlace(30, 0)}),
      NiffObject("time", {3, 4}, {NiffPlace(90, 0)}),
      NiffSlice(2, 200),
      NiffPieceStem(true),
      NiffPieceNote(3, 2),
      NiffObject("augd", {}),
      NiffSlice(1, 980),
      NiffPieceBar(),
  };
  const NiffBytes system = NiffList("syst", {NiffChunkOf("syhd", {}), NiffList("staf", treble), NiffList("staf", bass)});
  const NiffBytes page = NiffList("page", {NiffPageHeader(2550, 3300), system});
  return NiffForm(NiffPieceSetup(), NiffList("data", {page}));
}

// Two voices with no stem directions: the first at each slice points up,
// the second down. A slur above, with the file's ends and control points
// about its placed stems; a trill with a sharp below the staff.
inline NiffBytes NiffTwoVoicePiece()
{
  auto stem = [](int voice, std::initializer_list<NiffBytes> tags = {}) {
    NiffBytes data = NiffTagBytes(47, NiffBe16(voice));
    for (const NiffBytes& t : tags) data = NiffCat({data, t});
    return NiffChunkOf("stem", data);
  };
  auto offset = [](int id, int x, int y) { return NiffTagBytes(id, NiffCat({NiffBe16(x), NiffBe16(y)})); };
  std::vector<NiffBytes> staff = {
      NiffStaffHeader(200, 400, 2000, 64, 0, 0),
      NiffSlice(1, 0),
      NiffObject("clef", {1, 2, 0}, {NiffPlace(20, 0)}),
      NiffObject("time", {4, 4}, {NiffPlace(90, 0)}),
      NiffSlice(2, 220),
      stem(0, {NiffPlace(0, 0)}),
      NiffPieceNote(4, 6),
      NiffObject("slur", {},
                 {NiffTagBytes(18, NiffBe16(7)), NiffTagBytes(28, {}), NiffTagBytes(44, {1, 0}),
                  NiffPlace(5, -20), offset(6, 40, -30)}),
      stem(1),
      NiffPieceNote(4, 0),
      NiffSlice(2, 420),
      stem(0),
      NiffPieceNote(4, 7),
      stem(1),
      NiffPieceNote(4, 1),
      NiffSlice(2, 620),
      stem(0, {NiffPlace(0, 0)}),
      NiffPieceNote(4, 8),
      NiffObject("slur", {}, {NiffTagBytes(18, NiffBe16(7)), NiffPlace(-5, -20), offset(5, -40, -30)}),
      stem(1),
      NiffPieceNote(4, 2),
      NiffSlice(2, 820),
      stem(0),
      NiffPieceNote(4, 7),
      NiffObject("ornm", NiffBe16(7), {NiffTagBytes(22, {0, 2})}),
      NiffObject("acdl", {4}, {NiffTagBytes(3, NiffText("ornm"))}),
      stem(1),
      NiffPieceNote(4, 1),
      NiffSlice(1, 1000),
      NiffPieceBar(),
  };
  const NiffBytes system = NiffList("syst", {NiffChunkOf("syhd", {}), NiffList("staf", staff)});
  return NiffForm(NiffPieceSetup(),
                  NiffList("data", {NiffList("page", {NiffPageHeader(2550, 3300), system})}));
}

}  // namespace kvtest
