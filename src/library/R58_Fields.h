#pragma once

// Fields of the library's datasets: one per column of the rows a dataset holds, plus the
// calculated fields a screen fills in OnCalcFields. A field reads and writes its dataset's
// current record. Values are kept in the field's type and converted on the way in, so a
// value the field cannot hold is refused when it is set, not when the record is saved.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/db/value.h"

namespace velmora::library {

class DataSet;

// Text formats of one session. Fields take them from their dataset; nothing here reads
// the process locale.
struct FormatSettings {
    bool rightToLeft = false;  // Arabic application: messages and day-half marks
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
    char timeSeparator = ':';

    static FormatSettings ForLanguage(bool rightToLeft);
};

// A value a field refuses or an operation the dataset cannot do in its state. The caller
// shows the message; the field and the dataset keep what they had.
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TFieldType { ftUnknown, ftInteger, ftBoolean, ftCurrency, ftFloat, ftString, ftBlob };
enum TFieldKind { fkData, fkCalculated };

class TField {
public:
    using Event = std::function<void(TField&)>;

    explicit TField(TFieldType type = ftUnknown) : type_(type) {}
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    TFieldKind FieldKind() const { return kind_; }
    bool Calculated() const { return kind_ == fkCalculated; }
    int Index() const { return index_; }
    // Declared text length of the column (0 when the engine does not say).
    int Size() const { return size_; }
    DataSet& Owner() const { return *owner_; }

    bool ReadOnly = false;
    // OnValidate sees the new value and may refuse it by throwing; OnChange follows it.
    Event OnValidate;
    Event OnChange;

    db::Value Value() const;
    void SetValue(const db::Value& value);
    // The program's own write (a number drawn, a value put back): it goes through where the
    // field is read-only to the user.
    void SetValueAnyway(const db::Value& value);
    // The value as fetched (null while inserting) and the value being written.
    db::Value OldValue() const;
    db::Value NewValue() const { return Value(); }
    bool IsNull() const { return Value().isNull(); }
    void Clear() { SetValue(db::Value()); }

    std::int64_t AsInteger() const;
    void SetAsInteger(std::int64_t v) { SetValue(db::Value(static_cast<long long>(v))); }
    db::Money AsMoney() const;
    void SetAsMoney(db::Money v) { SetValue(db::Value(v)); }
    db::Money AsCurrency() const { return AsMoney(); }
    void SetAsCurrency(db::Money v) { SetAsMoney(v); }
    double AsFloat() const;
    void SetAsFloat(double v) { SetValue(db::Value(v)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool v);

    std::string AsString() const { return FormatText(Value()); }
    virtual void SetAsString(const std::string& text);
    // What an edit control writes when the user leaves it.
    virtual void SetAsWideString(const std::string& text) { SetAsString(text); }
    std::string Text() const { return AsString(); }
    std::string DisplayText() const { return AsString(); }
    void SetText(const std::string& text) { SetAsString(text); }

    // The text of any value of this field (a grid row that is not the current one).
    virtual std::string FormatText(const db::Value& value) const;
    // Whether a character may be typed into an edit of this field.
    virtual bool IsValidChar(char32_t ch) const;

protected:
    // The value in the field's type; throws EDatabaseError naming the field.
    virtual db::Value Convert(const db::Value& value) const;
    const FormatSettings& Formats() const;
    // Language of the dataset's messages.
    bool RightToLeft() const;
    [[noreturn]] void Refuse(const std::string& arabic, const std::string& english) const;

private:
    friend class DataSet;
    DataSet* owner_ = nullptr;
    std::string name_;
    TFieldType type_;
    TFieldKind kind_ = fkData;
    int index_ = -1;
    int size_ = 0;
};

}  // namespace velmora::library
