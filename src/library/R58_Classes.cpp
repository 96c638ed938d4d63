/*
 * Implements an integer-backed date field and a list of numbered messages, each held as an Arabic
 * and an English text. The field converts dates and typed text to the stored integer and back. The
 * message list is filled by Add, directly or through Assign, ReadItems and LoadFromFile, and
 * lookups go through GetIndex before choosing a language. WriteItems and SaveToFile produce what
 * ReadItems and LoadFromFile take in, provided Encrypt is set the same way on both sides.
 */
#include "library/R58_Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "library/R27_Form_Msg.h"
#include "library/R27_Utils.h"
#include "platform/abort.h"

namespace velmora::library {

// ---- Tr58DateField ----

DateTime Tr58DateField::AsDateTime() const {
    // A null field gives 0 and skips the conversion.
    return IsNull() ? 0 : IntToDateR58(static_cast<std::int32_t>(AsInteger()));
}

void Tr58DateField::SetAsDateTime(DateTime value) {
    SetAsInteger(DateToIntR58(value));
}

std::int32_t Tr58DateField::ParseText(const std::string& text) {
    return detail::ParseDateText(text, true, false, "Invalid Hijri date");
}

// Empty text makes the field null; any other text must get through ParseText before an integer is
// stored.
void Tr58DateField::SetAsString(const std::string& text) {
    if (text.empty()) {
        Clear();
        return;
    }
    SetAsInteger(ParseText(text));
}

// Judges single characters only, so "99/99" passes here and is left for ParseText to judge.
bool Tr58DateField::IsValidChar(char32_t ch) const {
    return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '/' || ch == ':' ||
           ch == '\\';
}

// ---- Tr58MsgHolder ----

bool Tr58MsgHolder::arabic() const {
    // The first source that applies wins: IsArabic under ISintraweb, then the owner's direction if
    // set, then the current presenter. With no presenter the answer is English.
    if (ISintraweb) return IsArabic;
    if (OwnerRightToLeft) return *OwnerRightToLeft;
    auto* p = ui::currentPresenter();
    return p && p->rightToLeft();
}

// Callers use the index -1 straight after this call, so it must not return to them.
void Tr58MsgHolder::missing(const std::string& where, std::int32_t id) const {
    ErrorBoxAbort(where + "\nItem ID (" + std::to_string(id) + ") not found.");
}

void Tr58MsgHolder::outOfRange(const std::string& where, int index) const {
    ErrorBoxAbort(Name + "." + where + "\nIndex (" + std::to_string(index) + ") out of range.");
}

// Searches from the front because Add appends without sorting; gives -1 when the id is absent.
int Tr58MsgHolder::GetIndex(std::int32_t id) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].Item_id == id) return static_cast<int>(i);
    }
    return -1;
}

std::string Tr58MsgHolder::GetItem(std::int32_t id) const {
    int i = GetIndex(id);
    if (i < 0) missing(Name + ".GetItem", id);
    const auto& item = items_[static_cast<std::size_t>(i)];
    return arabic() ? item.Name_a : item.Name_e;
}

std::string Tr58MsgHolder::GetStrA(std::int32_t id) const {
    int i = GetIndex(id);
    if (i < 0) missing(OwnerName + "." + Name + ".GetStrA", id);
    return items_[static_cast<std::size_t>(i)].Name_a;
}

std::string Tr58MsgHolder::GetStrE(std::int32_t id) const {
    int i = GetIndex(id);
    if (i < 0) missing(OwnerName + "." + Name + ".GetStrE", id);
    return items_[static_cast<std::size_t>(i)].Name_e;
}

MsgHolderItemRec Tr58MsgHolder::GetItemRec(int index) const {
    if (index < 0 || index >= Count()) outOfRange("GetItemRec", index);
    return items_[static_cast<std::size_t>(index)];
}

// Keeps ids unique: a new id goes to the end, while a known one has its texts replaced in place,
// and only if the user agrees.
void Tr58MsgHolder::Add(std::int32_t id, const std::string& strA, const std::string& strE) {
    int i = GetIndex(id);
    if (i < 0) {
        items_.push_back({id, strA, strE});
        return;
    }
    if (!AskBox("Item number " + std::to_string(id) + " already exists. Do you want to replace ?",
                false)) {
        return;
    }
    items_[static_cast<std::size_t>(i)].Name_a = strA;
    items_[static_cast<std::size_t>(i)].Name_e = strE;
}

// Overwrites the whole record, id included, and does not ask as Add does.
void Tr58MsgHolder::Replace(int index, const MsgHolderItemRec& item) {
    if (index < 0 || index >= Count()) outOfRange("Replace", index);
    items_[static_cast<std::size_t>(index)] = item;
}

void Tr58MsgHolder::Delete(std::int32_t id) {
    int i = GetIndex(id);
    if (i >= 0) items_.erase(items_.begin() + i);
}

// Later items move down by one, so indexes obtained earlier from GetIndex no longer fit them.
void Tr58MsgHolder::DeleteAt(int index) {
    if (index < 0 || index >= Count()) outOfRange("DeleteAt", index);
    items_.erase(items_.begin() + index);
}

void Tr58MsgHolder::Assign(const Tr58MsgHolder& source) {
    // Without this test, Clear would empty the very list the loop is about to copy.
    if (&source == this) return;
    Clear();
    for (const auto& item : source.items_) Add(item.Item_id, item.Name_a, item.Name_e);
}

void Tr58MsgHolder::ReadItems(const std::vector<MsgHolderItemRec>& items) {
    Clear();
    for (const auto& item : items) {
        if (Encrypt) {
            Add(item.Item_id, Base64Decode(item.Name_a), Base64Decode(item.Name_e));
        } else {
            Add(item.Item_id, item.Name_a, item.Name_e);
        }
    }
    // Indexes follow id order from here on: ids 30, 10, 20 end up as 10, 20, 30 at indexes 0, 1,
    // 2.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return a.Item_id < b.Item_id; });
}

std::vector<MsgHolderItemRec> Tr58MsgHolder::WriteItems() const {
    if (!Encrypt) return items_;
    std::vector<MsgHolderItemRec> out;
    for (const auto& item : items_) {
        out.push_back({item.Item_id, Base64Encode(item.Name_a), Base64Encode(item.Name_e)});
    }
    return out;
}

// Writes the count, then for each item its id and two texts, each closed by an end mark line. One
// item with single-line texts takes six lines: count, id, text, mark, text, mark.
void Tr58MsgHolder::SaveToFile(const std::filesystem::path& fileName) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (out) {
        out << items_.size() << '\n';
        for (const auto& item : items_) {
            out << item.Item_id << '\n';
            out << (Encrypt ? Base64Encode(item.Name_a) : item.Name_a) << "\n{$END$}\n";
            out << (Encrypt ? Base64Encode(item.Name_e) : item.Name_e) << "\n{$END$}\n";
        }
        // Forces buffered data out now, so that a failed write shows in the stream state tested
        // below.
        out.flush();
    }
    if (!out) ErrorBox(Name + ".SaveToFile\n" + fileName.string() + ": " + std::strerror(errno));
}

// Reads the layout of SaveToFile and keeps the file's item order, without the sort done by
// ReadItems.
void Tr58MsgHolder::LoadFromFile(const std::filesystem::path& fileName) {
    std::error_code ec;
    // The error code overload makes a failed check count as "not a file" instead of throwing.
    if (!std::filesystem::is_regular_file(fileName, ec))
        ErrorBoxAbort(Name + ".LoadFromFile\nFile not found.");
    try {
        std::ifstream in(fileName, std::ios::binary);
        if (!in) throw std::runtime_error(fileName.string() + ": " + std::strerror(errno));
        auto line = [&]() {
            std::string s;
            if (!std::getline(in, s)) throw std::runtime_error("Unexpected end of file.");
            // Binary mode keeps the carriage return of CRLF files; left in place, it would stop
            // the end mark from matching.
            if (!s.empty() && s.back() == '\r') s.pop_back();
            return s;
        };
        auto number = [&]() {
            std::string s = line();
            db::Value v(s);
            try {
                return v.asInt();
            } catch (const std::invalid_argument&) {
                throw std::runtime_error("'" + s + "' is not a valid integer value.");
            }
        };
        // A text runs up to its end mark; its lines are joined without line breaks.
        auto text = [&]() {
            std::string joined;
            // A mark on the first line gives an empty text; a missing mark ends the loop through
            // the exception thrown by line.
            for (std::string s = line(); s != "{$END$}"; s = line()) joined += s;
            return Encrypt ? Base64Decode(joined) : joined;
        };
        Clear();
        auto count = number();
        for (std::int64_t n = 0; n < count; ++n) {
            auto id = static_cast<std::int32_t>(number());
            std::string a = text();
            std::string e = text();
            Add(id, a, e);
        }
    } catch (const SilentAbort&) {
        // An abort goes on to the caller unchanged, while other exceptions end here in an error
        // box.
        throw;
    } catch (const std::exception& e) {
        ErrorBox(Name + ".LoadFromFile\n" + e.what());
    }
}

}  // namespace velmora::library
