// Writes the seed corpora of the fuzz targets, made by the test writers:
//   make_fuzz_seeds <folder>  ->  <folder>/{vav,midi,image,clipboard,page}/...
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chords/guitar_chord_lib.h"
#include "platform/core/bytes.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_file.h"
#include "support/niff_writer.h"
#include "support/staff_pool.h"
#include "support/vav_scores.h"
#include "editor/score_clip.h"
#include "editor/score_session.h"
#include "editor/vav_writer.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/demo_scores.h"
#include "tests/midi/smf_builder.h"
#include "tests/platform/imaging/image_writers.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Seed files are built in memory, by test writers, score builders or hand-written bytes, and saved
// through Put, except the TIFF pages, which SaveTiffPage writes itself. main creates the folders
// first, because Put only opens a file, and then runs one function per folder. Hand-made seeds
// have to follow the layout their fuzz target reads, so a change to a target's input format needs
// the same change here. Put replaces a file that already exists.
void Put(const fs::path& path, const Bytes& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void VavSeeds(const fs::path& dir)
{
  // The same version goes to the builder and the writer, so the score's content and the file
  // written from it agree.
  for (int v : kvtest::kVavVersions) {
    auto score = kvtest::BuildVavSampleScore(v, {.pages = 1, .systems = 1, .staves = 2});
    Put(dir / ("sample-" + std::to_string(v) + ".vav"), WriteVav(score->Score(), {.version = v}));
  }
  // Records the reader drops or asks about.
  auto score = kvtest::BuildVavSampleScore(287, {.pages = 1, .systems = 1, .staves = 1});
  kvtest::AppendRecord(*score, "text", 20);
  kvtest::AppendRecord(*score, "arpg", 20);
  Put(dir / "dropped-records.vav", WriteVav(score->Score(), {.version = 287, .magic2 = true}));
  // A text block and a chord's two verses in the staff's string pool.
  auto words = kvtest::BuildVavSampleScore(287, {.pages = 1, .systems = 1, .staves = 1});
  kvtest::FixedStaffPool pool(words->LastStaff());
  // The literal is split because a hex escape takes in every hex digit after it, and the A of
  // Allegro is one. The length is 2 + 7 = 9 bytes.
  const int title = string_pool::Add(pool, std::string("\x04\x0D" "Allegro", 9));
  const int verses = string_pool::Add(pool, std::string("\x04\x1E" "Hap" "\x04\x0F", 7));
  // The pool is filled first because the records store what Add returned: at byte 16 in a text
  // record, at byte 22 in a chord's.
  kv::StoreI16LE(kvtest::AppendRecord(*words, "text", 20), 16, int16_t(title));
  kv::StoreI16LE(kvtest::AppendRecord(*words, "vrte", 24), 22, int16_t(verses));
  Put(dir / "texts.vav", WriteVav(words->Score(), {.version = 287}));
}

void MidiSeeds(const fs::path& dir)
{
  using kvtest::SmfBuilder;
  // A tempo event at delta 0: 0x07A120 is 500000 microseconds per quarter note, or 120 quarters a
  // minute.
  const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  // The denominator is a power of two, so 3 and 2 mean 3/4.
  const Bytes meter = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};
  // Covers several encodings: the second note ends by running status with velocity 0 instead of a
  // note-off, and the pitch bend has a two-byte delta, 0x81 0x00, which is 128 ticks.
  const Bytes notes = {0x00, 0x90, 60,   100, 0x60, 0x80, 60,   0,    0x00, 0x90, 64,
                       90,   0x60, 64,   0,   0x00, 0xC0, 5,    0x00, 0xB0, 7,    100,
                       0x81, 0x00, 0xE0, 0,   64,   0x00, 0xFF, 0x2F, 0x00};
  // The length 5 of the system exclusive event counts its closing 0xF7. A four-letter track name
  // follows.
  const Bytes sysex = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF,
                       0x03, 0x04, 'P',  'i',  'a',  'n',  0x00, 0xFF, 0x2F, 0x00};
  Bytes track0 = tempo;
  track0.insert(track0.end(), meter.begin(), meter.end());
  // The tempo and meter pieces have no end-of-track event, so it is added once after both.
  track0.insert(track0.end(), {0x00, 0xFF, 0x2F, 0x00});
  SmfBuilder format1;
  format1.Header(1, 3, 96).Track(track0).Track(notes).Track(sysex);
  Put(dir / "format1.mid", format1.Bytes());
  Put(dir / "format1.rmi", format1.Rmid());
  SmfBuilder format0;
  format0.Header(0, 1, 480).Track(notes);
  Put(dir / "format0.mid", format0.Bytes());
  SmfBuilder smpte;
  // A negative high byte selects SMPTE time: 0xE7 is -25, for 25 frames a second, and 0x28 is 40
  // ticks a frame, so 1000 ticks a second.
  smpte.Header(1, 1, 0xE728).Track(notes);
  Put(dir / "smpte.mid", smpte.Bytes());
}

// Draws on a one-bit page where 1 is white and 0 black. The five lines lie at y 20, 26, 32, 38 and
// 44 with a barline through the middle, so the height must exceed 44.
kv::Image StaffImage(int width, int height, int dpi)
{
  kv::ImagingErrorList errors;
  kv::Image image = *kv::Image::Create(width, height, 1, errors);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.SetPixel(x, y, 1);
  for (int line = 0; line < 5; ++line)
    for (int x = 10; x < width - 10; ++x) image.SetPixel(x, 20 + 6 * line, 0);
  for (int y = 20; y <= 44; ++y) image.SetPixel(width / 2, y, 0);
  image.SetResolution(dpi, dpi);
  return image;
}

void ImageSeeds(const fs::path& dir)
{
  kv::Image page = StaffImage(96, 64, 300);
  Put(dir / "page.bmp", kvtest::WriteBmp(page));
  Put(dir / "page-rle.bmp", kvtest::WriteRleBmp(page));
  // Kept in a variable because the DCX file below holds the same page twice.
  Bytes pcx = kvtest::WritePcx(page);
  Put(dir / "page.pcx", pcx);
  Put(dir / "pages.dcx", kvtest::WriteDcx({pcx, pcx}));
  kv::ImagingErrorList errors;
  kv::SaveTiffPage(page, dir / "page-g4.tif", kv::TiffCompression::Group4, false, errors);
  kv::SaveTiffPage(page, dir / "page-g4.tif", kv::TiffCompression::Group4, true, errors);
  kv::SaveTiffPage(page, dir / "page-raw.tif", kv::TiffCompression::None, false, errors);
}

// Makes a zeroed record with its tag in bytes 0 to 3 and its length in byte 4. The tag needs four
// characters; the length must fit one byte and, with the default box, be at least 16.
Bytes Record(const char* tag, int length, std::initializer_list<std::pair<int, int>> words = {})
{
  Bytes r(size_t(length), 0);
  std::memcpy(r.data(), tag, 4);
  r[4] = uint8_t(length);
  // End marks get no default box, because they use those bytes otherwise: a "cre^" has its own
  // words at 8, 10 and 12, and byte 14 stays 0 instead of 40.
  if (tag[3] != '~' && tag[3] != '^') {
    kv::StoreI16LE(r.data(), 8, 100);
    kv::StoreI16LE(r.data(), 12, 120);
    kv::StoreI16LE(r.data(), 14, 40);
  }
  // Written last, so a caller's words override the defaults.
  for (auto [off, value] : words) kv::StoreU16LE(r.data(), size_t(off), uint16_t(value));
  return r;
}

// The two must be different vectors, as inserting a vector's own range into itself is undefined.
void Append(Bytes& out, const Bytes& more)
{
  out.insert(out.end(), more.begin(), more.end());
}

void ClipboardSeeds(const fs::path& dir)
{
  Put(dir / "clef.bin", Record("clef", 18, {{16, 0x0201}}));
  Bytes vrte = Record("vrte", 24, {{16, 1}});
  // The chord's text follows its record directly and ends with a zero.
  Append(vrte, {'l', 'a', 0});
  Put(dir / "vrte.bin", vrte);
  Bytes text = Record("text", 20);
  Append(text, {1, 0, 'A', 'l', 'l', 'e', 'g', 'r', 'o', 0});
  Put(dir / "text.bin", text);
  // Head and end share the number 7, at byte 16 of the head and byte 10 of the end. The head's
  // word at 18 equals the number of records in the group, here 2 and in the pedal below 3; the
  // ends are numbered from 1 at byte 12.
  Bytes span = Record("cres", 22, {{16, 7}, {18, 2}});
  Append(span, Record("cre^", 16, {{8, 300}, {10, 7}, {12, 1}}));
  Put(dir / "span.bin", span);
  Bytes pedal = Record("pedd", 22, {{16, 9}, {18, 3}, {20, 16}});
  Append(pedal, Record("ped^", 16, {{8, 200}, {10, 9}, {12, 1}}));
  Append(pedal, Record("ped^", 16, {{8, 400}, {10, 9}, {12, 2}}));
  Put(dir / "pedal.bin", pedal);
  // Three objects back to back, so the target's paste loop goes on past the first.
  Bytes several = Record("clef", 18);
  Append(several, Record("tmsg", 20, {{16, 0x0404}}));
  Append(several, Record("temk", 20, {{16, 4}, {18, 120}}));
  Put(dir / "several.bin", several);
  // Score clipboard data: the chords of a staff, and a whole system.
  kvtest::ScoreBuilder demo = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  ScopedCurrentScore current(demo.Header());
  CScoreSession session(demo.Header(), demo.Score());
  GoToPosition(demo.Score(), 0, 0, 0, 0, 1, 0, false);
  const StaffRecords records = StaffRecords::OfRow(demo.Score(), 0);
  // Bit 0 of byte 5 selects a record. Only the chords are marked, so the copy gives regions.
  for (int off = 0; records && off >= 0; off = records.Next(off))
    if (records.KindAt(off) == kKindVrte)
      records.At(off)[5] |= 1;
  const std::vector<uint8_t> regions = CopyScoreSelection(session);
  Put(dir / "emfd-regions.bin", Bytes(regions.begin(), regions.end()));
  // The chord selection is cleared before the system is marked, so the second copy takes the whole
  // system. The mask keeps the other seven bits.
  for (int off = 0; records && off >= 0; off = records.Next(off)) records.At(off)[5] &= 0xFE;
  CursorBlock(demo.Score(), 0, kLevelPage)[0] |= 0x40;
  CursorBlock(demo.Score(), 0, kLevelSystem)[0] |= 0x80;
  const std::vector<uint8_t> systems = CopyScoreSelection(session);
  Put(dir / "emfd-systems.bin", Bytes(systems.begin(), systems.end()));
}

void PageSeeds(const fs::path& dir)
{
  for (auto [width, height, dpi] : {std::tuple{200, 120, 150}, std::tuple{300, 200, 300}}) {
    kv::Image image = StaffImage(width, height, dpi);
    // The reverse of what the page target decodes. Width 300 gives 284, bytes 0x1C and 1, read
    // back as 16 + 28 + 256. Resolution 300 is stored as 250. Bit 1 of the second byte stays
    // clear, so the rows count as top first.
    Bytes seed = {uint8_t((width - 16) & 0xff), uint8_t((width - 16) >> 8), uint8_t((height - 16) & 0xff),
                  uint8_t((height - 16) >> 8), uint8_t(dpi - 50)};
    // Must equal the target's stride or the rows shear: 300 pixels take 40 bytes.
    int stride = ((width + 31) / 32) * 4;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = image.Row(y);
      seed.insert(seed.end(), row, row + stride);
    }
    Put(dir / ("staff-" + std::to_string(width) + ".bin"), seed);
  }
}

void ChordSeeds(const fs::path& dir)
{
  CGuitarChordLib lib;
  lib.LoadBuiltIn();
  Put(dir / "builtin.gcl", lib.Serialize());
  Bytes small(lib.Serialize());
  // Keeps the 12-byte header and three 56-byte records, 180 bytes; the count at byte 8 is then set
  // to match.
  small.resize(12 + 3 * 56);
  kv::StoreU32LE(small.data(), 8, 3);
  Put(dir / "three.gcl", small);
  // Version 1: 70-byte records with the chord at byte 14.
  Bytes old = {'g', 'l', 'i', 'b', 1, 0, 0, 0, 2, 0, 0, 0};
  // The number of rounds must equal the count 2 in the header above. Each record is 14 zero bytes
  // plus 56 of chord.
  for (int i = 0; i < 2; ++i) {
    Bytes record(14, 0);
    record.insert(record.end(), lib.Entry(i), lib.Entry(i) + 56);
    Append(old, record);
  }
  Put(dir / "version1.gcl", old);
}

}  // namespace

void NiffSeeds(const fs::path& dir)
{
  using namespace kvtest;
  Put(dir / "piece.nif", NiffOnePagePiece());
  // Staff headers without sizes: the staves are laid out from their slices.
  const NiffBytes setup = NiffList("setp", {NiffInfo("6a", 2, 0), NiffClt(NiffDefaultLengths()),
                                            NiffList("prts", {NiffPart(0, -1, -1)})});
  const NiffBytes staff = NiffList("staf", {NiffChunkOf("sthd", {}), NiffSlice(1, 400, 40), NiffSlice(1, 400, 40)});
  // One page with a system of two staves and then one of a single staff, so the layout meets
  // systems of different sizes.
  Put(dir / "layout.nif", NiffForm(setup, NiffList("data", {NiffList("page", {NiffPageHeader(2550, 3300),
                                                                             NiffList("syst", {staff, staff}),
                                                                             NiffList("syst", {staff})})})));
}

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  fs::path root = argv[1];
  // Existing folders are accepted, so the seeds can be written again into the same place. The
  // names must match those passed below.
  for (const char* sub : {"vav", "midi", "image", "clipboard", "page", "niff", "chords"})
    fs::create_directories(root / sub);
  VavSeeds(root / "vav");
  MidiSeeds(root / "midi");
  ImageSeeds(root / "image");
  ClipboardSeeds(root / "clipboard");
  PageSeeds(root / "page");
  NiffSeeds(root / "niff");
  ChordSeeds(root / "chords");
  return 0;
}
