// The NIFF reader: framing, setup and version checks, units, tags and
// strings bounded by their chunks, the file summary.
#include <gtest/gtest.h>

#include "niff/niff_reader.h"
#include "support/niff_writer.h"

namespace {

using namespace kvtest;

// Builds small NIFF files in memory, chunk by chunk, and checks what CNiffReader makes of them.
// Form wraps a given information chunk in an otherwise complete one-page, one-staff file, so a
// test can vary one part of the setup and trace the result to it. Tests that need a damaged layout
// assemble the setup and data lists themselves. LoadBytes must succeed before the accessors for
// units, strings, staves or the summary are queried, and refused files are judged by the returned
// code alone.
NiffBytes Form(const NiffBytes& nnfo, const std::vector<std::pair<const char*, uint32_t>>& lengths = NiffDefaultLengths(),
               std::vector<NiffBytes> extraSetup = {})
{
  // The NUL is appended by hand because std::string("Flute") does not count its terminator. The
  // table is therefore six bytes long, with valid offsets 0 to 5.
  std::vector<NiffBytes> setup = {nnfo, NiffClt(lengths), NiffChunkOf("stbl", NiffText(std::string("Flute") + '\0')),
                                  NiffList("prts", {NiffPart(0, 0, 0)})};
  setup.insert(setup.end(), extraSetup.begin(), extraSetup.end());
  const NiffBytes staff = NiffList("staf", {NiffStaffHeader(100, 100, 1000, 40), NiffSlice(1, 0)});
  const NiffBytes page = NiffList("page", {NiffPageHeader(2550, 3300), NiffList("syst", {NiffChunkOf("syhd", {}), staff})});
  return NiffForm(NiffList("setp", setup), NiffList("data", {page}));
}

TEST(NiffReader, FormHeadersAreCheckedBeforeAnythingIsRead)
{
  // The head and the file size are separate inputs, so a size near 4 GiB can be tested with a
  // 13-byte buffer. total is the expected return value, 0 for a refused form.
  struct Case {
    const char* what;
    NiffBytes head;
    uint64_t fileSize;
    int code;
    uint64_t total;
  };
  // The form occupies 8 header bytes plus 101, and an odd size takes one pad byte: 8 + 101 + 1 =
  // 110. A file of 109 bytes holds all the counted data but lacks the pad, and is refused.
  const NiffBytes riff = NiffCat({NiffText("RIFX"), NiffBe32(101), NiffText("NIFF"), {0}});
  // The 13th byte matters: a bare 12-byte header is refused even though its tags are right. In the
  // last row 8 + 0xFFFFFFFF + 1 would wrap to 8 in 32 bits and seem to fit into 200 bytes, so the
  // sum needs 64 bits.
  const Case cases[] = {
      {"twelve bytes", NiffCat({NiffText("RIFX"), NiffBe32(4), NiffText("NIFF")}), 12, kNiffNotNiff, 0},
      {"not NIFF", NiffCat({NiffText("RIFX"), NiffBe32(4), NiffText("NIFX"), {0}}), 13, kNiffNotNiff, 0},
      {"little-endian RIFF", NiffCat({NiffText("RIFF"), NiffBe32(4), NiffText("NIFF"), {0}}), 13, kNiffNotNiff, 0},
      {"odd size padded: 109 bytes short", riff, 109, kNiffSizeMismatch, 0},
      {"odd size padded: 110 bytes enough", riff, 110, kNiffOk, 110},
      {"size near 4 GiB", NiffCat({NiffText("RIFX"), NiffBe32(0xFFFFFFFF), NiffText("NIFF"), {0}}), 200, kNiffSizeMismatch, 0},
  };
  for (const Case& c : cases) {
    int code = 99;
    EXPECT_EQ(CNiffReader::CheckNiffForm(c.head, c.fileSize, code), c.total) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
  }
}

TEST(NiffReader, VersionAndUnitsDecideWhetherAFileLoads)
{
  struct Case {
    const char* what;
    NiffBytes nnfo;
    int code;
    int unitsValue;
  };
  // The letter after the 6 may be upper case, but a trailing blank is not trimmed. A zero value is
  // replaced by 118 for centimetres, about 300 per inch divided by 2.54, while absolute units have
  // no such fallback.
  const Case cases[] = {
      {"6B with its NUL", NiffInfo("6B"), kNiffOk, 300},
      {"6b followed by a blank", NiffInfo("6b "), kNiffBadVersion, 0},
      {"version 7", NiffInfo("7"), kNiffBadVersion, 0},
      {"centimetres without a value", NiffInfo("6a", 2, 0), kNiffOk, 118},
      {"absolute units without a value", NiffInfo("6a", 0, 0), kNiffNoGraphics, 0},
      {"units code 4", NiffInfo("6a", 4, 300), kNiffNoGraphics, 0},
      {"negative units value", NiffInfo("6a", 1, -5), kNiffNoGraphics, 0},
      {"information chunk cut short", NiffChunkOf("nnfo", NiffText("6b")), kNiffBadSetup, 0},
  };
  for (const Case& c : cases) {
    CNiffReader reader;
    ASSERT_EQ(reader.LoadBytes(Form(c.nnfo)), c.code) << c.what;
    // A refused file has no meaningful units, so the 0 in those rows is only a filler and is not
    // compared.
    if (c.code == kNiffOk) {
      EXPECT_EQ(reader.UnitsValue(), c.unitsValue) << c.what;
    }
  }
}

TEST(NiffReader, ThePartLengthChoosesTheFormOfStringReferences)
{
  // Only the length table changes between rounds; the part chunk is built from the same arguments
  // each time. The choice must therefore come from the declared length: 14 selects the wide form,
  // 10 and 12 do not.
  for (const auto& [length, wide] : {std::pair{10u, false}, {14u, true}, {12u, false}}) {
    std::vector<std::pair<const char*, uint32_t>> lengths = NiffDefaultLengths();
    // Iterates by reference so that the local copy is changed. The names are C strings, hence the
    // std::string for comparing text instead of pointers.
    for (auto& entry : lengths)
      if (std::string(entry.first) == "part")
        entry.second = length;
    CNiffReader reader;
    ASSERT_EQ(reader.LoadBytes(Form(NiffInfo(), lengths)), kNiffOk) << length;
    EXPECT_EQ(reader.PartForm32(), wide) << length;
  }
}

TEST(NiffReader, TagsAndStringsStayInsideTheirChunks)
{
  CNiffReader reader;
  ASSERT_EQ(reader.LoadBytes(Form(NiffInfo())), kNiffOk);
  // A tag whose length runs past its chunk is not there; a short tag has
  // no 16-bit value.
  const NiffBytes staffFile = NiffForm(
      NiffList("setp", {NiffInfo(), NiffClt(NiffDefaultLengths()), NiffList("prts", {NiffPart(0, 0, 0)})}),
      NiffList("data", {NiffList("page", {NiffPageHeader(2550, 3300),
                                          NiffList("syst", {NiffList("staf", {NiffStaffHeader(0, 0, 500, 40),
                                                                              NiffObject("dynm", {4}, {NiffTagBytes(1, {0, 5})}),
                                                                              NiffChunkOf("dynm", {4, 1, 200, 0})})})})}));
  CNiffReader tags;
  ASSERT_EQ(tags.LoadBytes(staffFile), kNiffOk);
  // Both objects are listed although their tags are unusable; bad tags do not remove an object. In
  // the second, byte 4 is the object's own data, then tag 1 claims 200 bytes where one is left.
  const auto objects = tags.StaffObjects(tags.Staff(0, 0, 0));
  ASSERT_EQ(objects.size(), 2u);
  // Starting at 9 shows that GetPlacement clears x even when it returns false.
  int x = 9, y = 9;
  EXPECT_FALSE(tags.GetPlacement(objects[0], x, y));
  EXPECT_EQ(x, 0);
  EXPECT_FALSE(tags.FindTag(objects[1], 1).has_value());
  // Strings: the table's own, an empty one past its end or for a negative
  // reference, and a string without its NUL cut at the table's end.
  EXPECT_EQ(reader.GetString(0), "Flute");
  // Offset 6 is the first one past the six-byte table.
  EXPECT_EQ(reader.GetString(6), "");
  EXPECT_EQ(reader.GetString(-1), "");
  const NiffBytes noNul = NiffForm(NiffList("setp", {NiffInfo(), NiffClt(NiffDefaultLengths()), NiffChunkOf("stbl", NiffText("Oboe")),
                                                     NiffList("prts", {NiffPart(0, 0, 0)})}),
                                   NiffList("data", {}));
  CNiffReader cut;
  ASSERT_EQ(cut.LoadBytes(noNul), kNiffOk);
  // Offset 1 of the four bytes "Oboe" leaves three to read, and the table's size ends the string.
  EXPECT_EQ(cut.GetString(1), "boe");
}

TEST(NiffReader, MissingSetupPartsAndHeadersAreRefusedWithTheirCodes)
{
  struct Case {
    const char* what;
    NiffBytes bytes;
    int code;
  };
  const NiffBytes clt = NiffClt(NiffDefaultLengths());
  const NiffBytes prts = NiffList("prts", {NiffPart(0, 0, 0)});
  const NiffBytes staff = NiffList("staf", {NiffStaffHeader(0, 0, 500, 40)});
  // An empty data list is not itself an error, as the file without a NUL above loads with one. The
  // setup rows therefore fail for their setup. A missing page header counts as bad data, whereas
  // one that is present but empty counts as missing graphics.
  const Case cases[] = {
      {"no parts", NiffForm(NiffList("setp", {NiffInfo(), clt}), NiffList("data", {})), kNiffBadSetup},
      {"empty length table", NiffForm(NiffList("setp", {NiffInfo(), NiffChunkOf("clt ", {}), prts}), NiffList("data", {})), kNiffBadSetup},
      {"data first", NiffForm(NiffList("data", {}), NiffList("setp", {NiffInfo(), clt, prts})), kNiffBadSetup},
      {"no data section", NiffForm(NiffList("setp", {NiffInfo(), clt, prts}), NiffList("junk", {})), kNiffBadData},
      {"page without header", NiffForm(NiffList("setp", {NiffInfo(), clt, prts}), NiffList("data", {NiffList("page", {NiffList("syst", {staff})})})), kNiffBadData},
      {"page header without size", NiffForm(NiffList("setp", {NiffInfo(), clt, prts}), NiffList("data", {NiffList("page", {NiffChunkOf("pghd", {}), NiffList("syst", {staff})})})), kNiffNoGraphics},
      {"one staff of one system laid out from its slices",
       NiffForm(NiffList("setp", {NiffInfo(), clt, prts}),
                NiffList("data", {NiffList("page", {NiffPageHeader(2550, 3300), NiffList("syst", {NiffList("staf", {NiffChunkOf("sthd", {}), NiffSlice(1, 100)})})})})),
       kNiffBadData},
  };
  for (const Case& c : cases) {
    // A new reader for each row keeps one load from influencing the next.
    CNiffReader reader;
    EXPECT_EQ(reader.LoadBytes(c.bytes), c.code) << c.what;
  }
}

TEST(NiffReader, StaffRectanglesAndLineCountsComeFromTheHeaders)
{
  CNiffReader reader;
  ASSERT_EQ(reader.LoadBytes(NiffOnePagePiece()), kNiffOk);
  ASSERT_EQ(reader.GetPageCount(), 1);
  ASSERT_EQ(reader.GetStaffCount(0, 0), 2);
  const NiffRect r = reader.Staff(0, 0, 1).rect;
  EXPECT_EQ(r.left, 200);
  // Edges are inclusive, so the right one is left + width - 1, here 2199, and the bottom one is
  // 663.
  EXPECT_EQ(r.right, 200 + 2000 - 1);
  EXPECT_EQ(r.bottom, 600 + 64 - 1);
  EXPECT_EQ(reader.GetStaffLineCount(0, 0, 0), 5);
  EXPECT_EQ(reader.GetStaffCount(0, 1), -1);
}

TEST(NiffReader, TheSummaryDescribesTheFile)
{
  struct Case {
    NiffBytes nnfo;
    const char* program;
    const char* units;
    const char* midi;
  };
  // Centimetre units are reported per metre: 118 * 100 = 11800. For MIDI, -1 means there is no
  // data and 0 means the resolution is unknown.
  const Case cases[] = {
      {NiffInfo("6b", 2, 118, 480, 1), "engraving program", "11800 PPM", "480 per quarter"},
      {NiffInfo("6b", 1, 0, -1, 7), "unknown", "0 DPI", "no MIDI data"},
      {NiffInfo("6b", 3, 5, 0, 0), "unknown", "5 pixel(s)/point", "unknown"},
  };
  for (const Case& c : cases) {
    CNiffReader reader;
    ASSERT_EQ(reader.LoadBytes(Form(c.nnfo, NiffDefaultLengths(),
                                    {NiffList("INFO", {NiffChunkOf("IXXX", NiffText("skip")),
                                                       NiffChunkOf("INAM", NiffText(std::string("Air") + '\0'))})})),
              kNiffOk);
    NIFFINFO info;
    reader.GetFileInfo(info);
    EXPECT_EQ(info.programType, c.program);
    EXPECT_EQ(info.units, c.units);
    EXPECT_EQ(info.midiResolution, c.midi);
    // IXXX is skipped and not counted, so INAM takes index 0. The assertion also guards the
    // indexed reads that follow.
    ASSERT_EQ(info.infoCount, 1);
    EXPECT_EQ(info.infoLabels[0], "Name");
    EXPECT_EQ(info.infoTexts[0], "Air");
    EXPECT_EQ(info.pages, "1");
  }
}

}  // namespace
