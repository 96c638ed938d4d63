/*
 * Checks the edit, combo and label controls as plain objects: text or list values go in through
 * setters or the calls that stand for browser events, and typed values, captions or messages come
 * out. A RecordingPresenter declared in a test collects the dialogs raised while it is in scope,
 * and one built with true makes new controls and messages Arabic. Bad number text is handled in
 * two ways: the getters turn it into zero, while leaving the control raises a message and holds
 * back the leave handlers.
 */
#include "library/R27_Controls.h"

#include <gtest/gtest.h>

#include "platform/http/headless_driver.h"
#include "support/recording_presenter.h"
#include "support/scratch.h"

namespace velmora::library {
namespace {

TEST(Tr27Edit, TypingFilterFollowsTheDataEntry) {
    struct Case {
        TxDataEntry mode;
        std::string text;
        char32_t ch;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {TxDataEntry::DeInteger, "12", U'-', false}, {TxDataEntry::DeInteger, "", U'-', true},
        {TxDataEntry::DeInteger, "12", U'5', true},  {TxDataEntry::DeInteger, "12", U'.', false},
        {TxDataEntry::DeInteger, "12", U'a', false}, {TxDataEntry::DeFloat, "1.5", U'.', false},
        {TxDataEntry::DeFloat, "15", U'.', true},    {TxDataEntry::DeFloat, "", U'-', true},
        {TxDataEntry::DeFloat, "1", U'\b', true},    {TxDataEntry::DeAnything, "x", U'ب', true},
    };
    // Whether a character passes depends on the text already there: a minus is accepted on an
    // empty text but not after 12, and a point after 15 but not after 1.5, which has one already.
    // Backspace has to pass too, or a number could not be corrected.
    for (auto& c : cases) {
        SCOPED_TRACE(c.text + " + " + std::to_string(static_cast<int>(c.ch)));
        Tr27Edit e("ed", c.text);
        e.Set_DataEntry(c.mode);
        EXPECT_EQ(e.AcceptsChar(c.ch), c.accepted);
    }
}

TEST(Tr27Edit, TypedViewsConvertAndGiveZeroForBadText) {
    Tr27Edit e("ed");
    EXPECT_EQ(e.AsDate(), 0);
    // Zero means no date in both directions: an empty text reads as 0, and writing 0 empties the
    // text.
    e.SetAsDate(0);
    EXPECT_EQ(e.Text(), "");
    e.SetAsDate(45658);  // 1 January 2025
    EXPECT_EQ(e.Text(), "01/01/2025");
    EXPECT_EQ(e.AsDate(), 45658);
    // The fraction is the share of the day: 0.75 of 24 hours is 18:00.
    e.SetAsDateTime(45658.75);
    EXPECT_EQ(e.Text(), "01/01/2025 18:00");
    EXPECT_DOUBLE_EQ(e.AsDateTime(), 45658.75);
    // The text is shaped like a date, but February has no 31st, so it reads as 0 instead of
    // rolling over into March.
    e.SetText("31/02/2025");
    EXPECT_EQ(e.AsDate(), 0);
    e.SetText(" 42 ");
    EXPECT_EQ(e.AsInteger(), 42);
    e.SetText("1.2.3");
    EXPECT_EQ(e.AsFloat(), 0);
    EXPECT_EQ(e.AsInteger(), 0);
    e.SetAsFloat(2.5);
    EXPECT_EQ(e.Text(), "2.5");
    e.SetText("  ");
    EXPECT_TRUE(e.IsEmpty());
}

TEST(Tr27Edit, LeavingANumberEditWithBadTextComplainsAndKeepsTheFocus) {
    test::RecordingPresenter dialogs;
    Tr27Edit e("edAmount", "1.2.3");
    e.Set_DataEntry(TxDataEntry::DeFloat);
    bool left = false;
    e.OnLeave = [&] { left = true; };
    e.Fire("exit");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Incorrect number.");
    EXPECT_FALSE(left);
    e.SetText("1.25");
    e.Fire("exit");
    EXPECT_TRUE(left);
    EXPECT_EQ(dialogs.shown.size(), 1u);

    // A screen's own leave handler does not replace the check: it runs only after it.
    for (bool withLeave : {false, true}) {
        SCOPED_TRACE(withLeave ? "OnExit and OnLeave" : "OnExit");
        test::RecordingPresenter shown;
        Tr27Edit x("edPrice", "1.2.3");
        x.Set_DataEntry(TxDataEntry::DeFloat);
        std::vector<std::string> ran;
        x.OnExit = [&] { ran.push_back("exit:" + std::to_string(x.AsFloat())); };
        if (withLeave) x.OnLeave = [&] { ran.push_back("leave"); };
        x.Fire("exit");
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_EQ(shown.shown[0].text, "Incorrect number.");
        EXPECT_TRUE(ran.empty()) << "a bad number never reaches the screen as 0";
        x.SetText("2.5");
        x.Fire("exit");
        // std::to_string prints six decimals, so 2.5 is recorded as 2.500000.
        std::vector<std::string> expected{"exit:2.500000"};
        if (withLeave) expected.push_back("leave");
        EXPECT_EQ(ran, expected);
        EXPECT_EQ(shown.shown.size(), 1u);
    }

    test::RecordingPresenter arabic(true);
    Tr27Edit i("edCount", "12x");
    i.Set_DataEntry(TxDataEntry::DeInteger);
    // The message goes to the presenter built last, although dialogs is still alive, and takes its
    // language from it.
    EXPECT_FALSE(i.ValidateOnExit());
    EXPECT_EQ(arabic.shown.at(0).text, "الرقم غير صحيح.");
}

TEST(Tr27CustomLookupCombo, DataFollowsTheTextAndSurvivesALanguageSwitch) {
    Tr27FixedDropList c("cbRate");
    // The three lists run in parallel: position 1 is the value 1, شهر and Month, so a matched text
    // gives the value at the same position.
    c.Set_Values({"0", "1", "2"});
    c.Set_Items_a({"يوم", "شهر", "سنة"});
    c.Set_Items_e({"Day", "Month", "Year"});
    c.SetComboText("month");
    EXPECT_EQ(c.Data(), "1");
    c.SetComboText("week");
    EXPECT_EQ(c.Data(), "");
    EXPECT_TRUE(c.IsEmpty());

    c.SetData("2");
    EXPECT_EQ(c.ComboText(), "Year");
    // The value is what survives the switch; the text shown is looked up again at its position in
    // the other list.
    c.SetRightToLeft(true);
    EXPECT_EQ(c.Data(), "2");
    EXPECT_EQ(c.ComboText(), "سنة");
    EXPECT_EQ(c.Items()[0], "يوم");
    // Setting the English items does not touch the Arabic list on show.
    c.Set_Items_e({"D", "M", "Y"});
    EXPECT_EQ(c.Items()[0], "يوم");

    c.SetData("9");
    EXPECT_EQ(c.ComboText(), "");
    EXPECT_EQ(c.ItemIndex(), -1);
    c.ApplyValue(1);  // the browser picked the second item
    EXPECT_EQ(c.Data(), "1");
    c.ClearList();
    EXPECT_TRUE(c.Items().empty());
    EXPECT_EQ(c.Data(), "");
}

TEST(Tr27CustomLabel, ShowsTheCaptionOfTheDirection) {
    Tr27CustomLabel l("lbl", "الاسم", "Name");
    EXPECT_EQ(l.Caption(), "Name");
    l.SetRightToLeft(true);
    EXPECT_EQ(l.Caption(), "الاسم");
    l.Set_Caption_e("Full name");
    EXPECT_EQ(l.Caption(), "الاسم");
    test::RecordingPresenter arabic(true);
    // A label takes its first direction from the presenter in force when it is built; the label
    // above was built before this one.
    Tr27CustomLabel inArabicSession("lbl2", "الاسم", "Name");
    EXPECT_EQ(inArabicSession.Caption(), "الاسم");
}

}  // namespace
}  // namespace velmora::library
