/*
 * Checks the holders of screen messages, plain strings and bilingual lists. Items are filled from
 * tables, files or single calls, looked up by number or position, and shown in Arabic or English
 * depending on the screen, the session or the application. A recording presenter stands in for the
 * dialogs: it keeps what was shown, supplies scripted answers and sets the application's language,
 * so it must exist before a lookup that may need any of these. Many failures show a message first
 * and then throw SilentAbort, so the tests look at both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "library/R27_Strings.h"
#include "library/R58_Classes.h"
#include "platform/abort.h"
#include "support/msg_holder_check.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

using namespace velmora;
using namespace velmora::library;
using velmora::test::RecordingPresenter;

namespace {

// Lists the item numbers in holder order, so one comparison covers both content and order.
std::vector<std::int32_t> ids(const Tr58MsgHolder& h) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < h.Count(); ++i) out.push_back(h.GetItemRec(i).Item_id);
    return out;
}

Tr58MsgHolder screenTable() {
    Tr58MsgHolder fx;
    fx.OwnerName = "TContractEdit";
    // The rows are given as 3, 1, 2 on purpose, so that sorting by ReadItems can be seen.
    fx.ReadItems({{3, "أدخل رقم العميل", "Enter the customer number"},
                  {1, "العقد مغلق", "The contract is closed"},
                  {2, "المبلغ @ أكبر من $", "Amount @ exceeds $"}});
    return fx;
}

TEST(MsgHolder, TextsFollowTheLanguageOfTheirScreen) {
    RecordingPresenter app(false);
    Tr58MsgHolder fx = screenTable();
    EXPECT_EQ(ids(fx), (std::vector<std::int32_t>{1, 2, 3}));  // a stored table reads sorted
    EXPECT_EQ(fx.GetItem(3), "Enter the customer number");     // no screen: the application's
    // Once the screen's direction is set it overrides the application's language, which is not
    // Arabic here.
    fx.OwnerRightToLeft = true;
    EXPECT_EQ(fx.GetItem(3), "أدخل رقم العميل");
    fx.OwnerRightToLeft = false;
    EXPECT_EQ(fx.GetItem(3), "Enter the customer number");
    // OwnerRightToLeft is still false at this point, so the Arabic text below can only come from
    // IsArabic.
    fx.ISintraweb = true;  // browser use: the session's language alone
    fx.IsArabic = true;
    EXPECT_EQ(fx.GetItem(3), "أدخل رقم العميل");
    // These two name their language and ignore all the settings above.
    EXPECT_EQ(fx.GetStrE(1), "The contract is closed");
    EXPECT_EQ(fx.GetStrA(1), "العقد مغلق");
    // GetIndex returns a position and not a number: item 2 is second after sorting. An absent
    // number gives -1 without a message.
    EXPECT_EQ(fx.GetIndex(2), 1);
    EXPECT_EQ(fx.GetIndex(9), -1);
    EXPECT_TRUE(app.shown.empty());
}

TEST(MsgHolder, AMissingMessageIsReportedAndEndsTheOperation) {
    RecordingPresenter p;
    Tr58MsgHolder fx = screenTable();
    EXPECT_THROW(fx.GetItem(99), SilentAbort);
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Fx.GetItem\nItem ID (99) not found.");
    EXPECT_EQ(p.shown[0].caption, " Error ");
    EXPECT_THROW(fx.GetStrA(99), SilentAbort);
    // GetStrA puts the owner's name in front of its message; GetItem above does not.
    EXPECT_EQ(p.shown[1].text, "TContractEdit.Fx.GetStrA\nItem ID (99) not found.");
    // Three items have positions 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(fx.GetItemRec(3), SilentAbort);
    EXPECT_EQ(p.shown[2].text, "Fx.GetItemRec\nIndex (3) out of range.");
    EXPECT_THROW(fx.Replace(-1, {}), SilentAbort);
    EXPECT_EQ(p.shown[3].text, "Fx.Replace\nIndex (-1) out of range.");
    EXPECT_EQ(fx.Count(), 3);

    p.shown.clear();
    fx.Delete(7);  // absent: nothing, silently
    EXPECT_EQ(fx.Count(), 3);
    EXPECT_TRUE(p.shown.empty());
    // Delete takes an item number, DeleteAt a position: 1, 2, 3 becomes 1, 3 and then 3.
    fx.Delete(2);
    fx.DeleteAt(0);
    EXPECT_EQ(ids(fx), (std::vector<std::int32_t>{3}));
    // Replace swaps the whole item, its number included, so item 3 becomes item 8.
    fx.Replace(0, {8, "ا", "e"});
    EXPECT_EQ(fx.GetItem(8), "e");
}

TEST(MsgHolder, AddingAnExistingNumberAsksFirst) {
    RecordingPresenter p;
    Tr58MsgHolder fx = screenTable();
    // Answers are used in order: the first Add of a duplicate is declined, the second accepted.
    p.answers = {ui::DialogButton::No, ui::DialogButton::Yes};
    fx.Add(1, "جديد", "New");
    EXPECT_EQ(fx.GetStrE(1), "The contract is closed");
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].text, "Item number 1 already exists. Do you want to replace ?");
    const auto& q = p.shown[0];
    // defaultButton is an index into buttons. The default is No, so an unthinking confirmation
    // keeps the existing text.
    EXPECT_EQ(q.buttons[static_cast<std::size_t>(q.defaultButton)], ui::DialogButton::No);
    fx.Add(1, "جديد", "New");
    EXPECT_EQ(fx.GetStrE(1), "New");
    EXPECT_EQ(fx.GetIndex(1), 0);  // replaced in place
    fx.Add(0, "صفر", "Zero");
    EXPECT_EQ(ids(fx), (std::vector<std::int32_t>{1, 2, 3, 0}));  // added at the end

    Tr58MsgHolder copy;
    // Item 50 must be gone afterwards: Assign replaces the content and does not merge.
    copy.Add(50, "x", "y");
    copy.Assign(fx);
    EXPECT_EQ(ids(copy), ids(fx));
    EXPECT_EQ(copy.GetStrA(0), "صفر");
}

TEST(MsgHolder, FilesAndStoredTablesRoundTrip) {
    velmora::test::TempDir dir;
    RecordingPresenter p;
    Tr58MsgHolder fx;
    fx.Add(2, "السطر الأول\nالسطر الثاني", "Line");
    fx.Add(1, "", "Only English");
    fx.SaveToFile(dir / "fx.txt");
    Tr58MsgHolder loaded;
    // Loading also replaces what was there, so item 9 does not survive.
    loaded.Add(9, "a", "e");
    loaded.LoadFromFile(dir / "fx.txt");
    EXPECT_EQ(ids(loaded), (std::vector<std::int32_t>{2, 1}));  // file order
    EXPECT_EQ(loaded.GetStrA(2), "السطر الأولالسطر الثاني");    // the lines joined
    EXPECT_EQ(loaded.GetStrA(1), "");

    fx.Encrypt = true;
    fx.SaveToFile(dir / "enc.txt");
    std::ifstream raw(dir / "enc.txt");
    std::string all((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // With Encrypt set, the Arabic words must not appear readable in the file.
    EXPECT_EQ(all.find("السطر"), std::string::npos);
    Tr58MsgHolder dec;
    // The reader needs the same setting as the writer, and needs it before the load.
    dec.Encrypt = true;
    dec.LoadFromFile(dir / "enc.txt");
    EXPECT_EQ(dec.GetStrA(2), "السطر الأول\nالسطر الثاني");  // one Base64 line keeps it whole
    auto stored = fx.WriteItems();
    // fx was filled by Add and so is unsorted; position 0 is item 2, whose text "Line" is TGluZQ==
    // in Base64.
    EXPECT_EQ(stored[0].Name_e, "TGluZQ==");
    Tr58MsgHolder read;
    read.Encrypt = true;
    read.ReadItems(stored);
    EXPECT_EQ(read.GetStrE(2), "Line");
    EXPECT_TRUE(p.shown.empty());

    // A missing file is reported and thrown before the holder is touched, so its two items remain.
    EXPECT_THROW(loaded.LoadFromFile(dir / "missing.txt"), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "Fx.LoadFromFile\nFile not found.");
    EXPECT_EQ(loaded.Count(), 2);  // unchanged
    // The file stops after the first {$END$} line, while the reader still expects more.
    std::ofstream(dir / "bad.txt") << "2\n1\nا\n{$END$}\n";
    loaded.LoadFromFile(dir / "bad.txt");  // shown and swallowed
    EXPECT_EQ(p.shown.back().text, "Fx.LoadFromFile\nUnexpected end of file.");
    // A failed save is shown but not thrown. Only the start of the message is compared.
    fx.SaveToFile(dir / "no" / "such" / "folder.txt");
    EXPECT_EQ(p.shown.back().text.rfind("Fx.SaveToFile\n", 0), 0u);
}

TEST(MsgHolder, ScreenTestsCheckTheNumbersTheyUse) {
    Tr58MsgHolder fx = screenTable();
    EXPECT_TRUE(velmora::test::HasMessages(fx, {1, 2, 3}));
    fx.Add(4, "", "No Arabic");
    // Every fault is gathered into one result: 5 and 6 do not exist, and 4 has no Arabic text.
    auto r = velmora::test::HasMessages(fx, {1, 4, 5, 6});
    EXPECT_FALSE(r);
    EXPECT_EQ(std::string(r.message()),
              "TContractEdit.Fx: no message 5 6; a text missing in one language for 4;");
}

TEST(StringHolders, StringsAndBilingualLists) {
    RecordingPresenter p;
    Tr27Strings sql("SQL1");
    sql.Strings = {"Select Cust_id", "From Customers"};
    EXPECT_EQ(sql.GetString(1), "From Customers");
    EXPECT_EQ(sql.Text(), "Select Cust_id\nFrom Customers");
    // Two strings have indexes 0 and 1, so 2 is out of range.
    EXPECT_THROW(sql.GetString(2), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "SQL1.GetString: Index out of range.");
    EXPECT_EQ(p.shown.back().caption, "Error");

    TxBiStrings list;
    // Number 5 occurs twice, so only two of the three rows are kept.
    list.ReadItems({{5, "خمسة", "Five"}, {1, "واحد", "One"}, {5, "أخرى", "Other"}});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetBilingualItem(0).ID, 1);  // sorted
    EXPECT_EQ(list.GetItem(5), "Five");         // the first of two equal numbers wins
    // The last argument decides what a duplicate does: RaNothing replaces silently, RaAbort keeps
    // the old item silently, RaConfirm asks, and RaError reports and throws.
    list.Add(5, "خ", "5", RaNothing);
    EXPECT_EQ(list.GetItem(5), "5");
    list.Add(5, "خ", "kept", RaAbort);
    EXPECT_EQ(list.GetItem(5), "5");
    p.answers = {ui::DialogButton::No};
    list.Add(5, "خ", "asked", RaConfirm);
    EXPECT_EQ(list.GetItem(5), "5");
    EXPECT_EQ(p.shown.back().text,
              "TxBiStrings.Add\nItem ID already exists. Do you want to replace existing item?");
    EXPECT_THROW(list.Add(5, "خ", "x", RaError), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "TxBiStrings.Add\nItem ID already exists.");
    // Unlike the delete of the message holder above, this one treats an absent number as an error.
    EXPECT_THROW(list.Delete(7), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "Item (7) does not exist.");
    EXPECT_THROW(list.GetItem(7), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "The item (7) does not exist.");
    EXPECT_THROW(list.GetBilingualItem(2), SilentAbort);
    EXPECT_EQ(p.shown.back().text, "TxBiStrings.GetBilingualItem: item index out of range.");

    Tr27BiDiStrings mail;
    mail.BiStrings.Assign(list);
    list.Delete(1);
    EXPECT_EQ(mail.BiStrings.Count(), 2);  // a copy
    // A second presenter takes over while the first still exists, which switches the application's
    // language to Arabic.
    RecordingPresenter arabic(true);
    EXPECT_EQ(mail.GetBiMsg(1), "واحد");
}

}  // namespace
