/*
 * Translates text keys into interface text for two languages, each held as a fixed array of key
 * and text pairs, and lists the known keys in stored order. Each language array becomes a QHash on
 * first use, through a function-local static, so later lookups are single hash finds. The language
 * is chosen by name, "cn" or "en" with letter case ignored, and LookupTranslation simply passes
 * kCurrentLanguage on to LookupTranslationIn. The key list is kept apart from the language arrays,
 * so a listed key need not have a line in a given language. WorkbenchText draws on a separate
 * small map and passes its text through unchanged when the current language is not "cn".
 */
#include "app/settings/TranslationTable.h"

#include <QHash>
#include <iterator>

namespace qv {
namespace {

// One line of a language: both members are UTF-8 literals, turned into QString only when a map is
// built.
struct Line {
    // Matched exactly after conversion, letter case included, so "cancel" does not find "Cancel".
    const char* key;
    // Returned as stored. Texts holding %1 or %2 come back with the placeholders unfilled, and the
    // caller supplies the arguments.
    const char* text;
};

// The built-in texts of the controls (their English wording, the key the window translates them by)
// and the identifiers used by code.
const char* const kKeys[] = {
    "More",
    "Content",
    "Existed tags",
    "Available tags",
    "Startup",
    "Enable markdown",
    "Lock database",
    "Color Project",
    "Custom",
    "White",
    "Black",
    "Green",
    "Blue",
    "Yellow",
    "Pink",
    "Grey",
    "Edit area background color",
    "Edit area font color",
    "Edit area font size",
    "About",
    "What is Markdown?",
    "Help",
    "Check version",
    "Product",
    "Slogan",
    "Register",
    "Forget password",
    "Login with Wechat",
    "Remember account",
    "Login",
    "Scan QR code with Wechat",
    "Login with account",
    "SelectNotebookTip",
    "Password",
    "Import from CSV",
    "Export to CSV",
    "Synced at",
    "Upgrade to VIP",
    "Sign out",
    "Favorited",
    "Tags",
    "History",
    "Delete",
    "UrlHome",
    "Create",
    "Open",
    "All",
    "Visited",
    "Notes",
    "Links",
    "Favorites",
    "Link",
    "UrlRegister",
    "UrlForgetPwd",
    "UrlVip",
    "UrlApiUserBase",
    "UrlApiBossBase",
    "Database",
    "MultiSelect",
    "items",
    "StartupDesc",
    "MarkdownDesc",
    "LockDesc",
    "ColorProjectDesc",
    "DocBkColor",
    "DocFontColor",
    "DocFontSize",
    "UrlHelp",
    "Back",
    "Input here",
    "Source",
    "Quivra",
    "Sync",
    "Add",
    "Exit",
    "Lock",
    "Display the password",
    "Goto the link",
    "Save",
    "Edit",
    "Old password",
    "New password",
    "Confirm password",
    "Create a database",
    "Open a database",
    "Password tip",
    "OK",
    "Cancel",
    "Settings",
    "Database options",
    "Favorite",
    "Unfavorite",
    "Select all/Unselect",
    "Undo",
    "Copy",
    "Cut",
    "Paste",
    "Select all",
    "NoTags",
    "UrlMarkdown",
    "Markdown syntax",
    "Read record",
    "Edit record",
    "Tag list",
    "Multi select",
    "Edit tag",
    "msgBackRecordHistory",
    "msgDeleteConfirm",
    "msgSyncConfirm",
    "msgSyncedDiffer",
    "msgUpgradeConfirm",
    "msgDeleteItemsConfirm",
    "Confirm",
    "Yes",
    "No",
    "Title",
    "Tip",
    "QueryNotebookTitle",
    "Remote nickname",
    "Remote notebook",
    "Account",
    "msgRenewPrompt",
    "NotifyTitle",
    "NotifyPrompt",
    "TrayIcon",
    "Start",
    "Create a new note by click the button.",
    "I know.",
    "QueryRemotePassword",
    "The database has been synced.",
    "Notebook",
    "Input a new tag",
    "Option",
    "msgImportCounts",
    "msgNoCollectionKey",
    "msgDatabaseInUse",
    "msgPasswordChangedNotReopened",
    "msgRecordGone",
    "msgStoreBusy",
    "msgDiscardEditConfirm",
    "msgSyncAnswerRefused",
    "msgSyncNotStored",
    "msgSyncDiskFull",
    "msgSyncOtherCollection",
    "msgNotAReadableFile",
    "msgRunningCopyNoAnswer",
    "msgCannotMeetRunningCopy",
    "msgMeetingFolderNotMade",
    "msgMeetingFolderNotPrivate",
    "msgSyncBodyFailed",
    "msgAnswerTooLarge",
    "msgImportUnreadable",
    "msgImportNotAFile",
    "msgImportUnknownLayout",
    "msgImportOpenQuote",
    "msgImportBadNumber",
    "msgImportRowFailed",
    "msgImportFailed",
    "msgImportSkippedFields",
    "msgImportSkippedMask",
    "msgImportSkippedZero",
    "msgImportCut",
    "msgExportLinkRefused",
    "msgExportNotAFile",
    "msgExportReadOnly",
    "msgExportFailed",
    "msgRekeyFailed",
    "invalid-db-password",
    "invalid-db",
    "msgOwnerNotKept",
    "msgJournalIsLink",
    "msgPasswordNotChanged",
    "msgImportIsCollection",
    "msgExportIsCollection",
    "msgDropIsCollection",
};

// Nothing checks this array against kKeys. A key added to the list without a line here is simply
// not found. If a key appears twice, the first line wins, because of BuildMap.
const Line kChinese[] = {
    {"More", "更多"},
    {"Content", "在这里输入内容"},
    {"Existed tags", "已有标签"},
    {"Available tags", "可用标签"},
    {"Startup", "自动启动"},
    {"Enable markdown", "支持Markdown"},
    {"Lock database", "锁定数据库"},
    {"Color Project", "颜色方案"},
    {"Custom", "自定义"},
    {"White", "白"},
    {"Black", "黑"},
    {"Green", "绿"},
    {"Blue", "蓝"},
    {"Yellow", "黄"},
    {"Pink", "粉"},
    {"Grey", "灰"},
    {"Edit area background color", "编辑区背景颜色"},
    {"Edit area font color", "编辑区字体颜色"},
    {"Edit area font size", "编辑器字体大小"},
    {"About", "关于"},
    {"What is Markdown?", "Markdown 是什么？"},
    {"Help", "帮助"},
    {"Check version", "版本"},
    {"Product", "奎芙拉：加密保存笔记、链接与密码的桌面小工具"},
    {"Slogan", "奎芙拉 - 简单即是美"},
    {"Register", "注册"},
    {"Forget password", "忘记密码"},
    {"Login with Wechat", "微信登录"},
    {"Remember account", "记住账户"},
    {"Login", "登录"},
    {"Scan QR code with Wechat", "微信扫码登录"},
    {"Login with account", "账户登录"},
    {"SelectNotebookTip", "本地数据库可以和远程笔记簿同步数据。请选择远程笔记簿，或点击右上方 + 按钮，创建一个。"},
    {"Password", "密码"},
    {"Import from CSV", "从CSV文件导入数据"},
    {"Export to CSV", "导出数据到CSV文件"},
    {"Synced at", "上次同步于"},
    {"Upgrade to VIP", "升级到VIP"},
    {"Sign out", "登出"},
    {"Favorited", "收藏"},
    {"Tags", "标签"},
    {"History", "修订历史"},
    {"Delete", "删除"},
    {"UrlHome", "www.quivra.invalid"},
    {"Create", "新建"},
    {"Open", "打开"},
    {"All", "全部"},
    {"Visited", "最近"},
    {"Notes", "笔记"},
    {"Links", "链接"},
    {"Favorites", "收藏"},
    {"Link", "链接"},
    {"UrlRegister", "https://app.quivra.invalid/#/auth/login"},
    {"UrlForgetPwd", "https://app.quivra.invalid/#/auth/sendcode/reset"},
    {"UrlVip", "https://app.quivra.invalid/#/user/buy/p"},
    {"UrlApiUserBase", "https://user.quivra.invalid/api/a/"},
    {"UrlApiBossBase", "https://boss.quivra.invalid/api/a/"},
    {"Database", "数据库"},
    {"MultiSelect", "多选"},
    {"items", "条数据"},
    {"StartupDesc", "允许开机启动"},
    {"MarkdownDesc", "支持Markdown"},
    {"LockDesc", "几分钟无操作，则自动锁定当前数据库"},
    {"ColorProjectDesc", "选择界面颜色方案"},
    {"DocBkColor", "设置编辑区背景颜色"},
    {"DocFontColor", "设置编辑区字体颜色"},
    {"DocFontSize", "设置编辑区字体大小"},
    {"UrlHelp", "https://www.quivra.invalid/docs/help/"},
    {"Back", "返回"},
    {"Input here", "输入标签"},
    {"Quivra", "奎芙拉"},
    {"Sync", "同步"},
    {"Add", "新增"},
    {"Exit", "退出"},
    {"Lock", "锁定            F2"},
    {"Display the password", "显示密码"},
    {"Goto the link", "访问链接"},
    {"Save", "保存"},
    {"Edit", "编辑"},
    {"Old password", "旧密码"},
    {"New password", "新密码"},
    {"Confirm password", "确认密码"},
    {"Create a database", "新建数据库"},
    {"Open a database", "打开数据库"},
    {"Password tip", "密码提示"},
    {"OK", "确定"},
    {"Cancel", "取消"},
    {"Settings", "设置"},
    {"Database options", "数据库选项"},
    {"Favorite", "收藏"},
    {"Unfavorite", "取消收藏"},
    {"Select all/Unselect", "全选/取消选择"},
    {"Undo", "撤销"},
    {"Copy", "复制"},
    {"Cut", "剪切"},
    {"Paste", "粘贴"},
    {"Select all", "全选"},
    {"NoTags", "无标签"},
    {"UrlMarkdown", "https://www.quivra.invalid/markdown/"},
    {"Markdown syntax", "Markdown 常用语法"},
    {"Read record", "查阅纪录"},
    {"Edit record", "编辑纪录"},
    {"Tag list", "标签列表"},
    {"Multi select", "多项选择"},
    {"Edit tag", "编辑标签"},
    {"msgBackRecordHistory", "确定要退回以下版本？"},
    {"msgDeleteConfirm", "您确定要删除这条数据吗？"},
    {"msgSyncConfirm", "已经准备好了，确定要同步到远端数据库吗？"},
    {"msgSyncedDiffer", "该数据库已经同步过了，请选择正确的数据库。"},
    {"msgUpgradeConfirm", "本地数据库需要升级后再同步到远端，确定要升级本地数据库吗？"},
    {"msgDeleteItemsConfirm", "您确定要删除选中的数据吗？"},
    {"Confirm", "确认"},
    {"Yes", "是"},
    {"No", "否"},
    {"Title", "标题"},
    {"Tip", "提示"},
    {"QueryNotebookTitle", "请输入笔记簿标题"},
    {"Remote nickname", "远程账户昵称"},
    {"Remote notebook", "远程笔记簿"},
    {"Account", "账户"},
    {"msgRenewPrompt", "数据库升级成功 ，您可以点击同步按钮同步数据到云端了！"},
    {"NotifyTitle", "奎芙拉 - 通知"},
    {"NotifyPrompt", "请点击“确定”查看详情。"},
    {"TrayIcon", "奎芙拉 - 简单即是美"},
    {"Start", "开始"},
    {"Create a new note by click the button.", "点击这里新建一篇笔记。"},
    {"I know.", "我知道了"},
    {"QueryRemotePassword", "请输入远端笔记簿密码"},
    {"The database has been synced.", "上次同步于："},
    {"Notebook", "笔记簿"},
    {"Input a new tag", "输入标签"},
    {"Option", "选项"},
    {"msgImportCounts", "已导入 %1 条纪录，跳过 %2 行。"},
    {"msgNoCollectionKey", "无法生成数据库密钥，数据库未创建。"},
    {"msgDatabaseInUse", "该数据库已被另一个程序打开，请先在那里关闭它。"},
    {"msgPasswordChangedNotReopened", "数据库密码已修改，但数据库未能重新打开。请用新密码重新打开它。"},
    {"msgRecordGone", "这条纪录已不存在，修改未保存。"},
    {"msgStoreBusy", "数据库正忙，请稍后再试。"},
    {"msgDiscardEditConfirm", "修改未能保存。要放弃修改并退出吗？"},
    {"msgSyncAnswerRefused", "无法读取云端的同步应答，本地数据库没有任何改动。"},
    {"msgSyncNotStored", "同步结果未能写入数据库，本地数据库没有任何改动。"},
    {"msgSyncDiskFull", "磁盘已满，同步结果未能写入，本地数据库没有任何改动。"},
    {"msgSyncOtherCollection", "这次同步的应答属于另一个数据库，未予采用。"},
    {"msgNotAReadableFile", "无法打开 %1：它不是可读取的文件。"},
    {"msgRunningCopyNoAnswer", "Quivra 已在运行，但没有响应。请结束它后重新启动。"},
    {"msgCannotMeetRunningCopy", "Quivra 无法启动：%1 无法使用，也无法移开。"},
    {"msgMeetingFolderNotMade", "Quivra 无法启动：用来联系已在运行的 Quivra 的 %1 无法创建或打开（%2）。"},
    {"msgMeetingFolderNotPrivate",
     "Quivra 无法启动：用来联系已在运行的 Quivra 的 %1 不是只有您能访问的文件夹，那里的内容（%2）也无法移开。"},
    {"msgSyncBodyFailed", "无法从数据库读取待同步的修改，没有发送任何数据。"},
    {"msgAnswerTooLarge", "服务器的应答过大，已拒收。"},
    {"msgImportUnreadable", "无法读取文件 %1：%2。"},
    {"msgImportNotAFile", "%1 不是普通文件，不能导入。"},
    {"msgImportUnknownLayout", "%1 不是可以导入的 CSV 文件：开头的标题行不对。"},
    {"msgImportOpenQuote", "没有导入任何纪录：第 %1 行开始的带引号字段没有在字段结尾处结束。"},
    {"msgImportBadNumber", "没有导入任何纪录：第 %1 行第 %2 列不是整数。"},
    {"msgImportRowFailed", "没有导入任何纪录：第 %1 行无法保存（%2）。"},
    {"msgImportFailed", "没有导入任何纪录（%1）。"},
    {"msgImportSkippedFields", "第一个跳过的行在第 %1 行：有 %2 个字段，应为 %3 个。"},
    {"msgImportSkippedMask", "第一个跳过的行在第 %1 行：纪录密码校验值的长度不对。"},
    {"msgImportSkippedZero", "第一个跳过的行在第 %1 行：含有零字节，纪录无法保存它。"},
    {"msgImportCut", "%1 个字段太长，无法加密保存，已截短；第一个在第 %2 行。"},
    {"msgExportLinkRefused", "导出被拒绝：%1 是其他用户在共享文件夹中放置的链接。"},
    {"msgExportNotAFile", "没有导出：%1 不是文件。"},
    {"msgExportReadOnly", "没有导出：%1 是只读文件。"},
    {"msgExportFailed", "无法导出到 %1：%2。"},
    {"msgRekeyFailed", "数据库未能用笔记簿的密钥重新加密（%1），数据未作任何改动。"},
    {"invalid-db-password", "数据库密码不正确。"},
    {"invalid-db", "这个文件不是奎芙拉数据库，无法打开。"},
    {"msgOwnerNotKept", "无法保留数据库文件的所有者和权限，密码未修改。"},
    {"msgJournalIsLink", "数据库旁边的日志文件（-journal）是一个链接，为安全起见，数据库未打开。"},
    {"msgPasswordNotChanged", "数据库密码未能修改（%1），数据库仍用原来的密码打开。"},
    {"msgImportIsCollection", "%1 是正在打开的数据库本身，不是 CSV 文件，不能导入。"},
    {"msgExportIsCollection", "没有导出：%1 是正在打开的数据库本身，不能用导出的文件替换它。"},
    {"msgDropIsCollection", "%1 是正在打开的数据库本身，不是文本文件，没有生成纪录。"},
};

// Never selected; kept so the table stays complete for an English build.
const Line kEnglish[] = {
    {"Check version", "Version"},
    {"Product", "Quivra keeps notes, links and passwords encrypted on your desktop."},
    {"Slogan", "Quivra - simple is beautiful"},
    {"SelectNotebookTip",
     "The local database can sync with a remote notebook. Choose a notebook, or create one with the + button "
     "at the top right."},
    {"NotifyTitle", "Quivra - Notice"},
    {"NotifyPrompt", "Click \"OK\" to see the details."},
    {"TrayIcon", "Quivra - simple is beautiful"},
    {"QueryRemotePassword", "Please enter the password of the remote notebook"},
    {"msgImportCounts", "%1 records imported, %2 rows skipped."},
    {"msgNoCollectionKey", "No key could be made for the new database, so it was not created."},
    {"msgDatabaseInUse", "The database is open in another program. Close it there first."},
    {"msgPasswordChangedNotReopened",
     "The database password was changed, but the database could not be opened again. Open it with the new "
     "password."},
    {"msgRecordGone", "The record no longer exists, so the change was not saved."},
    {"msgStoreBusy", "The database is busy with other work. Try again in a moment."},
    {"msgDiscardEditConfirm", "The change could not be saved. Discard it and quit?"},
    {"msgSyncAnswerRefused", "The answer of the sync service could not be read. Nothing was changed."},
    {"msgSyncNotStored", "The sync answer could not be written to the database. Nothing was changed."},
    {"msgSyncDiskFull", "The disk is full, so the sync answer was not written. Nothing was changed."},
    {"msgSyncOtherCollection", "The sync answer belongs to a database that is no longer open, so it was not applied."},
    {"msgNotAReadableFile", "%1 cannot be opened: it is not a file that can be read."},
    {"msgRunningCopyNoAnswer", "Quivra is already running but does not answer. End it, then start Quivra again."},
    {"msgCannotMeetRunningCopy", "Quivra cannot start: %1 cannot be used, nor moved out of the way."},
    {"msgMeetingFolderNotMade",
     "Quivra cannot start: %1, where it meets its running copy, cannot be made or opened (%2)."},
    {"msgMeetingFolderNotPrivate",
     "Quivra cannot start: %1, where it meets its running copy, is not a folder only you can reach, and what is there "
     "(%2) cannot be moved out of the way."},
    {"msgSyncBodyFailed", "The changes to sync could not be read from the database, so nothing was sent."},
    {"msgAnswerTooLarge", "The answer of the service is too large and was refused."},
    {"msgImportUnreadable", "The file %1 cannot be read: %2."},
    {"msgImportNotAFile", "%1 is not a regular file, so it cannot be imported."},
    {"msgImportUnknownLayout",
     "%1 is not a CSV file that can be imported: its first lines are not the header of an export."},
    {"msgImportOpenQuote",
     "Nothing was imported: the quoted field that opens at line %1 does not close where a field ends."},
    {"msgImportBadNumber", "Nothing was imported: line %1, column %2 does not hold a whole number."},
    {"msgImportRowFailed", "Nothing was imported: the row at line %1 could not be stored (%2)."},
    {"msgImportFailed", "Nothing was imported (%1)."},
    {"msgImportSkippedFields", "The first row skipped, at line %1, has %2 fields instead of %3."},
    {"msgImportSkippedMask", "The first row skipped, at line %1, holds a record password check of the wrong length."},
    {"msgImportSkippedZero", "The first row skipped, at line %1, holds a zero byte, which a record cannot keep."},
    {"msgImportCut", "%1 fields were too long to be kept enciphered and were cut, the first at line %2."},
    {"msgExportLinkRefused", "The export was refused: %1 is a link that another user put in a shared folder."},
    {"msgExportNotAFile", "Nothing was exported: %1 is not a file."},
    {"msgExportReadOnly", "Nothing was exported: %1 is read-only."},
    {"msgExportFailed", "The export to %1 failed: %2."},
    {"msgRekeyFailed",
     "The database could not be enciphered again under the notebook's key (%1). Nothing was changed."},
    {"invalid-db-password", "The database password is not right."},
    {"invalid-db", "This file is not a Quivra database, so it cannot be opened."},
    {"msgOwnerNotKept", "The database file's owner and permissions could not be kept, so the password was not changed."},
    {"msgJournalIsLink", "The journal beside the database (-journal) is a link, so the database was not opened."},
    {"msgPasswordNotChanged", "The database password was not changed (%1). The database still opens with its old password."},
    {"msgImportIsCollection", "%1 is the open database itself, not a CSV file, so it cannot be imported."},
    {"msgExportIsCollection",
     "Nothing was exported: %1 is the open database itself, which an export must not replace."},
    {"msgDropIsCollection", "%1 is the open database itself, not a text file, so no record was made of it."},
};

// The workbench's own controls, beyond those of the stored window.
const Line kChineseWorkbench[] = {
    {"Search", "搜索标题"},
    {"No matching records", "没有标题相符的纪录"},
};

using LineMap = QHash<QString, QString>;

// The first line of a key wins, as in a scan of the language's lines.
template <size_t N>
LineMap BuildMap(const Line (&lines)[N]) {
    // Built locally and returned by value, so each static map below owns its own copy.
    LineMap map;
    // N is the number of lines, an upper bound on distinct keys, so the hash does not grow while
    // it is filled.
    map.reserve(static_cast<qsizetype>(N));
    // Walks the array in stored order, which is what makes the earlier of two equal keys the one
    // that counts.
    for (const Line& line : lines) {
        // Converted once per line here, so lookups compare QStrings and never touch the literals
        // again.
        const QString key = QString::fromUtf8(line.key);
        // QHash::insert would replace an existing value and let the last line win. The contains
        // check keeps the first text instead.
        if (!map.contains(key)) map.insert(key, QString::fromUtf8(line.text));
    }
    return map;
}

// Built on the first call and reused afterwards. The language makes initialisation of a
// function-local static happen once, even when threads race on that first call.
const LineMap& ChineseMap() {
    static const LineMap map = BuildMap(kChinese);
    return map;
}

// Holds only the keys kEnglish lists, so an English lookup of "Cancel" finds nothing even though
// the Chinese map has it.
const LineMap& EnglishMap() {
    static const LineMap map = BuildMap(kEnglish);
    return map;
}

// Returns null for any other name, such as "zh" or the empty text, and callers treat that as not
// found.
const LineMap* MapOf(const QString& language) {
    // Letter case is ignored, so "CN" and "Cn" select the Chinese map just as "cn" does.
    if (language.compare(QLatin1String("cn"), Qt::CaseInsensitive) == 0) return &ChineseMap();
    if (language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return &EnglishMap();
    return nullptr;
}

}  // namespace

bool LookupTranslationIn(const QString& language, const QString& key, QString* text) {
    // Cleared before any check, so every false return leaves the caller's text empty instead of
    // holding a value from an earlier call.
    if (text) text->clear();
    const LineMap* map = MapOf(language);
    // An unknown language is rejected before the key. An empty key is refused without hashing,
    // whatever the map holds.
    if (!map || key.isEmpty()) return false;
    // A single hash find gives both the presence and the value, rather than a contains check
    // followed by a second lookup.
    const auto it = map->constFind(key);
    if (it == map->constEnd()) return false;
    // Only written when the caller passed somewhere to put it; a null text still gets the
    // found/not-found answer.
    if (text) *text = it.value();
    return true;
}

bool LookupTranslation(const QString& key, QString* text) {
    // Converts the constant on each call. Since it is "cn", this looks up the Chinese map.
    return LookupTranslationIn(QString::fromLatin1(kCurrentLanguage), key, text);
}

const QStringList& TranslationKeys() {
    // The immediately invoked lambda runs once, inside the static's initialisation, and copies
    // every key in array order.
    static const QStringList keys = [] {
        QStringList list;
        for (const char* key : kKeys) list.append(QString::fromUtf8(key));
        return list;
    }();
    // A reference to the static, so callers may keep it for the whole run.
    return keys;
}

// Counted from the array at compile time; it equals TranslationKeys().size() without building that
// list.
int TranslationKeyCount() { return static_cast<int>(std::size(kKeys)); }

QString WorkbenchText(const QString& text) {
    // Built on first call whatever the language, though it is only consulted when the check below
    // passes.
    static const LineMap map = BuildMap(kChineseWorkbench);
    // An exact, case-sensitive comparison, unlike MapOf. A current language of "CN" would pass
    // every text through unchanged.
    if (QLatin1String(kCurrentLanguage) != QLatin1String("cn")) return text;
    // Unknown text comes back as itself. "Search" gets its Chinese wording, but "Open" is returned
    // unchanged, because this map is separate from kChinese.
    return map.value(text, text);
}

int TranslationLineCount(const QString& language) {
    // Counts array lines, not map entries, so a key written twice would count twice even though
    // the map holds it once. No map is built.
    if (language.compare(QLatin1String("cn"), Qt::CaseInsensitive) == 0) return static_cast<int>(std::size(kChinese));
    if (language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return static_cast<int>(std::size(kEnglish));
    // Any other language name, including the empty text, gives zero.
    return 0;
}

}  // namespace qv
