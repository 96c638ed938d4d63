#pragma once

// The second layer's date field and the bilingual message holder of the screens.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/R27_dbControls.h"

namespace velmora::library {

// As Tr27DateField, except: runs of delimiters count as one ("5//3/2024" is a date), every
// message is in English, and an empty text clears the field without a message.
class Tr58DateField : public TField {
public:
    Tr58DateField() : TField(ftInteger) {}

    DateTime AsDateTime() const;
    void SetAsDateTime(DateTime value);

    std::string FormatText(const db::Value& value) const override {
        return IntDateFieldText(value);
    }
    void SetAsString(const std::string& text) override;
    bool IsValidChar(char32_t ch) const override;

    static std::int32_t ParseText(const std::string& text);
};

struct MsgHolderItemRec {
    std::int32_t Item_id = 0;
    std::string Name_a;
    std::string Name_e;
};

// A screen's numbered messages, each in Arabic and English. Code asks by number and gets
// the text in the screen's language; a number the table lacks is reported and ends the
// operation with a silent abort.
class Tr58MsgHolder {
public:
    explicit Tr58MsgHolder(std::string name = "Fx") : Name(std::move(name)) {}

    std::string Name;
    std::string OwnerName;  // the screen's name, for messages
    // The owner screen's direction; unset when the holder has no screen.
    std::optional<bool> OwnerRightToLeft;
    // Texts in the stored table and files are Base64.
    bool Encrypt = false;
    // Browser use: IsArabic alone chooses the language.
    bool ISintraweb = false;
    bool IsArabic = false;

    int Count() const { return static_cast<int>(items_.size()); }

    std::string GetItem(std::int32_t id) const;
    std::string GetStrA(std::int32_t id) const;
    std::string GetStrE(std::int32_t id) const;
    // Position of the first item with the id, or -1.
    int GetIndex(std::int32_t id) const;
    MsgHolderItemRec GetItemRec(int index) const;

    // Appends; for an id that exists the user is asked whether to replace its texts.
    void Add(std::int32_t id, const std::string& strA, const std::string& strE);
    void Replace(int index, const MsgHolderItemRec& item);
    void Delete(std::int32_t id);
    void DeleteAt(int index);
    void Clear() { items_.clear(); }
    void Assign(const Tr58MsgHolder& source);

    // The table as a screen definition stores it: reading leaves it sorted by number.
    void ReadItems(const std::vector<MsgHolderItemRec>& items);
    std::vector<MsgHolderItemRec> WriteItems() const;

    // The text file form: the count, then per item its number, the Arabic lines, "{$END$}",
    // the English lines, "{$END$}".
    void SaveToFile(const std::filesystem::path& fileName) const;
    void LoadFromFile(const std::filesystem::path& fileName);

private:
    bool arabic() const;
    [[noreturn]] void missing(const std::string& where, std::int32_t id) const;
    [[noreturn]] void outOfRange(const std::string& where, int index) const;

    std::vector<MsgHolderItemRec> items_;
};

}  // namespace velmora::library
