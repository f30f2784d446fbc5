/*
 * Fills a ScoreBuilder score with one part and a fixed mix of records, choosing values by file
 * version. Score and part fields are set first, because each system copies the part's staff list
 * when it is made. Each staff then gets its records, followed by a pass over the finished stream
 * for anchors, flags and stem counts. Links between staves are counted last, when all staves
 * exist.
 */
#include "support/vav_scores.h"

#include <cstring>

#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace kvtest {
namespace {

// Keeps the low 16 bits, so -1 is stored as FF FF.
void Put16(uint8_t* r, int off, int v)
{
  kv::StoreU16LE(r, size_t(off), uint16_t(v));
}

void PutBytes(uint8_t* r, int off, std::initializer_list<int> values)
{
  for (int v : values) r[off++] = uint8_t(v);
}

// Each r is good only until the next append, which may grow the staff and move its block. So a
// record is filled completely before the next one is added.
void AddRecords(ScoreBuilder& b, int v, int round)
{
  // One round uses the ids gid to gid + 5, so the step of 10 keeps rounds apart: 5 to 10, then 15
  // to 20.
  int gid = 5 + 10 * round;
  uint8_t* r = AppendRecord(b, "clef", 18);
  PutBytes(r, 16, {1, 2});
  r = AppendRecord(b, "kysg", 24);
  Put16(r, 16, 2);
  PutBytes(r, 18, {1, 2, 3, 4, 5});
  r = AppendRecord(b, "tmsg", 20);
  Put16(r, 16, 0x0404);
  PutBytes(r, 18, {4, 4});
  r = AppendRecord(b, "vrte", 24);
  kv::StoreU32LE(r, 18, 0x00010203u + uint32_t(round));
  PutBytes(r, 16, {1, 0});
  r = AppendRecord(b, "stem", 28);
  // Byte 19 holds the voice, so even rounds add to voice 0 and odd rounds to voice 1.
  PutBytes(r, 16, {4, 0, 0x18, uint8_t(round & 1), 0x11, 3});
  // Before 273 the file keeps only the top two bits of bytes 22 and 23, and nothing of bytes 24
  // and 27. The older values have zeros in all the places that would be lost.
  if (v >= 273)
    PutBytes(r, 22, {0xC3, 0x12, 5, 6, 7, 8});
  else
    PutBytes(r, 22, {0xC0, 0x80, 0, 6, 7, 0});
  r = AppendRecord(b, "beam", 24);
  Put16(r, 16, gid);
  PutBytes(r, 18, {1, 0x11});
  if (v >= 280) {
    Put16(r, 20, 300);
    Put16(r, 22, 310);
  }
  r = AppendRecord(b, "bea~", 12);
  // Continuation records have no box, so the group id sits at offset 8 instead of 16. It equals
  // the beam's id.
  Put16(r, 8, gid);
  PutBytes(r, 10, {1, 2});
  r = AppendRecord(b, "tupl", 30);
  Put16(r, 16, gid + 1);
  PutBytes(r, 18, {3, 2});
  if (v >= 280) {
    Put16(r, 20, 320);
    Put16(r, 22, 330);
  }
  PutBytes(r, 24, {1, 2, 3, 4, 5, 6});
  r = AppendRecord(b, "tup~", 16);
  Put16(r, 8, gid + 1);
  PutBytes(r, 10, {6, 5, 4, 3, 2, 1});
  r = AppendRecord(b, "not~", 18);
  PutBytes(r, 8, {1, 136, 0x20, 0, 3, 0});
  // Bytes 15 and 17 are in the file from 274 on. Byte 14 is in no version and takes the same value
  // as byte 15.
  r[15] = r[14] = v >= 274 ? 90 : 0x55;
  r[17] = v >= 274 ? 3 : 0;
  if (v >= 266) {
    for (const char* tag : {"tieb", "tie-", "slur", "slu-"}) {
      r = AppendRecord(b, tag, 40);
      Put16(r, 16, gid + 2);
      r[18] = 1;
      for (int i = 0; i < 8; ++i) Put16(r, 20 + 2 * i, 10 * i + round);
      Put16(r, 36, 11);
      Put16(r, 38, 12);
    }
  }
  r = AppendRecord(b, "barl", 32);
  Put16(r, 18, 1);
  Put16(r, 20, 2);
  PutBytes(r, 22, {1, 2, 3, 4});
  for (const char* tag : {"temp", "dyns", "repe"}) {
    r = AppendRecord(b, tag, 18);
    PutBytes(r, 16, {7, 8});
  }
  int groupOffset = 3;
  // Each string is two four-letter tags end to end: "dynadyn-" gives "dyna" and then "dyn-". Both
  // halves share one group id.
  for (const char* pair : {"dynadyn-", "triltri-", "reptrep-"}) {
    for (int half = 0; half < 2; ++half) {
      char tag[5] = {};
      std::memcpy(tag, pair + 4 * half, 4);
      r = AppendRecord(b, tag, 20);
      Put16(r, 16, gid + groupOffset);
      r[18] = 9;
    }
    ++groupOffset;
  }
  r = AppendRecord(b, "cres", 22);
  Put16(r, 16, 40);
  Put16(r, 18, 41);
  // The file has a word here from 278 on and one byte before, so the older value must stay below
  // 256.
  Put16(r, 20, v >= 278 ? 400 : 200);
  r = AppendRecord(b, "cre^", 16);
  Put16(r, 8, 50);
  Put16(r, 10, 51);
  Put16(r, 12, 52);
  Put16(r, 14, v >= 284 ? 77 : 0);
  for (const char* tag : {"bowg", "brth", "pedl", "fing"}) {
    r = AppendRecord(b, tag, 18);
    r[16] = 3;
  }
  AppendRecord(b, "stdr", 16);
  r = AppendRecord(b, "temk", 20);
  Put16(r, 16, 96);
  Put16(r, 18, 120);
  r = AppendRecord(b, "grcn", 24);
  kv::StoreU32LE(r, 18, 17);
  PutBytes(r, 16, {1, 0});
  r = AppendRecord(b, "guch", 72);
  PutBytes(r, 16, {1, 2});
  // The text fields need no terminator of their own, since AppendRecord has cleared the bytes
  // after them.
  std::memcpy(r + 18, "C", 1);
  std::memcpy(r + 22, "maj7", 4);
  std::memcpy(r + 28, "x32010", 6);
  // The high half of byte 38 is the number of words from offset 40 that are written: 0x32 gives
  // the three set below.
  PutBytes(r, 38, {0x32, 5});
  for (int i = 0; i < 3; ++i) Put16(r, 40 + 2 * i, 1000 + i);
  r = AppendRecord(b, "pedd", 22);
  Put16(r, 16, 60);
  // 700 needs a word, and 70 fits the single byte used before 275. The value in "ped^" below
  // follows the same rule.
  Put16(r, 18, v >= 275 ? 700 : 70);
  r[20] = 1;
  r = AppendRecord(b, "ped^", 16);
  Put16(r, 8, 61);
  Put16(r, 10, 62);
  Put16(r, 12, v >= 275 ? 800 : 80);
  r[14] = 2;
}

}  // namespace

uint8_t* AppendRecord(ScoreBuilder& b, const char* tag, int length)
{
  b.Record(tag, length, 100);
  uint8_t* block = kv::BlockTable::Global().Data(b.LastStaff());
  ConstStaffHeadView head(block);
  // The new record ends where "send" now starts.
  uint8_t* r = block + ConstStaffHeadView::kHeadSize + head.Last() - length;
  // This also clears the box that Record stores in anything of 16 bytes or more. A 16-byte "tup~"
  // has kind bytes there, so the box is put back only for tags that are not continuations.
  std::memset(r + 5, 0, size_t(length - 5));
  if (r[3] != '~' && r[3] != '^')
    Rect16{100, 0, 120, int16_t(head.Height())}.Store(r + 8);
  return r;
}

std::unique_ptr<ScoreBuilder> BuildVavSampleScore(int v, const VavSampleShape& shape)
{
  auto b = std::make_unique<ScoreBuilder>();
  uint8_t* s = reinterpret_cast<uint8_t*>(b->Score());
  ScoreView score(b->Score());
  score.SetTitle("Sample");
  Put16(s, ScoreView::kMeasureOffset, v >= 286 ? 3 : 0);
  Put16(s, ScoreView::kTempo, 100);
  Put16(s, ScoreView::kTempoBeat, v >= 265 ? 8 : 4);
  // Older files have no place for a tempo list, so the score gets none.
  if (v >= 271) {
    kv::BlockId list = kv::BlockTable::Global().Alloc(20);
    for (int i = 0; i < 20; ++i) kv::BlockTable::Global().Data(list)[i] = uint8_t(i + 1);
    kv::BlockTable::Global().Lock(list);
    score.SetTempoList(list, 20);
  }
  // Instrument table bytes 4 to 7 are not in the file.
  std::memset(s + ScoreView::kInstruments + 4, 0, 4);
  // Descriptors and staff lists read from a file are marked present.
  Put16(s, ScoreView::kDescriptor, 1);
  b->Part("Violin");
  uint8_t* part = kv::BlockTable::Global().Data(ScoreView(b->Score()).Part(0));
  PartView pv(part);
  std::strcpy(pv.ShortName(), "Vln.");
  if (v >= 282) {
    Put16(part, PartView::kTitleWord, 12);
    part[PartView::kTitleFlags] = 1;
  }
  part[PartView::kRecognitionFlags] = 0x04;
  Put16(part, PartView::kDescriptor, 1);
  uint8_t* list = pv.StaffTable();
  // This must be set before the first System call, which copies the first 392 bytes of the list,
  // this mark included.
  Put16(list, 0, 1);
  int listCount = kv::LoadU16LE(list, 6);
  for (int k = 0; k < listCount; ++k) {
    // A slot is 146 bytes: a word, a name of 128 bytes and a short name of 16.
    uint8_t* slot = list + 392 + 146 * k;
    // The word is not in files before 276, where -1 stands for it.
    Put16(slot, 0, v >= 276 ? k : -1);
    std::strcpy(reinterpret_cast<char*>(slot + 2), "Violin staff");
    std::strcpy(reinterpret_cast<char*>(slot + 130), "Vl");
  }
  for (int page = 0; page < shape.pages; ++page) {
    b->Page();
    for (int system = 0; system < shape.systems; ++system) {
      b->System(Rect16{0, int16_t(400 * system), 2000, int16_t(400 * system + 380)});
      for (int staff = 0; staff < shape.staves; ++staff) {
        // Staff 1 of system 1 runs from 400 + 100 + 150 = 650 to 740, inside the system's frame of
        // 400 to 780.
        b->Staff(Rect16{150, int16_t(400 * system + 100 + 150 * staff), 2400,
                        int16_t(400 * system + 190 + 150 * staff)});
        for (int round = 0; round < shape.repeats; ++round) AddRecords(*b, v, round);
        // Fetched after the last append, because growing the staff may have moved the block.
        uint8_t* block = kv::BlockTable::Global().Data(b->LastStaff());
        StaffHeadView head(block);
        // Anchors and flags as the version holds them; stems counted per voice.
        for (int pos = 0; pos < head.Used();) {
          uint8_t* r = block + 44 + pos;
          // Before 285 the anchor has one byte in the file and the flags have none, hence 30 and
          // 0. The loop also reaches "sbeg" and "send".
          Put16(r, 6, v >= 285 ? 300 : 30);
          r[5] = v >= 285 ? 0x02 : 0;
          if (std::memcmp(r, "stem", 4) == 0)
            head.SetVoiceStems(r[19] & 3, int16_t(head.VoiceStems(r[19] & 3) + 1));
          pos += r[4];
        }
        Put16(block, ConstStaffHeadView::kLyricLine, v >= 279 ? 5 : 0);
      }
    }
  }
  // The heads drawn on the staff above are counted in that staff's head, as
  // an edited score holds them (a file does not keep the counts).
  ScopedCurrentScore current(b->Header());
  // A separate pass, because a count can touch the staff above. A position that cannot be reached
  // is skipped.
  for (int page = 0; page < shape.pages; ++page)
    for (int system = 0; system < shape.systems; ++system)
      for (int staff = 0; staff < shape.staves; ++staff)
        if (GoToPosition(b->Score(), 3, 0, page, system, staff, 0, false))
          RecountCrossStaffLinks(b->Score(), 3);
  ClosePart(b->Score(), 3);
  return b;
}

}  // namespace kvtest
