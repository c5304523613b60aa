#include "sync/feed_reader.h"

#include <gtest/gtest.h>

namespace tessavo {
namespace {

struct ReaderCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string document;
  FeedList list;
  // Compared as a whole, so record order, duplicates and extra fields all count.
  RecordList expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReaderCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class FeedReaderCaseTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(FeedReaderCaseTest, ListHoldsTheExpectedRecords) {
  const ReaderCase& c = GetParam();
  FeedLists lists;
  FeedReader reader(lists);
  // The result is not checked here because some cases are deliberately broken off or not XML; what
  // counts is which records remain.
  reader.read(c.document);
  EXPECT_EQ(lists[c.list], c.expected);
}

const ReaderCase kCases[] = {
    {"KbnContainerAppendsItsRecordTwice",
     "<kbn_infos><kbn_info><id>1</id></kbn_info></kbn_infos>",
     FeedList::kKbn,
     {{{"id", "1"}}, {{"id", "1"}}}},
    {"CategoriesContainerAppendsItsRecordTwice",
     "<categories><category><id>1</id></category></categories>",
     FeedList::kData,
     {{{"id", "1"}}, {{"id", "1"}}}},
    {"EmptyKbnContainerGivesOneEmptyRecord", "<kbn_infos></kbn_infos>", FeedList::kKbn, {Record{}}},
    {"EmptyCategoriesContainerGivesNothing", "<categories>\n</categories>", FeedList::kData, {}},
    {"CategoryWithoutFieldsIsNotAppended", "<categories><category/></categories>", FeedList::kData, {}},
    {"FieldIsTrimmedAndEmptyFieldStoresEmptyText",
     "<paper_infos><paper_info><goods>   Label\n</goods><jan_code></jan_code></paper_info></paper_infos>",
     FeedList::kPaperInfo,
     {{{"goods", "Label"}, {"jan_code", ""}}}},
    {"UnicodeSpacesAreTrimmedToo",
     "<paper_infos><paper_info><goods>\xE3\x80\x80X\xC2\xA0</goods></paper_info></paper_infos>",
     FeedList::kPaperInfo,
     {{{"goods", "X"}}}},
    // The parser hands the text over in pieces at each reference and line
    // break; the field is trimmed once, as a whole.
    {"FieldTextIsTrimmedWholeNotPieceByPiece",
     "<template_infos><templateInfo><templateName>\n  シンプル &amp; 白 </templateName>"
     "<a>&lt; x &gt;</a><b>one\n two</b><c> <![CDATA[ R&B ]]> &#x3042; </c><d> &amp; </d><e>100 % &#x3000;</e>"
     "</templateInfo></template_infos>",
     FeedList::kTemplate,
     {{{"templateName", "シンプル & 白"},
       {"a", "< x >"},
       {"b", "one\n two"},
       {"c", "R&B  あ"},
       {"d", "&"},
       {"e", "100 %"}}}},
    {"LaterFieldOfTheSameNameWins",
     "<paper_infos><paper_info><id>1</id><id>2</id></paper_info></paper_infos>",
     FeedList::kPaperInfo,
     {{{"id", "2"}}}},
    {"DocumentBrokenOffAfterTwoRecordsKeepsThem",
     "<paper_infos><paper_info><id>1</id></paper_info><paper_info><id>2</id></paper_info><paper_info><id>3</i",
     FeedList::kPaperInfo,
     {{{"id", "1"}}, {{"id", "2"}}}},
    {"HtmlErrorPageYieldsNoRecords",
     "<!DOCTYPE HTML>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Error</title></head></html>",
     FeedList::kPaperInfo,
     {}},
    {"CountElementYieldsOneRecordWithCount",
     "<kbn_infos_count><count>2</count></kbn_infos_count>",
     FeedList::kKbn,
     {{{"count", "2"}}}},
    {"FieldAfterRecordEndIsAddedToTheAppendedRecord",
     "<paper_relation2s><paper_relation2><id>1</id></paper_relation2><late>x</late></paper_relation2s>",
     FeedList::kPaperRelation,
     {{{"id", "1"}, {"late", "x"}}}},
    {"PaperRelations2IsAFieldAtItsEnd",
     "<paper_relation2s><paper_relation2><id>1</id></paper_relation2><paper_relations2><kbn>3</kbn></paper_relations2>"
     "</paper_relation2s>",
     FeedList::kPaperRelation,
     {{{"id", "1"}}}},
    {"SubLevelListContainerStoresIntoTheLastRecord",
     "<subLevelList><subLevelInfo><pno>0</pno><folder>x</folder></subLevelInfo>"
     "<subLevelInfo><pno>1</pno><folder>y</folder></subLevelInfo></subLevelList>",
     FeedList::kPictSubLevelImage,
     {{{"pno", "0"}, {"folder", "x"}}, {{"pno", "1"}, {"folder", "y"}, {"subLevelList", "y"}}}},
    {"PaperSizeContainerOpensAnEmptyRecordThatIsNotAppended",
     "<paper_size_infos><paper_size_info><id>1</id></paper_size_info></paper_size_infos>",
     FeedList::kPaperSize,
     {{{"id", "1"}}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FeedReaderCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FeedReaderTest, FieldBeforeAnyRecordIsIgnoredAndReadReportsMalformedDocuments) {
  FeedLists lists;
  FeedReader reader(lists);
  // True although nothing is stored: the result tells whether the document is well formed, not
  // whether it held records.
  EXPECT_TRUE(reader.read("<root><id>1</id></root>"));
  EXPECT_FALSE(reader.read("<a><b></a>"));
  // Runs after both reads, so neither the stray id nor the malformed document may leave a record
  // in any list.
  for (const auto& list : lists.records) EXPECT_TRUE(list.empty());
}

TEST(FeedReaderTest, ClearedListsDropTheCurrentRecord) {
  FeedLists lists;
  FeedReader reader(lists);
  reader.read("<categories><category><id>1</id></category></categories>");
  lists.clear();
  // Must follow clear(): the reader keeps its own notion of the current record between documents
  // and has to be told that it is gone.
  reader.listsCleared();
  // A stray field in the next document must not write into a slot that is gone.
  reader.read("<x><name>n</name></x>");
  reader.read("<categories><category><id>2</id></category></categories>");
  // Two equal records, as the categories container appends its record twice; neither id 1 nor the
  // stray name may show up.
  EXPECT_EQ(lists[FeedList::kData], (RecordList{{{"id", "2"}}, {{"id", "2"}}}));
}

TEST(TrimWhiteSpaceTest, TrimsBothEndsOnly) {
  EXPECT_EQ(trimWhiteSpace(" \t\r\n a b \n"), "a b");
  // A UTF-8 ideographic space takes three bytes, which must be removed as one unit; text made only
  // of white space becomes empty.
  EXPECT_EQ(trimWhiteSpace("\xE3\x80\x80"), "");
  EXPECT_EQ(trimWhiteSpace("\xE6\x97\xA5"), "\xE6\x97\xA5");  // a letter ending in 0xA5 is no space
}

}  // namespace
}  // namespace tessavo
