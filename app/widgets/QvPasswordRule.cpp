#include "app/widgets/QvPasswordRule.h"

#include <QLineEdit>
#include <QValidator>

namespace qv {

namespace {

// A QLineEdit's own maximum length counts UTF-16 units and would keep half a pair; a validator may
// shorten the text it is shown, and the field then takes the shortened text.
class PasswordLengthValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override {
        const QString clipped = ClipPassword(input);
        if (clipped.size() != input.size()) {
            input = clipped;
            if (pos > input.size()) pos = static_cast<int>(input.size());
        }
        return Acceptable;
    }
};

}  // namespace

QString ClipPassword(const QString& text) {
    qsizetype units = 0;
    for (int characters = 0; units < text.size() && characters < kPasswordMaxCharacters; ++characters) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units == text.size() ? text : text.left(units);
}

void ApplyPasswordRule(QLineEdit* field) {
    if (!field) return;
    field->setValidator(new PasswordLengthValidator(field));
    // A text set before the rule is held to it as well.
    if (ClipPassword(field->text()) != field->text()) field->setText(ClipPassword(field->text()));
}

}  // namespace qv
