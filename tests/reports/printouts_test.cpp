// The numbered printouts: which template each prints with, the conditions and orders their
// queries are built from, and what they print from a small set of rows on both engines.

#include "reports/Printouts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/MainModule.h"
#include "core/Vouchers.h"
#include "reports/printout_run.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/screen_test.h"

namespace velmora::reports {
namespace {

using test::ModuleHarness;
using test::Squeezed;

// Both sides lose their blanks, so words match even when the PDF moved the spaces between them.
// The price is that word borders do not count: "1 50" is also found in "150".
bool holds(const std::string& text, const std::string& part) {
    return Squeezed(text).find(Squeezed(part)) != std::string::npos;
}

// The pay mode picks the slip by adding one: mode 0 of report 406 prints with 406-1, mode 2 with
// 406-3. A mode outside 0 to 2, or a printout without slips such as the settlement, gives no name.
TEST(PrintoutTemplates, SlipsFollowThePayMode) {
    struct Case {
        Printout id;
        int payMode;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {Printout::CreditsAdvice, 0, "406-1"},
        {Printout::CreditsAdvice, 1, "406-2"},
        {Printout::CreditsAdvice, 2, "406-3"},
        {Printout::CreditsAdvice, 3, std::nullopt},
        {Printout::CreditsAdvice, -1, std::nullopt},
        {Printout::DebitsAdvice, 0, "407-1"},
        {Printout::DebitsAdvice, 1, "407-2"},
        // Card refunds have a slip of their own.
        {Printout::DebitsAdvice, 2, "407-3"},
        {Printout::DebitsAdvice, 7, std::nullopt},
        {Printout::Settlement, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(PrintoutOf(c.id).report) + " mode " + std::to_string(c.payMode));
        EXPECT_EQ(SlipTemplate(c.id, c.payMode), c.chosen);
    }
}

// Checks that a query is the printout's stored SELECT followed by an optional Where and an
// optional Order By. An empty condition or an empty order leaves its clause out. Values travel as
// parameters in the order of their question marks, never inside the text.
TEST(PrintoutQueries, ListsTakeConditionsAndFixedOrders) {
    const core::Condition maker("Vehicles.Maker_id = ?", {3});
    struct Case {
        Printout id;
        core::Condition where;
        std::string order;
        std::string tail;  // what follows the stored SELECT
        db::Params params;
    };
    // Sort numbers without an order, such as 4 for vehicles or 8 and -1 for contracts, give a list
    // without Order By. The contract condition puts the caller's part first, then the deleted
    // flag, then the branch, so customer 7 in branch 1 has the parameters 7, 1.
    const Case cases[] = {
        {Printout::VehicleList, {}, VehicleListOrder(0), " Order By Vehicles.Vehicle_id", {}},
        {Printout::VehicleList,
         {},
         VehicleListOrder(2),
         " Order By Vehicles.Year_id, Vehicles.Vehicle_id",
         {}},
        {Printout::VehicleList,
         maker,
         VehicleListOrder(1),
         " Where (Vehicles.Maker_id = ?) Order By Vehicles.Maker_id, Vehicles.Model_id,"
         " Vehicles.Vehicle_id",
         {3}},
        {Printout::VehicleList,
         maker,
         VehicleListOrder(3),
         " Where (Vehicles.Maker_id = ?) Order By Vehicles.Branch_id, Vehicles.Vehicle_id",
         {3}},
        {Printout::VehicleList, maker, VehicleListOrder(4), " Where (Vehicles.Maker_id = ?)", {3}},
        {Printout::LicenseExpiryList,
         LicenseExpiryCondition(20240310),
         VehicleListOrder(0),
         " Where (Vehicles.License_date < ?) Order By Vehicles.Vehicle_id",
         {20240310}},
        {Printout::ContractList,
         ContractListCondition({}, 2),
         ContractListOrder(0),
         " Where ((Contracts.Deleted = 0) And (Contracts.Branch_id = ?))"
         " Order By Contracts.Contract_id",
         {2}},
        {Printout::ContractList,
         ContractListCondition(core::Condition("Contracts.Cust_id = ?", {7}), 1),
         ContractListOrder(6),
         " Where (((Contracts.Cust_id = ?) And (Contracts.Deleted = 0)) And"
         " (Contracts.Branch_id = ?)) Order By Contracts.Out_date Desc, Contracts.Contract_id Desc",
         {7, 1}},
        {Printout::ContractList,
         ContractListCondition({}, 1),
         ContractListOrder(8),
         " Where ((Contracts.Deleted = 0) And (Contracts.Branch_id = ?))",
         {1}},
        {Printout::ContractList,
         ContractListCondition({}, 1),
         ContractListOrder(-1),
         " Where ((Contracts.Deleted = 0) And (Contracts.Branch_id = ?))",
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const auto q = BuildPrintoutQuery(c.id, c.where, c.order);
        const std::string select = PrintoutOf(c.id).select;
        // The SELECT must stand at the very start; otherwise the cut below would compare the wrong
        // part of the text.
        ASSERT_EQ(q.sql.rfind(select, 0), 0u);
        EXPECT_EQ(q.sql.substr(select.size()), c.tail);
        EXPECT_EQ(q.params, c.params);
    }
}

// A balance above zero goes to the credit side and one below zero to the debit side without its
// sign, the other side being zero: -30 gives credit 0 and debit 30. A balance of zero leaves both
// at zero, and a single hundredth still counts.
TEST(PrintoutBalances, AClosingBalanceIsACreditOrADebit) {
    const auto m = [](std::int64_t n) { return db::Money::fromInt(n); };
    struct Case {
        db::Money balance, credit, debit;
    };
    for (const auto& c :
         {Case{m(50), m(50), m(0)}, Case{m(-30), m(0), m(30)}, Case{m(0), m(0), m(0)},
          Case{db::Money::parseOrThrow("-0.0100"), m(0), db::Money::parseOrThrow("0.01")}}) {
        const auto s = SplitClosingBalance(c.balance);
        EXPECT_EQ(s.credit, c.credit) << c.balance.toString();
        EXPECT_EQ(s.debit, c.debit) << c.balance.toString();
    }
}

// The second argument asks for Arabic. The Arabic text is checked only for its word for hundred,
// the English one in full.
TEST(PrintoutWords, AmountsInTheSessionLanguage) {
    EXPECT_EQ(AmountInWords(db::Money::fromInt(150), false), "One Hundred And Fifty");
    EXPECT_NE(AmountInWords(db::Money::fromInt(150), true).find("مائة"), std::string::npos);
    // Words cannot hold a negative amount: nothing rather than a failed printout.
    EXPECT_EQ(AmountInWords(db::Money::fromInt(-5), false), "");
}

// Branch 1 "Main": Toyota Corolla 2020 plate 1234ABC; customer 7 Badr (Arabic name) with a
// contract 50 of three days at 100 and 150 paid by receipt 11; receipts 12 by cheque and 13
// by card. Branch 2 has contract 50 of its own; contract 60 of branch 1 is deleted.
class PrintoutsTest : public test::ScreenTest {
  protected:
    // Fills the database before the harness is built. Customer 7 and contract 50 exist in both
    // branches with different customer names, so a query that forgets the branch shows up as a
    // wrong name or an extra row.
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // Comes first, as the vehicle and the contracts below refer to the branches, maker and
        // model it stores.
        test::InsertTwoBranchesAndAModel(conn());
        conn().execute("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (1, 'أبيض', 'White')");
        // The licence runs to the end of 2030, long after the warning date the licence test uses,
        // so this car should stay off that list.
        vehicle("1234ABC", 1, 20301231);
        for (auto [branch, name] : {std::pair{1, "بدر الصالح"}, {2, "Other Customer"}}) {
            test::InsertModelRow(conn(), "Customers",
                                 {{"Branch_id", branch},
                                  {"Cust_id", 7},
                                  {"Cust_name", std::string(name)},
                                  {"ID_number", std::string("1012345678")},
                                  {"Mobile", std::string("+966501234567")},
                                  {"Address", std::string("King Fahd Road, Riyadh")}});
        }
        // Receipt 11 makes the contract paid with 150; the other two contracts have receipt number
        // 0 and nothing paid.
        contract(1, 50, 11, false);
        contract(1, 60, 0, true);
        contract(2, 50, 0, false);
        receipt(11, 0, "150", "", 0);
        receipt(12, 1, "75.5", "CHK-889", 0);
        // For a card receipt the cheque column holds the card number, here with all but the last
        // four digits masked, and card type 1 prints as VISA.
        receipt(13, 2, "20", "************4242", 1);
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    // Drops the harness before the base class tears down the database that the harness was given.
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }
    void vehicle(const std::string& plate, int branch, int licenceEnd) {
        test::InsertModelRow(conn(), "Vehicles",
                             {{"Vehicle_id", plate},
                              {"Branch_id", branch},
                              {"Maker_id", 1},
                              {"Model_id", 1},
                              {"Year_id", 2020},
                              {"Color_id", 1},
                              {"Status_id", 1},
                              {"License_date", licenceEnd}});
    }
    // Three days at 100 with no driver cost and no discount, so the amount a printout shows can be
    // worked out by hand as 300. The out date is stored twice, as Gregorian 20240301 and as Hijri
    // 14450820, and the time 930 stands for 09:30.
    void contract(int branch, int id, int receiptNo, bool deleted) {
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", branch},
                              {"Contract_id", id},
                              {"Cust_id", 7},
                              {"Vehicle_id", std::string("1234ABC")},
                              {"Freq", 3},
                              {"Rate", db::Money::fromInt(100)},
                              {"Driver_cost", db::Money::fromInt(0)},
                              {"Disc_2", db::Money::fromInt(0)},
                              {"Paid", db::Money::fromInt(receiptNo ? 150 : 0)},
                              {"Trans_id", receiptNo},
                              {"Out_date", 20240301},
                              {"Out_dateH", 14450820},
                              {"Out_Time", 930},
                              {"Out_Km", 12000},
                              {"Remarks", std::string("Child seat in the boot")},
                              {"Deleted", deleted ? 1 : 0}});
    }
    // Stores a receipt of branch 1 for contract 50: type 0, with the amount on the credit side.
    // Pay mode 0 is cash, 1 cheque and 2 card. The amount comes as text, so that 75.5 is parsed
    // exactly.
    void receipt(int id, int payMode, const char* amount, const char* checkId, int cardType) {
        test::InsertModelRow(conn(), "Vouchers",
                             {{"Branch_id", 1},
                              {"Trans_type", 0},
                              {"Trans_id", id},
                              {"Trans_Date", 20240301},
                              {"Cust_id", 7},
                              {"Contract_id", 50},
                              {"Debits", db::Money()},
                              {"Credits", db::Money::parseOrThrow(amount)},
                              {"Pay_mode", payMode},
                              {"Check_id", std::string(checkId)},
                              {"Card_type", cardType},
                              {"Remarks", std::string("Down payment")},
                              {"User_id", 1}});
    }
    // Each page starts with the program's own templates. The copy replaces files of the same name,
    // so a test that needs its own template writes it after this call.
    std::unique_ptr<http::HeadlessDriver> page(test::Language language) {
        auto p = h->Page(language);
        test::InstallReportTemplates(*p);
        return p;
    }
    // A template written by the test, in both languages' names.
    void writeTemplate(http::HeadlessDriver& p, const std::string& name, const std::string& body,
                       const std::string& declarations = "") {
        for (const char* suffix : {"", "_e"}) {
            std::ofstream(test::ReportFolder(p) / (name + suffix + ".xml"))
                << "<report>" << declarations << "<columnHeader height=\"8\"><text x=\"0\" y=\"0\""
                << " w=\"190\" h=\"8\">head " << name << "</text></columnHeader>"
                << "<data source=\"db\" height=\"8\"><text x=\"0\" y=\"0\" w=\"190\" h=\"8\">"
                << body << "</text></data></report>";
        }
    }

    std::unique_ptr<ModuleHarness> h;
};

// Runs the list once for each of its eight sort numbers, on the real engine. The caller's
// condition matches every stored contract, so keeping out 1/60, which is deleted, and 2/50, which
// is another branch's, is left to the conditions the list adds itself.
TEST_P(PrintoutsTest, TheContractListNeverShowsDeletedContractsOrOtherBranches) {
    auto p = page(test::English);
    writeTemplate(*p, "416", "row {db.Branch_id}/{db.Contract_id}/{db.Deleted}");
    const core::Condition everything("Contracts.Contract_id > ?", {0});
    for (int sort = 0; sort < 8; ++sort) {
        auto out = test::RunPrintout(*h, *p, [&] { return PrintContractList(everything, sort); });
        // Stops at the first sort number whose query does not run, and names it.
        ASSERT_TRUE(out.shown) << sort;
        EXPECT_NE(out.text.find("row 1/50/0"), std::string::npos) << out.text;
        EXPECT_EQ(out.text.find("row 1/60"), std::string::npos) << out.text;
        EXPECT_EQ(out.text.find("row 2/"), std::string::npos) << out.text;
    }
}

// Prints with the installed template, not a test's own, and looks for each fact in the page's
// text. Names of maker, model and colour follow the session's language, while the customer's name
// and the remark print as stored.
TEST_P(PrintoutsTest, TheContractPrintsItsPartiesAndFiguresInBothLanguages) {
    for (auto language : test::kBothLanguages) {
        const bool ar = language == test::Arabic;
        SCOPED_TRACE(ar ? "arabic" : "english");
        auto p = page(language);
        auto out = test::RunPrintout(*h, *p, [] { return PrintRentalContract(1, 50); });
        ASSERT_TRUE(out.shown);
        EXPECT_EQ(out.pages, 1);
        for (const std::string& part :
             {std::string(ar ? "عقد تأجير سيارة" : "Vehicle rental contract"),
              std::string("بدر الصالح"), std::string("1234ABC"),
              std::string(ar ? "تويوتا" : "Toyota"), std::string(ar ? "كورولا" : "Corolla"),
              std::string(ar ? "أبيض" : "White"), std::string("1012345678"),
              std::string("300.00"),  // three days at 100
              std::string("01/03/2024"), std::string("20/08/1445"), std::string("09:30"),
              std::string("150.00"), std::string("Child seat in the boot"),
              AmountInWords(db::Money::fromInt(150), ar)}) {
            // Compared without blanks, because the spaces of Arabic runs can move in the text read
            // from the PDF.
            EXPECT_TRUE(holds(out.text, part)) << part << "\n" << out.text;
        }
        // Branch 2's contract 50 is another contract.
        EXPECT_FALSE(holds(out.text, "Other Customer"));
    }
}

// Opens the three receipts by number and expects the title of the slip that belongs to each one's
// pay mode, in the language of the session. The same two pages' worth of cases is checked with the
// customer's Arabic name in both languages.
TEST_P(PrintoutsTest, EachReceiptPrintsTheSlipOfItsPayMode) {
    struct Case {
        int voucher;
        std::string slip[2];  // English, Arabic
        std::vector<std::string> holds[2];
        // A text that must be missing; empty means there is nothing to check.
        std::string never;
    };
    const Case cases[] = {
        {11,
         {"Receipt voucher - Cash", "سند قبض - نقداً"},
         {{"150.00", "One Hundred And Fifty"}, {"150.00"}},
         ""},
        {12,
         {"Receipt voucher - Cheque", "سند قبض - شيك"},
         {{"75.50", "CHK-889", "Seventy Five"}, {"75.50", "CHK-889"}},
         ""},
        {13,
         {"Receipt voucher - Credit card", "سند قبض - بطاقة ائتمان"},
         {{"20.00", "VISA", "************4242"}, {"20.00", "فيزا", "************4242"}},
         "4111"},
    };
    // Puts a whole card number in place of the masked one from the set-up, so the slip has to do
    // the masking. "4111 1111 1111 4242" must print as twelve stars and 4242, and the leading 4111
    // must not be there.
    conn().execute("UPDATE Vouchers SET Check_id = '4111 1111 1111 4242' WHERE Trans_id = 13");
    for (auto language : test::kBothLanguages) {
        const int l = language == test::Arabic ? 1 : 0;
        auto p = page(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.slip[l]);
            auto out = test::RunPrintout(*h, *p, [&] { return PrintCreditsAdvice(1, c.voucher); });
            ASSERT_TRUE(out.shown);
            EXPECT_TRUE(holds(out.text, c.slip[l])) << out.text;
            EXPECT_TRUE(holds(out.text, "بدر الصالح")) << out.text;
            for (const auto& part : c.holds[l]) {
                EXPECT_TRUE(holds(out.text, part)) << part << "\n" << out.text;
            }
            if (!c.never.empty()) {
                EXPECT_FALSE(holds(out.text, c.never)) << out.text;
            }
        }
    }
}

// Three ways to get no printout: a template that is missing, one that names an unknown column, and
// a user without the right. Each gives exactly one message, and RunPrintout also checks that no
// new PDF is left in the cache.
TEST_P(PrintoutsTest, RefusalsAndMissingTemplatesPrintNothing) {
    auto p = page(test::English);
    // Both language files are removed, so no file of this slip is left to load.
    std::filesystem::remove(test::ReportFolder(*p) / "406-2_e.xml");
    std::filesystem::remove(test::ReportFolder(*p) / "406-2.xml");
    auto missing = test::RunPrintout(*h, *p, [] { return PrintCreditsAdvice(1, 12); });
    EXPECT_FALSE(missing.shown);
    ASSERT_EQ(missing.messages.size(), 1u);
    // The message starts with a fixed line and then gives details; of those, only the template's
    // path is checked.
    EXPECT_EQ(missing.messages[0].rfind("Can't load report file.\n", 0), 0u);
    EXPECT_NE(missing.messages[0].find("files/Reports/406-2"), std::string::npos);

    // A broken field is found only when the rows are laid out: the same message, no PDF.
    writeTemplate(*p, "405", "{db.NoSuchColumn}");
    auto broken = test::RunPrintout(*h, *p, [] { return PrintRentalContract(1, 50); });
    EXPECT_FALSE(broken.shown);
    ASSERT_EQ(broken.messages.size(), 1u);
    EXPECT_EQ(broken.messages[0].rfind("Can't load report file.\n", 0), 0u);

    // Only the first flag is off. The new user is set before the pages below are made, and receipt
    // 11 would print without trouble for a user who has the right.
    h->user = test::TestUser{.rights = {{"Rep_Credits_advice", false, true, true, true}}};
    for (auto language : test::kBothLanguages) {
        auto refused = page(language);
        auto out = test::RunPrintout(*h, *refused, [] { return PrintCreditsAdvice(1, 11); });
        EXPECT_FALSE(out.shown);
        EXPECT_EQ(out.messages, std::vector<std::string>{test::PermissionRefusal(language)});
    }
}

// A number that matches no contract is not an error: the opener says shown, no message comes, and
// the page carries the notice for an empty result.
TEST_P(PrintoutsTest, AContractThatIsNotThereStillPrintsItsPage) {
    for (auto language : test::kBothLanguages) {
        const bool ar = language == test::Arabic;
        auto p = page(language);
        auto out = test::RunPrintout(*h, *p, [] { return PrintRentalContract(1, 999); });
        EXPECT_TRUE(out.shown);
        EXPECT_TRUE(out.messages.empty());
        EXPECT_TRUE(holds(out.text, ar ? "لا توجد سجلات" : "No rows")) << out.text;
    }
}

TEST_P(PrintoutsTest, ALongRemarkPrintsToItsEnd) {
    std::string remark;
    // Forty copies of a 53-character sentence make 2120 characters. The marker word stands only at
    // the end, so finding it shows that the remark was not cut off.
    for (int i = 0; i < 40; ++i) remark += "Scratch on the rear door, photographed at hand-over. ";
    // Names the branch too, since branch 2 also has a contract 50.
    conn().execute("UPDATE Contracts SET Remarks = ? WHERE Branch_id = 1 AND Contract_id = 50",
                   {remark + "ENDOFREMARK"});
    for (auto language : test::kBothLanguages) {
        auto p = page(language);
        auto out = test::RunPrintout(*h, *p, [] { return PrintRentalContract(1, 50); });
        ASSERT_TRUE(out.shown);
        EXPECT_TRUE(holds(out.text, "ENDOFREMARK")) << out.text;
        // The terms and signatures follow the remark, whole.
        EXPECT_TRUE(
            holds(out.text, language == test::Arabic ? "توقيع المستأجر" : "Hirer's signature"));
    }
}

// The condition is strictly less than the warning date. With 20240310, the car ending on 20240309
// is listed, and the ones ending on the 10th and the 11th are not.
TEST_P(PrintoutsTest, TheLicenceListStopsTheDayBeforeTheWarningDate) {
    for (auto [plate, end] :
         {std::pair{"EXP-1", 20240309}, {"EXP-2", 20240310}, {"EXP-3", 20240311}}) {
        vehicle(plate, 1, end);
    }
    auto p = page(test::English);
    // The template prints the stored number, not a formatted date, so the test can look for
    // 20240309 as it is.
    writeTemplate(*p, "417", "car {db.Vehicle_id} {db.License_date}");
    auto out = test::RunPrintout(
        *h, *p, [] { return PrintLicenseExpiryList(0, LicenseExpiryCondition(20240310)); });
    ASSERT_TRUE(out.shown);
    EXPECT_NE(out.text.find("car EXP-1 20240309"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("EXP-2"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("EXP-3"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("1234ABC"), std::string::npos) << out.text;
}

// The movements print as the list shows them: the caller's condition and order, each
// movement with the driver of its own branch, a movement without a driver too.
TEST_P(PrintoutsTest, CarMovementsPrintTheListsRowsWithTheirBranchsDriver) {
    // Both branches have a driver 4 under different names, so looking the driver up by number
    // alone would bring in Stranger.
    for (auto [branch, name] : {std::pair{1, "Saleh"}, {2, "Stranger"}}) {
        test::InsertModelRow(
            conn(), "Drivers",
            {{"Branch_id", branch}, {"Driver_id", 4}, {"Driver_name", std::string(name)}});
    }
    struct Movement {
        int branch, id, driver, out;
    };
    // Out dates do not follow the numbers: movements 1, 2 and 3 left on the 1st, the 5th and the
    // 3rd. Movement 2 has driver 0, for whom there is no row.
    for (const auto& m : {Movement{1, 1, 4, 20240301}, Movement{1, 2, 0, 20240305},
                          Movement{1, 3, 4, 20240303}, Movement{2, 1, 4, 20240302}}) {
        test::InsertModelRow(conn(), "Car_Movements_List",
                             {{"Branch_id", m.branch},
                              {"Trans_id", m.id},
                              {"Vehicle_id", std::string("1234ABC")},
                              {"Driver_id", m.driver},
                              {"Date_Out", m.out},
                              {"Out_km", 1000}});
    }
    auto p = page(test::English);
    // The semicolon closes each row, so neighbouring rows stay apart when the text is compared
    // without blanks.
    writeTemplate(*p, "429", "mv {db.Branch_id}/{db.Trans_id} [{db.Driver_name}] {db.MakerNameE};");
    auto out = test::RunPrintout(*h, *p, [] {
        return PrintCarMovements(core::Condition("Car_Movements_List.Branch_id = ?", {1}),
                                 "Car_Movements_List.Date_Out desc");
    });
    ASSERT_TRUE(out.shown) << testing::PrintToString(out.messages);
    // The latest out date comes first, giving 2, 3, 1. Movement 2 keeps its row with an empty
    // driver name, which an inner join to the drivers would have lost.
    EXPECT_TRUE(holds(out.text, "mv 1/2 [] Toyota; mv 1/3 [Saleh] Toyota; mv 1/1 [Saleh] Toyota;"))
        << out.text;
    EXPECT_FALSE(holds(out.text, "Stranger")) << out.text;
    EXPECT_FALSE(holds(out.text, "mv 2/")) << out.text;

    // The list's right prints it.
    h->user = test::TestUser{.rights = {{"Car_Movements_List", false, true, true, true}}};
    auto refused = page(test::Arabic);
    auto none = test::RunPrintout(*h, *refused, [] { return PrintCarMovements({}, {}); });
    EXPECT_FALSE(none.shown);
    EXPECT_EQ(none.messages, std::vector<std::string>{test::PermissionRefusal(test::Arabic)});
}

// Checks each kind of payment with its balance before the day, the day's movement and the balance
// after it. Cash begins at 150 and pays out 200, which leaves -50, printed as 0.00 on the credit
// side and 50.00 on the debit side.
TEST_P(PrintoutsTest, TheCashBookSplitsItsClosingBalances) {
    // On 2024-03-02 a cash debit advice of 200 outruns the 150 taken the day before.
    test::InsertModelRow(conn(), "Vouchers",
                         {{"Branch_id", 1},
                          {"Trans_type", 1},
                          {"Trans_id", 1},
                          {"Trans_Date", 20240302},
                          {"Cust_id", 7},
                          {"Contract_id", 50},
                          {"Debits", db::Money::fromInt(200)},
                          {"Credits", db::Money()},
                          {"Pay_mode", 0},
                          {"Remarks", std::string("Refund")}});
    auto p = page(test::English);
    writeTemplate(*p, "411",
                  "row {db.Trans_type}/{db.Trans_id} cash {CashPrevC}|{CashD}|{CashC}|"
                  "{CashCurrC}|{CashCurrD} cheques {ChecksPrevC}|{ChecksCurrC}|{ChecksCurrD}"
                  " total {CurrC}|{CurrD}");
    // The balances are the printed branch's, whichever branch the session is in.
    for (const std::int32_t session : {1, 2}) {
        SCOPED_TRACE(session);
        // Only the user's branch changes between the passes. The printout is asked for branch 1
        // both times, so the figures must stay the same.
        h->user->branch = session;
        auto out = test::RunPrintout(*h, *p, [] {
            return PrintCashBook(1, 20240302,
                                 core::Condition("Vouchers.Trans_Date = ?", {20240302}));
        });
        ASSERT_TRUE(out.shown);
        const std::string text = Squeezed(out.text);
        EXPECT_NE(text.find(Squeezed("row 1/1 cash 150.00|200.00|0.00|0.00|50.00")),
                  std::string::npos)
            << out.text;
        // No cheque moves on 2 March, so the 75.50 of receipt 12 is both the balance before and
        // the balance after.
        EXPECT_NE(text.find(Squeezed("cheques 75.50|75.50|0.00")), std::string::npos) << out.text;
        // 150 + 75.50 + 20 - 200
        EXPECT_NE(text.find(Squeezed("total 45.50|0.00")), std::string::npos) << out.text;
        // The receipts, type 0, are dated 1 March. They count in the opening balances but must not
        // appear as rows of the day. The text is already squeezed, so the search text has no blank
        // either.
        EXPECT_EQ(text.find("row0/"), std::string::npos) << out.text;
    }
}

// Goes through the remaining printouts with short templates of the test's own, one expected line
// each. Most of what is compared is not a plain column but a name, a total, an amount in words or
// a masked number that the printout works out.
TEST_P(PrintoutsTest, OtherSlipsAndListsPrintTheirRows) {
    // 80.0005 times 0.5 is 40.00025, exactly between two values of four decimals. Going to the
    // even digit gives 40.0002, where rounding halves up would give 40.0003. The cost itself
    // prints with two decimals as 80.00.
    test::InsertModelRow(conn(), "Repairs",
                         {{"Vehicle_id", std::string("1234ABC")},
                          {"Trans_id", 1},
                          {"Trans_Date", 20240305},
                          {"Item_id", 1},
                          {"Cost", db::Money::parseOrThrow("80.0005")},
                          {"Qty", db::Money::parseOrThrow("0.5")}});
    // Both vouchers get number 5 and differ by type, so the debit advice and the settlement opened
    // with the same number must each find their own. A card payment gets card type 2, which prints
    // as MASTER.
    const auto voucher = [this](int type, int pay, const char* debits, const char* card) {
        test::InsertModelRow(conn(), "Vouchers",
                             {{"Branch_id", 1},
                              {"Trans_type", type},
                              {"Trans_id", 5},
                              {"Trans_Date", 20240303},
                              {"Cust_id", 7},
                              {"Debits", db::Money::parseOrThrow(debits)},
                              {"Credits", db::Money()},
                              {"Pay_mode", pay},
                              {"Check_id", std::string(card)},
                              {"Card_type", pay == 2 ? 2 : 0}});
    };
    // Pay mode 2 leads to slip 407-3. The number is stored whole and has to print as twelve stars
    // and 1111.
    voucher(1, 2, "20", "5555 4444 3333 1111");  // a card refund
    voucher(2, 0, "150", "");                    // a settlement
    auto p = page(test::English);
    struct Case {
        const char* report;
        const char* body;
        std::function<bool()> opener;
        std::string expect;
    };
    const Case cases[] = {
        // The row's total is exact, its tie at the fourth decimal going to the even digit.
        {"413", "{db.VName_e} {db.ItemNameE} {db.Cost} {db.TotalCost|money:4}",
         [] { return PrintVehicleRepairs("1234ABC"); },
         "[1234ABC] Toyota - Corolla (2020) Change oil 80.00 40.0002"},
        {"404", "{db.Vehicle_id} {db.MakerNameE} {db.BranchNameE} {db.StatusNameE}",
         [] { return PrintVehicleList(0, core::Condition("Vehicles.Branch_id = ?", {1})); },
         "1234ABC Toyota Main Rented"},
        {"424", "{db.Trans_id} {db.VihicleNamee} {_Credit} {curr}",
         [] { return PrintContractCreditsAdvice(1, 11); },
         "11 [1234ABC] Toyota - Corolla (2020) One Hundred And Fifty ريال"},
        {"407-3", "refund {db.Trans_id} {_CardType} {db.Check_id} {_Debits}",
         [] { return PrintDebitsAdvice(1, 5); }, "refund 5 MASTER ************1111 Twenty"},
        {"408", "settlement {db.Trans_id} {_Words}", [] { return PrintSettlement(1, 5); },
         "settlement 5 One Hundred And Fifty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // Replaces the installed template just before the opener runs, so the report number in the
        // case must be the one the opener prints with.
        writeTemplate(*p, c.report, c.body);
        auto out = test::RunPrintout(*h, *p, c.opener);
        ASSERT_TRUE(out.shown);
        // Compared without blanks, so a line that wraps in the PDF still matches.
        EXPECT_TRUE(holds(out.text, c.expect)) << out.text;
    }
}

}  // namespace

// The TEST_P bodies of this fixture run only through this instantiation; the plain TEST cases
// above need no database and run once.
VELMORA_ON_BOTH_ENGINES(PrintoutsTest);

}  // namespace velmora::reports
