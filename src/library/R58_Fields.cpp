/*
 * Reads and writes single columns of a dataset's current record and keeps each value in its
 * field's own type. A field stores no value itself: reads go to the owning dataset, and writes
 * pass through Convert and then to the dataset, so an unfit value is refused before the record
 * changes. The typed getters turn a failed conversion into an EDatabaseError worded in the
 * dataset's language. The owner must be set before a field's value, formats or messages are used.
 */
#include "library/R58_Fields.h"

#include <cmath>

#include "library/R58_Ado.h"
#include "platform/text/utf8.h"

namespace velmora::library {

FormatSettings FormatSettings::ForLanguage(bool rightToLeft) {
    FormatSettings f;
    f.rightToLeft = rightToLeft;
    if (rightToLeft) {
        f.timeAMString = "ص";
        f.timePMString = "م";
    }
    return f;
}

namespace {

bool blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string trimmedText(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

db::Value TField::Value() const {
    return owner_->readValue(*this);
}

void TField::SetValue(const db::Value& value) {
    owner_->writeValue(*this, Convert(value));
}

// Lifts ReadOnly for this one write and puts the earlier setting back on both paths. Without the
// catch, a value refused by Convert would leave the field open to the user.
void TField::SetValueAnyway(const db::Value& value) {
    const bool readOnly = ReadOnly;
    ReadOnly = false;
    try {
        SetValue(value);
    } catch (...) {
        ReadOnly = readOnly;
        throw;
    }
    ReadOnly = readOnly;
}

db::Value TField::OldValue() const {
    return owner_->oldValue(*this);
}

// The conversion error is replaced by one that names the field and shows the text. Refuse does not
// return, so nothing has to be returned after the catch.
std::int64_t TField::AsInteger() const {
    try {
        return Value().asInt();
    } catch (const std::exception&) {
        Refuse(
            "القيمة '" + Value().asText() + "' ليست عدداً صحيحاً في الحقل '" + name_ + "'.",
            "'" + Value().asText() + "' is not a valid integer value for field '" + name_ + "'.");
    }
}

db::Money TField::AsMoney() const {
    try {
        return Value().asMoney();
    } catch (const std::exception&) {
        Refuse("القيمة '" + Value().asText() + "' ليست مبلغاً صحيحاً في الحقل '" + name_ + "'.",
               "'" + Value().asText() + "' is not a valid amount for field '" + name_ + "'.");
    }
}

double TField::AsFloat() const {
    try {
        return Value().asDouble();
    } catch (const std::exception&) {
        Refuse("القيمة '" + Value().asText() + "' ليست رقماً صحيحاً في الحقل '" + name_ + "'.",
               "'" + Value().asText() + "' is not a valid number for field '" + name_ + "'.");
    }
}

// The words "true" and "false" are taken in either ASCII case, and an empty text is false. Other
// texts go through AsInteger, so "1" is true, and a text that is no number is refused.
bool TField::AsBoolean() const {
    db::Value v = Value();
    if (v.type() == db::ValueType::Text) {
        if (text::EqualsIgnoreAsciiCase(v.getText(), "true")) return true;
        if (text::EqualsIgnoreAsciiCase(v.getText(), "false") || v.getText().empty()) return false;
    }
    return AsInteger() != 0;
}

void TField::SetAsBoolean(bool v) {
    // Flags are stored as 1 and 0; a text field takes the word.
    if (type_ == ftString) {
        SetValue(db::Value(v ? "True" : "False"));
    } else {
        SetValue(db::Value(v ? 1 : 0));
    }
}

void TField::SetAsString(const std::string& text) {
    SetValue(db::Value(text));
}

std::string TField::FormatText(const db::Value& value) const {
    if (value.isNull()) return {};
    if (type_ == ftBoolean) return value.asInt() != 0 ? "True" : "False";
    return value.asText();
}

// Judges one character without its position, so "1-2" can be typed into a number field; the
// finished text is judged by Convert when it is set.
bool TField::IsValidChar(char32_t ch) const {
    switch (type_) {
        case ftInteger:
        case ftBoolean:
            return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+';
        case ftCurrency:
        case ftFloat:
            return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.' || ch == 'e' ||
                   ch == 'E';
        default:
            return true;
    }
}

db::Value TField::Convert(const db::Value& value) const {
    using db::ValueType;
    if (value.isNull()) return value;
    // An empty text clears a field that holds numbers.
    bool numeric =
        type_ == ftInteger || type_ == ftBoolean || type_ == ftCurrency || type_ == ftFloat;
    // A lone space gives null as well, since blank ignores spaces, tabs and line breaks.
    if (numeric && value.type() == ValueType::Text && blank(value.getText())) return {};
    const char* kindA = "";
    const char* kindE = "";
    // kindA and kindE are set before each conversion, so that the message at the end can say what
    // was expected when the conversion throws.
    try {
        switch (type_) {
            case ftUnknown:
                return value;
            case ftInteger:
                kindA = "عدداً صحيحاً";
                kindE = "an integer";
                // Infinity and NaN have no integer value; the break leads to the refusal below.
                if (value.type() == ValueType::Float && !std::isfinite(value.getFloat())) break;
                return db::Value(static_cast<long long>(value.asInt()));
            case ftBoolean:
                kindA = "قيمة منطقية";
                kindE = "a Boolean";
                if (value.type() == ValueType::Text) {
                    auto t = trimmedText(value.getText());
                    if (text::EqualsIgnoreAsciiCase(t, "true")) return db::Value(1);
                    if (text::EqualsIgnoreAsciiCase(t, "false")) return db::Value(0);
                }
                // A nonzero number is stored as 1, so 5 becomes 1 and flags compare equal whatever
                // number was set.
                return db::Value(value.asInt() != 0 ? 1 : 0);
            case ftCurrency:
                kindA = "مبلغاً";
                kindE = "an amount";
                return db::Value(value.asMoney());
            case ftFloat: {
                kindA = "رقماً";
                kindE = "a number";
                double d = value.asDouble();
                if (!std::isfinite(d)) break;
                return db::Value(d);
            }
            case ftString:
                kindA = "نصاً";
                kindE = "a text";
                if (value.type() == ValueType::Bytes) break;
                return db::Value(value.asText());
            case ftBlob:
                kindA = "بيانات";
                kindE = "binary data";
                if (value.type() == ValueType::Bytes) return value;
                if (value.type() == ValueType::Text) {
                    const auto& t = value.getText();
                    return db::Value(db::Bytes(t.begin(), t.end()));
                }
                break;
        }
    } catch (const std::exception&) {
    }
    // Reached both by a break in the switch and by a conversion that threw. Bytes are shown as a
    // marker because they need not be readable text.
    std::string shown = value.type() == ValueType::Bytes ? "(binary)" : value.asText();
    Refuse("القيمة '" + shown + "' لا تصلح للحقل '" + name_ + "': المطلوب " + kindA + ".",
           "'" + shown + "' is not a valid value for field '" + name_ + "': " + kindE +
               " is expected.");
}

const FormatSettings& TField::Formats() const {
    return owner_->Formats;
}

bool TField::RightToLeft() const {
    return owner_->RightToLeft();
}

void TField::Refuse(const std::string& arabic, const std::string& english) const {
    throw EDatabaseError(RightToLeft() ? arabic : english);
}

}  // namespace velmora::library
