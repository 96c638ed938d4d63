// The debit advice and settlement screens as the user meets them: the openers and their
// pickers, the refusals that keep the form open and write nothing, the rights, a saved
// voucher shown closed, and the slips.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accounts/TransDebits.h"
#include "accounts/TransSettle.h"
#include "core/Balances.h"
#include "core/MainModule.h"
#include "platform/http/headless_driver.h"
#include "reports/printout_run.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::accounts {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;

// These names are handed to the page driver as plain strings. A misspelt one would make the "form
// is not open" checks pass for nothing, so each name is shared by the checks that expect the form
// and those that expect it absent.
constexpr const char* kDebits = "TransDebits";
constexpr const char* kSettle = "TransSettle";

// Branch 1: Badr (7) rented contract 50 for 200, paid 300 and was charged 5 by settlement 1
// (remark "fuel"), so he is owed 95; Adel (8) owes 100 on contract 60. Both handed over on
// 2024-03-01.
class TransDebitsScreenTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or a fatal assertion in the base SetUp only leaves that function, so the derived
        // one has to look for it before it uses the connection.
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        conn().execute(
            "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id) VALUES "
            "('1234ABC', 1, 1, 1, 2020)");
        for (auto [cust, name] : {std::pair{7, "Badr"}, {8, "Adel"}}) {
            test::InsertModelRow(
                conn(), "Customers",
                {{"Branch_id", 1}, {"Cust_id", cust}, {"Cust_name", std::string(name)}});
        }
        // Days times the rate of 100 gives the rent: 2 x 100 = 200 on contract 50 and 1 x 100 =
        // 100 on contract 60.
        for (auto [id, cust, days] : {std::tuple{50, 7, 2}, {60, 8, 1}}) {
            test::InsertModelRow(conn(), "Contracts",
                                 {{"Branch_id", 1},
                                  {"Contract_id", id},
                                  {"Cust_id", cust},
                                  {"Vehicle_id", std::string("1234ABC")},
                                  {"Freq", days},
                                  {"Rate", 100},
                                  {"Out_date", 20240301},
                                  {"Deleted", 0}});
        }
        core::Voucher paid;
        paid.Branch_id = 1;
        paid.Trans_Date = 20240301;
        paid.Cust_id = 7;
        paid.Contract_id = 50;
        paid.Credits = db::Money::fromInt(300);
        core::WriteReceipt(conn(), paid);
        // The copy keeps the receipt's branch, date, customer and contract. Its 300 in Credits has
        // to be cleared, or the settlement would credit the customer a second time. With 5 in
        // Debits the balance becomes 200 + 5 - 300 = -95.
        core::Voucher fuel = paid;
        fuel.Trans_type = core::VoucherType::Leveling;
        fuel.Credits = {};
        fuel.Debits = db::Money::fromInt(5);
        fuel.Remarks = "fuel";
        core::InsertVoucher(conn(), fuel);
        // Contract 60 and customer 8 have no voucher from the calls above, so their totals are
        // worked out here; Adel's debt of 100 comes from the rent alone.
        core::UpdateContractTotals(conn(), 1, 60);
        core::UpdateCustomerTotals(conn(), 1, 8);
        // The harness gets the details of the database just filled, so the screens work on the
        // rows that the tests check through conn().
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // Dropped before the base tears down the database the harness was pointed at. After a
        // skipped SetUp the pointer is still null and the reset does nothing.
        h.reset();
        ScreenTest::TearDown();
    }
    std::int64_t scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    // Every call makes a fresh page, so nothing typed on an earlier form carries over. Messages
    // raised while the opener runs come back from Run and are copied to said when the caller
    // passes it; those raised by later clicks are read from the page instead.
    std::unique_ptr<Page> open(test::Language language, std::function<void()> opener,
                               std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, std::move(opener));
        if (said) *said = shown;
        return page;
    }
    // Through the main form's button: the picker offers the contracts the company owes on
    // (only 50), and the advice opens for it.
    std::unique_ptr<Page> newAdvice(test::Language language) {
        auto page = open(language, [] { DebitsAdvice_RunByContract(); });
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. Callers therefore assert for themselves that the advice form is there.
        EXPECT_TRUE(page->HasForm("ContractSelect"));
        page->Put("ContractSelect", "dbgContracts", 0);
        page->Fire("ContractSelect", "dbgContracts", "change");
        page->Click("ContractSelect", "btnOk");
        return page;
    }
    static bool enabled(Page& page, const char* form, const std::string& component) {
        return page.Props(form, component)["enabled"].get<bool>();
    }

    // Made anew for each test. Tests may swap its user between pages to change the rights in
    // force.
    std::unique_ptr<ModuleHarness> h;
};

// Each case starts from a new advice and, if refused, must leave the database as it was, so the
// full 95 is still owed when the next case begins. The amounts sit on either side of that limit:
// 95.01 is refused and 95 is saved.
TEST_P(TransDebitsScreenTest, AdviceChecksInOrderThenSaves) {
    struct Case {
        const char* what;
        std::string amount;
        int payMode;
        std::string checkNo, bank, checkDate;
        const char* english;  // nullptr: saved
        // A null here beside an English text only skips comparing the Arabic wording; that there
        // is one message and no change to the data is still checked.
        const char* arabic;
    };
    // Each refused case breaks one rule and keeps the others, so its message shows which check
    // fired. Dates are typed day first: 02-03-2024 is 2 March, the day after hand-over, and
    // passes. A bank of one space counts as no bank.
    const std::vector<Case> cases = {
        {"zero", "0", 0, "", "", "", "Incorrect amount of money.", "المبلغ غير صحيح."},
        {"above what he is owed", "95.01", 0, "", "", "",
         "Debit value is greater than value of customer balance.",
         "لا يمكن صرف مبلغ اكبر من رصيد العميل."},
        {"cheque without number", "10", 1, "", "Bank", "02-03-2024", "Incorrect check number.",
         "رقم الشيك غير صحيح."},
        {"cheque dated early", "10", 1, "77", "Bank", "01-01-2024",
         "Illegal check date. This date must not come before contract date (01/03/2024).", nullptr},
        {"cheque without bank", "10", 1, "77", " ", "02-03-2024", "Bank name must be entered.",
         "يجب إدخال إسم البنك."},
        {"by card, no card data", "95", 2, "", "", "", nullptr, nullptr},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " ar" : " en"));
            auto page = newAdvice(language);
            ASSERT_TRUE(page->HasForm(kDebits));
            EXPECT_EQ(page->Text(kDebits, "xCust_id"), "7");
            // Opening by contract already selects the first entry, so this test never picks one,
            // unlike the settlement test, which opens by customer.
            EXPECT_EQ(page->Props(kDebits, "cmdb_Rate_id")["index"], 0);
            page->Type(kDebits, "xTrans_Date", "05-03-2024");
            page->Type(kDebits, "xDebits", c.amount);
            page->Select(kDebits, "cmdb_Pay_mode", c.payMode);
            page->Fire(kDebits, "cmdb_Pay_mode", "change");
            // The page sends nothing for a panel it does not show.
            EXPECT_EQ(page->Props(kDebits, "P2")["visible"].get<bool>(), c.payMode == 1);
            if (c.payMode == 1) {
                page->Type(kDebits, "xCheck_id", c.checkNo);
                page->Type(kDebits, "xCheck_bank", c.bank);
                page->Type(kDebits, "xCheck_date", c.checkDate);
            }
            // Taken after all the typing and right before the click, so a difference can only come
            // from the save.
            const auto before = h->Snapshot();
            page->Click(kDebits, "btnSave_db1");
            const auto said = page->TakeMessageTexts();
            ASSERT_TRUE(page->HasForm(kDebits));
            if (c.english) {
                ASSERT_EQ(said.size(), 1u);
                if (language == test::English) {
                    EXPECT_EQ(said[0], c.english);
                } else if (c.arabic) {
                    EXPECT_EQ(said[0], c.arabic);
                }
                EXPECT_EQ(h->Snapshot(), before);
                // The form must not show a number either, since no voucher was stored.
                EXPECT_EQ(page->Text(kDebits, "xTrans_id"), "");
                continue;
            }
            EXPECT_EQ(said, std::vector<std::string>{});
            // The number is 1 in both languages because the clean-up at the end of the loop
            // deletes the advice again.
            EXPECT_EQ(page->Text(kDebits, "xTrans_id"), "1");
            EXPECT_FALSE(enabled(*page, kDebits, "P1"));
            EXPECT_TRUE(enabled(*page, kDebits, "P4"));
            // Paying out 95 against a balance of -95 leaves exactly 0.
            EXPECT_EQ(core::CustomerBalance(conn(), 1, 7), db::Money{});
            // Opened again by number: the stored advice.
            page = open(language, [] { DebitsAdvice_Open(1); });
            EXPECT_EQ(page->Text(kDebits, "xCustName"), "Badr");
            EXPECT_EQ(page->Text(kDebits, "xDebits"), "95");
            EXPECT_FALSE(enabled(*page, kDebits, "P1"));
            // Only the advice goes; receipt 1 and settlement 1 are of other types and stay. Plain
            // SQL does not refresh the stored totals, so both are recalculated, which makes the
            // company owe 95 again. Without that the picker would have no contract to offer in the
            // second language.
            conn().execute("DELETE FROM Vouchers WHERE Trans_type = 1");
            core::UpdateContractTotals(conn(), 1, 50);
            core::UpdateCustomerTotals(conn(), 1, 7);
        }
    }
}

TEST_P(TransDebitsScreenTest, RightsAreCheckedOnTheServer) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // Pairs the right to be denied with an opener that needs it: by contract, by customer and
        // by number for each screen. The vector type is spelled out because every lambda has a
        // type of its own.
        for (const auto& [key, opener] : std::vector<std::pair<std::string, std::function<void()>>>{
                 {"Trans_Debits", [] { DebitsAdvice_RunByContract(); }},
                 {"Trans_Debits", [] { DebitsAdvice_RunByCustomer(); }},
                 {"Trans_Debits", [] { DebitsAdvice_Open(0); }},
                 {"Trans_Settle", [] { Settlement_RunByContract(); }},
                 {"Trans_Settle", [] { Settlement_RunByCustomer(); }},
                 {"Trans_Settle", [] { Settlement_Open(1); }},
             }) {
            h->user = test::TestUser{.rights = {{key, false}}};
            std::vector<std::string> said;
            auto page = open(language, opener, &said);
            // Comparing the whole list also proves that the refusal is the only message.
            EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)}) << key;
            EXPECT_FALSE(page->HasForm(kDebits));
            EXPECT_FALSE(page->HasForm(kSettle));
            // The pickers must be absent too: the right is checked before a contract or customer
            // can be chosen, not after.
            EXPECT_FALSE(page->HasForm("ContractSelect"));
            EXPECT_FALSE(page->HasForm("CustSelect"));
        }

        // Open but not add: a new advice is not saved.
        h->user = test::TestUser{.rights = {{"Trans_Debits", true, false, false, false}}};
        auto page = newAdvice(language);
        ASSERT_TRUE(page->HasForm(kDebits));
        // 10 is within the 95 owed, so the amount gives no reason to refuse and only the missing
        // right can.
        page->Type(kDebits, "xDebits", "10");
        const auto before = h->Snapshot();
        page->Click(kDebits, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_EQ(h->Snapshot(), before);
        h->user = test::TestUser{};
    }
}

// Each kind of voucher is numbered on its own: receipt 1 and settlement 1 are no advice, so
// advice 1 opens as a new one rather than showing either of them.
TEST_P(TransDebitsScreenTest, ANumberOpensOnlyAVoucherOfTheScreensKind) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = open(language, [] { DebitsAdvice_Open(1); });
        ASSERT_TRUE(page->HasForm(kDebits));
        EXPECT_EQ(page->Text(kDebits, "xTrans_id"), "");
        EXPECT_TRUE(enabled(*page, kDebits, "P1"));
        // Had settlement 1 been loaded by mistake, its debit of 5 would stand here and "fuel" in
        // the remarks.
        EXPECT_EQ(page->Text(kDebits, "xDebits"), "");
        EXPECT_EQ(page->Text(kDebits, "xRemarks"), "");
    }
}

// One pass goes from the saved settlement to a new one that is refused twice on the same form,
// then saved, then removed so that the other language starts from the same data.
TEST_P(TransDebitsScreenTest, SettlementChecksSavesAndShowsASavedOneClosed) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // A saved settlement: every field closed, a save changes nothing.
        auto page = open(language, [] { Settlement_Open(1); });
        ASSERT_TRUE(page->HasForm(kSettle));
        EXPECT_EQ(page->Text(kSettle, "xTrans_id"), "1");
        EXPECT_EQ(page->Text(kSettle, "xRemarks"), "fuel");
        EXPECT_FALSE(enabled(*page, kSettle, "P1"));
        auto before = h->Snapshot();
        page->Click(kSettle, "btnSave_db1");
        EXPECT_EQ(h->Snapshot(), before);

        // By customer: any balance that is not even; Adel owes, so he is offered.
        page = open(language, [] { Settlement_RunByCustomer(); });
        ASSERT_TRUE(page->HasForm("CustSelect"));
        page->Put("CustSelect", "dbgCustomers", 0);
        page->Fire("CustSelect", "dbgCustomers", "change");
        page->Click("CustSelect", "btnOk");
        ASSERT_TRUE(page->HasForm(kSettle));
        // Row 0 may be either customer, since both have a balance that is not 0. The test reads
        // who was picked instead of assuming an order, and the clean-up relies on it.
        const std::string customer = page->Text(kSettle, "xCust_id");
        ASSERT_FALSE(customer.empty());
        page->Select(kSettle, "cmdb_Rate_id", 0);
        page->Type(kSettle, "xTrans_Date", "05-03-2024");
        // Filling both amounts is refused just like filling neither. Clearing the debit afterwards
        // leaves a credit of 10, which passes that check and brings up the next one, the missing
        // remark.
        page->Type(kSettle, "xCredits", "10");
        page->Type(kSettle, "xDebits", "10");
        before = h->Snapshot();
        page->Click(kSettle, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{language == test::English
                                               ? "Credits or debits must be entered."
                                               : "يجب إدخال المبلغ الدائن أو المبلغ المدين."});
        page->Type(kSettle, "xDebits", "");
        page->Click(kSettle, "btnSave_db1");
        // Only the new message is expected, as the earlier call already took the first one off the
        // page.
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{language == test::English ? "Pleae enter [remarks]."
                                                                     : "من فضلك أدخل الملاحظات."});
        // The snapshot from before the first click covers both refusals.
        EXPECT_EQ(h->Snapshot(), before);
        page->Type(kSettle, "xRemarks", "Goodwill");
        page->Click(kSettle, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // The "fuel" settlement of the fixture holds number 1, so the new one is 2.
        EXPECT_EQ(page->Text(kSettle, "xTrans_id"), "2");
        EXPECT_FALSE(enabled(*page, kSettle, "P1"));
        // The remark is offered from now on.
        const auto items = page->Props(kSettle, "cmdbRemarks")["items"];
        // "fuel" is not in the list because the fixture wrote that voucher directly with
        // InsertVoucher; only the remark saved through the screen is remembered.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].get<std::string>(), "Goodwill");
        // Settlement 1 has to stay, as the next pass opens it first. The remembered remarks are
        // emptied so that the list again holds a single item after the next save.
        conn().execute("DELETE FROM Vouchers WHERE Trans_type = 2 AND Trans_id = 2");
        conn().execute("DELETE FROM LAdjust");
        // The settlement was booked on the picked customer's only contract, 50 for customer 7 and
        // 60 for customer 8, so that contract's totals are the ones to recalculate.
        core::UpdateContractTotals(conn(), 1, std::stoll(customer) == 7 ? 50 : 60);
        core::UpdateCustomerTotals(conn(), 1, std::stoll(customer));
    }
}

// A new settlement, opened with 0, must print nothing, while saved settlement 1 gives a slip
// filled from its stored fields.
TEST_P(TransDebitsScreenTest, PrintGivesTheSlipOfTheSavedVoucherOnly) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = open(language, [] { Settlement_Open(0); });
        // The template is written for the unsaved voucher as well, so a count of 0 cannot be put
        // down to a missing template.
        test::WriteRowTemplate(*page, "408", "settle {db.Branch_id}/{db.Trans_id} {db.Remarks}");
        page->Click(kSettle, "btnPrint_db1");
        EXPECT_EQ(test::PrintedCount(*page), 0);

        page = open(language, [] { Settlement_Open(1); });
        test::WriteRowTemplate(*page, "408", "settle {db.Branch_id}/{db.Trans_id} {db.Remarks}");
        page->Click(kSettle, "btnPrint_db1");
        // Branch 1, number 1 and the remark fill the template as "settle 1/1 fuel". Searching for
        // it allows other text around it in the printout.
        EXPECT_NE(test::LastPrintedText(*page).find("settle 1/1 fuel"), std::string::npos);
    }
}

// Tests written with TEST_P run only when the suite is instantiated with its parameters, which
// happens here.
VELMORA_ON_BOTH_ENGINES(TransDebitsScreenTest);

}  // namespace
}  // namespace velmora::accounts
