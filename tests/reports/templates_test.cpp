// The printouts' templates in files/Reports, filled from small data sets with the columns
// their queries return, read back from the PDF in both languages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "core/Criteria.h"
#include "library/R27_Utils.h"
#include "platform/report/report_fixture.h"
#include "support/pdf_tools.h"

using namespace velmora;

namespace {

using Row = std::vector<db::Value>;

db::Money M(const char* amount) { return *db::Money::parse(amount); }

std::shared_ptr<db::Result> Table(const std::vector<std::string>& columns,
                                  std::vector<Row> rows) {
    auto r = std::make_shared<db::Result>();
    for (const auto& c : columns) r->columns.push_back(db::Column{c});
    for (auto& row : rows) {
        EXPECT_EQ(row.size(), columns.size());
        r->rows.push_back(std::move(row));
    }
    return r;
}

// pdftotext puts the blanks around numbers inside Arabic on either side; the order of the
// words is what counts.
std::string Squeezed(std::string s) {
    s = test::WithoutDirectionMarks(std::move(s));
    std::erase_if(s, [](unsigned char c) { return std::isspace(c); });
    return s;
}

enum Lang { Ar, En };
const char* kLangName[] = {"Arabic", "English"};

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

std::string Words(Lang lang, db::Money amount) {
    return lang == Ar ? core::AmountToWordsAr(amount) : library::AmountToWordsEn(amount);
}

// The storage root's Reports/ folder holding every template of files/Reports.
class Templates {
  public:
    Templates() {
        std::filesystem::create_directories(folder());
        for (const auto& e : std::filesystem::directory_iterator(test::SharedReportsFolder())) {
            std::filesystem::copy_file(e.path(), folder() / e.path().filename());
        }
    }
    std::filesystem::path folder() const { return dir_.path() / "Reports"; }

    std::filesystem::path render(const std::string& name, Lang lang,
                                 std::shared_ptr<const db::Result> data,
                                 std::map<std::string, db::Value> variables) {
        report::Report rep;
        auto file = name + (lang == En ? "_e" : "") + ".xml";
        rep.loadFromFile(folder() / file);
        rep.addDataSet("db", std::move(data));
        for (auto& [k, v] : Firm(lang)) variables.emplace(k, v);
        for (const auto& [k, v] : variables) rep.setVariable(k, v);
        rep.setPictureFolders(dir_.path(), dir_.path());
        rep.prepare();
        auto pdf = dir_.path() / (name + (lang == En ? "_e" : "") + ".pdf");
        rep.exportPdf(pdf);
        test::ReportFolder::Keep(pdf);
        return pdf;
    }

  private:
    test::TempDir dir_;
};

const std::vector<std::string> kVoucherColumns = {
    "Branch_id", "Trans_type", "Trans_id",  "Trans_Date", "Trans_DateH", "Cust_id",
    "Contract_id", "Debits",   "Credits",   "Pay_mode",   "Check_id",    "Check_date",
    "Check_dateH", "Check_bank", "Card_type", "Remarks",  "User_id",     "Deleted",
    "Cust_name",   "User_Name"};

std::shared_ptr<db::Result> Voucher(int type, const char* debits, const char* credits,
                                    int payMode, const char* checkId, const char* customer) {
    return Table(kVoucherColumns,
                 {{2, type, 57, 20240509, 14451101, 31, 1204, M(debits), M(credits), payMode,
                   checkId, payMode == 1 ? 20240520 : 0, 0, payMode == 1 ? "Riyad Bank" : "",
                   payMode == 2 ? 3 : 0, "تأمين مسترد - Deposit refund", 4, 0, customer,
                   "khalid.s"}});
}

struct Expect {
    std::vector<std::string> both;  // values, the same in either language
    std::vector<std::string> ar, en;
};

}  // namespace

// Each slip, filled from one voucher or contract, shows its key values, the amount in
// words of the session language and its captions on a single page.
TEST(PrintoutTemplates, SlipsShowTheirValuesAndAmountInWords) {
    Templates t;
    const auto card = "************4242";
    struct Case {
        std::string name;
        std::shared_ptr<db::Result> data;
        std::string wordsVariable;
        db::Money words;
        std::map<std::string, db::Value> variables;
        Expect expect;
    };
    auto audits = [](std::map<std::string, db::Value> v) {
        for (int i = 1; i <= 5; ++i) v["_Audit" + std::to_string(i)] = "Sign" + std::to_string(i);
        return v;
    };
    auto downPayment = Table(
        {"Trans_id", "Trans_Date", "Trans_DateH", "Cust_id", "Cust_name", "Contract_id",
         "Vehicle_id", "VihicleNamea", "VihicleNamee", "Out_date", "Out_dateH", "Out_Time",
         "Name_a", "Name_E", "Paid", "Credits", "Check_id", "Check_bank", "Remarks",
         "User_Name"},
        {{88, 20240509, 14451101, 31, "سارة خالد العتيبي", 1204, "ABC 1234",
          "تويوتا - كامري - 2023", "Toyota - Camry - 2023", 20240509, 14451101, 930,
          "فرع العليا", "Olaya Branch", M("1500.00"), M("1500.00"), "", "", "", "noura"}});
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
         {{"150.00", "0.00", "1204", "شركةالنورللتجارة"}, {"سندتسوية", "مدين"}, {"SettlementVoucher"}}},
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
            vars[c.wordsVariable] = Words(lang, c.words);
            auto pdf = t.render(c.name, lang, c.data, vars);
            EXPECT_EQ(test::PdfPageCount(pdf), 1);
            auto text = Squeezed(test::PdfText(pdf));
            auto expected = c.expect.both;
            for (const auto& s : lang == Ar ? c.expect.ar : c.expect.en) expected.push_back(s);
            expected.push_back(Squeezed(Words(lang, c.words)));
            expected.push_back(Squeezed(Firm(lang)["FirmName"].asText()));
            for (const auto& s : expected) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        }
    }
}
