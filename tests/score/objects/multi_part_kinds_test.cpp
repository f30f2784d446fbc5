/*
 * Checks groups that spread one notation object over several records of a staff stream: spans,
 * pedal lines, beams and slur pairs. The fixture's staff opens with an 18-byte record, so the
 * first group has its head at offset 18 and its continuations further on. Tests create a group or
 * lay its records down by hand, then read raw record bytes or load another group object from the
 * stream, so that the stored state is checked and not just the object that wrote it. Refused calls
 * are checked by comparing the whole staff block before and after.
 */
#include "score/multi_part_kinds.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/objects/object_fixture.h"

namespace {

using kvtest::ObjectFixture;

// The end record of a span has the head's tag with its last letter replaced by '^'. A span can be
// loaded through either tag.
constexpr uint32_t kCres = kv::FourCC("cres");
constexpr uint32_t kCresEnd = kv::FourCC("cre^");

class MultiPartTest : public ObjectFixture {
 protected:
  // Packs in two passes: with an empty buffer Pack only returns the size it needs, and the second
  // call must fill exactly that many bytes.
  std::vector<uint8_t> PackOf(CObjGroup& group)
  {
    std::vector<uint8_t> packed(static_cast<size_t>(group.Pack({})));
    EXPECT_EQ(group.Pack(packed), static_cast<int>(packed.size()));
    return packed;
  }
  // Bytes 8 and 9 of a span or pedal continuation hold its distance from the head's left edge, not
  // a staff position. Do not use this on part 0, where the same bytes are the left edge of the
  // box.
  int16_t Distance(CObjGroup& group, int part) { return kv::LoadI16LE(group.GetPartData(part), 8); }
  // Gives -1 for a part that is not bound to a record, so tests can tell an unbound part from one
  // at a real offset.
  static int PartOffset(CObjGroup& group, int part)
  {
    const CScoreObj* p = group.GetPartAt(part);
    return p ? p->Offset() : -1;
  }
};

TEST_F(MultiPartTest, SpanNeedsMoreThanFourUnitsAndGetsANumberedEnd)
{
  CSpanGroup narrow(session.get(), 0);
  RECT four = PageRect(0, 100, 0, 104, 20);
  // The width is 104 - 100 = 4, one unit short of the smallest span that is accepted.
  EXPECT_EQ(narrow.Create(kCres, 7, &four), -1);
  EXPECT_EQ(Tags(0), "sbeg send");

  CSpanGroup span(session.get(), 0);
  RECT five = PageRect(0, 100, 0, 105, 20);
  int head = span.Create(kCres, 7, &five);
  ASSERT_EQ(head, 18);
  EXPECT_EQ(Tags(0), "sbeg cres cre^ send");
  // The head is 22 bytes long: box at 8, group id at 16, number of parts at 18 and the value
  // passed to Create at 20.
  uint8_t* h = Record(0, 18);
  EXPECT_EQ(kv::LoadU16LE(h, 16), 1);  // first id of the context
  EXPECT_EQ(kv::LoadU16LE(h, 18), 2);
  EXPECT_EQ(kv::LoadI16LE(h, 20), 7);
  // The 16-byte end record follows the head directly, at 18 + 22 = 40. It holds the distance 105 -
  // 100 = 5 at 8, the group id at 10, its index in the group at 12 and the value again at 14.
  uint8_t* end = Record(0, 18 + 22);
  EXPECT_EQ(kv::LoadI16LE(end, 8), 5);
  EXPECT_EQ(kv::LoadU16LE(end, 10), 1);
  EXPECT_EQ(kv::LoadU16LE(end, 12), 1);
  EXPECT_EQ(kv::LoadI16LE(end, 14), 7);
  // Just one id was used up, so the refused narrow span took none.
  EXPECT_EQ(session->m_nNextGroupId, 2);

  // Found again from its end record; a second Renumber keeps the id.
  CSpanGroup found(kCresEnd, session.get(), 0, 40);
  ASSERT_EQ(found.Count(), 2);
  EXPECT_EQ(PartOffset(found, 0), 18);
  EXPECT_EQ(found.Renumber(), 2);
  EXPECT_EQ(kv::LoadU16LE(h, 16), 1);
}

TEST_F(MultiPartTest, SpanWhoseEndCannotBePlacedLeavesNothingBehind)
{
  // The end would lie beyond the closing record's reach.
  CSpanGroup span(session.get(), 0);
  RECT pastEnd = PageRect(0, 2540, 0, 2600, 20);
  // The snapshot takes in the staff's head, stream, free space and text pool, so a changed size
  // field would show up as well as a leftover record.
  std::vector<uint8_t> before = StaffBytes(0);
  EXPECT_EQ(span.Create(kCres, 1, &pastEnd), -1);
  EXPECT_EQ(StaffBytes(0), before);
  // No part is left bound to the record that now stands where the head was:
  // packing and deleting the group touch no clef.
  builder.Record("clef", 18, 2500, {1});
  // The clef now stands at offset 18, where the head of a created span would be. A part still
  // bound to that offset would make Pack or DeleteAll act on the clef.
  const std::vector<uint8_t> withClef = StaffBytes(0);
  for (int part = 0; part < span.Count(); ++part) EXPECT_EQ(PartOffset(span, part), -1) << part;
  EXPECT_EQ(span.Pack({}), 0);
  span.DeleteAll();
  EXPECT_EQ(StaffBytes(0), withClef);

  CPeddGroup pedal(session.get(), 0);
  EXPECT_EQ(pedal.Create(pastEnd, 0), -1);
  for (int part = 0; part < pedal.Count(); ++part) EXPECT_EQ(PartOffset(pedal, part), -1) << part;
  pedal.DeleteAll();
  EXPECT_EQ(StaffBytes(0), withClef);
}

TEST_F(MultiPartTest, SpanMovedWhereItsEndCannotStandStaysWhereItWas)
{
  CSpanGroup span(session.get(), 0);
  RECT rect = PageRect(0, 100, 0, 200, 20);
  ASSERT_EQ(span.Create(kCres, 9, &rect), 18);
  builder.Record("clef", 18, 2500, {1});
  const std::vector<uint8_t> before = StaffBytes(0);
  // The move goes through a group loaded from the stream. After the refusal its parts must still
  // be bound to the old offsets, 18 and 18 + 22 = 40, so that the object stays usable.
  CSpanGroup group(kCres, session.get(), 0, 18);
  EXPECT_EQ(group.MoveTo(kCres, PageRect(0, 2540, 0, 2600, 20)), -1);
  EXPECT_EQ(StaffBytes(0), before);
  EXPECT_EQ(PartOffset(group, 0), 18);
  EXPECT_EQ(PartOffset(group, 1), 40);
}

TEST_F(MultiPartTest, SpanMovesAndDeletesWhole)
{
  CSpanGroup span(session.get(), 0);
  RECT rect = PageRect(0, 100, 0, 200, 20);
  span.Create(kCres, 9, &rect);
  CSpanGroup group(kCres, session.get(), 0, 18);
  // MoveTo returns the number of parts. The group keeps its id 1 and its value 9, while the end's
  // distance is worked out anew from the rectangle: 340 - 300 = 40.
  EXPECT_EQ(group.MoveTo(kCres, PageRect(0, 300, 5, 340, 25)), 2);
  EXPECT_EQ(Tags(0), "sbeg cres cre^ send");
  EXPECT_EQ(kv::LoadU16LE(Record(0, 18), 16), 1);
  EXPECT_EQ(kv::LoadI16LE(Record(0, 18), 20), 9);
  EXPECT_EQ(Rect16::Load(Record(0, 18) + 8).left, 300);
  EXPECT_EQ(kv::LoadI16LE(Record(0, 40), 8), 40);
  EXPECT_EQ(kv::LoadU16LE(Record(0, 40), 10), 1);

  CSpanGroup none(session.get(), 0);
  // Points are page coordinates, whereas record boxes are relative to the staff. Staff x 200 was
  // the span's right edge before the move and now hits nothing; 310 lies inside 300..340.
  EXPECT_EQ(none.DeleteAtPoint(kCres, kStaffLeft + 200, kStaffTop[0] + 10), 0);
  CSpanGroup hit(session.get(), 0);
  EXPECT_EQ(hit.DeleteAtPoint(kCres, kStaffLeft + 310, kStaffTop[0] + 10), 1);
  EXPECT_EQ(Tags(0), "sbeg send");
}

TEST_F(MultiPartTest, PackedSpansAndPedalsUnpackOntoAnotherStaff)
{
  CSpanGroup span(session.get(), 0);
  RECT rect = PageRect(0, 100, 0, 200, 20);
  span.Create(kCres, 3, &rect);
  CPeddGroup pedal(session.get(), 0);
  pedal.Create(PageRect(0, 400, 0, 600, 20), kPedalSplitStyle);
  // The split adds a continuation between head and end, so the pedal is packed with three parts
  // and the loop below covers more than a head and its end.
  ASSERT_GT(pedal.SplitAt({int16_t(kStaffLeft + 450), int16_t(kStaffTop[0] + 10)}), 0);

  // The group is held by reference and the target is made by a function, because each case needs
  // its own group class, created on row 1.
  struct Case {
    const char* name;
    CObjGroup& group;
    std::function<std::unique_ptr<CObjGroup>()> target;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"span", span, [&] { return std::make_unique<CSpanGroup>(session.get(), 1); }},
           {"pedal", pedal, [&] { return std::make_unique<CPeddGroup>(session.get(), 1); }},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> packed = PackOf(c.group);
    EXPECT_EQ(c.group.GetPackedSize(packed), static_cast<int>(packed.size()));
    std::unique_ptr<CObjGroup> target = c.target();
    EXPECT_EQ(target->Unpack(packed), static_cast<int>(packed.size()));
    ASSERT_EQ(target->Count(), c.group.Count());
    for (int i = 0; i < c.group.Count(); ++i) {
      std::span<uint8_t> a = c.group.GetPartAt(i)->GetRecordBytes();
      std::span<uint8_t> b = target->GetPartAt(i)->GetRecordBytes();
      ASSERT_EQ(a.size(), b.size());
      // Everything but the group id (a new one on the new staff).
      for (size_t k = 0; k < a.size(); ++k) {
        // The id sits at bytes 16 and 17 of the head, which is part 0, but at bytes 10 and 11 of a
        // continuation.
        bool idByte = i == 0 ? (k == 16 || k == 17) : (k == 10 || k == 11);
        if (!idByte) {
          EXPECT_EQ(a[k], b[k]) << "part " << i << " byte " << k;
        }
      }
    }
  }
  EXPECT_EQ(Tags(1), "sbeg cres cre^ pedd ped^ ped^ send");
}

TEST_F(MultiPartTest, MalformedPackedGroupsCreateNothing)
{
  CSpanGroup span(session.get(), 0);
  RECT rect = PageRect(0, 100, 0, 200, 20);
  span.Create(kCres, 3, &rect);
  std::vector<uint8_t> good = PackOf(span);
  // The head takes 22 bytes and the end 16, which makes 38. The offsets used in the cases below
  // rest on this: the end's tag starts at 22 and its length byte is at 26.
  ASSERT_EQ(good.size(), 38u);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // Each case spoils one field of a good copy. A count of 3 would need 22 + 2 * 16 = 54 bytes
  // where 38 are present, and 0xFFFF would need more than a million, so the count has to be
  // checked against the data before it is used.
  for (const Case& c : std::initializer_list<Case>{
           {"truncated", [](auto& p) { p.pop_back(); }},
           {"count beyond the data", [](auto& p) { kv::StoreU16LE(p.data(), 18, 3); }},
           {"huge count", [](auto& p) { kv::StoreU16LE(p.data(), 18, 0xFFFF); }},
           {"zero count", [](auto& p) { kv::StoreU16LE(p.data(), 18, 0); }},
           {"end of another kind", [](auto& p) { std::memcpy(p.data() + 22, "sfz^", 4); }},
           {"end length wrong", [](auto& p) { p[22 + 4] = 40; }},
           {"head length wrong", [](auto& p) { p[4] = 16; }},
           {"not a span", [](auto& p) { std::memcpy(p.data(), "pedd", 4); }},
       }) {
    std::vector<uint8_t> packed = good;
    c.spoil(packed);
    std::vector<uint8_t> before = StaffBytes(1);
    CSpanGroup target(session.get(), 1);
    // Refusal has to come before the first record is written, since row 1 is compared byte for
    // byte afterwards.
    EXPECT_EQ(target.Unpack(packed), 0) << c.what;
    EXPECT_EQ(StaffBytes(1), before) << c.what;
  }
  // The measure of a packed group stays inside the data too.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 30);
  // Thirty bytes hold the whole head but only 8 of the end's 16, so a measure that looked at the
  // head alone would pass.
  EXPECT_EQ(span.GetPackedSize(cut), 0);
}

TEST_F(MultiPartTest, PedalSplitPointsStaySortedAndNeedTheSplitStyle)
{
  CPeddGroup plain(session.get(), 0);
  ASSERT_EQ(plain.Create(PageRect(0, 100, 0, 300, 20), 0), 18);
  std::vector<uint8_t> before = StaffBytes(0);
  CPeddGroup other(session.get(), 0);
  // SplitAt is called on a group with no parts of its own and finds the pedal through the point.
  // The pedal has style 0, so the split is refused.
  EXPECT_EQ(other.SplitAt({int16_t(kStaffLeft + 200), int16_t(kStaffTop[0] + 10)}), -1);
  EXPECT_EQ(StaffBytes(0), before);
  // Clears the staff so that the next pedal is again created at offset 18.
  CObjGroup(session.get(), 0, 18, CPeddGroup::kTag).DeleteAll();

  CPeddGroup pedal(session.get(), 0);
  ASSERT_EQ(pedal.Create(PageRect(0, 100, 0, 300, 20), kPedalSplitStyle), 18);
  // The splits are made right to left on purpose. The points at 250 and 150 lie 150 and 50 from
  // the head at 100, and the later split must still come first in the stream, with the end at 200
  // behind both.
  ASSERT_GT(pedal.SplitAt({int16_t(kStaffLeft + 250), int16_t(kStaffTop[0] + 10)}), 0);
  ASSERT_GT(pedal.SplitAt({int16_t(kStaffLeft + 150), int16_t(kStaffTop[0] + 10)}), 0);
  CPeddGroup loaded(session.get(), 0, 18);
  ASSERT_EQ(loaded.Count(), 4);
  EXPECT_EQ(Distance(loaded, 1), 50);
  EXPECT_EQ(Distance(loaded, 2), 150);
  EXPECT_EQ(Distance(loaded, 3), 200);
  // The index at byte 12 follows the sorted order, so inserting a split also renumbers the parts
  // behind it.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(kv::LoadU16LE(loaded.GetPartData(i), 12), i);
  EXPECT_EQ(kv::LoadU16LE(loaded.GetHeadData(), 18), 4);

  // Moving keeps the split points at their distances.
  EXPECT_EQ(loaded.MoveTo(PageRect(0, 500, 0, 700, 20)), 4);
  CPeddGroup moved(session.get(), 0, 18);
  ASSERT_EQ(moved.Count(), 4);
  EXPECT_EQ(Rect16::Load(moved.GetHeadData() + 8).left, 500);
  EXPECT_EQ(Distance(moved, 2), 150);
  // Deleting removes every part, the last first.
  EXPECT_EQ(moved.DeleteAll(), 1);
  EXPECT_EQ(Tags(0), "sbeg send");
}

// A pedal line dragged where one of its parts cannot stand (its end past
// the staff's end, its start left of the staff's start) stays whole where
// it was: no line lost, no head without its parts.
TEST_F(MultiPartTest, PedalMovedWhereAPartCannotStandStaysWhereItWas)
{
  CPeddGroup pedal(session.get(), 0);
  ASSERT_EQ(pedal.Create(PageRect(0, 100, 0, 300, 20), kPedalSplitStyle), 18);
  ASSERT_GT(pedal.SplitAt({int16_t(kStaffLeft + 200), int16_t(kStaffTop[0] + 10)}), 0);
  builder.Record("clef", 18, 2500, {1});
  const std::vector<uint8_t> before = StaffBytes(0);
  for (const RECT& to : {PageRect(0, 2400, 0, 2600, 20), PageRect(0, -300, 0, -100, 20)}) {
    // A fresh group is loaded for each target, so the second move does not depend on what the
    // first refusal left in the object.
    CPeddGroup loaded(session.get(), 0, 18);
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.MoveTo(to), -1) << to.left;
    EXPECT_EQ(StaffBytes(0), before) << to.left;
  }
  CPeddGroup kept(session.get(), 0, 18);
  ASSERT_EQ(kept.Count(), 3);
  EXPECT_EQ(kv::LoadU16LE(kept.GetHeadData(), 18), 3);
  EXPECT_EQ(Distance(kept, 2), 200);
}

TEST_F(MultiPartTest, PedalUnpackedOnANarrowerStaffKeepsOnlyTheSplitsThatFit)
{
  // Head at 100..2300 (the staff is 2250 wide), splits at 1000 and 2200, end.
  std::vector<uint8_t> packed(22 + 3 * 16, 0);
  std::memcpy(packed.data(), "pedd", 4);
  packed[4] = 22;
  Rect16{100, 0, 2300, 20}.Store(packed.data() + 8);
  kv::StoreU16LE(packed.data(), 16, 44);
  kv::StoreU16LE(packed.data(), 18, 4);
  packed[20] = kPedalSplitStyle;
  const int16_t distances[3] = {1000, 2200, 2200};
  for (int i = 0; i < 3; ++i) {
    uint8_t* cont = packed.data() + 22 + 16 * i;
    std::memcpy(cont, "ped^", 4);
    cont[4] = 16;
    kv::StoreI16LE(cont, 8, distances[i]);
  }
  CPeddGroup pedal(session.get(), 1);
  // All 70 bytes count as consumed although one split is dropped, so a caller can still step to
  // whatever follows the group.
  EXPECT_EQ(pedal.Unpack(packed), 70);
  EXPECT_EQ(Tags(1), "sbeg pedd ped^ ped^ send");
  CPeddGroup loaded(session.get(), 1, 18);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(Distance(loaded, 1), 1000);
  // The staff leaves 2250 - 100 = 2150 units to the right of the head. The split at distance 2200
  // does not fit and is dropped, while the end is pulled in to 2150 because the group cannot do
  // without it.
  EXPECT_EQ(Distance(loaded, 2), 2150);
}

TEST_F(MultiPartTest, BeamGroupIsFoundFromAnyOfItsStemsAndNumbered)
{
  // stem beam | stem bea~ | stem bea~, all with group id 0: not numbered yet.
  builder.Record("stem", 28, 100, {5, 0, 0x0A})
      .Record("beam", 24, 100, {0, 0, 3})
      .Record("stem", 28, 150, {5, 0, 0x0A})
      .Record("bea~", 12, 150)
      .Record("stem", 28, 200, {5, 0, 0x0A})
      .Record("bea~", 12, 200);
  // The first stem starts at 18, so the beam is at 46, the middle stem at 70 and the continuations
  // at 98 and 138.
  const int head = 18 + 28;
  const int middle = head + 24;
  const int conts[2] = {middle + 28, middle + 28 + 12 + 28};
  for (int off : conts) std::memset(Record(0, off) + 8, 0, 4);  // the builder's box bytes: id, count, index
  // The offset passed in is that of a stem, not of a beam record. With id 0 everywhere the group
  // has to be gathered from its neighbours, and part 0 must still be the head.
  CBeamGroup fromMiddle(session.get(), 0, middle, chord::kBeamTag);
  ASSERT_EQ(fromMiddle.Count(), 3);
  EXPECT_EQ(PartOffset(fromMiddle, 0), head);
  session->m_nNextGroupId = 9;
  // The first call takes id 9 and the second finds the group numbered, so the counter ends at 10
  // and not 11.
  EXPECT_EQ(fromMiddle.Renumber(), 3);
  EXPECT_EQ(fromMiddle.Renumber(), 3);
  EXPECT_EQ(kv::LoadU16LE(Record(0, head), 16), 9);
  EXPECT_EQ(session->m_nNextGroupId, 10);
  for (int i = 0; i < 2; ++i) {
    // A beam continuation is only 12 bytes long and is laid out unlike a span's: the id is at 8
    // and the index is the single byte 11.
    EXPECT_EQ(kv::LoadU16LE(Record(0, conts[i]), 8), 9);
    EXPECT_EQ(Record(0, conts[i])[11], i + 1);
  }
  // Found again through the last stem's continuation, now by its id.
  CBeamGroup fromLast(session.get(), 0, middle + 28 + 12, chord::kBeamTag);
  EXPECT_EQ(fromLast.Count(), 3);
  // Marking reaches the stems the beam records belong to; byte 5 of a marked record becomes 2.
  EXPECT_EQ(fromLast.ApplyToStems(1), 0);
  EXPECT_EQ(Record(0, middle)[5], 2);
  EXPECT_EQ(Record(0, 18)[5], 2);
  // A tuplet lookup on the same stems finds nothing.
  EXPECT_EQ(CBeamGroup(session.get(), 0, middle, chord::kTupletTag).Count(), 0);
}

TEST_F(MultiPartTest, NormalizeFlipsStemsWithoutAShapeAndTheirHeads)
{
  builder.Record("stem", 28, 100, {4, 0, 0x1A})
      .Record("beam", 24, 100, {4, 0, 2})
      .Record("not~", 18, 0)
      .Record("stem", 28, 150, {4, 0, 0x16})
      .Record("bea~", 12, 150, {})
      .Record("not~", 18, 0);
  uint8_t* firstStem = Record(0, 18);
  Rect16{100, 0, 100, 0}.Store(firstStem + 8);  // no shape yet
  uint8_t* firstNote = Record(0, 18 + 28 + 24);
  firstNote[10] = 0x46;
  uint8_t* cont = Record(0, 18 + 28 + 24 + 18 + 28);
  // The id must equal the 4 in the beam head, or the continuation would not count as part of this
  // group.
  kv::StoreU16LE(cont, 8, 4);
  CBeamGroup group(session.get(), 0, 18 + 28, chord::kBeamTag);
  ASSERT_EQ(group.Count(), 2);
  EXPECT_EQ(group.Normalize(), 1);  // the second stem has a shape
  // The two direction bits swap, 0x08 for 0x04, and the head count in the high four bits stays:
  // 0x1A becomes 0x16. In the note, 0x46 becomes 0x86, which swaps the top two bits and keeps the
  // rest.
  EXPECT_EQ(firstStem[18], 0x16);
  EXPECT_EQ(firstStem[27], 0x08);
  EXPECT_EQ(firstNote[10], 0x86);
  EXPECT_EQ(Record(0, 18 + 28 + 24 + 18)[18], 0x16);
}

TEST_F(MultiPartTest, PairFindsItsPartnerOnlyByTheSameId)
{
  builder.Record("slur", 40, 100, {5, 0}).Record("clef", 18, 150).Record("slu-", 40, 200, {6, 0});
  CObjPair pair(session.get(), 0, 18, kv::FourCC("slur"));
  // LoadPartner returns 1 even though no record with id 5 follows, so that result does not show
  // that a partner was found; Second() has to be checked.
  EXPECT_EQ(pair.LoadPartner(), 1);
  EXPECT_EQ(pair.Second().GetData(), nullptr);
  kv::StoreU16LE(Record(0, 18 + 40 + 18), 16, 5);
  // Once the ids agree, the partner is found past the clef at 18 + 40 + 18 = 76. Marking the pair
  // marks this second record too.
  CObjPair matched(session.get(), 0, 18, kv::FourCC("slur"));
  EXPECT_EQ(matched.Second().Offset(), 18 + 40 + 18);
  EXPECT_EQ(matched.SetMark(1), 0);
  EXPECT_EQ(Record(0, 76)[5], 2);
}

}  // namespace
