// The workbench's one translation table: the controls' built-in texts and message keys to
// the Chinese interface text. The table is fixed at build time and never
// changes, so lookups are safe from any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// The language the workbench selects at start and keeps for the whole run.
inline constexpr const char* kCurrentLanguage = "cn";

// Looks the key up in the current language. Keys match exactly, letter case
// included; an empty or unknown key is not found. `text` may be null; when the
// key is not found it is set to the empty text.
bool LookupTranslation(const QString& key, QString* text);

// The same lookup in a named language ("cn" or "en", letter case ignored); a
// language the table does not hold finds nothing.
bool LookupTranslationIn(const QString& language, const QString& key, QString* text);

// The key list in stored order, and its length.
const QStringList& TranslationKeys();
int TranslationKeyCount();

// Number of lines a language holds (0 for a language the table lacks).
int TranslationLineCount(const QString& language);

// Wording of the workbench's own controls that the table has no key for, in the current
// language; the text itself where none is held. Kept apart so the table stays as it is stored.
QString WorkbenchText(const QString& text);

}  // namespace qv
