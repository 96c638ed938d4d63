/*
 * Lists a branch's vouchers in a grid and shows, under it, what the branch held in cash, cheques
 * and cards before, during and after one day. Opening fixes the branch and the day, and every
 * later change of the list goes through Load, which keeps the criteria, reopens the dataset, then
 * repaints the current row's details and the balances. The balances depend on the branch and the
 * day alone, so a filter changes the rows but not the panel. Editing and cancelling take the
 * voucher's identity from the current row, and work that resumes after a dialog reaches the form
 * through a handle, since it may have closed meanwhile.
 */
#include "accounts/CashBook.h"

#include <vector>

#include "accounts/CashBookFilter.h"
#include "accounts/ChequeDraw.h"
#include "accounts/CreditcardDraw.h"
#include "accounts/TransAsk.h"
#include "accounts/TransCredits.h"
#include "accounts/TransDebits.h"
#include "accounts/TransDeposit.h"
#include "accounts/TransDraw.h"
#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "library/R27_Dates.h"
#include "library/R27_Form_Msg.h"
#include "library/R27_Utils.h"
#include "platform/report/expression.h"
#include "reports/Printouts.h"

namespace velmora::accounts {

using core::BiText;
using db::Money;

// Each payment method takes two reads, the balance before the day and the sums on it, and the
// closing figure is worked out here. With 500 before, 200 in and 50 out, Closing is 650. A failed
// read throws, so a partly filled result is never returned.
CashBookBalances ComputeCashBookBalances(db::Connection& conn, std::int32_t branch,
                                         std::int32_t day) {
    auto line = [&](core::PayMode mode) {
        CashBookLine l;
        // Before leaves the day itself out; its vouchers come in through the day totals below, and
        // would be counted twice if this balance included them.
        l.Previous = core::VoucherBalance(conn, mode, branch, day, core::DateSpan::Before);
        const auto on = core::VoucherDayTotals(conn, mode, branch, day);
        l.Credits = on.Credits;
        l.Debits = on.Debits;
        l.Closing = l.Previous + l.Credits - l.Debits;
        return l;
    };
    // The values are given by position, so their order must follow the fields of the struct: cash,
    // cheques, cards, then a total that starts at zero for the loop below.
    CashBookBalances b{
        line(core::PayMode::Cash), line(core::PayMode::Cheque), line(core::PayMode::Card), {}};
    for (const auto* l : {&b.Cash, &b.Checks, &b.Cards}) {
        b.Total.Previous = b.Total.Previous + l->Previous;
        b.Total.Credits = b.Total.Credits + l->Credits;
        b.Total.Debits = b.Total.Debits + l->Debits;
        b.Total.Closing = b.Total.Closing + l->Closing;
    }
    return b;
}

// A refusal or a voucher not found comes back as the outcome and not as an exception, so a caller
// has to look at the result before it treats the voucher as cancelled.
core::CancelOutcome CancelCashBookVoucher(db::Connection& conn, std::int32_t branch,
                                          core::VoucherType type, std::int64_t number) {
    // Only a receipt can be a contract's payment; the routine leaves other types' links alone.
    return core::CancelVoucher(conn, branch, type, number, core::ContractLink::Clear);
}

// The test is made on the formatted text and not on the amount, so a fraction that comes out as
// "0" or "-0" without decimals is left blank as well.
std::string CashBookAmountText(Money amount) {
    const std::string text = report::formatMoney(amount, 0);
    return text == "0" || text == "-0" ? std::string() : text;
}

namespace {

// The "@" and "$" in the question are filled in by cancelVoucher; a changed text has to keep both
// marks in each language.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {TCashBook::kAlreadyCancelled, "هذا السند ملغي بالفعل.",
     "The specified voucher already deleted."},
    {TCashBook::kSureCancel, "سيتم إلغاء @ رقم $.", "Attemp to delete @ number $."},
    {TCashBook::kNotFound, "الحركة المحددة غير موجودة.", "The specified transaction not found."},
    {TCashBook::kClosedContract, "هذا السند مرتبط بعقد مغلق لا يمكن حذفه.",
     "This voucher related to closed contract can't be delted."},
};

// The left join keeps vouchers without a customer, while a voucher whose type has no row in LVType
// drops out of the list. Customers are matched by branch and number together, because the number
// alone does not name one. Debits plus credits gives one figure whichever side holds the money,
// and is null if either side is null. Load appends the condition and the order, so this text must
// end before any Where.
constexpr const char* kSelect =
    "Select Vouchers.Branch_id, Vouchers.Trans_type, Vouchers.Trans_id, Vouchers.Trans_date,"
    " Vouchers.Trans_dateH, Vouchers.Cust_id, Vouchers.Contract_id, Vouchers.Remarks,"
    " Vouchers.Deleted, LVType.Name_a As TransTypeA, LVType.Name_e As TransTypeE,"
    " Vouchers.Debits + Vouchers.Credits As Amount, Customers.Cust_name"
    " From Vouchers"
    " Inner Join LVType On LVType.Item_id = Vouchers.Trans_type"
    " Left Join Customers On Customers.Branch_id = Vouchers.Branch_id"
    " And Customers.Cust_id = Vouchers.Cust_id";

// Type and number break ties within a date, so the rows of one day keep the same order from one
// load to the next.
constexpr const char* kOrder =
    " Order By Vouchers.Trans_date Desc, Vouchers.Trans_type, Vouchers.Trans_id";

// A missing field and a null both read as 0, so a caller cannot tell them from a stored 0. The
// contract label and the date column use this to show nothing.
std::int64_t intField(const library::DataSet& ds, const char* name) {
    const library::TField* f = ds.FindField(name);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// The language direction is settled when the columns are built: it picks the type name field and
// is copied into the date function, which runs later for the rows.
std::vector<core::DbGridColumn> columns(bool rtl) {
    return {
        {.field = "Voucherdate",
         .caption = BiText("التاريخ", "Date"),
         .width = 12,
         .calc =
             [rtl](const library::DataSet& ds) {
                 const auto d = static_cast<std::int32_t>(intField(ds, "Trans_date"));
                 return d ? core::IntDateToStrBi(d, rtl) : std::string();
             }},
        {.field = rtl ? "TransTypeA" : "TransTypeE",
         .caption = BiText("النوع", "Type"),
         .width = 14},
        {.field = "Trans_id", .caption = BiText("رقم الحركة", "Trans. no."), .width = 12},
        {.field = "Cust_name", .caption = BiText("العميل", "Customer")},
        {.field = "AmountText",
         .caption = BiText("المبلغ", "Amount"),
         .width = 12,
         .calc =
             [](const library::DataSet& ds) {
                 const library::TField* f = ds.FindField("Amount");
                 // Halalas count in a ledger; the "#,#" format is the balance panel's only.
                 return f && !f->IsNull() ? f->AsMoney().format(2) : std::string();
             }},
    };
}

// The shift is made on a converted date and not on the integer itself, because the integers of
// neighbouring days need not be consecutive.
std::int32_t addDays(std::int32_t day, int days) {
    return library::DateToInt(library::IntToDate(day) + days);
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here. The
// button panel is created while btnPrior is initialised and the other buttons find it by name, so
// btnPrior must stay declared ahead of them.
TCashBook::TCashBook()
    : ScreenForm(kFormName),
      db1(NamedDataSet("db1")),
      DateName(Add<ui::Label>("DateName")),
      G(Add<core::DbGrid>("G", "db1")),
      btnPrior(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                   .Add<ui::Button>("btnPrior", BiText("السابق", "Prior"))),
      btnNext(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnNext", BiText("التالي", "Next"))),
      btnRefresh(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnRefresh", BiText("تحديث", "Refresh"))),
      btnFilter(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnFilter", BiText("فلتر", "Filter"))),
      btnGoto(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnGoto", BiText("تحديد", "Go to"))),
      btnEdit(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnEdit", BiText("تعديل", "Edit"))),
      btnDel(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnDel", BiText("إلغاء", "Delete"))),
      btnAdd(Find<ui::Panel>("pnlButtons")->Add<ui::MenuButton>("btnAdd", BiText("إضافة", "Add"))),
      BtnDeposit(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("BtnDeposit", BiText("إيداع", "Deposit"))),
      BtnDraw(Find<ui::Panel>("pnlButtons")->Add<ui::Button>("BtnDraw", BiText("سحب", "Draw"))),
      btnchequeDraw(Find<ui::Panel>("pnlButtons")
                        ->Add<ui::Button>("btnchequeDraw", BiText("سحب شيك", "Cheque draw"))),
      btnCardDraw(Find<ui::Panel>("pnlButtons")
                      ->Add<ui::Button>("btnCardDraw", BiText("سحب إئتمان", "Card draw"))),
      btnPrint(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnPrint", BiText("طباعة", "Print"))),
      btnClose(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnClose", BiText("خروج", "Close"))) {
    SetCaption(BiText("  يومية الصندوق", "  Cash book"));
    SetSize("xl");
    SetScreenKey(kScreenKey);
    MessageHolder("Fx").ReadItems(kMessages);
    const bool rtl = core::SessionRtl();
    G.SetDbColumns(columns(rtl));
    G.SetReadOnly(true);

    auto& current = Add<ui::Panel>("pnlCurrent", ui::Layout::Grid);
    // These labels only mirror the row the grid stands on; showCurrent finds them by name and
    // refills them.
    current.SetEnabled(false);
    core::Labelled(current, "Contract_id", "رقم العقد", "Contract no.")
        .Add<ui::Label>("Contract_id");
    core::Labelled(current, "Remarks", "ملاحظات", "Remarks").Add<ui::Label>("Remarks");

    // Rows by method, columns previous / credit / debit / closing.
    auto& panel = Add<ui::Panel>("pnlBalances");
    // Labels fill the grid in the order they are added, five to a line: a row heading and four
    // figures. The empty hdr0 holds the corner above the row headings, and without it every
    // heading would slide one column to the side.
    panel.SetGridColumns(5);
    panel.Add<ui::Label>("hdr0");
    for (auto [name, a, e] : {std::tuple{"hdr1", "رصيد سابق", "Previous Balance"},
                              {"hdr2", "إيراد اليوم", "Current Credit"},
                              {"hdr3", "منصرف اليوم", "Current Debit"},
                              {"hdr4", "الرصيد الحالي", "Current Balance"}}) {
        panel.Add<ui::Label>(name).SetCaption(BiText(a, e));
    }
    // The cells are listed in the column order previous, credit, debit, closing. Their names are
    // the ones showBalances looks up, so a rename has to be made in both places. In the cards row
    // "CreditsSumCredits" is the card money in and "CreditsSumDebits" the card money out.
    struct Row {
        const char* name;
        const char* a;
        const char* e;
        const char* cells[4];
    };
    for (const Row& r :
         {Row{"rowCash",
              "نقدى",
              "Cash",
              {"CashPrevBalance", "CashSumCredits", "CashSumDebits", "CurrCash"}},
          Row{"rowChecks",
              "شيكات",
              "Checks",
              {"ChecksPrevBalance", "ChecksSumCredits", "ChecksSumDebits", "CurrChecks"}},
          Row{"rowCards",
              "كروت إئتمان",
              "Credit Card",
              {"CardsPrevBalance", "CreditsSumCredits", "CreditsSumDebits", "CurrCredits"}},
          Row{"rowTotal",
              "إجمالى",
              "Total",
              {"PrevBalance", "SumCredits", "SumDebits", "CurrTotal"}}}) {
        panel.Add<ui::Label>(r.name).SetCaption(BiText(r.a, r.e));
        for (const char* cell : r.cells) {
            panel.Add<ui::Label>(cell).SetAlignment(rtl ? ui::TextAlign::Left
                                                        : ui::TextAlign::Right);
        }
    }

    // The captions must stand in the order of the AddItem values, since addChosen acts on the
    // chosen position: the third caption is position 2, kAddDeposit.
    btnAdd.SetMenuItems({BiText("سند قبض", "Credits advice"), BiText("سند صرف", "Debits advice"),
                         BiText("سند ايداع", "Cash deposit"), BiText("سحب", "Cash drawing")});
    btnPrior.OnClick = [this] { MoveDay(-1); };
    btnNext.OnClick = [this] { MoveDay(1); };
    // Loading without criteria drops a filter or a day's restriction and lists the whole branch
    // again, while the balances stay on the day last moved to.
    btnRefresh.OnClick = [this] { Load(); };
    btnFilter.OnClick = [this] {
        // The callback runs when the filter dialog ends, and the book may be closed by then. The
        // handle gives null in that case, where a captured pointer would dangle.
        ui::FormHandle<TCashBook> handle(*this);
        ShowCashBookFilter([handle](TCashBookFilter& filter, int result) {
            if (auto* book = handle.get()) {
                // Any result other than OK loads with an empty condition, so leaving the dialog
                // that way also removes a filter that was in force.
                book->Load(result == ui::mrOk ? filter.FilterText : core::Condition());
            }
        });
    };
    btnGoto.OnClick = [this] {
        ui::FormHandle<TCashBook> handle(*this);
        ShowTransAsk([handle](int type, std::int64_t number) {
            if (auto* book = handle.get()) book->GoTo(type, number);
        });
    };
    btnEdit.OnClick = [this] { edit(); };
    G.OnDblClick = [this] { edit(); };
    btnDel.OnClick = [this] { cancelVoucher(); };
    btnAdd.OnChange = [this] { addChosen(); };
    BtnDeposit.OnClick = [this] { CashDeposit_Open(branch_, 0); };
    BtnDraw.OnClick = [this] { CashDraw_Open(branch_, 0); };
    btnchequeDraw.OnClick = [] { ChequeDraw_Open(0); };
    btnCardDraw.OnClick = [] { CreditCardDraw_Open(0); };
    btnPrint.OnClick = [this] {
        // An empty or unopened list prints nothing. Otherwise the report gets the branch, day and
        // criteria of the last load, so it covers what the screen shows.
        if (db1 && db1->Active() && !db1->IsEmpty()) {
            reports::PrintCashBook(branch_, day_, criteria_);
        }
    };
    btnClose.OnClick = [this] { Close(); };
    core::PrepareForm(*this);
}

void TCashBook::Opening(std::int32_t branch, std::int32_t day) {
    branch_ = branch;
    day_ = day;
    Load();
}

// The branch condition is added on every load, so no filter can bring in another branch's
// vouchers. The text and its parameters come from the same combined condition, which keeps each
// "?" in step with its value; after MoveDay these are the branch and then the day.
void TCashBook::Load(const core::Condition& criteria) {
    criteria_ = criteria;
    const core::Condition where =
        core::And(core::And(core::Condition("Vouchers.Branch_id = ?", {branch_}), criteria),
                  core::Condition("Vouchers.Trans_type In (0, 1, 3, 4, 9, 10)"));
    const std::string sql = kSelect + where.WhereSql() + kOrder;
    // The dataset is created and its event wired on the first load only; later loads reopen the
    // same object and must not wire it again.
    if (!db1) {
        db1 = std::make_unique<library::Tr58ADODataSet>();
        core::WireDataSetEvents(*this, *db1,
                                {.update = [this](library::DataSet&) { showCurrent(); }});
    }
    core::OpenDataSet(*this, db1, kScreenKey, sql, false, where.Params());
    // Called directly as well as from the update event, so the labels of the previous row are
    // cleared even when the new list is empty.
    showCurrent();
    showBalances();
    const bool rtl = core::SessionRtl();
    // The caption writes the same day twice, first as stored and then after ConvertIntDate, each
    // with its own flag for LongDateText.
    DateName.SetCaption("  " + core::LongDateText(day_, true, rtl) + "  - " +
                        core::LongDateText(library::ConvertIntDate(day_), false, rtl));
}

// The day changes before the load because Load computes the balances and the caption from it. The
// date condition replaces whatever criteria were in force, so a filter does not survive a move.
void TCashBook::MoveDay(int days) {
    day_ = addDays(day_, days);
    Load(core::Condition("Vouchers.Trans_date = ?", {day_}));
}

// Type and number are searched together, as a number alone may occur under several types. The
// search covers only the rows loaded, so a voucher that the present filter hides is reported as
// not found.
void TCashBook::GoTo(int type, std::int64_t number) {
    const bool found = db1 && db1->Active() &&
                       db1->Locate("Trans_type;Trans_id", {db::Value(type), db::Value(number)});
    if (!found) core::ShowMessageBox(MessageHolder("Fx").GetItem(kNotFound));
}

// A database failure is logged and told to the user, and the balances are reset, which leaves the
// panel blank instead of showing the last day's figures under the new date. The list loaded before
// it stays usable.
void TCashBook::showBalances() {
    try {
        balances_ = core::UniMainModule().Conn.WithConnection(
            [&](db::Connection& c) { return ComputeCashBookBalances(c, branch_, day_); });
    } catch (const db::DbError& e) {
        core::LogOpenFailure(Name(), e.what(), "cash book balances");
        core::TellOpenFailed();
        balances_ = {};
    }
    // Only the captions lose their decimals; balances_ keeps the exact amounts for callers of
    // Balances().
    auto show = [&](const CashBookLine& l, const char* prev, const char* credits,
                    const char* debits, const char* closing) {
        Find<ui::Label>(prev)->SetCaption(CashBookAmountText(l.Previous));
        Find<ui::Label>(credits)->SetCaption(CashBookAmountText(l.Credits));
        Find<ui::Label>(debits)->SetCaption(CashBookAmountText(l.Debits));
        Find<ui::Label>(closing)->SetCaption(CashBookAmountText(l.Closing));
    };
    show(balances_.Cash, "CashPrevBalance", "CashSumCredits", "CashSumDebits", "CurrCash");
    show(balances_.Checks, "ChecksPrevBalance", "ChecksSumCredits", "ChecksSumDebits",
         "CurrChecks");
    show(balances_.Cards, "CardsPrevBalance", "CreditsSumCredits", "CreditsSumDebits",
         "CurrCredits");
    show(balances_.Total, "PrevBalance", "SumCredits", "SumDebits", "CurrTotal");
}

// With no current row both labels are emptied, and a contract number of 0 is shown as blank, since
// it stands for a voucher without a contract.
void TCashBook::showCurrent() {
    const bool any = db1 && db1->Active() && !db1->IsEmpty();
    const std::int64_t contract = any ? intField(*db1, "Contract_id") : 0;
    Find<ui::Label>("Contract_id")->SetCaption(contract ? std::to_string(contract) : "");
    const library::TField* remarks = any ? db1->FindField("Remarks") : nullptr;
    Find<ui::Label>("Remarks")->SetCaption(remarks && !remarks->IsNull() ? remarks->AsString()
                                                                         : std::string());
}

// The grid's double click comes here too, so the right is checked in this method and not on the
// button. The row's type decides which screen opens, and the number alone is passed where that
// screen takes no branch.
void TCashBook::edit() {
    core::RequireRight(kScreenKey, core::ScreenRight::Edit);
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    const auto branch = static_cast<std::int32_t>(intField(*db1, "Branch_id"));
    const std::int64_t number = intField(*db1, "Trans_id");
    switch (static_cast<core::VoucherType>(intField(*db1, "Trans_type"))) {
        case core::VoucherType::CollectingSlip:
            return CreditsAdvice_Open(number);
        case core::VoucherType::OutlaySlip:
            return DebitsAdvice_Open(number);
        case core::VoucherType::Deposit:
            return CashDeposit_Open(branch, number);
        case core::VoucherType::Draw:
            return CashDraw_Open(branch, number);
        default:
            return;  // the cheque and card draws open from their own screens
    }
}

// A new deposit or draw is opened with number 0 and on the book's own branch, which may differ
// from the session's current one.
void TCashBook::addChosen() {
    core::RequireRight(kScreenKey, core::ScreenRight::Add);
    switch (btnAdd.Chosen()) {
        case kAddCredits:
            return CreditsAdvice_RunByCustomer();
        case kAddDebits:
            return DebitsAdvice_RunByCustomer();
        case kAddDeposit:
            return CashDeposit_Open(branch_, 0);
        case kAddDraw:
            return CashDraw_Open(branch_, 0);
        default:
            return;
    }
}

// The deleted mark is tested before the right, so a cancelled voucher gives the same answer to
// everyone. The code after each ShowMessageAbort counts on that call not returning.
void TCashBook::cancelVoucher() {
    if (!db1 || !db1->Active() || db1->IsEmpty()) return;
    auto& fx = MessageHolder("Fx");
    if (intField(*db1, "Deleted") != 0) core::ShowMessageAbort(fx.GetItem(kAlreadyCancelled));
    core::RequireRight(kScreenKey, core::ScreenRight::Delete);
    auto* conn = db1->Connection();
    if (!conn) return;
    // The voucher current now is the one asked about, and the one cancelled.
    const auto branch = static_cast<std::int32_t>(intField(*db1, "Branch_id"));
    const auto type = static_cast<core::VoucherType>(intField(*db1, "Trans_type"));
    const std::int64_t number = intField(*db1, "Trans_id");
    const std::string typeName =
        db1->FieldByName(core::SessionRtl() ? "TransTypeA" : "TransTypeE").AsString();
    // The marks are filled one after the other: for a type named "Deposit" and number 12 the
    // English question reads "Attemp to delete Deposit number 12."
    std::string question =
        library::ReplaceStr(fx.GetItem(kSureCancel), "@", typeName, library::rfNone);
    question = library::ReplaceStr(question, "$", std::to_string(number), library::rfNone);

    // The form can be closed while the question waits, so from here on it is reached through the
    // handle's pointer and no longer through this object's members.
    ui::FormHandle<TCashBook> handle(*this);
    if (!library::Sure(question, false)) return;
    TCashBook* book = handle.get();
    if (!book) return;

    auto outcome = core::CancelOutcome::NotFound;
    // The outcome is written inside the operation and read right after it. It starts as NotFound,
    // so nothing counts as cancelled unless the routine has said so.
    core::RunOperation(kScreenKey, [&] {
        outcome = conn->WithConnection(
            [&](db::Connection& c) { return CancelCashBookVoucher(c, branch, type, number); });
    });
    auto& msgs = book->MessageHolder("Fx");
    // Cancelled by another session while the question waited.
    if (outcome == core::CancelOutcome::NotFound) {
        // The reload has to come before the message, because the message ends the method; the list
        // then already shows the voucher's present state.
        book->Load();
        core::ShowMessageAbort(msgs.GetItem(kAlreadyCancelled));
    }
    if (outcome == core::CancelOutcome::ContractCheckedIn) {
        core::ShowMessageAbort(msgs.GetItem(kClosedContract));
    }
    // Loading without criteria lists the whole branch, so the row sought next is not hidden by an
    // earlier filter. The reload also moves the cursor, which is why the voucher is located again
    // by the type and number saved before the question.
    book->Load();
    // Staff see the row they cancelled, still listed and no longer counted.
    if (book->db1 && book->db1->Active()) {
        book->db1->Locate("Trans_type;Trans_id",
                          {db::Value(static_cast<std::int32_t>(type)), db::Value(number)});
    }
}

// The access check comes first, so even a book already open is not raised without it. An open book
// is brought forward with its day and filter untouched; only a new one takes the session's branch
// and today's date, and it is loaded before it is shown.
void ShowCashBook() {
    const core::ScreenOpener opener{TCashBook::kScreenKey, core::OpenerCheck::Message,
                                    core::OpenerCheck::Message};
    if (!core::MayOpenScreen(opener)) return;
    if (core::BringFormToFront(TCashBook::kFormName)) return;
    auto& book = core::SessionForm<TCashBook>();
    book.Opening(core::UniMainModule().BranchID, core::TodayIntDate());
    book.Show();
}

}  // namespace velmora::accounts
