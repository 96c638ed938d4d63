// The shipped templates printed through their openers from rows stored on either engine:
// every field a template reads comes out of its printout's query, in both languages.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "reports/Printouts.h"
#include "reports/printout_run.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/screen_test.h"

namespace velmora::reports {
namespace {

db::Money M(const char* amount) {
    return db::Money::parseOrThrow(amount);
}

// The amount in words as the slip prints it, without blanks.
std::string W(const char* amount, bool arabic) {
    // Squeezed in the same way as the page text in the test, so that the two can be compared as
    // substrings.
    return test::Squeezed(AmountInWords(M(amount), arabic));
}

// Branch 1 with Kia Sportage 2022 plate "KSA 4471"; customer 9 with contract 70, paid 400 by
// receipt 15 and checked in with 260.5 by receipt 16; a payment, a cheque and a card refund,
// a settlement, a deposit and a draw; two repairs of the car.
class PrintedTemplatesTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // When the base fixture has skipped or failed there may be no database to fill. Leaving
        // here keeps h null, which TearDown copes with.
        if (IsSkipped() || HasFailure()) return;
        // Names are stored in both languages with nothing in common, so a printout that took the
        // wrong column shows up in the comparison.
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'العليا', 'Olaya')");
        conn().execute("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (4, 'كيا', 'Kia')");
        conn().execute(
            "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
            "(4, 2, 'سبورتاج', 'Sportage')");
        // The licence date, written as yyyymmdd, lies before the 20240501 that the licence list
        // case passes as its limit, so this car belongs on that list and prints as 10/04/2024.
        test::InsertModelRow(conn(), "Vehicles",
                             {{"Vehicle_id", std::string("KSA 4471")},
                              {"Branch_id", 1},
                              {"Maker_id", 4},
                              {"Model_id", 2},
                              {"Year_id", 2022},
                              {"License_date", 20240410}});
        test::InsertModelRow(conn(), "Customers",
                             {{"Branch_id", 1},
                              {"Cust_id", 9},
                              {"Cust_name", std::string("ريم ناصر القحطاني")},
                              {"ID_number", std::string("1098765432")},
                              {"Mobile", std::string("0559876543")}});
        // The account balances: 2 * 200 rent + 110 for kilometres + 150.5 for days = 660.5 in
        // debits, against 400 + 260.5 paid. Trans_id and TransIN_id name the receipts 15 and 16
        // inserted below. Times are hhmm numbers, so 1015 prints as 10:15 and 1820 as 18:20.
        // Change one of these figures and the expected texts of the check-in, down payment and
        // contract list cases have to follow.
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1},
                              {"Contract_id", 70},
                              {"Cust_id", 9},
                              {"Vehicle_id", std::string("KSA 4471")},
                              {"Freq", 2},
                              {"Rate", M("200")},
                              {"Driver_cost", M("0")},
                              {"Disc_2", M("0")},
                              {"Paid", M("400")},
                              {"Trans_id", 15},
                              {"TransIN_id", 16},
                              {"Checkin_Paid", M("260.5")},
                              {"Out_date", 20240402},
                              {"Out_Time", 1015},
                              {"Out_Km", 30500},
                              {"Arrival_date", 20240405},
                              {"Arrival_time", 1820},
                              {"Arrival_Km", 31320},
                              {"Extra_Km", 220},
                              {"Extra_Km_cost", M("110")},
                              {"Extra_days", 1},
                              {"Extra_days_cost", M("150.5")},
                              {"Debits", M("660.5")},
                              {"Credits", M("660.5")},
                              {"Check_in", 1},
                              {"Deleted", 0}});
        // The first argument is the voucher type: 0 for the contract's two receipts, 1 for
        // payments, 2 for the settlement, 3 for the deposit and 4 for the draw. Receipts and the
        // deposit fill the credit side, the others the debit side.
        voucher(0, 15, "0", "400", 0, "", 9, 70);
        voucher(0, 16, "0", "260.5", 0, "", 9, 70);
        voucher(1, 21, "315.75", "0", 0, "", 9, 0);
        // Among payments the pay mode picks the slip: 0 cash, 1 cheque, 2 card. The test expects a
        // different heading for each of the three.
        voucher(1, 22, "1200", "0", 1, "CHQ-5521", 9, 0);
        voucher(1, 23, "80", "0", 2, "************1881", 9, 0);
        voucher(2, 31, "45", "0", 0, "", 9, 0);
        voucher(3, 41, "0", "9000", 0, "", 0, 0);
        voucher(4, 51, "650", "0", 0, "", 0, 0);
        // Two repairs of quantity 1, at 95.5 and 410, give the total of 505.50 that the repairs
        // case looks for. The ids also shift the dates, to 6 and 7 March.
        for (auto [id, item, cost] : {std::tuple{5, 1, "95.5"}, {6, 2, "410"}}) {
            test::InsertModelRow(conn(), "Repairs",
                                 {{"Vehicle_id", std::string("KSA 4471")},
                                  {"Trans_id", id},
                                  {"Trans_Date", 20240301 + id},
                                  {"Item_id", item},
                                  {"Qty", M("1")},
                                  {"Cost", M(cost)}});
        }
        // Driver 3 of branch 1 drove movement 8; branch 2's driver 3 is someone else.
        for (auto [branch, name] : {std::pair{1, "سالم الدوسري"}, {2, "Other Driver"}}) {
            test::InsertModelRow(
                conn(), "Drivers",
                {{"Branch_id", branch}, {"Driver_id", 3}, {"Driver_name", std::string(name)}});
        }
        // The readings agree with the distance: 31455 - 31320 = 135 used kilometres. The car
        // leaves the day after the contract's return, at the reading it came back with.
        test::InsertModelRow(conn(), "Car_Movements_List",
                             {{"Branch_id", 1},
                              {"Trans_id", 8},
                              {"Vehicle_id", std::string("KSA 4471")},
                              {"Driver_id", 3},
                              {"Date_Out", 20240406},
                              {"Out_Time", 800},
                              {"Out_km", 31320},
                              {"Date_In", 20240407},
                              {"Arrival_km", 31455},
                              {"Used_km", 135},
                              {"cost", M("75.25")},
                              {"Check_in", 1}});
        // Built after the rows are in, and pointed at the database of the engine under test, so
        // the openers read what was inserted above.
        h = std::make_unique<test::ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness refers to the fixture's database, so it goes before the base class tears its
        // part down. On a skipped test the pointer is null and the reset does nothing.
        h.reset();
        ScreenTest::TearDown();
    }
    // Adds one voucher, dated 20240405 like the day the cash book case prints. The remark carries
    // the id, which gives each slip a text of its own to look for: voucher 21 prints "Slip 21". A
    // card type is set for pay mode 2 and left at 0 otherwise.
    void voucher(int type, int id, const char* debits, const char* credits, int payMode,
                 const char* checkId, int customer, int contract) {
        test::InsertModelRow(conn(), "Vouchers",
                             {{"Branch_id", 1},
                              {"Trans_type", type},
                              {"Trans_id", id},
                              {"Trans_Date", 20240405},
                              {"Cust_id", customer},
                              {"Contract_id", contract},
                              {"Debits", M(debits)},
                              {"Credits", M(credits)},
                              {"Pay_mode", payMode},
                              {"Check_id", std::string(checkId)},
                              {"Card_type", payMode == 2 ? 1 : 0},
                              {"Remarks", std::string("Slip ") + std::to_string(id)},
                              {"User_id", 1}});
    }

    std::unique_ptr<test::ModuleHarness> h;
};

TEST_P(PrintedTemplatesTest, EachPrintoutShowsItsRowsInBothLanguages) {
    // The customer's name as inserted, less its blanks, since the page text is compared squeezed.
    const std::string customer = "ريمناصرالقحطاني";
    // One printout and the texts it must contain. The opener is kept as a function because it has
    // to run later, inside RunPrintout, once the page of the language in turn exists.
    struct Case {
        const char* what;
        std::function<bool()> open;
        std::vector<std::string> both, arabic, english;
    };
    // Expected texts are written without blanks: "KSA 4471" becomes "KSA4471". Amounts carry two
    // decimals and grouping, so 1200 is expected as "1,200.00".
    const Case cases[] = {
        {"vehicle list",
         [] { return PrintVehicleList(0, {}); },
         {"KSA4471", "2022"},
         {"كيا", "سبورتاج", "العليا"},
         {"Kia", "Sportage", "Olaya"}},
        {"licence list",
         [] { return PrintLicenseExpiryList(0, LicenseExpiryCondition(20240501)); },
         {"KSA4471", "10/04/2024"},
         {"تنبيه"},
         {"Licence"}},
        {"check-in",
         [] { return PrintContractCheckIn(1, 70); },
         {"70", customer, "KSA4471", "31320", "220", "110.00", "150.50", "660.50", "260.50", "16",
          "05/04/2024", "18:20"},
         {"كيا", W("260.5", true)},
         {"Kia", W("260.5", false)}},
        {"down payment",
         [] { return PrintContractCreditsAdvice(1, 15); },
         {"15", "70", customer, "KSA4471", "400.00", "02/04/2024", "10:15"},
         {"كيا", W("400", true)},
         {"Kia", W("400", false)}},
        {"cash payment",
         [] { return PrintDebitsAdvice(1, 21); },
         {"21", customer, "315.75", "Slip21"},
         {"سندصرفنقدي", W("315.75", true)},
         {"CashPaymentVoucher", W("315.75", false)}},
        {"cheque payment",
         [] { return PrintDebitsAdvice(1, 22); },
         {"22", "CHQ-5521", "1,200.00"},
         {"سندصرفبشيك"},
         {"ChequePaymentVoucher"}},
        {"card refund",
         [] { return PrintDebitsAdvice(1, 23); },
         {"23", "************1881", "80.00"},
         {"استردادبطاقة"},
         {"CardRefundVoucher"}},
        {"settlement",
         [] { return PrintSettlement(1, 31); },
         {"31", customer, "45.00"},
         {"سندتسوية", W("45", true)},
         {"SettlementVoucher", W("45", false)}},
        {"deposit",
         [] { return PrintCashDeposit(1, 41); },
         {"41", "9,000.00", "Slip41"},
         {"سندإيداعنقدي", W("9000", true)},
         {"CashDepositSlip", W("9000", false)}},
        {"draw",
         [] { return PrintCashDraw(1, 51); },
         {"51", "650.00", "Slip51"},
         {"سندسحبنقدي", W("650", true)},
         {"CashDrawSlip", W("650", false)}},
        {"cash book",
         [] { return PrintCashBook(1, 20240405, {}); },
         {"315.75", "1,200.00", "9,000.00", "650.00"},
         {"يوميةالصندوق"},
         {"DailyCashBook"}},
        {"repairs",
         [] { return PrintVehicleRepairs("KSA 4471"); },
         {"KSA4471", "95.50", "410.00", "505.50"},
         {"تغييرزيت", "تغييرإطار"},
         {"Changeoil", "Changetire"}},
        {"car movements",
         [] {
             // The branch is bound to the placeholder as a value; the second argument is the
             // column the list is sorted by.
             return PrintCarMovements(core::Condition("Car_Movements_List.Branch_id = ?", {1}),
                                      "Car_Movements_List.Trans_id");
         },
         {"8", "سالمالدوسري", "KSA4471", "06/04/2024", "07/04/2024", "75.25", "135"},
         {"تحركاتالسيارات", "كيا", "سبورتاج"},
         {"CarMovements", "Kia", "Sportage"}},
        {"contract list",
         [] { return PrintContractList({}, 0); },
         {"70", customer, "KSA4471", "660.50"},
         {"قائمةالعقود"},
         {"ContractsList"}},
    };
    for (auto language : test::kBothLanguages) {
        // A page belongs to one language, so both the page and its templates are set up anew for
        // the second round.
        auto page = h->Page(language);
        test::InstallReportTemplates(*page);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " Arabic" : " English"));
            auto out = test::RunPrintout(*h, *page, c.open);
            // Without a printout there is no text to search, so this ends the whole test and shows
            // the messages the page gave instead.
            ASSERT_TRUE(out.shown) << testing::PrintToString(out.messages);
            auto text = test::Squeezed(out.text);
            // A copy, because the same case is used again for the other language and must not keep
            // this one's captions.
            auto expected = c.both;
            for (const auto& s : language == test::Arabic ? c.arabic : c.english)
                expected.push_back(s);
            // The texts may stand anywhere in the printout; the page text is added to the failure
            // message to show what was printed instead.
            for (const auto& s : expected)
                EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        }
    }
}

}  // namespace

// A parameterised suite runs only once it is instantiated; this line does that for the two
// engines.
VELMORA_ON_BOTH_ENGINES(PrintedTemplatesTest);

}  // namespace velmora::reports
