#pragma once

// The small pieces the voucher screens on a customer's contract build their forms from.

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenForm.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"

namespace velmora::accounts::voucher_screen {

template <class T>
inline T& part(ui::Form& form, const std::string& name) {
    return dynamic_cast<T&>(*form.FindComponent(name));
}

template <class F>
auto withConnection(F&& f) {
    return core::UniMainModule().Conn.WithConnection(std::forward<F>(f));
}

inline bool english() {
    return !core::SessionRtl();
}

inline const char* nameColumn() {
    return english() ? "Name_e" : "Name_a";
}

inline std::string dateText(std::int32_t d) {
    return d > 0 ? core::IntDateToStrDash(d) : std::string();
}

// A typed date as a Gregorian yyyymmdd; 0 for a blank or impossible one, which the checks
// then refuse.
inline std::int32_t typedDate(const std::string& text) {
    if (text::Trim(text).empty()) return 0;
    std::int32_t d = library::DMYStrToInt(text::TrimCopy(text));
    if (!library::IsValidIntDate(d)) return 0;
    if (library::IsHijriIntDate(d)) d = library::ConvertIntDate(d);
    return d;
}

inline std::int64_t keyOf(const ui::ComboBox& box) {
    const auto key = box.SelectedKey();
    if (!key || key->empty()) return 0;
    try {
        return std::stoll(*key);
    } catch (const std::exception&) {
        return 0;
    }
}

inline void selectKey(ui::ComboBox& box, std::int64_t key) {
    const std::string wanted = std::to_string(key);
    for (int i = 0; i < static_cast<int>(box.Items().size()); ++i) {
        if (box.KeyAt(i) == wanted) return box.SetItemIndex(i);
    }
    box.SetItemIndex(-1);
}

// A look-up list of (Item_id, Name_a, Name_e) rows, shown in the session's language.
inline void fillItems(ui::ComboBox& box, const std::string& table) {
    std::vector<std::string> items, keys;
    const auto rows = withConnection([&](db::Connection& c) {
        return c.query("SELECT Item_id, Name_a, Name_e FROM " + table + " ORDER BY Item_id");
    });
    for (const auto& r : rows.rows) {
        keys.push_back(std::to_string(r[0].asInt()));
        const auto& name = english() ? r[2] : r[1];
        items.push_back(name.isNull() ? std::string() : name.asText());
    }
    box.SetItems(std::move(items), std::move(keys));
}

inline ui::Panel& fields(ui::Form& form, const char* name) {
    auto& p = form.Add<ui::Panel>(name, ui::Layout::Grid);
    p.SetBorder(true);
    return p;
}

// The branch's customers whose balance meets `balanceSql` (on Customers' Debits and
// Credits), and the customer and the contract's customer handed over even when it does not,
// so that the form shows whom it was opened for (the save then decides).
inline void fillCustomers(ui::ComboBox& box, std::int32_t branch, const std::string& balanceSql,
                          std::int64_t customer, std::int64_t contract) {
    const auto rows = withConnection([&](db::Connection& c) {
        return c.query(
            "SELECT Cust_id, Cust_name FROM Customers WHERE Branch_id = ? AND (" + balanceSql +
                " OR Cust_id = ? OR Cust_id IN (SELECT Cust_id FROM Contracts "
                "WHERE Branch_id = ? AND Contract_id = ?)) ORDER BY Cust_name, Cust_id",
            {branch, static_cast<long long>(customer), branch, static_cast<long long>(contract)});
    });
    std::vector<std::string> items, keys;
    for (const auto& r : rows.rows) {
        keys.push_back(std::to_string(r[0].asInt()));
        items.push_back(r[1].isNull() ? std::string() : r[1].asText());
    }
    box.SetItems(std::move(items), std::move(keys));
}

// Only the customer's live contracts of the branch: a voucher counts on the contract it
// names and the balance of the customer that contract belongs to.
inline void fillContracts(ui::ComboBox& box, std::int32_t branch, std::int64_t customer) {
    const std::string name = nameColumn();
    const auto rows = withConnection([&](db::Connection& c) {
        return c.query(
            "SELECT k.Contract_id, k.Vehicle_id, mk." + name + ", md." + name +
                ", v.Year_id FROM Contracts k"
                " LEFT JOIN Vehicles v ON v.Vehicle_id = k.Vehicle_id"
                " LEFT JOIN LMaker mk ON mk.Item_id = v.Maker_id"
                " LEFT JOIN Vehicle_models md ON md.Maker_id = v.Maker_id AND "
                "md.Model_id = v.Model_id"
                " WHERE k.Branch_id = ? AND k.Cust_id = ? AND (k.Deleted IS NULL OR k.Deleted = 0)"
                " ORDER BY k.Contract_id",
            {branch, static_cast<long long>(customer)});
    });
    std::vector<std::string> items, keys;
    auto text = [](const db::Value& v) { return v.isNull() ? std::string() : v.asText(); };
    for (const auto& r : rows.rows) {
        keys.push_back(std::to_string(r[0].asInt()));
        std::string shown = std::to_string(r[0].asInt()) + " [" + text(r[1]) + "] " + text(r[2]) +
                            " - " + text(r[3]);
        if (!r[4].isNull()) shown += " (" + text(r[4]) + ")";
        items.push_back(std::move(shown));
    }
    box.SetItems(std::move(items), std::move(keys));
    box.SetItemIndex(-1);
}

// The remembered texts of a list (LMemo, LAdjust) in the session's language.
inline void fillRemarks(ui::ComboBox& box, const std::string& table) {
    std::vector<std::string> items;
    const auto rows = withConnection([&](db::Connection& c) {
        return c.query(std::string("SELECT ") + nameColumn() + " FROM " + table +
                       " ORDER BY Item_id");
    });
    for (const auto& r : rows.rows) {
        if (!r[0].isNull()) items.push_back(r[0].asText());
    }
    box.SetItems(std::move(items));
}

// The owner of a contract of the branch; 0 when there is none.
inline std::int64_t contractCustomer(std::int32_t branch, std::int64_t contract) {
    if (contract <= 0) return 0;
    const auto owner = withConnection([&](db::Connection& c) {
        return c.query("SELECT Cust_id FROM Contracts WHERE Branch_id = ? AND Contract_id = ?",
                       {branch, static_cast<long long>(contract)});
    });
    return owner.rows.empty() || owner.rows[0][0].isNull() ? 0 : owner.rows[0][0].asInt();
}

// A refusal's message of the form's table, its "@" replaced by the hand-over date.
inline std::string refusalText(core::ScreenForm& form, int message, std::int32_t outDate) {
    std::string text = form.MessageHolder("Fx").GetItem(message);
    if (const auto at = text.find('@'); at != std::string::npos) {
        text.replace(at, 1, core::IntDateToStrBi(outDate, core::SessionRtl()));
    }
    return text;
}

}  // namespace velmora::accounts::voucher_screen
