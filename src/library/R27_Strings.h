#pragma once

// Lists of texts that screens carry: SQL statements and scripts (Tr27Strings), and the
// older bilingual list of the mail sender (TxBiStrings in Tr27BiDiStrings).

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::library {

class Tr27Strings {
public:
    explicit Tr27Strings(std::string name = "SQL") : Name(std::move(name)) {}

    std::string Name;
    std::vector<std::string> Strings;

    // The text at a 0-based index; outside the list: error dialog and silent abort.
    std::string GetString(int index) const;
    // The lines joined by line breaks.
    std::string Text() const;
};

struct TxBilingualItem {
    std::int32_t ID = 0;
    std::string StrArabic;
    std::string StrEnglish;
};

// What Add does with an ID that exists.
enum TxBiStrReplaceActions { RaNothing, RaAbort, RaError, RaConfirm, RaNewID };

// Kept sorted by ID.
class TxBiStrings {
public:
    // RaNothing overwrites, RaAbort keeps the existing item, RaError reports and aborts,
    // RaConfirm asks, RaNewID adds the texts under the next free ID.
    void Add(std::int32_t id, const std::string& arabic, const std::string& english,
             TxBiStrReplaceActions action);
    void Delete(std::int32_t id);
    void Clear() { items_.clear(); }
    void Assign(const TxBiStrings& source);
    TxBilingualItem GetBilingualItem(int index) const;
    // The text in the application's language.
    std::string GetItem(std::int32_t id) const;
    int Count() const { return static_cast<int>(items_.size()); }

    // The stored list: of two equal IDs the first is kept.
    void ReadItems(const std::vector<TxBilingualItem>& items);
    const std::vector<TxBilingualItem>& WriteItems() const { return items_; }

private:
    int indexOf(std::int32_t id) const;
    std::vector<TxBilingualItem> items_;
};

class Tr27BiDiStrings {
public:
    explicit Tr27BiDiStrings(std::string name = "BiStrings") : Name(std::move(name)) {}

    std::string Name;
    TxBiStrings BiStrings;

    std::string GetBiMsg(std::int32_t id) const { return BiStrings.GetItem(id); }
};

}  // namespace velmora::library
