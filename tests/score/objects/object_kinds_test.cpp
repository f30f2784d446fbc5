/*
 * Checks the single-object kinds of a staff stream: chords, stems, texts, tempo marks and small
 * symbols. An object is first bound to a session and a row, with offset -1 while it has no record,
 * and then InsertAt or Create writes the record. Chords and texts keep their strings in a pool at
 * the staff level and hold just a handle in the record, so packing, pasting and deleting have to
 * treat record and pool together. Most tests work on row 0 and paste onto row 1, then compare raw
 * bytes, stream tags or pool sizes.
 */
#include "score/object_kinds.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/object_services.h"
#include "score/objects/object_fixture.h"
#include "score/string_pool.h"
#include "support/recording_painter.h"

namespace {

using kvtest::ObjectFixture;

class ObjectKindsTest : public ObjectFixture {
 protected:
  // Asks for the size with an empty buffer first, then requires the real call to fill exactly that
  // size.
  std::vector<uint8_t> PackOf(CScoreObj& obj)
  {
    std::vector<uint8_t> packed(static_cast<size_t>(obj.Pack({})));
    EXPECT_EQ(obj.Pack(packed), static_cast<int>(packed.size()));
    return packed;
  }
  // Copies the record alone, without the pooled text that Pack appends.
  std::vector<uint8_t> RecordBytes(const CScoreObj& obj)
  {
    std::span<const uint8_t> r = obj.GetRecordBytes();
    return {r.begin(), r.end()};
  }
};

// One kind of object for the round trip: make creates it on row 0 inside the given rectangle and
// returns it bound to its record.
struct KindCase {
  const char* name;
  std::function<std::unique_ptr<CScoreObj>(ScoreSessionCore*, RECT)> make;
  std::string text;  // expected pooled text ("" none)
};

TEST_F(ObjectKindsTest, EveryKindPacksAndPastesOntoAnotherStaff)
{
  // Binding has to come first, because InsertAt and Create need to know the staff they write to.
  auto bound = [](std::unique_ptr<CScoreObj> obj, ScoreSessionCore* s) {
    obj->SetPosition(s, 0, -1);
    return obj;
  };
  std::vector<KindCase> cases = {
      {"vrte",
       [&](ScoreSessionCore* s, RECT r) {
         auto o = bound(std::make_unique<CVrteObj>(), s);
         o->InsertAt(r, kVrteTag, 24);
         o->GetData()[chord::kChordStemCount] = 0;
         // The text is set after InsertAt because the record is where its handle is stored.
         static_cast<CVrteObj&>(*o).SetString("la-la");
         return o;
       },
       "la-la"},
      {"vrte without text",
       [&](ScoreSessionCore* s, RECT r) {
         auto o = bound(std::make_unique<CVrteObj>(), s);
         o->InsertAt(r, kVrteTag, 24);
         return o;
       },
       ""},
      {"text",
       [&](ScoreSessionCore* s, RECT r) {
         auto o = bound(std::make_unique<CTextObj>(), s);
         static_cast<CTextObj&>(*o).Create(r, "Allegro");
         return o;
       },
       "Allegro"},
      {"temk",
       [&](ScoreSessionCore* s, RECT r) {
         auto o = bound(std::make_unique<CTemkObj>(), s);
         static_cast<CTemkObj&>(*o).Create(r, 0x103, 72);
         return o;
       },
       ""},
      {"stem",
       [&](ScoreSessionCore* s, RECT r) {
         auto o = bound(std::make_unique<CStemObj>(), s);
         o->InsertAt(r, kStemTag, 28);
         o->GetData()[16] = 5;
         // The high four bits give the number of heads, here 0, so no head records need to follow
         // this stem.
         o->GetData()[18] = 0x09;
         return o;
       },
       ""},
      {"guch",
       [&](ScoreSessionCore* s, RECT r) {
         auto o = bound(std::make_unique<CGuchObj>(3, 90), s);
         o->InsertAt(r, kGuchTag, 72);
         // Every byte after the box gets its own index as value, so a byte that is lost or shifted
         // on the way shows up in the comparison.
         for (int i = 16; i < 72; ++i) o->GetData()[i] = static_cast<uint8_t>(i);
         return o;
       },
       ""},
  };
  for (uint32_t tag : {kPedlTag, kFingTag, kBowgTag, kBrthTag}) {
    cases.push_back({"mark",
                     [tag, &bound](ScoreSessionCore* s, RECT r) {
                       // The tag is captured by value because the loop variable is gone by the
                       // time the function runs; bound outlives the list and can be held by
                       // reference.
                       auto o = bound(CreateObjectForTag(tag), s);
                       static_cast<CKindObj&>(*o).Create(r, 3);
                       return o;
                     },
                     ""});
  }
  int x = 100;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each object starts 60 units further right, so the tags on row 1 end up in the order of the
    // cases.
    x += 60;
    std::unique_ptr<CScoreObj> source = c.make(session.get(), PageRect(0, x, 5, x + 30, 35));
    ASSERT_GE(source->Offset(), 0);
    std::vector<uint8_t> packed = PackOf(*source);
    ASSERT_EQ(source->GetPackedSize(packed), static_cast<int>(packed.size()));

    // The target class is chosen from the tag alone, so this also checks that CreateObjectForTag
    // knows each kind in the list.
    std::unique_ptr<CScoreObj> target = CreateObjectForTag(source->GetTag());
    target->SetPosition(session.get(), 1, -1);
    int newOffset = -1;
    ASSERT_EQ(target->PasteRecord(packed, newOffset), static_cast<int>(packed.size()));
    ASSERT_GE(newOffset, 0);
    // The comparison includes the text handles. They agree because both pools receive the same
    // strings in the same order.
    EXPECT_EQ(RecordBytes(*target), RecordBytes(*source));
    // Kinds without pooled text skip this check. A missing string and an empty one are treated
    // alike.
    if (auto* pooled = dynamic_cast<PooledTextObj*>(target.get())) {
      std::optional<std::string_view> text = pooled->GetString();
      EXPECT_EQ(text.value_or(""), c.text);
    }
  }
  EXPECT_EQ(Tags(1), "sbeg vrte vrte text temk stem guch pedl fing bowg brth send");
}

TEST_F(ObjectKindsTest, MalformedPackedDataIsRefusedWithNothingChanged)
{
  CTextObj source(session.get(), 0, -1);
  source.Create(PageRect(0, 100, 5, 140, 35), "abc");
  source.SetStyle(1);
  std::vector<uint8_t> good = PackOf(source);
  // A 20-byte record, 2 bytes of style and "abc" with its NUL make 26. The cuts below aim at these
  // borders: 12 falls inside the record and 21 between the two style bytes.
  ASSERT_EQ(good.size(), 26u);
  EXPECT_EQ(kv::LoadU16LE(good.data(), 20), 1);

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"empty", [](auto& p) { p.clear(); }},
           {"cut inside the record", [](auto& p) { p.resize(12); }},
           {"cut before the style", [](auto& p) { p.resize(21); }},
           {"text without its NUL", [](auto& p) { p.pop_back(); }},
           {"length byte too large", [](auto& p) { p[4] = 200; }},
           {"length byte too small", [](auto& p) { p[4] = 18; }},
           {"wrong tag", [](auto& p) { std::memcpy(p.data(), "temk", 4); }},
       }) {
    std::vector<uint8_t> packed = good;
    c.spoil(packed);
    std::vector<uint8_t> before = StaffBytes(1);
    CTextObj target(session.get(), 1, -1);
    // Starts at 7 to show that a refused paste resets the offset to -1 and does not just leave it
    // alone.
    int newOffset = 7;
    EXPECT_EQ(target.PasteRecord(packed, newOffset), -1) << c.what;
    EXPECT_EQ(newOffset, -1) << c.what;
    EXPECT_EQ(StaffBytes(1), before) << c.what;
  }
  // A plain CKindObj answers tag "fing" but makes plain objects: refused.
  CKindObj mark(kFingTag);
  mark.SetPosition(session.get(), 1, -1);
  // The record is well formed, 18 bytes with a matching length byte, so the refusal comes from the
  // object's class and not from the data.
  uint8_t fing[18] = {'f', 'i', 'n', 'g', 18};
  int newOffset = 0;
  EXPECT_EQ(mark.PasteRecord(fing, newOffset), -1);
}

TEST_F(ObjectKindsTest, PastedTextTakesStyleZeroAndKeepsItsBoxWhenItCannotBeMeasured)
{
  CTextObj source(session.get(), 0, -1);
  source.Create(PageRect(0, 100, 5, 140, 35), "abc");
  source.SetStyle(1);
  RECT box;
  source.GetRect(box);
  std::vector<uint8_t> packed = PackOf(source);
  CTextObj target(session.get(), 1, -1);
  int newOffset = -1;
  ASSERT_EQ(target.PasteRecord(packed, newOffset), 26);
  // The source had style 1, which the packed data carries, yet the pasted text ends up with style
  // 0.
  EXPECT_EQ(target.GetStyle(true), 0);
  RECT pasted;
  // GetRect returns how far the anchor lies to the right of the box; 0 means that the two
  // coincide.
  EXPECT_EQ(target.GetRect(pasted), 0);
  EXPECT_EQ(pasted.left, box.left);
  EXPECT_EQ(pasted.right, box.right);
}

TEST_F(ObjectKindsTest, TextLeftOfTheStaffKeepsItsPlaceWithAnchorAtStaffX1)
{
  CTextObj text(session.get(), 0, -1);
  int offset = text.Create(PageRect(0, -20, 0, 10, 20), "Andante");
  ASSERT_GT(offset, 0);
  RECT r;
  // The anchor is held at staff x 1 while the box starts at -20, so GetRect returns 1 - (-20) =
  // 21. An anchor at -20 would put the text before the opening record, which stands at -9.
  EXPECT_EQ(text.GetRect(r), 21);
  EXPECT_EQ(r.left, -20);
  EXPECT_EQ(GetRecordXInStaff(Staff(0), offset), 1);
  EXPECT_EQ(text.GetString(), "Andante");
  EXPECT_EQ(kv::LoadU16LE(text.GetData(), 18), 0);
}

TEST_F(ObjectKindsTest, PackedSizesOfTextsAndChords)
{
  CTextObj text(session.get(), 0, -1);
  text.Create(PageRect(0, 100, 5, 140, 35), "abc");
  EXPECT_EQ(text.Pack({}), 26);
  CVrteObj chordObj(session.get(), 0, -1);
  chordObj.InsertAt(PageRect(0, 300, 5, 340, 35), kVrteTag, 24);
  // The 24-byte record plus a lone NUL for the missing text. A buffer of 24 is therefore one byte
  // short, and Pack returns 0.
  EXPECT_EQ(chordObj.Pack({}), 25);
  EXPECT_EQ(chordObj.GetPackedSize({}), 25);
  std::vector<uint8_t> small(24);
  EXPECT_EQ(chordObj.Pack(small), 0);
}

TEST_F(ObjectKindsTest, DeletingAChordFreesItsTextAndRepairsLaterHandles)
{
  CVrteObj first(session.get(), 0, -1);
  first.InsertAt(PageRect(0, 100, 5, 140, 35), kVrteTag, 24);
  first.SetString("one");
  CVrteObj second(session.get(), 0, -1);
  second.InsertAt(PageRect(0, 300, 5, 340, 35), kVrteTag, 24);
  // A pool entry takes 4 bytes besides the text and its NUL, so "one" uses 8. The first entry is
  // at handle 4, which puts the second at 12.
  ASSERT_EQ(second.SetString("two"), 12);
  // FindAtPoint takes staff-relative coordinates, unlike DeleteAtPoint, which takes page
  // coordinates.
  CVrteObj again(session.get(), 0, first.FindAtPoint(120, 20));
  ASSERT_EQ(again.Delete(), 1);
  EXPECT_EQ(Tags(0), "sbeg vrte send");
  EXPECT_EQ(StaffHeadView(Staff(0)).PoolSize(), 4 + 8);
  // The second chord has moved to offset 18, so it is loaded again from there. Its handle must
  // have dropped from 12 to 4 with the removed entry, or it would point past its text.
  CVrteObj left(session.get(), 0, 18);
  EXPECT_EQ(left.Handle(), 4);
  EXPECT_EQ(left.GetString(), "two");
}

TEST_F(ObjectKindsTest, AChordWhoseStemCountLiesTakesNeitherTheNextBarlineNorChord)
{
  // The first chord promises two stems and its stem a head; neither comes.
  builder.Record("vrte", 24, 100, {2})
      .Record("stem", 28, 110, {4, 0, 0x08 | 1 << 4})
      .Record("barl", 32, 300)
      .Record("vrte", 24, 400, {1})
      .Record("stem", 28, 410, {4, 0, 0x08 | 1 << 4})
      .Record("not~", 18, 0);
  // The stream walker steps over the chord by the same measure.
  std::string walked;
  // The walk visits whole objects: a chord's stems and heads are stepped over as part of it and do
  // not appear in the list.
  for (uint8_t* r = FirstObject(Score(), 0); r; r = NextObject(Score(), 0))
    walked += (walked.empty() ? "" : " ") + std::string(reinterpret_cast<char*>(r), 4);
  EXPECT_EQ(walked, "sbeg vrte barl vrte send");
  // The measure stops at the barline although the count promises a second stem: 24 for the chord
  // and 28 for its one stem. Delete removes the same 52 bytes.
  EXPECT_EQ(GetStaffObjectLength(Score(), 0, 18), 24 + 28);
  CVrteObj chordObj(session.get(), 0, 18);
  ASSERT_EQ(chordObj.Delete(), 1);
  EXPECT_EQ(Tags(0), "sbeg barl vrte stem not~ send");
}

TEST_F(ObjectKindsTest, TempoMarkAtTheStaffsStartGoesAfterTheOpeningRecord)
{
  // The opening record stands at staff x -9.
  CTemkObj mark(session.get(), 0, -1);
  // The mark has the same x as the opening record, and on a tie it goes behind it, at offset 18.
  ASSERT_EQ(mark.Create(PageRect(0, -9, 5, 30, 35), 4, 90), 18);
  EXPECT_EQ(Tags(0), "sbeg temk send");
}

TEST_F(ObjectKindsTest, ChordTextSurvivesPasteAndTheRealLengthIsConsumed)
{
  CVrteObj source(session.get(), 0, -1);
  source.InsertAt(PageRect(0, 100, 5, 140, 35), kVrteTag, 24);
  source.SetString("Cmaj7");
  std::vector<uint8_t> packed = PackOf(source);
  // A second object follows in the same buffer: the caller advances by the
  // consumed length to reach it.
  packed.push_back(0xEE);
  CVrteObj target(session.get(), 1, -1);
  int newOffset = -1;
  // The record's 24 bytes and "Cmaj7" with its NUL, 30 of the 31 bytes in the buffer.
  EXPECT_EQ(target.PasteRecord(packed, newOffset), 24 + 6);
  EXPECT_EQ(target.GetString(), "Cmaj7");
}

TEST_F(ObjectKindsTest, TempoMarksConvertBetweenBeatAndQuarterBpm)
{
  CTemkObj mark(session.get(), 0, -1);
  ASSERT_GE(mark.Create(PageRect(0, 100, 0, 140, 40), 3, 60), 0);
  // Code 3 is a half note, twice as long as a quarter, so 60 beats a minute are 120 quarters.
  EXPECT_EQ(mark.GetQuarterBpm(), 120);
  struct Case {
    int quarterBpm, code;
    int stored;
  };
  // The stored value is the quarter tempo times the quarter's length over the beat's. A dotted
  // quarter (0x104) gives 120 / 1.5 = 80 and an eighth gives 90 * 2 = 180 with the sign dropped.
  // Code 0 counts as a quarter, and 61 / 2 = 30.5 is rounded up to 31.
  for (Case c :
       {Case{120, 3, 60}, Case{120, 0x104, 80}, Case{-90, 5, 180}, Case{100, 0, 100}, Case{61, 3, 31}})
    EXPECT_EQ(mark.SetBpm(c.quarterBpm, c.code), c.stored) << c.code;
  // A beat without a length is refused and leaves the mark as it was.
  std::vector<uint8_t> before = RecordBytes(mark);
  // Code 40 has a length of 0 units and would be the divisor, so it has to be caught before the
  // record is changed.
  EXPECT_EQ(mark.SetBpm(120, 40), -1);
  EXPECT_EQ(RecordBytes(mark), before);
  // A stored tempo of 0 is read as 120 quarters a minute; an object with no record gives -1.
  kv::StoreU16LE(mark.GetData(), 18, 0);
  kv::StoreU16LE(mark.GetData(), 16, 4);
  EXPECT_EQ(mark.GetQuarterBpm(), 120);
  EXPECT_EQ(CTemkObj().GetQuarterBpm(), -1);
}

TEST_F(ObjectKindsTest, StemObjectsLandOnTheirStemAndMarkItsHeads)
{
  builder.Record("vrte", 24, 100, {1})
      .Record("stem", 28, 100, {4, 0, 0x28})
      .Record("not~", 18, 0)
      .Record("not~", 18, 0)
      .Record("clef", 18, 200);
  // The offset given is that of the second head, at 88. The object moves back to the stem that
  // owns it, at 42.
  CStemObj stem(session.get(), 0, 18 + 24 + 28 + 18);
  EXPECT_EQ(stem.Offset(), 18 + 24);
  EXPECT_EQ(stem.SetMarkWithNotes(1), 0);
  EXPECT_EQ(Record(0, 42)[5], 2);
  EXPECT_EQ(Record(0, 70)[5], 2);
  EXPECT_EQ(Record(0, 88)[5], 2);
  // The clef follows the last head directly and must stay unmarked: the stem's head count of 2
  // ends the run.
  EXPECT_EQ(Record(0, 106)[5], 0);
  CVrteObj chordObj(session.get(), 0, 18);
  // Returns 1 here, where the stem had been marked before, and clears the heads along with the
  // stem.
  EXPECT_EQ(chordObj.ApplyToStems(0), 1);
  EXPECT_EQ(Record(0, 88)[5], 0);
  RECT bounds;
  chordObj.GetBoundsRect(bounds);
  // The heads were recorded with x 0, yet they do not pull the left edge away from the stem's 100.
  EXPECT_EQ(bounds.left, 100);
  EXPECT_EQ(bounds.right, 120);
}

TEST_F(ObjectKindsTest, MarksStoreTheirValue)
{
  CSymbolFingering fing(session.get(), 0, -1);
  int offset = fing.Create(PageRect(0, 100, 0, 110, 10), 3);
  ASSERT_GE(offset, 0);
  EXPECT_EQ(Record(0, offset)[16], 3);
  EXPECT_EQ(fing.GetTag(), kFingTag);
  EXPECT_EQ(fing.CreateInstance()->GetTag(), kFingTag);
  // The base class makes a plain object with tag 0, so a kind that is to be pasted has to override
  // CreateInstance as CSymbolFingering does.
  EXPECT_EQ(CKindObj(kFingTag).CreateInstance()->GetTag(), 0u);
}

}  // namespace

namespace {

TEST_F(ObjectKindsTest, TempoMarkDrawsTheNoteItsDotsAndBpm)
{
  CTemkObj mark(session.get(), 0, -1);
  // Code 0x105 is an eighth note, 5, with one dot in the next byte.
  ASSERT_GE(mark.Create(PageRect(0, 100, 0, 140, 40), 0x105, 72), 0);
  kvtest::RecordingPainter painter;
  // A size of 20, the music font's em four times that: every glyph is 40
  // wide with its ink on the baseline. The eighth note carries its flag;
  // its dot follows one and a half dot widths on.
  EXPECT_EQ(mark.Draw(painter, RECT{10, 0, 110, 80}, 0, 0), 1);
  // The note starts at the left edge, 10. The dot follows at 10 + 60 = 70 and the text at 70 + 60
  // = 130, with 60 being one and a half glyph widths of 40. The baseline is the bottom of the
  // rectangle, 80.
  EXPECT_EQ(painter.DrawingOps(), (std::vector<std::string>{
                                      "DrawMusicGlyph 10,80 U+E1D7 80",
                                      "DrawMusicGlyph 70,80 U+E1E7 80",
                                      "DrawText 130,80 \" = 72  \"",
                                  }));
  // Nothing to draw without a tempo.
  kv::StoreU16LE(mark.GetData(), 18, 0);
  // The painter keeps adding to its list, so it is emptied before the second drawing.
  painter.Clear();
  EXPECT_EQ(mark.Draw(painter, RECT{10, 0, 110, 80}, 0, 0), 0);
  EXPECT_TRUE(painter.DrawingOps().empty());
}

}  // namespace

namespace {

TEST_F(ObjectKindsTest, StaffPoolGrowsThroughTheStoreAndRefusesUnknownStyles)
{
  // Texts of 200 bytes on chords: the staff block grows in store steps and
  // every earlier text stays readable at its handle.
  std::vector<int> offsets;
  for (int i = 0; i < 12; ++i) {
    CVrteObj chordObj(session.get(), 0, -1);
    // Each chord goes to the right of the ones before it, so the offsets collected here stay valid
    // while the stream grows.
    int offset = chordObj.InsertAt(PageRect(0, 100 + 10 * i, 0, 105 + 10 * i, 40), kVrteTag, 24);
    ASSERT_GE(offset, 0);
    ASSERT_GT(chordObj.SetString(std::string(200, static_cast<char>('a' + i))), 0) << i;
    offsets.push_back(offset);
  }
  StaffHeadView head(Staff(0));
  EXPECT_EQ(head.Size(), 3072);
  // The pool starts with 4 bytes, and each entry takes 200 for the text, 1 for the NUL and 4 more.
  EXPECT_EQ(head.PoolSize(), 4 + 12 * 205);
  // Head, used stream, free space and pool must fill the block exactly; growing it may add only to
  // the free part.
  EXPECT_EQ(StaffHeadView::kHeadSize + head.Used() + head.Free() + head.PoolSize(), head.Size());
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(CVrteObj(session.get(), 0, offsets[i]).GetString(),
              std::string(200, static_cast<char>('a' + i)));

  CObjStringPool pool(session.get(), 0);
  const int h = CVrteObj(session.get(), 0, offsets[0]).Handle();
  EXPECT_EQ(pool.SetStyle(h, 1), 1);
  // Count() is one past the last style. The refused call must leave style 1 in place.
  EXPECT_EQ(pool.SetStyle(h, session->m_Styles.Count()), 0);
  EXPECT_EQ(pool.GetStyle(h, true), 1);
  EXPECT_EQ(pool.GetStyleEntry(h), session->m_Styles.At(1));
  // Without a session, or on a row without a staff, Add returns 0. That cannot be mistaken for a
  // handle, since the first text sits at 4.
  EXPECT_EQ(CObjStringPool(nullptr, 0).Add("x"), 0);
  EXPECT_EQ(CObjStringPool(session.get(), 4).Add("x"), 0);
}

}  // namespace

namespace {

TEST_F(ObjectKindsTest, CopyingWithoutPackedDataTakesNoText)
{
  CTextObj source(session.get(), 0, -1);
  source.Create(PageRect(0, 100, 5, 140, 35), "abc");
  CTextObj target(session.get(), 1, -1);
  target.Create(PageRect(1, 100, 5, 140, 35), "xyz");
  // Returns the length of the record alone. A handle has meaning only within its own staff's pool,
  // so the target keeps its text and does not take over the source's handle.
  EXPECT_EQ(target.CopyFrom(source, {}), 20);
  EXPECT_EQ(target.GetString(), "xyz");
  CVrteObj chordObj(session.get(), 1, -1);
  chordObj.InsertAt(PageRect(1, 300, 5, 340, 35), kVrteTag, 24);
  // Copying a text into a chord works by the target's record length, 24, and must not give the
  // chord a string it does not own.
  EXPECT_EQ(chordObj.CopyFrom(source, {}), 24);
  EXPECT_FALSE(chordObj.GetString());
}

}  // namespace

namespace {

TEST_F(ObjectKindsTest, PastedMarksAndTempoMarksAreLaidOutAgainByTheEditor)
{
  // Writes down each layout request with its row and offset, so both the calls and their order can
  // be compared.
  struct Recorder : IObjectServices {
    std::vector<std::string> calls;
    void RelayoutStaffMark(ScoreSessionCore&, int row, uint32_t tag, int offset) override
    {
      calls.push_back("mark " + kv::FourCCText(tag) + " row " + std::to_string(row) + " at " +
                      std::to_string(offset));
    }
    void RelayoutTempoMarking(ScoreSessionCore&, int row, int offset, int left) override
    {
      calls.push_back("tempo row " + std::to_string(row) + " at " + std::to_string(offset) + " left " +
                      std::to_string(left));
    }
  } recorder;
  CSymbolBreath breath(session.get(), 0, -1);
  breath.Create(PageRect(0, 100, 0, 110, 10), 1);
  CTemkObj tempo(session.get(), 0, -1);
  tempo.Create(PageRect(0, 200, 0, 240, 20), 4, 90);
  // Installed only after both sources exist, so the list holds nothing but the calls made by
  // pasting. It is declared after the recorder and therefore goes away before it.
  ScopedObjectServices scope(recorder);
  for (CScoreObj* source : std::initializer_list<CScoreObj*>{&breath, &tempo}) {
    std::vector<uint8_t> packed(static_cast<size_t>(source->Pack({})));
    source->Pack(packed);
    std::unique_ptr<CScoreObj> target = source->CreateInstance();
    target->SetPosition(session.get(), 1, -1);
    int newOffset = -1;
    target->PasteRecord(packed, newOffset);
  }
  // The 18-byte breath mark lands at 18 and the tempo mark right behind it at 36. The left edge
  // passed on is relative to the staff.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"mark brth row 1 at 18", "tempo row 1 at 36 left 200"}));
}

TEST_F(ObjectKindsTest, DeletingATextFreesItsPooledString)
{
  builder.Record("vrte", 24, 100).Record("clef", 18, 150).Record("vrte", 24, 200).Record("vrte", 24, 300);
  CTextObj text(session.get(), 0, -1);
  text.Create(PageRect(0, 400, 0, 420, 20), "fine");
  // The finder has no record of its own and reaches the text through the point alone, given in
  // page coordinates.
  CTextObj finder(session.get(), 0, -1);
  EXPECT_EQ(finder.DeleteAtPoint(kStaffLeft + 405, kStaffTop[0] + 5), 1);
  EXPECT_EQ(Tags(0), "sbeg vrte clef vrte vrte send");
  // An empty pool keeps its 4 leading bytes, so 4 means that the string is gone and not just its
  // record.
  EXPECT_EQ(StaffHeadView(Staff(0)).PoolSize(), 4);
}

}  // namespace
