// The receipt screen as the user meets it: its openers, a receipt typed and saved, the
// refusals that keep the form open and write nothing, the rights, and the remark of a
// saved receipt.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "accounts/TransCredits.h"
#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/MainModule.h"
#include "library/R27_Dates.h"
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

constexpr const char* kForm = "TransCredits";

// Branch 1: Badr (7) owes 200 on contract 50, Adel (8) owes 100 on contract 60, both handed
// over on 2024-03-01; Badr's contract 70 is deleted. Branch 2 has a Badr and a contract 50
// of its own. Receipt 1 of branch 1 is Badr's 20 in cash, remark "first".
class TransCreditsScreenTest : public test::ScreenTest {
  protected:
    // Builds the rows first and the harness last, so every page opened by a test starts from the
    // same stored data. The tests that save or cancel rely on the numbers set here: 200 owed by
    // customer 7, less the 20 of receipt 1, leaves 180.
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or a fatal failure inside the base SetUp returns from that function alone, so
        // both flags are tested here before conn() is used.
        if (IsSkipped() || HasFailure()) return;
        test::InsertTwoBranchesAndAModel(conn());
        conn().execute(
            "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id) VALUES "
            "('1234ABC', 1, 1, 1, 2020)");
        for (auto [branch, cust, name] :
             {std::tuple{1, 7, "Badr"}, {1, 8, "Adel"}, {2, 7, "Other"}}) {
            test::InsertModelRow(
                conn(), "Customers",
                {{"Branch_id", branch}, {"Cust_id", cust}, {"Cust_name", std::string(name)}});
        }
        // The fourth argument is the number of days at a rate of 100: 2 days make the 200 of
        // contract 50 and 1 day the 100 of contract 60. The 9 days of branch 2 sit under the same
        // contract number 50, so a query that forgot the branch would show up as a wrong amount.
        contract(1, 50, 7, 2);
        contract(1, 60, 8, 1);
        contract(1, 70, 7, 5, true);
        contract(2, 50, 7, 9);
        core::Voucher first;
        first.Branch_id = 1;
        first.Trans_Date = 20240302;
        first.Cust_id = 7;
        first.Contract_id = 50;
        first.Credits = db::Money::fromInt(20);
        first.Remarks = "first";
        // The loop below leaves out contract 50 of branch 1 and its customer 7. Their totals are
        // left to this call, which has to run after the contract is inserted.
        core::WriteReceipt(conn(), first);
        // These two contracts have no receipt, so their totals and those of their customers are
        // worked out here. Without this the stored debts would not reflect the contract rows just
        // inserted.
        for (auto [branch, id, cust] : {std::tuple{1, 60, 8}, {2, 50, 7}}) {
            core::UpdateContractTotals(conn(), branch, id);
            core::UpdateCustomerTotals(conn(), branch, cust);
        }
        // Created after the rows are in place and pointed at the same database through info(). The
        // default user set here is the one whose number, 1, is expected in the User_id of saved
        // receipts.
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness goes before the base class tears down. Left to the fixture's destructor, it
        // would outlive whatever ScreenTest::TearDown releases.
        h.reset();
        ScreenTest::TearDown();
    }
    // Inserts the bare contract row and computes no totals; the caller has to refresh them or
    // write a receipt afterwards. The vehicle is the same for each contract, and its row must
    // exist for the text of the contract list.
    void contract(int branch, int id, int cust, int days, bool deleted = false) {
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", branch},
                              {"Contract_id", id},
                              {"Cust_id", cust},
                              {"Vehicle_id", std::string("1234ABC")},
                              {"Freq", days},
                              {"Rate", 100},
                              {"Out_date", 20240301},
                              {"Deleted", deleted ? 1 : 0}});
    }
    // Reads a single value as an integer, which suits the COUNT queries of the tests.
    std::int64_t scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }
    // Takes the debt from the totals stored with the customer in branch 1, not from the vouchers
    // themselves. It therefore also proves that a save refreshed those totals. An unknown customer
    // makes at(0) throw and fails the test.
    db::Money owed(int cust) {
        auto r = conn()
                     .query(
                         "SELECT Debits, Credits FROM Customers WHERE Branch_id = 1 AND "
                         "Cust_id = ?",
                         {cust})
                     .rows.at(0);
        return r[0].asMoney() - r[1].asMoney();
    }

    // Runs an opener on a page of its own and hands that page back even when the opener showed no
    // form, so callers check HasForm before they touch a component. The messages returned by the
    // run are passed on through said when the caller wants them.
    std::unique_ptr<Page> open(test::Language language, std::function<void()> opener,
                               std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, std::move(opener));
        if (said) *said = shown;
        return page;
    }
    // The index of the first item of a list that starts with the text; -1 when none does.
    static int itemStarting(Page& page, const std::string& combo, const std::string& text) {
        const auto items = page.Props(kForm, combo)["items"];
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            // rfind with position 0 matches at the start of the text only. Searching for "50 "
            // with its blank finds "50 [1234ABC] ..." but would not take a contract 500 for it.
            if (items[i].get<std::string>().rfind(text, 0) == 0) return i;
        }
        return -1;
    }
    static void choose(Page& page, const std::string& combo, int index) {
        page.Select(kForm, combo, index);
        page.Fire(kForm, combo, "change");
    }
    static bool enabled(Page& page, const std::string& component) {
        return page.Props(kForm, component)["enabled"].get<bool>();
    }

    // Stays null when SetUp stops early; the reset in TearDown is harmless then.
    std::unique_ptr<ModuleHarness> h;
};

// A receipt typed on a form opened for contract 50: 50 in cash on 2024-03-05 unless changed.
struct Typed {
    // The screen takes day, month, year, while the database and the fixture hold the same date as
    // the number 20240305.
    std::string date = "05-03-2024";
    std::string customer = "Badr";
    // A prefix to look up in the contract list, not the whole item; the blank ends the number.
    std::string contract = "50 ";
    std::string amount = "50";
    // 0 is cash, 1 a cheque and 2 a card; fill types the matching details for 1 and 2.
    int payMode = 0;
    std::string checkNo, bank, checkDate, cardNo, expiry;
    // -1 means no card type is chosen, which is what the case of a card without type relies on.
    int cardType = -1;
    std::string remarks;
};

// Enters a receipt in the order a user would. A negative customerIndex leaves the customer as the
// opener or the caller set it, whereas a negative contractIndex is passed on and clears the
// contract. Both indexes are list positions, not customer or contract numbers.
void fill(Page& page, const Typed& t, int customerIndex, int contractIndex) {
    page.Type(kForm, "xTrans_Date", t.date);
    if (customerIndex >= 0) {
        page.Select(kForm, "cmdbCustomers", customerIndex);
        // The contract list depends on the customer, so the change has to reach the form before a
        // contract is selected below.
        page.Fire(kForm, "cmdbCustomers", "change");
    }
    page.Select(kForm, "cmdb_Rate_id", contractIndex);
    page.Type(kForm, "xCredits", t.amount);
    page.Select(kForm, "cmdb_Pay_mode", t.payMode);
    // Fired before the details are typed, because the mode decides which panel is shown and only a
    // shown panel can be filled.
    page.Fire(kForm, "cmdb_Pay_mode", "change");
    // The page sends nothing for a panel it does not show.
    if (t.payMode == 1) {
        page.Type(kForm, "xCheck_id", t.checkNo);
        page.Type(kForm, "xCheck_bank", t.bank);
        page.Type(kForm, "xCheck_date", t.checkDate);
    } else if (t.payMode == 2) {
        page.Type(kForm, "xCard_id", t.cardNo);
        page.Select(kForm, "cmdb_Card_type", t.cardType);
        page.Type(kForm, "xExpire_date", t.expiry);
    }
    page.Type(kForm, "xRemarks", t.remarks);
}

// Covers the openers one after another, each on a page of its own: by contract number, by receipt
// number, through the customer picker and through the contract picker. Nothing is saved, so both
// language passes see the same rows.
TEST_P(TransCreditsScreenTest, EachOpenerStartsTheReceiptItIsGiven) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // For a contract: its customer and the contract are chosen, nothing numbered yet.
        auto page = open(language, [] { CreditsAdvice_RunForContract(50); });
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "cmdbCustomers"), "Badr");
        EXPECT_EQ(page->Text(kForm, "xCust_id"), "7");
        // The item joins the contract number, the plate in brackets, maker, model and year. Maker
        // and model follow the page's language, while the number, plate and year stay the same.
        EXPECT_EQ(page->Text(kForm, "cmdb_Rate_id"), language == test::Arabic
                                                         ? "50 [1234ABC] تويوتا - كورولا (2020)"
                                                         : "50 [1234ABC] Toyota - Corolla (2020)");
        // An empty number is how the tests recognise a receipt that has not been stored.
        EXPECT_EQ(page->Text(kForm, "xTrans_id"), "");
        EXPECT_FALSE(page->Text(kForm, "xCustBal").empty());
        // Only the customer's live contracts are offered: 70 is deleted, 60 is Adel's.
        EXPECT_EQ(page->Props(kForm, "cmdb_Rate_id")["items"].size(), 1u);
        // Cancelling a new receipt leaves nothing to show: the form closes.
        page->Click(kForm, "btnCancel_db1");
        EXPECT_FALSE(page->HasForm(kForm));

        // Contract number 0 opens no form at all, unlike an unknown receipt number further down,
        // which starts a new receipt.
        page = open(language, [] { CreditsAdvice_RunForContract(0); });
        EXPECT_FALSE(page->HasForm(kForm));

        // An existing number shows the stored receipt, header closed, remark open.
        page = open(language, [] { CreditsAdvice_Open(1); });
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "xTrans_id"), "1");
        EXPECT_EQ(page->Text(kForm, "xCustName"), "Badr");
        EXPECT_EQ(page->Text(kForm, "xRemarks"), "first");
        EXPECT_FALSE(enabled(*page, "P1"));
        EXPECT_TRUE(enabled(*page, "P4"));
        // A number that does not exist starts a new receipt.
        page = open(language, [] { CreditsAdvice_Open(99); });
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(page->Text(kForm, "xTrans_id"), "");
        EXPECT_TRUE(enabled(*page, "P1"));

        // By customer: the debtors' picker, then the receipt with no contract chosen yet.
        page = open(language, [] { CreditsAdvice_RunByCustomer(); });
        ASSERT_TRUE(page->HasForm("CustSelect"));
        // The row is put in the grid and the change fired before OK, so the picker knows the
        // choice. Row 0 may be either debtor; the checks below ask only that some customer was
        // carried over.
        page->Put("CustSelect", "dbgCustomers", 0);
        page->Fire("CustSelect", "dbgCustomers", "change");
        page->Click("CustSelect", "btnOk");
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_FALSE(page->Text(kForm, "xCust_id").empty());
        // Index -1 is a list without a selection. The user still has to choose a contract, and
        // saving without one is refused with message 4 in the next test.
        EXPECT_EQ(page->Props(kForm, "cmdb_Rate_id")["index"], -1);

        // By contract (the main form's button): the picker of contracts with a balance due.
        page = open(language, [] { CreditsAdvice_RunByContract(); });
        ASSERT_TRUE(page->HasForm("ContractSelect"));
        page->Put("ContractSelect", "dbgContracts", 0);
        page->Fire("ContractSelect", "dbgContracts", "change");
        page->Click("ContractSelect", "btnOk");
        ASSERT_TRUE(page->HasForm(kForm));
        // Unlike the customer picker, this one knows both sides, so contract and customer must
        // both be filled.
        EXPECT_FALSE(page->Text(kForm, "cmdb_Rate_id").empty());
        EXPECT_FALSE(page->Text(kForm, "xCust_id").empty());
    }
}

// The checks in the order the user meets them; a refusal keeps the form open with its
// message and writes nothing.
TEST_P(TransCreditsScreenTest, ReceiptChecksInOrder) {
    // Each case alters an otherwise valid receipt and names the outcome. For a refusal the English
    // text is compared on every English pass; a null Arabic text means that on the Arabic pass
    // only the number of messages is checked, not the wording.
    struct Case {
        const char* what;
        std::function<void(Typed&)> change;
        int message;  // 0: saved
        const char* english;
        const char* arabic;
    };
    // The order is proved by cases that break several rules at once and still get a single
    // message. 30-02-2025 would pass a plain comparison of numbers, 20250230 being above 20240301,
    // yet it is refused like a date before the hand-over. The limit on the amount is 200 less 20:
    // 180.0001 is refused and 180 is saved.
    const std::vector<Case> cases = {
        {"before hand-over",
         [](Typed& t) {
             // One rule broken by the date and one by the amount: message 2 rather than 5 shows
             // that the date is looked at first.
             t.date = "28-02-2024";
             t.amount = "0";
         },
         2, "Illegal voucher date. This date must not come before contract date (01/03/2024).",
         nullptr},
        {"30 February", [](Typed& t) { t.date = "30-02-2025"; }, 2,
         "Illegal voucher date. This date must not come before contract date (01/03/2024).",
         nullptr},
        {"no customer",
         [](Typed& t) {
             // An empty customer is turned into a cleared selection by the loop below. The amount
             // is wrong too, so message 3 has to come before 5.
             t.customer = "";
             t.amount = "0";
         },
         3, "Incorrect customer number.", "رقم العميل غير صحيح."},
        {"no contract",
         [](Typed& t) {
             // An empty contract becomes index -1. With the zero amount beside it, message 4 has
             // to come before 5.
             t.contract = "";
             t.amount = "0";
         },
         4, "Incorrect contract number.", "رقم عقد الإيجار غير صحيح."},
        {"zero", [](Typed& t) { t.amount = "0"; }, 5, "Incorrect amount of money.",
         "المبلغ المسدد غير صحيح."},
        {"not a number", [](Typed& t) { t.amount = "1,5"; }, 5, "Incorrect amount of money.",
         nullptr},
        {"above what is owed", [](Typed& t) { t.amount = "180.0001"; }, 13,
         "Credit value is greater than value of rent.", "لا يمكن تسديد مبلغ اكبر من قيمة التأجير."},
        {"cheque without number",
         [](Typed& t) {
             // The number and the date are both left blank, and the number is reported.
             t.payMode = 1;
             t.bank = "X";
         },
         6, "Incorrect check number.", nullptr},
        {"cheque dated early",
         [](Typed& t) {
             // The bank is blank here as well, so the date is checked before the bank.
             t.payMode = 1;
             t.checkNo = "77";
             t.checkDate = "01-01-2024";
         },
         7, "Illegal check date. This date must not come before contract date (01/03/2024).",
         nullptr},
        {"cheque without bank",
         [](Typed& t) {
             t.payMode = 1;
             t.checkNo = "77";
             t.checkDate = "02-03-2024";
             // A name of blanks counts as no name.
             t.bank = "  ";
         },
         8, "Bank name must be entered.", "يجب إدخال إسم البنك."},
        {"card without type",
         [](Typed& t) {
             // The card type stays at -1 and the expiry date is blank; the type is reported first.
             t.payMode = 2;
             t.cardNo = "4111 1111 1111 1111";
         },
         9, "Incorrect credit card type.", nullptr},
        {"card without number",
         [](Typed& t) {
             // Number and expiry date are both blank, and the number is reported first.
             t.payMode = 2;
             t.cardType = 0;
         },
         10, "Incorrect credit card number.", nullptr},
        {"card expired before",
         [](Typed& t) {
             t.payMode = 2;
             t.cardType = 0;
             t.cardNo = "4111111111111111";
             // 1 February 2024 lies one month before the hand-over of 1 March 2024.
             t.expiry = "01-02-2024";
         },
         11, "Incorrect credit card expire date.", "تاريخ البطاقة غير صحيح."},
        {"the whole balance", [](Typed& t) { t.amount = "180"; }, 0, nullptr, nullptr},
        {"a card, kept masked",
         [](Typed& t) {
             t.payMode = 2;
             t.cardType = 1;
             // The hyphens are accepted. The 16 digits are stored as twelve stars and the last
             // four, 1234.
             t.cardNo = "4111-1111-1111-1234";
             t.expiry = "01-12-2027";
             t.remarks = "by card";
         },
         0, nullptr, nullptr},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " ar" : " en"));
            auto page = open(language, [] { CreditsAdvice_RunForContract(50); });
            ASSERT_TRUE(page->HasForm(kForm));
            Typed t;
            c.change(t);
            // fill treats -1 as "leave the customer alone", so the empty customer needs the step
            // that follows.
            const int customer =
                t.customer.empty() ? -1 : itemStarting(*page, "cmdbCustomers", t.customer);
            // The opener has already chosen Badr; the selection is cleared by hand and the change
            // fired so that the form notices.
            if (t.customer.empty()) {
                page->Select(kForm, "cmdbCustomers", -1);
                page->Fire(kForm, "cmdbCustomers", "change");
            }
            // The contract is looked up before fill touches the page, in the list as it stands
            // after opening or after the customer was cleared.
            fill(*page, t, customer,
                 t.contract.empty() ? -1 : itemStarting(*page, "cmdb_Rate_id", t.contract));
            // Taken after the form is filled, so a difference can come from the click alone.
            const auto before = h->Snapshot();
            page->Click(kForm, "btnSave_db1");
            const auto said = page->TakeMessageTexts();
            // The form stays open after a refusal and after a save alike; only the number and the
            // closed header tell them apart.
            ASSERT_TRUE(page->HasForm(kForm));
            if (c.message != 0) {
                // Exactly one message: the checks stop at the first rule broken. It is asserted
                // before said[0] is read, because that index would be invalid in an empty list.
                ASSERT_EQ(said.size(), 1u);
                if (language == test::English) {
                    EXPECT_EQ(said[0], c.english);
                } else if (c.arabic) {
                    EXPECT_EQ(said[0], c.arabic);
                }
                EXPECT_EQ(h->Snapshot(), before);
                // A refused receipt is still unnumbered, so the user can correct it and save
                // again.
                EXPECT_EQ(page->Text(kForm, "xTrans_id"), "");
                continue;
            }
            EXPECT_TRUE(said.empty());
            // Branch 1 already holds receipt 1. The clean-up at the end of the loop removes number
            // 2, which lets each saved case get it again.
            EXPECT_EQ(page->Text(kForm, "xTrans_id"), "2");
            EXPECT_FALSE(enabled(*page, "P1"));
            const auto row = conn()
                                 .query(
                                     "SELECT Cust_id, Contract_id, Credits, Check_id, User_id "
                                     "FROM Vouchers WHERE Branch_id = 1 AND Trans_id = 2")
                                 .rows;
            ASSERT_EQ(row.size(), 1u);
            EXPECT_EQ(row[0][0].asInt(), 7);
            EXPECT_EQ(row[0][1].asInt(), 50);
            if (t.payMode == 2) {
                EXPECT_EQ(row[0][3].asText(), "************1234");
                // The screen shows the masked number too, not what was typed.
                EXPECT_EQ(page->Text(kForm, "xCard_id"), "************1234");
                // The remark is also kept in LMemo, in whichever name column. The count stays 1 on
                // the second language pass although the clean-up leaves this table alone, because
                // a known remark is not added twice.
                EXPECT_EQ(scalar("SELECT COUNT(*) FROM LMemo WHERE Name_e = 'by card' OR "
                                 "Name_a = 'by card'"),
                          1);
            }
            EXPECT_EQ(row[0][4].asInt(), 1);  // the session's user
            // 180 is the debt before the save: the whole balance leaves 0, the card receipt of 50
            // leaves 130.
            EXPECT_EQ(owed(7), db::Money::fromInt(180) - row[0][2].asMoney());
            // Back to the fixture's receipts for the next case.
            conn().execute("DELETE FROM Vouchers WHERE Trans_id = 2");
            core::UpdateContractTotals(conn(), 1, 50);
            core::UpdateCustomerTotals(conn(), 1, 7);
        }
    }
}

// Sets the user before each page is opened and goes from no right at all to the right to open
// only. The refusals come from the openers and from the save itself, not from a button that is
// merely hidden.
TEST_P(TransCreditsScreenTest, RightsAreCheckedOnTheServer) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // Without the first right the opener ends with one message and no form. The opener by
        // contract must refuse before it shows its picker.
        h->user = test::TestUser{.rights = {{"Trans_Credits", false}}};
        std::vector<std::string> said;
        auto page = open(
            language, [] { CreditsAdvice_RunForContract(50); }, &said);
        EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm(kForm));
        said.clear();
        page = open(
            language, [] { CreditsAdvice_RunByContract(); }, &said);
        EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm("ContractSelect"));

        // Open but neither add nor edit: neither a new receipt nor a remark is saved.
        h->user = test::TestUser{.rights = {{"Trans_Credits", true, false, false, false}}};
        page = open(language, [] { CreditsAdvice_RunForContract(50); });
        ASSERT_TRUE(page->HasForm(kForm));
        // -1 keeps the customer the opener chose. The receipt is complete and valid, which leaves
        // the rights as the only ground for a refusal.
        fill(*page, Typed{}, -1, itemStarting(*page, "cmdb_Rate_id", "50 "));
        // One snapshot serves both attempts: it is compared after the new receipt and the changed
        // remark have both been tried.
        const auto before = h->Snapshot();
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        page = open(language, [] { CreditsAdvice_Open(1); });
        page->Type(kForm, "xRemarks", "changed");
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_EQ(h->Snapshot(), before);
        h->user = test::TestUser{};
    }
}

// A saved receipt changes its remark only, and a cancelled receipt nothing.
TEST_P(TransCreditsScreenTest, ASavedReceiptChangesItsRemarkOnly) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = open(language, [] { CreditsAdvice_Open(1); });
        // The amount's edit is closed: a value sent for it anyway is refused with the click.
        page->Type(kForm, "xRemarks", "second payment");
        page->Type(kForm, "xCredits", "999");
        // The click carries both edits, and the closed one makes the whole request fail. The count
        // below shows that the remark sent along with it was not stored either.
        EXPECT_NE(page->Click(kForm, "btnSave_db1").status, 200);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM Vouchers WHERE Remarks = 'first'"), 1);
        // Starts again on a new page, so the rejected amount is not sent a second time.
        page = open(language, [] { CreditsAdvice_Open(1); });
        page->Type(kForm, "xRemarks", "second payment");
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        const auto row =
            conn()
                .query("SELECT Remarks, Credits FROM Vouchers WHERE Branch_id = 1 AND Trans_id = 1")
                .rows.at(0);
        EXPECT_EQ(row[0].asText(), "second payment");
        EXPECT_EQ(row[1].asMoney(), db::Money::fromInt(20));
        // Still 1 on the second language pass, because the remark was remembered on the first.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM LMemo WHERE Name_a = 'second payment'"), 1);
        // The amount of 20 is untouched, so the debt is still 200 less 20.
        EXPECT_EQ(owed(7), db::Money::fromInt(180));

        // Cancel puts the stored remark back.
        page->Type(kForm, "xRemarks", "typed, not kept");
        page->Click(kForm, "btnCancel_db1");
        EXPECT_EQ(page->Text(kForm, "xRemarks"), "second payment");
        // Puts the fixture's remark back directly, since the next language pass counts the
        // receipts whose remark is "first".
        conn().execute("UPDATE Vouchers SET Remarks = 'first' WHERE Trans_id = 1");
    }
    // Cancels receipt 1 of branch 1. This comes after the loop because the passes above need the
    // receipt open to a change of remark.
    core::CancelVoucher(conn(), 1, core::VoucherType::CollectingSlip, 1);
    auto page = open(test::English, [] { CreditsAdvice_Open(1); });
    EXPECT_FALSE(enabled(*page, "P4"));
    // Taken after the cancellation, so the snapshot holds the cancelled receipt and the late
    // remark must change nothing in it.
    const auto before = h->Snapshot();
    page->Type(kForm, "xRemarks", "late");
    page->Click(kForm, "btnSave_db1");
    EXPECT_EQ(h->Snapshot(), before);
}

TEST_P(TransCreditsScreenTest, PrintGivesTheSlipOfTheSavedReceiptOnly) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // A new receipt has no slip yet.
        auto page = open(language, [] { CreditsAdvice_RunForContract(50); });
        // The template is supplied even for the unsaved receipt, so that a count of 0 cannot be
        // explained by a report that had nothing to print from.
        test::WriteRowTemplate(*page, "406-1", "slip {db.Branch_id}/{db.Trans_id} {db.Remarks}");
        page->Click(kForm, "btnPrint_db1");
        EXPECT_EQ(test::PrintedCount(*page), 0);

        page = open(language, [] { CreditsAdvice_Open(1); });
        // This is another page, so it is given the template again.
        test::WriteRowTemplate(*page, "406-1", "slip {db.Branch_id}/{db.Trans_id} {db.Remarks}");
        page->Click(kForm, "btnPrint_db1");
        // The placeholders are filled from the stored row: branch 1, receipt 1, remark "first".
        EXPECT_NE(test::LastPrintedText(*page).find("slip 1/1 first"), std::string::npos);
        EXPECT_TRUE(page->HasForm("FormUrlView"));
    }
}

// Each date is picked in either calendar: the pick fills the date and its twin, and the
// receipt is stored with both.
TEST_P(TransCreditsScreenTest, ADatePickedInEitherCalendarFillsBothDates) {
    constexpr const char* kCalendar = "TUniFormCalendar";
    // Drives the calendar as a user would: open it by its button, enter day, month and year, press
    // OK. A failed ASSERT here leaves only the lambda, so the caller's own checks still run
    // afterwards.
    auto pick = [&](Page& page, const std::string& button, std::int32_t d) {
        page.Click(kForm, button);
        ASSERT_TRUE(page.HasForm(kCalendar));
        auto type = [&](const char* edit, int value, int width) {
            char buf[8];
            // Pads with zeros to the given width: 5 with width 2 becomes "05". Eight characters
            // hold the longest value, a year of four digits, and its terminator.
            std::snprintf(buf, sizeof buf, "%0*d", width, value);
            page.Type(kCalendar, edit, buf);
            page.Fire(kCalendar, edit, "change");
        };
        // The date is one number, year first: 20240305 gives day 5, month 3 and year 2024.
        type("edDay", d % 100, 2);
        type("edMonth", d / 100 % 100, 2);
        type("edYear", d / 10000, 4);
        page.Click(kCalendar, "btnOK");
        EXPECT_FALSE(page.HasForm(kCalendar));
    };
    struct Case {
        const char* button;
        std::int32_t picked;
        int payMode;
        const char* edit;    // the Gregorian edit; its twin has "H" appended
        const char* column;  // stored with its "H" twin
    };
    // Computed from a Gregorian day by the library, so the test needs no Hijri date written out.
    const std::int32_t hijri = library::ConvertIntDate(20240320);
    // The payment mode shows the panel that holds the button. The expiry date of a card is stored
    // in Check_date, the column that also takes the date of a cheque.
    const Case cases[] = {
        {"btnTrans_Date", 20240305, 0, "xTrans_Date", "Trans_Date"},
        {"btnTrans_DateH", hijri, 0, "xTrans_Date", "Trans_Date"},
        {"btnCheck_dateH", hijri, 1, "xCheck_date", "Check_date"},
        {"btnExpire_date", 20271201, 2, "xExpire_date", "Check_date"},
        {"btnExpire_dateH", library::ConvertIntDate(20271201), 2, "xExpire_date", "Check_date"},
    };
    // Turns the stored form into the one on the screen: 20240305 becomes "05-03-2024".
    auto shown = [](std::int32_t d) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d % 100, d / 100 % 100, d / 10000);
        return std::string(buf);
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.button) + (language == test::Arabic ? " ar" : " en"));
            // A case may be picked in either calendar. ConvertIntDate works in both directions, so
            // a Hijri pick is first brought back to Gregorian and the twin is then derived from
            // that.
            const std::int32_t gregorian =
                library::IsHijriIntDate(c.picked) ? library::ConvertIntDate(c.picked) : c.picked;
            const std::int32_t twin = library::ConvertIntDate(gregorian);
            auto page = open(language, [] { CreditsAdvice_RunForContract(50); });
            ASSERT_TRUE(page->HasForm(kForm));
            Typed t;
            // The details of cheque and card are set together; fill types those of the current
            // mode and ignores the others.
            t.payMode = c.payMode;
            t.checkNo = "77";
            t.bank = "Bank";
            t.cardNo = "4111111111111111";
            t.cardType = 0;
            // Filled before the pick, so the picked date replaces the typed one. The cheque and
            // expiry dates are left blank here, which means a save without refusal depends on the
            // calendar having filled them.
            fill(*page, t, -1, itemStarting(*page, "cmdb_Rate_id", "50 "));
            pick(*page, c.button, c.picked);
            EXPECT_EQ(page->Text(kForm, c.edit), shown(gregorian));
            EXPECT_EQ(page->Text(kForm, std::string(c.edit) + "H"), shown(twin));
            page->Click(kForm, "btnSave_db1");
            EXPECT_TRUE(page->TakeMessageTexts().empty());
            // The column names come from the table of cases above, and adding "H" gives the name
            // of the twin.
            const auto row = conn()
                                 .query(std::string("SELECT ") + c.column + ", " + c.column +
                                        "H FROM Vouchers WHERE Branch_id = 1 AND Trans_id = 2")
                                 .rows;
            ASSERT_EQ(row.size(), 1u);
            EXPECT_EQ(row[0][0].asInt(), gregorian);
            EXPECT_EQ(row[0][1].asInt(), twin);
            // A saved receipt keeps its dates: its buttons are closed with its header.
            EXPECT_NE(page->Click(kForm, "btnTrans_Date").status, 200);
            // As in the test of the checks, number 2 and the full debt have to be free again for
            // the next case.
            conn().execute("DELETE FROM Vouchers WHERE Trans_id = 2");
            core::UpdateContractTotals(conn(), 1, 50);
            core::UpdateCustomerTotals(conn(), 1, 7);
        }
    }
    // A date typed in one calendar shows in the other; one that is no date blanks its twin.
    auto page = open(test::English, [] { CreditsAdvice_RunForContract(50); });
    // Typing in the Hijri edit fills the Gregorian one once the change is fired.
    page->Type(kForm, "xTrans_DateH", shown(hijri));
    page->Fire(kForm, "xTrans_DateH", "change");
    EXPECT_EQ(page->Text(kForm, "xTrans_Date"), "20-03-2024");
    // Text that is no date must not leave the old twin standing, or the two edits would show
    // different days.
    page->Type(kForm, "xTrans_Date", "soon");
    page->Fire(kForm, "xTrans_Date", "change");
    EXPECT_EQ(page->Text(kForm, "xTrans_DateH"), "");
}

// A TEST_P runs only when its fixture is instantiated; this runs the tests above for both database
// engines.
VELMORA_ON_BOTH_ENGINES(TransCreditsScreenTest);

}  // namespace
}  // namespace velmora::accounts
