// The one length rule of collection and record passwords: at most 63 characters, counted as the
// user sees them (a character outside the basic plane is one, never cut in half). The rule holds in
// every field where such a password is set or typed, so what is typed is what is stored and what
// opens it later.
#pragma once

#include <QString>

class QLineEdit;

namespace qv {

inline constexpr int kPasswordMaxCharacters = 63;

// The text cut after its first kPasswordMaxCharacters characters; a lone surrogate counts as one.
QString ClipPassword(const QString& text);

// The field holds at most kPasswordMaxCharacters characters however the text arrives (typed,
// pasted or set): what goes beyond is dropped, a pair of surrogates together.
void ApplyPasswordRule(QLineEdit* field);

}  // namespace qv
