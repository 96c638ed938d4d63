#pragma once

// One e-mail to the customers whose contracts go out or come back: the list starts with
// today's and a date range widens it; ticked customers' addresses go to the recipients.
//
// What leaves is decided on the server, whatever the page sends: the sender is the configured
// one, the stored password stays on the server (an empty box uses it), the attachment is a file
// this session uploaded, and every recipient gets a message of their own, so no customer sees
// another's address.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ScreenForm.h"
#include "platform/db/connection.h"
#include "reports/ReportDateRange.h"

namespace velmora::reports {

inline constexpr const char* kMailSenderKey = "Mail_Sender";

// Larger uploads are refused before they are stored.
inline constexpr std::size_t kMailAttachmentMax = std::size_t{10} * 1024 * 1024;

struct RecipientQuery {
    std::string sql;
    db::Params params;
};

// Contracts going out on the day, or checked in with their arrival on it.
RecipientQuery RecipientsOfDay(std::int32_t day);
// The same over a range, both ends included.
RecipientQuery RecipientsOfRange(std::int32_t from, std::int32_t to);

// The recipients text after Add to Receiver: each address appended with "," as stored,
// blank ones skipped, one already there appended again.
std::string AppendRecipients(std::string to, const std::vector<std::string>& addresses);

// The addresses of a recipients text (separated by "," or ";"), trimmed, each once whatever
// its letter case, in the order first written.
std::vector<std::string> DistinctAddresses(const std::string& to);

class TMailSender : public core::ScreenForm {
  public:
    static constexpr const char* kFormName = "MailSender";

    struct Row {
        bool Checked = false;
        std::int64_t Cust_id = 0;
        std::string Cust_name, Email;
        std::int32_t Out_date = 0, Arrival_date = 0, Check_in = 0;
    };

    TMailSender();
    ~TMailSender() override;

    ui::Panel& pnlDates;
    ui::Button& btnFind;
    ui::Grid& G;
    ui::Button& btnSelectAll;
    ui::Button& btnDeselectAll;
    ui::Button& btnAddToReceiver;
    ui::Edit& edTUniForm;
    ui::PasswordEdit& edtPassword;
    ui::Memo& MTo;
    ui::Edit& edtSubject;
    ui::Memo& MBody;
    ui::Edit& edtAttachment;
    ui::FileUpload& upAttachment;
    ui::Label& lblStatus;
    ui::Button& btnSend;
    ui::Button& btnClose;

    // Today's customers, the sender from the settings, the password box empty.
    void Open();
    void FindInRange();
    void SelectAll(bool checked);
    void AddToReceiver();
    void SendEmail();

    // The dates as a pick leaves them (either calendar; its twin follows).
    void SetFromDate(std::int32_t date);
    void SetToDate(std::int32_t date);

    const std::vector<Row>& Rows() const { return rows_; }
    // The stored copy of the uploaded attachment; empty when none.
    const std::filesystem::path& AttachmentFile() const { return attachment_; }

  private:
    void fill(const RecipientQuery& query);
    void showRows();
    void toggle();
    void received(const std::string& fileName, const std::string& data);
    void dropAttachment();

    ReportDateRange dates_;
    std::vector<Row> rows_;
    std::filesystem::path attachment_;
    std::string attachmentName_;
};

// Shows the session's mail sender (right "Open" on Mail_Sender; without it nothing happens).
void ShowMailSender();

}  // namespace velmora::reports
