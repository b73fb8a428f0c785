// Export and import through a real collection: the round trip, the layouts, the column rules and the
// all-or-nothing import.
#include <fcntl.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "store/csv/CsvFileWriter.h"
#include "store/csv/CsvRows.h"
#include "store/csv/CsvText.h"
#include "store/csv/QvImportData.h"
#include "store/files/FileAccess.h"
#include "store/support/AvailableMemory.h"
#include "tests/bulk/BulkFixture.h"
#include "tests/support/TempFolder.h"

namespace qv::test {
namespace {

// The column line of the nine-column layout, as the export writes it. Tests put a first line of
// their own before it so that DetectCsvLayout finds its eight commas on the second line.
const char kColumnLine[] = "created time,title,url,favorited,mask,tip,login,password,content\r\n";

// Seven records covering what an export must escape: quotes, commas, backslashes, line breaks next
// to quotes, text that looks like rows, non-Latin text, characters beyond U+FFFF and a tab. Two of
// the records are locked, one of them with empty fields. Index 2 is looked up again by its title
// in the Python reader test.
std::vector<PlainRecord> EveryKind() {
    std::vector<PlainRecord> r(7);
    r[0].title = u"Plain note";
    r[0].url = u"https://example.com/a?b=1&c=\"2\"";
    r[0].doc = u"Plain note\r\nbody";
    r[0].login = u"me@example.com";
    r[0].password = u"p,w\"d\\";
    r[1].title = u"\u4E2D\u6587\u6807\u9898";
    r[1].favorite = 1;
    r[1].url = u"https://\u4F8B\u5B50.cn/\u8DEF\u5F84";
    r[1].doc = u"\u7B2C\u4E00\u884C\n\u7B2C\u4E8C\u884C\uFF0C\u9017\u53F7, comma";
    r[1].tip = u"\u63D0\u793A";
    r[2].title = u"Quotes, commas \\ backslashes";
    r[2].created = 1;
    // A line ending in a quote followed by a line starting with one, and text that looks like a row.
    r[2].doc = u"He said \"hi\"\r\n\"quoted line\"\r\n\"1\",\"2\",\"3\"\r\n\r\nback\\slash \\\" mix,\n\"\n\"\"";
    r[2].login = u"a\"b,c";
    r[2].password = u"\"\"";
    r[3].title = u"Locked";
    r[3].locked = true;
    r[3].favorite = 1;
    r[3].tip = u"hint \"x\", y";
    r[3].doc = u"secret doc\r\n\"q\"\r\n\"r\"";
    r[3].login = u"locked login";
    r[3].password = u"locked \"password\"";
    r[4].title = u"emoji \U0001F600 and tab\tin title";
    r[4].doc = u"\U0001F600";
    r[4].url = u"ftp://host";
    r[5].title = u"Empty login and password";
    r[5].doc = u"x";
    r[6].title = u"Locked, empty fields";
    r[6].locked = true;
    r[6].doc = u"d";
    return r;
}

class CsvTest : public BulkFixture {
protected:
    // Creates another collection named name in the test folder, imports file into it, checks the
    // result against expect and returns its records. db_ is left untouched.
    std::vector<PlainRecord> ImportInto(const std::string& name, const Text& file, bool expect = true) {
        auto other = NewCollection(name);
        EXPECT_NE(other, nullptr);
        EXPECT_EQ(other->ImportRecords(file), expect);
        return ReadRecords(*other);
    }

    // Always writes to in.csv, so each call replaces the previous file before db_ imports it.
    bool ImportText(const std::string& bytes) {
        WriteFile(PathOf("in.csv"), bytes);
        return db_->ImportRecords(PathOf("in.csv"));
    }
};

TEST_F(CsvTest, RoundTripKeepsEveryField) {
    for (const auto& r : EveryKind()) {
        AddRecord(*db_, r);
    }
    const auto before = ReadRecords(*db_);
    ASSERT_TRUE(db_->ExportRecords(PathOf("out.csv")));
    const std::string file = ReadFile(PathOf("out.csv"));
    // The first line names 7 items and is followed by the column line. The file ends with a
    // closing quote and CRLF and starts with no byte-order mark.
    EXPECT_TRUE(file.starts_with(std::string("quivra,version:19, 7 items\r\n") + kColumnLine)) << file;
    EXPECT_TRUE(file.ends_with("\"\r\n"));
    EXPECT_FALSE(file.starts_with("\xEF\xBB\xBF"));

    auto other = NewCollection("copy.qvdbx");
    ASSERT_TRUE(other->ImportRecords(PathOf("out.csv")));
    EXPECT_EQ(ReadRecords(*other), before);
    // Two of the seven records are locked, and their imported rows store doc_size as 0.
    EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM records WHERE doc_size = 0"), 2) << "locked rows: doc_size 0";
    // Every imported row starts unsynced and without tags, and the collection's synced flag is
    // reset to 0 both in config and in memory.
    EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM record_headers WHERE synced = 0 AND tags = ''"), 7);
    EXPECT_EQ(TextScalar(*other, "SELECT value FROM config WHERE name = 'synced'"), "0");
    EXPECT_EQ(other->GetConfig().synced, 0);
    // The imported copy exports the same rows again.
    ASSERT_TRUE(other->ExportRecords(PathOf("again.csv")));
    // Only the sizes are compared, which is enough to catch a field lost or changed in length
    // between the two exports.
    EXPECT_EQ(ReadFile(PathOf("again.csv")).size(), file.size());
}

TEST_F(CsvTest, AnIndependentReaderSeesNineFieldsPerRow) {
#ifndef QUIVRA_PYTHON3
    // The test needs a python3 path fixed at build time; it is skipped without one, and also when
    // the interpreter fails to run.
    GTEST_SKIP() << "python3 not found";
#else
    for (const auto& r : EveryKind()) {
        AddRecord(*db_, r);
    }
    ASSERT_TRUE(db_->ExportRecords(PathOf("out.csv")));
    const std::string script =
        "import csv,json,sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f: rows = list(csv.reader(f))\n"
        "print(json.dumps(rows))\n";
    WriteFile(PathOf("read.py"), script);
    // Python's csv.reader parses the export independently and writes its rows as JSON to
    // rows.json, which rapidjson parses below.
    const std::string command = std::string(QUIVRA_PYTHON3) + " '" + Utf16ToUtf8(PathOf("read.py")) + "' '" +
                                Utf16ToUtf8(PathOf("out.csv")) + "' > '" + Utf16ToUtf8(PathOf("rows.json")) + "'";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "python3 could not run";
    }
    rapidjson::Document rows;
    rows.Parse(ReadFile(PathOf("rows.json")).c_str());
    ASSERT_TRUE(rows.IsArray());
    // Nine rows: the two header lines plus seven records. Only the column line's field count is
    // checked, because the first header line holds three fields.
    ASSERT_EQ(rows.Size(), 9u);
    EXPECT_EQ(rows[1].Size(), 9u);
    std::vector<CsvRow> theirs, ours;
    // Records start at index 2, and each must have nine fields in Python's reading too.
    for (rapidjson::SizeType i = 2; i < rows.Size(); ++i) {
        ASSERT_EQ(rows[i].Size(), 9u) << "row " << i;
        CsvRow row;
        for (const auto& field : rows[i].GetArray()) {
            row.emplace_back(field.GetString(), field.GetStringLength());
        }
        theirs.push_back(row);
    }
    // Our reader gets the same file through CsvFileText and DetectCsvLayout, which leave pos at
    // the first record.
    size_t pos = 0;
    const std::string text = CsvFileText(ReadFile(PathOf("out.csv")), pos);
    ASSERT_EQ(DetectCsvLayout(text, pos), 9);
    CsvRow row;
    while (ReadCsvRow(text, pos, row) == CsvRead::kRow) {
        ours.push_back(row);
    }
    // Both lists are sorted, so only the set of rows must agree, not the order in which the export
    // wrote them.
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(theirs, ours);
    // And the plain texts are what the user typed.
    bool found = false;
    for (const auto& r : theirs) {
        // The title with quotes, commas and backslashes picks out record 2. Its document, which
        // holds lines that look like rows, and its login must come back exactly as typed.
        if (r[1] == Utf16ToUtf8(EveryKind()[2].title)) {
            found = true;
            EXPECT_EQ(r[8], Utf16ToUtf8(EveryKind()[2].doc));
            EXPECT_EQ(r[6], Utf16ToUtf8(EveryKind()[2].login));
        }
    }
    EXPECT_TRUE(found);
#endif
}

// An empty collection exports zero bytes, with no header lines. Importing that file, or a file
// that does not exist, returns false and leaves every table as it was.
TEST_F(CsvTest, EmptyCollectionGivesAnEmptyFileThatDoesNotImport) {
    ASSERT_TRUE(db_->ExportRecords(PathOf("empty.csv")));
    EXPECT_EQ(ReadFile(PathOf("empty.csv")), "");
    const std::string before = Dump(*db_);
    EXPECT_FALSE(db_->ImportRecords(PathOf("empty.csv")));
    EXPECT_FALSE(db_->ImportRecords(PathOf("missing.csv")));
    EXPECT_EQ(Dump(*db_), before);
}

TEST_F(CsvTest, HeaderLinesAloneImportNothingAndSucceed) {
    // synced is set to 1 in both the table and memory first, so the test can see the import reset
    // both even though it adds no row.
    Exec(*db_, "UPDATE config SET value = '1' WHERE name = 'synced'");
    db_->GetConfig().synced = 1;
    EXPECT_TRUE(ImportText(std::string("quivra,version:19, 0 items\r\n") + kColumnLine));
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records"), 0);
    EXPECT_EQ(TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced'"), "0");
    EXPECT_EQ(db_->GetConfig().synced, 0);
}

// The import gives each row a new uuid instead of keeping any from the file, so the same row
// imported twice makes two records. The 22-character length check applies to the header rows'
// uuids.
TEST_F(CsvTest, ImportingTwiceGivesEveryRecordTwiceWithNewIdentifiers) {
    const std::string file = std::string("quivra,version:19, 1 items\r\n") + kColumnLine +
                             "\"5\",\"t\",\"u\",\"0\",\"\",\"\",\"\",\"\",\"doc\"\r\n";
    EXPECT_TRUE(ImportText(file));
    EXPECT_TRUE(ImportText(file));
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(DISTINCT uuid) FROM records"), 2);
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(DISTINCT uuid) FROM record_headers WHERE length(uuid) = 22"), 2);
}

TEST_F(CsvTest, TrailingBackslashesAreGuardedInTheFileAndComeBackAsTheyWere) {
    PlainRecord r;
    r.title = u"t\\";
    r.tip = u"h\\";
    r.login = u"l\\";
    r.password = u"p\\";
    r.doc = u"d\\";
    AddRecord(*db_, r);
    ASSERT_TRUE(db_->ExportRecords(PathOf("out.csv")));
    EXPECT_NE(ReadFile(PathOf("out.csv")).find("\"t\\ \",\"\",\"0\",\"\",\"h\\ \",\"l\\ \",\"p\\\",\"d\\ \""),
              std::string::npos);
    const auto back = ImportInto("copy.qvdbx", PathOf("out.csv"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], r);
}

// Blanks, line breaks and backslashes at either end of a field are the user's text: an export imports
// back to the same text, whichever field holds it.
TEST_F(CsvTest, TextAtTheEndsOfAFieldSurvivesAnExportAndAnImport) {
    // Each text is used as it is for tip, login and password, and behind a prefix for title, link
    // and document. That puts it at both the start and the end of a field.
    const Text texts[] = {
        u"ends\\",
        u"ends\\ ",
        u"ends\\  ",
        u"\\",
        u"\\ ",
        u"two\\\\",
        u"  indented\r\n    code",
        u"trailing break\r\n",
        u" both ends ",
        u"\ttab first",
        u"quote at end\"",
        u"\"\\",
    };
    std::int64_t created = 1700000000;
    for (const Text& text : texts) {
        PlainRecord r;
        // Distinct created values make created decide the sort, so before and after line up index
        // by index.
        r.created = created++;
        r.title = u"T" + text;
        r.url = u"https://x/" + text;
        r.tip = text;
        r.login = text;
        r.password = text;
        r.doc = u"Doc " + text;
        AddRecord(*db_, r);
    }
    const auto before = ReadRecords(*db_);
    ASSERT_TRUE(db_->ExportRecords(PathOf("out.csv")));
    const auto after = ImportInto("copy.qvdbx", PathOf("out.csv"));
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i], before[i]) << i;
    }
}

TEST_F(CsvTest, ColumnRulesOfTheNineColumnLayout) {
    const std::string longTitle(200, 'T');
    const std::string longTip(100, 'h');
    const std::string longLogin(100, 'L');
    // The locked row carries a mask and a document enciphered under kLockPassword, as an export of
    // a locked record holds them, and the import must store them as given.
    const std::string mask = Utf16ToUtf8(MakePasswordMask(kLockPassword));
    const std::string lockedDoc = Utf16ToUtf8(CryptLongField(u"locked body", kLockPassword, true, true));
    const std::string file = std::string("x,y,z\r\n") + kColumnLine +
                             // empty title: derived from the document; favourite above 0 stored as 1
                             "\"10\",\"\",\"\",\"7\",\"\",\"\",\"\",\"\",\"  # Heading\r\nbody  \"\r\n"
                             // empty document: the title; long title, tip and login kept whole
                             "\" 11 \",\"" +
                             longTitle + "\",\"u\",\"0\",\"\",\"" + longTip + "\",\"" + longLogin +
                             "\",\"pw\",\"\"\r\n"
                             // empty title and document: the link
                             "\"12\",\"\",\"https://only.link\",\"-1\",\"\",\"\",\"\",\"\",\" \"\r\n"
                             // verifier of 10 characters: skipped
                             "\"13\",\"skip\",\"\",\"0\",\"0123456789\",\"\",\"\",\"\",\"x\"\r\n"
                             // wrong field count: skipped
                             "\"14\",\"short\",\"\",\"0\"\r\n"
                             // locked: enciphered texts whole, long login kept
                             "\"15\",\"Locked\",\"\",\"1\",\"" +
                             mask + "\",\"tip\",\"" + longLogin + "\",\"\",\"" + lockedDoc + "\"\r\n";
    ASSERT_TRUE(ImportText(file));
    const auto rows = ReadRecords(*db_);
    // Four of the six rows are stored: the row with a 10-character verifier and the row of four
    // fields are skipped.
    ASSERT_EQ(rows.size(), 4u);
    // Rows come sorted by created, so indexes 0 to 3 hold created 10, 11, 12 and 15.
    EXPECT_EQ(rows[0].created, 10);
    // The export writes a document as it is, so its blanks are kept.
    EXPECT_EQ(rows[0].title, DeriveTitle(u"  # Heading\r\nbody  "));
    EXPECT_EQ(rows[0].doc, u"  # Heading\r\nbody  ");
    // Favourite 7 is stored as 1, and row 12's -1 below is stored as 0.
    EXPECT_EQ(rows[0].favorite, 1);
    EXPECT_EQ(rows[1].created, 11);
    // Kept whole, as a save keeps them.
    EXPECT_EQ(rows[1].title, Utf8ToUtf16(longTitle));
    EXPECT_EQ(rows[1].doc, rows[1].title);
    EXPECT_EQ(rows[1].tip, Utf8ToUtf16(longTip));
    EXPECT_EQ(rows[1].login, Utf8ToUtf16(longLogin));
    EXPECT_EQ(rows[2].created, 12);
    // Row 12's document is a single blank, which counts as empty here, so the link becomes the
    // document.
    EXPECT_EQ(rows[2].doc, u"https://only.link");
    EXPECT_EQ(rows[2].favorite, 0);
    EXPECT_EQ(rows[3].created, 15);
    EXPECT_TRUE(rows[3].locked);
    EXPECT_EQ(rows[3].doc, u"locked body");
    EXPECT_EQ(TextScalar(*db_, "SELECT url_account FROM records WHERE created_at = 15"), longLogin);
    EXPECT_EQ(Scalar(*db_, "SELECT locked FROM record_headers WHERE created_at = 15"), 1);
    // doc_size counts the document as stored: two blanks, # Heading (9), CRLF (2), body (4) and
    // two blanks make 19.
    EXPECT_EQ(Scalar(*db_, "SELECT doc_size FROM records WHERE created_at = 10"), 19);
}

TEST_F(CsvTest, TheElevenColumnLayoutIsReadToo) {
    const std::string mask = Utf16ToUtf8(MakePasswordMask(kLockPassword));
    const std::string lockedDoc = Utf16ToUtf8(CryptLongField(u"eleven", kLockPassword, true, true));
    const std::string file =
        "a,b,c,d,e,f,g,h,i,j,k\r\n"
        "\"20\",\"T\",\"https://x\",\"1\",\"ignored\",\"99\",\"\",\"tip\",\"log\",\"pw\",\"Doc\"\r\n"
        "\"21\",\"L\",\"\",\"0\",\"\",\"6\",\"" +
        mask + "\",\"\",\"\",\"\",\"" + lockedDoc + "\"\r\n";
    // In the eleven-column layout the fifth and sixth fields are not stored, the mask is the
    // seventh field, and tip, login, password and document follow it.
    ASSERT_TRUE(ImportText(file));
    const auto rows = ReadRecords(*db_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, u"T");
    EXPECT_EQ(rows[0].url, u"https://x");
    EXPECT_EQ(rows[0].favorite, 1);
    EXPECT_EQ(rows[0].tip, u"tip");
    EXPECT_EQ(rows[0].login, u"log");
    EXPECT_EQ(rows[0].password, u"pw");
    EXPECT_EQ(rows[0].doc, u"Doc");
    EXPECT_EQ(rows[1].doc, u"eleven");
    // doc_size is counted from the document, 3 for Doc and 6 for eleven, not taken from the 99 in
    // the sixth field.
    EXPECT_EQ(Scalar(*db_, "SELECT doc_size FROM records WHERE created_at = 20"), 3);
    EXPECT_EQ(Scalar(*db_, "SELECT doc_size FROM records WHERE created_at = 21"), 6);
}

TEST_F(CsvTest, ABadNumberFailsTheWholeImport) {
    AddRecord(*db_, PlainRecord{.title = u"kept", .doc = u"kept"});
    const std::string before = Dump(*db_);
    struct Bad {
        std::string created, favorite;
    } cases[] = {{"abc", "0"}, {"1", "yes"}, {"1", ""}, {"99999999999", "0"}, {"1.5", "0"}};
    for (const auto& c : cases) {
        const std::string bad = c.created + "/" + c.favorite;
        const std::string file = std::string("x,y,z\r\n") + kColumnLine +
                                 "\"1\",\"good\",\"\",\"0\",\"\",\"\",\"\",\"\",\"good\"\r\n\"" + c.created +
                                 "\",\"t\",\"\",\"" + c.favorite + "\",\"\",\"\",\"\",\"\",\"d\"\r\n";
        // Cleared for each case, so the check sees only this import's single message.
        prompt_.messages.clear();
        EXPECT_FALSE(ImportText(file)) << bad;
        EXPECT_EQ(Dump(*db_), before) << bad;
        // The line of the row and the column, counted from 1: the header lines and a good row come first.
        const Text column = c.created != "1" ? u"1" : u"4";
        EXPECT_EQ(prompt_.messages, (std::vector<KeyedMessage>{{kMsgImportBadNumber, {u"4", column}}})) << bad;
    }
}

// The trigger aborts the header insert of the row created at 3. The two rows before it must be
// rolled back, and no transaction may be left open on the connection.
TEST_F(CsvTest, AFailingStatementStoresNoRowOfTheFile) {
    Exec(*db_,
         "CREATE TRIGGER refuse AFTER INSERT ON record_headers WHEN NEW.created_at = 3 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string before = Dump(*db_);
    const std::string file = std::string("x,y,z\r\n") + kColumnLine +
                             "\"1\",\"a\",\"\",\"0\",\"\",\"\",\"\",\"\",\"a\"\r\n"
                             "\"2\",\"b\",\"\",\"0\",\"\",\"\",\"\",\"\",\"b\"\r\n"
                             "\"3\",\"c\",\"\",\"0\",\"\",\"\",\"\",\"\",\"c\"\r\n";
    EXPECT_FALSE(ImportText(file));
    EXPECT_EQ(Dump(*db_), before);
    EXPECT_FALSE(db_->Connection().InTransaction());
}

// Rows skipped or cut before the row that fails the import are not reported as if the file had been read:
// nothing was imported, skipped or cut, and the failure is all that is said.
TEST_F(CsvTest, AFailedImportCountsNoRowAndSaysOnlyWhyItFailed) {
    Exec(*db_,
         "CREATE TRIGGER refuse AFTER INSERT ON record_headers WHEN NEW.created_at = 3 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string before = Dump(*db_);
    const std::string rows = std::string("x,y,z\r\n") + kColumnLine +
                             "\"1\",\"too few\"\r\n"
                             "\"2\",\"cut\",\"\",\"0\",\"\",\"" +
                             std::string(1000, 'h') + "\",\"\",\"\",\"d\"\r\n";
    const struct {
        const char* name;
        std::string last;
        Text key;
        std::vector<Text> args;
    } cases[] = {
        {"a bad number", "\"soon\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\"\r\n", kMsgImportBadNumber, {u"5", u"1"}},
        {"an open quote", "\"4\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"opens\r\n", kMsgImportOpenQuote, {u"5"}},
        {"a refused row", "\"3\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\"\r\n", kMsgImportRowFailed, {u"5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(PathOf("in.csv"), rows + c.last);
        prompt_.messages.clear();
        CsvImportCounts counts;
        // skipped starts at 7 to show that the import resets the counts instead of adding to what
        // the caller passed in.
        counts.skipped = 7;
        EXPECT_FALSE(db_->ImportRecords(PathOf("in.csv"), &counts));
        EXPECT_EQ(counts.imported, 0u);
        EXPECT_EQ(counts.skipped, 0u);
        EXPECT_EQ(counts.cut, 0u);
        EXPECT_EQ(counts.firstSkip, CsvSkip::kNone);
        ASSERT_EQ(prompt_.messages.size(), 1u);
        EXPECT_EQ(prompt_.messages[0].key, c.key);
        ASSERT_GE(prompt_.messages[0].args.size(), c.args.size());
        // Only the leading arguments are compared, so the message may carry further arguments
        // after them.
        EXPECT_EQ(std::vector<Text>(prompt_.messages[0].args.begin(), prompt_.messages[0].args.begin() + c.args.size()),
                  c.args);
        EXPECT_EQ(Dump(*db_), before);
    }
}

// What Python's csv module writes with QUOTE_MINIMAL: only fields with a comma, a quote or a line
// break are quoted, so a title with blanks comes unquoted.
TEST_F(CsvTest, FilesOfPythonsCsvModuleImportEveryRow) {
#ifndef QUIVRA_PYTHON3
    GTEST_SKIP() << "python3 not found";
#else
    const std::string script =
        "import csv,sys\n"
        "rows = [['quivra', 'version:19', ' 3 items'],\n"
        "  'created time,title,url,favorited,mask,tip,login,password,content'.split(','),\n"
        "  [1700000001, 'My bank account', 'https://bank.example/login', 1, '', 'the usual', 'me@example.com',\n"
        "   'p,w \"x\"', 'My bank account\\nbranch  in town'],\n"
        "  [1700000002, '  Padded title  ', '', 0, '', '', '', '', 'Padded title body'],\n"
        "  [1700000003, 'Shopping list for Monday', '', 0, '', '', '', '', 'milk, bread\\n\"good\" butter']]\n"
        "with open(sys.argv[1], 'w', newline='', encoding='utf-8') as f:\n"
        "    csv.writer(f, quoting=csv.QUOTE_MINIMAL).writerows(rows)\n";
    WriteFile(PathOf("write.py"), script);
    const std::string command = std::string(QUIVRA_PYTHON3) + " '" + Utf16ToUtf8(PathOf("write.py")) + "' '" +
                                Utf16ToUtf8(PathOf("python.csv")) + "'";
    // Unlike the reader test, a python3 that cannot run here fails the test rather than skipping
    // it.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string file = ReadFile(PathOf("python.csv"));
    // Makes sure the file really holds an unquoted field with blanks inside, which is the case the
    // import must read.
    ASSERT_NE(file.find(",My bank account,"), std::string::npos) << "the title must come unquoted: " << file;

    CsvImportCounts counts;
    ASSERT_TRUE(db_->ImportRecords(PathOf("python.csv"), &counts));
    EXPECT_EQ(counts.imported, 3u);
    EXPECT_EQ(counts.skipped, 0u);
    const auto rows = ReadRecords(*db_);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].title, u"My bank account");
    EXPECT_EQ(rows[0].url, u"https://bank.example/login");
    EXPECT_EQ(rows[0].favorite, 1);
    EXPECT_EQ(rows[0].tip, u"the usual");
    EXPECT_EQ(rows[0].login, u"me@example.com");
    EXPECT_EQ(rows[0].password, u"p,w \"x\"");
    EXPECT_EQ(rows[0].doc, u"My bank account\nbranch  in town");
    EXPECT_EQ(rows[1].title, u"Padded title") << "blanks around a field are trimmed";
    EXPECT_EQ(rows[2].title, u"Shopping list for Monday");
    EXPECT_EQ(rows[2].doc, u"milk, bread\n\"good\" butter");
#endif
}

TEST_F(CsvTest, SkippedRowsAreCountedAndANonEmptyFileWithNothingToImportFails) {
    const std::string header = std::string("quivra,version:19, 4 items\r\n") + kColumnLine;
    const std::string good =
        "\"1\",\"one\",\"\",\"0\",\"\",\"\",\"\",\"\",\"one\"\r\n"
        "2,two words,,0,,,,,two\r\n";
    const std::string bad =
        "\"3\",\"short\"\r\n"
        "\"4\",\"mask\",\"\",\"0\",\"0123456789\",\"\",\"\",\"\",\"x\"\r\n";
    // good holds one quoted row and one unquoted row. bad holds a row of two fields and a row with
    // a 10-character verifier, both skipped. The blank line between them in the first case is
    // neither imported nor counted.
    struct Case {
        const char* name;
        std::string rows;
        bool result;
        std::size_t imported, skipped;
    } cases[] = {
        {"good and bad", good + "\r\n" + bad, true, 2, 2},
        {"only bad", bad, false, 0, 2},
        {"no rows", "", true, 0, 0},
        {"blank lines only", "\r\n  \r\n", true, 0, 0},
    };
    for (const auto& c : cases) {
        // Each case gets its own collection with synced set to 1, so a failed import must leave
        // even that flag as the dump shows it.
        auto db = NewCollection(std::string("c-") + c.name + ".qvdbx");
        Exec(*db, "UPDATE config SET value = '1' WHERE name = 'synced'");
        const std::string before = Dump(*db);
        WriteFile(PathOf("in.csv"), header + c.rows);
        CsvImportCounts counts;
        EXPECT_EQ(db->ImportRecords(PathOf("in.csv"), &counts), c.result) << c.name;
        EXPECT_EQ(counts.imported, c.imported) << c.name;
        EXPECT_EQ(counts.skipped, c.skipped) << c.name;
        EXPECT_EQ(Scalar(*db, "SELECT COUNT(*) FROM records"), static_cast<std::int64_t>(c.imported)) << c.name;
        if (!c.result) {
            EXPECT_EQ(Dump(*db), before) << c.name << ": a failed import changes nothing";
        }
    }
}

// What a save keeps, an export gives and an import takes back, whatever the length: the longest short
// fields the store enciphers, a long document, long logins and passwords, locked and unlocked.
TEST_F(CsvTest, AnExportImportsBackFieldForFieldWhateverItsLength) {
    auto repeat = [](std::u16string_view piece, size_t times) {
        Text text;
        for (size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    // records[2] is records[0] locked, so its long login, password and document are enciphered
    // under kLockPassword. Its created value of 1 puts it first after sorting.
    std::vector<PlainRecord> records(4);
    records[0].title = repeat(u"T", 300);
    records[0].url = u"https://example.com/" + repeat(u"p", 305);
    records[0].login = repeat(u"L", 150);
    records[0].password = repeat(u"w", 111);
    records[0].tip = repeat(u"h", 200);
    records[0].doc = repeat(u"A long document line, with commas and \"quotes\".\r\n", 40000) + u"end";
    // 999 bytes of UTF-8: the most a title, link or hint keeps enciphered.
    records[1].title = repeat(u"\u4E2D", 333);
    records[1].url = u"https://x.cn/" + repeat(u"\u8DEF", 328) + u"ab";
    records[1].tip = repeat(u"\U0001F600", 249) + u"abc";
    records[1].doc = repeat(u"\u6587\u6863 ", 100000) + u"\u672B";
    records[1].password = repeat(u"\u5BC6", 500);
    records[2] = records[0];
    records[2].locked = true;
    records[2].created = 1;
    records[3].title = u"short";
    records[3].doc = u"short";
    for (const auto& r : records) {
        AddRecord(*db_, r);
    }
    // These checks pin the test data at exactly kShortFieldBytes, so the round trip covers the
    // limit itself and not only values below it.
    ASSERT_EQ(Utf16ToUtf8(records[1].title).size(), QvImportData::kShortFieldBytes);
    ASSERT_EQ(Utf16ToUtf8(records[1].url).size(), QvImportData::kShortFieldBytes);
    ASSERT_EQ(Utf16ToUtf8(records[1].tip).size(), QvImportData::kShortFieldBytes);
    const auto before = ReadRecords(*db_);
    ASSERT_TRUE(db_->ExportRecords(PathOf("out.csv")));

    auto other = NewCollection("copy.qvdbx");
    CsvImportCounts counts;
    ASSERT_TRUE(other->ImportRecords(PathOf("out.csv"), &counts));
    EXPECT_EQ(counts.imported, 4u);
    EXPECT_EQ(counts.skipped, 0u);
    EXPECT_EQ(counts.cut, 0u);
    const auto after = ReadRecords(*other);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].title, before[i].title) << i;
        EXPECT_EQ(after[i].url, before[i].url) << i;
        EXPECT_EQ(after[i].tip, before[i].tip) << i;
        EXPECT_EQ(after[i].login, before[i].login) << i;
        EXPECT_EQ(after[i].password, before[i].password) << i;
        // Sizes are compared first, so a failing document of several megabytes gives a short
        // message before the whole records are compared.
        EXPECT_EQ(after[i].doc.size(), before[i].doc.size()) << i;
        EXPECT_TRUE(after[i] == before[i]) << i;
    }
}

TEST_F(CsvTest, FieldsLongerThanTheStoreKeepsEncipheredAreCutAndCounted) {
    auto repeat = [](const std::string& piece, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    const std::string title = repeat("\xE4\xB8\xAD", 400);  // 1 200 bytes
    const std::string url = "https://x/" + repeat("u", 1490);
    const std::string tip = repeat("h", 1000);
    const std::string file = std::string("quivra,version:19, 3 items\r\n") + kColumnLine +
                             "\"1\",\"fits\",\"\",\"0\",\"\",\"\",\"\",\"\",\"doc\"\r\n"
                             "\"2\",\"" +
                             title + "\",\"" + url +
                             "\",\"0\",\"\",\"\",\"\",\"\",\"doc\"\r\n"
                             "\"3\",\"t\",\"\",\"0\",\"\",\"" +
                             tip + "\",\"\",\"\",\"doc\"\r\n";
    WriteFile(PathOf("in.csv"), file);
    CsvImportCounts counts;
    ASSERT_TRUE(db_->ImportRecords(PathOf("in.csv"), &counts));
    EXPECT_EQ(counts.imported, 3u);
    EXPECT_EQ(counts.cut, 3u);
    EXPECT_EQ(counts.firstCutLine, 4u);
    const auto rows = ReadRecords(*db_);
    ASSERT_EQ(rows.size(), 3u);
    // Cut at a character's end, never in the middle of one, and still enciphered.
    EXPECT_EQ(rows[1].title, Utf8ToUtf16(title.substr(0, 999)));
    EXPECT_EQ(rows[1].url, Utf8ToUtf16(url.substr(0, 999)));
    EXPECT_EQ(rows[2].tip, Utf8ToUtf16(tip.substr(0, 999)));
    // A title stored empty, or holding any character outside 0-9 and A-F, would show it was not
    // kept enciphered. Every stored title must consist only of those characters.
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records WHERE title = '' OR title GLOB '*[^0-9A-F]*'"), 0);
}

// Rows that cannot be told apart are not guessed at: the import says where the quote opened and stores nothing.
TEST_F(CsvTest, AQuoteThatDoesNotCloseFailsTheImportWithTheLineWhereItOpened) {
    AddRecord(*db_, PlainRecord{.title = u"kept", .doc = u"kept"});
    const std::string before = Dump(*db_);
    std::string unquotedRows, quotedRows;
    // 47 rows follow the stray quote, written unquoted in one case and quoted in the other, so
    // guessing where rows resume would have had many rows to pick from.
    for (int i = 0; i < 47; ++i) {
        unquotedRows += std::to_string(10 + i) + ",title " + std::to_string(i) + ",,0,,,,,doc\r\n";
        quotedRows += "\"" + std::to_string(10 + i) + "\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"doc\"\r\n";
    }
    const std::string good = "\"1\",\"good\",\"\",\"0\",\"\",\"\",\"\",\"\",\"good\"\r\n";
    const std::string stray = "\"2\",\"stray\",\"\",\"0\",\"\",\"\",\"\",\"\",\"opens here\r\n";
    const std::string multiLine = "\"3\",\"m\",\"\",\"0\",\"\",\"\",\"\",\"\",\"one\r\ntwo\"\r\n";
    struct Case {
        const char* name;
        std::string rows;
        const char16_t* line;
    } cases[] = {
        {"unquoted rows after it", good + stray + unquotedRows, u"4"},
        {"quoted rows after it", good + stray + quotedRows, u"4"},
        {"after a row of two lines", good + multiLine + stray + quotedRows, u"6"},
        {"a quote in the middle of a field", good + "\"4\",\"ti\"tle\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\"\r\n", u"4"},
        {"at the end of the file", good + good + "\"5\",\"", u"5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt_.messages.clear();
        CsvImportCounts counts;
        WriteFile(PathOf("in.csv"), std::string("quivra,version:19, 49 items\r\n") + kColumnLine + c.rows);
        EXPECT_FALSE(db_->ImportRecords(PathOf("in.csv"), &counts));
        EXPECT_EQ(counts.imported, 0u);
        EXPECT_EQ(Dump(*db_), before);
        EXPECT_EQ(prompt_.messages, (std::vector<KeyedMessage>{{kMsgImportOpenQuote, {c.line}}}));
    }
}

// Every row of the file is imported or counted as skipped; the first skipped one says where and why.
TEST_F(CsvTest, EveryRowIsImportedOrCountedAsSkipped) {
    const std::string nul(1, '\0');
    const std::string header = std::string("quivra,version:19, 9 items\r\n") + kColumnLine;
    // fields is the field count of the first skipped row. It is 0 in the cases whose first skip
    // has another reason than the field count.
    struct Case {
        const char* name;
        std::string rows;
        size_t imported, skipped, firstLine;
        CsvSkip why;
        size_t fields;
    } cases[] = {
        {"every kind",
         "\"1\",\"good\",\"\",\"0\",\"\",\"\",\"\",\"\",\"good\"\r\n"         // line 3
         "\r\n"                                                               // line 4: blank, no row
         "\"2\",\"two lines\",\"\",\"0\",\"\",\"\",\"\",\"\",\"a\r\nb\"\r\n"  // lines 5-6
         "\"3\",\"short\"\r\n"                                                // line 7: two fields
         "\"4\",\"mask\",\"\",\"0\",\"0123456789\",\"\",\"\",\"\",\"x\"\r\n"  // line 8
         "\"5\",\"zero\",\"\",\"0\",\"\",\"\",\"\",\"p" +
             nul +
             "q\",\"d\"\r\n"              // line 9
             "6,unquoted,,0,,,,,doc\r\n"  // line 10
             "\"7\",\"zero doc\",\"\",\"0\",\"\",\"\",\"\",\"\",\"a" +
             nul +
             "b\"\r\n"  // line 11
             ",,\r\n",  // line 12: three empty fields
         3, 5, 7, CsvSkip::kFieldCount, 2},
        {"a zero byte first",
         "\"5\",\"zero\",\"" + nul +
             "\",\"0\",\"\",\"\",\"\",\"\",\"d\"\r\n"
             "\"6\",\"good\",\"\",\"0\",\"\",\"\",\"\",\"\",\"good\"\r\n",
         1, 1, 3, CsvSkip::kZeroByte, 0},
        {"a zero byte in a number",
         "\"1" + nul + "2\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\"\r\n" +
             "\"6\",\"g\",\"\",\"0\",\"\",\"\",\"\",\"\",\"g\"\r\n",
         1, 1, 3, CsvSkip::kZeroByte, 0},
        {"a bad verifier first",
         "\"4\",\"mask\",\"\",\"0\",\"0123456789\",\"\",\"\",\"\",\"x\"\r\n\r\n"
         "\"6\",\"good\",\"\",\"0\",\"\",\"\",\"\",\"\",\"good\"\r\n",
         1, 1, 3, CsvSkip::kMask, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = NewCollection(std::string("rows-") + c.name + ".qvdbx");
        WriteFile(PathOf("in.csv"), header + c.rows);
        CsvImportCounts counts;
        ASSERT_TRUE(db->ImportRecords(PathOf("in.csv"), &counts));
        EXPECT_EQ(counts.imported, c.imported);
        EXPECT_EQ(counts.skipped, c.skipped);
        EXPECT_EQ(counts.firstSkippedLine, c.firstLine);
        EXPECT_EQ(counts.firstSkip, c.why);
        EXPECT_EQ(counts.firstSkippedFields, c.fields);
        const auto rows = ReadRecords(*db);
        ASSERT_EQ(rows.size(), c.imported);
        // Nothing was cut at a zero byte in silence.
        for (const auto& r : rows) {
            EXPECT_NE(r.password, u"p");
            EXPECT_NE(r.doc, u"a");
            EXPECT_NE(r.title, u"zero");
        }
    }
}

// Forks a child that imports and reports what it was told and how often the import told of its progress; a
// child that does not answer in time (an import that waits on a FIFO for ever) is killed, so a wrong import
// never holds the suite. One that answers is waited for: status says how it ended.
struct ChildImport {
    bool answered = false;
    // Stays true until the child's report says otherwise; ExpectRefusedAsTooLarge first requires
    // answered, so a silent child cannot pass as a refusal.
    bool imported = true;
    std::size_t progress = 0;
    std::vector<KeyedMessage> messages;
    // The status waitpid fills in; -1 until the child has been reaped.
    int status = -1;
};

// Only counts the calls; zero calls is how ExpectRefusedAsTooLarge tells that nothing was read
// before the refusal.
struct CountingProgress : ProgressSink {
    std::size_t calls = 0;
    void Progress(std::size_t, std::size_t) override { ++calls; }
};

// import runs in the child with a prompt and a progress to hand the store; true when it imported.
ChildImport ImportInChild(RecordingPrompt& prompt, const std::function<bool(ProgressSink&)>& import) {
    int answer[2];
    // When no pipe can be made, the default ChildImport is returned, with answered false.
    if (::pipe(answer) != 0) return {};
    const pid_t child = ::fork();
    // The child runs the import and writes one report. Its first line is 1 or 0 and the progress
    // count; then comes one line per message, with key and arguments separated by tabs. _exit
    // skips atexit handlers and static destructors, so the child does not run the parent's test
    // teardown.
    if (child == 0) {
        ::close(answer[0]);
        prompt.messages.clear();
        CountingProgress progress;
        const bool imported = import(progress);
        std::string report = (imported ? "1 " : "0 ") + std::to_string(progress.calls) + "\n";
        for (const auto& m : prompt.messages) {
            report += Utf16ToUtf8(m.key);
            for (const Text& arg : m.args) report += "\t" + Utf16ToUtf8(arg);
            report += "\n";
        }
        // A short write counts as failure and shows as exit status 1.
        const bool sent = ::write(answer[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(answer[1]);
    ChildImport result;
    pollfd wait{answer[0], POLLIN, 0};
    constexpr int kDeadlineMs = 60000;  // far beyond a refusal, which answers at once
    // poll waits up to the deadline for the child to write or to close its end. A failed fork
    // (child < 0) skips reading. A child that exits without writing gives an empty report, so
    // answered stays false.
    if (child > 0 && ::poll(&wait, 1, kDeadlineMs) == 1) {
        std::string report;
        char buffer[4096];
        // Reads until end of file, which comes once the child exits, because the parent closed its
        // own write end above.
        for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) report.append(buffer, got);
        if (!report.empty()) {
            result.answered = true;
            std::istringstream lines(report);
            std::string line;
            std::getline(lines, line);
            result.imported = line[0] == '1';
            // The count follows the 1 or 0 and a blank, so it starts at offset 2; e.g. 1 37 gives
            // 37.
            result.progress = std::stoul(line.substr(2));
            while (std::getline(lines, line)) {
                KeyedMessage message;
                std::istringstream parts(line);
                std::string part;
                std::getline(parts, part, '\t');
                message.key = Utf8ToUtf16(part);
                while (std::getline(parts, part, '\t')) message.args.push_back(Utf8ToUtf16(part));
                result.messages.push_back(message);
            }
        }
    }
    ::close(answer[0]);
    if (child > 0) {
        // An unanswered child is killed, then every child is reaped, retrying waitpid when a
        // signal interrupts it.
        if (!result.answered) ::kill(child, SIGKILL);
        while (::waitpid(child, &result.status, 0) < 0 && errno == EINTR) {
        }
    }
    return result;
}

ChildImport ImportInChild(TDataModuleDb& db, RecordingPrompt& prompt, const Text& path) {
    // SetSinks runs in the child, so the collection in the parent keeps its own sinks.
    return ImportInChild(prompt, [&](ProgressSink& progress) {
        db.SetSinks(StoreSinks{.prompt = &prompt, .progress = &progress});
        return db.ImportRecords(path);
    });
}

// The child ended by itself, imported nothing and was told the file of that size is too large; before the
// work: without a row read first.
void ExpectRefusedAsTooLarge(const ChildImport& child, const Text& path, std::size_t size, bool beforeTheWork) {
    ASSERT_TRUE(child.answered) << "status " << child.status;
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "status " << child.status;
    EXPECT_FALSE(child.imported);
    if (beforeTheWork) EXPECT_EQ(child.progress, 0u) << "rows were read before the refusal";
    // The refusal must be the only message, and its arguments are the path and the size text
    // SizeText gives for that byte count.
    EXPECT_EQ(child.messages, (std::vector<KeyedMessage>{{kMsgImportTooLarge, {path, Utf8ToUtf16(SizeText(size))}}}));
}

// Each special path is imported in a child, so a FIFO with no writer, where opening for reading
// would block, cannot hold the suite. Every one of them must be refused with kMsgImportNotAFile at
// once.
TEST_F(CsvTest, OnlyRegularFilesAreImportedAndAnythingElseIsRefusedAtOnce) {
    const std::string before = Dump(*db_);
    const std::string fifo = Utf16ToUtf8(PathOf("pipe.csv"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ / "folder.csv");
    std::filesystem::create_symlink(fifo, dir_ / "link-to-pipe.csv");
    const Text socketPath = PathOf("socket.csv");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path. The length check then drops the socket case
    // rather than binding a different name.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Utf16ToUtf8(socketPath).c_str());
    const bool haveSocket = listening >= 0 && std::strlen(address.sun_path) == Utf16ToUtf8(socketPath).size() &&
                            ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The link to the FIFO checks that what the link points at decides the refusal. /dev/null and
    // /dev/zero are character devices.
    std::vector<Text> paths = {PathOf("pipe.csv"), PathOf("folder.csv"), PathOf("link-to-pipe.csv"), u"/dev/null",
                               u"/dev/zero"};
    if (haveSocket) paths.push_back(socketPath);
    for (const Text& path : paths) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        const ChildImport child = ImportInChild(*db_, prompt_, path);
        ASSERT_TRUE(child.answered) << "the import waited instead of refusing";
        EXPECT_FALSE(child.imported);
        EXPECT_EQ(child.messages, (std::vector<KeyedMessage>{{kMsgImportNotAFile, {path}}}));
    }
    // The socket file stays in the test folder until TearDown removes it.
    if (listening >= 0) ::close(listening);
    // A missing file and one of neither layout say so too.
    prompt_.messages.clear();
    EXPECT_FALSE(db_->ImportRecords(PathOf("missing.csv")));
    WriteFile(PathOf("notes.txt"), "just some notes\r\n");
    EXPECT_FALSE(db_->ImportRecords(PathOf("notes.txt")));
    // The missing file's message carries the system's error text. The notes file opens, but
    // neither layout matches it.
    EXPECT_EQ(prompt_.messages,
              (std::vector<KeyedMessage>{{kMsgImportUnreadable, {PathOf("missing.csv"), u"No such file or directory"}},
                                         {kMsgImportUnknownLayout, {PathOf("notes.txt")}}}));
    EXPECT_EQ(Dump(*db_), before);
}

// A disk image or a video picked by mistake: reading it whole would take more memory than there is. The
// import says so with the file's size before it reads a byte, and the collection stays open as it was.
TEST_F(CsvTest, AFileTooLargeToHoldHereIsRefusedWithItsSize) {
    AddRecord(*db_, PlainRecord{.title = u"kept", .doc = u"kept"});
    const Text path = PathOf("disk image.csv");
    {
        const int fd = ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate makes a sparse file that takes almost no disk. 200 << 30 is 214 748 364 800
        // bytes, which shows as 214.7 GB in decimal units.
        const bool sparse = ::ftruncate(fd, off_t{200} << 30) == 0;
        ::close(fd);
        if (!sparse) GTEST_SKIP() << "this file system holds no file of 200 GiB";
    }
    const std::string before = Dump(*db_);
    prompt_.messages.clear();
    EXPECT_FALSE(db_->ImportRecords(path));
    EXPECT_EQ(prompt_.messages, (std::vector<KeyedMessage>{{kMsgImportTooLarge, {path, u"214.7 GB"}}}));
    EXPECT_EQ(Dump(*db_), before);
    // After the refusal the collection stays open and still takes a new record.
    EXPECT_TRUE(db_->IsOpened());
    AddRecord(*db_, PlainRecord{.title = u"after", .doc = u"after"});
    EXPECT_EQ(ReadRecords(*db_).size(), 2u);
}

// Many short rows: the layout whose import takes the most memory for each byte of the file.
std::string ShortRows(int rows) {
    std::string text = "quivra,version:19, " + std::to_string(rows) + " items\r\n" + kColumnLine;
    for (int i = 0; i < rows; ++i) {
        // Each row is under 50 bytes, so 120000 rows come to about 5 MB.
        text += "\"1700000000\",\"t" + std::to_string(i) + "\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d\"\r\n";
    }
    return text;
}

// Bytes of a line of /proc/self/status ("VmSize", "VmData").
rlim_t StatusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Values in /proc/self/status are in kB. stoull skips the blanks after the colon and stops
        // at the unit, so VmSize:  1234 kB gives 1234 * 1024.
        if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
    // 0 when the line is missing, which the callers treat as a measurement they cannot use.
    return 0;
}

// Under ulimit -v or ulimit -d a file of many short rows that the memory left cannot hold is refused with
// its size before a row is read, and the program goes on, where it once failed on a row out of memory.
TEST_F(CsvTest, AFileTheLimitsInForceCannotHoldIsRefusedBeforeTheWork) {
    const std::string text = ShortRows(120000);  // about 5 MB
    const Text path = PathOf("short rows.csv");
    WriteFile(path, text);
    const std::string before = Dump(*db_);
    struct Case {
        int resource;
        const char* counted;
    } cases[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        const ChildImport child = ImportInChild(prompt_, [&](ProgressSink& progress) {
            // Room for five times the file: more than the four it was once thought to take, less than it takes.
            rlimit limit{};
            const rlim_t used = StatusBytes(c.counted);
            // A child that cannot measure or set its limit exits with 3 before importing. It sends
            // no report, so the parent's check on answered fails and shows the status.
            if (used == 0 || ::getrlimit(c.resource, &limit) != 0) ::_exit(3);
            // The soft limit becomes current use plus five times the file, e.g. about 25 MB of
            // room above what is already used for a 5 MB file.
            limit.rlim_cur = used + 5 * text.size();
            if (::setrlimit(c.resource, &limit) != 0) ::_exit(3);
            db_->SetSinks(StoreSinks{.prompt = &prompt_, .progress = &progress});
            return db_->ImportRecords(path);
        });
        ExpectRefusedAsTooLarge(child, path, text.size(), true);
    }
    EXPECT_EQ(Dump(*db_), before);
}

// A UTF-16 file of Chinese text reads as half again its size in UTF-8: the limit weighed the file, so the
// rows' text is weighed again once it is decoded, and refused there before a row is read.
TEST_F(CsvTest, AUtf16FileWhoseTextOutgrowsItIsWeighedAgainBeforeTheRows) {
    std::string utf8 = "quivra,version:19, 500 items\r\n" + std::string(kColumnLine);
    std::string chinese;
    for (int i = 0; i < 1000; ++i) chinese += "\u4E2D";
    for (int i = 0; i < 500; ++i) {
        utf8 += "\"1700000000\",\"t" + std::to_string(i) + "\",\"\",\"0\",\"\",\"\",\"\",\"\",\"" + chinese + "\"\r\n";
    }
    std::string bytes = "\xFF\xFE";
    // Each UTF-16 unit is written low byte first, after the little-endian byte-order mark.
    for (const char16_t unit : Utf8ToUtf16(utf8)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    // The decoded UTF-8 must exceed the file by more than a quarter, so a check that weighed only
    // the file's bytes would let it through.
    ASSERT_GT(utf8.size(), bytes.size() * 5 / 4);
    const Text path = PathOf("utf-16.csv");
    WriteFile(path, bytes);
    const ChildImport child = ImportInChild(prompt_, [&](ProgressSink& progress) {
        // Room for the file by the check's own measure, and a little more: not for a text half again as large.
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        // Current use plus six times the file plus 9 MiB: room for the file by a measure of its
        // bytes, but not for its larger decoded text.
        limit.rlim_cur = StatusBytes("VmSize") + 6 * bytes.size() + (9 << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        db_->SetSinks(StoreSinks{.prompt = &prompt_, .progress = &progress});
        return db_->ImportRecords(path);
    });
    ExpectRefusedAsTooLarge(child, path, bytes.size(), true);
}

// The folder of this process's version 1 memory group; empty where it has none.
std::filesystem::path OwnMemoryGroup() {
    std::string path;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // Each /proc/self/cgroup line is id:controllers:path. The path of the line whose
        // comma-separated controllers include memory is kept.
        const auto first = line.find(':'), second = line.find(':', first + 1);
        std::istringstream controllers(line.substr(first + 1, second - first - 1));
        for (std::string name; std::getline(controllers, name, ',');) {
            if (name == "memory") path = line.substr(second + 1);
        }
    }
    std::ifstream mountinfo("/proc/self/mountinfo");
    // In mountinfo, field 3 is the mount's root inside the hierarchy and field 4 its mount point.
    // After the - separator come the file system type, the source and then the super options,
    // which must name memory.
    for (std::string line; !path.empty() && std::getline(mountinfo, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        const auto dash = std::find(field.begin(), field.end(), "-");
        if (field.size() < 5 || std::distance(dash, field.end()) < 4 || dash[1] != "cgroup" ||
            (dash[3].find(",memory") == std::string::npos && !dash[3].starts_with("memory")) ||
            !path.starts_with(field[3])) {
            continue;
        }
        // The group's folder is the mount point plus the group path with the mount's root taken
        // off. E.g. with root /, the path /a/b becomes a/b under the mount point.
        return std::filesystem::path(field[4]) / path.substr(field[3] == "/" ? 1 : field[3].size());
    }
    return {};
}

// A child in a memory group of 120 MB imports a file of 50 MB of short rows: once the kernel ended the
// program in the middle of the rows; now the import refuses the file with its size first and the program goes on. Only
// where this process may make a version 1 memory group.
TEST_F(CsvTest, AFileTooLargeForTheMemoryGroupIsRefusedBeforeTheWork) {
    const std::filesystem::path own = OwnMemoryGroup();
    std::filesystem::path group;
    try {
        if (!own.empty()) group = MakeTempFolder("quivra-import", own);
    } catch (const std::exception&) {
    }
    // A group is made inside the process's own group and limited to 120 MiB (120 << 20). Where
    // either step fails, the test is skipped and any folder it made is removed.
    if (group.empty() || !(std::ofstream(group / "memory.limit_in_bytes") << (120 << 20) << std::flush)) {
        if (!group.empty()) ::rmdir(group.c_str());
        GTEST_SKIP() << "no version 1 memory group can be made here";
    }
    const std::string text = ShortRows(1200000);  // about 53 MB
    const Text path = PathOf("large.csv");
    WriteFile(path, text);
    const std::string before = Dump(*db_);
    const ChildImport child = ImportInChild(prompt_, [&](ProgressSink& progress) {
        // The child moves itself into the group before importing, so only the child is held to the
        // limit.
        if (!(std::ofstream(group / "cgroup.procs") << ::getpid() << std::flush)) ::_exit(3);
        db_->SetSinks(StoreSinks{.prompt = &prompt_, .progress = &progress});
        return db_->ImportRecords(path);
    });
    ::rmdir(group.c_str());
    ExpectRefusedAsTooLarge(child, path, text.size(), true);
    EXPECT_EQ(Dump(*db_), before);
}

// The engine's allocations in a child, made to fail from a given one on while the import runs.
sqlite3_mem_methods engineMemory;
long allocationsLeft = -1;  // none fails while negative

// Counts down the allocations still allowed. With 2, the next two succeed and every one after
// fails until the count is set back to -1, because 0 is never decremented.
bool AllocationFails() {
    if (allocationsLeft < 0) return false;
    if (allocationsLeft == 0) return true;
    --allocationsLeft;
    return false;
}
// Only malloc and realloc go through the counter. Free stays the engine's own, so blocks from
// before the switch are freed as usual.
void* FailingMalloc(int bytes) { return AllocationFails() ? nullptr : engineMemory.xMalloc(bytes); }
void* FailingRealloc(void* old, int bytes) { return AllocationFails() ? nullptr : engineMemory.xRealloc(old, bytes); }

// Memory that runs out inside the engine, wherever in the rows, in the cache or at the commit, is the
// file's size for this machine and not the fault of the row it stopped at: the import ends as too large,
// stores nothing, and the program and the collection go on.
TEST_F(CsvTest, TheEngineRunningOutOfMemoryEndsTheImportAsTooLarge) {
    const std::string text = ShortRows(3000);
    const Text path = PathOf("short rows.csv");
    WriteFile(path, text);
    AddRecord(*db_, PlainRecord{.title = u"kept", .doc = u"kept"});
    const std::string before = Dump(*db_);
    db_.reset();  // the child opens the collection itself: its lock is not inherited
    // Failures begin after 0, 200, 5000 or 50000 allocations, counted from the start of the
    // import, so memory runs out at different depths of the work.
    for (const long from : {0L, 200L, 5000L, 50000L}) {
        SCOPED_TRACE(from);
        const ChildImport child = ImportInChild(prompt_, [&](ProgressSink& progress) {
            // The engine takes its allocator only while it is shut down.
            if (sqlite3_shutdown() != SQLITE_OK || sqlite3_config(SQLITE_CONFIG_GETMALLOC, &engineMemory) != SQLITE_OK)
                ::_exit(3);
            // The copy keeps every other method of the engine's current allocator and swaps in
            // only the two counting ones.
            sqlite3_mem_methods failing = engineMemory;
            failing.xMalloc = FailingMalloc;
            failing.xRealloc = FailingRealloc;
            if (sqlite3_config(SQLITE_CONFIG_MALLOC, &failing) != SQLITE_OK || sqlite3_initialize() != SQLITE_OK)
                ::_exit(3);
            auto db = Reopen("main.qvdbx", &prompt_);
            if (!db) ::_exit(4);
            db->SetSinks(StoreSinks{.prompt = &prompt_, .progress = &progress});
            prompt_.messages.clear();
            // The countdown starts only for the import. Reopening the collection above runs with
            // no failure.
            allocationsLeft = from;
            const bool imported = db->ImportRecords(path);
            allocationsLeft = -1;
            return imported;
        });
        // Not before the work: progress may have been reported before memory ran out.
        ExpectRefusedAsTooLarge(child, path, text.size(), false);
    }
    // The parent reopens the file to check that no child's import changed it and that it still
    // takes a record.
    db_ = Reopen("main.qvdbx", &prompt_);
    ASSERT_NE(db_, nullptr);
    EXPECT_EQ(Dump(*db_), before);
    AddRecord(*db_, PlainRecord{.title = u"after", .doc = u"after"});
    EXPECT_EQ(ReadRecords(*db_).size(), 2u);
}

// Where the file system has no unnamed files the temporary can be watched: it grows as the rows are made.
TEST_F(CsvTest, AnExportWritesItsRowsToTheFileAsItMakesThem) {
    constexpr size_t kRecords = 3000;
    for (size_t i = 0; i < kRecords; ++i) {
        AddRecord(*db_, PlainRecord{.title = u"bank " + Utf8ToUtf16(std::to_string(i)),
                                    .password = u"secret",
                                    .doc = Text(200, u'd')});
    }
    // Each report before the last records the rows done and the size of the export's temporary,
    // found by its out.csv.qvtmp- prefix; the size is 0 when no such file is found.
    struct Watch : ProgressSink {
        std::filesystem::path folder;
        std::vector<std::pair<size_t, std::uintmax_t>> seen;  // rows done, bytes in the temporary
        void Progress(size_t done, size_t total) override {
            if (done == total) return;
            std::uintmax_t bytes = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.path().filename().string().starts_with("out.csv.qvtmp-")) bytes = entry.file_size();
            }
            seen.emplace_back(done, bytes);
        }
    } watch;
    watch.folder = dir_ / "exports";
    std::filesystem::create_directory(watch.folder);
    db_->SetSinks({&prompt_, nullptr, nullptr, nullptr, nullptr, &watch});
    PrivateFileSeams seams;
    // noUnnamedFiles makes the writer use a named temporary that the watch can see. The seams are
    // reset right after the export.
    seams.noUnnamedFiles = true;
    SetPrivateFileSeams(seams);
    const bool exported = db_->ExportRecords(Utf8ToUtf16((watch.folder / "out.csv").string()));
    SetPrivateFileSeams({});
    ASSERT_TRUE(exported);
    const std::uintmax_t size = std::filesystem::file_size(watch.folder / "out.csv");
    // The average bytes per row of the finished file, which turns rows done into the bytes
    // expected on disk.
    const double rowBytes = static_cast<double>(size) / kRecords;
    // At least one report per kProgressEvery rows, less one because the watch ignores the final
    // report.
    ASSERT_GE(watch.seen.size(), kRecords / kProgressEvery - 1);
    for (const auto& [done, bytes] : watch.seen) {
        // Behind by what the buffer holds at most, and the rows since the last report.
        EXPECT_GE(static_cast<double>(bytes) + CsvFileWriter::kBufferBytes + rowBytes, done * rowBytes) << done;
    }
    // By the last report before the end, more than half the final size is on disk, so the rows
    // were not all held back until the commit.
    EXPECT_GT(watch.seen.back().second, size / 2);
}

TEST_F(CsvTest, AFailedExportSaysWhatFailedAndWhereAndLeavesNoFile) {
    AddRecord(*db_, PlainRecord{.title = u"t", .password = u"secret", .doc = u"d"});
    const std::filesystem::path folder = dir_ / "exports";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder / "a folder.csv");
    WriteFile(Utf8ToUtf16((folder / "read-only.csv").string()), "old");
    ::chmod((folder / "read-only.csv").c_str(), 0400);
    // Root is not bound by file permissions, so the read-only case needs another user. The planted
    // link needs root, because only root can hand the link to another user id.
    const bool root = ::geteuid() == 0;
    if (root) {
        // A sticky folder that everybody may write to, and a link in it that another user planted.
        std::filesystem::create_directory(folder / "shared");
        ::chmod((folder / "shared").c_str(), 01777);
        std::filesystem::create_symlink(folder / "read-only.csv", folder / "shared" / "planted.csv");
        EXPECT_EQ(::lchown((folder / "shared" / "planted.csv").c_str(), 65534, 65534), 0);
    }
    auto at = [&](const std::string& name) { return Utf8ToUtf16((folder / name).string()); };
    // Each case gives the path, whether the disk fails when the file is synced, the one message
    // expected, and whether it needs root or a user other than root.
    struct Case {
        const char* name;
        Text path;
        bool failingDisk;
        KeyedMessage said;
        bool needsRoot, needsUser;
    } cases[] = {
        {"no such folder",
         at("missing/out.csv"),
         false,
         {kMsgExportFailed, {at("missing/out.csv"), u"No such file or directory"}},
         false,
         false},
        {"a folder", at("a folder.csv"), false, {kMsgExportNotAFile, {at("a folder.csv")}}, false, false},
        {"a failing disk",
         at("out.csv"),
         true,
         {kMsgExportFailed, {at("out.csv"), u"Input/output error"}},
         false,
         false},
        {"a read-only file", at("read-only.csv"), false, {kMsgExportReadOnly, {at("read-only.csv")}}, false, true},
        {"another user's link",
         at("shared/planted.csv"),
         false,
         {kMsgExportLinkRefused, {at("shared/planted.csv")}},
         true,
         false},
    };
    // Lists every path under the folder together with the content of each regular file, so any
    // leftover temporary or changed file shows as a difference.
    auto state = [&] {
        std::string listing;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            listing += entry.path().string() +
                       (entry.is_regular_file() ? " " + ReadFile(Utf8ToUtf16(entry.path().string())) : "") + "\n";
        }
        return listing;
    };
    const std::string before = state();
    for (const auto& c : cases) {
        if ((c.needsRoot && !root) || (c.needsUser && root)) continue;
        SCOPED_TRACE(c.name);
        PrivateFileSeams seams;
        if (c.failingDisk) {
            // A sync that fails with EIO stands for a failing disk, and its error text is what the
            // message carries.
            seams.syncFile = [](int) {
                errno = EIO;
                return -1;
            };
        }
        SetPrivateFileSeams(seams);
        prompt_.messages.clear();
        const bool exported = db_->ExportRecords(c.path);
        // The seams are reset before the checks, so the next case starts without them.
        SetPrivateFileSeams({});
        EXPECT_FALSE(exported);
        EXPECT_EQ(prompt_.messages, std::vector<KeyedMessage>{c.said});
        EXPECT_EQ(state(), before) << "nothing was written";
    }
}

TEST_F(CsvTest, ExportsAreOwnerOnlyWhateverTheUmask) {
    AddRecord(*db_, PlainRecord{.title = u"t", .password = u"secret", .doc = u"d"});
    // Under umask 022 a new file would get mode 0644. Both exports must still end as 0600,
    // including the rewrite of shared.csv, which starts at 0644.
    const mode_t previous = ::umask(022);
    const std::string fresh = Utf16ToUtf8(PathOf("fresh.csv"));
    const std::string shared = Utf16ToUtf8(PathOf("shared.csv"));
    WriteFile(PathOf("shared.csv"), "old export");
    ::chmod(shared.c_str(), 0644);
    const bool exported = db_->ExportRecords(PathOf("fresh.csv")) && db_->ExportRecords(PathOf("shared.csv"));
    ::umask(previous);
    ASSERT_TRUE(exported);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a rewrite narrows a wide export";
    EXPECT_EQ(ReadFile(PathOf("shared.csv")), ReadFile(PathOf("fresh.csv")));
    // No dot-prefixed file may remain in the test folder after the two exports.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary was left: " << entry.path();
    }
}

// The kernel stops the child inside the write once the export reaches the file size limit, as a
// kill at that moment would: the plain text written so far must not stay behind under any name.
TEST_F(CsvTest, AnExportKilledWhileWritingLeavesNoPlainText) {
    const std::string secret = "TopSecretPassword";
    for (int i = 0; i < 2000; ++i) {
        AddRecord(*db_, PlainRecord{.title = u"bank " + Utf8ToUtf16(std::to_string(i)),
                                    .login = u"me",
                                    .password = Utf8ToUtf16(secret),
                                    .doc = u"account notes for the bank"});
    }
    db_.reset();  // the child opens the collection itself: its lock is not inherited
    const std::filesystem::path folder = dir_ / "exports";
    std::filesystem::create_directory(folder);
    const Text target = Utf8ToUtf16((folder / "export.csv").string());
    // 64 KiB is far less than the export of 2000 rows, so the limit is reached in the middle of
    // writing.
    constexpr rlim_t kLimit = 64 * 1024;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto db = Reopen("main.qvdbx");
        if (!db) ::_exit(2);
        const rlimit noCore{0, 0};
        const rlimit fileSize{kLimit, kLimit};
        ::signal(SIGXFSZ, SIG_DFL);
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(3);
        ::_exit(db->ExportRecords(target) ? 0 : 4);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The child must have died of SIGXFSZ rather than ending by itself.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

    // Any entry left counts as a failure. Its content is also searched for the password to show
    // whether plain text stayed on disk.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = ReadFile(Utf8ToUtf16(entry.path().string()));
        EXPECT_EQ(bytes.find(secret), std::string::npos) << "plain text left in " << entry.path();
        ADD_FAILURE() << "an interrupted export left " << entry.path() << " (" << bytes.size() << " bytes)";
    }
    // The next export is whole.
    db_ = Reopen("main.qvdbx", &prompt_);
    ASSERT_NE(db_, nullptr);
    ASSERT_TRUE(db_->ExportRecords(target));
    // The whole export is larger than the limit, so the killed run could not have finished.
    EXPECT_GT(ReadFile(target).size(), kLimit);
    // Only export.csv is in the folder: nothing of the killed run remains beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

}  // namespace
}  // namespace qv::test
