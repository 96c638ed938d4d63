// The printouts' templates in files/Reports, filled from small data sets with the columns
// their queries return, read back from the PDF in both languages.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <regex>

#include "core/Criteria.h"
#include "library/R27_Utils.h"
#include "platform/report/report_fixture.h"
#include "support/pdf_tools.h"

using namespace velmora;

namespace {

using Row = std::vector<db::Value>;

// The argument has to be a well-formed amount, without grouping commas: the parsed value is taken
// out directly.
db::Money M(const char* amount) {
    return *db::Money::parse(amount);
}

// Builds the result a query would return. Cells are matched to columns by position alone, so each
// row needs one value per column in the same order.
std::shared_ptr<db::Result> Table(const std::vector<std::string>& columns, std::vector<Row> rows) {
    auto r = std::make_shared<db::Result>();
    for (const auto& c : columns) r->columns.push_back(db::Column{c});
    for (auto& row : rows) {
        // A row of the wrong length is reported but still added, so the test goes on and may show
        // further failures that stem from this one.
        EXPECT_EQ(row.size(), columns.size());
        r->rows.push_back(std::move(row));
    }
    return r;
}

// pdftotext puts the blanks around numbers inside Arabic on either side; the order of the
// words is what counts.
std::string Squeezed(std::string s) {
    s = test::WithoutDirectionMarks(std::move(s));
    // The character is taken as unsigned because isspace is undefined for negative values, and the
    // bytes of Arabic letters in UTF-8 are negative where char is signed.
    std::erase_if(s, [](unsigned char c) { return std::isspace(c); });
    return s;
}

// The values also serve as indexes, into kLangName here and into the pairs of text lists in the
// paged list test, so Arabic has to stay first in all of them.
enum Lang { Ar, En };
const char* kLangName[] = {"Arabic", "English"};

// The letterhead variables. Both languages define the same three names, so a template finds its
// heading whichever one is printed.
std::map<std::string, db::Value> Firm(Lang lang) {
    if (lang == Ar) {
        return {{"FirmName", db::Value("شركة فلمورا لتأجير السيارات")},
                {"Address", db::Value("طريق الملك فهد، الرياض")},
                {"Phone", db::Value("هاتف: +966 11 234 5678")}};
    }
    return {{"FirmName", db::Value("Velmora Car Rental Co.")},
            {"Address", db::Value("King Fahd Road, Riyadh")},
            {"Phone", db::Value("Phone: +966 11 234 5678")}};
}

// The words come from the program's own converters, one for each language, so the tests check that
// the slip prints them and not how they are worded.
std::string Words(Lang lang, db::Money amount) {
    return lang == Ar ? core::AmountToWordsAr(amount) : library::AmountToWordsEn(amount);
}

// The storage root's Reports/ folder holding every template of files/Reports.
class Templates {
  public:
    // Copies the shipped templates into a temporary root, which gives them the Reports/ layout the
    // class imitates. Fragments are copied along with the rest, since a template that includes one
    // has to find it. The folder must exist before the first copy, and a failing copy throws.
    Templates() {
        std::filesystem::create_directories(folder());
        for (const auto& e : std::filesystem::directory_iterator(test::SharedReportsFolder())) {
            std::filesystem::copy_file(e.path(), folder() / e.path().filename());
        }
    }
    std::filesystem::path folder() const { return dir_.path() / "Reports"; }

    // Prints one template and returns the PDF's path. The file lies in this object's temporary
    // folder and is named after template and language, so rendering the same pair again replaces
    // it. Keep the Templates object alive while the path is in use.
    std::filesystem::path render(const std::string& name, Lang lang,
                                 std::shared_ptr<const db::Result> data,
                                 std::map<std::string, db::Value> variables) {
        report::Report rep;
        // The templates rendered in these tests mark English with "_e": 424.xml is Arabic and
        // 424_e.xml English.
        auto file = name + (lang == En ? "_e" : "") + ".xml";
        rep.loadFromFile(folder() / file);
        rep.addDataSet("db", std::move(data));
        // emplace leaves an existing entry alone, so a firm variable handed in by a test wins over
        // the default letterhead.
        for (auto& [k, v] : Firm(lang)) variables.emplace(k, v);
        for (const auto& [k, v] : variables) rep.setVariable(k, v);
        // Pictures come from the program folder, as in the running program.
        rep.setPictureFolders(VELMORA_SOURCE_DIR, dir_.path());
        // Data, variables and picture folders are all in place by now; preparing fills the pages
        // from them, and the export writes what was prepared.
        rep.prepare();
        auto pdf = dir_.path() / (name + (lang == En ? "_e" : "") + ".pdf");
        rep.exportPdf(pdf);
        test::ReportFolder::Keep(pdf);
        return pdf;
    }

  private:
    test::TempDir dir_;
};

// Voucher() and the remark test at the end both write their rows in this order by hand. A column
// added or moved here has to be added or moved in both.
const std::vector<std::string> kVoucherColumns = {
    "Branch_id", "Trans_type",  "Trans_id",    "Trans_Date", "Trans_DateH",
    "Cust_id",   "Contract_id", "Debits",      "Credits",    "Pay_mode",
    "Check_id",  "Check_date",  "Check_dateH", "Check_bank", "Card_type",
    "Remarks",   "User_id",     "Deleted",     "Cust_name",  "User_Name"};

std::shared_ptr<db::Result> Voucher(int type, const char* debits, const char* credits, int payMode,
                                    const char* checkId, const char* customer) {
    // Only the fields that go with the pay mode are filled: a cheque (1) gets a date and a bank, a
    // card (2) a card type, and cash (0) neither. The dates are numbers with the year first, so
    // 20240509 prints as 09/05/2024 and 14451101 as 01/11/1445. The remark is in both scripts,
    // which lets either language's slip show part of it.
    return Table(kVoucherColumns, {{2,
                                    type,
                                    57,
                                    20240509,
                                    14451101,
                                    31,
                                    1204,
                                    M(debits),
                                    M(credits),
                                    payMode,
                                    checkId,
                                    payMode == 1 ? 20240520 : 0,
                                    0,
                                    payMode == 1 ? "Riyad Bank" : "",
                                    payMode == 2 ? 3 : 0,
                                    "تأمين مسترد - Deposit refund",
                                    4,
                                    0,
                                    customer,
                                    "khalid.s"}});
}

// Texts to find on a printout, written without blanks because they are looked up in squeezed text.
struct Expect {
    std::vector<std::string> both;  // values, the same in either language
    std::vector<std::string> ar, en;
};

}  // namespace

// Each slip, filled from one voucher or contract, shows its key values, the amount in
// words of the session language and its captions on a single page.
TEST(PrintoutLayouts, SlipsShowTheirValuesAndAmountInWords) {
    Templates t;
    const auto card = "************4242";
    // One slip to print. The amount in words reaches a template as a variable and not as a column,
    // and its name differs between templates: _Debits, _Words or _Credit. The words field holds
    // the same amount as the data, and the text is made from it for each language in the loop.
    struct Case {
        std::string name;
        std::shared_ptr<db::Result> data;
        std::string wordsVariable;
        db::Money words;
        std::map<std::string, db::Value> variables;
        Expect expect;
    };
    // Adds the five signature captions, _Audit1 = "Sign1" up to _Audit5 = "Sign5", to the
    // variables passed in. The payment slips use it, and the card refund adds its card name to the
    // same map.
    auto audits = [](std::map<std::string, db::Value> v) {
        for (int i = 1; i <= 5; ++i) v["_Audit" + std::to_string(i)] = "Sign" + std::to_string(i);
        return v;
    };
    // The down payment slip reads columns of the contract, so it cannot use Voucher(). Vehicle and
    // branch come under two names each, and the expected texts differ by language to show that the
    // right one was taken. Out_Time 930 has to print as 09:30, with its leading zero.
    auto downPayment =
        Table({"Trans_id",    "Trans_Date", "Trans_DateH",  "Cust_id",      "Cust_name",
               "Contract_id", "Vehicle_id", "VihicleNamea", "VihicleNamee", "Out_date",
               "Out_dateH",   "Out_Time",   "Name_a",       "Name_E",       "Paid",
               "Credits",     "Check_id",   "Check_bank",   "Remarks",      "User_Name"},
              {{88,
                20240509,
                14451101,
                31,
                "سارة خالد العتيبي",
                1204,
                "ABC 1234",
                "تويوتا - كامري - 2023",
                "Toyota - Camry - 2023",
                20240509,
                14451101,
                930,
                "فرع العليا",
                "Olaya Branch",
                M("1500.00"),
                M("1500.00"),
                "",
                "",
                "",
                "noura"}});
    // The three 407 slips share one voucher type and differ in pay mode, and each is expected
    // under its own heading. The cheque number 000731 shows that leading zeros survive.
    const Case cases[] = {
        {"407-1",
         Voucher(1, "1250.75", "0", 0, "", "محمد عبد الله السالم"),
         "_Debits",
         M("1250.75"),
         audits({}),
         {{"57", "09/05/2024", "01/11/1445", "1,250.75", "محمدعبداللهالسالم", "Sign1", "Sign5",
           "khalid.s"},
          {"سندصرفنقدي", "اصرفواإلى"},
          {"CashPaymentVoucher", "Paidto"}}},
        {"407-2",
         Voucher(1, "300", "0", 1, "000731", "Ahmed Saleh"),
         "_Debits",
         M("300"),
         audits({}),
         {{"000731", "20/05/2024", "RiyadBank", "300.00", "AhmedSaleh"},
          {"سندصرفبشيك", "رقمالشيك"},
          {"ChequePaymentVoucher", "ChequeNo."}}},
        {"407-3",
         Voucher(1, "99.5", "0", 2, card, "Ahmed Saleh"),
         "_Debits",
         M("99.5"),
         audits({{"_CardType", db::Value("Visa")}}),
         {{card, "Visa", "99.50"}, {"استردادبطاقة"}, {"CardRefundVoucher"}}},
        {"408",
         Voucher(2, "150", "0", 0, "", "شركة النور للتجارة"),
         "_Words",
         M("150"),
         {},
         {{"150.00", "0.00", "1204", "شركةالنورللتجارة"},
          {"سندتسوية", "مدين"},
          {"SettlementVoucher"}}},
        {"409",
         Voucher(3, "0", "20000", 0, "", ""),
         "_Words",
         M("20000"),
         {},
         {{"20,000.00", "Depositrefund"}, {"سندإيداعنقدي"}, {"CashDepositSlip"}}},
        {"410",
         Voucher(4, "735.25", "0", 0, "", ""),
         "_Words",
         M("735.25"),
         {},
         {{"735.25"}, {"سندسحبنقدي"}, {"CashDrawSlip"}}},
        {"424",
         downPayment,
         "_Credit",
         M("1500"),
         {{"curr", db::Value("ريال")}},
         {{"88", "1204", "ABC1234", "1,500.00", "سارةخالدالعتيبي", "09:30", "noura"},
          {"تويوتا", "كامري", "فرعالعليا", "دفعةمقدمة"},
          {"Toyota-Camry-2023", "OlayaBranch", "DownPayment"}}},
    };
    for (const auto& c : cases) {
        for (Lang lang : {Ar, En}) {
            SCOPED_TRACE(c.name + " " + kLangName[lang]);
            auto vars = c.variables;
            // The words depend on the language, so they go into a copy of the variables and the
            // case stays as it was for the second round.
            vars[c.wordsVariable] = Words(lang, c.words);
            auto pdf = t.render(c.name, lang, c.data, vars);
            EXPECT_EQ(test::PdfPageCount(pdf), 1);
            auto text = Squeezed(test::PdfText(pdf));
            // The list is put together from the texts common to both languages, those of this one,
            // the amount in words and the firm's name. The last two are squeezed here because they
            // come with blanks.
            auto expected = c.expect.both;
            for (const auto& s : lang == Ar ? c.expect.ar : c.expect.en) expected.push_back(s);
            expected.push_back(Squeezed(Words(lang, c.words)));
            expected.push_back(Squeezed(Firm(lang)["FirmName"].asText()));
            // The letterhead's logo is the one the program ships.
            for (const char* note : {"Picturenotfound", "الصورةغيرموجودة"})
                EXPECT_EQ(text.find(note), std::string::npos) << note;
            for (const auto& s : expected)
                EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        }
    }
}

namespace {

// One row of `columns`, every value null but those given.
std::shared_ptr<db::Result> Record(const std::vector<std::string>& columns,
                                   const std::map<std::string, db::Value>& values) {
    // Cells start out null, so a test names only the columns it cares about and the template meets
    // nulls in the rest.
    Row row(columns.size());
    for (const auto& [name, v] : values) {
        auto at = std::find(columns.begin(), columns.end(), name);
        EXPECT_NE(at, columns.end()) << name;
        // The check above reports an unknown name but does not stop, so this test is what keeps
        // the write inside the row.
        if (at != columns.end()) row[static_cast<std::size_t>(at - columns.begin())] = v;
    }
    return Table(columns, {row});
}

// The contract and its check-in sheet read these (the sheet without the photos, with the
// contract's Debits and Credits).
const std::vector<std::string> kCheckInColumns = {"Branch_id",
                                                  "BranchNameA",
                                                  "BranchNameE",
                                                  "Contract_id",
                                                  "Cust_id",
                                                  "Cust_name",
                                                  "ID_number",
                                                  "ID_source",
                                                  "ID_Exp_date",
                                                  "National_id",
                                                  "License_id",
                                                  "License_date",
                                                  "License_Exp_date",
                                                  "License_source",
                                                  "License_Type",
                                                  "Address",
                                                  "Firm_Address",
                                                  "Firm_Phone",
                                                  "Home_Phone",
                                                  "Phone",
                                                  "Mobile",
                                                  "Id_type",
                                                  "Vehicle_id",
                                                  "Rent_Type",
                                                  "Cust_Vehicle_ID",
                                                  "Region_use",
                                                  "Arrival_date",
                                                  "Arrival_time",
                                                  "vName",
                                                  "VNameE",
                                                  "VModel",
                                                  "Vmodele",
                                                  "VYear",
                                                  "Out_date",
                                                  "Out_Time",
                                                  "Rate_id",
                                                  "RateNameA",
                                                  "rateNameE",
                                                  "RentTypeNameA",
                                                  "RentTypeNameE",
                                                  "Freq",
                                                  "Rate",
                                                  "In_date",
                                                  "Arrival_Km",
                                                  "In_time",
                                                  "Out_Km",
                                                  "Km_Allow",
                                                  "Km_Cost",
                                                  "Driver_id",
                                                  "Driver_name",
                                                  "Driver_cost",
                                                  "Disc_1",
                                                  "Disc_2",
                                                  "Paid",
                                                  "Trans_id",
                                                  "TransIN_id",
                                                  "Checkin_Paid",
                                                  "Cust_Vehicle",
                                                  "Resp_Eng",
                                                  "Extra_Km_cost",
                                                  "Remarks",
                                                  "Extra_Km",
                                                  "Extra_days",
                                                  "Extra_time",
                                                  "Extra_days_cost",
                                                  "Extra_time_cost",
                                                  "Extra_cost",
                                                  "TotalCost",
                                                  "NetCost",
                                                  "Driver_2",
                                                  "Driver_2_name",
                                                  "Driver2License_id",
                                                  "Driver2IdDate",
                                                  "Driver2License_source",
                                                  "User_Name",
                                                  "Name_a",
                                                  "Name_E",
                                                  "IdnameA",
                                                  "IdNameE",
                                                  "NationameE",
                                                  "NationNamea",
                                                  "Vcolora",
                                                  "VcolorE",
                                                  "VchNameA",
                                                  "VchNameE",
                                                  "vDate",
                                                  "vTransID",
                                                  "Debits",
                                                  "Credits"};

}  // namespace

// The figures fit together. Rent is 4 * 180 = 720; less 20 discount, plus 145 for kilometres, 180
// for a day and 35.5 other cost, it comes to 1,060.50. Payments match: 500 before and 560.50 at
// check-in. Distance: 43890 - 42100 = 1790 over five days of 300 leaves 290 extra.
TEST(PrintoutLayouts, CheckInSheetShowsHirerVehicleReturnAndAccount) {
    Templates t;
    // Both scripts in one text, long enough that cutting it short would lose the end, which is
    // looked for along with the start.
    const std::string remark =
        "خدش بسيط في الباب الخلفي الأيمن - Small scratch on the rear right door, noted at return";
    // The names come in pairs, one column per language. Columns not listed stay null, and the
    // sheet has to print around them.
    auto data = Record(kCheckInColumns, {{"Contract_id", 1204},
                                         {"Cust_id", 31},
                                         {"Cust_name", "محمد عبد الله السالم"},
                                         {"ID_number", "1034567890"},
                                         {"ID_Exp_date", 20270301},
                                         {"License_id", "L-88231"},
                                         {"License_Exp_date", 20280115},
                                         {"Mobile", "0501234567"},
                                         {"Address", "حي الورود، الرياض"},
                                         {"IdnameA", "هوية وطنية"},
                                         {"IdNameE", "National ID"},
                                         {"NationNamea", "سعودي"},
                                         {"NationameE", "Saudi"},
                                         {"Driver_2_name", "Fahad Salem"},
                                         {"VchNameA", "[ABC 1234] تويوتا كامري (2023)"},
                                         {"VchNameE", "[ABC 1234] Toyota Camry (2023)"},
                                         {"Vcolora", "أبيض"},
                                         {"VcolorE", "White"},
                                         {"Out_date", 20240501},
                                         {"Out_Time", 930},
                                         {"Out_Km", 42100},
                                         {"Km_Allow", 300},
                                         {"RentTypeNameA", "يومي"},
                                         {"RentTypeNameE", "Daily"},
                                         {"Arrival_date", 20240506},
                                         {"Arrival_time", 1745},
                                         {"Arrival_Km", 43890},
                                         {"Extra_Km", 290},
                                         {"Extra_days", 1},
                                         {"Extra_time", 3},
                                         {"Rate", M("180")},
                                         {"Freq", 4},
                                         {"Driver_cost", M("0")},
                                         {"TotalCost", M("720")},
                                         {"Disc_2", M("20")},
                                         {"Paid", M("500")},
                                         {"Extra_Km_cost", M("145")},
                                         {"Extra_days_cost", M("180")},
                                         {"Extra_time_cost", M("0")},
                                         {"Extra_cost", M("35.5")},
                                         {"Debits", M("1060.5")},
                                         {"Credits", M("1060.5")},
                                         {"Checkin_Paid", M("560.5")},
                                         {"vTransID", 91},
                                         {"vDate", 20240506},
                                         {"Remarks", remark},
                                         {"User_Name", "noura"}});
    for (Lang lang : {Ar, En}) {
        SCOPED_TRACE(kLangName[lang]);
        auto pdf =
            t.render("428", lang, data, {{"_credits", Words(lang, M("560.5"))}, {"Curr", "ريال"}});
        EXPECT_EQ(test::PdfPageCount(pdf), 1);
        auto text = Squeezed(test::PdfText(pdf));
        std::vector<std::string> expected = {
            "1204", "محمدعبداللهالسالم", "1034567890", "ABC1234", "01/05/2024", "09:30", "42100",
            "06/05/2024", "17:45", "43890", "290", "720.00", "145.00", "35.50", "1,060.50",
            "560.50", "91", "noura", Squeezed(Words(lang, M("560.5"))),
            // the remark's start and end
            "خدشبسيط", "notedatreturn"};
        // The conditional makes a temporary list, which the range-based loop keeps alive until it
        // ends.
        for (const auto& s : lang == Ar ? std::vector<std::string>{"عودةالسيارة", "سعودي", "أبيض",
                                                                   "هويةوطنية", "تويوتاكامري"}
                                        : std::vector<std::string>{"Check-in", "Saudi", "White",
                                                                   "NationalID", "ToyotaCamry"}) {
            expected.push_back(s);
        }
        for (const auto& s : expected)
            EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    }
}

namespace {

// Cars with plates counting up from "KSA 1000", so the plate tells the row: with 45 rows the last
// is "KSA 1044". The paged list test uses the first and last plate to see where the list begins
// and ends.
std::shared_ptr<db::Result> Vehicles(int rows, bool licence) {
    std::vector<std::string> cols = {"Vehicle_id",  "Branch_id",   "Year_id",     "Status_id",
                                     "MakerNameA",  "MakerNameE",  "ModelNameA",  "ModelNameE",
                                     "BranchNameA", "BranchNameE", "StatusNameA", "StatusNameE"};
    // This column and the value appended to each row below depend on the same flag; if only one of
    // them were added, Table would report rows of the wrong length.
    if (licence) cols.push_back("License_date");
    std::vector<Row> data;
    for (int i = 0; i < rows; ++i) {
        // The last vehicle has no maker, model or status: the look-ups are outer joins.
        bool bare = i == rows - 1;
        Row r = {"KSA " + std::to_string(1000 + i),
                 1,
                 2018 + i % 6,
                 bare ? db::Value() : 1,
                 bare ? db::Value() : db::Value("هيونداي"),
                 bare ? db::Value() : db::Value("Hyundai"),
                 bare ? db::Value() : db::Value("النترا"),
                 bare ? db::Value() : db::Value("Elantra"),
                 "فرع العليا",
                 "Olaya Branch",
                 bare ? db::Value() : db::Value("متاحة"),
                 bare ? db::Value() : db::Value("Available")};
        // Moves to the next month after 28 rows, so the number remains a real date. Row 27 gets
        // 20240128, row 28 gets 20240201, and row 44, the last of 45, gets 20240217, which the
        // list test expects as 17/02/2024.
        if (licence) r.push_back(20240101 + i / 28 * 100 + i % 28);  // a date of its own
        data.push_back(std::move(r));
    }
    return Table(cols, std::move(data));
}

// Even rows are one brake check at 1200, odd rows two oil changes at 85.25, or 170.5 together.
// Five rows total 3 * 1200 + 2 * 170.5 = 3,941.00, a sum that comes from TotalCost; adding up Cost
// would give 3,770.50. The dates simply count up from the start, so the row count has to stay
// small enough not to run past the end of a month.
std::shared_ptr<db::Result> Repairs(int rows) {
    std::vector<Row> data;
    for (int i = 0; i < rows; ++i) {
        data.push_back({"ABC 1234", 300 + i, 20240401 + i, 14450922 + i, 7 + i % 3,
                        M(i % 2 ? "85.25" : "1200"), 1 + i % 2, 20240403 + i, 14450924 + i,
                        "[ABC 1234] تويوتا - كامري (2023)", "[ABC 1234] Toyota - Camry (2023)",
                        i % 2 ? "تغيير زيت" : "فحص الفرامل", i % 2 ? "Oil change" : "Brake check",
                        M(i % 2 ? "170.5" : "1200")});
    }
    return Table({"Vehicle_id", "Trans_id", "Trans_Date", "Trans_DateH", "Item_id", "Cost", "Qty",
                  "Trans_EndDate", "Trans_EndDateH", "VName_a", "VName_e", "ItemNameA", "ItemNameE",
                  "TotalCost"},
                 std::move(data));
}

// Contracts at 0.1 each, so that 45 of them add up to 4.50. Every third one, starting with the
// first, is still open: In_date and Check_in are both 0. Customer names alternate between the
// scripts, and the one with an apostrophe has to come through unchanged. With no rows the columns
// are still there, which the empty list test relies on.
std::shared_ptr<db::Result> Contracts(int rows) {
    std::vector<Row> data;
    for (int i = 0; i < rows; ++i) {
        data.push_back({1, 1000 + i, 30 + i % 7, i % 2 ? "سارة خالد العتيبي" : "John O'Neil", "كيا",
                        "Kia", "سبورتاج", "Sportage", "KSA " + std::to_string(2000 + i),
                        20240501 + i % 28, i % 3 ? 20240510 : 0, M("0.1"), i * 10, i % 3 ? 1 : 0,
                        0});
    }
    return Table({"Branch_id", "Contract_id", "Cust_id", "Cust_name", "MakerNameA", "MakerNameE",
                  "ModelNameA", "ModelNameE", "Vehicle_id", "Out_date", "In_date", "Debits",
                  "Extra_Km", "Check_in", "Deleted"},
                 std::move(data));
}

std::shared_ptr<db::Result> Movements(int rows) {
    std::vector<Row> data;
    for (int i = 0; i < rows; ++i) {
        // Every third movement is still out: no return date yet.
        const bool back = i % 3 != 0;
        // Every fourth has no driver.
        const bool driver = i % 4 != 0;
        // The name is null where there is no driver; otherwise odd rows get the Arabic name and
        // the remaining even ones the English. Of 45 rows, 23 cost 100 and 22 cost 12.5, together
        // 2,575.00. The distances 0, 10, 20 up to 440 add up to 9900. A date of 0 stands for a car
        // that has not come back.
        data.push_back({1 + i, driver ? 3 : 0,
                        !driver ? db::Value()
                        : i % 2 ? db::Value("سالم الدوسري")
                                : db::Value("John O'Neil"),
                        "كيا", "Kia", "سبورتاج", "Sportage", "KSA " + std::to_string(3000 + i),
                        20240601 + i % 28, back ? 20240602 + i % 27 : 0, M(i % 2 ? "12.5" : "100"),
                        i * 10, back ? 1 : 0});
    }
    return Table({"Trans_id", "Driver_id", "Driver_name", "MakerNameA", "MakerNameE", "ModelNameA",
                  "ModelNameE", "Vehicle_id", "Date_Out", "Date_In", "cost", "Used_km", "Check_in"},
                 std::move(data));
}

// Receipts and payments take turns, starting with a receipt. A receipt fills the credit side with
// 250.35 and a payment the debit side with 40.10, so 40 rows give 20 * 250.35 = 5,007.00 and 20 *
// 40.10 = 802.00.
std::shared_ptr<db::Result> CashBook(int rows) {
    std::vector<Row> data;
    for (int i = 0; i < rows; ++i) {
        bool in = i % 2 == 0;
        data.push_back({1, in ? 0 : 1, 500 + i, in ? "سند قبض" : "سند صرف",
                        in ? "Receipt" : "Payment", 20240509, in ? M("0") : M("40.10"),
                        in ? M("250.35") : M("0"), "Ahmed Saleh", 31, 1204, "", 0});
    }
    return Table({"Branch_id", "Trans_type", "Trans_id", "TransTypeA", "TransTypeE", "Trans_date",
                  "Debits", "Credits", "Cust_name", "Cust_id", "Contract_id", "Remarks", "Deleted"},
                 std::move(data));
}

}  // namespace

// Lists long enough for several pages: captions and column headers on every page, the page
// number, and the count and totals once, after the last row.
TEST(PrintoutLayouts, ListsRepeatTheirHeadersAndTotalOnTheLastPage) {
    Templates t;
    using Texts = std::array<std::vector<std::string>, 2>;  // Arabic, English
    // Besides the texts for each page, a case fixes the number of pages. That number follows from
    // the row heights and margins of the shipped template, so a change of layout may call for a
    // new one here.
    struct Case {
        std::string name;
        std::shared_ptr<db::Result> data;
        int pages;
        Texts everyPage, firstOnly, lastOnly;
    };
    // The outer two pairs of braces belong to std::array and the array inside it; the inner ones
    // are the Arabic and the English list. Texts listed for every page may be values as well as
    // captions, provided they recur often enough to fall on each page. The repairs list fits on
    // one page, which is then both first and last.
    const Case cases[] = {
        {"404",
         Vehicles(45, false),
         2,
         {{{"اللوحة", "الصانع", "الحالة", "هيونداي", "النترا", "فرعالعليا", "متاحة"},
           {"Plate", "Maker", "Status", "Hyundai", "Elantra", "OlayaBranch", "Available"}}},
         {{{"قائمةالسيارات", "KSA1000"}, {"VehiclesList", "KSA1000"}}},
         {{{"KSA1044", "الإجمالي(45سيارة)"}, {"KSA1044", "Total(45vehicles)"}}}},
        {"417",
         Vehicles(45, true),
         2,
         {{{"انتهاءالرخصة"}, {"Licenceends"}}},
         {{{"تنبيهبانتهاءرخص", "01/01/2024"}, {"LicenceExpiryWarning", "01/01/2024"}}},
         {{{"17/02/2024", "الإجمالي(45سيارة)"}, {"17/02/2024", "Total(45vehicles)"}}}},
        {"413",
         Repairs(5),
         1,
         {{{"البند", "التكلفة"}, {"Item", "Cost"}}},
         {{{"حركاتالصيانة", "تويوتا", "ABC1234", "فحصالفرامل", "تغييرزيت", "22/09/1445"},
           {"VehicleMaintenance", "Toyota-Camry", "ABC1234", "Brakecheck", "Oilchange",
            "22/09/1445"}}},
         {{{"(5حركة)", "3,941.00"}, {"Total(5transactions)", "3,941.00"}}}},
        {"416",
         Contracts(45),
         3,
         {{{"العميل", "المستحق", "JohnO'Neil", "كيا", "سبورتاج"},
           {"Customer", "Amountdue", "JohnO'Neil", "Kia", "Sportage"}}},
         {{{"قائمةالعقود", "KSA2000"}, {"ContractsList", "KSA2000"}}},
         {{{"(45عقد)", "4.50", "KSA2044"}, {"Total(45contracts)", "4.50", "KSA2044"}}}},
        {"429",
         Movements(45),
         3,
         {{{"السائق", "التكلفة", "سالمالدوسري", "كيا", "سبورتاج"},
           {"Driver", "Usedkm", "JohnO'Neil", "Kia", "Sportage"}}},
         {{{"قائمةتحركاتالسيارات", "KSA3000"}, {"CarMovementsList", "KSA3000"}}},
         {{{"(45حركة)", "2,575.00", "9900", "KSA3044"},
           {"Total(45movements)", "2,575.00", "9900", "KSA3044"}}}},
        {"411",
         CashBook(40),
         2,
         {{{"مدين", "دائن", "سندقبض", "250.35"}, {"Debit", "Credit", "Receipt", "250.35"}}},
         {{{"يوميةالصندوق", "500"}, {"DailyCashBook", "500"}}},
         {{{"(40حركة)", "802.00", "5,007.00", "الرصيدالحالي"},
           {"Total(40transactions)", "802.00", "5,007.00", "Closingbalance"}}}},
    };
    for (const auto& c : cases) {
        for (Lang lang : {Ar, En}) {
            SCOPED_TRACE(c.name + " " + kLangName[lang]);
            // No variables are passed beyond the letterhead, so the totals expected here have to
            // come from the rows.
            auto pdf = t.render(c.name, lang, c.data, {});
            int pages = test::PdfPageCount(pdf);
            // The checks below tell first and last page apart by this count, so a different number
            // ends the test at once.
            ASSERT_EQ(pages, c.pages);
            for (int p = 1; p <= pages; ++p) {
                // Read page by page, since the point is on which page a text stands and not merely
                // that it was printed.
                auto text = Squeezed(test::PdfPageText(pdf, p));
                auto has = [&](const std::string& s) { return text.find(s) != std::string::npos; };
                auto number = lang == Ar
                                  ? "صفحة" + std::to_string(p) + "من" + std::to_string(pages)
                                  : "Page" + std::to_string(p) + "of" + std::to_string(pages);
                EXPECT_TRUE(has(number)) << number << "\n" << text;
                for (const auto& s : c.everyPage[lang])
                    EXPECT_TRUE(has(s)) << s << " on page " << p;
                // Works in both directions: the text has to be on page 1 and missing from all
                // later pages. A text added to the list must therefore not occur inside some other
                // value further on.
                for (const auto& s : c.firstOnly[lang])
                    EXPECT_EQ(has(s), p == 1) << s << " on page " << p << "\n" << text;
                // The same for the end of the list: a total or a last plate that also turned up on
                // an earlier page would fail.
                for (const auto& s : c.lastOnly[lang])
                    EXPECT_EQ(has(s), p == pages) << s << " on page " << p << "\n" << text;
            }
        }
    }
}

// The balances of the cash book land in their own cells: before the day, the day, closing,
// each as debit then credit, a closing debit standing for a negative balance.
TEST(PrintoutLayouts, CashBookBalancesFillTheirCells) {
    Templates t;
    // Names are read as kind, then Prev, nothing or Curr for before, on and after the day, then D
    // or C for the side. Cash starts at -120.50 on the credit side, takes in 1,500.25 and pays out
    // 2,000, which leaves -620.25, given as a closing debit of 620.25. Cheques close at 3,000 +
    // 450 = 3,450 and cards at 75 + 10 - 25 = 60. All together: 3,450 + 60 - 620.25 = 2,889.75.
    std::map<std::string, db::Value> v = {
        {"CashPrevD", M("0")},   {"CashPrevC", M("-120.5")}, {"CashD", M("2000")},
        {"CashC", M("1500.25")}, {"CashCurrD", M("620.25")}, {"CashCurrC", M("0")},
        {"ChecksPrevD", M("0")}, {"ChecksPrevC", M("3000")}, {"ChecksD", M("0")},
        {"ChecksC", M("450")},   {"ChecksCurrD", M("0")},    {"ChecksCurrC", M("3450")},
        {"CardsPrevD", M("0")},  {"CardsPrevC", M("75")},    {"CardsD", M("25")},
        {"CardsC", M("10")},     {"CardsCurrD", M("0")},     {"CardsCurrC", M("60")},
        {"CurrD", M("0")},       {"CurrC", M("2889.75")},
    };
    auto pdf = t.render("411", En, CashBook(3), v);
    // The cells of a row are compared in order, so this needs the text with each table row kept on
    // a line of its own.
    auto layout = test::PdfText(pdf, true);
    // Finds the line that holds the caption followed by nothing but numbers, and returns those
    // numbers with single blanks. This tells the "Total" of the balances from the line that counts
    // the transactions, where other words follow. The blank before the first number is part of the
    // match, hence the leading blank in the expected texts. If no line fits, the result is empty
    // and the comparison fails as well.
    auto row = [&](const std::string& caption) {
        std::smatch m;
        std::regex re("\\n *" + caption + "((?: +[-0-9,.]+)+) *\\n");
        EXPECT_TRUE(std::regex_search(layout, m, re)) << caption << "\n" << layout;
        return std::regex_replace(std::string(m[1]), std::regex(" +"), " ");
    };
    EXPECT_EQ(row("Cash"), " 0.00 -120.50 2,000.00 1,500.25 620.25 0.00");
    EXPECT_EQ(row("Cheques"), " 0.00 3,000.00 0.00 450.00 0.00 3,450.00");
    EXPECT_EQ(row("Cards"), " 0.00 75.00 25.00 10.00 0.00 60.00");
    // The totals before and on the day are the three kinds added up.
    EXPECT_EQ(row("Total"), " 0.00 2,954.50 2,025.00 1,960.25 0.00 2,889.75");

    // The Arabic sheet reads the same variables.
    auto ar = Squeezed(test::PdfText(t.render("411", Ar, CashBook(3), v)));
    // Here the values are looked up anywhere on the sheet, the negative one without its sign;
    // their cells are checked on the English sheet above.
    for (const char* s : {"120.50", "1,500.25", "620.25", "3,450.00", "2,889.75", "الشيكات"})
        EXPECT_NE(ar.find(s), std::string::npos) << s << "\n" << ar;
}

// Every report template comes in both languages and loads; fragments are left to the
// templates that include them. The English file is name + "_e" or, as the catalogue's,
// name + "e"; the user log's is "e" + name.
TEST(PrintoutLayouts, EveryTemplateHasBothLanguagesAndLoads) {
    // The shared folder is read directly, with no copy, so a template added there is covered
    // without a change to this test.
    const auto folder = test::SharedReportsFolder();
    auto exists = [&](const std::string& stem) {
        return std::filesystem::exists(folder / (stem + ".xml"));
    };
    int reports = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        auto name = e.path().stem().string();
        // English files are passed over here because they are checked together with their Arabic
        // partner below.
        if (e.path().extension() != ".xml" || name.ends_with("_e")) continue;
        // The letter alone does not make a file English: it is skipped only if the name without it
        // exists too, so a template whose own name ends or starts with "e" is still checked.
        if (name.ends_with("e") && exists(name.substr(0, name.size() - 1))) continue;
        if (name.starts_with("e") && exists(name.substr(1))) continue;
        std::ifstream in(e.path());
        std::string xml((std::istreambuf_iterator<char>(in)), {});
        // Fragments are told by their tag in the text, not by name. They are skipped before the
        // count, which covers whole reports only.
        if (xml.find("<fragment>") != std::string::npos) continue;
        SCOPED_TRACE(name);
        ++reports;
        // Tries the naming schemes in turn. When neither of the first two files exists it settles
        // on the third name, and if that is missing as well the check below reports it.
        const std::string english = exists(name + "_e")  ? name + "_e.xml"
                                    : exists("e" + name) ? "e" + name + ".xml"
                                                         : name + "e.xml";
        for (const auto& file : {name + ".xml", english}) {
            ASSERT_TRUE(std::filesystem::exists(folder / file)) << file;
            report::Report rep;
            EXPECT_NO_THROW(rep.loadFromFile(folder / file)) << file;
        }
    }
    // Without a lower bound the test would pass on an empty folder, since the loop would find
    // nothing to check. Further templates do not disturb it.
    EXPECT_GE(reports, 13);
}

namespace {

// Where a word lies: its page and its top and bottom in points, from pdftotext's boxes.
struct WordBox {
    int page = 0;
    double top = 0, bottom = 0;
};
// Asks pdftotext for the word boxes one page at a time, because the page number is needed with the
// position, and returns the first match or nothing. The word goes into the pattern as it is, so it
// must be free of characters special to a regex. It has to fill its box: the pattern demands the
// tag's end before it and the next tag's start after it. Heights count from the top of the page,
// so a larger value lies lower.
std::optional<WordBox> FindWord(const std::filesystem::path& pdf, const std::string& word) {
    for (int p = 1; p <= test::PdfPageCount(pdf); ++p) {
        auto boxes = test::RunCommand({"pdftotext", "-bbox", "-f", std::to_string(p), "-l",
                                       std::to_string(p), pdf.string(), "-"});
        std::smatch m;
        if (std::regex_search(
                boxes, m, std::regex("yMin=\"([0-9.]+)\"[^>]*yMax=\"([0-9.]+)\">" + word + "<"))) {
            return WordBox{p, std::stod(m[1]), std::stod(m[2])};
        }
    }
    return std::nullopt;
}

}  // namespace

// A remark longer than its box grows it and pushes the signatures down, onto the next page
// when it must; nothing of it is lost and nothing prints over it.
TEST(PrintoutLayouts, ALongRemarkPushesTheSignaturesDown) {
    Templates t;
    std::string remark;
    // Sixty sentences of 38 characters make 2280, far more than a remark box holds before it has
    // to grow.
    for (int i = 0; i < 60; ++i) remark += "Scratch noted on the rear door panel. ";
    // The marker is a single word found nowhere else, so its box shows where the remark ends, and
    // finding it proves that the text was not cut.
    remark += "ENDOFREMARK";
    struct Case {
        std::string name;
        std::shared_ptr<db::Result> data;
        std::string signature;  // a word of the signature captions
    };
    // The contract sheet has nothing filled in but its number and the remark, so the growth comes
    // from the remark alone. The signature words are taken from the English templates, the one
    // language printed here.
    const Case cases[] = {
        {"428", Record(kCheckInColumns, {{"Contract_id", 1204}, {"Remarks", remark}}), "signature"},
        {"407-1",
         Table(kVoucherColumns, {{2, 1, 57, 20240509, 0,      31, 0, M("10"), M("0"),    0, "",
                                  0, 0, "", 0,        remark, 4,  0, "Ahmed", "khalid.s"}}),
         "Prepared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pdf = t.render(c.name, En, c.data, {});
        auto end = FindWord(pdf, "ENDOFREMARK");
        auto sign = FindWord(pdf, c.signature);
        // Both positions are read right after this, so a word that was not found has to end the
        // test here.
        ASSERT_TRUE(end && sign) << test::PdfText(pdf);
        // The signatures count as pushed down if they start on a later page, or on the same page
        // below the bottom edge of the remark's last word. Comparing top with bottom rules out an
        // overlap of the two.
        EXPECT_TRUE(sign->page > end->page || (sign->page == end->page && sign->top > end->bottom))
            << "signature on page " << sign->page << " at " << sign->top << ", remark ends on page "
            << end->page << " at " << end->bottom;
    }
}

// A list without rows still prints its captions and says so, in the template's language.
TEST(PrintoutLayouts, AnEmptyListSaysSo) {
    Templates t;
    for (Lang lang : {Ar, En}) {
        SCOPED_TRACE(kLangName[lang]);
        // Keeps the columns and drops the rows, like a query that matched nothing.
        auto empty = Contracts(0);
        auto text = Squeezed(test::PdfText(t.render("416", lang, empty, {})));
        // The heading and a column caption are expected next to the notice, so a template that
        // printed the notice alone would fail too.
        for (const auto& s : lang == Ar
                                 ? std::vector<std::string>{"قائمةالعقود", "العميل", "لاتوجدسجلات"}
                                 : std::vector<std::string>{"ContractsList", "Customer", "Norows"})
            EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    }
}
