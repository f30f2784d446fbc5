// The x order of a staff's records: a moved record goes back between the
// records whose anchors surround its own, a chord with its group, while the
// signatures and the barline that open the staff stay in front.
#include "editor/record_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/row_layout.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"

namespace {

// One record to build: its four-letter tag, its length in bytes and the x it is placed at.
struct Rec {
  const char* tag;
  int length;
  int x;
  uint8_t clef = 0;  // the clef byte of a "clef"
};

// The tags of the staff's records between "sbeg" and "send", with their
// offsets.
std::vector<std::pair<std::string, int>> Records(ScoreSessionCore& context)
{
  // Walks the stream by each record's own length, stopping at a length of 0 or less, which would
  // otherwise keep the loop in place or send it back. If row 0 has no staff open the list is
  // empty. Since the staff's head and end records are left out, index i here is also index i in
  // the list a test built.
  std::vector<std::pair<std::string, int>> out;
  std::optional<RowStaff> staff = OpenRowStaff(context, 0);
  if (!staff)
    return out;
  for (size_t at = 0; at < staff->stream.size();) {
    const int length = chord::RecordLengthAt(staff->stream, at);
    if (length <= 0)
      break;
    std::string tag(reinterpret_cast<const char*>(staff->stream.data() + at), 4);
    if (tag != "sbeg" && tag != "send")
      out.emplace_back(tag, int(at));
    at += size_t(length);
  }
  return out;
}

// Joins the tags with spaces, so a case can state its expected order as one readable string.
std::string Order(ScoreSessionCore& context)
{
  std::string out;
  for (const auto& [tag, at] : Records(context)) out += (out.empty() ? "" : " ") + tag;
  return out;
}

// Each case builds a fresh staff in the order given, moves one record and compares the tags. In
// the first, the mark at x 300 passes the chords at 150 and 250 and stops before the text at 400.
TEST(RecordOrder, MovedRecordsGoBackIntoXOrder)
{
  struct Case {
    const char* what;
    std::vector<Rec> records;
    int moved;  // index in records
    const char* order;
    // False means the record is already where it belongs, or is held at the front: the call
    // answers 0 and the order stays.
    bool moves;
  } cases[] = {
      {"a mark dragged past two chords goes behind the second chord's group",
       {{"clef", 18, 10}, {"dyna", 20, 300}, {"vrte", 20, 150}, {"stem", 28, 150}, {"not~", 18, 150},
        {"vrte", 20, 250}, {"stem", 28, 250}, {"text", 20, 400}},
       1, "clef vrte stem not~ vrte stem dyna text", true},
      {"a mark dragged left goes before the first record right of it",
       {{"clef", 18, 10}, {"text", 20, 100}, {"barl", 24, 200}, {"dyna", 20, 150}},
       3, "clef text dyna barl", true},
      {"a chord moves with its whole group",
       {{"clef", 18, 10}, {"vrte", 20, 300}, {"stem", 28, 300}, {"not~", 18, 300}, {"text", 20, 200}},
       1, "clef text vrte stem not~", true},
      {"the clef that opens the staff stays in front wherever it lies",
       {{"clef", 18, 500}, {"kysg", 20, 520}, {"text", 20, 100}}, 0, "clef kysg text", false},
      {"a barline before any signature stays in front",
       {{"barl", 24, 900}, {"clef", 18, 10}, {"text", 20, 100}}, 0, "barl clef text", false},
      {"a clef change standing first is ordered like any record",
       {{"clef", 18, 350, 0x82}, {"vrte", 20, 300}, {"stem", 28, 300}, {"text", 20, 400}},
       0, "vrte stem clef text", true},
      {"a second clef further on is ordered like any record",
       {{"clef", 18, 10}, {"clef", 18, 400}, {"text", 20, 100}}, 1, "clef text clef", true},
      {"the end of a line is passed by its distance from the line's head",
       {{"clef", 18, 10}, {"all8", 22, 100}, {"all^", 16, 200}, {"dyna", 20, 250}}, 3, "clef all8 dyna all^", true},
      {"a record already in its place stays",
       {{"clef", 18, 10}, {"text", 20, 100}, {"dyna", 20, 200}}, 1, "clef text dyna", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kvtest::ScoreBuilder b;
    b.Part().Page().System().Staff();
    for (const Rec& r : c.records) {
      uint8_t* record = b.AddRecord(r.tag, r.length, r.x);
      // Only clefs get this byte. The value 0x82 has the high bit set, which makes the clef a
      // change, so it is ordered by x; with 0 it opens the staff and stays in front.
      if (std::string(r.tag) == "clef")
        record[16] = r.clef;
    }
    ScopedCurrentScore current(b.Header());
    // Row 0 must stand on the staff first, since both the reading of the records and the move work
    // through that row.
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    ScoreSessionCore context(b.Header(), b.Score());
    // The offset is looked up before the move and is good for this one call only, as moving shifts
    // the records in between.
    const int offset = Records(context).at(size_t(c.moved)).second;
    const int result = MoveRecordToXOrderOnRow(context, 0, offset);
    EXPECT_EQ(Order(context), c.order);
    if (!c.moves) {
      EXPECT_EQ(result, 0);
      continue;
    }
    // The answer is the new end of what moved (a chord's whole group).
    ASSERT_GT(result, 0);
    // Adds up the bytes that moved, to get from the returned end back to the start. A mark of 20
    // bytes starts at result - 20; the chord case moves 20 + 28 + 18 = 66 bytes, so its "vrte"
    // starts at result - 66. Stems and notes are added only when the moved record is a "vrte".
    int moved = c.records[size_t(c.moved)].length;
    for (size_t i = size_t(c.moved) + 1; i < c.records.size() && std::string(c.records[size_t(c.moved)].tag) == "vrte" &&
                                         (std::string(c.records[i].tag) == "stem" || std::string(c.records[i].tag) == "not~");
         ++i)
      moved += c.records[i].length;
    bool found = false;
    // The tag must match as well as the offset, so another record that happens to start there does
    // not count.
    for (const auto& [tag, at] : Records(context))
      found = found || (at == result - moved && tag == c.records[size_t(c.moved)].tag);
    EXPECT_TRUE(found) << result;
  }
}

// The text at x 200 stands after a chord at 300, so the staff is not in x order to begin with. A
// refusal therefore cannot be mistaken for a staff that needed no change.
TEST(RecordOrder, RecordsThatCannotBeOrderedStayAndAnswerMinusOne)
{
  kvtest::ScoreBuilder b;
  b.Part().Page().System().Staff();
  for (const Rec& r : std::vector<Rec>{{"clef", 18, 10}, {"vrte", 20, 300}, {"stem", 28, 300}, {"not~", 18, 300},
                                       {"bea~", 16, 0}, {"text", 20, 200}, {"all8", 22, 400}, {"all^", 16, 50}})
    b.Record(r.tag, r.length, r.x);
  ScopedCurrentScore current(b.Header());
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  ScoreSessionCore context(b.Header(), b.Score());
  const std::string before = Order(context);
  // Read once and used for all the calls below, which works because none of them may move
  // anything.
  const auto records = Records(context);
  EXPECT_EQ(MoveRecordToXOrderOnRow(context, 0, records[2].second), -1);  // a stem inside its chord's group
  // Three bytes on lies inside the record's four-byte tag.
  EXPECT_EQ(MoveRecordToXOrderOnRow(context, 0, records[1].second + 3), -1);  // not a record start
  // Answers 0, not -1: the record is a valid one that simply stays where it is.
  EXPECT_EQ(MoveRecordToXOrderOnRow(context, 0, 0), 0);                     // the staff's first record
  EXPECT_EQ(MoveRecordToXOrderOnRow(context, 0, records[7].second), -1);  // a line's end goes with its head
  // One comparison after the four calls is enough, as a change made by one of them would still
  // show here.
  EXPECT_EQ(Order(context), before);
}

}  // namespace
