// Export and import through a real collection: the round trip, the layouts, the column rules and the
// all-or-nothing import.
#include <rapidjson/document.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "store/QvImportData.h"
#include "tests/bulk/BulkFixture.h"

namespace qv::test {
namespace {

const char kColumnLine[] = "created time,title,url,favorited,mask,tip,login,password,content\r\n";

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
    std::vector<PlainRecord> ImportInto(const std::string& name, const Text& file, bool expect = true) {
        auto other = NewCollection(name);
        EXPECT_NE(other, nullptr);
        EXPECT_EQ(other->ImportRecords(file), expect);
        return ReadRecords(*other);
    }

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
    EXPECT_TRUE(file.starts_with(std::string("quivra,version:19, 7 items\r\n") + kColumnLine)) << file;
    EXPECT_TRUE(file.ends_with("\"\r\n"));
    EXPECT_FALSE(file.starts_with("\xEF\xBB\xBF"));

    auto other = NewCollection("copy.qvdbx");
    ASSERT_TRUE(other->ImportRecords(PathOf("out.csv")));
    EXPECT_EQ(ReadRecords(*other), before);
    EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM records WHERE doc_size = 0"), 2) << "locked rows: doc_size 0";
    EXPECT_EQ(Scalar(*other, "SELECT COUNT(*) FROM record_headers WHERE synced = 0 AND tags = ''"), 7);
    EXPECT_EQ(TextScalar(*other, "SELECT value FROM config WHERE name = 'synced'"), "0");
    EXPECT_EQ(other->GetConfig().synced, 0);
    // The imported copy exports the same rows again.
    ASSERT_TRUE(other->ExportRecords(PathOf("again.csv")));
    EXPECT_EQ(ReadFile(PathOf("again.csv")).size(), file.size());
}

TEST_F(CsvTest, AnIndependentReaderSeesNineFieldsPerRow) {
#ifndef QUIVRA_PYTHON3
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
    const std::string command = std::string(QUIVRA_PYTHON3) + " '" + Utf16ToUtf8(PathOf("read.py")) + "' '" +
                                Utf16ToUtf8(PathOf("out.csv")) + "' > '" + Utf16ToUtf8(PathOf("rows.json")) + "'";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "python3 could not run";
    }
    rapidjson::Document rows;
    rows.Parse(ReadFile(PathOf("rows.json")).c_str());
    ASSERT_TRUE(rows.IsArray());
    ASSERT_EQ(rows.Size(), 9u);
    EXPECT_EQ(rows[1].Size(), 9u);
    std::vector<CsvRow> theirs, ours;
    for (rapidjson::SizeType i = 2; i < rows.Size(); ++i) {
        ASSERT_EQ(rows[i].Size(), 9u) << "row " << i;
        CsvRow row;
        for (const auto& field : rows[i].GetArray()) {
            row.push_back(Utf8ToUtf16(std::string(field.GetString(), field.GetStringLength())));
        }
        theirs.push_back(row);
    }
    const std::string file = ReadFile(PathOf("out.csv"));
    auto reader = CsvTextReader::FromBytes(file);
    ASSERT_EQ(QvImportData::DetectCsvFormat(reader), 9);
    const Text rest(reader.Rest());
    size_t pos = 0;
    CsvRow row;
    while (QvImportData::ReadCsvRow(rest, pos, row)) {
        ours.push_back(row);
    }
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(theirs, ours);
    // And the plain texts are what the user typed.
    bool found = false;
    for (const auto& r : theirs) {
        if (r[1] == EveryKind()[2].title) {
            found = true;
            EXPECT_EQ(r[8], EveryKind()[2].doc);
            EXPECT_EQ(r[6], EveryKind()[2].login);
        }
    }
    EXPECT_TRUE(found);
#endif
}

TEST_F(CsvTest, EmptyCollectionGivesAnEmptyFileThatDoesNotImport) {
    ASSERT_TRUE(db_->ExportRecords(PathOf("empty.csv")));
    EXPECT_EQ(ReadFile(PathOf("empty.csv")), "");
    const std::string before = Dump(*db_);
    EXPECT_FALSE(db_->ImportRecords(PathOf("empty.csv")));
    EXPECT_FALSE(db_->ImportRecords(PathOf("missing.csv")));
    EXPECT_EQ(Dump(*db_), before);
}

TEST_F(CsvTest, HeaderLinesAloneImportNothingAndSucceed) {
    Exec(*db_, "UPDATE config SET value = '1' WHERE name = 'synced'");
    db_->GetConfig().synced = 1;
    EXPECT_TRUE(ImportText(std::string("quivra,version:19, 0 items\r\n") + kColumnLine));
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records"), 0);
    EXPECT_EQ(TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced'"), "0");
    EXPECT_EQ(db_->GetConfig().synced, 0);
}

TEST_F(CsvTest, ImportingTwiceGivesEveryRecordTwiceWithNewIdentifiers) {
    const std::string file = std::string("quivra,version:19, 1 items\r\n") + kColumnLine +
                             "\"5\",\"t\",\"u\",\"0\",\"\",\"\",\"\",\"\",\"doc\"\r\n";
    EXPECT_TRUE(ImportText(file));
    EXPECT_TRUE(ImportText(file));
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(DISTINCT uuid) FROM records"), 2);
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(DISTINCT uuid) FROM record_headers WHERE length(uuid) = 22"), 2);
}

TEST_F(CsvTest, TrailingBackslashesFollowTheEscapingRules) {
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
    EXPECT_EQ(back[0].title, u"t\\ ");
    EXPECT_EQ(back[0].tip, u"h\\ ");
    EXPECT_EQ(back[0].login, u"l\\ ");
    EXPECT_EQ(back[0].password, u"p\\");
    EXPECT_EQ(back[0].doc, u"d\\");
}

TEST_F(CsvTest, ColumnRulesOfTheNineColumnLayout) {
    const std::string longTitle(200, 'T');
    const std::string longTip(100, 'h');
    const std::string longLogin(100, 'L');
    const std::string mask = Utf16ToUtf8(MakePasswordMask(kLockPassword));
    const std::string lockedDoc = Utf16ToUtf8(CryptLongField(u"locked body", kLockPassword, true, true));
    const std::string file = std::string("x,y,z\r\n") + kColumnLine +
                             // empty title: derived from the document; favourite above 0 stored as 1
                             "\"10\",\"\",\"\",\"7\",\"\",\"\",\"\",\"\",\"  # Heading\r\nbody  \"\r\n"
                             // empty document: the title; limits on title, tip and login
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
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].created, 10);
    EXPECT_EQ(rows[0].title, DeriveTitle(u"# Heading\r\nbody"));
    EXPECT_EQ(rows[0].doc, u"# Heading\r\nbody");
    EXPECT_EQ(rows[0].favorite, 1);
    EXPECT_EQ(rows[1].created, 11);
    EXPECT_EQ(rows[1].title, Utf8ToUtf16(longTitle.substr(0, 127)));
    EXPECT_EQ(rows[1].doc, rows[1].title);
    EXPECT_EQ(rows[1].tip, Utf8ToUtf16(longTip.substr(0, 63)));
    EXPECT_EQ(rows[1].login, Utf8ToUtf16(longLogin.substr(0, 63)));
    EXPECT_EQ(rows[2].created, 12);
    EXPECT_EQ(rows[2].doc, u"https://only.link");
    EXPECT_EQ(rows[2].favorite, 0);
    EXPECT_EQ(rows[3].created, 15);
    EXPECT_TRUE(rows[3].locked);
    EXPECT_EQ(rows[3].doc, u"locked body");
    EXPECT_EQ(TextScalar(*db_, "SELECT url_account FROM records WHERE created_at = 15"), longLogin);
    EXPECT_EQ(Scalar(*db_, "SELECT locked FROM record_headers WHERE created_at = 15"), 1);
    EXPECT_EQ(Scalar(*db_, "SELECT doc_size FROM records WHERE created_at = 10"), 15);
}

TEST_F(CsvTest, TheElevenColumnLayoutIsReadToo) {
    const std::string mask = Utf16ToUtf8(MakePasswordMask(kLockPassword));
    const std::string lockedDoc = Utf16ToUtf8(CryptLongField(u"eleven", kLockPassword, true, true));
    const std::string file =
        "a,b,c,d,e,f,g,h,i,j,k\r\n"
        "\"20\",\"T\",\"https://x\",\"1\",\"ignored\",\"99\",\"\",\"tip\",\"log\",\"pw\",\"Doc\"\r\n"
        "\"21\",\"L\",\"\",\"0\",\"\",\"6\",\"" +
        mask + "\",\"\",\"\",\"\",\"" + lockedDoc + "\"\r\n";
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
        EXPECT_FALSE(ImportText(file)) << bad;
        EXPECT_EQ(Dump(*db_), before) << bad;
    }
}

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
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string file = ReadFile(PathOf("python.csv"));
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

TEST_F(CsvTest, ExportsAreOwnerOnlyWhateverTheUmask) {
    AddRecord(*db_, PlainRecord{.title = u"t", .password = u"secret", .doc = u"d"});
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
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = ReadFile(Utf8ToUtf16(entry.path().string()));
        EXPECT_EQ(bytes.find(secret), std::string::npos) << "plain text left in " << entry.path();
        ADD_FAILURE() << "an interrupted export left " << entry.path() << " (" << bytes.size() << " bytes)";
    }
    // The next export is whole.
    db_ = Reopen("main.qvdbx", &prompt_);
    ASSERT_NE(db_, nullptr);
    ASSERT_TRUE(db_->ExportRecords(target));
    EXPECT_GT(ReadFile(target).size(), kLimit);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

}  // namespace
}  // namespace qv::test
