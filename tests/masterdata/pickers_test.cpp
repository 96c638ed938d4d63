// The vehicle and customer pickers: their filters over the rows read, what they hand back,
// and the lists they offer.

#include <gtest/gtest.h>

#include <optional>

#include "core/MainModule.h"
#include "core/ScreenRights.h"
#include "core/schema/DbSchema.h"
#include "masterdata/SelectCustomer.h"
#include "masterdata/VehicleSelect.h"
#include "platform/http/headless_driver.h"
#include "support/module_harness.h"
#include "support/msg_holder_check.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::masterdata {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;
using Key = std::optional<int>;

// Opens the two pickers on a headless browser page over a small set of branches, cars and
// customers, acts on them as a user would, and checks the rows sent to the page and the values
// handed to the caller. An opener creates the page, opens the picker with a callback and returns;
// the callback later copies the form's selection into a Picked that the test owns. Inputs are
// written first, then a button or a change event makes the form act, and the grid is asked for its
// rows after that. The fixture's harness, with its database and user, is shared by the pages of
// one test, so a change of user has to come before the page is opened.
constexpr const char* kVehicles = TVehicle_SelecTUniForm::kFormName;
constexpr const char* kCustomers = TCustSelecTUniForm::kFormName;

// Used in trace labels alone; a language other than Arabic reads as "en".
const char* languageName(test::Language language) {
    return language == test::Arabic ? "ar" : "en";
}

// What a picker handed to its caller.
struct Picked {
    // Counts the callbacks instead of flagging one, so a picker that reports twice fails as well
    // as one that never reports. It stays 0 while the picker is open.
    int calls = 0;
    // 1 after a choice, 2 after Cancel, the close box or a picker that closes by itself; 0 means
    // that no callback has come.
    int result = 0;
    std::string id;
    std::string text;
    core::RateSet rates;
    // Starts at -1, because 0 is a value a picker really hands back: car 129 has no reading and
    // gives 0.
    std::int32_t km = -1;
    // Starts at -1 to tell "no callback yet" from the 0 that a cancelled picker hands back.
    std::int64_t custId = -1;
    std::string name;
    std::int32_t maxDisc = -1;
    std::int32_t age = -1;
};

// Cars of two branches in every status. 999ORPH has a model its maker lacks and 888NOMK a
// maker that does not exist: neither may be offered. 129 has nothing but its maker and model.
class PickersTest : public test::ScreenTest {
  protected:
    // Fills the tables before the harness exists, so a picker opened by a test finds the rows at
    // its first read. The tests rely on these exact rows and on their keys.
    void SetUp() override {
        ScreenTest::SetUp();
        // When the base class skipped or failed, no rows are written and h stays null; TearDown
        // copes with that, since resetting an empty pointer does nothing.
        if (IsSkipped() || HasFailure()) return;
        conn().execute(
            "INSERT INTO Branches (Branch_id, Name_a, Name_e) VALUES (1, 'الرئيسي', 'Main'), "
            "(2, 'جدة', 'Jeddah')");
        conn().execute(
            "INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'), "
            "(2, 'نيسان', 'Nissan')");
        // Model numbers start again for each maker: model 1 is Corolla for maker 1 and Sunny for
        // maker 2. A model is therefore found by maker and model together, and a join on Model_id
        // alone would give cars a wrong name.
        conn().execute(
            "INSERT INTO Vehicle_models (Maker_id, Model_id, Name_a, Name_e) VALUES "
            "(1, 1, 'كورولا', 'Corolla'), (1, 2, 'كامري', 'Camry'), (2, 1, 'صني', 'Sunny')");
        conn().execute(
            "INSERT INTO Owners (Owner_id, Name_a) VALUES (1, 'المالك الأول'), (2, 'المالك "
            "الثاني')");
        // The first four cars differ in owner, type, year, status and condition so that each
        // filter splits them. 1234ABC has eight different rates, so two rates swapped on the way
        // to the caller would show; the other rows just need to have some.
        conn().execute(
            "INSERT INTO Vehicles (Vehicle_id, Branch_id, Owner_id, Vehicle_type, Engine, "
            "Year_id, Maker_id, Model_id, Status_id, Condition_id, Current_km, Repair_Rent, "
            "Normal_rent, ExtraKM_Normal_rent, ExtraKM_Repair_rent, Month_Normal_rent, "
            "Month_Repair_Rent, Year_Normal_rent, Year_Repair_Rent) VALUES "
            "('1234ABC', 1, 1, 1, 1600, 2020, 1, 1, 0, 1, 15230, 120.25, 150.5, 0.75, 0.5, "
            "3000, 2500, 30000, 25000), "
            "('12XYZ', 2, 2, 2, 2400, 2021, 1, 2, 1, 2, 800, 1, 2, 3, 4, 5, 6, 7, 8), "
            "('5512ABD', 1, 1, 1, 1600, 2019, 2, 1, 3, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8), "
            "('77AB', 1, 2, 2, 1800, 2020, 2, 1, 4, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8), "
            "('999ORPH', 1, 1, 1, 1600, 2020, 1, 9, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8), "
            "('888NOMK', 1, 1, 1, 1600, 2020, 7, 1, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8)");
        // The columns left out here are what the filters by status, year and type must not match:
        // this car is missing from the result for status 0, although an absent status could easily
        // be read as 0.
        conn().execute(
            "INSERT INTO Vehicles (Vehicle_id, Maker_id, Model_id) VALUES ('129', 1, 1)");
        // Customer number 1 exists in both branches, so a number without its branch does not
        // identify a customer. Customer 5 is inactive and the second number 1 belongs to branch 2;
        // both begin with "Ahmed", so they would turn up in the name filters if the active or
        // branch condition were lost.
        conn().execute(
            "INSERT INTO Customers (Branch_id, Cust_id, Cust_name, ID_type, ID_number, "
            "Is_active, MaxDisc_Ratio, Age, License_date, License_Exp_date) VALUES "
            "(1, 1, 'Ahmed Saleh', 1, '1012345678', 1, 10, 30, 20200115, 20300115), "
            "(1, 2, 'Ahmad Ali', 4, '2123456789', 1, 0, 19, 0, 0), "
            "(1, 3, 'Mohammed Ahmed', 5, 'A1234', 1, 5, 44, 0, 0), "
            "(1, 4, '100% Cars', 1, '555', 1, 0, 0, 0, 0), "
            "(1, 6, 'أحمد سالم', 2, '42', 1, 0, 0, 0, 0), "
            "(1, 5, 'Ahmed Inactive', 1, '777', 0, 0, 40, 0, 0), "
            "(2, 1, 'Ahmed Elsewhere', 1, '888', 1, 0, 50, 0, 0)");
        // The harness is given the test's own database, so the pickers read the rows just
        // inserted. The default user counts as logged in and sees the customers of branch 1.
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{};
    }
    void TearDown() override {
        // The harness goes first, because it works on the database that the base class looks
        // after.
        h.reset();
        ScreenTest::TearDown();
    }

    // The callback holds a reference to picked, so picked must outlive the open picker; the tests
    // declare it before the page. The fields are copied inside the callback, while the form is at
    // hand, since the picker is gone from the page after a choice. The callback can run before
    // this method returns, as it does when nobody is logged in.
    std::unique_ptr<Page> openVehicles(test::Language language, Picked& picked) {
        auto page = h->Page(language);
        opened = h->Run(*page, [&picked] {
            SelectVehicle([&picked](TVehicle_SelecTUniForm& f, int result) {
                ++picked.calls;
                picked.result = result;
                picked.id = f.SelectedVehicleID;
                picked.text = f.SelectedVehicleText;
                picked.rates = f.Rates;
                picked.km = f.Current_Km;
            });
        });
        return page;
    }
    // The customer counterpart of openVehicles, with the same rule for the lifetime of picked. It
    // overwrites opened, so a test that needs the messages of an earlier picker must read them
    // before calling this.
    std::unique_ptr<Page> openCustomers(test::Language language, Picked& picked) {
        auto page = h->Page(language);
        opened = h->Run(*page, [&picked] {
            SelectActiveCustomer([&picked](TCustSelecTUniForm& f, int result) {
                ++picked.calls;
                picked.result = result;
                picked.custId = f.SelectedCustID;
                picked.name = f.SelectedCustName;
                picked.maxDisc = f.SelectedMaxDisc_Ratio;
                picked.age = f.SelectedAge;
            });
        });
        return page;
    }
    // Reaches the form object on the server side, for what the page's properties do not tell. A
    // closed picker throws, which fails the test with a clear message instead of following a null
    // pointer.
    template <class T>
    static T& form(Page& page) {
        auto* f = ModuleHarness::Module(page).Session().FindForm<T>();
        if (!f) throw std::logic_error("the picker is not open");
        return *f;
    }
    // The grid's rows as the browser receives them.
    static ui::Json rows(Page& page, const std::string& formName, const std::string& grid) {
        // Asks for up to 100 rows from the first, far more than the fixture holds, so the reply is
        // the whole list and a missing row means that the picker left it out.
        return page
            .Send({{"form", page.FormId(formName)},
                   {"component", grid},
                   {"event", "rows"},
                   {"from", 0},
                   {"count", 100}})
            .body["rows"];
    }
    // Keeps the order of the rows, so comparisons made with it check the sorting too. Column 0 is
    // the plate in the vehicle grid and the name in the customer grid.
    static std::vector<std::string> column(const ui::Json& rows, int col) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r[col]);
        return out;
    }
    // Chooses the item of that key, or the blank one (none in an empty list).
    template <class T>
    static void choose(Page& page, const std::string& combo, Key key) {
        // A combo is set by position, while the tests name keys, so the key is looked up first.
        // With the items "", "1: Sunny" key 1 gives index 1, and no key gives 0, the blank item.
        // An empty list has no blank item either and gives -1.
        auto& c = *form<T>(page).template Find<ui::ComboBox>(combo);
        int index = c.Items().empty() ? -1 : 0;
        // Without a key the loop does not run and the blank item stands. Key 0 is a real key,
        // since the optional is tested for having a value and not for being nonzero.
        for (int i = 0; key && i < static_cast<int>(c.Items().size()); ++i) {
            if (c.KeyAt(i) == std::to_string(*key)) index = i;
        }
        // Index 0 is the blank item and -1 an empty list, so neither can be the key asked for.
        // Without this check a missing key would quietly choose the blank item and the case would
        // run unfiltered.
        if (key && index <= 0) throw std::logic_error("no item of that key");
        // This sets the choice; a test that needs the form to react to it fires the change event
        // itself, as is done for the maker.
        page.Select(T::kFormName, combo, index);
    }
    static void chooseRow(Page& page, const std::string& formName, const std::string& grid,
                          int row) {
        // The row counts from 0. The value is put first and the event fired after it, so the
        // server handles the change with the new row already in place.
        page.Put(formName, grid, row);
        page.Fire(formName, grid, "change");
    }
    static bool enabled(Page& page, const std::string& formName, const std::string& button) {
        return page.Props(formName, button)["enabled"].get<bool>();
    }

    std::unique_ptr<ModuleHarness> h;
    std::vector<std::string> opened;  // what opening a picker said
};

// Each case names just the conditions it sets; the others keep their defaults, an empty text or no
// key, and those are written to the form as well. The expected plates are in plate order as text:
// 1234ABC, 129, 12XYZ, because 3 comes before 9 and 9 before X.
TEST_P(PickersTest, TheVehicleFilter) {
    struct Case {
        const char* what;
        const char* number = "";
        const char* letters = "";
        // No value means the blank item, which sets no condition; a value of 0 is a condition, as
        // the status case shows.
        Key owner, type;
        const char* engine = "";
        const char* year = "";
        Key maker, model, status, condition;
        std::vector<std::string> plates;
    };
    // Number 12 alone finds the three plates that start with it; with letters A just 1234ABC is
    // left, the one with an A further on. Number 77 with letters 7 finds nothing, since 77AB has
    // no third 7: the letters may not reuse what the number matched. As SQL wildcards, "1_" would
    // find 1234ABC and % would find every plate; both must find none.
    const std::vector<Case> cases = {
        {.what = "nothing: every car with a model of its maker, in any status",
         .plates = {"1234ABC", "129", "12XYZ", "5512ABD", "77AB"}},
        {.what = "plate number", .number = "12", .plates = {"1234ABC", "129", "12XYZ"}},
        {.what = "plate number, then letters after it",
         .number = "12",
         .letters = "A",
         .plates = {"1234ABC"}},
        {.what = "letters alone: anywhere",
         .letters = "AB",
         .plates = {"1234ABC", "5512ABD", "77AB"}},
        {.what = "letters in another case", .letters = "xy", .plates = {"12XYZ"}},
        {.what = "the letters must follow the number",
         .number = "77",
         .letters = "7",
         .plates = {}},
        {.what = "typed signs stand for themselves", .number = "1_", .plates = {}},
        {.what = "a typed percent sign too", .letters = "%", .plates = {}},
        {.what = "owner", .owner = 2, .plates = {"12XYZ", "77AB"}},
        {.what = "type", .type = 1, .plates = {"1234ABC", "5512ABD"}},
        {.what = "engine", .engine = "1600", .plates = {"1234ABC", "5512ABD"}},
        {.what = "year", .year = "2020", .plates = {"1234ABC", "77AB"}},
        {.what = "maker", .maker = 2, .plates = {"5512ABD", "77AB"}},
        {.what = "maker and model", .maker = 1, .model = 2, .plates = {"12XYZ"}},
        {.what = "status 0 is a status, and a car without one lacks it",
         .status = 0,
         .plates = {"1234ABC"}},
        {.what = "a rented car is offered", .status = 1, .plates = {"12XYZ"}},
        {.what = "condition", .condition = 3, .plates = {"77AB"}},
        {.what = "all together",
         .number = "12",
         .owner = 1,
         .type = 1,
         .engine = "1600",
         .year = "2020",
         .maker = 1,
         .model = 1,
         .status = 0,
         .condition = 1,
         .plates = {"1234ABC"}},
        {.what = "one condition fails", .number = "12", .year = "2019", .plates = {}},
    };
    using T = TVehicle_SelecTUniForm;
    // One page serves all cases of a language, so a value left by one case would spoil the next
    // unless it is overwritten.
    for (auto language : {test::English, test::Arabic}) {
        Picked picked;
        auto page = openVehicles(language, picked);
        ASSERT_TRUE(page->HasForm(kVehicles));
        // The list has rows, so opening it says nothing.
        EXPECT_TRUE(opened.empty());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(languageName(language)) + ": " + c.what);
            page->Type(kVehicles, "edtPlateNo", c.number);
            page->Type(kVehicles, "edtPlateLetters", c.letters);
            page->Type(kVehicles, "edtEngine", c.engine);
            page->Type(kVehicles, "edtYear", c.year);
            choose<T>(*page, "cmbOwner", c.owner);
            choose<T>(*page, "cmbVechilesTypes", c.type);
            choose<T>(*page, "cmbStatus", c.status);
            choose<T>(*page, "cmbCondition", c.condition);
            // The maker comes before the model, and its change event in between, because that
            // event refills the model list. For maker 1 and model 2 the list must already hold
            // maker 1's models; otherwise choose finds no item of that key and throws, or finds
            // another maker's model 2.
            choose<T>(*page, "cmbMaker", c.maker);
            page->Fire(kVehicles, "cmbMaker", "change");
            choose<T>(*page, "cmbModel", c.model);
            page->Click(kVehicles, "btnFind");
            EXPECT_EQ(column(rows(*page, kVehicles, "dbgVehicles"), 0), c.plates);
            // Ok is available exactly when the filter left a row, so it must switch both ways as
            // the cases alternate between finding something and nothing.
            EXPECT_EQ(enabled(*page, kVehicles, "btnOk"), !c.plates.empty());
        }
        // Filtering alone must not report to the caller.
        EXPECT_EQ(picked.calls, 0);
    }
}

TEST_P(PickersTest, TheCustomerFilter) {
    struct Case {
        const char* what;
        const char* name = "";
        Key idType;
        const char* idNumber = "";
        std::vector<std::string> names;
    };
    // The five active customers of branch 1 by rising number: 1, 2, 3, 4 and 6.
    const std::vector<std::string> all = {"Ahmed Saleh", "Ahmad Ali", "Mohammed Ahmed", "100% Cars",
                                          "أحمد سالم"};
    // "Ahm*Sal" finds Ahmed Saleh because "Ahm" starts the name and "Sal" follows later; Ahmad Ali
    // has no "Sal". With a star first the start is free, which adds Mohammed Ahmed. "1_0" would
    // find 100% Cars if the underscore were a wildcard. "A1234" is customer 3's own card number,
    // yet it is no whole number, so the condition is dropped and all five appear.
    const std::vector<Case> cases = {
        {.what = "nothing: the active customers of the branch", .names = all},
        {.what = "a name starts with what is typed",
         .name = "Ahm",
         .names = {"Ahmed Saleh", "Ahmad Ali"}},
        {.what = "letters in another case", .name = "aHM", .names = {"Ahmed Saleh", "Ahmad Ali"}},
        {.what = "another form of alef", .name = "احمد", .names = {"أحمد سالم"}},
        {.what = "a star between Arabic words", .name = "إحمد*سا", .names = {"أحمد سالم"}},
        {.what = "a star inside the name", .name = "Ahm*Sal", .names = {"Ahmed Saleh"}},
        {.what = "a star first: anywhere",
         .name = "*Ahmed",
         .names = {"Ahmed Saleh", "Mohammed Ahmed"}},
        {.what = "a typed percent sign stands for itself", .name = "100%", .names = {"100% Cars"}},
        {.what = "an underscore too", .name = "1_0", .names = {}},
        {.what = "identity-card type", .idType = 4, .names = {"Ahmad Ali"}},
        {.what = "an identity number beyond 32 bits",
         .idNumber = "2123456789",
         .names = {"Ahmad Ali"}},
        {.what = "blanks around the number", .idNumber = " 555 ", .names = {"100% Cars"}},
        {.what = "not a whole number: ignored", .idNumber = "A1234", .names = all},
        {.what = "zero: ignored", .idNumber = "00", .names = all},
        {.what = "a negative number: ignored", .idNumber = "-555", .names = all},
        {.what = "type and number of one card",
         .idType = 1,
         .idNumber = "555",
         .names = {"100% Cars"}},
        {.what = "type and number of two cards", .idType = 4, .idNumber = "555", .names = {}},
        {.what = "name and type", .name = "Ahm", .idType = 1, .names = {"Ahmed Saleh"}},
    };
    for (auto language : {test::English, test::Arabic}) {
        Picked picked;
        auto page = openCustomers(language, picked);
        ASSERT_TRUE(page->HasForm(kCustomers));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(languageName(language)) + ": " + c.what);
            page->Type(kCustomers, "edtCust_name", c.name);
            // Without a key this selects the blank item, which takes back the card type chosen by
            // the case before.
            choose<TCustSelecTUniForm>(*page, "xID_Type", c.idType);
            page->Type(kCustomers, "edtID_number", c.idNumber);
            page->Click(kCustomers, "btnFind");
            EXPECT_EQ(column(rows(*page, kCustomers, "dbgCustomers"), 0), c.names);
            EXPECT_EQ(enabled(*page, kCustomers, "btnSelect"), !c.names.empty());
        }
        // Clear empties the inputs and shows everyone again.
        page->Click(kCustomers, "btnEmpty");
        // The last case left "Ahm" and card type 1 in the inputs, so clearing has something to
        // undo here.
        EXPECT_EQ(page->Text(kCustomers, "edtCust_name"), "");
        EXPECT_EQ(page->Text(kCustomers, "edtID_number"), "");
        // Position 0 is the blank item, which means any card type.
        EXPECT_EQ(page->Props(kCustomers, "xID_Type")["index"], 0);
        EXPECT_EQ(column(rows(*page, kCustomers, "dbgCustomers"), 0), all);
        EXPECT_EQ(picked.calls, 0);
    }
}

// The events are sent here without a click on Find, so a list that changes shows that the change
// handlers filter by themselves.
TEST_P(PickersTest, TheVehicleFilterFollowsTheTypingAndTheMaker) {
    Picked picked;
    auto page = openVehicles(test::English, picked);
    // A change of the plate, engine or year edit filters at once, without Find.
    page->Type(kVehicles, "edtPlateNo", "77");
    page->Fire(kVehicles, "edtPlateNo", "change");
    EXPECT_EQ(column(rows(*page, kVehicles, "dbgVehicles"), 0), std::vector<std::string>{"77AB"});
    // The plate is blanked first because the year's change filters by all the inputs together: 77
    // with 2021 would find nothing, while 2021 alone finds 12XYZ.
    page->Type(kVehicles, "edtPlateNo", "");
    page->Type(kVehicles, "edtYear", "2021");
    page->Fire(kVehicles, "edtYear", "change");
    EXPECT_EQ(column(rows(*page, kVehicles, "dbgVehicles"), 0), std::vector<std::string>{"12XYZ"});
    // Digits only, on the server too.
    page->Type(kVehicles, "edtEngine", "16a00");
    page->Fire(kVehicles, "edtEngine", "change");
    // The letter is dropped and the digits around it are kept, so "16a00" becomes 1600. The text
    // is read from the form on the server, since a check in the browser alone would not protect
    // the filter.
    EXPECT_EQ(form<TVehicle_SelecTUniForm>(*page).edtEngine.Text(), "1600");

    // The models offered are the chosen maker's, and none without a maker.
    using T = TVehicle_SelecTUniForm;
    // Engine 1600 and year 2021 are still set and fit no car of maker 2, yet Sunny is offered: the
    // models follow the maker and not the cars found.
    choose<T>(*page, "cmbMaker", 2);
    page->Fire(kVehicles, "cmbMaker", "change");
    EXPECT_EQ(page->Props(kVehicles, "cmbModel")["items"], ui::Json::parse(R"(["", "1: Sunny"])"));
    choose<T>(*page, "cmbMaker", std::nullopt);
    page->Fire(kVehicles, "cmbMaker", "change");
    // Not even the blank item is left, which is why choose has to use -1 for an empty list.
    EXPECT_EQ(page->Props(kVehicles, "cmbModel")["items"], ui::Json::array());

    // A second page has inputs of its own, so nothing typed on the English one reaches it. Sharing
    // picked does no harm, as neither picker hands anything back in this test.
    auto arabic = openVehicles(test::Arabic, picked);
    choose<T>(*arabic, "cmbMaker", 1);
    arabic->Fire(kVehicles, "cmbMaker", "change");
    EXPECT_EQ(arabic->Props(kVehicles, "cmbModel")["items"],
              ui::Json::parse(R"(["", "1: كورولا", "2: كامري"])"));
    // Item 0 is the blank one, so the first owner is at 1.
    EXPECT_EQ(arabic->Props(kVehicles, "cmbOwner")["items"][1], "1: المالك الأول");
}

// Ok and a double click hand back the same car; the text follows the session's language.
TEST_P(PickersTest, ChoosingACarHandsBackItsTextReadingAndRates) {
    // All eight amounts differ, so a rate taken from the wrong column fails the comparison. The
    // fractions are parsed from decimal text to keep them exact.
    const core::RateSet rates{.Repair_Rent = db::Money::parseOrThrow("120.25"),
                              .Normal_rent = db::Money::parseOrThrow("150.5"),
                              .ExtraKM_Normal_rent = db::Money::parseOrThrow("0.75"),
                              .ExtraKM_Repair_rent = db::Money::parseOrThrow("0.5"),
                              .Month_Normal_rent = db::Money::fromInt(3000),
                              .Month_Repair_Rent = db::Money::fromInt(2500),
                              .Year_Normal_rent = db::Money::fromInt(30000),
                              .Year_Repair_Rent = db::Money::fromInt(25000)};
    struct Case {
        test::Language language;
        // Either the name of the button to click or "dblclick", the event to fire on the grid.
        const char* how;
        const char* text;
    };
    const Case cases[] = {
        {test::English, "btnOk", "[1234ABC] Toyota - Corolla(2020)"},
        {test::English, "dblclick", "[1234ABC] Toyota - Corolla(2020)"},
        {test::Arabic, "btnOk", "[1234ABC] تويوتا - كورولا(2020)"},
        {test::Arabic, "dblclick", "[1234ABC] تويوتا - كورولا(2020)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(languageName(c.language)) + " " + c.how);
        Picked picked;
        auto page = openVehicles(c.language, picked);
        // The grid shows the Arabic names in both languages.
        EXPECT_EQ(rows(*page, kVehicles, "dbgVehicles")[0],
                  ui::Json::parse(R"(["1234ABC", "تويوتا", "كورولا", "2020", "الرئيسي",
                                      "متاح للتأجير"])"));
        // Moving away and back makes the choice depend on the row change. Staying on the first row
        // would pass even if the picker ignored the move. In plate order row 2 is 12XYZ and row 0
        // is 1234ABC.
        chooseRow(*page, kVehicles, "dbgVehicles", 2);  // 12XYZ
        chooseRow(*page, kVehicles, "dbgVehicles", 0);
        if (std::string(c.how) == "dblclick") {
            page->Fire(kVehicles, "dbgVehicles", "dblclick");
        } else {
            page->Click(kVehicles, c.how);
        }
        // A choice closes the picker and reports once, with result 1.
        EXPECT_FALSE(page->HasForm(kVehicles));
        EXPECT_EQ(picked.calls, 1);
        EXPECT_EQ(picked.result, 1);
        EXPECT_EQ(picked.id, "1234ABC");
        EXPECT_EQ(picked.text, c.text);
        EXPECT_EQ(picked.rates, rates);
        EXPECT_EQ(picked.km, 15230);
    }

    // A car that has only its maker and model: empty parts stay empty.
    Picked bare;
    auto page = openVehicles(test::English, bare);
    // Row 1 is 129, between 1234ABC and 12XYZ.
    chooseRow(*page, kVehicles, "dbgVehicles", 1);
    page->Click(kVehicles, "btnOk");
    EXPECT_EQ(bare.id, "129");
    // The year's brackets stay although there is no year, so the text keeps the same form for
    // every car.
    EXPECT_EQ(bare.text, "[129] Toyota - Corolla()");
    // The callback replaced the starting -1 with 0, so an absent reading is handed over as zero.
    EXPECT_EQ(bare.km, 0);
    EXPECT_EQ(bare.rates, core::RateSet{});
}

TEST_P(PickersTest, CancellingHandsBackNothing) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "the form's close box" : "Cancel");
        Picked vehicle;
        auto page = openVehicles(test::English, vehicle);
        // A row is chosen first, so that there is a selection which could leak out through Cancel.
        chooseRow(*page, kVehicles, "dbgVehicles", 0);
        if (closeBox) {
            page->CloseForm(kVehicles);
        } else {
            page->Click(kVehicles, "btnCancel");
        }
        EXPECT_FALSE(page->HasForm(kVehicles));
        // Cancelling still calls back, once, so a caller can rely on hearing how the picker ended;
        // the result 2 tells it from a choice.
        EXPECT_EQ(vehicle.calls, 1);
        EXPECT_EQ(vehicle.result, 2);
        EXPECT_EQ(vehicle.id, "");
        EXPECT_EQ(vehicle.text, "");

        Picked customer;
        // The new page replaces the old one, whose picker is already closed by now. The vehicle
        // result is kept apart and has been checked.
        page = openCustomers(test::English, customer);
        chooseRow(*page, kCustomers, "dbgCustomers", 1);
        if (closeBox) {
            page->CloseForm(kCustomers);
        } else {
            page->Click(kCustomers, "btnExit");
        }
        EXPECT_FALSE(page->HasForm(kCustomers));
        EXPECT_EQ(customer.calls, 1);
        EXPECT_EQ(customer.result, 2);
        // Row 1 is customer 2, so 0 shows that the selection was not handed over, and that the
        // callback did run, since custId starts at -1.
        EXPECT_EQ(customer.custId, 0);
    }
}

TEST_P(PickersTest, ChoosingACustomerHandsBackTheRowsNumberNameDiscountAndAge) {
    for (auto language : {test::English, test::Arabic}) {
        for (const char* how : {"btnSelect", "dblclick"}) {
            SCOPED_TRACE(std::string(languageName(language)) + " " + how);
            Picked picked;
            auto page = openCustomers(language, picked);
            // Read before the choice, because the grid is gone once the picker has closed.
            const auto shown = rows(*page, kCustomers, "dbgCustomers");
            // Card type by its Arabic name; licence dates as the session shows dates.
            EXPECT_EQ(shown[0],
                      ui::Json::parse(language == test::Arabic ? R"(["Ahmed Saleh", "بطاقة احوال",
                                                          "1012345678", "2020/01/15",
                                                          "2030/01/15"])"
                                                               : R"(["Ahmed Saleh", "بطاقة احوال",
                                                          "1012345678", "15/01/2020",
                                                          "15/01/2030"])"));
            // Ahmad Ali's licence date is stored as 0, which must show as an empty cell and not as
            // a date made of zeros.
            EXPECT_EQ(shown[1][3], "");
            chooseRow(*page, kCustomers, "dbgCustomers", 0);
            if (std::string(how) == "dblclick") {
                page->Fire(kCustomers, "dbgCustomers", "dblclick");
            } else {
                page->Click(kCustomers, how);
            }
            EXPECT_FALSE(page->HasForm(kCustomers));
            EXPECT_EQ(picked.calls, 1);
            EXPECT_EQ(picked.result, 1);
            // The four values belong to one row: customer 1 has discount 10 and age 30, and no
            // other active customer of the branch has either value.
            EXPECT_EQ(picked.custId, 1);
            EXPECT_EQ(picked.name, "Ahmed Saleh");
            EXPECT_EQ(picked.maxDisc, 10);
            EXPECT_EQ(picked.age, 30);
        }
    }
}

// Numbers are per branch: a session sees its own branch's active customers only.
TEST_P(PickersTest, OnlyTheBranchsActiveCustomersAreListed) {
    struct Case {
        std::int32_t branch;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {1, {"Ahmed Saleh", "Ahmad Ali", "Mohammed Ahmed", "100% Cars", "أحمد سالم"}},
        {2, {"Ahmed Elsewhere"}},
        {3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.branch);
        // Set before the page is opened, so the new session works for this branch.
        h->user = test::TestUser{.branch = c.branch};
        Picked picked;
        auto page = openCustomers(test::English, picked);
        EXPECT_EQ(column(rows(*page, kCustomers, "dbgCustomers"), 0), c.names);
        // Branch 2 is the telling one: its customer also has number 1, so the name proves that the
        // row was taken from the right branch. Branch 3 has nobody to choose.
        if (c.branch != 2) continue;
        page->Click(kCustomers, "btnSelect");
        EXPECT_EQ(picked.custId, 1);
        EXPECT_EQ(picked.name, "Ahmed Elsewhere");
    }
}

// Select on an empty list is disabled, and refused if it is sent all the same.
TEST_P(PickersTest, NothingCanBeChosenFromAnEmptyList) {
    // The vehicle picker gets an empty table, while the customer picker below keeps its rows and
    // is emptied by a filter, so both ways to an empty list are covered.
    conn().execute("DELETE FROM Vehicles");
    for (auto language : {test::English, test::Arabic}) {
        SCOPED_TRACE(languageName(language));
        Picked vehicle;
        auto page = openVehicles(language, vehicle);
        // The message comes while the picker opens, and the picker stays open after it.
        EXPECT_EQ(opened, std::vector<std::string>{language == test::Arabic ? "لا يوجد سجلات"
                                                                            : "No Records"});
        ASSERT_TRUE(page->HasForm(kVehicles));
        EXPECT_FALSE(enabled(*page, kVehicles, "btnOk"));
        // A disabled button does not stop a request from being sent, so the server has to refuse
        // it too; the double click is a second way to the same choice and must do nothing either.
        EXPECT_NE(page->Click(kVehicles, "btnOk").status, 200);
        page->Fire(kVehicles, "dbgVehicles", "dblclick");
        EXPECT_TRUE(page->HasForm(kVehicles));
        EXPECT_EQ(vehicle.calls, 0);
        EXPECT_TRUE(test::HasMessages(form<TVehicle_SelecTUniForm>(*page).Fx, {1}));

        Picked customer;
        page = openCustomers(language, customer);
        // No customer's name starts with "Zed", so the list becomes empty after the picker has
        // opened.
        page->Type(kCustomers, "edtCust_name", "Zed");
        page->Click(kCustomers, "btnFind");
        EXPECT_FALSE(enabled(*page, kCustomers, "btnSelect"));
        EXPECT_NE(page->Click(kCustomers, "btnSelect").status, 200);
        page->Fire(kCustomers, "dbgCustomers", "dblclick");
        EXPECT_TRUE(page->HasForm(kCustomers));
        EXPECT_EQ(customer.calls, 0);
        // A filter that finds rows again gives Select back.
        page->Click(kCustomers, "btnEmpty");
        EXPECT_TRUE(enabled(*page, kCustomers, "btnSelect"));
    }
}

// A failed read is told in plain words, the details go to the log, and the picker stays
// open with nothing to choose.
TEST_P(PickersTest, AFailedReadLeavesNothingToChoose) {
    // The form, the button that would choose, and a text that the log must contain after the
    // failure.
    struct Case {
        const char* form;
        const char* button;
        const char* logged;
    };
    const Case cases[] = {{kVehicles, "btnOk", "Vehicle_Select"},
                          {kCustomers, "btnSelect", "Select_Customer"}};
    auto& fault = h->Faults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        Picked picked;
        auto page = h->Page(test::English);
        // The fault is set after the page is made and before the picker opens, so that it falls
        // into the opening. This is also why the picker is opened directly below: openVehicles and
        // openCustomers make their own page and leave no room in between.
        fault.FailAt(1);
        opened = h->Run(*page, [&] {
            // Compares the contents; comparing the two pointers would depend on where the text is
            // stored.
            if (std::string(c.form) == kVehicles) {
                SelectVehicle([&picked](TVehicle_SelecTUniForm&, int) { ++picked.calls; });
            } else {
                SelectActiveCustomer([&picked](TCustSelecTUniForm&, int) { ++picked.calls; });
            }
        });
        // Without this the case could pass on a fault that was never reached.
        EXPECT_TRUE(fault.Fired());
        EXPECT_EQ(opened, std::vector<std::string>{"The data could not be opened."});
        ASSERT_TRUE(page->HasForm(c.form));
        EXPECT_FALSE(enabled(*page, c.form, c.button));
        EXPECT_NE(h->AppLog().find(c.logged), std::string::npos);
        // Switched off again so that the next case can make its page undisturbed.
        fault.FailAt(0);
    }
}

TEST_P(PickersTest, WithoutALoggedInUserThePickersCloseAtOnce) {
    // The user is taken away before a page is made, so the sessions start without one.
    h->user.reset();
    Picked vehicle, customer;
    auto page = openVehicles(test::English, vehicle);
    EXPECT_FALSE(page->HasForm(kVehicles));
    // The picker has already closed inside openVehicles, and the caller hears the same as after a
    // cancel: one call, result 2 and an empty selection.
    EXPECT_EQ(vehicle.calls, 1);
    EXPECT_EQ(vehicle.result, 2);
    EXPECT_EQ(vehicle.id, "");
    page = openCustomers(test::English, customer);
    EXPECT_FALSE(page->HasForm(kCustomers));
    EXPECT_EQ(customer.calls, 1);
    EXPECT_EQ(customer.result, 2);
    EXPECT_EQ(customer.custId, 0);
}

}  // namespace

// Gives the TEST_P cases their parameters; without an instantiation they would not run.
VELMORA_ON_BOTH_ENGINES(PickersTest);

}  // namespace velmora::masterdata
