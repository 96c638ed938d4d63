// The contract screen as the user meets it: its opener's refusals, a new contract worked out
// as it is typed and saved, a refusal that keeps the form open, a contract shown without
// being written, the locks of a contract with vouchers or checked in, and the list's Add and
// Edit.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "core/Calendar.h"
#include "core/MainModule.h"
#include "core/Vouchers.h"
#include "library/R27_Dates.h"
#include "masterdata/SelectCustomer.h"
#include "masterdata/VehicleSelect.h"
#include "platform/http/headless_driver.h"
#include "rental/ContractEdit.h"
#include "rental/ContractList.h"
#include "rental/ContractRules.h"
#include "reports/printout_run.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/pictures.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::rental {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;
using db::Money;

// These constants are the form names the driver needs with each component name. The two pickers
// supply theirs from their own classes, while the contract form and the general search are written
// out here and must match the names those forms open under.
constexpr const char* kForm = "ContractEdit";
constexpr const char* kVehicles = masterdata::TVehicle_SelecTUniForm::kFormName;
constexpr const char* kCustomers = masterdata::TCustSelecTUniForm::kFormName;
constexpr const char* kSearch = "GeneralSearch";

// Branch 1 rents car 1234ABC (available, 5000 km, day 100 / repair 80, month 2000 / 1500,
// year 20000 / 15000, extra km 1.5 / 1.25); 5678XYZ is rented. Badr (7, 30 years, of a
// company giving 10 %) and Young (8, 20 years) are its customers. Contract 50 of Badr was
// handed over on 2024-03-01 for two days with a return date typed by hand (2024-03-05);
// 60 is checked in; 70 has a live receipt. Branch 3 is closed.
class ContractEditScreenTest : public test::ScreenTest {
  public:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or a fatal failure inside the base SetUp leaves just that function, so control
        // comes back here. Without this check the inserts below would run on a setup that has not
        // succeeded.
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e, Is_active) VALUES "
            "(1, 'الرئيسي', 'Main', 1), (2, 'جدة', 'Jeddah', 1), (3, 'مغلق', 'Closed', 0)");
        conn().execute(
            "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota')");
        conn().execute(
            "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
            "(1, 1, 'كورولا', 'Corolla')");
        // Only the first pair names its type, and the braced one after it takes the same type.
        // Both cars have the same rates and differ in plate and status, where 0 is free and 1 is
        // rented.
        for (auto [plate, status] : {std::pair{"1234ABC", 0}, {"5678XYZ", 1}}) {
            test::InsertModelRow(conn(), "Vehicles",
                                 {{"Vehicle_id", std::string(plate)},
                                  {"Branch_id", 1},
                                  {"Maker_id", 1},
                                  {"Model_id", 1},
                                  {"Year_id", 2020},
                                  {"Status_id", status},
                                  {"Current_km", 5000},
                                  {"Normal_rent", 100},
                                  {"Repair_Rent", 80},
                                  {"Month_Normal_rent", 2000},
                                  {"Month_Repair_Rent", 1500},
                                  {"Year_Normal_rent", 20000},
                                  {"Year_Repair_Rent", 15000},
                                  {"ExtraKM_Normal_rent", Money::parse("1.5").value()},
                                  {"ExtraKM_Repair_rent", Money::parse("1.25").value()}});
        }
        conn().execute(
            "INSERT INTO Company (Company_id, Name_a, Name_e, MaxDisc_Ratio) VALUES "
            "(1, 'شركة', 'Firm', 10)");
        // Each customer serves one rule. Badr's company 1 has the 10 % ratio inserted above, while
        // Young at 20 is under the age limit and has company 0, for which no row exists.
        for (auto [cust, name, age, company] :
             {std::tuple{7, "Badr", 30, 1}, {8, "Young", 20, 0}}) {
            test::InsertModelRow(conn(), "Customers",
                                 {{"Branch_id", 1},
                                  {"Cust_id", cust},
                                  {"Cust_name", std::string(name)},
                                  {"Age", age},
                                  {"Is_active", 1},
                                  {"Company_id", company},
                                  {"License_Exp_date", 20991231}});
        }
        // Of the three drivers just Driver One passes both filters, branch 1 and active. Retired
        // fails on the flag and Elsewhere on the branch, so a search that forgot either condition
        // would list two rows.
        for (auto [branch, id, name, active] :
             {std::tuple{1, 1, "Driver One", 1}, {1, 2, "Retired", 0}, {2, 3, "Elsewhere", 1}}) {
            test::InsertModelRow(conn(), "Drivers",
                                 {{"Branch_id", branch},
                                  {"Driver_id", id},
                                  {"Driver_name", std::string(name)},
                                  {"Is_active", active}});
        }
        // Contract 50 runs two days from 2024-03-01, which would work out as 2024-03-03. The
        // stored 2024-03-05 differs on purpose, so a test can tell a date kept as stored from one
        // derived again.
        contract(50, "old");
        contract(60, "", true);
        contract(70, "");
        // The receipt goes through core::WriteReceipt instead of a plain insert, so contract 70 is
        // locked by the kind of voucher the program itself writes. It is the one voucher of the
        // fixture, and the print test relies on that when it takes the highest Trans_id.
        core::Voucher paid;
        paid.Branch_id = 1;
        paid.Trans_Date = 20240302;
        paid.Cust_id = 7;
        paid.Contract_id = 70;
        paid.Credits = Money::fromInt(20);
        core::WriteReceipt(conn(), paid);
        // The harness is made after the rows are in place and is given the database of the
        // fixture. Tests replace h->user before they open a page, because the rights are looked at
        // when the form opens and again on edits.
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness goes before the base class tears down the database it was given. After a
        // skipped SetUp the pointer is still null, and reset() on a null unique_ptr does nothing.
        h.reset();
        ScreenTest::TearDown();
    }
    // Writes the row directly, past the form and its rules, so a test can set up states such as a
    // checked-in contract. Each one belongs to Badr and car 1234ABC in branch 1, with 2 periods at
    // 100. checkedIn sets Arrival_date and Check_in together. TotalCost and Trans_id are left out,
    // so what the form shows for the total is worked out.
    void contract(int id, const std::string& remarks, bool checkedIn = false) {
        test::InsertModelRow(conn(), "Contracts",
                             {{"Branch_id", 1},
                              {"Contract_id", id},
                              {"Cust_id", 7},
                              {"Vehicle_id", std::string("1234ABC")},
                              {"Out_date", 20240301},
                              {"Out_Time", 900},
                              {"Rate_id", 0},
                              {"Freq", 2},
                              {"Rate", 100},
                              {"Km_Allow", 300},
                              {"Km_Cost", 1},
                              {"Out_Km", 4000},
                              {"In_date", 20240305},
                              {"Remarks", remarks},
                              {"Arrival_date", checkedIn ? 20240303 : 0},
                              {"Check_in", checkedIn ? 1 : 0}});
    }
    std::int64_t scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }

    // Contract 0 asks for a new contract, another number for an existing one. Messages shown
    // during opening come back from Run and are handed over through said, not left for
    // TakeMessageTexts. The page is returned even when the opener refused, so a caller that
    // expects a form has to check HasForm.
    std::unique_ptr<Page> open(test::Language language, std::int64_t contract,
                               std::vector<std::string>* said = nullptr) {
        auto page = h->Page(language);
        auto shown = h->Run(*page, [contract] { EditContract(contract); });
        if (said) *said = shown;
        return page;
    }
    // Looks the form up in the session at each call, so no test holds a reference to a form that
    // has closed. Throwing when it is missing fails the test with a readable message instead of
    // dereferencing null.
    static TContractEdit& form(Page& page) {
        auto* f = page.CurrentSession().FindForm<TContractEdit>();
        if (!f) throw std::logic_error("the contract form is not open");
        return *f;
    }
    // Reads the form's own record, not the table, so tests see values that are typed but not yet
    // saved. What was really stored is checked with a query or a snapshot.
    static library::TField& field(Page& page, const char* name) {
        return form(page).db1->FieldByName(name);
    }
    // NULL reads as 0 here, and as a zero amount in money(). A test that must tell NULL from zero
    // asks the field for IsNull itself.
    static std::int64_t number(Page& page, const char* name) {
        auto& f = field(page, name);
        return f.IsNull() ? 0 : f.AsInteger();
    }
    static Money money(Page& page, const char* name) {
        auto& f = field(page, name);
        return f.IsNull() ? Money() : f.AsMoney();
    }
    // Typing and the change event are two separate calls to the driver. The calculations under
    // test hang on the change, so an edit that was typed without firing it would leave the
    // dependent fields as they were.
    static void enter(Page& page, const std::string& edit, const std::string& text) {
        page.Type(kForm, edit, text);
        page.Fire(kForm, edit, "change");
    }
    static void choose(Page& page, const std::string& combo, int index) {
        page.Select(kForm, combo, index);
        page.Fire(kForm, combo, "change");
    }
    static bool enabled(Page& page, const std::string& component) {
        return page.Props(kForm, component)["enabled"].get<bool>();
    }
    // A component that sends no readOnly property counts as writable, so the absence of the key is
    // an answer and not an error. enabled() has no such default and fits components that report
    // the property.
    static bool readOnly(Page& page, const std::string& edit) {
        const auto props = page.Props(kForm, edit);
        return props.contains("readOnly") && props["readOnly"].get<bool>();
    }
    // The default runs the other way here: a component without a visible property counts as shown,
    // and hidden ones have to say so.
    static bool visible(Page& page, const std::string& component) {
        const auto props = page.Props(kForm, component);
        return !props.contains("visible") || props["visible"].get<bool>();
    }
    // Searches by the first four characters, "1234" for 1234ABC, which is enough because the two
    // plates of the fixture differ there; row 0 is then the wanted car. An ASSERT in this helper
    // leaves the helper alone, and the calling test carries on.
    static void pickVehicle(Page& page, const std::string& plate) {
        page.Click(kForm, "bnSearch");
        ASSERT_TRUE(page.HasForm(kVehicles));
        page.Type(kVehicles, "edtPlateNo", plate.substr(0, 4));
        page.Click(kVehicles, "btnFind");
        page.Put(kVehicles, "dbgVehicles", 0);
        page.Fire(kVehicles, "dbgVehicles", "change");
        page.Click(kVehicles, "btnOk");
        ASSERT_FALSE(page.HasForm(kVehicles));
    }
    // Follows the same steps as pickVehicle but does not check afterwards that the picker has
    // closed. The choice may be turned down, as with Young, so the caller looks at the messages
    // and at Cust_id.
    static void pickCustomer(Page& page, const std::string& name) {
        page.Click(kForm, "btn_Cust_ID");
        ASSERT_TRUE(page.HasForm(kCustomers));
        page.Type(kCustomers, "edtCust_name", name);
        page.Click(kCustomers, "btnFind");
        page.Put(kCustomers, "dbgCustomers", 0);
        page.Fire(kCustomers, "dbgCustomers", "change");
        page.Click(kCustomers, "btnSelect");
    }

    std::unique_ptr<ModuleHarness> h;
};

void typeNewContract(Page& page);

// Each case takes away one condition and leaves the other user settings at their defaults, so the
// message can be traced to that condition. A refusal has to show exactly one message and leave no
// form open.
TEST_P(ContractEditScreenTest, TheOpenerRefusesWithoutBranchRightOrActiveBranch) {
    struct Case {
        const char* what;
        test::TestUser user;
        const char* english;
        const char* arabic;
    };
    // The case without the right has null texts, which tells the loop to expect the shared
    // permission message instead of a text of this form.
    const std::vector<Case> cases = {
        {"no branch",
         {.branch = 0},
         "Current branch must be specified first.",
         "يجب تحديد الفرع الحالي أولاً."},
        {"no right", {.rights = {{"Contract_Edit", false}}}, nullptr, nullptr},
        {"closed branch",
         {.branch = 3},
         "Dealing with current branch is prohibited.",
         "التعامل مع الفرع الحالي غير متاح."},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " ar" : " en"));
            h->user = c.user;
            std::vector<std::string> said;
            auto page = open(language, 0, &said);
            EXPECT_FALSE(page->HasForm(kForm));
            const std::string expected = c.english == nullptr ? test::PermissionRefusal(language)
                                         : language == test::Arabic ? c.arabic
                                                                    : c.english;
            EXPECT_EQ(said, std::vector<std::string>{expected});
        }
    }
}

// Opening a new contract writes nothing: its number is the branch's next, shown only.
TEST_P(ContractEditScreenTest, ANewContractOpensWithItsDefaults) {
    // The snapshot is compared while the form is still open, which shows that the number on screen
    // has not been reserved by writing a row.
    const auto before = h->Snapshot();
    auto page = open(test::English, 0);
    ASSERT_TRUE(page->HasForm(kForm));
    const std::int32_t today = core::TodayIntDate();
    EXPECT_EQ(form(*page).db1->State(), library::dsInsert);
    // The highest contract number of branch 1 in the fixture is 70, hence 71.
    EXPECT_EQ(number(*page, "Contract_id"), 71);
    EXPECT_EQ(number(*page, "Out_date"), today);
    EXPECT_EQ(number(*page, "Out_dateH"), library::ConvertIntDate(today));
    // Rate 0 means days, so one period gives tomorrow. The Hijri date and this one are computed
    // with the program's own functions because today's date changes from run to run.
    EXPECT_EQ(number(*page, "In_date"), *PlannedReturnDate(today, 0, 1));
    EXPECT_EQ(number(*page, "Freq"), 1);
    EXPECT_EQ(number(*page, "Rate_id"), 0);
    EXPECT_EQ(number(*page, "Out_user"), 1);
    // The hour of the run is unknown, so the test compares the two times with each other instead
    // of with a fixed value.
    EXPECT_EQ(number(*page, "Out_Time"), number(*page, "In_time"));
    EXPECT_EQ(page->Text(kForm, "lblFreq"), "Days");
    // The grids of a contract not yet written stay closed.
    EXPECT_FALSE(form(*page).FindDataSet("dbrentExtention1") &&
                 form(*page).FindDataSet("dbrentExtention1")->Active());
    EXPECT_EQ(h->Snapshot(), before);
    // Cancelling a new contract closes the form.
    page->Click(kForm, "btnCancel_db1");
    EXPECT_FALSE(page->HasForm(kForm));
}

// Showing a contract writes nothing and derives nothing: its typed return date and its
// remarks stay as stored, though the vehicle has a later contract.
TEST_P(ContractEditScreenTest, ViewingAContractWritesNothing) {
    // Contract 80 is newer on the same car and has another remark. If merely showing contract 50
    // ran the steps of picking a vehicle, its remark would turn from "old" into "latest".
    contract(80, "latest");
    conn().execute(
        "INSERT INTO Extend_rent (Branch_id, Contract_id, Trans_id, Trans_Date, Freq, Rate) "
        "VALUES (1, 50, 1, 20240303, 1, 100), (2, 50, 1, 20240303, 1, 100)");
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const auto before = h->Snapshot();
        auto page = open(language, 50);
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(form(*page).db1->State(), library::dsBrowse);
        EXPECT_EQ(number(*page, "In_date"), 20240305);
        EXPECT_EQ(field(*page, "Remarks").AsString(), "old");
        EXPECT_EQ(page->Text(kForm, "xLastContractID"), "80");
        EXPECT_EQ(page->Text(kForm, "XCustName1"), "Badr");
        EXPECT_EQ(page->Text(kForm, "XVehicles").empty(), false);
        // Two days at 100 give 200, worked out for display since the fixture stores no total. The
        // extension of one more day at 100 is not part of it.
        EXPECT_EQ(money(*page, "TotalCost"), Money::fromInt(200));
        EXPECT_EQ(form(*page).Rates().Normal_rent, Money::fromInt(100));
        // The extensions of this contract, not of the same number in another branch.
        EXPECT_EQ(form(*page).FindDataSet("dbrentExtention1")->RecordCount(), 1);
        EXPECT_EQ(form(*page).FindDataSet("dbR_ch1")->RecordCount(), 0);
        page->Click(kForm, "btnClose");
        EXPECT_FALSE(page->HasForm(kForm));
        // Compared after closing, so a write made on the way out would be caught as well as one
        // made on opening.
        EXPECT_EQ(h->Snapshot(), before);
    }
}

// What the user changes brings its consequences along, and only then.
TEST_P(ContractEditScreenTest, AContractIsWorkedOutAsItIsTyped) {
    auto page = open(test::English, 0);
    ASSERT_TRUE(page->HasForm(kForm));
    enter(*page, "xRemarks", "");
    // Contract 80 is written while the form is already open, so it can be found below only if the
    // lookup happens when the car is picked. The remark was emptied just before, which leaves the
    // car's last contract as the source of the text.
    contract(80, "scratch on the door");
    pickVehicle(*page, "1234ABC");
    EXPECT_EQ(field(*page, "Vehicle_id").AsString(), "1234ABC");
    // The reading comes from the vehicle's 5000 km, not from the 4000 km stored in its contracts.
    // The new form stands on days and customer type 0, which selects 100 from the day rates and
    // 1.5 for the extra kilometre.
    EXPECT_EQ(number(*page, "Out_Km"), 5000);
    EXPECT_EQ(money(*page, "Rate"), Money::fromInt(100));
    EXPECT_EQ(money(*page, "Km_Cost"), Money::parse("1.5").value());
    // The vehicle's latest contract and its remarks come with the vehicle.
    EXPECT_EQ(page->Text(kForm, "xLastContractID"), "80");
    EXPECT_EQ(field(*page, "Remarks").AsString(), "scratch on the door");

    // The planned return follows the hand-over date, the period and the periods.
    struct Case {
        std::string outDate;
        int rateId;
        std::string freq;
        std::int32_t inDate;
        Money rate;
        const char* caption;
    };
    // The dates sit at month ends. Three months after 31 January would be 31 April, so the result
    // falls back to 30 April; three days give 3 February; a year after 29 February 2024 gives 28
    // February 2025. All cases run on one form, so going from months to days also shows that
    // nothing of the earlier period lingers.
    for (const auto& c : std::vector<Case>{
             {"31-1-2024", 1, "3", 20240430, Money::fromInt(2000), "Months"},
             {"31-1-2024", 0, "3", 20240203, Money::fromInt(100), "Days"},
             {"29-2-2024", 2, "1", 20250228, Money::fromInt(20000), "Years"},
         }) {
        SCOPED_TRACE(c.outDate + " " + std::to_string(c.rateId));
        enter(*page, "btn_Out_date_", c.outDate);
        choose(*page, "cmbRate_id", c.rateId);
        enter(*page, "xFreq", c.freq);
        // Checked after all three entries are made. In between, the form holds a mix of the new
        // date and the old period, for which the cases give no expected result.
        EXPECT_EQ(number(*page, "In_date"), c.inDate);
        EXPECT_EQ(number(*page, "In_dateH"), library::ConvertIntDate(c.inDate));
        EXPECT_EQ(money(*page, "Rate"), c.rate);
        EXPECT_EQ(page->Text(kForm, "lblFreq"), c.caption);
    }

    // The customer type chooses among the vehicle's rates; type 2 discounts everything.
    choose(*page, "cmbCust_type", 1);
    // The last case left the form on years, so type 1 takes the yearly repair rate of 15000 and,
    // with it, the repair price of 1.25 for the extra kilometre.
    EXPECT_EQ(money(*page, "Rate"), Money::fromInt(15000));
    EXPECT_EQ(money(*page, "Km_Cost"), Money::parse("1.25").value());
    choose(*page, "cmbCust_type", 2);
    // Type 2 goes back to the normal yearly rate and makes the contract free through the discount:
    // 100 percent, with an amount equal to the whole total. The rate itself stays visible at
    // 20000.
    EXPECT_EQ(money(*page, "Rate"), Money::fromInt(20000));
    EXPECT_EQ(money(*page, "Disc_1"), Money::fromInt(100));
    EXPECT_EQ(money(*page, "Disc_2"), money(*page, "TotalCost"));
    choose(*page, "cmbCust_type", 0);

    // Each discount's percentage and amount follow each other, exact to four decimals.
    choose(*page, "cmbRate_id", 0);
    enter(*page, "xFreq", "3");
    // Back on days, 3 periods at 100 make a round total of 300, on which the discount figures
    // below are based.
    EXPECT_EQ(money(*page, "TotalCost"), Money::fromInt(300));
    for (auto [percent, amount] :
         {std::pair{"Disc_1", "Disc_2"}, std::pair{"Closed_Disc_1", "Closed_Disc_2"}}) {
        SCOPED_TRACE(percent);
        // An amount of 100 out of 300 is 33.3333 percent, kept to four places. The percentage is
        // typed second and gives 10 % of 300 = 30. This order matters, because both discounts must
        // stand at 10 percent for the sums that follow.
        enter(*page, std::string("x") + amount, "100");
        EXPECT_EQ(money(*page, percent), Money::parse("33.3333").value());
        enter(*page, std::string("x") + percent, "10");
        EXPECT_EQ(money(*page, amount), Money::fromInt(30));
    }
    enter(*page, "xPaid", "50");
    // Both discounts are taken from the same 300, not one from the remainder of the other, and the
    // 50 paid comes off last: 190.
    EXPECT_EQ(money(*page, "NetCost"), Money::fromInt(300 - 30 - 30 - 50));
    // A percentage keeps its word when the total changes.
    enter(*page, "xDriver_cost", "100");
    // The driver cost is added once, not per day, so the total becomes 400 and each 10 percent
    // becomes 40. The amounts move because the percentage was the figure typed last.
    EXPECT_EQ(money(*page, "Disc_2"), Money::fromInt(40));
    EXPECT_EQ(money(*page, "Closed_Disc_2"), Money::fromInt(40));
    enter(*page, "xDriver_cost", "0");
    enter(*page, "xRate", "0");
    enter(*page, "xDisc_2", "5");
    // With rate and driver cost at 0 the total is 0, and 5 is no percentage of nothing. The form
    // answers by setting both figures to zero, so no division by the total takes place and no
    // discount exceeds it.
    EXPECT_EQ(money(*page, "Disc_1"), Money());
    EXPECT_EQ(money(*page, "Disc_2"), Money());

    // A hand-over date picked in the Hijri calendar fills both and moves the return.
    const std::int32_t hijri = library::ConvertIntDate(20240301);
    page->Click(kForm, "btn_Out_dateH");
    ASSERT_TRUE(page->HasForm("TUniFormCalendar"));
    // Dates are whole numbers in year, month, day order, so the remainder by 100 is the day, the
    // next two digits are the month and the rest is the year. The calendar has one edit for each,
    // and each needs its own change event.
    for (auto [edit, value] : {std::pair{"edDay", hijri % 100},
                               {"edMonth", hijri / 100 % 100},
                               {"edYear", hijri / 10000}}) {
        page->Type("TUniFormCalendar", edit, std::to_string(value));
        page->Fire("TUniFormCalendar", edit, "change");
    }
    page->Click("TUniFormCalendar", "btnOK");
    // The Hijri entry comes back as the Gregorian day it was converted from. The period is still 3
    // days, so the return moves to 4 March.
    EXPECT_EQ(number(*page, "Out_date"), 20240301);
    EXPECT_EQ(number(*page, "Out_dateH"), hijri);
    EXPECT_EQ(number(*page, "In_date"), 20240304);

    // The hand-over time is the planned return's time too.
    enter(*page, "xOut_Time", "14:30");
    // Times are stored as hour times 100 plus minutes, so 14:30 becomes 1430.
    EXPECT_EQ(number(*page, "In_time"), 1430);
}

// A contract shown and then changed: only the user's change derives the return date.
TEST_P(ContractEditScreenTest, TheReturnDateIsDerivedOnlyWhenTheUserChangesThePeriod) {
    auto page = open(test::English, 50);
    // Changing the remark puts the record into editing, yet the hand-typed 5 March must survive
    // because the remark has no bearing on the period.
    enter(*page, "xRemarks", "note");
    EXPECT_EQ(number(*page, "In_date"), 20240305);
    // Three days from 1 March give 4 March, which now replaces the typed date. Changing the period
    // is what gives up the value entered by hand.
    enter(*page, "xFreq", "3");
    EXPECT_EQ(number(*page, "In_date"), 20240304);
}

// Both picks happen on one form, so the test also shows that a refused customer leaves nothing
// behind that would disturb the next choice.
TEST_P(ContractEditScreenTest, ACustomerIsTakenWhenOldEnoughWithHisCompanysDiscount) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = open(language, 0);
        pickCustomer(*page, "Young");
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{language == test::Arabic
                                               ? "سن العميل اقل من 21 سنة لا يجوزالتأجير له "
                                               : "Customer Age less than 21 years old"});
        // The refusal must clear or never set both the number and the shown name, or the screen
        // would name a customer the record does not hold.
        EXPECT_EQ(number(*page, "Cust_id"), 0);
        EXPECT_EQ(page->Text(kForm, "XCustName1"), "");
        pickCustomer(*page, "Badr");
        // TakeMessageTexts empties the list as it reads it, so the message about Young no longer
        // counts here.
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(number(*page, "Cust_id"), 7);
        EXPECT_EQ(page->Text(kForm, "XCustName1"), "Badr");
        // The 10 is the MaxDisc_Ratio of Badr's company, entered as a percentage. No total exists
        // yet, and the amount follows once the vehicle and period give one.
        EXPECT_EQ(money(*page, "Disc_1"), Money::fromInt(10));
    }
}

// Only the branch's active drivers are offered; the one chosen is written and named.
TEST_P(ContractEditScreenTest, DriversAreTheBranchsActiveOnes) {
    auto page = open(test::English, 0);
    page->Click(kForm, "btn_Driver_2");
    ASSERT_TRUE(page->HasForm(kSearch));
    // One row out of three drivers in the table: the inactive one and the one of branch 2 are left
    // out before the user can choose. Row 0 is therefore Driver One without any search text.
    ASSERT_EQ(page->Props(kSearch, "GValueList")["rowCount"], 1);
    page->Select(kSearch, "GValueList", 0);
    page->Click(kSearch, "btnOK");
    EXPECT_EQ(number(*page, "Driver_2"), 1);
    EXPECT_EQ(page->Text(kForm, "XDriver2"), "Driver One");
}

// Live vouchers close the parties, vehicle and money; a checked-in contract is read-only and
// shows it on every entry.
TEST_P(ContractEditScreenTest, VouchersAndTheCheckInCloseTheContract) {
    struct Case {
        std::int64_t contract;
        bool moneyOpen;
        bool panelsOpen;
    };
    // The three contracts are the three degrees of closing. 50 is fully open; 70 has a receipt,
    // which locks the entries and buttons but leaves the panels enabled; 60 is checked in, which
    // locks the entries, disables the panels and shows the closed markers as well.
    for (const auto& c : {Case{50, true, true}, Case{70, false, true}, Case{60, false, false}}) {
        SCOPED_TRACE(c.contract);
        auto page = open(test::English, c.contract);
        ASSERT_TRUE(page->HasForm(kForm));
        for (const char* edit : {"xRate", "xFreq", "xPaid", "xDisc_1", "xRemarks"}) {
            EXPECT_EQ(readOnly(*page, edit), !c.moneyOpen) << edit;
        }
        for (const char* button : {"bnSearch", "btn_Cust_ID", "btnNew", "cmbRate_id"}) {
            EXPECT_EQ(enabled(*page, button), c.moneyOpen) << button;
        }
        EXPECT_EQ(enabled(*page, "Panel1"), c.panelsOpen);
        EXPECT_EQ(enabled(*page, "Panel2"), c.panelsOpen);
        EXPECT_EQ(visible(*page, "pnlClosed"), !c.panelsOpen);
        EXPECT_EQ(visible(*page, "P3"), !c.panelsOpen);
    }
    // A value sent anyway for a closed edit is refused, and nothing changes.
    auto page = open(test::English, 70);
    const auto before = h->Snapshot();
    // Typed and fired in two steps instead of through enter(), because the status of the answer is
    // what is examined. The lock has to hold on the server, since a page can send a value for an
    // edit it shows as read-only.
    page->Type(kForm, "xRate", "1");
    EXPECT_NE(page->Fire(kForm, "xRate", "change").status, 200);
    EXPECT_EQ(money(*page, "Rate"), Money::fromInt(100));
    EXPECT_EQ(h->Snapshot(), before);
}

// A new contract typed as the user does: customer and vehicle picked, a week of days, a
// down payment. The save numbers it, rents the vehicle and writes the down payment.
void typeNewContract(Page& page) {
    // A free function can call these helpers because they are static and public. The entries make
    // a contract that can be saved: 7 days at 100 give 700, 1 March plus 7 days gives 8 March, and
    // the kilometre allowance is set because a save with 0 is refused.
    ContractEditScreenTest::pickCustomer(page, "Badr");
    ContractEditScreenTest::pickVehicle(page, "1234ABC");
    ContractEditScreenTest::enter(page, "btn_Out_date_", "1-3-2024");
    ContractEditScreenTest::enter(page, "xFreq", "7");
    ContractEditScreenTest::enter(page, "xKm_Allow", "300");
    ContractEditScreenTest::enter(page, "xPaid", "500");
}

TEST_P(ContractEditScreenTest, ANewContractIsSavedWithItsDownPayment) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = open(language, 0);
        ASSERT_TRUE(page->HasForm(kForm));
        typeNewContract(*page);
        EXPECT_EQ(money(*page, "Disc_2"), Money::fromInt(70));  // the company's 10 %
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        ASSERT_TRUE(page->HasForm(kForm));
        EXPECT_EQ(form(*page).db1->State(), library::dsBrowse);
        EXPECT_TRUE(form(*page).Saved);
        // The local variable has the same name as the helper and hides it from its own initializer
        // onwards, hence this-> here and further down.
        const std::int64_t number = this->number(*page, "Contract_id");
        const auto row = conn()
                             .query(
                                 "SELECT Cust_id, Vehicle_id, Freq, Rate, In_date, Trans_id, "
                                 "Debits, Out_user FROM Contracts WHERE Branch_id = 1 AND "
                                 "Contract_id = ?",
                                 {static_cast<long long>(number)})
                             .rows;
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0][0].asInt(), 7);
        EXPECT_EQ(row[0][1].asText(), "1234ABC");
        EXPECT_EQ(row[0][2].asInt(), 7);
        EXPECT_EQ(row[0][3].asMoney(), Money::fromInt(100));
        EXPECT_EQ(row[0][4].asInt(), 20240308);
        // Debits is the full 7 times 100. Neither the discount of 70 nor the 500 already paid is
        // taken off it; the payment is kept as a voucher of its own.
        EXPECT_EQ(row[0][6].asMoney(), Money::fromInt(700));
        EXPECT_EQ(row[0][7].asInt(), 1);
        const auto voucher =
            conn()
                .query(
                    "SELECT Trans_type, Credits, Pay_mode, Cust_id FROM Vouchers WHERE "
                    "Branch_id = 1 AND Contract_id = ?",
                    {static_cast<long long>(number)})
                .rows;
        // Exactly one voucher for the contract, a receipt over the 500 typed in xPaid and booked
        // to the same customer.
        ASSERT_EQ(voucher.size(), 1u);
        EXPECT_EQ(voucher[0][0].asInt(), 0);
        EXPECT_EQ(voucher[0][1].asMoney(), Money::fromInt(500));
        EXPECT_EQ(voucher[0][3].asInt(), 7);
        // The contract keeps a voucher number in Trans_id, and the open form has it as well
        // without being opened again. The button that prints the down payment depends on this
        // link.
        EXPECT_GT(row[0][5].asInt(), 0);
        EXPECT_EQ(this->number(*page, "Trans_id"), row[0][5].asInt());
        EXPECT_EQ(scalar("SELECT Status_id FROM Vehicles WHERE Vehicle_id = '1234ABC'"), 1);
        // The form shows what was stored; the down payment now closes the money.
        EXPECT_EQ(money(*page, "Debits"), Money::fromInt(700));
        // The locks are worked out again after the save, so the form now behaves like one opened
        // on a contract with a receipt. The extension grid, closed while the contract was
        // unwritten, is open too.
        EXPECT_TRUE(readOnly(*page, "xRate"));
        EXPECT_FALSE(enabled(*page, "bnSearch"));
        EXPECT_TRUE(form(*page).FindDataSet("dbrentExtention1")->Active());

        // Saved again with a new remark: still one down payment.
        enter(*page, "xRemarks", "second save");
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM Vouchers WHERE Branch_id = 1 AND Contract_id = " +
                         std::to_string(number)),
                  1);
        // Back to the fixture for the other language.
        conn().execute("DELETE FROM Vouchers WHERE Contract_id = " + std::to_string(number));
        conn().execute("DELETE FROM Contracts WHERE Contract_id = " + std::to_string(number));
        // Left at status 1, the car would make the save in the second language fail as not
        // available for rent.
        conn().execute("UPDATE Vehicles SET Status_id = 0 WHERE Vehicle_id = '1234ABC'");
    }
}

// A refused save keeps the form open on what the user typed, says why and writes nothing.
TEST_P(ContractEditScreenTest, ARefusedSaveKeepsTheFormAsTyped) {
    struct Case {
        const char* what;
        std::function<void(Page&)> change;
        const char* english;
        const char* arabic;
    };
    // Each change spoils one thing in a contract that could otherwise be saved, and one message is
    // expected in return. The last case also shows that a rented car can be picked, and that the
    // save is what turns the contract down.
    const std::vector<Case> cases = {
        {"no allowance", [](Page& p) { enter(p, "xKm_Allow", "0"); },
         "Please enter all mandatory fields.", "من فضلك أدخل جميع البيانات الأساسية."},
        {"driver cost without driver", [](Page& p) { enter(p, "xDriver_cost", "50"); },
         "Extra driver cost without extra driver specified.",
         "تم إضافة تكلفة السائق ولايوجد سائق إضافي."},
        {"rented vehicle", [](Page& p) { pickVehicle(p, "5678XYZ"); },
         "The specified vehicle is not available for rent.",
         "السيارة المحددة غير متاحة للتأجير حالياً."},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " ar" : " en"));
            auto page = open(language, 0);
            typeNewContract(*page);
            c.change(*page);
            // Taken after the typing, so the comparison covers just the save.
            const auto before = h->Snapshot();
            page->Click(kForm, "btnSave_db1");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{language == test::Arabic ? c.arabic : c.english});
            ASSERT_TRUE(page->HasForm(kForm));
            // The record is still an insert with its entries in place, so the user can correct the
            // one value and save again.
            EXPECT_EQ(form(*page).db1->State(), library::dsInsert);
            EXPECT_EQ(number(*page, "Cust_id"), 7);
            EXPECT_EQ(money(*page, "Paid"), Money::fromInt(500));
            EXPECT_FALSE(form(*page).Saved);
            EXPECT_EQ(h->Snapshot(), before);
        }
    }
    // A deleted contract is shown but not saved.
    conn().execute("UPDATE Contracts SET Deleted = 1 WHERE Contract_id = 50");
    // The mark has to be set before opening, so the form loads the contract as deleted. The edit
    // raises no message of its own: the single one expected comes with the refusal to change the
    // contract.
    auto page = open(test::English, 50);
    enter(*page, "xRemarks", "changed");
    const auto before = h->Snapshot();
    page->Click(kForm, "btnSave_db1");
    EXPECT_EQ(page->TakeMessageTexts(),
              std::vector<std::string>{"This contract is deleted and cannot change it."});
    EXPECT_EQ(h->Snapshot(), before);
}

TEST_P(ContractEditScreenTest, AddAndEditRightsAreCheckedOnTheServer) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        // The first flag lets the user open the form, and the others are withheld. That separates
        // this from the opener test, where the right is missing altogether: here a new contract is
        // refused but contract 50 can still be looked at.
        h->user = test::TestUser{.rights = {{"Contract_Edit", true, false, false, false}}};
        const auto before = h->Snapshot();
        std::vector<std::string> said;
        auto page = open(language, 0, &said);
        EXPECT_EQ(said, std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_FALSE(page->HasForm(kForm));
        page = open(language, 50);
        ASSERT_TRUE(page->HasForm(kForm));
        enter(*page, "xRemarks", "changed");
        // The refusal comes with the first change, not with the save. The record stays in browse,
        // so the click on save that follows has nothing to write.
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{test::PermissionRefusal(language)});
        EXPECT_EQ(form(*page).db1->State(), library::dsBrowse);
        page->Click(kForm, "btnSave_db1");
        EXPECT_EQ(h->Snapshot(), before);
    }
}

// The three photo slots: a file or the camera stores the picture under the name of its key
// (the vehicle for the identity card and second licence, the contract for the licence) and
// shows it; a refused picture changes nothing; Clear asks first; all need the Edit right.
TEST_P(ContractEditScreenTest, PhotosAreStoredShownAndCleared) {
    // The picture has two names. The column holds the key, an underscore and 32 upper-case hex
    // digits; the page is given an address with 32 lower-case hex digits instead of the stored
    // name.
    const std::regex address("^/api/picture/[0-9a-f]{32}$");
    const std::string hex = "_[0-9A-F]{32}$";
    // Reads the table directly, so the checks right after an upload show that the picture is
    // recorded before save is pressed. A cleared column reads as empty text.
    auto photo = [this](const char* column) {
        return conn()
            .query(std::string("SELECT ") + column + " FROM Contracts WHERE Contract_id = 50")
            .scalar()
            .asText();
    };
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        conn().execute("UPDATE Contracts SET Photo_1 = NULL, Photo_2 = NULL, Photo_3 = NULL");
        auto page = open(language, 50);
        ASSERT_TRUE(page->HasForm(kForm));
        page->Upload(kForm, "btn_Img2", "licence.jpg",
                     test::MakePicture(64, 48, picture::Format::Jpeg));
        EXPECT_TRUE(std::regex_match(photo("Photo_2"), std::regex("^Contract_id=50" + hex)))
            << photo("Photo_2");
        EXPECT_TRUE(
            std::regex_match(page->Props(kForm, "Pic2")["stored"].get<std::string>(), address));

        // The camera picture of 4000 by 3000 is stored at 800 by 600, one fifth each way, so the
        // proportions are kept.
        page->Upload(kForm, "btn_Cam1", "camera.jpg",
                     test::MakePicture(4000, 3000, picture::Format::Jpeg));
        const std::string card = photo("Photo_1");
        EXPECT_TRUE(std::regex_match(card, std::regex("^Vehicle_id=1234ABC" + hex))) << card;
        // The text in the column is also the name of the file on disk, which lets the test open
        // the stored picture and measure it.
        const auto size = picture::SizeOf(test::Slurp(h->tmp / "files" / "files" / card));
        EXPECT_EQ(size.width, 800);
        EXPECT_EQ(size.height, 600);
        EXPECT_TRUE(page->TakeMessageTexts().empty());

        const auto before = h->Snapshot();
        // Plain text under a picture's file name goes to the third slot, which is still empty. The
        // snapshot shows that the refusal leaves no trace of the attempt.
        page->Upload(kForm, "btn_Img3", "licence.gif", test::MakeTextFile());
        EXPECT_EQ(page->TakeMessageTexts(),
                  std::vector<std::string>{language == test::Arabic
                                               ? "الصورة غير مقبولة: ليست صورة أو أكبر من المسموح"
                                               : "The picture was refused: it is not a picture "
                                                 "or it is too large"});
        EXPECT_EQ(h->Snapshot(), before);

        page->Click(kForm, "btn_Clear2");
        ASSERT_TRUE(page->Dialog());
        EXPECT_NE((*page->Dialog())["text"].get<std::string>().find(
                      language == test::Arabic ? "سيتم حذف الصورة" : "Image will  be cleaned"),
                  std::string::npos);
        page->Answer("no");
        // Answering no must leave the picture in its slot; the second click asks again and yes
        // empties it.
        EXPECT_FALSE(page->Props(kForm, "Pic2")["stored"].get<std::string>().empty());
        page->Click(kForm, "btn_Clear2");
        page->Answer("yes");
        EXPECT_EQ(page->Props(kForm, "Pic2")["stored"], "");
        page->Click(kForm, "btnSave_db1");
        EXPECT_TRUE(field(*page, "Photo_2").IsNull());
        EXPECT_EQ(photo("Photo_2"), "");
        // Clearing the second slot and saving must leave the first one with the very name it was
        // given at upload.
        EXPECT_EQ(photo("Photo_1"), card);
    }

    // Here just the edit flag is withheld, so the form opens normally and the refusals below can
    // come from nothing else.
    h->user = test::TestUser{.rights = {{"Contract_Edit", true, true, false, true}}};
    auto page = open(test::English, 50);
    const auto before = h->Snapshot();
    page->Upload(kForm, "btn_Img2", "licence.jpg",
                 test::MakePicture(64, 48, picture::Format::Jpeg));
    page->Click(kForm, "btn_Clear1");
    // One message for the upload and one for the clear. The picture sent is a valid one and the
    // first slot still holds the card from the loop above, so both actions would have had
    // something to do.
    EXPECT_EQ(page->TakeMessageTexts(),
              (std::vector<std::string>{test::PermissionRefusal(test::English),
                                        test::PermissionRefusal(test::English)}));
    EXPECT_EQ(h->Snapshot(), before);
}

TEST_P(ContractEditScreenTest, TheListsAddAndEditOpenTheForm) {
    auto page = h->Page(test::English);
    h->Run(*page, ShowContractList);
    ASSERT_TRUE(page->HasForm(TContractList::kFormName));
    page->Click(TContractList::kFormName, "btnAdd");
    ASSERT_TRUE(page->HasForm(kForm));
    EXPECT_EQ(form(*page).db1->State(), library::dsInsert);
    page->Click(kForm, "btnCancel_db1");
    EXPECT_FALSE(page->HasForm(kForm));
    // The grid needs both the row and its change event before Edit knows which contract is meant.
    // The order of the list is not fixed here, so the test asks for some existing number and not
    // for a particular one.
    page->Put(TContractList::kFormName, "grdList", 0);
    page->Fire(TContractList::kFormName, "grdList", "change");
    page->Click(TContractList::kFormName, "btnEdit");
    ASSERT_TRUE(page->HasForm(kForm));
    EXPECT_GT(number(*page, "Contract_id"), 0);
    EXPECT_EQ(form(*page).db1->State(), library::dsBrowse);
    page->Click(kForm, "btnClose");

    // A contract saved from the list is listed once the form closes, and is the row chosen.
    auto& list = *page->CurrentSession().FindForm<TContractList>();
    // The list form stays open beneath the contract form, so this reference remains usable through
    // the rest of the test.
    const int listed = list.db->RecordCount();
    page->Click(TContractList::kFormName, "btnAdd");
    typeNewContract(*page);
    page->Click(kForm, "btnSave_db1");
    // Read before the form closes, because afterwards form() would find nothing and throw.
    const std::int64_t saved = number(*page, "Contract_id");
    page->Click(kForm, "btnClose");
    EXPECT_FALSE(page->HasForm(kForm));
    // One row more than before, and the list's current record is the new one, so the list was read
    // again on closing and then moved to the contract just saved.
    EXPECT_EQ(list.db->RecordCount(), listed + 1);
    EXPECT_EQ(list.db->FieldByName("Contract_id").AsInteger(), saved);
}

TEST_P(ContractEditScreenTest, PrintButtonsPrintTheSavedContract) {
    const auto receipt = scalar("SELECT MAX(Trans_id) FROM Vouchers WHERE Branch_id = 1");
    // The fixture writes the receipt for contract 70 but leaves the contract's own Trans_id unset.
    // The link is made here so that the collect button has a down payment to print.
    conn().execute("UPDATE Contracts SET Trans_id = ? WHERE Branch_id = 1 AND Contract_id = 70",
                   {receipt});
    struct Case {
        std::int64_t contract;
        const char* button;
        std::string printed;  // empty: nothing
    };
    // A button that does not apply stays visible and simply prints nothing, which is why the empty
    // cases still expect it to be shown.
    const Case cases[] = {
        {50, "btnPrint", "405 contract 50"},
        {50, "btncheckINPrint", ""},  // not checked in
        {60, "btncheckINPrint", "428 contract 60"},
        {50, "btnCollect", ""},  // no down payment
        {70, "btnCollect", "424 receipt " + std::to_string(receipt) + " contract 70"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.contract) + " " + c.button);
        auto page = open(test::English, c.contract);
        // All three templates are written for each case. A count of 0 therefore cannot come from a
        // missing template, and the number at the start of the printed text tells which one was
        // used.
        test::WriteRowTemplate(*page, "405", "405 contract {db.Contract_id}");
        test::WriteRowTemplate(*page, "428", "428 contract {db.Contract_id}");
        test::WriteRowTemplate(*page, "424", "424 receipt {db.Trans_id} contract {db.Contract_id}");
        EXPECT_TRUE(visible(*page, c.button));
        page->Click(kForm, c.button);
        // The count comes from the print record and the viewer form from the screen, so a printout
        // that was made but not shown would fail, as would an empty viewer.
        EXPECT_EQ(test::PrintedCount(*page), c.printed.empty() ? 0 : 1);
        EXPECT_EQ(page->HasForm("FormUrlView"), !c.printed.empty());
        if (!c.printed.empty()) {
            EXPECT_NE(test::LastPrintedText(*page).find(c.printed), std::string::npos);
        }
    }
    // A contract being typed is not printed.
    auto page = open(test::English, 50);
    test::WriteRowTemplate(*page, "405", "405 contract {db.Contract_id}");
    enter(*page, "xRemarks", "changed");
    page->Click(kForm, "btnPrint");
    // Contract 50 did print with this same template above. The one difference is the unsaved
    // remark, so a printout never shows values that are not yet stored.
    EXPECT_EQ(test::PrintedCount(*page), 0);
    EXPECT_FALSE(visible(*page, "btnDesign"));
}

// A TEST_P body runs once for each parameter its suite is instantiated with, so without this line
// none of the tests above would run.
VELMORA_ON_BOTH_ENGINES(ContractEditScreenTest);

}  // namespace
}  // namespace velmora::rental
