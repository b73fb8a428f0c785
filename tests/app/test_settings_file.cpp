/*
 * Tests the settings layer that keeps window and document state, recent collections and loose keys
 * in an ini file under the user's documents folder. A global TemporaryHome redirects HOME, the
 * config folder and the temporary folder before any test runs, and init removes the suite's own
 * ini so every test starts from a missing file. Most tests build a SettingsFile on that path.
 * LoadSaveUiState loads when its flag is true and saves when it is false, and the saved UiState
 * value is the upper-case hex of an MD5 digest followed by the encoded block. The helpers here
 * read raw text, bytes and modes back to check what the code wrote.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "app/settings/SettingsFile.h"
#include "store/support/IniFile.h"
#include "tests/support/Unprivileged.h"

using namespace qv;
using qv::test::RunUnprivileged;
using qv::test::UnprivilegedRun;

namespace {

// HOME must point at an empty folder before anything asks for the documents
// folder, so the tests never touch the real one; the temporary folder is the suite's own too.
struct TemporaryHome {
    // Removed with everything in it when the program ends.
    QTemporaryDir dir;
    TemporaryHome() {
        // Searchable, so that the checks made as an ordinary user reach their folders inside.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
        qputenv("HOME", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/.config").toUtf8());
        QDir().mkpath(dir.path() + "/tmp");
        qputenv("TMPDIR", (dir.path() + "/tmp").toUtf8());
    }
};
// As a namespace-scope object it is built before QTEST_MAIN's main runs, so the environment is set
// before the test object and its own temporary folder exist.
TemporaryHome g_home;

// A file that cannot be opened gives an empty string, so a check on its contents fails instead of
// crashing.
QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Keeps only the permission, setuid, setgid and sticky bits, so a mode compares directly with
// 0700; -1 when stat fails, which never equals an expected mode.
int ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void WriteAll(const QString& path, const QString& text) {
    QFile file(path);
    // QVERIFY returns from this void helper on failure, so nothing is written and the calling test
    // is already marked failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Rebuilds the stored form: 16 digest bytes, then the payload, hex-encoded in upper case.
QString StoredValue(const QByteArray& bytes) {
    return QString::fromLatin1((QCryptographicHash::hash(bytes, QCryptographicHash::Md5) + bytes).toHex().toUpper());
}

// Only fields that enter the block are compared this way; tagTitle and path are compared
// separately.
void CompareBlock(const QvUiState& a, const QvUiState& b) {
    QCOMPARE(EncodeUiStateBlock(a).toHex(), EncodeUiStateBlock(b).toHex());
}

// A negative left, a non-ASCII tag and a path with a space check that sign and UTF-8 survive
// storage.
QvUiState Sample() {
    QvUiState s;
    s.firstRun = 0;
    s.markdown = 0;
    s.lockEnabled = 1;
    s.left = -120;
    s.top = 40;
    s.width = 409;
    s.height = 567;
    s.lockValue = 3;
    s.colorScheme = 0;
    s.docFontSize = 18;
    s.docFontColor = 0xFF123456u;
    s.docBkColor = 0xFFFEDCBAu;
    s.tagTitle = QString::fromUtf8("工作");
    s.path = QString::fromUtf8("/home/ana/笔记/my notes.qvdbx");
    return s;
}

}  // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The ini used by most tests, kept apart from the one in the documents folder that IniFilePath
    // returns.
    QString Ini() const { return dir_.filePath("quivra.ini"); }

private slots:
    // Every test slot starts without this ini, so no test sees keys left by another.
    void init() { QFile::remove(Ini()); }

    void dataPathsLieInDocuments() {
        const QString docs = QDir(g_home.dir.path()).filePath("Documents");
        QCOMPARE(DocumentsFolder(), docs);
        QCOMPARE(DataFilePath("db.qvdbx"), docs + "/quivra/db.qvdbx");
        QCOMPARE(IniFilePath(), docs + "/quivra/quivra.ini");
        // The default constructor uses IniFilePath.
        QCOMPARE(SettingsFile().FilePath(), IniFilePath());
    }

    void firstWriteCreatesTheDataFolder() {
        // Each removal below checks that the next write, or EnsureDataFolder, recreates the folder
        // instead of relying on an earlier step.
        QDir(DataFolder()).removeRecursively();
        QVERIFY(!QDir(DataFolder()).exists());
        SettingsFile file;
        QvUiState state;
        // Saving a default state is enough to create both the folder and the file.
        QVERIFY(file.LoadSaveUiState(state, false));
        QVERIFY(QFile::exists(IniFilePath()));
        QDir(DataFolder()).removeRecursively();
        QVERIFY(file.AddRecentFile("/tmp/a.qvdbx", true));
        QCOMPARE(file.ReadRecentFiles(), QStringList{"/tmp/a.qvdbx"});
        QDir(DataFolder()).removeRecursively();
        QVERIFY(EnsureDataFolder());
        QVERIFY(QDir(DataFolder()).exists());
    }

    // The data folder holds the collections and the settings: only the user may list or enter it, whatever
    // the umask, and so may the documents folder when it had to be made for it.
    void theDataFolderIsTheUsersAlone_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<bool>("bySettingsWrite");
        // The 0277 row takes away the owner's write and search bits too, so the code must set the
        // mode itself instead of relying on the mask.
        QTest::newRow("umask 000") << 0000 << false;
        QTest::newRow("umask 022") << 0022 << false;
        QTest::newRow("umask 277, owner bits taken") << 0277 << false;
        QTest::newRow("umask 000, first settings write") << 0000 << true;
        QTest::newRow("umask 022, first settings write") << 0022 << true;
    }

    void theDataFolderIsTheUsersAlone() {
        QFETCH(int, mask);
        QFETCH(bool, bySettingsWrite);
        QDir(DocumentsFolder()).removeRecursively();
        QvUiState state;
        const mode_t old = umask(mode_t(mask));
        const bool made = bySettingsWrite ? SettingsFile().LoadSaveUiState(state, false) : EnsureDataFolder();
        // Restored before QVERIFY, which returns on failure and would otherwise leave the mask set
        // for later tests.
        umask(old);
        QVERIFY(made);
        QCOMPARE(ModeOf(DataFolder()), 0700);
        QCOMPARE(ModeOf(DocumentsFolder()), 0700);
        // Only the settings write leaves an ini behind; EnsureDataFolder makes folders alone.
        QCOMPARE(QFile::exists(IniFilePath()), bySettingsWrite);
    }

    // One the user made wider stays so: nothing says they did not mean it.
    void anExistingDataFolderKeepsItsMode() {
        QDir(DocumentsFolder()).removeRecursively();
        // The folder is made and then widened to 0755 by hand; neither EnsureDataFolder nor a save
        // may narrow it.
        QVERIFY(QDir().mkpath(DataFolder()));
        QCOMPARE(chmod(QFile::encodeName(DataFolder()).constData(), 0755), 0);
        QVERIFY(EnsureDataFolder());
        QvUiState state;
        QVERIFY(SettingsFile().LoadSaveUiState(state, false));
        QCOMPARE(ModeOf(DataFolder()), 0755);
    }

    void missingFileGivesDefaults() {
        // Loading over a filled state shows that every field is reset, not left alone; with no
        // file the path falls back to db.qvdbx in the data folder.
        QvUiState state = Sample();
        QVERIFY(SettingsFile(Ini()).LoadSaveUiState(state, true));
        CompareBlock(state, QvUiState());
        QVERIFY(state.tagTitle.isEmpty());
        QCOMPARE(state.path, DataFilePath("db.qvdbx"));
        QVERIFY(SettingsFile(Ini()).ReadRecentFiles().isEmpty());
    }

    void blockLayout() {
        const QByteArray block = EncodeUiStateBlock(QvUiState());
        // The hex below is compared literally, so any change of field order, width or default
        // breaks it.
        QCOMPARE(block.size(), 56);
        QCOMPARE(block.toHex(), QByteArray("98efabdc"
                                           "01000100"
                                           "00000000000000000000000000000000"
                                           "000000000000000000000000"
                                           "00000000"
                                           "01000000"
                                           "0e000000"
                                           "000000ff"
                                           "ffffffff"));
        QvUiState s = Sample();
        const QByteArray sample = EncodeUiStateBlock(s);
        // Fields are little-endian two's complement: -120 is 0xFFFFFF88, stored as 88 ff ff ff.
        QCOMPARE(sample.mid(8, 4).toHex(), QByteArray("88ffffff"));  // left -120
        QCOMPARE(sample.mid(36, 4).toHex(), QByteArray("03000000"));
        QvUiState back;
        QVERIFY(DecodeUiStateBlock(sample, &back));
        CompareBlock(back, s);
        // A block one byte short is rejected by the decoder.
        QVERIFY(!DecodeUiStateBlock(sample.left(55), &back));
    }

    void roundTrip() {
        SettingsFile file(Ini());
        QvUiState written = Sample();
        QVERIFY(file.LoadSaveUiState(written, false));
        QvUiState read;
        QVERIFY(file.LoadSaveUiState(read, true));
        CompareBlock(read, written);
        QCOMPARE(read.tagTitle, written.tagTitle);
        QCOMPARE(read.path, written.path);

        const QString stored = file.ReadString("option", "UiState");
        // 16 digest bytes plus the 56-byte block make 72 bytes, which hex doubles to 144
        // characters.
        QCOMPARE(stored.size(), 144);
        QCOMPARE(stored, StoredValue(EncodeUiStateBlock(written)));
        QCOMPARE(stored, stored.toUpper());
        const QString text = ReadAll(Ini());
        QVERIFY(text.contains("[option]\nUiState=" + stored + "\n"));
        // The path is written as plain UTF-8 text, not as hex.
        QVERIFY(text.contains(QString::fromUtf8("Path=/home/ana/笔记/my notes.qvdbx\n")));
    }

    void damagedValueFallsBackToDefaults_data() {
        QTest::addColumn<QString>("value");
        const QString good = StoredValue(EncodeUiStateBlock(Sample()));
        QString oneDigit = good;
        // Character 60 encodes byte 30, past the 16 digest bytes, so the payload changes and the
        // digest no longer matches; toggling between A and B always yields a different digit.
        oneDigit[60] = oneDigit[60] == 'A' ? 'B' : 'A';
        QTest::newRow("one digit changed") << oneDigit;
        // The first character belongs to the digest.
        QTest::newRow("digest changed") << QString(good).replace(0, 1, good[0] == '0' ? "1" : "0");
        // A correct digest over a 4-byte payload, 20 bytes in all, is still too short to accept.
        QTest::newRow("twenty bytes") << StoredValue(QByteArray(4, '\x05'));
        QTest::newRow("not hexadecimal") << QString(good).replace(50, 2, "ZZ");
        QTest::newRow("empty") << QString();
        QTest::newRow("garbage") << QString("hello world, this is not a settings block at all");
    }

    void damagedValueFallsBackToDefaults() {
        QFETCH(QString, value);
        SettingsFile file(Ini());
        QVERIFY(file.WriteValues("option", {{"UiState", value}}));
        // The other keys live in Config, so the test can show they are read even when the block is
        // rejected.
        QVERIFY(file.WriteValues("Config", {{"TagTitle", "t"}, {"Path", "/x.qvdbx"}}));
        QvUiState state = Sample();
        QVERIFY(file.LoadSaveUiState(state, true));
        CompareBlock(state, QvUiState());
        QCOMPARE(state.tagTitle, QString("t"));
        QCOMPARE(state.path, QString("/x.qvdbx"));

        // Saving after the fallback replaces the damaged value with the encoded default block.
        QVERIFY(file.LoadSaveUiState(state, false));
        QCOMPARE(file.ReadString("option", "UiState"), StoredValue(EncodeUiStateBlock(QvUiState())));
    }

    void outOfRangeValuesAreCorrected_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<uint>("fontSize");
        QTest::addColumn<int>("readScheme");
        QTest::addColumn<uint>("readFontSize");
        // The rows show the read side correcting values: font sizes 0 and 500 become 14 while 300
        // stays; schemes 8 and 9 become 1 while 7 stays.
        QTest::newRow("font 500") << 2 << 500u << 2 << 14u;
        QTest::newRow("font 0") << 2 << 0u << 2 << 14u;
        QTest::newRow("font 300 kept") << 2 << 300u << 2 << 300u;
        QTest::newRow("scheme 9") << 9 << 20u << 1 << 20u;
        QTest::newRow("scheme 8") << 8 << 20u << 1 << 20u;
        // -1 stored as unsigned is a very large value, so it is out of range like 9 rather than
        // below zero.
        QTest::newRow("scheme -1 read unsigned") << -1 << 20u << 1 << 20u;
        QTest::newRow("scheme 7 kept") << 7 << 20u << 7 << 20u;
    }

    void outOfRangeValuesAreCorrected() {
        QFETCH(int, scheme);
        QFETCH(uint, fontSize);
        QFETCH(int, readScheme);
        QFETCH(uint, readFontSize);
        QvUiState state = Sample();
        state.colorScheme = scheme;
        state.docFontSize = fontSize;
        SettingsFile file(Ini());
        QVERIFY(file.LoadSaveUiState(state, false));
        QvUiState read;
        file.LoadSaveUiState(read, true);
        QCOMPARE(read.colorScheme, readScheme);
        QCOMPARE(read.docFontSize, readFontSize);
        // lockValue must stay 3, showing that correction touches only the out-of-range fields.
        QCOMPARE(read.lockValue, 3);
    }

    void shortValueWithMatchingDigestFillsTheRestWithZero() {
        // The digest matches only the first 24 bytes; the reader still accepts the value and
        // treats the missing bytes as zero.
        const QByteArray part = EncodeUiStateBlock(Sample()).left(24);
        SettingsFile file(Ini());
        QVERIFY(file.WriteString("option", "UiState", StoredValue(part)));
        QvUiState read;
        file.LoadSaveUiState(read, true);
        QCOMPARE(EncodeUiStateBlock(read).left(24), part);
        QCOMPARE(read.lockValue, 0);
        QCOMPARE(read.colorScheme, 0);
        QCOMPARE(read.docFontSize, 14u);  // 0 is out of range
        QCOMPARE(read.docFontColor, 0u);
        QCOMPARE(read.docBkColor, 0u);
    }

    void recentFiles_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("insert");
        QTest::addColumn<QStringList>("after");
        const QStringList full{"a", "b", "c", "d", "e"};
        // The list holds at most five entries. Opening moves or adds the path to the front, and a
        // new path pushes the last one out.
        QTest::newRow("open listed") << full << "c" << true << QStringList{"c", "a", "b", "d", "e"};
        QTest::newRow("open new") << full << "f" << true << QStringList{"f", "a", "b", "c", "d"};
        QTest::newRow("open first") << full << "a" << true << full;
        QTest::newRow("remove listed") << full << "b" << false << QStringList{"a", "c", "d", "e"};
        // Removing a path that is not listed still drops the last entry, as the expected list
        // shows.
        QTest::newRow("remove absent drops last") << full << "z" << false << QStringList{"a", "b", "c", "d"};
        // Paths are compared case-sensitively.
        QTest::newRow("case matters") << QStringList{"A"} << "a" << true << QStringList{"a", "A"};
        QTest::newRow("first entry") << QStringList{} << "a" << true << QStringList{"a"};
        QTest::newRow("remove only") << QStringList{"a"} << "a" << false << QStringList{};
        // An empty path changes nothing.
        QTest::newRow("empty path") << full << "" << true << full;
    }

    void recentFiles() {
        QFETCH(QStringList, before);
        QFETCH(QString, path);
        QFETCH(bool, insert);
        QFETCH(QStringList, after);
        SettingsFile file(Ini());
        IniValues values;
        // Seeds the file as db0, db1 and so on, in the order ReadRecentFiles returns.
        for (int i = 0; i < before.size(); ++i) values.append({QString("db%1").arg(i), before[i]});
        if (!values.isEmpty()) QVERIFY(file.WriteValues("Recent", values));
        file.AddRecentFile(path, insert);
        QCOMPARE(file.ReadRecentFiles(), after);
        // When the list empties, the Recent section goes too, and it never appears twice.
        QCOMPARE(ReadAll(Ini()).count("[Recent]"), after.isEmpty() ? 0 : 1);
    }

    void recentFilesSkipGapsAndKeepOddPaths() {
        // db1 is empty and skipped, db3 is still read, and db7 is expected to be ignored.
        WriteAll(Ini(), "[Recent]\ndb0=/a\ndb1=\ndb3=/c\ndb7=/ignored\n");
        SettingsFile file(Ini());
        QCOMPARE(file.ReadRecentFiles(), (QStringList{"/a", "/c"}));
        // Leading and trailing spaces, quotes and the characters = ; # must all come back
        // unchanged.
        const QStringList odd{QString::fromUtf8("/数据/库.qvdbx"), " /lead and trail ", "\"/quoted\"", "/a=b;c#d"};
        for (const QString& path : odd) QVERIFY(file.AddRecentFile(path, true));
        // Each insert goes to the front, so reading returns them in reverse order of adding, with
        // the older /a last.
        QStringList expected(odd.rbegin(), odd.rend());
        expected << "/a";
        QCOMPARE(file.ReadRecentFiles(), expected);
        // A path with a line break cannot be stored as one ini line, so the call fails and the
        // list stays as it was.
        QVERIFY(!file.AddRecentFile("/bad\nline", true));
        QCOMPARE(file.ReadRecentFiles(), expected);
    }

    void rewritesKeepOtherSections() {
        WriteAll(Ini(),
                 "; kept comment\n[Cloud]\nuser=https://u.example.invalid\n\n[Recent]\ndb0=/a\n[Notify]\n"
                 "LastMessageAt=17\n");
        SettingsFile file(Ini());
        QVERIFY(file.AddRecentFile("/b", true));
        QvUiState state = Sample();
        QVERIFY(file.LoadSaveUiState(state, false));
        const QString text = ReadAll(Ini());
        // The comment line and the Cloud section come back byte for byte at the start of the file.
        QVERIFY(text.startsWith("; kept comment\n[Cloud]\nuser=https://u.example.invalid\n"));
        // Section and key names match without regard to case.
        QCOMPARE(file.ReadInteger("notify", "lastmessageat"), 17);
        QCOMPARE(file.ReadRecentFiles(), (QStringList{"/b", "/a"}));
        // Recent is rewritten where it stood, not moved to the end.
        QVERIFY(text.indexOf("[Recent]") < text.indexOf("[Notify]"));
    }

    // Lines of other programs or hand edits need not be UTF-8; a rewrite keeps their bytes.
    void rewritesKeepBytesThatAreNotUtf8() {
        // Invalid UTF-8 bytes, a section header with inner spaces and a trailing comment, and a
        // key and value padded with spaces.
        const QByteArray before("; caf\xE9\n[Other]\nname=\xFF\xFE\n[ Cloud ] ; mine\n  user = u  \n");
        QFile out(Ini());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(before);
        out.close();
        SettingsFile file(Ini());
        QVERIFY(file.AddRecentFile("/a", true));
        QFile in(Ini());
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The new Recent section is appended after the untouched bytes.
        QCOMPARE(in.readAll(), before + "[Recent]\ndb0=/a\n");
        // The padded header still matches as cloud, and the padded value reads as u.
        QCOMPARE(file.ReadString("cloud", "USER"), QString("u"));
    }

    void singleKeyAccess() {
        SettingsFile file(Ini());
        // A missing key gives the default of 0.
        QCOMPARE(file.ReadInteger("Notify", "LastMessageAt"), 0);
        QVERIFY(file.WriteInteger("Notify", "LastMessageAt", 1700000000));
        QCOMPARE(file.ReadInteger("Notify", "LastMessageAt"), 1700000000);
        QVERIFY(file.WriteValues("Update", {{"updater", "/tmp/quivra_updater/quivra"}, {"target", "/opt/q"}}));
        QVERIFY(file.WriteBool("Update", "ready", true));
        QVERIFY(ReadAll(Ini()).contains("[Update]\nupdater=/tmp/quivra_updater/quivra\ntarget=/opt/q\nready=1\n"));
        QVERIFY(file.ReadBool("Update", "ready"));
        QVERIFY(file.WriteString("Notify", "LastMessageAt", "soon"));
        // A value that is not a number gives the caller's default.
        QCOMPARE(file.ReadInteger("Notify", "LastMessageAt", -5), -5);
        // Keys containing = are rejected.
        QVERIFY(!file.WriteString("Notify", "bad=key", "x"));
        // One bad value fails the whole call, so the good pair is not written either.
        QVERIFY(!file.WriteValues("Update", {{"ok", "1"}, {"bad", "two\nlines"}}));
        QCOMPARE(file.ReadString("Update", "ok", "none"), QString("none"));
        // Erasing removes the section header as well as its keys.
        QVERIFY(file.EraseSection("Update"));
        QVERIFY(!ReadAll(Ini()).contains("[Update]"));
    }

    // Two threads write different sections while the main thread changes Recent through the same
    // object. Each rewrite keeps the other sections, so without mutual exclusion one writer could
    // overwrite another's new keys.
    void writesFromThreadsDoNotLoseKeys() {
        SettingsFile file(Ini());
        constexpr int kCount = 40;
        auto writer = [&](const QString& section) {
            for (int i = 0; i < kCount; ++i) file.WriteInteger(section, QString("k%1").arg(i), i);
        };
        std::thread a(writer, QString("Notify"));
        std::thread b(writer, QString("Update"));
        for (int i = 0; i < 10; ++i) file.AddRecentFile(QString("/db%1").arg(i), true);
        a.join();
        b.join();
        for (int i = 0; i < kCount; ++i) {
            QCOMPARE(file.ReadInteger("Notify", QString("k%1").arg(i), -1), i);
            QCOMPARE(file.ReadInteger("Update", QString("k%1").arg(i), -1), i);
        }
        // Ten inserts leave the last five, newest first.
        QCOMPARE(file.ReadRecentFiles(), (QStringList{"/db9", "/db8", "/db7", "/db6", "/db5"}));
    }

    // The cloud code writes Notify and Update from its worker straight through
    // the ini unit; neither side may lose the other's keys.
    void writesShareTheCloudLock() {
        SettingsFile file(Ini());
        const std::string path = Ini().toStdString();
        constexpr int kCount = 30;
        std::thread cloud([&] {
            // This thread writes through the ini unit directly, not through SettingsFile, so both
            // paths must share one lock for both sides' keys to survive.
            for (int i = 0; i < kCount; ++i) IniWriteStrings(path, "Update", {{"k" + std::to_string(i), "v"}});
        });
        for (int i = 0; i < kCount; ++i) file.AddRecentFile(QString("/db%1").arg(i), true);
        cloud.join();
        for (int i = 0; i < kCount; ++i) QCOMPARE(file.ReadString("Update", QString("k%1").arg(i)), QString("v"));
        QCOMPARE(file.ReadRecentFiles().first(), QString("/db%1").arg(kCount - 1));
        // DB0 in section recent is found despite the case difference and holds the last path
        // added.
        QCOMPARE(IniReadString(path, "recent", "DB0"), std::string("/db29"));
    }

    // The ini file holds the recent collections and the window state: other accounts must not read it,
    // whatever the umask, and a rewrite never widens what the user narrowed.
    void writesAreOwnerOnlyAndNeverWiden() {
        // With umask 022 a plain create would give 0644, so the expected 0600 shows the mode is
        // set explicitly.
        const mode_t old = umask(022);
        SettingsFile file(Ini());
        QVERIFY(file.AddRecentFile("/a", true));
        QCOMPARE(ModeOf(Ini()), 0600);
        QCOMPARE(chmod(QFile::encodeName(Ini()).constData(), 0644), 0);
        // After the file is made 0644 by hand, the rewrite still leaves it at 0600.
        QVERIFY(file.AddRecentFile("/b", true));
        QCOMPARE(ModeOf(Ini()), 0600);
        // Hidden files are listed too, so any temporary file left by a rewrite would show up;
        // umask is restored before the compare so a failure cannot leave it set.
        const QStringList left = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        umask(old);
        QCOMPARE(left, QStringList{"quivra.ini"});
    }

    // A file its owner may write but not read. Root reads every file: the owner is an ordinary user.
    void unreadableFileIsNotReplaced() {
        WriteAll(Ini(), "[Recent]\ndb0=/a\n");
        QVERIFY(QFile::setPermissions(Ini(), QFileDevice::WriteOwner));
        // Runs the checks as an ordinary user, because root reads any file and the write-only mode
        // would not stop it.
        const UnprivilegedRun run = RunUnprivileged(
            dir_.path().toStdString(),
            [&] {
                SettingsFile file(Ini());
                QVERIFY(!file.AddRecentFile("/b", true));
                QvUiState state;
                QVERIFY(!file.LoadSaveUiState(state, false));
            },
            [] { return QTest::currentTestFailed(); });
        // Permissions are restored before skipping or verifying, so the file can be read below and
        // the folder removed.
        QFile::setPermissions(Ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // With no ordinary account to switch to, the test is skipped rather than failed.
        if (run.outcome == UnprivilegedRun::kNoSuchUser) QSKIP(run.detail.c_str());
        QVERIFY2(run.outcome == UnprivilegedRun::kPassed, run.detail.c_str());
        // Both writes were refused, so the file keeps its original contents.
        QCOMPARE(ReadAll(Ini()), QString("[Recent]\ndb0=/a\n"));
    }
};

QTEST_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
