#pragma once

// Fields for the integer dates (yyyymmdd) and times (hhmm) of the business tables, and the
// rules of the library's data-aware label and edit. The controls themselves are browser
// controls of the web platform; they call what is here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/R27_Dates.h"
#include "library/R58_Fields.h"

namespace velmora::library {

class DataSet;

namespace detail {
// The date fields' text rules: words cut one delimiter at a time, or runs of delimiters as
// one (skipRuns); messages in Arabic or English; the Hijri day error as given.
std::int32_t ParseDateText(const std::string& text, bool skipRuns, bool arabic,
                           const std::string& hijriError);
}  // namespace detail

// day-month-year without leading zeros, the year in four digits (5-3-2024); empty for null.
std::string IntDateFieldText(const db::Value& value);

// A date's twin in the other calendar follows it: cleared with it, converted when it is a
// valid date, left as it was while it is not one.
void FollowDateTwin(const TField& date, TField& twin);

// Defines each date field and its "H" twin on the dataset as date fields that follow each
// other when either changes. `after` runs once a pair agrees, with the Gregorian name; a change
// it makes to a date of the dataset does not set off another follow.
void DefineDateTwins(DataSet& ds, const std::vector<std::string>& fields,
                     std::function<void(const std::string& field)> after = {});

// An integer date shown and typed as day-month-year. Refusals name the date in the
// application's language.
class Tr27DateField : public TField {
public:
    Tr27DateField() : TField(ftInteger) {}

    // 0 for null or a date that is not a valid Gregorian one.
    DateTime AsDateTime() const;
    void SetAsDateTime(DateTime value);

    std::string FormatText(const db::Value& value) const override {
        return IntDateFieldText(value);
    }
    // Empty text clears the field; otherwise the text must be a date (ParseText).
    void SetAsString(const std::string& text) override;
    // An edit left empty is told "Incorrect number." and clears the field.
    void SetAsWideString(const std::string& text) override;
    // "-", ".", "/", digits, ":" and "\".
    bool IsValidChar(char32_t ch) const override;

    // Day, month and year separated by "-", ".", "/", ":" or "\": yyyymmdd. Gregorian years
    // 1900..2100 must be real days; Hijri years 1300..1500 take any day up to 30.
    // Throws EDatabaseError.
    static std::int32_t ParseText(const std::string& text, bool rightToLeft);
};

// hhmm shown as "09:05", or in 12-hour form as "01:45 pm" (Arabic marks in an Arabic
// application).
class Tr27TimeField : public TField {
public:
    explicit Tr27TimeField(bool format24 = true) : TField(ftInteger), Format24(format24) {}

    bool Format24;

    // Minutes since midnight (0 for null).
    int AsMinIndex() const;
    void SetAsMinIndex(int minutes);
    DateTime AsDateTime() const;
    void SetAsDateTime(DateTime value);

    std::string FormatText(const db::Value& value) const override;
    // Empty text clears; "hh:mm" or "hh.mm" in 24-hour form, a time with its day-half mark
    // in 12-hour form. Throws EDatabaseError.
    void SetAsString(const std::string& text) override;
    // What an edit does: text that is no time at all is told "Incorrect number." and clears
    // the field.
    void SetAsWideString(const std::string& text) override;
    bool IsValidChar(char32_t ch) const override;

    // A time of day as typed: hours, optional ":" minutes and ":" seconds, a day-half mark
    // (the session's or "AM"/"PM", any case) before or after. Hour and minute, or none.
    static std::optional<std::pair<int, int>> ParseTime(const std::string& text,
                                                        const FormatSettings& formats);
};

// The label bound to an Arabic or an English column by its direction.
class Tr27dbText {
public:
    const std::string& DataField_a() const { return fieldA_; }
    const std::string& DataField_e() const { return fieldE_; }
    // A name binds at once only when it is the column of the label's direction.
    void SetDataField_a(const std::string& name);
    void SetDataField_e(const std::string& name);
    bool RightToLeft() const { return rightToLeft_; }
    // Re-binds to the column of the new direction; a blank name keeps the binding.
    void SetRightToLeft(bool rightToLeft);
    // The bound column.
    const std::string& DataField() const { return bound_; }
    // The display text of the bound field of the source's current record; empty without one.
    std::string Text(const DataSet* source) const;

private:
    std::string fieldA_, fieldE_, bound_;
    bool rightToLeft_ = false;
};

// The library's data-aware edit: what is left of it in a browser.
struct Tr27dbEdit {
    std::string DataField;
    bool ReadOnly = false;
    int FixedSize = 1;

    // 1 to 6 give 101, 205, 309, 413, 517 or 621 pixels; other sizes keep the width.
    std::optional<int> FixedWidth() const;
    // Amounts and numbers with fractions are typed with Latin digits whatever the language.
    static bool LatinDigits(const TField& field);
    // The field's text stands at the right in a right-to-left edit.
    static bool AlignRight(bool rightToLeft) { return rightToLeft; }
};

}  // namespace velmora::library
