// The cash book as rental staff meet it: a day's balances per payment method, the list and
// its filter, going to a voucher, cancelling one (a contract's payment included), and the
// rights behind every button.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "accounts/CashBook.h"
#include "accounts/CashBookFilter.h"
#include "accounts/TransAsk.h"
#include "core/Balances.h"
#include "core/MainModule.h"
#include "platform/db/pool.h"
#include "platform/http/headless_driver.h"
#include "reports/printout_run.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/rental_rows.h"
#include "support/scratch.h"
#include "support/screen_test.h"

namespace velmora::accounts {
namespace {

using test::ModuleHarness;
using Page = http::HeadlessDriver;
using Money = db::Money;
using Key = std::pair<int, long long>;  // type, number
using Keys = std::vector<Key>;

constexpr const char* kBook = TCashBook::kFormName;
constexpr const char* kFilter = TCashBookFilter::kFormName;
constexpr const char* kAsk = TTransAsk::kFormName;
// Dates are whole numbers of the form year * 10000 + month * 100 + day, so 20240310 is 10 March
// 2024 and a larger number is a later day. The balances expected below hang on this day.
constexpr std::int32_t kDay = 20240310;

Money M(const char* text) {
    return Money::parseOrThrow(text);
}

// Branch 1: customers Badr (5) and Adel (7). Contract 50 (Badr, open) holds receipt 1 as its
// down payment; contract 60 (Adel, checked in) holds receipt 7 as its check-in payment.
// Before the day: receipts 1 (cash 1000), 2 (cheque 300), 3 (card 200), 7 (cash 60); draw 1
// (cash 100); deposit 1 (999, cancelled). On the day: deposit 2 (cash 50), outlay slip 1
// (cash 40), receipts 4 (cheque 500) and 5 (card 70), cheque draw 1 (120), card draw 1 (80),
// settlement 1 (never listed nor counted). After it: receipt 6 (cash 7). Branch 2 has a
// receipt 1 of 5000 on the day.
class CashBookTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or a failed assertion in the base SetUp returns from that function alone, so
        // without this check seeding would go on, perhaps with no usable database.
        if (IsSkipped() || HasFailure()) return;
        Seed();
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        h->user = test::TestUser{.id = 3, .name = "clerk", .branch = 1};
    }
    void TearDown() override {
        // The harness goes before the base class takes down what it was built on, the reverse of
        // the order in SetUp.
        h.reset();
        ScreenTest::TearDown();
    }

    // Builds the data set from nothing, so it may be called again inside a test: Cancel reseeds
    // for each case and TwoCancelsOfOneVoucher for each round. Contracts and vouchers go in as
    // plain rows rather than through the voucher code, which lets the fixture fix each number,
    // date and Deleted flag itself.
    void Seed() {
        // Rows that refer to others are deleted ahead of the rows they refer to: vouchers name
        // contracts and customers, and contracts name customers and vehicles. Keep to that order
        // when adding a table.
        for (const char* t : {"Vouchers", "Contracts", "Customers", "Vehicles", "Vehicle_models",
                              "LMaker", "Branches"}) {
            conn().execute(std::string("DELETE FROM ") + t);
        }
        test::InsertTwoBranchesAndAModel(conn());
        conn().execute(
            "INSERT INTO Vehicles (Vehicle_id, Branch_id, Maker_id, Model_id, Year_id) VALUES "
            "('1234ABC', 1, 1, 1, 2020)");
        // The first element names the tuple type and the braced ones take it over. Customer 5
        // exists in both branches, so a lookup that forgot the branch could come upon the wrong
        // one.
        for (auto [branch, cust, name] :
             {std::tuple{1, 5, "Badr"}, {1, 7, "Adel"}, {2, 5, "Other"}}) {
            test::InsertModelRow(
                conn(), "Customers",
                {{"Branch_id", branch}, {"Cust_id", cust}, {"Cust_name", std::string(name)}});
        }
        // transId and transIn hold the receipt numbers of the down payment and the check-in
        // payment, with 0 for none: contract 50 carries 1 and 0, contract 60 carries 0 and 7. They
        // have to agree with the receipts inserted below, since cancelling a receipt is expected
        // to act on the contract that names it.
        struct Contract {
            int id, cust, checkIn, transId, transIn;
            const char* paid;
        };
        for (const Contract& c :
             {Contract{50, 5, 0, 1, 0, "1000"}, Contract{60, 7, 1, 0, 7, "0"}}) {
            test::InsertModelRow(conn(), "Contracts",
                                 {{"Branch_id", 1},
                                  {"Contract_id", c.id},
                                  {"Cust_id", c.cust},
                                  {"Vehicle_id", std::string("1234ABC")},
                                  {"Freq", 10},
                                  {"Rate", 200},
                                  {"Out_date", 20240301},
                                  {"Check_in", c.checkIn},
                                  {"Trans_id", c.transId},
                                  {"Paid", M(c.paid)},
                                  {"TransIN_id", c.transIn},
                                  {"Checkin_Paid", M(c.transIn ? "60" : "0")}});
        }
        // mode is 0 for cash, 1 for cheque and 2 for card, and the amount stands in credits for
        // money in or in debits for money out. Numbers run separately per branch and type, so a 1
        // under type 0, 1, 3 and 4 means four different vouchers.
        struct V {
            int branch, type, id, date, cust, contract, mode;
            const char* debits;
            const char* credits;
            int deleted;
        };
        for (const V& v :
             {V{1, 0, 1, 20240305, 5, 50, 0, "0", "1000", 0},
              V{1, 0, 2, 20240305, 5, 50, 1, "0", "300", 0},
              V{1, 0, 3, 20240305, 5, 50, 2, "0", "200", 0},
              V{1, 0, 7, 20240305, 7, 60, 0, "0", "60", 0},
              V{1, 4, 1, 20240305, 0, 0, 0, "100", "0", 0},
              V{1, 3, 1, 20240305, 0, 0, 0, "0", "999", 1}, V{1, 3, 2, kDay, 0, 0, 0, "0", "50", 0},
              V{1, 1, 1, kDay, 7, 60, 0, "40", "0", 0}, V{1, 0, 4, kDay, 5, 50, 1, "0", "500", 0},
              V{1, 0, 5, kDay, 5, 50, 2, "0", "70", 0}, V{1, 9, 1, kDay, 0, 0, 1, "120", "0", 0},
              V{1, 10, 1, kDay, 0, 0, 2, "80", "0", 0}, V{1, 2, 1, kDay, 5, 50, 0, "0", "1000", 0},
              V{1, 0, 6, 20240312, 5, 50, 0, "0", "7", 0},
              V{2, 0, 1, kDay, 5, 0, 0, "0", "5000", 0}}) {
            test::InsertModelRow(conn(), "Vouchers",
                                 {{"Branch_id", v.branch},
                                  {"Trans_type", v.type},
                                  {"Trans_id", v.id},
                                  {"Trans_date", v.date},
                                  {"Cust_id", v.cust},
                                  {"Contract_id", v.contract},
                                  {"Pay_mode", v.mode},
                                  {"Debits", M(v.debits)},
                                  {"Credits", M(v.credits)},
                                  {"Remarks", std::string("r") + std::to_string(v.id)},
                                  {"Deleted", v.deleted}});
        }
        // The vouchers went in as plain rows, so the stored totals are brought up to date here,
        // once the last row is in. Contract 50 gets credits of 1000 + 300 + 200 + 500 + 70 + 7
        // from receipts 1 to 6 and 1000 from the settlement, 3077 in all.
        for (auto [contract, cust] : {std::pair{50, 5}, {60, 7}}) {
            core::UpdateContractTotals(conn(), 1, contract);
            core::UpdateCustomerTotals(conn(), 1, cust);
        }
    }

    long long Scalar(const std::string& sql) { return conn().query(sql).scalar().asInt(); }
    Money MoneyOf(const std::string& sql) { return conn().query(sql).scalar().asMoney(); }

    // The book of branch 1 opened on the day.
    std::unique_ptr<Page> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        // Sets the day through Opening rather than relying on the one ShowCashBook starts with. If
        // no book came up, the null check skips that step and the HasForm expectation reports it;
        // a message raised while opening fails the first expectation.
        EXPECT_TRUE(h->Run(*page, [] {
                         ShowCashBook();
                         if (auto* book = core::UniMainModule().Session().FindForm<TCashBook>()) {
                             book->Opening(1, kDay);
                         }
                     }).empty());
        EXPECT_TRUE(page->HasForm(kBook));
        return page;
    }
    static TCashBook& Book(Page& page) { return test::SessionFormOf<TCashBook>(page); }
    // Joins two columns of the book's dataset by position into pairs of type and number, in list
    // order. Both reads must give the same number of rows, so nothing may change the dataset
    // between them. The number alone would not do, as receipt 1 and draw 1 differ only by type.
    static Keys Shown(Page& page) {
        const auto types = test::ShownKeys(*Book(page).db1, "Trans_type");
        const auto ids = test::ShownKeys(*Book(page).db1, "Trans_id");
        Keys out;
        for (std::size_t i = 0; i < types.size(); ++i) {
            out.emplace_back(static_cast<int>(types[i]), ids[i]);
        }
        return out;
    }
    // Reads the record the dataset stands on, which is the row that the delete and edit buttons
    // act on.
    static Key Current(Page& page) {
        auto& ds = *Book(page).db1;
        return {static_cast<int>(ds.FieldByName("Trans_type").AsInteger()),
                ds.FieldByName("Trans_id").AsInteger()};
    }
    // Selects a row by its zero-based position: in the full list deposit 2 is row 4. The key must
    // be in the current list, so a filter can make this fail. A failed ASSERT leaves this function
    // but not the calling test, which then runs on with the old row.
    static void Pick(Page& page, Key key) {
        const Keys keys = Shown(page);
        const auto at = std::find(keys.begin(), keys.end(), key);
        ASSERT_NE(at, keys.end()) << key.first << "/" << key.second;
        page.Put(kBook, "G", {{"action", "select"}, {"row", at - keys.begin()}});
        page.Fire(kBook, "G", "change");
        ASSERT_EQ(Current(page), key);
    }
    // Texts are looked up by number in the holder of the form concerned, in Arabic for a
    // right-to-left page and in English otherwise, so the tests need no wording of their own.
    static std::string Message(Page& page, library::Tr58MsgHolder& fx, int id) {
        return page.RightToLeft() ? fx.GetStrA(id) : fx.GetStrE(id);
    }
    static std::string Caption(Page& page, const std::string& label) {
        return page.Props(kBook, label)["caption"].get<std::string>();
    }
    // Picks the date in the calendar that the filter's button opens.
    static void PickDate(Page& page, const std::string& button, std::int32_t d) {
        constexpr const char* kCalendar = "TUniFormCalendar";
        page.Click(kFilter, button);
        ASSERT_TRUE(page.HasForm(kCalendar));
        // Typing alone is not enough here: each part is followed by a change event, as when a user
        // leaves the edit.
        auto type = [&](const char* edit, const std::string& text) {
            page.Type(kCalendar, edit, text);
            page.Fire(kCalendar, edit, "change");
        };
        // Splits the number by division: 20240305 gives 20240305 % 100 = 5 for the day, 202403 %
        // 100 = 3 for the month and 2024 for the year. Day and month are padded to two digits.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", d % 100);
        type("edDay", buf);
        std::snprintf(buf, sizeof buf, "%02d", d / 100 % 100);
        type("edMonth", buf);
        type("edYear", std::to_string(d / 10000));
        page.Click(kCalendar, "btnOK");
        ASSERT_FALSE(page.HasForm(kCalendar));
    }

    std::unique_ptr<ModuleHarness> h;
};

// Every voucher type and method of the day: opening, day and closing balances per method.
TEST_P(CashBookTest, BalancesOfTheDayPerMethod) {
    struct Case {
        const char* what;
        std::int32_t day;
        // Each line reads opening, credits, debits, closing. Cash on the day opens at 1000 + 60 -
        // 100 = 960, with the cancelled 999 left out, and closes at 960 + 50 - 40 = 970. The total
        // adds up the three methods, so it opens at 960 + 300 + 200 = 1460.
        CashBookLine cash, checks, cards, total;
    };
    // On the 11th the opening repeats the closing of the 10th and nothing moves, as receipt 6 is
    // dated the 12th. An empty pair of braces stands for zero amounts, which is what a day before
    // the first voucher has to give.
    const Case cases[] = {
        {"the day",
         kDay,
         {M("960"), M("50"), M("40"), M("970")},
         {M("300"), M("500"), M("120"), M("680")},
         {M("200"), M("70"), M("80"), M("190")},
         {M("1460"), M("620"), M("240"), M("1840")}},
        {"a day without vouchers",
         20240311,
         {M("970"), {}, {}, M("970")},
         {M("680"), {}, {}, M("680")},
         {M("190"), {}, {}, M("190")},
         {M("1840"), {}, {}, M("1840")}},
        {"before anything", 20240101, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComputeCashBookBalances(conn(), 1, c.day),
                  (CashBookBalances{c.cash, c.checks, c.cards, c.total}));
    }
}

// The panel shows the book's own day and branch in the money format, 0 left empty; the list
// shows every money voucher of the branch, newest first, by type and number within a day.
TEST_P(CashBookTest, OpensOnTheBranchListAndTheDayBalances) {
    // Thirteen of the fourteen vouchers of branch 1: the settlement is missing, while the
    // cancelled deposit 1 stays. The days run 12, 10 and 5 March, and within the 10th receipts 4
    // and 5 come ahead of slip 1 because the type decides before the number.
    const Keys all = {{0, 6}, {0, 4}, {0, 5}, {1, 1}, {3, 2}, {9, 1}, {10, 1},
                      {0, 1}, {0, 2}, {0, 3}, {0, 7}, {3, 1}, {4, 1}};
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        auto page = Open(language);
        EXPECT_EQ(Shown(*page), all);
        // The label names do not follow one pattern: CreditsSumDebits holds 80, which is the day's
        // card debits. The total column reads 1,460 + 620 - 240 = 1,840.
        const std::map<std::string, std::string> panel = {
            {"CashPrevBalance", "960"}, {"CashSumCredits", "50"},     {"CashSumDebits", "40"},
            {"CurrCash", "970"},        {"ChecksPrevBalance", "300"}, {"CurrChecks", "680"},
            {"CreditsSumDebits", "80"}, {"PrevBalance", "1,460"},     {"SumCredits", "620"},
            {"CurrTotal", "1,840"},     {"SumDebits", "240"}};
        for (const auto& [label, text] : panel) EXPECT_EQ(Caption(*page, label), text) << label;
        EXPECT_NE(Caption(*page, "DateName").find("2024"), std::string::npos);
        EXPECT_EQ(Caption(*page, "Contract_id"), "50");  // receipt 6, the newest

        // A day without vouchers: the day's columns stay empty.
        page->Click(kBook, "btnNext");
        EXPECT_EQ(Book(*page).Day(), 20240311);
        EXPECT_TRUE(Shown(*page).empty());
        EXPECT_EQ(Caption(*page, "CashSumCredits"), "");
        EXPECT_EQ(Caption(*page, "CurrCash"), "970");
        page->Click(kBook, "btnPrior");
        page->Click(kBook, "btnPrior");
        EXPECT_EQ(Book(*page).Day(), 20240309);
        // Refresh brings back the whole branch but leaves the day at the 9th. Opening cash is 960
        // on the 9th and on the 10th alike, so it is the empty CashSumCredits that tells them
        // apart: the 10th would show 50.
        page->Click(kBook, "btnRefresh");
        EXPECT_EQ(Shown(*page), all);
        EXPECT_EQ(Caption(*page, "CashPrevBalance"), "960");  // the balances stay the day's
        EXPECT_EQ(Caption(*page, "CashSumCredits"), "");
    }
}

TEST_P(CashBookTest, PriorFromTheFirstOfAMonthAndTheBookKeepsItsBranch) {
    auto page = Open();
    // Stepping back from 1 March has to follow the calendar. Taking 1 from the number would give
    // 20240300, and in the leap year 2024 the day before is the 29th, not the 28th.
    h->Run(*page, [&] { Book(*page).Opening(1, 20240301); });
    page->Click(kBook, "btnPrior");
    EXPECT_EQ(Book(*page).Day(), 20240229);
    // The session moving to another branch moves neither the book's list nor its balances.
    h->Run(*page, [&] {
        Book(*page).Opening(1, kDay);
        // Were the book to follow the session, the refresh would list the single receipt of branch
        // 2 and its cash of 5000 in place of the 13 rows and the 970 expected here.
        core::UniMainModule().BranchID = 2;
    });
    page->Click(kBook, "btnRefresh");
    EXPECT_EQ(Shown(*page).size(), 13u);
    EXPECT_EQ(Caption(*page, "CurrCash"), "970");
}

TEST_P(CashBookTest, FilterCases) {
    // fill works on the open filter form, ticking some of C1 to C4 and setting the fields that go
    // with them. shown is compared for accepted filters only, so the refused cases leave it empty.
    struct Case {
        const char* what;
        std::function<void(Page&)> fill;
        int message;  // 0: accepted
        Keys shown;
    };
    const Case cases[] = {
        {"date range",
         [](Page& p) {
             p.Check(kFilter, "C1", true);
             // Both ends belong to the range, so 5 March to 5 March gives the six vouchers of that
             // day, the cancelled deposit included.
             PickDate(p, "btnFrom", 20240305);
             PickDate(p, "btnTo", 20240305);
         },
         0,
         {{0, 1}, {0, 2}, {0, 3}, {0, 7}, {3, 1}, {4, 1}}},
        {"type",
         [](Page& p) {
             p.Check(kFilter, "C2", true);
             // The index is a position in the filter's list, not the voucher type: 2 stands for
             // deposits, which are type 3. The go-to dialog has another list, where 2 stands for
             // the settlement.
             p.Select(kFilter, "lstTransType", 2);
         },
         0,
         {{3, 2}, {3, 1}}},
        {"name start, quote and all",
         [](Page& p) {
             // The text is matched against the beginning of the customer's name, so "Ad" finds
             // Adel's slip 1 and receipt 7. Draws and deposits carry no customer and drop out.
             p.Check(kFilter, "C3", true);
             p.Type(kFilter, "xC3", "Ad");
         },
         0,
         {{1, 1}, {0, 7}}},
        {"customers 5 and 7 with the type",
         [](Page& p) {
             p.Check(kFilter, "C4", true);
             p.Type(kFilter, "xC4", "5,7");
             // Ticked conditions have to hold together. The numbers alone would also let receipts
             // 1 to 7 through, and the type cuts that down to outlay slip 1.
             p.Check(kFilter, "C2", true);
             p.Select(kFilter, "lstTransType", 1);
         },
         0,
         {{1, 1}}},
        {"a quote is a letter",
         [](Page& p) {
             p.Check(kFilter, "C3", true);
             // The quote has to reach the query as data. The filter is accepted and finds nothing,
             // as neither name starts with B and a quote, and no message comes up.
             p.Type(kFilter, "xC3", "B'");
         },
         0,
         {}},
        {"only one date",
         [](Page& p) {
             p.Check(kFilter, "C1", true);
             PickDate(p, "btnFrom", 20240305);
         },
         TCashBookFilter::kBadDates,
         {}},
        {"no type", [](Page& p) { p.Check(kFilter, "C2", true); }, TCashBookFilter::kBadType, {}},
        {"blank name",
         [](Page& p) {
             p.Check(kFilter, "C3", true);
             p.Type(kFilter, "xC3", "  ");
         },
         TCashBookFilter::kBadName,
         {}},
        {"no numbers",
         [](Page& p) { p.Check(kFilter, "C4", true); },
         TCashBookFilter::kBadNumbers,
         {}},
        {"the first refusal in order",
         [](Page& p) {
             // Both ticked conditions lack a value. The refusal follows the filter's own order,
             // with C2 ahead of C4, and not the order in which they were ticked.
             p.Check(kFilter, "C4", true);
             p.Check(kFilter, "C2", true);
         },
         TCashBookFilter::kBadType,
         {}},
    };
    for (auto language : test::kBothLanguages) {
        // One page serves all the cases of a language, so the filter has to start blank each time
        // it opens. Were the dates of the first case kept, the type case would show deposit 1
        // alone.
        auto page = Open(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            page->Click(kBook, "btnFilter");
            ASSERT_TRUE(page->HasForm(kFilter));
            c.fill(*page);
            page->Click(kFilter, "btnOK");
            if (c.message) {
                auto& fx = test::SessionFormOf<TCashBookFilter>(*page).MessageHolder("Fx");
                EXPECT_EQ(page->TakeMessageTexts(),
                          std::vector<std::string>{Message(*page, fx, c.message)});
                ASSERT_TRUE(page->HasForm(kFilter));
                // Cancelling drops an earlier filter as well: the quote case left the list empty,
                // and after the refused case that follows it all 13 rows are back.
                page->Click(kFilter, "btnCancel");
                EXPECT_EQ(Shown(*page).size(), 13u);  // cancelled: the whole list
            } else {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                EXPECT_FALSE(page->HasForm(kFilter));
                EXPECT_EQ(Shown(*page), c.shown);
            }
            // The balances belong to the day and take no notice of the filter.
            EXPECT_EQ(Caption(*page, "CurrCash"), "970");
        }
    }
}

TEST_P(CashBookTest, GoTo) {
    struct Case {
        const char* what;
        const char* number;
        // In this dialog the index equals the voucher type for the rows found: 4 leads to a draw
        // and 0 to a receipt.
        int typeIndex;   // -1: none chosen
        int askMessage;  // the dialog's refusal, 0 for none
        bool found;
        Key at;
    };
    const Case cases[] = {
        {"a shown draw", "1", 4, 0, true, {4, 1}},
        {"a receipt", " 7 ", 0, 0, true, {0, 7}},
        {"a settlement is never shown", "1", 2, 0, false, {}},
        {"a number not shown", "99", 1, 0, false, {}},
        {"no number", "", 1, TTransAsk::kNoNumber, false, {}},
        {"no type", "1", -1, TTransAsk::kNoType, false, {}},
    };
    for (auto language : test::kBothLanguages) {
        auto page = Open(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            // Starting each case on deposit 2, a row that no case looks for, makes both outcomes
            // visible: a hit has to leave it, and a refusal or a miss has to stay on it.
            Pick(*page, {3, 2});
            page->Click(kBook, "btnGoto");
            ASSERT_TRUE(page->HasForm(kAsk));
            // The number goes in as text. Blanks around it are ignored, so " 7 " finds receipt 7,
            // and an empty text is refused by the dialog itself, which stays open until it is
            // cancelled.
            page->Type(kAsk, "F1", c.number);
            if (c.typeIndex >= 0) page->Select(kAsk, "F2", c.typeIndex);
            page->Click(kAsk, "btnOK");
            if (c.askMessage) {
                auto& fx = test::SessionFormOf<TTransAsk>(*page).MessageHolder("Fx");
                EXPECT_EQ(page->TakeMessageTexts(),
                          std::vector<std::string>{Message(*page, fx, c.askMessage)});
                page->Click(kAsk, "btnCancel");
                EXPECT_FALSE(page->HasForm(kAsk));
                EXPECT_EQ(Current(*page), (Key{3, 2}));
                continue;
            }
            EXPECT_FALSE(page->HasForm(kAsk));
            if (c.found) {
                EXPECT_TRUE(page->TakeMessageTexts().empty());
                EXPECT_EQ(Current(*page), c.at);
            } else {
                const std::string notFound =
                    Message(*page, Book(*page).MessageHolder("Fx"), TCashBook::kNotFound);
                // The text may come as a dialog or as a plain message, so both are collected and
                // exactly one is expected. A dialog is answered so that it does not stand in the
                // way of the next case.
                auto box = page->Dialog();
                std::vector<std::string> said = page->TakeMessageTexts();
                if (box) {
                    said.push_back((*box)["text"]);
                    page->Answer("ok");
                }
                EXPECT_EQ(said, std::vector<std::string>{notFound});
                EXPECT_EQ(Current(*page), (Key{3, 2}));
            }
        }
    }
}

// Cancelling through the book: asked first, then one cancel that a contract's payment
// leaves the contract with, refused for a checked-in contract or a voucher cancelled
// already (before the question, or by someone else while it waited).
TEST_P(CashBookTest, Cancel) {
    // asked tells whether the confirmation question is expected. asking plays the other user while
    // that question is open and is empty where nothing happens in between.
    struct Case {
        const char* what;
        Key voucher;
        bool asked;
        std::function<void()> asking;  // while the question waits
        int message;                   // 0: cancelled
    };
    const Case cases[] = {
        {"a cash draw", {4, 1}, true, {}, 0},
        {"a down payment", {0, 1}, true, {}, 0},
        {"a cheque draw", {9, 1}, true, {}, 0},
        {"cancelled already", {3, 1}, false, {}, TCashBook::kAlreadyCancelled},
        {"cancelled meanwhile",
         {1, 1},
         true,
         [this] { core::CancelVoucher(conn(), 1, core::VoucherType::OutlaySlip, 1); },
         TCashBook::kAlreadyCancelled},
        {"the payment of a checked-in contract", {0, 7}, true, {}, TCashBook::kClosedContract},
    };
    for (auto language : test::kBothLanguages) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (language == test::Arabic ? " (ar)" : " (en)"));
            // Earlier cases have cancelled vouchers, so the data is set back and a new page
            // opened. Otherwise the second language would find draw 1 cancelled already.
            Seed();
            auto page = Open(language);
            Pick(*page, c.voucher);
            auto& fx = Book(*page).MessageHolder("Fx");
            const auto before = h->Snapshot();
            // A voucher that the list shows as cancelled is refused at once, whereas a checked-in
            // contract is found out after the answer. Receipt 7 is therefore asked about first and
            // refused then.
            page->Click(kBook, "btnDel");
            if (c.asked) {
                auto box = page->Dialog();
                ASSERT_TRUE(box.has_value());
                const std::string text = (*box)["text"];
                const std::string typeName =
                    Book(*page)
                        .db1->FieldByName(language == test::Arabic ? "TransTypeA" : "TransTypeE")
                        .AsString();
                // The question has to name the voucher by its type, in the language of the page,
                // and by its number.
                EXPECT_NE(text.find(typeName), std::string::npos) << text;
                EXPECT_NE(text.find(std::to_string(c.voucher.second)), std::string::npos);
                if (c.asking) c.asking();
                page->Answer("yes");
            } else {
                EXPECT_FALSE(page->Dialog().has_value());
            }
            const auto said = page->TakeMessageTexts();
            const long long deleted =
                Scalar("SELECT Deleted FROM Vouchers WHERE Branch_id = 1 AND Trans_type = " +
                       std::to_string(c.voucher.first) +
                       " AND Trans_id = " + std::to_string(c.voucher.second));
            if (c.message) {
                EXPECT_EQ(said, std::vector<std::string>{Message(*page, fx, c.message)});
                // Where asking has run, it has changed the data itself, so comparing with the
                // earlier snapshot would fail for the wrong reason.
                if (!c.asking) {
                    EXPECT_EQ(h->Snapshot(), before);
                }
                // The flag is set exactly where the refusal says cancelled already; receipt 7 of
                // the checked-in contract has to keep Deleted at 0.
                EXPECT_EQ(deleted != 0, c.message == TCashBook::kAlreadyCancelled);
                continue;
            }
            EXPECT_TRUE(said.empty());
            EXPECT_NE(deleted, 0);
            // Still listed, no longer counted.
            EXPECT_EQ(Shown(*page).size(), 13u);
            // The closing total loses the voucher's credits less its debits. Cancelling draw 1 of
            // 100 gives 1840 + 100 = 1940, receipt 1 gives 1840 - 1000 = 840 and the cheque draw
            // 1840 + 120 = 1960.
            EXPECT_EQ(ComputeCashBookBalances(conn(), 1, kDay).Total.Closing,
                      M("1840") - MoneyOf("SELECT Credits - Debits FROM Vouchers WHERE "
                                          "Branch_id = 1 AND Trans_type = " +
                                          std::to_string(c.voucher.first) +
                                          " AND Trans_id = " + std::to_string(c.voucher.second)));
            // The same row is still current, and this second press has to see its new Deleted
            // flag.
            page->Click(kBook, "btnDel");
            EXPECT_EQ(page->TakeMessageTexts(),
                      std::vector<std::string>{Message(*page, fx, TCashBook::kAlreadyCancelled)});
        }
    }
}

// The down payment leaves the contract: its link and paid amount cleared, its totals and its
// customer's without the receipt; the other contract is untouched.
TEST_P(CashBookTest, CancellingADownPaymentMovesTheContractAndCustomer) {
    const Money contractCredits =
        MoneyOf("SELECT Credits FROM Contracts WHERE Branch_id = 1 AND Contract_id = 50");
    // A balance is debits less credits, so losing a receipt of 1000 raises it by 1000, while the
    // credits of the contract fall by as much, from 3077 to 2077.
    const Money owed = core::CustomerBalance(conn(), 1, 5);
    // Called straight on the connection, with no page and no question, so the changes checked
    // below are the work of this function itself.
    EXPECT_EQ(CancelCashBookVoucher(conn(), 1, core::VoucherType::CollectingSlip, 1),
              core::CancelOutcome::Cancelled);
    auto row = conn()
                   .query(
                       "SELECT Trans_id, Paid, Credits FROM Contracts WHERE Branch_id = 1 AND "
                       "Contract_id = 50")
                   .rows.at(0);
    EXPECT_EQ(row[0].asInt(), 0);
    EXPECT_EQ(row[1].asMoney(), Money{});
    EXPECT_EQ(row[2].asMoney(), contractCredits - M("1000"));
    EXPECT_EQ(core::CustomerBalance(conn(), 1, 5), owed + M("1000"));
    EXPECT_EQ(Scalar("SELECT TransIN_id FROM Contracts WHERE Branch_id = 1 AND Contract_id = 60"),
              7);
    // A receipt that is no contract's payment leaves the links alone.
    EXPECT_EQ(CancelCashBookVoucher(conn(), 1, core::VoucherType::CollectingSlip, 4),
              core::CancelOutcome::Cancelled);
    EXPECT_EQ(Scalar("SELECT Trans_id FROM Contracts WHERE Branch_id = 1 AND Contract_id = 50"), 0);
}

// Two sessions cancel one voucher at once: one does, the other is told.
TEST_P(CashBookTest, TwoCancelsOfOneVoucher) {
    auto pool = db::Pool::forDatabase(info());
    // Which cancel wins is a matter of timing, so the race is run four times, each on fresh data.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Seed();
        // Each call leases a connection of its own, so the two meet in the database and not on a
        // shared connection.
        auto cancel = [&] {
            auto lease = pool->acquire();
            return CancelCashBookVoucher(*lease, 1, core::VoucherType::CollectingSlip, 1);
        };
        // launch::async gives each call its own thread. The default policy may put a call off
        // until get(), which would run the two one after the other.
        auto a = std::async(std::launch::async, cancel);
        auto b = std::async(std::launch::async, cancel);
        const std::vector<core::CancelOutcome> outcomes = {a.get(), b.get()};
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), core::CancelOutcome::Cancelled), 1);
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), core::CancelOutcome::NotFound), 1);
        // Whichever cancel came first, the balance has to agree with the totals stored for the
        // customer.
        EXPECT_EQ(core::CustomerBalance(conn(), 1, 5),
                  MoneyOf("SELECT Debits - Credits FROM Customers WHERE Branch_id = 1 AND "
                          "Cust_id = 5"));
        // Receipts 2 to 6 and the settlement: receipt 1 left once.
        EXPECT_EQ(MoneyOf("SELECT Credits FROM Contracts WHERE Branch_id = 1 AND Contract_id = 50"),
                  M("2077"));
    }
}

TEST_P(CashBookTest, EditOpensTheRowsVoucher) {
    auto page = Open();
    // Comparing the list of open forms before and after the click catches a newly opened form
    // whatever its name.
    const auto forms = page->OpenForms();
    Pick(*page, {9, 1});
    page->Click(kBook, "btnEdit");
    EXPECT_EQ(page->OpenForms(), forms);  // a cheque draw opens nothing from here
    Pick(*page, {0, 4});
    page->Click(kBook, "btnEdit");
    EXPECT_TRUE(page->HasForm("TransCredits"));
}

TEST_P(CashBookTest, RightsAndBranch) {
    for (auto language : test::kBothLanguages) {
        SCOPED_TRACE(language);
        const std::string permission = test::PermissionRefusal(language);
        // Branch 0 gives the session no branch to show, so the book must not open. Messages are
        // not checked in this step.
        h->user = test::TestUser{.id = 3, .name = "clerk", .branch = 0};
        auto noBranch = h->Page(language);
        h->Run(*noBranch, ShowCashBook);
        EXPECT_FALSE(noBranch->HasForm(kBook));

        h->user =
            test::TestUser{.id = 3, .name = "clerk", .branch = 1, .rights = {{"Cash_Book", false}}};
        auto noRight = h->Page(language);
        EXPECT_EQ(h->Run(*noRight, ShowCashBook), std::vector<std::string>{permission});
        EXPECT_FALSE(noRight->HasForm(kBook));

        // Opening is allowed and the other three flags are off, so the book comes up and each
        // button has to refuse by itself.
        h->user = test::TestUser{.id = 3,
                                 .name = "clerk",
                                 .branch = 1,
                                 .rights = {{"Cash_Book", true, false, false, false}}};
        auto page = Open(language);
        const auto before = h->Snapshot();
        Pick(*page, {4, 1});
        page->Click(kBook, "btnDel");
        // The right is checked ahead of the question, so no dialog may be waiting.
        EXPECT_FALSE(page->Dialog().has_value());
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        Pick(*page, {0, 4});
        page->Click(kBook, "btnEdit");
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        EXPECT_FALSE(page->HasForm("TransCredits"));
        // The add button carries the kind of voucher as its value, and the change event then acts
        // on it.
        page->Put(kBook, "btnAdd", TCashBook::kAddCredits);
        page->Fire(kBook, "btnAdd", "change");
        EXPECT_EQ(page->TakeMessageTexts(), std::vector<std::string>{permission});
        EXPECT_EQ(h->Snapshot(), before);

        // Opened again, the open book comes to the front as it was.
        TCashBook* first = &Book(*page);
        // The same object on the same day shows that ShowCashBook returns to the book already open
        // instead of building or resetting one.
        EXPECT_TRUE(h->Run(*page, ShowCashBook).empty());
        EXPECT_EQ(&Book(*page), first);
        EXPECT_EQ(first->Day(), kDay);
    }
}

// The print gives the rows the filter let through, of the book's branch, with the day's
// balances.
TEST_P(CashBookTest, PrintGivesTheFilteredRowsAndTheDay) {
    auto page = Open();
    std::filesystem::create_directories(test::ReportFolder(*page));
    // This small template puts branch, type and number into the text of each row, so a row of
    // another branch or type can be recognised in the output. It has to be written before the
    // print starts.
    std::ofstream(test::ReportFolder(*page) / "411_e.xml")
        << "<report><data source=\"db\" height=\"6\"><text x=\"0\" y=\"0\" w=\"100\" "
           "h=\"6\">row {db.Branch_id}-{db.Trans_type}-{db.Trans_id}</text></data></report>";
    page->Click(kBook, "btnFilter");
    page->Check(kFilter, "C2", true);
    page->Select(kFilter, "lstTransType", 2);
    page->Click(kFilter, "btnOK");
    ASSERT_EQ(Shown(*page), (Keys{{3, 2}, {3, 1}}));
    auto out = test::RunPrintout(*h, *page, [&] {
        Book(*page).btnPrint.OnClick();
        return true;
    });
    EXPECT_NE(out.text.find("row 1-3-2"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("row 1-3-1"), std::string::npos) << out.text;
    // The printout keeps the order of the list, with deposit 2 of 10 March ahead of deposit 1 of
    // the 5th. Deposit 1 is printed although it is cancelled.
    EXPECT_LT(out.text.find("row 1-3-2"), out.text.find("row 1-3-1"));
    EXPECT_EQ(out.text.find("row 1-0-"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("row 2-"), std::string::npos) << out.text;
}

// TEST_P bodies run only for a suite that is instantiated, so the fixture needs this line.
VELMORA_ON_BOTH_ENGINES(CashBookTest);

}  // namespace
}  // namespace velmora::accounts
