// Qt's own wording (file dialogs, standard buttons, the editors' context menus)
// in the workbench's language, from the translations the system installs for
// Qt, so a dialog never speaks English inside the Chinese interface.
#pragma once

#include <QString>

namespace qv {

// The locale of Qt's translation files for a language of the table ("cn" gives "zh_CN"); empty
// for a language Qt speaks untranslated.
QString QtLocaleOf(const QString& language);

// Installs Qt's translations for the language, once per run; false when the system holds none.
bool LoadQtTranslations(const QString& language);

}  // namespace qv
