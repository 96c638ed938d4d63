/*
 * Checks the message and question helpers by installing a RecordingPresenter, which keeps each
 * shown request and hands back answers queued beforehand. The tests cover captions, button order,
 * the default button and the choice of language. The last test installs no presenter, to pin down
 * what a question returns when nobody can answer.
 */
#include <gtest/gtest.h>

#include "library/R27_Form_Msg.h"
#include "support/recording_presenter.h"

using namespace velmora;
using velmora::test::RecordingPresenter;

TEST(FormMsg, ShowErrorSkipsOperationAborted) {
    RecordingPresenter p;
    // The comparison ignores case, and such a text shows no dialog at all.
    library::ShowError("operation ABORTED");
    EXPECT_TRUE(p.shown.empty());
    library::ShowError("Disk full");
    ASSERT_EQ(p.shown.size(), 1u);
    EXPECT_EQ(p.shown[0].caption, "Error");
    EXPECT_EQ(p.shown[0].icon, ui::DialogIcon::Error);
    EXPECT_EQ(p.shown[0].buttonCaptions, std::vector<std::string>{"Ok"});
    EXPECT_THROW(library::ShowErrorAbort("x"), SilentAbort);
}

TEST(FormMsg, SureOrdersButtonsByDirectionAndFocusesTheDefault) {
    {
        RecordingPresenter p(false);
        // The answer has to be queued before the call, because Sure returns only once it has one.
        p.answers.push_back(ui::DialogButton::No);
        EXPECT_FALSE(library::Sure("Delete?", false));
        const auto& r = p.shown.at(0);
        EXPECT_EQ(r.text, "Delete? Are you sure?");
        EXPECT_EQ(r.caption, "Alert");
        EXPECT_EQ(r.buttonCaptions, (std::vector<std::string>{"Yes", "No"}));
        // defaultButton is a position in buttons, not a button value, so it has to be looked up;
        // the position of No changes with the direction.
        EXPECT_EQ(r.buttons[static_cast<std::size_t>(r.defaultButton)], ui::DialogButton::No);
    }
    {
        RecordingPresenter p(true);
        p.answers.push_back(ui::DialogButton::Yes);
        EXPECT_TRUE(library::Sure("حذف؟", true));
        const auto& r = p.shown.at(0);
        EXPECT_EQ(r.text, "حذف؟ هل أنت متأكد؟");
        EXPECT_EQ(r.caption, "تنبيه");
        // No stands to the left of Yes on a right-to-left dialog.
        EXPECT_EQ(r.buttonCaptions, (std::vector<std::string>{"لا", "نعم"}));
        EXPECT_EQ(r.buttons[static_cast<std::size_t>(r.defaultButton)], ui::DialogButton::Yes);
    }
}

TEST(FormMsg, SecondLayerBoxesFollowTheScriptOfTheText) {
    RecordingPresenter p(false);
    library::ErrorBox("Customer محمد not found");
    // One Arabic word is enough to switch caption and layout to Arabic, even though the presenter
    // was created with false.
    EXPECT_EQ(p.shown.at(0).caption, " خطأ ");
    EXPECT_TRUE(p.shown.at(0).rightToLeft);
    p.answers.push_back(ui::DialogButton::Yes);
    EXPECT_TRUE(library::ConfirmBox("Close the day", false));
    EXPECT_EQ(p.shown.at(1).text, "Close the day\nAre you sure ?");
    EXPECT_EQ(p.shown.at(1).caption, " Alert ");
    EXPECT_FALSE(library::HasArabicLetters("abc ١٢٣"));  // Arabic-Indic digits are not letters
    EXPECT_TRUE(library::HasArabicLetters("ي"));
}

// Nobody to ask: every question counts as declined, also when its text is Arabic and its
// bar therefore shows [No, Yes].
TEST(FormMsg, WithoutASessionAQuestionCountsAsDeclined) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each case can hold
        // its own call.
        bool (*ask)();
    };
    // Every case passes true as the default, so a false result cannot come from the default button
    // being taken.
    const Case cases[] = {
        {"sure", [] { return library::Sure("Delete?", true); }},
        {"select yes", [] { return library::SelectYes("Delete?", true); }},
        {"confirm, English", [] { return library::ConfirmBox("Delete Laila", true); }},
        {"confirm, Arabic", [] { return library::ConfirmBox("حذف ليلى", true); }},
        {"ask, Arabic", [] { return library::AskBox("حذف ليلى", true); }},
        {"ask, Arabic in an English text", [] { return library::AskBox("Delete ليلى", true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.ask());
    }
}
