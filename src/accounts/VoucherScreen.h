#pragma once

// The voucher screens on a customer's contract (receipt, debit advice, settlement): the
// small pieces their forms are built from, the form they all derive from, and their openers.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/VoucherSave.h"
#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenForm.h"
#include "core/ScreenFrame.h"
#include "core/Vouchers.h"
#include "library/R27_Dates.h"
#include "library/R58_Classes.h"
#include "platform/db/connection.h"
#include "platform/text/utf8.h"
#include "rental/ContractSelect.h"
#include "rental/CustSelect.h"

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
    return core::IsGregorianDay(d) ? d : 0;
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

namespace velmora::accounts {

// A saved voucher as its screen shows it.
struct StoredVoucher {
    std::int32_t Trans_Date = 0;
    std::int64_t Cust_id = 0;
    std::int64_t Contract_id = 0;
    std::string Credits, Debits;  // as typed amounts; empty when not stored
    std::int64_t Pay_mode = 0;
    std::string Check_id, Check_bank;
    std::int32_t Check_date = 0;
    std::int64_t Card_type = 0;
    std::string Remarks;
    bool Cancelled = false;
    std::string Cust_name;
};

// The form of a voucher on a customer's contract. A new voucher is typed and saved once;
// its number is known only then. A saved one shows what was stored, closed but for its
// remark where the screen lets the remark change, and not even that once cancelled.
class TVoucherScreen : public core::ScreenForm {
  public:
    // The messages of the checks every voucher on a contract starts with.
    enum ContractMessage {
        kBeforeContract = 2,
        kBadCustomer = 3,
        kBadContract = 4,
    };

    // Handed over by the opener before OpenData (0 where not given).
    std::int64_t VoucherID = 0;
    std::int64_t ContractID = 0;
    std::int64_t CustomerID = 0;

    // The voucher VoucherID names in the current branch, or a new one when there is none.
    void OpenData();

    // The number of the voucher shown; 0 while it is new.
    std::int64_t SavedNumber() const { return saved_; }

  protected:
    // What sets one voucher screen apart from the others.
    struct Kind {
        const char* ScreenKey;
        core::VoucherType Type;
        // On Customers' Debits and Credits: the customers the screen is for.
        const char* CustomersBalance;
        const char* RemarksTable;  // the remembered remarks: LMemo, LAdjust
        std::vector<const char*> Panels;
        // The panel of the remark, which stays open once saved; none where the saved
        // voucher cannot change.
        const char* RemarkPanel;
        bool (*Print)(std::int32_t branch, std::int64_t voucher);
    };

    TVoucherScreen(std::string formName, Kind kind);

    // The messages of holder "Fx": those of the contract's checks every voucher starts with
    // (2, 3, 4), with cheques those of a cheque's (6, 7, 8), and the screen's own.
    void readMessages(std::vector<library::MsgHolderItemRec> own, bool cheques);

    // ---- building, in the order the screen lays its fields ----
    static ui::Edit& addEdit(ui::Panel& grid, const char* name, const std::string& ar,
                             const std::string& en, int maxLength = 0);
    static ui::Label& addLabel(ui::Panel& grid, const char* name, const std::string& ar,
                               const std::string& en);
    // A date and its Hijri twin, a row each, both typed or picked from the calendar; the
    // buttons' hints name their calendar and the column the date is saved in (field).
    void addDate(ui::Panel& grid, const std::string& name, const std::string& field,
                 const std::string& ar, const std::string& en);
    // The voucher's number and date, its customer and the customer's contract.
    void addParty(ui::Panel& grid, const std::string& dateField);
    // The payment method; its change shows the panels of the method.
    void addPayMode(ui::Panel& grid);
    // The cheque's panel, P2.
    void addChequePanel();
    void addBalances(ui::Panel& grid);
    void addRemarks(ui::Panel& grid, const std::string& ar, const std::string& en);
    void addNavigation();

    // ---- what each screen does its own way ----
    // Its look-up lists, filled as it opens.
    virtual void fillLists() {}
    // Its own fields blank for a new voucher.
    virtual void clearNew() = 0;
    // Its own fields as stored.
    virtual void showStored(const StoredVoucher& stored) = 0;
    virtual void showPayPanels() {}
    // Its own typed fields into the voucher about to be saved.
    virtual void readTyped(core::Voucher& v) = 0;
    virtual VoucherSaveResult saveNew(db::Connection& c, const core::Voucher& v) = 0;
    // The remark of the saved voucher; only where Kind names a remark panel.
    virtual bool saveRemarks(db::Connection&, std::int64_t /*number*/,
                             const std::string& /*remarks*/) {
        return false;
    }
    // Runs once a new voucher is saved, before it is shown as stored.
    virtual void voucherSaved() {}

    void showDate(const std::string& name, std::int32_t gregorian);
    // The cheque typed on P2, for a voucher paid by cheque.
    void readCheque(core::Voucher& v);

    std::int64_t saved_ = 0;
    std::int64_t savedPayMode_ = 0;

  private:
    void showNew();
    void showSaved();
    void fillCustomers();
    void fillContracts();
    void customerChanged();
    void showBalances();
    void dateTyped(const std::string& name, bool hijri);
    void pickDate(const std::string& name, bool hijri);
    void save();
    void cancel();
    std::int64_t selectedCustomer() const;
    std::int64_t selectedContract() const;

    Kind kind_;
    bool cancelled_ = false;
    std::string savedRemarks_;
    std::int64_t savedCustomer_ = 0, savedContract_ = 0;
};

// ---- openers: each needs a current branch and the right to open the screen ----

template <class Screen>
core::ScreenOpener VoucherOpener() {
    return {Screen::kScreenKey, core::OpenerCheck::Message, core::OpenerCheck::Message};
}

// The voucher of that number in the current branch, or a new one for the contract or the
// customer given; closed, when given, runs once the form has closed.
template <class Screen>
void OpenVoucherScreen(std::int64_t number, std::int64_t contract, std::int64_t customer,
                       std::function<void()> closed = {}) {
    std::function<void(Screen&, int)> done;
    if (closed) done = [closed = std::move(closed)](Screen&, int) { closed(); };
    core::OpenModal<Screen>(
        VoucherOpener<Screen>(),
        [=](Screen& form) {
            form.VoucherID = number;
            form.ContractID = contract;
            form.CustomerID = customer;
            form.OpenData();
        },
        std::move(done));
}

// A new voucher for a contract chosen among those of that pick.
template <class Screen>
void RunVoucherByContract(rental::ContractPick pick) {
    if (!core::MayOpenScreen(VoucherOpener<Screen>())) return;
    rental::SelectContract(
        [](rental::TContractSelect& picker, int result) {
            if (result == ui::mrOk && picker.SelectedContract != 0) {
                OpenVoucherScreen<Screen>(0, picker.SelectedContract, 0);
            }
        },
        0, pick, true);
}

// A new voucher for a customer chosen among those of that pick.
template <class Screen>
void RunVoucherByCustomer(rental::CustomerPick pick) {
    if (!core::MayOpenScreen(VoucherOpener<Screen>())) return;
    rental::SelectCustomerByBalance(
        [](rental::TCustSelect& picker, int result) {
            if (result == ui::mrOk && picker.SelectedCustomer != 0) {
                OpenVoucherScreen<Screen>(0, 0, picker.SelectedCustomer);
            }
        },
        0, pick);
}

}  // namespace velmora::accounts
