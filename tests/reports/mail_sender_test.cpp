/*
 * Tests the mail form and its address helpers: the helpers as plain functions, the form through a
 * headless page with a test database behind it and, where mail is sent, a local SMTP responder.
 * The fixture stores customers and contracts and then builds the harness that hands out pages. A
 * test opens a page, works the controls by name as a browser would, and reads back rows, fields,
 * messages and the mails received. Changes made directly to the form or the session's settings go
 * through the harness's Run. After changing the mail settings, the tests call the form's Open
 * again before sending.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Calendar.h"
#include "library/R27_Dates.h"
#include "library/R27_Utils.h"
#include "platform/http/headless_driver.h"
#include "reports/MailSender.h"
#include "support/list_pages.h"
#include "support/model_rows.h"
#include "support/module_harness.h"
#include "support/screen_test.h"
#include "support/smtp_responder.h"

namespace velmora::reports {
namespace {

using test::ModuleHarness;
using Names = std::vector<std::string>;

constexpr const char* kForm = TMailSender::kFormName;

// AppendRecipients joins the ticked addresses to the text with commas and skips those made only of
// blanks, but neither trims nor looks for duplicates. DistinctAddresses does that later: it splits
// at commas and semicolons, trims, drops empty parts and ignores letter case. Adding the same
// customers twice therefore still yields one address each.
TEST(MailRecipients, AddToReceiverAndTheAddressesSentTo) {
    struct Append {
        std::string to;
        std::vector<std::string> ticked;
        std::string after;
    };
    for (const Append& c : {
             Append{"", {"a@x.test", "b@x.test"}, "a@x.test,b@x.test"},
             Append{"a@x.test,b@x.test",
                    {"a@x.test", "b@x.test"},
                    "a@x.test,b@x.test,a@x.test,b@x.test"},
             Append{"", {"   ", ""}, ""},
             Append{"a@x.test", {"  ", " c@x.test"}, "a@x.test, c@x.test"},  // as stored
         }) {
        EXPECT_EQ(AppendRecipients(c.to, c.ticked), c.after) << c.to;
    }
    struct Distinct {
        std::string to;
        Names sent;
    };
    for (const Distinct& c : {
             Distinct{"a@x.test,b@x.test,a@x.test,b@x.test", {"a@x.test", "b@x.test"}},
             Distinct{" A@X.test ; a@x.TEST,, b@x.test ", {"A@X.test", "b@x.test"}},
             Distinct{" , ;", {}},
         }) {
        EXPECT_EQ(DistinctAddresses(c.to), c.sent) << c.to;
    }
}

// Customers of branch 1 (and one of branch 2 with the same number as Amal):
//   today:  Amal goes out; Badr came back, checked in; Blank (address only blanks) goes out;
//           Huda (branch 2) goes out; Dana's arrival is today but not checked in;
//           Fahd went out yesterday.
//   March 2024: Eid goes out on the 1st; Ghada came back on the 31st, checked in; Hind's
//           arrival on the 15th is not checked in; Fahd goes out on 1 April; Dana on 29 Feb.
class MailSenderTest : public test::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip or failure in the base set-up only returns from that function, so this one has to
        // stop by itself before it uses the connection.
        if (IsSkipped() || HasFailure()) return;
        today = core::TodayIntDate();
        // Dates are stored as whole numbers in the form yyyymmdd, so days are counted by the
        // library: subtracting 1 from 20240301 would give 20240300, which is no day.
        const std::int32_t yesterday = library::IncIntDateDays(today, -1);
        const std::int32_t earlier = library::IncIntDateDays(today, -5);
        struct Customer {
            int branch, id;
            const char* name;
            const char* email;
        };
        for (const Customer& c :
             {Customer{1, 1, "Amal", "amal@c.test"}, Customer{1, 2, "Badr", "Badr@C.test"},
              Customer{1, 3, "Blank", "   "}, Customer{1, 4, "Dana", "dana@c.test"},
              Customer{1, 5, "Eid", "eid@c.test"}, Customer{1, 6, "Fahd", "fahd@c.test"},
              Customer{1, 7, "Ghada", "ghada@c.test"}, Customer{1, 8, "Hind", "hind@c.test"},
              Customer{2, 1, "Huda", "huda@c.test"}}) {
            test::InsertModelRow(conn(), "Customers",
                                 {{"Branch_id", c.branch},
                                  {"Cust_id", c.id},
                                  {"Cust_name", std::string(c.name)},
                                  {"Email", std::string(c.email)}});
        }
        struct Contract {
            int branch, id, cust;
            std::int32_t out, arrival;
            int checkIn;
        };
        // The values are branch, contract, customer, out date, arrival and check-in flag; an
        // arrival of 0 is stored as null. Contract 6 names customer 1 of branch 2, who is Huda,
        // while customer 1 of branch 1 is Amal. A join on the customer number alone would mix the
        // two up.
        for (const Contract& c :
             {Contract{1, 1, 1, today, 0, 0}, Contract{1, 2, 2, earlier, today, 1},
              Contract{1, 3, 3, today, 0, 0}, Contract{1, 4, 4, earlier, today, 0},
              Contract{1, 5, 6, yesterday, 0, 0}, Contract{2, 6, 1, today, 0, 0},
              Contract{1, 7, 5, 20240301, 0, 0}, Contract{1, 8, 7, 20240220, 20240331, 1},
              Contract{1, 9, 8, 20240220, 20240315, 0}, Contract{1, 10, 6, 20240401, 0, 0},
              Contract{1, 11, 4, 20240229, 0, 0}}) {
            test::InsertModelRow(conn(), "Contracts",
                                 {{"Branch_id", c.branch},
                                  {"Contract_id", c.id},
                                  {"Cust_id", c.cust},
                                  {"Out_date", c.out},
                                  {"Arrival_date", c.arrival ? db::Value(c.arrival) : db::Value()},
                                  {"Check_in", c.checkIn}});
        }
        h = std::make_unique<ModuleHarness>();
        h->database = info();
        // The clerk belongs to branch 1, yet the tests expect Huda of branch 2 in the list: the
        // form shows contracts of both branches.
        h->user = test::TestUser{.id = 9, .name = "clerk", .branch = 1};
    }
    // The harness was given the database of the base class, so it goes first. The pages are locals
    // of the test bodies and have ended by then.
    void TearDown() override {
        h.reset();
        ScreenTest::TearDown();
    }

    // Shows the form as an event of a new page's session; a message from that session fails the
    // test. The checks are EXPECT because gtest's ASSERT macros do not compile in a function that
    // returns a value.
    std::unique_ptr<http::HeadlessDriver> Open(test::Language language = test::English) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, [] { ShowMailSender(); }).empty());
        EXPECT_TRUE(page->HasForm(kForm));
        return page;
    }
    // The reference points into the page's session, so callers fetch it again for each use instead
    // of keeping it past CloseForm.
    static TMailSender& Form(http::HeadlessDriver& page) {
        return test::SessionFormOf<TMailSender>(page);
    }
    // Keeps the order of the form's rows, so comparing the result checks the sorting as well as
    // the names.
    static Names Listed(http::HeadlessDriver& page) {
        Names out;
        for (const auto& r : Form(page).Rows()) out.push_back(r.Cust_name);
        return out;
    }
    // Sends the row's index as the grid's value and then the double click, which acts on that row.
    // The index is looked up by name each time, so a test does not depend on the list's order.
    // Calling it again for the same name takes the tick away.
    static void Tick(http::HeadlessDriver& page, const std::string& name) {
        const auto& rows = Form(page).Rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].Cust_name != name) continue;
            page.Put(kForm, "G", static_cast<int>(i));
            page.Fire(kForm, "G", "dblclick");
            return;
        }
        ADD_FAILURE() << name << " is not listed";
    }
    // The mail settings as the general options leave them, the stored password included.
    void Configure(http::HeadlessDriver& page, int port, bool allowed = true) {
        // The settings are reached through this page's module, so a test calls this for every page
        // it wants to send from.
        h->Run(page, [&] {
            auto& d = ModuleHarness::Module(page).SetupData;
            d.AllowMailSender = allowed;
            d.Mail_SenderAdress = "office@velmora.test";
            d.Mail_SenderPassword = kStored;
            // The loopback address, with the responder's port, keeps the mail on this machine.
            d.Mail_Host = "127.0.0.1";
            d.Mail_Port = port;
            d.Mail_CC = "copy@velmora.test";
            // With no blind copy, the envelope of each mail holds just the customer and the copy
            // address.
            d.Mail_BCC = "";
        });
    }

    // Both the password the responder expects and a text unusual enough that finding it in a reply
    // means it was really sent there.
    static constexpr const char* kStored = "Stored-Secret-77";
    std::int32_t today = 0;
    std::unique_ptr<ModuleHarness> h;
};

// Follows one page per language through the first list, three refused searches, a month and an
// empty day. The expected orders put the earlier out date first: Badr, who left five days ago,
// before today's customers, and Ghada, out on 20 February, before Eid on 1 March.
TEST_P(MailSenderTest, TodaysCustomersThenARange) {
    for (auto language : test::kBothLanguages) {
        const bool arabic = language == test::Arabic;
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        auto page = Open(language);
        // Huda is branch 2's customer 1: the contract's branch picks the customer.
        const Names todays{"Badr", "Amal", "Blank", "Huda"};
        EXPECT_EQ(Listed(*page), todays);
        EXPECT_EQ(page->Props(kForm, "G")["rowCount"], 4);

        // Without both dates the search stops with a message and the list stays.
        const std::string selectDate = arabic ? "من فضلك اختر التاريخ" : "Please select Date";
        page->Click(kForm, "btnFind");
        EXPECT_EQ(page->TakeMessageTexts(), Names{selectDate});
        // One date alone is treated like none: the same message comes back.
        h->Run(*page, [&] { Form(*page).SetFromDate(20240301); });
        page->Click(kForm, "btnFind");
        EXPECT_EQ(page->TakeMessageTexts(), Names{selectDate});
        // 29 February lies before the from date of 1 March, so both dates are there but in the
        // wrong order, which has a message of its own.
        h->Run(*page, [&] { Form(*page).SetToDate(20240229); });
        page->Click(kForm, "btnFind");
        EXPECT_EQ(page->TakeMessageTexts(),
                  Names{arabic ? "مجال التاريخ غير صحيح" : "Invalid date range"});
        // None of the three refused searches may have touched the rows.
        EXPECT_EQ(Listed(*page), todays);

        // March: going out in March, or checked in with the arrival in March.
        h->Run(*page, [&] { Form(*page).SetToDate(20240331); });
        page->Click(kForm, "btnFind");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        // Hind's arrival falls in March but she is not checked in, and Dana's 29 February and
        // Fahd's 1 April lie one day outside either end.
        EXPECT_EQ(Listed(*page), (Names{"Ghada", "Eid"}));

        // A day without contracts lists nobody.
        h->Run(*page, [&] {
            // The same day at both ends is a range of one day. The search has to clear March's two
            // names, not leave them standing.
            Form(*page).SetFromDate(20300102);
            Form(*page).SetToDate(20300102);
        });
        page->Click(kForm, "btnFind");
        EXPECT_TRUE(Listed(*page).empty());
        page->CloseForm(kForm);
    }
}

// The receiver text follows the order of the list, not that of the ticks: Amal is ticked first but
// Badr's address comes first. Adding leaves the ticks in place, so a second click appends the same
// addresses again.
TEST_P(MailSenderTest, TickingAndAddToReceiver) {
    auto page = Open();
    Tick(*page, "Amal");
    Tick(*page, "Badr");
    Tick(*page, "Blank");  // only blanks: adds nothing
    EXPECT_EQ(page->Props(kForm, "G")["rowCount"], 4);
    page->Click(kForm, "btnAddToReceiver");
    EXPECT_EQ(page->Text(kForm, "MTo"), "Badr@C.test,amal@c.test");
    page->Click(kForm, "btnAddToReceiver");
    EXPECT_EQ(page->Text(kForm, "MTo"), "Badr@C.test,amal@c.test,Badr@C.test,amal@c.test");

    // A second double click unticks.
    Tick(*page, "Badr");
    // Amal and Blank are still ticked here. The button clears those ticks and the receiver text
    // together; the next click on the add button shows that no tick was left.
    page->Click(kForm, "btnDeselectAll");
    EXPECT_EQ(page->Text(kForm, "MTo"), "");
    page->Click(kForm, "btnAddToReceiver");
    EXPECT_EQ(page->Text(kForm, "MTo"), "");
    page->Click(kForm, "btnSelectAll");
    page->Click(kForm, "btnAddToReceiver");
    // All four rows are ticked but three addresses arrive, as Blank's holds only blanks.
    EXPECT_EQ(page->Text(kForm, "MTo"), "Badr@C.test,amal@c.test,huda@c.test");
}

TEST_P(MailSenderTest, WithoutTheRightNothingOpens) {
    // The first flag after the key is the one taken away and the other three stay on, so those
    // three alone do not open the form. The user is changed before the page is made.
    h->user->rights = {{kMailSenderKey, false, true, true, true}};
    for (auto language : test::kBothLanguages) {
        auto page = h->Page(language);
        EXPECT_TRUE(h->Run(*page, [] { ShowMailSender(); }).empty());
        EXPECT_FALSE(page->HasForm(kForm));
    }
}

// Follows a mail from the upload to the responder and back to the status line, then repeats the
// sending with a wrong password. The recipients stay in the form between the two sendings, so the
// second status counts the same two customers.
TEST_P(MailSenderTest, EachCustomerGetsTheirOwnMessageWithTheUploadedFile) {
    test::SmtpResponder server(test::SmtpResponder::Login{"office@velmora.test", kStored});
    // Port 0 means that the responder did not start; nothing after this could work without it.
    ASSERT_NE(server.Port(), 0) << server.Error();
    for (auto language : test::kBothLanguages) {
        const bool arabic = language == test::Arabic;
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        // One responder serves both languages, so the second pass starts with two mails already
        // there and counts from that number.
        const auto before = server.Messages().size();
        auto page = Open(language);
        Configure(*page, server.Port());
        // The form was shown before Configure wrote the settings; opening it again makes it take
        // up the sender address and the right to send.
        h->Run(*page, [&] { Form(*page).Open(); });
        EXPECT_EQ(page->Text(kForm, "edTUniForm"), "office@velmora.test");
        EXPECT_TRUE(page->Props(kForm, "edTUniForm")["readOnly"].get<bool>());
        // The box stays empty although a password is stored. The sending below leaves it empty,
        // and the login still succeeds with the stored one.
        EXPECT_EQ(page->Text(kForm, "edtPassword"), "");
        EXPECT_TRUE(page->Props(kForm, "btnSend")["enabled"].get<bool>());

        std::string bytes = "%PDF-1.4\r\n";
        // The length is given because the text begins with a zero byte, at which a plain literal
        // would end. The file thus holds 13 bytes, among them one that is not valid UTF-8, and has
        // to arrive unchanged.
        bytes += std::string("\0\xff\x01", 3);
        // Browsers put a made-up folder before the name of a chosen file. Only the last part may
        // show in the form and in the mail.
        page->Upload(kForm, "upAttachment", "C:\\fakepath\\عقد.pdf", bytes);
        const auto stored = Form(*page).AttachmentFile();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.parent_path(), ModuleHarness::Module(*page).Session().CacheFolder());
        // The name on disk is not taken from the uploaded one, while the form goes on showing that
        // one to the user.
        EXPECT_EQ(stored.filename().string().find("عقد"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(stored));
        EXPECT_EQ(page->Text(kForm, "edtAttachment"), "عقد.pdf");
        EXPECT_TRUE(page->Props(kForm, "edtAttachment")["readOnly"].get<bool>());

        // Twice the same customer in other letter case, and blanks around: two messages.
        page->Type(kForm, "MTo", "amal@c.test, Badr@C.test,AMAL@c.test ,badr@c.test");
        page->Type(kForm, "edtSubject", "شكراً لكم");
        page->Click(kForm, "btnSend");
        EXPECT_TRUE(page->TakeMessageTexts().empty());
        EXPECT_EQ(page->Text(kForm, "lblStatus"), arabic ? "أُرسلت 2 من 2" : "Sent 2 of 2");
        EXPECT_TRUE(page->Props(kForm, "lblStatus")["visible"].get<bool>());

        const auto all = server.Messages();
        // Stops here on a wrong count, since the loop below indexes two entries past the earlier
        // mails.
        ASSERT_EQ(all.size(), before + 2);
        const Names customers{"amal@c.test", "Badr@C.test"};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& m = all[before + i];
            EXPECT_EQ(m["to"], customers[i]);
            // The copy address is on the envelope of every mail, so it receives two. Neither
            // customer appears in the other's mail.
            EXPECT_EQ(m["rcpt_tos"], (Names{customers[i], "copy@velmora.test"}));
            EXPECT_EQ(m["from"], "office@velmora.test");
            EXPECT_EQ(m["subject"], "شكراً لكم");
            EXPECT_EQ(m["login"], "office@velmora.test");  // the stored password was used
            ASSERT_EQ(m["attachments"].size(), 1u);
            EXPECT_EQ(m["attachments"][0]["name"], "عقد.pdf");
            EXPECT_EQ(library::Base64Decode(m["attachments"][0]["data"].get<std::string>()), bytes);
        }
        // Gone after sending.
        EXPECT_FALSE(std::filesystem::exists(stored));
        EXPECT_EQ(page->Text(kForm, "edtAttachment"), "");

        // The stored password is in nothing the browser was ever sent.
        page->Reload();
        EXPECT_EQ(page->Last().body.dump().find(kStored), std::string::npos);

        // A refused login comes back as the status.
        page->Type(kForm, "edtPassword", "Typed-Wrong-1");
        page->Click(kForm, "btnSend");
        const std::string status = page->Text(kForm, "lblStatus");
        // Only the start is compared, because the server's answer follows the count. Its code 535
        // is SMTP's reply to failed authentication.
        EXPECT_EQ(status.rfind(arabic ? "أُرسلت 0 من 2" : "Sent 0 of 2", 0), 0u) << status;
        EXPECT_NE(status.find("535"), std::string::npos) << status;
        EXPECT_EQ(server.Messages().size(), before + 2);
        EXPECT_EQ(page->Last().body.dump().find(kStored), std::string::npos);
        page->CloseForm(kForm);
    }
}

// Each case is turned down before a mail goes out, with one message. The line breaks matter
// because mail headers end at them: text after one in the recipients or the subject could become a
// header such as Bcc.
TEST_P(MailSenderTest, RefusedSends) {
    test::SmtpResponder server;
    ASSERT_NE(server.Port(), 0) << server.Error();
    struct Case {
        const char* what;
        bool allowed;
        std::string to, subject;
        const char* message;  // English
    };
    const Case cases[] = {
        {"sending not allowed", false, "amal@c.test", "Thanks",
         "Sending mail is not allowed in the general options"},
        {"a line break in the recipients", true, "amal@c.test\r\nBcc: all@else.test", "Thanks",
         "An address or the subject may not hold a line break; nothing was sent"},
        {"a line break at the end", true, "amal@c.test\n", "Thanks",
         "An address or the subject may not hold a line break; nothing was sent"},
        {"a line break in the subject", true, "amal@c.test", "Thanks\nBcc: all@else.test",
         "An address or the subject may not hold a line break; nothing was sent"},
        {"no recipient", true, " , ", "Thanks", "There is no recipient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = Open();
        Configure(*page, server.Port(), c.allowed);
        h->Run(*page, [&] { Form(*page).Open(); });
        // The button follows the setting, which the second Open has just read.
        EXPECT_EQ(page->Props(kForm, "btnSend")["enabled"].get<bool>(), c.allowed);
        // The recipients are checked as typed. Trimming first would remove the break at the end of
        // the third case and let it pass.
        page->Type(kForm, "MTo", c.to);
        page->Type(kForm, "edtSubject", c.subject);
        Names shown;
        if (c.allowed) {
            page->Click(kForm, "btnSend");
            shown = page->TakeMessageTexts();
        } else {
            // The page refuses a disabled button; a crafted call reaches the server's check.
            EXPECT_NE(page->Click(kForm, "btnSend").status, 200);
            // Calls the form's method directly, past the button, so the method's own check of the
            // setting has to produce the message.
            shown = h->Run(*page, [&] { Form(*page).SendEmail(); });
        }
        EXPECT_EQ(shown, Names{c.message});
        // A refusal is told as a message; the status line is for sendings that were tried.
        EXPECT_FALSE(page->Props(kForm, "lblStatus")["visible"].get<bool>());
        page->CloseForm(kForm);
    }
    // Looked at once after all cases, since they share the responder.
    EXPECT_TRUE(server.Messages().empty());
}

// The form owns at most one uploaded file: a new upload deletes the one before, and closing the
// form deletes the last. A file over the limit is not taken at all.
TEST_P(MailSenderTest, AnUploadIsCappedAndLeavesWithTheForm) {
    auto page = Open();
    // One byte over the limit, the smallest size that has to be refused.
    page->Upload(kForm, "upAttachment", "big.bin", std::string(kMailAttachmentMax + 1, 'x'));
    EXPECT_TRUE(Form(*page).AttachmentFile().empty());
    EXPECT_EQ(page->Text(kForm, "edtAttachment"), "");

    page->Upload(kForm, "upAttachment", "first.txt", "one");
    const auto first = Form(*page).AttachmentFile();
    page->Upload(kForm, "upAttachment", "second.txt", "two");
    const auto second = Form(*page).AttachmentFile();
    EXPECT_FALSE(std::filesystem::exists(first));  // replaced, not left behind
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_EQ(page->Text(kForm, "edtAttachment"), "second.txt");
    page->CloseForm(kForm);
    EXPECT_FALSE(page->HasForm(kForm));
    EXPECT_FALSE(std::filesystem::exists(second));
}

// Supplies the parameters for the TEST_P bodies above; gtest runs none of them without an
// instantiation.
VELMORA_ON_BOTH_ENGINES(MailSenderTest);

}  // namespace
}  // namespace velmora::reports
