/*
 * Checks the translation table through its free functions: TranslationKeys and TranslationKeyCount
 * for the key list, TranslationLineCount for lines per language, LookupTranslation for the Chinese
 * text, and LookupTranslationIn for a named language. Qt Test runs the private slots in turn, and
 * each _data slot feeds rows to the slot of the same name without the suffix. No slot keeps state
 * for another; each reads the table afresh. One slot also scans the source tree for keys handed to
 * display calls, adds every error code's key, and requires a Chinese text for each.
 */
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "app/settings/TranslationTable.h"
#include "store/engine/ErrorCodes.h"

using namespace qv;

// Each private slot is one test, so a failure names the property that broke: list shape, exact
// wording, a digest over the fixed lines, or how a miss behaves.
class TestTranslationTable : public QObject {
    Q_OBJECT

private slots:
    // The 133 keys the controls and the first messages are translated by, then the messages added since.
    void keyListHasAllKeysOnce() {
        // The total is 133 original keys, plus the 49 names in the literal list below, plus the 28
        // in addedKeys.
        QCOMPARE(TranslationKeyCount(), 210);
        QCOMPARE(TranslationKeys().size(), 210);
        // A set drops repeats, so a size of 210 proves that no key appears twice in the list.
        const QSet<QString> distinct(TranslationKeys().begin(), TranslationKeys().end());
        QCOMPARE(distinct.size(), 210);
        QCOMPARE(TranslationKeys().first(), QStringLiteral("More"));
        // Index 132 is the last of the first 133 keys, so "Option" marks where the original block
        // ends and the added messages begin.
        QCOMPARE(TranslationKeys().at(132), QStringLiteral("Option"));
        // The progress captions and the error keys, shown raw before, then the messages added with them: an
        // unreadable QR code, a tag name with a comma, the reasons a cloud request failed.
        const QStringList addedKeys{"Importing",           "Exporting",
                                    "Re-keying",           "Syncing",
                                    "unknown-error",       "file-not-existed",
                                    "file-existed",        "invalid-record-pwd",
                                    "invalid-uuid",        "different-pwd",
                                    "empty-doc-field",     "db-version-too-low",
                                    "network-is-busy",     "no-database-opened",
                                    "no-logins",           "no-selected-notebook",
                                    "invalid-password",    "ok",
                                    "msgQrCodeUnreadable", "msgTagHasComma",
                                    "msgNetNotConfigured", "msgNetUnreachable",
                                    "msgNetTimedOut",      "msgNetRefused",
                                    "msgNetFailed",        "msgNetInsecure",
                                    "msgNetAddressRefused", "msgNetServiceFailed"};
        // QStringList's + appends addedKeys after the 49 literal names, so this fixes the exact
        // order of every key from index 133 to the end.
        QCOMPARE(TranslationKeys().mid(133), QStringList({"msgImportCounts",        "msgNoCollectionKey",
                                                          "msgDatabaseInUse",       "msgPasswordChangedNotReopened",
                                                          "msgRecordGone",          "msgStoreBusy",
                                                          "msgDiscardEditConfirm",  "msgSyncAnswerRefused",
                                                          "msgSyncNotStored",       "msgSyncDiskFull",
                                                          "msgSyncOtherCollection", "msgNotAReadableFile",
                                                          "msgRunningCopyNoAnswer", "msgCannotMeetRunningCopy",
                                                          "msgMeetingFolderNotMade", "msgMeetingFolderNotPrivate",
                                                          "msgSyncBodyFailed",      "msgAnswerTooLarge",
                                                          "msgImportUnreadable",    "msgImportNotAFile",
                                                          "msgImportUnknownLayout", "msgImportOpenQuote",
                                                          "msgImportBadNumber",     "msgImportRowFailed",
                                                          "msgImportFailed",        "msgImportSkippedFields",
                                                          "msgImportSkippedMask",   "msgImportSkippedZero",
                                                          "msgImportCut",           "msgExportLinkRefused",
                                                          "msgExportNotAFile",      "msgExportReadOnly",
                                                          "msgExportFailed",        "msgRekeyFailed",
                                                          "invalid-db-password",    "invalid-db",
                                                          "msgOwnerNotKept",        "msgJournalIsLink",
                                                          "msgPasswordNotChanged",  "msgImportIsCollection",
                                                          "msgExportIsCollection",  "msgDropIsCollection",
                                                          "msgDropNotTaken",        "msgDropNotTakenUnsaved",
                                                          "msgExportForeignFile",   "msgImportTooLarge",
                                                          "msgDataFolderFailed",    "msgExportAppeared",
                                                          "msgTemporaryName"}) +
                                                 addedKeys);
    }

    void languagesHoldTheirLines() {
        // The language code is matched without regard to case, so "cn" and "CN" give the same
        // count. The 209 agrees with the next test, where every key except "Source" has a Chinese
        // text.
        QCOMPARE(TranslationLineCount("cn"), 209);
        QCOMPARE(TranslationLineCount("CN"), 209);
        // English has lines for only 67 keys, so most English lookups miss.
        QCOMPARE(TranslationLineCount("en"), 67);
        // An unknown code such as "zh" and the empty string each count zero lines rather than
        // failing.
        QCOMPARE(TranslationLineCount("zh"), 0);
        QCOMPARE(TranslationLineCount(""), 0);
    }

    void everyKeyButSourceHasAChineseText() {
        for (const QString& key : TranslationKeys()) {
            QString text;
            const bool found = LookupTranslation(key, &text);
            // Lookup must succeed exactly when the key is not "Source", so a new key without a
            // Chinese line fails here.
            QCOMPARE(found, key != QStringLiteral("Source"));
            // A hit must never yield empty text, and a miss must leave the output empty.
            QCOMPARE(text.isEmpty(), !found);
        }
    }

    // Each row names the detail it guards: blanks, full-width punctuation, Latin text inside
    // Chinese, a slash in the key. QString::fromUtf8 turns the UTF-8 bytes of the source into the
    // expected QString.
    void exactTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("product name") << "Quivra" << QString::fromUtf8("奎芙拉");
        QTest::newRow("sync confirm") << "msgSyncConfirm"
                                      << QString::fromUtf8("已经准备好了，确定要同步到远端数据库吗？");
        // The twelve blanks before F2 are part of the text, so the table must keep inner
        // whitespace untouched.
        QTest::newRow("tray lock, twelve blanks") << "Lock" << QString::fromUtf8("锁定            F2");
        QTest::newRow("curly quotes") << "NotifyPrompt" << QString::fromUtf8("请点击“确定”查看详情。");
        QTest::newRow("blank before comma")
            << "msgRenewPrompt" << QString::fromUtf8("数据库升级成功 ，您可以点击同步按钮同步数据到云端了！");
        QTest::newRow("editor, not area") << "Edit area font size" << QString::fromUtf8("编辑器字体大小");
        // This key's text ends with a full-width colon, while "Synced at" on the next row has
        // none. The pair catches the two lines being swapped.
        QTest::newRow("language-only key") << "The database has been synced." << QString::fromUtf8("上次同步于：");
        QTest::newRow("synced at") << "Synced at" << QString::fromUtf8("上次同步于");
        QTest::newRow("no full stop") << "I know." << QString::fromUtf8("我知道了");
        QTest::newRow("caption word") << "items" << QString::fromUtf8("条数据");
        QTest::newRow("latin inside") << "MarkdownDesc" << QString::fromUtf8("支持Markdown");
        QTest::newRow("slash in key") << "Select all/Unselect" << QString::fromUtf8("全选/取消选择");
        // %1 and %2 must survive in the text so callers can fill in the counts with QString::arg.
        QTest::newRow("import counts") << "msgImportCounts" << QString::fromUtf8("已导入 %1 条纪录，跳过 %2 行。");
        QTest::newRow("no collection key")
            << "msgNoCollectionKey" << QString::fromUtf8("无法生成数据库密钥，数据库未创建。");
        QTest::newRow("collection held elsewhere")
            << "msgDatabaseInUse" << QString::fromUtf8("该数据库已被另一个程序打开，请先在那里关闭它。");
        QTest::newRow("password changed, not reopened")
            << "msgPasswordChangedNotReopened"
            << QString::fromUtf8("数据库密码已修改，但数据库未能重新打开。请用新密码重新打开它。");
        QTest::newRow("record gone") << "msgRecordGone" << QString::fromUtf8("这条纪录已不存在，修改未保存。");
        QTest::newRow("store busy") << "msgStoreBusy" << QString::fromUtf8("数据库正忙，请稍后再试。");
        QTest::newRow("discard edit") << "msgDiscardEditConfirm"
                                      << QString::fromUtf8("修改未能保存。要放弃修改并退出吗？");
        QTest::newRow("not a readable file")
            << "msgNotAReadableFile" << QString::fromUtf8("无法打开 %1：它不是可读取的文件。");
        QTest::newRow("running copy, no answer")
            << "msgRunningCopyNoAnswer" << QString::fromUtf8("Quivra 已在运行，但没有响应。请结束它后重新启动。");
        QTest::newRow("cannot meet the running copy")
            << "msgCannotMeetRunningCopy" << QString::fromUtf8("Quivra 无法启动：%1 无法使用，也无法移开。");
        QTest::newRow("meeting folder not made")
            << "msgMeetingFolderNotMade"
            << QString::fromUtf8("Quivra 无法启动：用来联系已在运行的 Quivra 的 %1 无法创建或打开（%2）。");
        QTest::newRow("meeting folder not private")
            << "msgMeetingFolderNotPrivate"
            << QString::fromUtf8("Quivra 无法启动：用来联系已在运行的 Quivra 的 %1 不是只有您能访问的文件夹，"
                                 "那里的内容（%2）也无法移开。");
        QTest::newRow("wrong collection password") << "invalid-db-password" << QString::fromUtf8("数据库密码不正确。");
        QTest::newRow("no collection") << "invalid-db" << QString::fromUtf8("这个文件不是奎芙拉数据库，无法打开。");
        QTest::newRow("owner not kept")
            << "msgOwnerNotKept" << QString::fromUtf8("无法保留数据库文件的所有者和权限，密码未修改。");
        QTest::newRow("journal is a link")
            << "msgJournalIsLink"
            << QString::fromUtf8("数据库旁边的日志文件（-journal）是一个链接，为安全起见，数据库未打开。");
        QTest::newRow("import of the open collection")
            << "msgImportIsCollection" << QString::fromUtf8("%1 是正在打开的数据库本身，不是 CSV 文件，不能导入。");
        QTest::newRow("export onto the open collection")
            << "msgExportIsCollection"
            << QString::fromUtf8("没有导出：%1 是正在打开的数据库本身，不能用导出的文件替换它。");
        QTest::newRow("new passwords differ") << "different-pwd" << QString::fromUtf8("两次输入的新密码不一致。");
        QTest::newRow("file exists") << "file-existed" << QString::fromUtf8("文件已存在，请换一个文件名。");
        QTest::newRow("done") << "ok" << QString::fromUtf8("操作成功。");
        QTest::newRow("import under way") << "Importing" << QString::fromUtf8("正在导入");
        // Why a cloud request failed, in words of the table alone: the HTTP library's sentence stays out.
        QTest::newRow("service out of reach") << "msgNetUnreachable" << QString::fromUtf8("无法连接云端服务。");
        QTest::newRow("service silent") << "msgNetTimedOut" << QString::fromUtf8("云端服务没有及时应答。");
        QTest::newRow("connection broke off")
            << "msgNetFailed" << QString::fromUtf8("云端请求没有完成：连接中途出错。");
        QTest::newRow("no secure connection")
            << "msgNetInsecure"
            << QString::fromUtf8("无法与云端服务建立安全连接：它的证书不受信任，或加密握手失败。没有发送任何内容。");
        QTest::newRow("address not used")
            << "msgNetAddressRefused"
            << QString::fromUtf8("没有发送任何内容：奎芙拉不使用这个地址。它只使用 https 地址，或 quivra.ini 的 Cloud "
                                 "一节中为本机设置的 http 地址。");
        QTest::newRow("service refused") << "msgNetRefused" << QString::fromUtf8("云端服务拒绝了请求（%1）。");
        QTest::newRow("service failed") << "msgNetServiceFailed" << QString::fromUtf8("云端服务出错（%1）。");
        QTest::newRow("drop of the open collection")
            << "msgDropIsCollection" << QString::fromUtf8("%1 是正在打开的数据库本身，不是文本文件，没有生成纪录。");
        QTest::newRow("drop not taken, empty record in the editor")
            << "msgDropNotTaken"
            << QString::fromUtf8("拖入的文本没有生成纪录：编辑器中的纪录还没有内容，无法先保存它。它原样留在编辑器里。");
        QTest::newRow("drop not taken, record in the editor not saved")
            << "msgDropNotTakenUnsaved"
            << QString::fromUtf8("拖入的文本没有生成纪录：编辑器中的纪录未能先保存，它原样留在编辑器里。原因：%1");
    }

    void exactTexts() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QString got;
        // The lookup is checked before the texts are compared, so a missing key is reported as a
        // failed lookup, not as a mismatch against an empty string.
        QVERIFY(LookupTranslation(key, &got));
        QCOMPARE(got, text);
    }

    // Guards all fixed texts at once against a stray edit; the wording chosen
    // for the product lines and the addresses is left out.
    void fixedTextsAreUnchanged() {
        // Builds one "key=text" line per kept key, CRLF-terminated and in UTF-8, in list order.
        // Reordering keys, adding one to the first 133, or changing any kept text changes the
        // digest.
        QByteArray lines;
        int count = 0;
        for (const QString& key : TranslationKeys().mid(0, 133)) {
            QString text;
            // The skip tests run before the lookup, so Product, Slogan and every Url key are never
            // read. "Source" drops out because its lookup fails.
            if (key == "Product" || key == "Slogan" || key.startsWith("Url") || !LookupTranslation(key, &text))
                continue;
            lines += (key + '=' + text + "\r\n").toUtf8();
            ++count;
        }
        // 133 keys minus the 11 skipped leaves 122 hashed lines. Adding or removing a skip changes
        // both the count and the digest.
        QCOMPARE(count, 122);
        QCOMPARE(QCryptographicHash::hash(lines, QCryptographicHash::Sha256).toHex(),
                 QByteArray("465420e9eb88161a0f31e695011c7ae8b5c3be696af57456dd901108d1427450"));
    }

    // Every key the workbench can show, as its code names them: the keys looked up, set as titles, shown
    // in the message strip or as a question, the message keys of the store and the cloud module, and the
    // key of every error code. Each has a Chinese text.
    void everyKeyTheWorkbenchCanShowHasAChineseText() {
        // A string literal, maybe wrapped as a QString, as the first argument of one of these calls.
        static const QRegularExpression call(
            "\\b(?:TranslateOrKey|TranslateKey|Translate|SetTitle|ShowPrompt|ShowMessage|ShowNetPrompt|"
            "ShowNetMessage|Message|OpenKey)\\(\\s*(?:QStringLiteral\\(|QString::fromLatin1\\(|QLatin1String\\()?"
            "\\s*u?\"((?:[^\"\\\\]|\\\\.)*)\"");
        // Matches a constant written as kMsg…[] = "…" and captures the text up to the first quote.
        // Unlike the call pattern, it does not allow escaped quotes inside the text.
        static const QRegularExpression constant("\\bkMsg\\w*\\[\\]\\s*=\\s*u?\"([^\"]+)\"");
        // QMap keeps keys sorted, so the failure list comes out in alphabetical order. The value
        // is the bare file name where the key was first found, so the failure message points at
        // it.
        QMap<QString, QString> keys;  // key: where it was first seen
        int files = 0;
        // Only these three trees under the source directory are scanned, recursively, and only
        // their .cpp and .h files.
        for (const char* folder : {"app", "store", "cloud"}) {
            QDirIterator it(QStringLiteral(QUIVRA_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                // An unreadable source file fails the test rather than being skipped, so no key
                // can escape the check that way.
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QString code = QString::fromUtf8(file.readAll());
                ++files;
                // The call pattern only matches when the function name stands alone, because of
                // \b, and it captures the literal with its escapes as written. A key holding a
                // backslash escape would be looked up in its escaped form.
                for (const QRegularExpression* pattern : {&call, &constant}) {
                    for (auto match = pattern->globalMatch(code); match.hasNext();) {
                        const QString key = match.next().captured(1);
                        // The first file to mention a key is kept; later ones do not overwrite it.
                        if (!keys.contains(key)) keys.insert(key, path.mid(path.lastIndexOf('/') + 1));
                    }
                }
            }
        }
        // Without this guard, a wrong source path would find no files and no keys, and the test
        // would pass with nothing checked.
        QVERIFY(files > 50);
        // Codes 0 to 14 are passed as they are. On the sixteenth pass, kErrOk is passed instead of
        // 15, so the success key is checked whatever its numeric value. insert replaces any file
        // name already found with "ErrorKeyOf".
        for (int code = 0; code <= 15; ++code) {
            const QString key = QString::fromStdU16String(ErrorKeyOf(code == 15 ? kErrOk : code));
            // An error code that maps to an empty key fails here, before the translation check.
            QVERIFY(!key.isEmpty());
            keys.insert(key, QStringLiteral("ErrorKeyOf"));
        }
        // These keys are known to exist, so if one is missing, the scan or the error-key loop has
        // stopped finding keys.
        for (const char* seen : {"Importing", "Syncing", "ok", "different-pwd", "file-existed", "msgStoreBusy"})
            QVERIFY2(keys.contains(seen), seen);
        QStringList untranslated;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            if (!LookupTranslation(it.key(), nullptr)) untranslated << it.key() + " (" + it.value() + ")";
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(", ")));
    }

    // Lookup is exact: it is case-sensitive, trims no blanks, and does not strip a trailing '='.
    void notFound_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("lower case") << "msgsyncconfirm";
        QTest::newRow("upper case") << "MSGSYNCCONFIRM";
        QTest::newRow("first letter") << "synced at";
        // "Source" is in the key list but has no Chinese line, so it must miss even though the key
        // is known.
        QTest::newRow("key without cn line") << "Source";
        QTest::newRow("empty") << "";
        QTest::newRow("leading blank") << " Synced at";
        QTest::newRow("trailing equals") << "Synced at=";
        QTest::newRow("unknown") << "network-is-idle";
    }

    void notFound() {
        QFETCH(QString, key);
        // The output starts as "stale" so the test proves that a miss clears it rather than
        // leaving it unchanged.
        QString text = "stale";
        QVERIFY(!LookupTranslation(key, &text));
        QVERIFY(text.isEmpty());
    }

    void nullTextPointerIsAllowed() {
        // With a null pointer, only the return value tells hit from miss, and case still matters
        // for the key.
        QVERIFY(LookupTranslation("Quivra", nullptr));
        QVERIFY(!LookupTranslation("quivra", nullptr));
    }

    void namedLanguages() {
        QString text;
        // The language name is matched without regard to case ("En", "cN"). The key must still
        // match exactly.
        QVERIFY(LookupTranslationIn("En", "TrayIcon", &text));
        QVERIFY(!text.isEmpty());
        // "Synced at" has no English line, so the English lookup misses and clears the text from
        // the earlier hit.
        QVERIFY(!LookupTranslationIn("en", "Synced at", &text));
        QVERIFY(text.isEmpty());
        // An unknown language misses even for a key that the Chinese table holds.
        QVERIFY(!LookupTranslationIn("zh", "Quivra", &text));
        QVERIFY(LookupTranslationIn("cN", "Quivra", &text));
        QCOMPARE(text, QString::fromUtf8("奎芙拉"));
        QVERIFY(LookupTranslationIn("en", "msgDatabaseInUse", &text));
        QCOMPARE(text, QStringLiteral("The database is open in another program. Close it there first."));
        // The error keys and the progress captions read in English as they always did: as themselves.
        for (const char* key : {"different-pwd", "file-existed", "ok", "Importing", "Syncing"}) {
            // English has no lines for these keys, so the English lookup misses while the Chinese
            // one hits.
            QVERIFY2(!LookupTranslationIn("en", key, &text), key);
            QVERIFY2(LookupTranslationIn("cn", key, &text), key);
        }
    }

    void addressesHaveTheirPaths_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("register") << "UrlRegister"
                                  << "/#/auth/login";
        QTest::newRow("forget") << "UrlForgetPwd"
                                << "/#/auth/sendcode/reset";
        QTest::newRow("vip") << "UrlVip"
                             << "/#/user/buy/p";
        QTest::newRow("help") << "UrlHelp"
                              << "/docs/help/";
        QTest::newRow("markdown") << "UrlMarkdown"
                                  << "/markdown/";
        QTest::newRow("user api") << "UrlApiUserBase"
                                  << "/api/a/";
        QTest::newRow("boss api") << "UrlApiBossBase"
                                  << "/api/a/";
    }

    void addressesHaveTheirPaths() {
        QFETCH(QString, key);
        QFETCH(QString, suffix);
        QString text;
        QVERIFY(LookupTranslation(key, &text));
        // On failure, qPrintable puts the actual address into the message.
        QVERIFY2(text.startsWith("https://") && text.endsWith(suffix), qPrintable(text));
    }

    void homeAddressHasNoScheme() {
        QString text;
        QVERIFY(LookupTranslation("UrlHome", &text));
        QVERIFY(!text.isEmpty());
        // UrlHome must be non-empty and contain no "://", so it holds no scheme, unlike the other
        // address keys.
        QVERIFY(!text.contains("://"));
    }
};

// QTEST_MAIN builds main() to run every slot. The moc include is needed because this Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(TestTranslationTable)
#include "test_translation_table.moc"
