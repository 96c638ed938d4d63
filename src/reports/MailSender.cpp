/*
 * Lists customers from the contracts of a day or a date range, gathers the ticked addresses in a
 * recipients box and mails one message to each distinct address. Two builders give SQL with its
 * parameters; fill runs it and replaces rows_, and showRows draws the grid from rows_, which is
 * where the ticks live. An upload becomes a file in the session's cache folder, known by
 * attachment_, until a send, another upload, a reopening, the close or the destructor removes it.
 * The constructor builds controls but loads no data, so Open has to run before the form is shown.
 */
#include "reports/MailSender.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "core/Calendar.h"
#include "core/Criteria.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/ScreenFrame.h"
#include "platform/http/session.h"
#include "platform/http/session_manager.h"
#include "platform/mail/smtp.h"
#include "platform/text/utf8.h"

namespace velmora::reports {

using core::BiText;

namespace {

// These numbers are the keys under which the constructor loads kMessages into "Fx" and by which
// GetItem finds them again, so a new number needs a row there too.
enum Message {
    kSelectDate = 1,
    kInvalidDateRange = 2,
    kLineBreak = 3,
    kNoRecipient = 4,
    kNotAllowed = 5,
    kTooLarge = 6,
    kSentOf = 7,
    kNoSender = 8,
};

// Loaded into "Fx" by the constructor. The limit in the kTooLarge text is written out by hand and
// has to change together with kMailAttachmentMax; the %1 and %2 of kSentOf are filled in by
// SendEmail.
const std::vector<library::MsgHolderItemRec> kMessages = {
    {kSelectDate, "من فضلك اختر التاريخ", "Please select Date"},
    {kInvalidDateRange, "مجال التاريخ غير صحيح", "Invalid date range"},
    {kLineBreak, "لا يجوز أن يحتوي عنوان أو الموضوع على سطر جديد؛ لم يُرسل شيء",
     "An address or the subject may not hold a line break; nothing was sent"},
    {kNoRecipient, "لا يوجد مرسل اليه", "There is no recipient"},
    {kNotAllowed, "إرسال البريد غير مسموح به في الخيارات العامة",
     "Sending mail is not allowed in the general options"},
    {kTooLarge, "لا يجوز أن يزيد حجم المرفق عن 10 ميغابايت",
     "The attachment may not be larger than 10 MB"},
    {kSentOf, "أُرسلت %1 من %2", "Sent %1 of %2"},
    {kNoSender, "لم يُحدَّد عنوان المرسل في الخيارات العامة",
     "No sender address is set in the general options"},
};

// Names the list in the log when fill cannot read it.
constexpr const char* kQueryName = "Mail_Sender";

// A customer is matched by branch and number together. The rows are contracts, so a customer with
// two matching contracts is listed twice; DistinctAddresses later drops the repeated address.
constexpr const char* kRecipientSelect =
    "Select Customers.Cust_id, Customers.Cust_name, Customers.Email,"
    " Contracts.Out_date, Contracts.Arrival_date, Contracts.Check_in"
    " From Customers Inner Join Contracts On Customers.Branch_id = Contracts.Branch_id"
    " And Customers.Cust_id = Contracts.Cust_id";

// Branch and contract number settle the order among contracts going out on one day.
constexpr const char* kRecipientOrder =
    " Order By Contracts.Out_date, Contracts.Branch_id, Contracts.Contract_id";

const char* const kTick = "✓";

// Replaces the first occurrence and returns the text unchanged when there is none: "Sent %1 of %2"
// with "%1" and "3" gives "Sent 3 of %2".
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    if (const auto at = text.find(what); at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// What a browser reports as the file's name, without any folder and control character.
std::string shownName(const std::string& reported) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept. "docs/a.pdf" gives "a.pdf"; a name ending in a separator gives an empty one, which
    // becomes "attachment" below.
    std::string name = reported.substr(reported.find_last_of("/\\") + 1);
    for (char& c : name) {
        // The cast matters where char is signed: the bytes of UTF-8 letters would be negative
        // there and count as control characters, turning an Arabic name into underscores.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    }
    return name.empty() ? "attachment" : name;
}

// A null date becomes 0, which showRows draws as an empty cell.
std::int32_t intOf(const db::Value& v) {
    return v.isNull() ? 0 : static_cast<std::int32_t>(v.asInt());
}

}  // namespace

// The arrival date counts just for contracts marked as checked in. The day is bound twice, once
// for each placeholder.
RecipientQuery RecipientsOfDay(std::int32_t day) {
    return {std::string(kRecipientSelect) +
                " Where (Contracts.Out_date = ?)"
                " Or (Contracts.Check_in = 1 And Contracts.Arrival_date = ?)" +
                kRecipientOrder,
            {day, day}};
}

// The parameters follow the placeholders: from and to for the out date, then both again for the
// arrival date. Equal ends select a single day, as RecipientsOfDay does.
RecipientQuery RecipientsOfRange(std::int32_t from, std::int32_t to) {
    return {std::string(kRecipientSelect) +
                " Where (Contracts.Out_date >= ? And Contracts.Out_date <= ?)"
                " Or (Contracts.Check_in = 1 And Contracts.Arrival_date >= ?"
                " And Contracts.Arrival_date <= ?)" +
                kRecipientOrder,
            {from, to, from, to}};
}

// The comma goes in front of an address unless the text is still empty, so no separator leads or
// trails: "a" with "b", " " and "b" gives "a,b,b". Repeats are left for DistinctAddresses.
std::string AppendRecipients(std::string to, const std::vector<std::string>& addresses) {
    for (const auto& a : addresses) {
        if (text::Trim(a).empty()) continue;
        to += to.empty() ? a : "," + a;
    }
    return to;
}

std::vector<std::string> DistinctAddresses(const std::string& to) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::size_t start = 0;
    // With <= a start equal to the size still runs once, on an empty piece that is skipped. For
    // "a;b" the pieces start at 0 and 2, and the next start, 4, is past the size of 3 and ends the
    // loop. An empty text gives an empty list.
    while (start <= to.size()) {
        // No further separator gives npos, which min turns into the end of the text, so the last
        // address needs no separator after it.
        const std::size_t end = std::min(to.find_first_of(",;", start), to.size());
        std::string a = text::TrimCopy(std::string_view(to).substr(start, end - start));
        // The lowercase form is just the key for spotting repeats; the spelling first written is
        // what is returned, so "AB; ab" gives "AB".
        if (!a.empty() && seen.insert(text::ToLowerAscii(a)).second) out.push_back(std::move(a));
        start = end + 1;
    }
    return out;
}

// ---- the screen ----

TMailSender::TMailSender()
    : core::ScreenForm(kFormName),
      pnlDates(Add<ui::Panel>("pnlDates", ui::Layout::Column)),
      btnFind(Add<ui::Panel>("pnlFind", ui::Layout::Toolbar)
                  .Add<ui::Button>("btnFind", BiText("البحث", "Find"))),
      G(Add<ui::Grid>("G")),
      btnSelectAll(Add<ui::Panel>("pnlList", ui::Layout::Toolbar)
                       .Add<ui::Button>("btnSelectAll", BiText("اختيار الكل ", "Select All"))),
      btnDeselectAll(Find<ui::Panel>("pnlList")->Add<ui::Button>(
          "btnDeselectAll", BiText("الغاء اختيار الكل ", "Deselect All"))),
      btnAddToReceiver(Find<ui::Panel>("pnlList")->Add<ui::Button>(
          "btnAddToReceiver", BiText("اضافة المرسل اليه", "Add to Receiver"))),
      edTUniForm(
          core::Labelled(Add<ui::Panel>("pnlMail", ui::Layout::Grid), "edTUniForm", "من", "From")
              .Add<ui::Edit>("edTUniForm")),
      edtPassword(
          core::Labelled(*Find<ui::Panel>("pnlMail"), "edtPassword", "كلمة السر", "Password")
              .Add<ui::PasswordEdit>("edtPassword")),
      MTo(core::Labelled(*Find<ui::Panel>("pnlMail"), "MTo", "الى", "To").Add<ui::Memo>("MTo")),
      edtSubject(core::Labelled(*Find<ui::Panel>("pnlMail"), "edtSubject", "الموضوع", "Subject ")
                     .Add<ui::Edit>("edtSubject")),
      MBody(core::Labelled(*Find<ui::Panel>("pnlMail"), "MBody", "النص", "Body")
                .Add<ui::Memo>("MBody")),
      edtAttachment(
          core::Labelled(*Find<ui::Panel>("pnlMail"), "edtAttachment", "المرفق", "Attachment")
              .Add<ui::Edit>("edtAttachment")),
      upAttachment(core::Labelled(*Find<ui::Panel>("pnlMail"), "upAttachment", "", "")
                       .Add<ui::FileUpload>("upAttachment")),
      lblStatus(Add<ui::Label>("lblStatus")),
      btnSend(Add<ui::Panel>("pnlButtons", ui::Layout::Toolbar)
                  .Add<ui::Button>("btnSend", BiText("ارسال ايميل", "Send Email"))),
      btnClose(
          Find<ui::Panel>("pnlButtons")->Add<ui::Button>("btnClose", BiText("خروج", "Close"))) {
    // The initialisers above run in the order the header declares the members. btnSelectAll adds
    // pnlList and edTUniForm adds pnlMail, and later members look those panels up with Find and
    // use the result at once, so moving a member ahead of the one that adds its panel breaks the
    // construction.
    SetCaption(BiText("مرسل الرسائل", "Mail Sender"));
    SetScreenKey(kMailSenderKey);
    SetSize("xl");
    auto& fx = MessageHolder("Fx");
    for (const auto& m : kMessages) fx.Add(m.Item_id, m.Name_a, m.Name_e);

    dates_.BuildInLines(*this, pnlDates);
    // showRows fills its cells by position, so the order of these columns and of the cells there
    // must stay the same.
    G.SetColumns({{"Checked", BiText("اختيار", "Checked"), 10},
                  {"Cust_id", BiText("الرقم", "Emp.#"), 8},
                  {"Cust_name", BiText("اسم العميل", "Cust Name"), 0},
                  {"Outdate", BiText("تاريخ الخروج", "Out Date"), 13},
                  {"Arrive_date", BiText("تاريخ الوصول", "Arrival Date"), 15},
                  {"Done", BiText("تم", "Done"), 8}});
    // A double click or Enter on a row flips its tick.
    G.OnDblClick = [this] { toggle(); };

    // The sender is the configured one; the password stays on the server.
    edTUniForm.SetReadOnly(true);
    edtPassword.SetPlaceholder(BiText("فارغة: كلمة السر المحفوظة", "Empty: the stored password"));
    MTo.SetRows(2);
    edtSubject.SetMaxLength(250);
    MBody.SetRows(6);
    edtAttachment.SetReadOnly(true);
    // The same constant is checked again in received, which does not rely on the control having
    // kept to it.
    upAttachment.SetMaxSize(kMailAttachmentMax);
    core::LocalizeFileUpload(upAttachment);
    upAttachment.OnUpload = [this](const std::string& name, const std::string& data) {
        received(name, data);
    };
    // Stays hidden until SendEmail has a result to show; fill hides it again when a new list
    // arrives.
    lblStatus.SetVisible(false);

    btnFind.OnClick = [this] { FindInRange(); };
    btnSelectAll.OnClick = [this] { SelectAll(true); };
    btnDeselectAll.OnClick = [this] { SelectAll(false); };
    btnAddToReceiver.OnClick = [this] { AddToReceiver(); };
    btnSend.OnClick = [this] { SendEmail(); };
    btnClose.OnClick = [this] { Close(); };
    OnClose = [this] { dropAttachment(); };
    core::PrepareForm(*this);
}

// Covers a form destroyed without a close. After a close the path is already empty and nothing is
// removed twice. The base part, to which the controls were added, still exists here, so the
// attachment box can be written.
TMailSender::~TMailSender() {
    dropAttachment();
}

// Resets what an earlier use of the form may have left: password, recipients, texts, attachment
// and dates. The dates are cleared although today's list is shown, so Find asks for a range of its
// own.
void TMailSender::Open() {
    const auto& d = core::UniMainModule().SetupData;
    edTUniForm.SetText(d.Mail_SenderAdress);
    edtPassword.SetText("");
    MTo.SetText("");
    edtSubject.SetText("Thanks");
    MBody.SetText("Dear \nThanks you for choosing our company");
    dropAttachment();
    btnSend.SetEnabled(d.AllowMailSender);
    dates_.Clear();
    fill(RecipientsOfDay(core::TodayIntDate()));
}

void TMailSender::FindInRange() {
    // The list reads customers' addresses: the right is asked again, as for a send.
    core::RequireRight(kMailSenderKey, core::ScreenRight::Open);
    auto& fx = MessageHolder("Fx");
    // A date of 0 means none was picked, so this test comes before the comparison. The code below
    // relies on ShowMessageAbort not returning.
    if (!dates_.From() || !dates_.To()) core::ShowMessageAbort(fx.GetItem(kSelectDate));
    if (dates_.From() > dates_.To()) core::ShowMessageAbort(fx.GetItem(kInvalidDateRange));
    fill(RecipientsOfRange(dates_.From(), dates_.To()));
}

// Reads into a local vector and replaces rows_ once all rows are converted. An error in the query
// or in a conversion therefore leaves the list, its ticks and the status line as they were.
void TMailSender::fill(const RecipientQuery& query) {
    std::vector<Row> rows;
    try {
        const db::Result r = core::UniMainModule().Conn.WithCheckedConnection(
            [&](db::Connection& conn) { return conn.query(query.sql, query.params); });
        for (std::size_t i = 0; i < r.size(); ++i) {
            // A customer without an address is still listed, with an empty Email that
            // AppendRecipients skips.
            const auto& email = r.at(i, "Email");
            rows.push_back({.Cust_id = r.at(i, "Cust_id").isNull() ? 0 : r.at(i, "Cust_id").asInt(),
                            .Cust_name = r.at(i, "Cust_name").isNull()
                                             ? std::string()
                                             : r.at(i, "Cust_name").asText(),
                            .Email = email.isNull() ? std::string() : email.asText(),
                            .Out_date = intOf(r.at(i, "Out_date")),
                            .Arrival_date = intOf(r.at(i, "Arrival_date")),
                            .Check_in = intOf(r.at(i, "Check_in"))});
        }
    } catch (const std::exception& e) {
        // The list stays as it was.
        core::LogOpenFailure(std::string(kFormName) + " " + kQueryName, e.what(), query.sql);
        core::TellOpenFailed();
        return;
    }
    // New rows start unticked, so ticks do not carry over from the earlier list, and the result of
    // an earlier send is hidden with it.
    rows_ = std::move(rows);
    lblStatus.SetVisible(false);
    showRows();
}

void TMailSender::showRows() {
    const bool rtl = core::SessionRtl();
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows_.size());
    // No date (still out) shows as nothing.
    auto date = [rtl](std::int32_t d) { return d ? core::IntDateToStrBi(d, rtl) : std::string(); };
    for (const Row& r : rows_) {
        const std::string tick = r.Checked ? kTick : "";
        cells.push_back({tick, std::to_string(r.Cust_id), r.Cust_name, date(r.Out_date),
                         date(r.Arrival_date), tick});
    }
    // Read before SetRows and put back after it, so that a tick flipped by toggle leaves the
    // selection on the same row.
    const int selected = G.SelectedRow();
    G.SetRows(std::move(cells));
    G.SetSelectedRow(selected);
}

void TMailSender::toggle() {
    const int row = G.SelectedRow();
    // No selection, or one beyond a list that has become shorter, is ignored.
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<std::size_t>(row)].Checked = !rows_[static_cast<std::size_t>(row)].Checked;
    showRows();
}

void TMailSender::SelectAll(bool checked) {
    for (Row& r : rows_) r.Checked = checked;
    // Deselecting empties the whole recipients box, typed addresses included; selecting all leaves
    // it alone.
    if (!checked) MTo.SetText("");
    showRows();
}

// Adds to what the box holds, so a second press appends the same addresses again; SendEmail still
// mails each of them once.
void TMailSender::AddToReceiver() {
    std::vector<std::string> addresses;
    for (const Row& r : rows_) {
        if (r.Checked) addresses.push_back(r.Email);
    }
    MTo.SetText(AppendRecipients(MTo.Text(), addresses));
}

// Takes the date without a check; FindInRange checks both ends when the list is asked for.
void TMailSender::SetFromDate(std::int32_t date) {
    dates_.SetFrom(date);
}

void TMailSender::SetToDate(std::int32_t date) {
    dates_.SetTo(date);
}

void TMailSender::received(const std::string& fileName, const std::string& data) {
    auto& fx = MessageHolder("Fx");
    // Tested before the old file is dropped, so an upload that is too large leaves the earlier
    // attachment in place.
    if (data.size() > kMailAttachmentMax) core::ShowMessageAbort(fx.GetItem(kTooLarge));
    dropAttachment();
    auto& session = core::UniMainModule().Session();
    // A name of our own: what the browser calls the file is only shown and mailed.
    const auto file = session.CacheFolder() / ("mail-" + http::RandomId());
    {
        // The inner scope closes the stream, and so flushes it, before attachment_ takes the path.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) {
            // The partial file goes first. The error_code form keeps a failed removal from
            // throwing in place of the storage error, and attachment_ stays empty.
            std::error_code ec;
            std::filesystem::remove(file, ec);
            throw std::runtime_error("The attachment could not be stored");
        }
    }
    attachment_ = file;
    attachmentName_ = shownName(fileName);
    edtAttachment.SetText(attachmentName_);
}

// May be called at any time and more than once. A removal that fails is ignored, as this also runs
// in the destructor, and the path is forgotten either way.
void TMailSender::dropAttachment() {
    if (!attachment_.empty()) {
        std::error_code ec;
        std::filesystem::remove(attachment_, ec);
        attachment_.clear();
    }
    attachmentName_.clear();
    edtAttachment.SetText("");
}

// Settings, line breaks and recipients are checked before anything is sent, so an abort here means
// no message has left.
void TMailSender::SendEmail() {
    // Checked here as well: a disabled button does not stop a crafted event.
    core::RequireRight(kMailSenderKey, core::ScreenRight::Open);
    auto& fx = MessageHolder("Fx");
    const auto& d = core::UniMainModule().SetupData;
    if (!d.AllowMailSender) core::ShowMessageAbort(fx.GetItem(kNotAllowed));
    if (d.Mail_SenderAdress.find('@') == std::string::npos) {
        core::ShowMessageAbort(fx.GetItem(kNoSender));
    }
    mail::Message message;
    message.from = d.Mail_SenderAdress;
    // The copy lists come from the settings and are split by the same rules as the recipients box.
    message.cc = DistinctAddresses(d.Mail_CC);
    message.bcc = DistinctAddresses(d.Mail_BCC);
    message.subject = edtSubject.Text();
    message.body = MBody.Text();
    // Checked on the whole text: trimming would hide a break at either end of an address.
    if (mail::BreaksHeader(MTo.Text()) || !mail::RefusedHeader(message).empty()) {
        core::ShowMessageAbort(fx.GetItem(kLineBreak));
    }
    const std::vector<std::string> recipients = DistinctAddresses(MTo.Text());
    if (recipients.empty()) core::ShowMessageAbort(fx.GetItem(kNoRecipient));
    // Read into memory once; the loop below sends the same message object, attachment included, to
    // each recipient.
    if (!attachment_.empty()) {
        std::ifstream in(attachment_, std::ios::binary);
        message.attachment = mail::Attachment{
            attachmentName_,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }
    const mail::Server server{
        .host = d.Mail_Host,
        .port = d.Mail_Port,
        .user = d.Mail_SenderAdress,
        .password = edtPassword.Text().empty() ? d.Mail_SenderPassword : edtPassword.Text()};
    // One message per customer, so that none sees another's address. The copy lists go
    // with each message: the office's copy then shows what that customer received.
    std::size_t sent = 0;
    // Keeps the first failure alone, as the count already tells how many failed. The loop goes on
    // after a failure: three recipients with the second refused gives "Sent 2 of 3" followed by
    // that address and its status.
    std::string firstFailure;
    for (const auto& to : recipients) {
        // Replaces the recipient of the previous round instead of adding to it.
        message.to = {to};
        const mail::SendResult result = mail::Send(server, message);
        if (result.ok) {
            ++sent;
        } else if (firstFailure.empty()) {
            firstFailure = to + ": " + result.status;
        }
    }
    // Dropped whatever the outcome, so mailing the same file again needs a new upload.
    dropAttachment();
    std::string status = replaced(replaced(fx.GetItem(kSentOf), "%1", std::to_string(sent)), "%2",
                                  std::to_string(recipients.size()));
    if (!firstFailure.empty()) status += " — " + firstFailure;
    lblStatus.SetCaption(status);
    lblStatus.SetVisible(true);
}

// A form already open comes to the front without Open, so a mail being written is kept. Otherwise
// the right is checked before the form is made, and Open fills it before Show.
void ShowMailSender() {
    if (core::BringFormToFront(TMailSender::kFormName)) return;
    if (!core::HasPermission(kMailSenderKey, "Open")) return;
    auto& form = core::SessionForm<TMailSender>();
    form.Open();
    form.Show();
}

}  // namespace velmora::reports
