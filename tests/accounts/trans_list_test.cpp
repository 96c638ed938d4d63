/*
 * Drives the voucher list screen and the dialogs it opens through a headless page, and checks the
 * results against the database. SetUp refills three tables and builds a harness for a user of
 * branch 1; a test then calls Open and works the page with clicks, typed text and selections.
 * Small helpers read the form's dataset back as "type/number" strings, which are compared with
 * fixed lists of rows. Tests that loop over both languages share one database, so a test that
 * writes has to seed again on each pass.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accounts/TransAsk.h"
#include "accounts/TransList.h"
#include "accounts/TransListFilter.h"
#include "core/Balances.h"
#include "core/MainModule.h"
#include "library/R27_Dates.h"
#include "platform/http/headless_driver.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::accounts {
namespace {

using test::ModuleHarness;
using Rows = std::vector<std::string>;  // "type/number", in the order shown

// The page's calls address a control by its form's name and its own name, so these strings are the
// first argument of nearly all of them.
constexpr const char* kList = TTransList::kFormName;
constexpr const char* kFilter = TTransListFilter::kFormName;

// Branch 1: customers Zaid (1) and Adam (2).
//   contract 10: Zaid, open, its down payment is receipt 1 (100 cash)
//   contract 11: Adam, checked in, its down payment is receipt 2 (50 by cheque)
// Vouchers of branch 1, newest first as the list orders them:
//   2024-03-05 cheque draw 9/1
//   2024-03-04 deposit 3/1, draw 4/1
//   2024-03-03 receipt 0/3 (Zaid, 30 cheque), payment 1/1 (Adam, 20 cash)
//   2024-03-02 receipt 0/2 (Adam), settlement 2/1 (Zaid, 5)
//   2024-03-01 receipt 0/1 (Zaid), receipt 0/4 (Zaid, 15, cancelled)
// Branch 2 has a receipt 0/1 of its own customer 1 and contract 10: it never shows.
class TransListTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Returning from the base SetUp does not end this one, so a skipped or failed start must
        // be caught here before the database is touched.
        if (IsSkipped() || HasFailure()) return;
        Seed();
        // The harness is given the database of info(), so what a screen writes through its session
        // can be read back by the tests through conn().
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        // The session's branch decides which vouchers are listed; RightsAndBranchAreChecked
        // replaces this user before it creates its pages.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    void TearDown() override {
        // Released in the reverse order of SetUp, since the harness was pointed at the fixture's
        // database.
        h.reset();
        ScreenTest::TearDown();
    }

    // Can be run again on a used database: it empties the three tables first, then writes the
    // rows, and computes the totals last because they are sums over those rows. CancelAVoucher
    // relies on this to start each language from the same figures.
    void Seed() {
        for (const char* t : {"Customers", "Contracts", "Vouchers"}) {
            conn().execute(std::string("DELETE FROM ") + t);
        }
        // Writes one row from column names and values. A column left out of the map is not named
        // in the row at all, which is how the vouchers below go without an amount or remarks.
        auto row = [this](const char* table, std::map<std::string, db::Value> values) {
            test::InsertModelRow(conn(), table, values);
        };
        // Customer 1 exists in both branches under different names, so a join on the number alone
        // would show up as a wrong or doubled row.
        for (auto [branch, id, name] :
             {std::tuple{1, 1, "Zaid"}, {1, 2, "Adam"}, {2, 1, "Other"}}) {
            // ID_number and License_id are branch * 10 + id, giving 11, 12 and 21, so no two
            // customers share one.
            row("Customers", {{"Branch_id", branch},
                              {"Cust_id", id},
                              {"Cust_name", name},
                              {"ID_number", std::to_string(branch * 10 + id)},
                              {"License_id", std::to_string(branch * 10 + id)}});
        }
        // checkIn other than 0 marks the contract as checked in, and downPayment is the Trans_id
        // of the receipt that paid it. The amount stays text until it is parsed, so no
        // floating-point value is involved.
        struct Contract {
            int branch, id, cust, checkIn, downPayment;
            const char* paid;
        };
        // Contract 10 of branch 2 has the same number and the same down payment number as contract
        // 10 of branch 1. An update that forgot the branch would change its 77, which
        // CancelAVoucher checks.
        for (const Contract& c : {Contract{1, 10, 1, 0, 1, "100"}, Contract{1, 11, 2, 1, 2, "50"},
                                  Contract{2, 10, 1, 0, 1, "77"}}) {
            // Paid repeats the down payment's amount but does not feed the credits: contract 10
            // has Paid 100 and credits of 135, the sum of its live vouchers.
            row("Contracts", {{"Branch_id", c.branch},
                              {"Contract_id", c.id},
                              {"Cust_id", c.cust},
                              {"Freq", 3},
                              {"Rate", 100},
                              {"Out_date", 20240301},
                              {"Check_in", c.checkIn},
                              {"Trans_id", c.downPayment},
                              {"Paid", db::Money::parseOrThrow(c.paid)}});
        }
        // A null debits, credits or remarks pointer means that the column is left out. Customer 0
        // and contract 0 stand for a voucher that belongs to neither, as with deposits and draws.
        struct V {
            int branch, type, id, date, cust, contract;
            const char* debits;
            const char* credits;
            int payMode, deleted;
            const char* remarks;
        };
        // Written by type, not by date, so the order in kAll can only come from the list itself.
        // Numbers repeat across types on purpose: 1 is a receipt, a payment, a settlement, a
        // deposit, a draw and a cheque draw.
        for (const V& v : {
                 V{1, 0, 1, 20240301, 1, 10, nullptr, "100", 0, 0, "down payment"},
                 V{1, 0, 2, 20240302, 2, 11, nullptr, "50", 1, 0, nullptr},
                 V{1, 0, 3, 20240303, 1, 10, nullptr, "30", 1, 0, nullptr},
                 V{1, 0, 4, 20240301, 1, 10, nullptr, "15", 0, 1, nullptr},
                 V{1, 1, 1, 20240303, 2, 11, "20", nullptr, 0, 0, nullptr},
                 V{1, 2, 1, 20240302, 1, 10, nullptr, "5", 0, 0, nullptr},
                 V{1, 3, 1, 20240304, 0, 0, nullptr, "500", 0, 0, nullptr},
                 V{1, 4, 1, 20240304, 0, 0, "40", nullptr, 0, 0, nullptr},
                 V{1, 9, 1, 20240305, 0, 0, "10", nullptr, 1, 0, nullptr},
                 V{2, 0, 1, 20240305, 1, 10, nullptr, "77", 0, 0, nullptr},
             }) {
            std::map<std::string, db::Value> values{
                {"Branch_id", v.branch}, {"Trans_type", v.type}, {"Trans_id", v.id},
                {"Trans_Date", v.date},  {"Cust_id", v.cust},    {"Contract_id", v.contract},
                {"Pay_mode", v.payMode}, {"Deleted", v.deleted}};
            // Each optional column is entered only when its text is present; parseOrThrow would
            // stop the seeding on a mistyped amount instead of storing a wrong one.
            if (v.debits) values["Debits"] = db::Money::parseOrThrow(v.debits);
            if (v.credits) values["Credits"] = db::Money::parseOrThrow(v.credits);
            if (v.remarks) values["Remarks"] = v.remarks;
            row("Vouchers", values);
        }
        // The contract comes before its customer, because the customer's totals are built from the
        // stored totals of the contracts. For contract 10 the credits become 100 + 30 + 5 = 135;
        // the cancelled 15 is not in them.
        for (auto [branch, contract, cust] : {std::tuple{1, 10, 1}, {1, 11, 2}, {2, 10, 1}}) {
            core::UpdateContractTotals(conn(), branch, contract);
            core::UpdateCustomerTotals(conn(), branch, cust);
        }
    }

    // Opens the list in a new page of the harness and hands the page to the caller, who must keep
    // it alive while using references from List or Filter. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, ShowTransList).empty());
        EXPECT_TRUE(page->HasForm(kList));
        return page;
    }
    static TTransList& List(http::HeadlessDriver& page) {
        return test::SessionFormOf<TTransList>(page);
    }
    // Valid only while the filter dialog is open, so the tests click btnFilter first and fetch the
    // form again for each dialog.
    static TTransListFilter& Filter(http::HeadlessDriver& page) {
        return test::SessionFormOf<TTransListFilter>(page);
    }
    // Reads the rows by index instead of stepping through the dataset, so the current row stays
    // where it was and Current can be checked right after this.
    static Rows Shown(http::HeadlessDriver& page) {
        auto& ds = *List(page).db;
        const auto& type = ds.FieldByName("Trans_type");
        const auto& id = ds.FieldByName("Trans_id");
        Rows out;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            out.push_back(std::to_string(ds.ValueAt(r, type).asInt()) + "/" +
                          std::to_string(ds.ValueAt(r, id).asInt()));
        }
        return out;
    }
    // Unlike Shown, this reads the fields at the dataset's own position, which is the row that the
    // labels and the Edit and Delete buttons work on.
    static std::string Current(http::HeadlessDriver& page) {
        auto& ds = *List(page).db;
        return std::to_string(ds.FieldByName("Trans_type").AsInteger()) + "/" +
               std::to_string(ds.FieldByName("Trans_id").AsInteger());
    }
    // Turns the key into a row index, selects that row in the grid and then checks that the
    // dataset has followed. A failed ASSERT leaves only this helper, not the calling test, which
    // goes on with the old current row.
    static void Pick(http::HeadlessDriver& page, const std::string& key) {
        const Rows rows = Shown(page);
        const auto at = std::find(rows.begin(), rows.end(), key);
        ASSERT_NE(at, rows.end()) << key;
        auto& grid = List(page).grid;
        // The index counts from 0 in the order shown: with the full list, "2/1" is row 6.
        page.Put(kList, grid.Name(), {{"action", "select"}, {"row", at - rows.begin()}});
        page.Fire(kList, grid.Name(), "change");
        ASSERT_EQ(Current(page), key);
    }
    // The text of the current row's cell under the column of that caption.
    static std::string Cell(http::HeadlessDriver& page, const std::string& field) {
        // The column is looked up by its field name. If it has a calc function the text comes from
        // that, otherwise from the dataset's field, both for the current row, so call Pick first.
        auto& list = List(page);
        for (const auto& c : list.grid.DbColumns()) {
            if (c.field != field) continue;
            return c.calc ? c.calc(*list.db) : list.db->FieldByName(field).AsString();
        }
        // Without this failure a column that is not in the grid could not be told from an empty
        // cell, since both give an empty string.
        ADD_FAILURE() << "no column " << field;
        return {};
    }
    // The page's direction picks the language: right to left takes the Arabic text of the message,
    // otherwise the English one. Expected texts therefore come from the form's own message holder
    // and are not repeated in the tests.
    static std::string Message(http::HeadlessDriver& page, library::Tr58MsgHolder& fx, int id) {
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    // Finds the item by its key and selects it by its position, so a test does not depend on the
    // order of the items or on their translated captions. The first matching key is taken, and a
    // key that is absent fails the test.
    static void Choose(http::HeadlessDriver& page, const ui::ComboBox& combo,
                       const std::string& key) {
        for (int i = 0; i < static_cast<int>(combo.Items().size()); ++i) {
            if (combo.KeyAt(i) == key) {
                page.Select(kFilter, combo.Name(), i);
                return;
            }
        }
        ADD_FAILURE() << combo.Name() << " has no item " << key;
    }
    // Reads the first value of the result through the fixture's connection and not the page's, so
    // it shows what has reached the database.
    long long Scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }
    db::Money Amount(const std::string& sql) { return conn().query(sql).scalar().asMoney(); }

    // Null until SetUp has got past the base class, and replaced for each test.
    std::unique_ptr<ModuleHarness> h;
};

// By date from the newest, and within a date by type and then by number: on 2024-03-04 deposit 3/1
// stands before draw 4/1. Cancelled 0/4 belongs here, branch 2's receipt does not.
const Rows kAll = {"9/1", "3/1", "4/1", "0/3", "1/1", "0/2", "2/1", "0/1", "0/4"};

// The branch's vouchers of every type, settlements and cancelled ones included, newest
// first; the columns follow the session's language and show amounts as money.
TEST_P(TransListTest, ListsTheBranchsVouchersNewestFirst) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const bool ar = language == test::Arabic;
        auto page = Open(language);
        EXPECT_TRUE(test::HasMessages(List(*page).MessageHolder("Fx"), {2, 3, 4, 5}));
        EXPECT_EQ(Shown(*page), kAll);
        // Adding goes through the menu button instead of the plain one; RightsAndBranchAreChecked
        // uses that menu with kAddCredits.
        EXPECT_FALSE(List(*page).btnSort.Visible());
        EXPECT_FALSE(List(*page).btnPrint.Visible());
        EXPECT_FALSE(List(*page).btnAdd.Visible());
        EXPECT_TRUE(List(*page).btnAddMenu.Visible());

        // The settlement has a customer, a contract and a credit but no debit, so one row covers
        // both filled and empty cells.
        Pick(*page, "2/1");
        // The stored number 20240302 is shown year first in Arabic and day first in English.
        EXPECT_EQ(Cell(*page, "Voucherdate"), ar ? "2024/03/02" : "02/03/2024");
        EXPECT_EQ(Cell(*page, ar ? "TransTypeA" : "TransTypeE"), ar ? "تسوية" : "Leveling");
        // The English pay method column is called PayModeB, while the English type column ends in
        // E.
        EXPECT_EQ(Cell(*page, ar ? "PayModeA" : "PayModeB"), ar ? "نقداً" : "Cash");
        EXPECT_EQ(Cell(*page, "Cust_name"), "Zaid");
        EXPECT_EQ(Cell(*page, "CreditsText"), "5.00");
        EXPECT_EQ(Cell(*page, "DebitsText"), "");
        // Only the contract's number is looked for, so the label's wording may change without
        // breaking this.
        EXPECT_NE(List(*page).lblContract.Caption().find("10"), std::string::npos);

        Pick(*page, "0/1");
        EXPECT_EQ(List(*page).lblRemarks.Caption(), "down payment");
        // The row before this one had contract 10 and a customer. The draw has neither, so the
        // label must be cleared on the move and not keep the old text.
        Pick(*page, "4/1");
        EXPECT_EQ(Cell(*page, "DebitsText"), "40.00");
        EXPECT_EQ(Cell(*page, "Cust_name"), "");
        EXPECT_EQ(List(*page).lblContract.Caption(), "");
        page->CloseForm(kList);
    }
}

// Every criterion, alone and together, finds the branch's vouchers it names.
TEST_P(TransListTest, CriteriaFindTheirVouchers) {
    // fill ticks criteria and enters their values in the open dialog; rows is what the list must
    // show after OK, in order.
    struct Case {
        const char* what;
        std::function<void(http::HeadlessDriver&, TTransListFilter&)> fill;
        Rows rows;
    };
    auto tick = [](http::HeadlessDriver& p, const char* box) { p.Check(kFilter, box, true); };
    // Ticked criteria narrow each other. Type 0 alone gives four receipts, and adding pay method 1
    // leaves 0/3 and 0/2; cheque draw 9/1 has the same pay method but fails on the type.
    const Case cases[] = {
        {"date range",
         [&](auto& p, auto& f) {
             // Both ends belong to the range, so 20240302 to 20240303 brings the vouchers of
             // exactly those two days.
             tick(p, "C1");
             f.SetFromDate(20240302);
             f.SetToDate(20240303);
         },
         {"0/3", "1/1", "0/2", "2/1"}},
        {"date range given in the Hijri calendar",
         [&](auto& p, auto& f) {
             tick(p, "C1");
             // ConvertIntDate supplies the Hijri form of the day and the dialog turns it back,
             // which is why FromDate reads 20240304 again below.
             f.SetFromDate(library::ConvertIntDate(20240304));
             f.SetToDate(library::ConvertIntDate(20240305));
             EXPECT_EQ(f.FromDate, 20240304);
         },
         {"9/1", "3/1", "4/1"}},
        {"type",
         [&](auto& p, auto& f) {
             // Cancelled receipt 0/4 is found as well: a filter on the type does not hide
             // cancelled vouchers.
             tick(p, "C2");
             Choose(p, *f.lstTransType, "0");
         },
         {"0/3", "0/2", "0/1", "0/4"}},
        {"cheque receipts",
         [&](auto& p, auto& f) {
             tick(p, "C2");
             Choose(p, *f.lstTransType, "0");
             tick(p, "C5");
             Choose(p, *f.lstPayMethod, "1");
         },
         {"0/3", "0/2"}},
        {"customer name begins with, any case",
         [&](auto& p, auto& f) {
             // Lower case "ad" has to find Adam. Deposits and draws have customer 0, so there is
             // no name they could match.
             tick(p, "C3");
             p.Type(kFilter, f.F3->Name(), "ad");
         },
         {"1/1", "0/2"}},
        {"a quote in the name finds nothing and breaks nothing",
         [&](auto& p, auto& f) {
             // The text must be compared as a name, and no customer's name begins with it. Read as
             // part of the SQL, it would give an error message or extra rows.
             tick(p, "C3");
             p.Type(kFilter, f.F3->Name(), "Z' Or '1'='1");
         },
         {}},
        {"customer numbers",
         [&](auto& p, auto& f) {
             // Branch 2's receipt also has customer 1, so this shows that the branch condition
             // stays in force next to the criterion.
             tick(p, "C4");
             p.Type(kFilter, f.F4->Name(), "1");
         },
         {"0/3", "2/1", "0/1", "0/4"}},
        {"pay method cash",
         [&](auto& p, auto& f) {
             // Deposits and draws carry pay method 0 too, so they appear beside the receipt,
             // payment and settlement in cash.
             tick(p, "C5");
             Choose(p, *f.lstPayMethod, "0");
         },
         {"3/1", "4/1", "1/1", "2/1", "0/1", "0/4"}},
        {"dates and customer",
         [&](auto& p, auto& f) {
             // The dates alone would give 0/2, 2/1, 0/1 and 0/4; customer 2 leaves only 0/2.
             tick(p, "C1");
             f.SetFromDate(20240301);
             f.SetToDate(20240302);
             tick(p, "C4");
             p.Type(kFilter, f.F4->Name(), "2");
         },
         {"0/2"}},
        {"nothing ticked", [](auto&, auto&) {}, kAll},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        // The cases share one page, so a tick surviving from one dialog to the next would spoil
        // the following case. The last one, with nothing ticked, would then show 0/2 instead of
        // the whole list.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            page->Click(kList, List(*page).btnFilter.Name());
            ASSERT_TRUE(page->HasForm(kFilter));
            // The form is fetched here and not before the loop, since each case works on a newly
            // opened dialog.
            c.fill(*page, Filter(*page));
            page->Click(kFilter, "btnOK");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            EXPECT_FALSE(page->HasForm(kFilter));
            EXPECT_EQ(Shown(*page), c.rows);
        }
        // Cancel and Refresh show every voucher again.
        page->Click(kList, List(*page).btnFilter.Name());
        page->Check(kFilter, "C2", true);
        // One deposit exists, so the list is clearly narrowed before Refresh has to widen it
        // again.
        Choose(*page, *Filter(*page).lstTransType, "3");
        page->Click(kFilter, "btnOK");
        EXPECT_EQ(Shown(*page), (Rows{"3/1"}));
        page->Click(kList, List(*page).btnRefresh.Name());
        EXPECT_EQ(Shown(*page), kAll);
        page->Click(kList, List(*page).btnFilter.Name());
        // Closed without OK. The list was whole already, so this checks that opening and leaving
        // the dialog filters nothing.
        page->CloseForm(kFilter);
        EXPECT_EQ(Shown(*page), kAll);
        page->CloseForm(kList);
    }
}

// Ticks each criterion without a complete value. The dialog must stay open with exactly one
// message, and the list behind it must remain unfiltered.
TEST_P(TransListTest, TickedEmptyCriterionIsRefusedWithItsMessage) {
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        // n is both the number of the tick box and the id of the message that refuses it: C3 left
        // empty gives message 3.
        for (int n = 1; n <= 5; ++n) {
            const std::string tick = "C" + std::to_string(n);
            SCOPED_TRACE(tick);
            page->Click(kList, List(*page).btnFilter.Name());
            // A range needs both ends.
            if (n == 1) Filter(*page).SetFromDate(20240301);
            page->Check(kFilter, tick, true);
            page->Click(kFilter, "btnOK");
            EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{Message(
                                                    *page, Filter(*page).MessageHolder("Fx"), n)});
            ASSERT_TRUE(page->HasForm(kFilter));
            // A refused dialog stays on the page, so it is closed by hand before the next round
            // opens another.
            page->CloseForm(kFilter);
            EXPECT_EQ(Shown(*page), kAll);
        }
        page->CloseForm(kList);
    }
}

// Go to asks for a type and a number and goes to that voucher among the rows shown.
TEST_P(TransListTest, GoToFindsTypeAndNumberOrSaysItIsNotThere) {
    constexpr const char* kAsk = TTransAsk::kFormName;
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        // This reference can be kept for the whole pass because the list form stays open until the
        // end of it.
        auto& list = List(*page);
        // Opens the dialog, enters number and type, and confirms. The dialog closes whether or not
        // the voucher is found; the outcome is read from the messages and the current row.
        auto goTo = [&](int type, const char* number) {
            page->Click(kList, list.btnGoto.Name());
            ASSERT_TRUE(page->HasForm(kAsk));
            page->Type(kAsk, "F1", number);
            // The dialog's items are the types 0 to 4 in order.
            page->Select(kAsk, "F2", type);
            page->Click(kAsk, "btnOK");
            EXPECT_FALSE(page->HasForm(kAsk));
        };
        // Numbers repeat across types: the type decides.
        goTo(2, "1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(Current(*page), "2/1");
        // The contract label has to follow the jump just as it follows a click on a row.
        EXPECT_NE(list.lblContract.Caption().find("10"), std::string::npos);
        goTo(0, "1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(Current(*page), "0/1");
        // Number 2 exists as a receipt but not as a settlement, and no payment has number 9. Both
        // must leave the current row at 0/1, where the last successful jump put it.
        for (auto [type, number] : {std::pair{2, "2"}, {1, "9"}}) {
            goTo(type, number);
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{
                          Message(*page, list.MessageHolder("Fx"), TTransList::kNotFound)});
            EXPECT_EQ(Current(*page), "0/1");
        }
        page->CloseForm(kList);
    }
}

// Cancelling: a down payment of an open contract leaves the contract's link and paid amount
// cleared and every total recomputed; a settlement moves its contract's totals; a payment
// held by a checked-in contract and an already cancelled voucher are refused untouched.
TEST_P(TransListTest, CancelAVoucher) {
    // These are functions and not values, so each call asks the database again and the figures
    // before and after a cancellation can be compared.
    auto contractPaid = [&] {
        return Amount("SELECT Paid FROM Contracts WHERE Branch_id = 1 AND Contract_id = 10");
    };
    auto contractCredits = [&] {
        return Amount("SELECT Credits FROM Contracts WHERE Branch_id = 1 AND Contract_id = 10");
    };
    // A customer keeps only the net side of its account.
    auto customerOwes = [&] {
        // The difference is positive when the customer owes and negative when the customer is
        // owed, so it can be compared whichever column holds the net amount.
        return Amount("SELECT Debits - Credits FROM Customers WHERE Branch_id = 1 AND Cust_id = 1");
    };
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // The previous language has cancelled vouchers of this same database. Seeding before Open
        // lets the list load the fresh rows.
        Seed();
        auto page = Open(language);
        auto& fx = List(*page).MessageHolder("Fx");
        const db::Money credits = contractCredits();
        const db::Money owes = customerOwes();
        EXPECT_EQ(credits, db::Money::parseOrThrow("135"));  // 100 + 30 + 5

        // The question names the voucher as the grid shows it.
        Pick(*page, "0/1");
        // The click only raises the question; the voucher is not cancelled until the answer below.
        page->Click(kList, List(*page).btnDel.Name());
        auto box = page->Dialog();
        ASSERT_TRUE(box.has_value());
        const std::string typeName = language == test::Arabic ? "سند قبض" : "Collecting slip";
        EXPECT_NE((*box)["text"].get<std::string>().find(
                      typeName + (language == test::Arabic ? " رقم 1" : " number 1")),
                  std::string::npos)
            << (*box)["text"];
        page->Answer("yes");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // Cancelling keeps the row and sets its flag, so the voucher can still be listed.
        EXPECT_EQ(Scalar("SELECT Deleted FROM Vouchers WHERE Branch_id = 1 AND Trans_type = 0"
                         " AND Trans_id = 1"),
                  1);
        // Receipt 1 was contract 10's down payment, so the contract's reference to it goes to 0
        // and its paid amount to zero.
        EXPECT_EQ(Scalar("SELECT Trans_id FROM Contracts WHERE Branch_id = 1 AND Contract_id = 10"),
                  0);
        EXPECT_EQ(contractPaid(), db::Money{});
        // Credits fall from 135 to 35, and the customer owes 100 more, since the contract's own
        // charges have not changed.
        EXPECT_EQ(contractCredits(), credits - db::Money::parseOrThrow("100"));
        EXPECT_EQ(customerOwes(), owes + db::Money::parseOrThrow("100"));
        // Still listed, still the current row, now cancelled.
        EXPECT_EQ(Shown(*page), kAll);
        EXPECT_EQ(Current(*page), "0/1");
        EXPECT_NE(List(*page).db->FieldByName("Deleted").AsInteger(), 0);
        // Branch 2's voucher of the same number is another voucher.
        EXPECT_EQ(Scalar("SELECT Deleted FROM Vouchers WHERE Branch_id = 2"), 0);
        EXPECT_EQ(Amount("SELECT Paid FROM Contracts WHERE Branch_id = 2"),
                  db::Money::parseOrThrow("77"));

        Pick(*page, "2/1");
        page->Click(kList, List(*page).btnDel.Name());
        page->Answer("yes");
        // Both cancelled amounts are gone, 100 and 5, so 30 is left of the 135: receipt 0/3.
        EXPECT_EQ(contractCredits(), credits - db::Money::parseOrThrow("105"));

        // asked tells whether the question comes before the refusal. A cancelled voucher is
        // refused at once, while the closed contract is reported only after the answer is yes.
        struct Refused {
            const char* row;
            int message;
            bool asked;
        };
        for (const Refused& r : {Refused{"0/1", TTransList::kAlreadyCancelled, false},
                                 Refused{"0/4", TTransList::kAlreadyCancelled, false},
                                 Refused{"0/2", TTransList::kClosedContract, true}}) {
            SCOPED_TRACE(r.row);
            Pick(*page, r.row);
            // Taken after Pick and before the click, so the comparison covers just the refused
            // attempt.
            const auto before = h->Snapshot();
            page->Click(kList, List(*page).btnDel.Name());
            EXPECT_EQ(page->Dialog().has_value(), r.asked);
            if (r.asked) page->Answer("yes");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{Message(*page, fx, r.message)});
            EXPECT_EQ(h->Snapshot(), before);
        }

        // No: nothing happens.
        Pick(*page, "4/1");
        const auto before = h->Snapshot();
        page->Click(kList, List(*page).btnDel.Name());
        page->Answer("no");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(h->Snapshot(), before);
        page->CloseForm(kList);
    }
}

// Two sessions asked about one voucher and both said yes: it is cancelled and counted out
// once, and the later one is told it is cancelled already.
TEST_P(TransListTest, TwoSessionsCancellingOneVoucher) {
    // Two pages of one harness are two sessions on the same database. They use different
    // languages, so the refusal must also come in the language of the session that receives it.
    auto first = Open();
    auto second = Open(test::Arabic);
    // Both must be at the question before either answers. If the second clicked after the first
    // had finished, it would be refused without being asked, and the check made after the answer
    // would not be reached.
    for (auto* page : {first.get(), second.get()}) {
        Pick(*page, "0/3");
        page->Click(kList, List(*page).btnDel.Name());
        ASSERT_TRUE(page->Dialog().has_value());
    }
    first->Answer("yes");
    EXPECT_TRUE(first->TakeMessageTexts().empty());
    // The second session still shows the voucher as live, so the state has to be examined again
    // when the answer arrives. Subtracting the 30 twice would leave 75 instead of 105.
    second->Answer("yes");
    EXPECT_EQ(second->TakeMessageTexts(),
              std::vector<std::string>{Message(*second, List(*second).MessageHolder("Fx"),
                                               TTransList::kAlreadyCancelled)});
    EXPECT_EQ(Scalar("SELECT Deleted FROM Vouchers WHERE Branch_id = 1 AND Trans_type = 0"
                     " AND Trans_id = 3"),
              1);
    // 100 + 5 left of the contract's 135.
    EXPECT_EQ(Amount("SELECT Credits FROM Contracts WHERE Branch_id = 1 AND Contract_id = 10"),
              db::Money::parseOrThrow("105"));
    // The loser's list shows the voucher as it is now.
    EXPECT_NE(List(*second).db->FieldByName("Deleted").AsInteger(), 0);
}

// Sets three users in turn, each before its page is created: one without a branch, one who may not
// open the list, and one who may only open it.
TEST_P(TransListTest, RightsAndBranchAreChecked) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const std::string permission = test::PermissionRefusal(language);

        // Branch 0 means that none has been chosen. Only part of the message is compared, so the
        // text around it is free.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 0};
        auto noBranch = h->Page(language);
        const auto told = h->Run(*noBranch, ShowTransList);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(
            told[0].find(language == test::Arabic ? "لم يتم اختيار الفرع" : "Please Select Branch"),
            std::string::npos)
            << told[0];
        EXPECT_FALSE(noBranch->HasForm(kList));

        h->user = test::TestUser{
            .id = 9, .name = "clerk", .branch = 1, .rights = {{"Trans_List", false}}};
        auto noRight = h->Page(language);
        // The refusal must be the only message, and the list must not appear behind it.
        EXPECT_EQ(h->Run(*noRight, ShowTransList), std::vector<std::string>{permission});
        EXPECT_FALSE(noRight->HasForm(kList));

        // Open only: Add, Edit and Delete are each refused before anything opens or asks.
        h->user = test::TestUser{.id = 9,
                                 .name = "clerk",
                                 .branch = 1,
                                 .rights = {{"Trans_List", true, false, false, false}}};
        auto page = Open(language);
        Pick(*page, "0/3");
        // Rows and open forms are recorded once, after the row is picked, and all three refusals
        // are measured against them.
        const auto before = h->Snapshot();
        const auto forms = page->OpenForms();
        // The menu needs two steps: its value is set to the wanted item, then the change event
        // makes the page act on it.
        page->Put(kList, List(*page).btnAddMenu.Name(), TTransList::kAddCredits);
        page->Fire(kList, List(*page).btnAddMenu.Name(), "change");
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        page->Click(kList, List(*page).btnEdit.Name());
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        page->Click(kList, List(*page).btnDel.Name());
        // The right has to be checked before the question, otherwise the user would confirm
        // something that is then refused.
        EXPECT_FALSE(page->Dialog().has_value());
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        EXPECT_EQ(page->OpenForms(), forms);
        EXPECT_EQ(h->Snapshot(), before);
    }
}

// Edit opens a receipt on its own screen; the cheque draws are not opened from here.
TEST_P(TransListTest, EditOpensTheVoucherOfTheRow) {
    auto page = Open();
    Pick(*page, "9/1");
    // Recorded before the click, so the cheque draw can be shown to open nothing; it does so
    // without a message either.
    const auto forms = page->OpenForms();
    page->Click(kList, List(*page).btnEdit.Name());
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    EXPECT_EQ(page->OpenForms(), forms);

    Pick(*page, "0/3");
    page->Click(kList, List(*page).btnEdit.Name());
    EXPECT_TRUE(page->TakeMessageTexts().empty());
    // The last name is the form opened most recently, here the receipt's screen on top of the
    // list.
    EXPECT_EQ(page->OpenForms().back(), "TransCredits");
}

// A TEST_P suite does not run until it is instantiated; this does it for both database engines.
VELMORA_ON_BOTH_ENGINES(TransListTest);

}  // namespace
}  // namespace velmora::accounts
