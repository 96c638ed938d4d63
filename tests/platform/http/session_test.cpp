/*
 * Drives sessions in memory, without sockets, through a headless page that sends events and shows
 * what the replies tell it. An event names a form and a component, and the session checks it
 * before running the handler. A handler that asks a question is suspended: its dialog goes out
 * with the reply, and a later request with the answer resumes it. Checks therefore look at both
 * sides, at the texts, forms and dialogs on the page and at the form objects in the session. The
 * fixture gives every test a page already started, whose main form has the id 1.
 */
#include "platform/http/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "library/R27_Form_Msg.h"
#include "platform/http/headless_driver.h"
#include "platform/http/session_manager.h"
#include "support/demo_forms.h"
#include "support/scratch.h"

namespace velmora::http {
namespace {

using test::DemoApp;
using ui::Json;

class SessionTest : public ::testing::Test {
  protected:
    // Runs while the members are being built, which works because tmp is declared before sessions
    // and already exists. The cache lies below it, so it goes with the temporary folder.
    SessionOptions options() {
        SessionOptions o;
        o.cacheRoot = tmp.path() / "temp";
        return o;
    }
    test::TempDir tmp;
    SessionManager sessions{options(), [](Session& s) { return std::make_unique<DemoApp>(s); }};
    HeadlessDriver page{sessions};
};

TEST_F(SessionTest, StartShowsTheMainFormAndTypedValuesReachTheServer) {
    ASSERT_EQ(page.OpenForms(), std::vector<std::string>{"MainForm"});
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "Ready");
    // The same edit is called edName elsewhere: component names are matched without regard to
    // case.
    page.Type("MainForm", "EDNAME", "Ahmed <script>");
    page.Select("MainForm", "cbKind", 1);
    page.Check("MainForm", "chkFlag", true);
    page.Send(
        {{"form", 1}, {"component", "grdRows"}, {"event", "change"}, {"values", {{"grdRows", 7}}}});
    page.Click("MainForm", "btnEcho");
    EXPECT_EQ(page.Last().status, 200);
    // The parts are the typed text, the combo index, the flag as 1 and the grid value. The markup
    // comes back as it was typed.
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "Ahmed <script>|1|1|7");
}

TEST_F(SessionTest, ChainedQuestionsWaitForTheirAnswers) {
    page.Click("MainForm", "btnAsk");
    auto d = page.Dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)["text"], "Delete? Are you sure?");
    EXPECT_EQ((*d)["caption"], "Alert");
    // The default is an index into the buttons, so the button is looked up and judged by its kind:
    // the question starts on No.
    EXPECT_EQ((*d)["buttons"][(*d)["default"].get<std::size_t>()]["kind"], "no");
    // The label does not change while the handler waits.
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "Ready");

    page.Answer("yes");
    auto second = page.Dialog();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["text"], "Really\nAre you sure ?");
    page.Answer("no");
    EXPECT_FALSE(page.Dialog());
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "yes-no");

    // A first answer of no ends the handler at once, without the second question.
    page.Click("MainForm", "btnAsk");
    page.Answer("no");
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "no");
}

// Closing a dialog without a click answers by the button's kind, never by its place: a
// right-to-left bar shows [No, Yes], so "the last button" would be Yes.
TEST_F(SessionTest, ADialogClosedWithoutAClickAnswersByKindInBothDirections) {
    using B = ui::DialogButton;
    struct Kind {
        const char* what;
        std::vector<B> buttons;  // in reading order, as a left-to-right bar shows them
        B dismissed;
    };
    // Read together, the cases give an order: No wins over Cancel, Cancel over Ok, and Ok over
    // Yes. A dialog with one button can only give that one.
    const std::vector<Kind> kinds = {
        {"yes/no", {B::Yes, B::No}, B::No},
        {"yes/no/cancel", {B::Yes, B::No, B::Cancel}, B::No},
        {"ok/cancel", {B::Ok, B::Cancel}, B::Cancel},
        {"ok", {B::Ok}, B::Ok},
        {"yes alone", {B::Yes}, B::Yes},
        {"yes/ok", {B::Yes, B::Ok}, B::Ok},
    };
    // Indexed by the value of the enum, so the names must stay in the order of ui::DialogButton.
    const char* names[] = {"ok", "cancel", "yes", "no"};
    auto* form = page.CurrentSession().FindForm<test::DemoMainForm>();
    for (const auto& k : kinds) {
        for (bool rtl : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (rtl ? " rtl" : " ltr"));
            ui::DialogRequest r;
            r.buttons = k.buttons;
            if (rtl) std::reverse(r.buttons.begin(), r.buttons.end());
            r.buttonCaptions.assign(r.buttons.size(), "x");
            r.rightToLeft = rtl;
            // The default (focused) button plays no part in it.
            r.defaultButton = static_cast<int>(r.buttons.size()) - 1;

            // Escape in the page: the dialog names the button that closing it means.
            std::optional<B> got;
            // The handler stays suspended inside show() until the answer is sent further down, and
            // got is empty until then. Both got and r are captured by reference, which holds
            // because the handler ends within the same turn of the loop.
            form->Find<ui::Button>("btnEcho")->OnClick = [&] {
                got = ui::currentPresenter()->show(r);
            };
            page.Click("MainForm", "btnEcho");
            auto d = page.Dialog();
            ASSERT_TRUE(d);
            // The index refers to the buttons in the order sent, so it moves with the direction:
            // for yes/no it is 1 from left to right and 0 when the bar is [No, Yes].
            int dismiss = (*d)["dismiss"];
            EXPECT_EQ((*d)["buttons"][static_cast<std::size_t>(dismiss)]["kind"],
                      names[static_cast<int>(k.dismissed)]);
            page.Send({{"dialog", (*d)["id"]}, {"button", dismiss}});
            EXPECT_EQ(got, k.dismissed);

            // Shown outside a handler, where nobody can wait for the answer.
            EXPECT_EQ(page.CurrentSession().show(r), k.dismissed);
        }
    }
}

TEST_F(SessionTest, AnswerResumesOnAnotherThread) {
    page.Click("MainForm", "btnAsk");
    Reply r;
    // Each thread is joined before the next step, so nothing here runs at the same time. What
    // changes is the thread on which the suspended handler goes on: it starts on this one and
    // continues on two others.
    std::thread other([&] { r = page.Answer("yes"); });
    other.join();
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(page.Dialog());
    std::thread third([&] { page.Answer("yes"); });
    third.join();
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "yes-yes");
}

TEST_F(SessionTest, ModalFormReturnsItsResultToTheCallback) {
    page.Click("MainForm", "btnModal");
    ASSERT_EQ(page.OpenForms().back(), "DemoModal");
    // Nothing beneath a modal form takes events.
    EXPECT_EQ(page.Click("MainForm", "btnEcho").status, 403);
    page.Type("DemoModal", "edModalName", "Sara");
    page.Click("DemoModal", "btnOk");
    EXPECT_FALSE(page.HasForm("DemoModal"));
    // The 1 is the result given by the OK button and Sara is the text typed in the modal form.
    // Closing the form instead gives 2 and an empty name.
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "modal:1:Sara");

    page.Click("MainForm", "btnModal");
    page.CloseForm("DemoModal");
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "modal:2:");
}

TEST_F(SessionTest, ExceptionsBecomeAnErrorMessageAndSilentAbortShowsNothing) {
    page.Click("MainForm", "btnError");
    // The failure is reported to the user as a message, so the request itself counts as answered.
    EXPECT_EQ(page.Last().status, 200);
    auto messages = page.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["text"], "Something <b>failed</b>");
    EXPECT_EQ(messages[0]["icon"], "error");

    page.Click("MainForm", "btnAbort");
    EXPECT_EQ(page.Last().status, 200);
    EXPECT_TRUE(page.TakeMessages().empty());
    EXPECT_FALSE(page.Dialog());
    // What the handler did before the abort stays.
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "aborting");
}

TEST_F(SessionTest, BadEventsAreRefusedAndTheSessionGoesOn) {
    struct Case {
        const char* what;
        Json event;
        int status;
    };
    // Only an event that is not an object gives 400; a well-formed one that names something not
    // allowed gives 403. The cases with values use a valid click on btnEcho, so it is the value
    // alone that gets them refused.
    const std::vector<Case> cases = {
        {"forged component", {{"form", 1}, {"component", "btnNowhere"}, {"event", "click"}}, 403},
        {"disabled button", {{"form", 1}, {"component", "btnDisabled"}, {"event", "click"}}, 403},
        {"form not open", {{"form", 99}, {"component", "btnAsk"}, {"event", "click"}}, 403},
        {"unknown event", {{"form", 1}, {"component", "btnAsk"}, {"event", "explode"}}, 403},
        {"value for read-only",
         {{"form", 1},
          {"component", "btnEcho"},
          {"event", "click"},
          {"values", {{"edReadOnly", "changed"}}}},
         403},
        {"combo index out of range",
         {{"form", 1}, {"component", "btnEcho"}, {"event", "click"}, {"values", {{"cbKind", 3}}}},
         403},
        {"combo free text",
         {{"form", 1},
          {"component", "btnEcho"},
          {"event", "click"},
          {"values", {{"cbKind", "9: Forged"}}}},
         403},
        {"value for a button",
         {{"form", 1}, {"component", "btnEcho"}, {"event", "click"}, {"values", {{"btnAsk", "x"}}}},
         403},
        {"no form", {{"component", "btnAsk"}, {"event", "click"}}, 403},
        {"dialog not waiting", {{"dialog", 5}, {"button", 0}}, 403},
        {"main form close", {{"form", 1}, {"component", ""}, {"event", "close"}}, 403},
        {"not an object", Json::array({1, 2}), 400},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = page.Send(c.event);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.body["ok"].get<bool>());
        EXPECT_FALSE(r.body["error"].get<std::string>().empty());
    }
    // A click on btnEcho that had reached its handler would have replaced this text, so a bad
    // value stops the event before the handler runs.
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "Ready");
    EXPECT_EQ(page.Text("MainForm", "edReadOnly"), "fixed");
    page.Click("MainForm", "btnEcho");
    EXPECT_EQ(page.Last().status, 200);
}

// An edit that reads the browser's value without checking its type.
class UncheckedEdit : public ui::Edit {
  public:
    using ui::Edit::Edit;
    // The conversion throws when the value is not a string, so the exception leaves from the
    // middle of applying the values.
    void ApplyValue(const Json& value) override { SetText(value.get<std::string>()); }
};

// A button whose next click finds no memory before its handler starts (as when no stack
// can be had for the handler's fiber).
class StacklessButton : public ui::Button {
  public:
    using ui::Button::Button;
    // The exchange clears the flag while reading it, so only the first call after arming fails and
    // the next ones behave as usual. The method is const, which is why the flag is mutable.
    std::vector<std::string> LiveEvents() const override {
        if (std::exchange(failNext, false)) throw std::bad_alloc();
        return ui::Button::LiveEvents();
    }
    mutable bool failNext = false;
};

TEST_F(SessionTest, WhateverARequestThrowsTheSessionAnswersAfterwards) {
    // The extra controls are added to the session's own form. The events below are sent raw, so
    // they can name these controls although the page was not told of them.
    auto& bar =
        *page.CurrentSession().FindForm<test::DemoMainForm>()->Find<ui::Panel>("pnlButtons");
    bar.Add<UncheckedEdit>("edUnchecked");
    auto& stackless = bar.Add<StacklessButton>("btnStackless", "x");
    stackless.OnClick = [] {};
    // An int is no std::exception, so a handler that caught only those would let it through.
    bar.Add<ui::Button>("btnThrowsInt", "x").OnClick = [] { throw 42; };
    struct Case {
        const char* what;
        Json event;
        int status;
    };
    // A value that cannot be applied gives 400 and a lack of memory gives 500. Whatever a handler
    // throws is dealt with inside the session, and the request still gives 200.
    const std::vector<Case> cases = {
        {"a number where a text is read",
         {{"form", 1},
          {"component", "btnEcho"},
          {"event", "click"},
          {"values", {{"edUnchecked", 5}}}},
         400},
        {"no stack for the handler",
         {{"form", 1}, {"component", "btnStackless"}, {"event", "click"}},
         500},
        {"a handler throws an error",
         {{"form", 1}, {"component", "btnError"}, {"event", "click"}},
         200},
        {"a handler throws something else",
         {{"form", 1}, {"component", "btnThrowsInt"}, {"event", "click"}},
         200},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Armed only for its own case, so that the events of the other cases meet an ordinary
        // button.
        stackless.failNext = c.event.value("component", "") == "btnStackless";
        Reply r;
        ASSERT_NO_THROW(r = page.Send(c.event));
        EXPECT_EQ(r.status, c.status);
        if (c.status != 200) {
            EXPECT_FALSE(r.body["error"].get<std::string>().empty());
        }
        page.TakeMessages();
        // Not left busy: the next event runs, and so does a reload.
        page.Type("MainForm", "edName", c.what);
        EXPECT_EQ(page.Click("MainForm", "btnEcho").status, 200);
        // The label begins with the edit's text, and each case types a text of its own. A match
        // therefore shows that this click ran its handler, not that an earlier label was left
        // standing.
        EXPECT_EQ(page.Text("MainForm", "lblResult").rfind(c.what, 0), 0u);
        EXPECT_EQ(page.Reload().status, 200);
    }
}

TEST_F(SessionTest, UploadsAreCheckedAndKeepOnlyTheLastNamePart) {
    auto& s = page.CurrentSession();
    auto r = s.Upload(1, "upFile", "..\\..\\secret/../photo.png", "12345");
    ASSERT_EQ(r.status, 200);
    // Both kinds of slash separate the parts of the name, so only photo.png is left of the whole
    // path. The 5 is the number of bytes in 12345.
    EXPECT_EQ(r.body["ops"][0]["props"]["caption"], "file:photo.png:5");
    // Three separate reasons to refuse follow: more bytes than the control allows, a control that
    // takes no uploads, and a form that is not open.
    EXPECT_EQ(s.Upload(1, "upFile", "big.png", std::string(11, 'x')).status, 403);
    EXPECT_EQ(s.Upload(1, "btnEcho", "a.png", "1").status, 403);
    EXPECT_EQ(s.Upload(7, "upFile", "a.png", "1").status, 403);
}

// What the page shows on its own comes in the session's language: its texts at the start,
// and the refusals a user can meet (a file over the limit, a click behind a modal form).
TEST_F(SessionTest, PageTextsAndRefusalsSpeakTheSessionsLanguage) {
    // The second argument makes this application Arabic, while the fixture's page stays English.
    // The manager is declared before the driver that uses it, so it is destroyed after it.
    SessionManager arabicSessions{options(),
                                  [](Session& s) { return std::make_unique<DemoApp>(s, true); }};
    HeadlessDriver arabic{arabicSessions};
    struct Case {
        HeadlessDriver* page;
        const char* close;
        const char* tooLarge;
        const char* behindModal;
    };
    const Case cases[] = {
        {&page, "Close", "The file is too large", "Another form is waiting for an answer"},
        {&arabic, "إغلاق", "حجم الملف أكبر من المسموح به", "هناك شاشة أخرى تنتظر الإجابة"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.close);
        EXPECT_EQ(c.page->Reload().body["texts"]["close"], c.close);
        auto big = c.page->CurrentSession().Upload(1, "upFile", "big.png", std::string(11, 'x'));
        EXPECT_EQ(big.body["error"], c.tooLarge);
        c.page->Click("MainForm", "btnModal");
        // Makes sure that the modal form really is open; otherwise the next click would be
        // accepted.
        ASSERT_EQ(c.page->OpenForms().size(), 2u);
        auto behind = c.page->Click("MainForm", "btnEcho");
        EXPECT_EQ(behind.status, 403);
        EXPECT_EQ(behind.body["error"], c.behindModal);
    }
}

TEST_F(SessionTest, AFormKeptOnCloseIsHiddenAndShownAgainWithItsState) {
    auto& s = page.CurrentSession();
    auto& kept = s.CreateForm<test::DemoModal>();
    // Keeps the form object in the session after it closes, so the reference stays good through
    // both rounds.
    kept.SetFreeOnClose(false);
    int results = 0;
    auto* main = s.FindForm<test::DemoMainForm>();
    main->Find<ui::Button>("btnEcho")->OnClick = [&kept, &results] {
        kept.ShowModal([&results](int r) { results += r; });
    };
    page.Click("MainForm", "btnEcho");
    page.Type("DemoModal", "edModalName", "Sara");
    page.Click("DemoModal", "btnOk");
    EXPECT_FALSE(page.HasForm("DemoModal"));
    EXPECT_EQ(results, 1);
    EXPECT_EQ(s.FindForm<test::DemoModal>(), &kept);
    // Hidden, it takes no events.
    EXPECT_EQ(page.Send({{"form", kept.Id()}, {"component", "btnOk"}, {"event", "click"}}).status,
              403);
    // Changed while the page does not show the form, so the new text has to arrive when the form
    // is shown again.
    kept.Name.SetText("changed while hidden");
    page.Click("MainForm", "btnEcho");
    ASSERT_TRUE(page.HasForm("DemoModal"));
    EXPECT_EQ(page.Text("DemoModal", "edModalName"), "changed while hidden");
    page.CloseForm("DemoModal");
    // The first round added 1 for OK and this one adds 2 for closing. The sum of 3 also shows that
    // each callback ran once.
    EXPECT_EQ(results, 3);
    EXPECT_EQ(s.FindForm<test::DemoModal>(), &kept);
}

// A form hears when it is the front form again, and only then: a form above it closed,
// or it was brought forward from behind another.
TEST_F(SessionTest, AFormHearsWhenItComesToTheFrontAgain) {
    auto& s = page.CurrentSession();
    auto* main = s.FindForm<test::DemoMainForm>();
    int activations = 0;
    main->OnActivate = [&activations] { ++activations; };
    std::function<void()> action;
    // The button calls whatever action holds at the moment of the click. run() sets it first, so
    // any piece of code can be run as a handler inside the session.
    main->Find<ui::Button>("btnEcho")->OnClick = [&action] { action(); };
    auto run = [&](std::function<void()> f) {
        action = std::move(f);
        page.Click("MainForm", "btnEcho");
    };

    // A modal form above it closes.
    page.Click("MainForm", "btnModal");
    page.CloseForm("DemoModal");
    EXPECT_EQ(activations, 1);

    // Two forms above it: closing the one beneath the top changes nothing for it.
    ui::Form* first = nullptr;
    ui::Form* second = nullptr;
    run([&] {
        first = &s.CreateForm<test::DemoModal>();
        first->Show();
        second = &s.CreateForm<test::DemoModal>();
        second->Show();
    });
    run([&] { first->Close(); });
    EXPECT_EQ(activations, 1);
    // Brought forward from behind the other; already at the front, nothing happens.
    run([&] { s.ShowForm(*main); });
    EXPECT_EQ(activations, 2);
    run([&] { s.ShowForm(*main); });
    EXPECT_EQ(activations, 2);
    // The main form was brought to the front before, so this one lies behind it and its closing
    // leaves the front as it was.
    run([&] { second->Close(); });
    EXPECT_EQ(activations, 2);

    // A modal form whose answer shows another form above: the form beneath is not the front.
    run([&] {
        auto& modal = s.CreateForm<test::DemoModal>();
        modal.ShowModal([&s](int) { s.CreateForm<test::DemoModal>().Show(); });
    });
    page.CloseForm("DemoModal");
    EXPECT_EQ(activations, 2);
    EXPECT_TRUE(page.HasForm("DemoModal"));
}

// A menu button takes only the index of one of its items.
TEST_F(SessionTest, AMenuButtonTakesOnlyAnItemItOffered) {
    auto& s = page.CurrentSession();
    auto* main = s.FindForm<test::DemoMainForm>();
    auto& menu = main->Add<ui::MenuButton>("btnMenu", "Sort");
    menu.SetMenuItems({"By number", "By <b>name</b>"});
    std::vector<int> chosen;
    menu.OnChange = [&] { chosen.push_back(menu.Chosen()); };
    // The menu was added after the page had been given the form, and the reload brings it to the
    // page.
    page.Reload();
    EXPECT_EQ(page.Props("MainForm", "btnMenu")["menu"], (Json{"By number", "By <b>name</b>"}));
    // Two items allow the indexes 0 and 1. 2 and -1 are out of range, and a text or a fraction is
    // no index even where its value looks close, so OnChange runs just twice.
    for (const Json& v : {Json(1), Json(0), Json(2), Json(-1), Json("1"), Json(1.5)}) {
        page.Put("MainForm", "btnMenu", v);
        page.Fire("MainForm", "btnMenu", "change");
    }
    EXPECT_EQ(chosen, (std::vector<int>{1, 0}));
}

TEST_F(SessionTest, HiddenControlsTakeNoEvents) {
    auto& s = page.CurrentSession();
    auto* form = s.FindForm<test::DemoMainForm>();
    // Only the panel is hidden, not the button on it, so the session has to look at what contains
    // a control as well as at the control itself.
    form->FindComponent("pnlButtons")->SetVisible(false);
    EXPECT_EQ(page.Click("MainForm", "btnEcho").status, 403);
    form->FindComponent("pnlButtons")->SetVisible(true);
    EXPECT_EQ(page.Click("MainForm", "btnEcho").status, 200);
}

TEST_F(SessionTest, WhileADialogWaitsOtherEventsAreRefused) {
    page.Click("MainForm", "btnAsk");
    ASSERT_TRUE(page.Dialog());
    auto r = page.Send({{"form", 1}, {"component", "btnEcho"}, {"event", "click"}});
    EXPECT_EQ(r.status, 403);
    // Grid windows are still served.
    auto rows = page.Send(
        {{"form", 1}, {"component", "grdRows"}, {"event", "rows"}, {"from", 990}, {"count", 50}});
    ASSERT_EQ(rows.status, 200);
    // The grid ends at row 999, so a window of 50 rows from 990 is cut to 10.
    EXPECT_EQ(rows.body["rows"].size(), 10u);
    EXPECT_EQ(rows.body["rows"][0][0], "990");
    // A forged answer index does not end the wait.
    EXPECT_EQ(page.Send({{"dialog", (*page.Dialog())["id"]}, {"button", 7}}).status, 403);
    page.Answer("no");
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "no");
}

// Beneath a modal form only grid windows are served: they change nothing.
TEST_F(SessionTest, BeneathAModalFormOnlyGridWindowsAreServed) {
    page.Click("MainForm", "btnModal");
    ASSERT_EQ(page.OpenForms().size(), 2u);
    EXPECT_EQ(page.Send({{"form", 1}, {"component", "btnEcho"}, {"event", "click"}}).status, 403);
    auto rows = page.Send(
        {{"form", 1}, {"component", "grdRows"}, {"event", "rows"}, {"from", 0}, {"count", 5}});
    ASSERT_EQ(rows.status, 200);
    EXPECT_EQ(rows.body["rows"].size(), 5u);
}

TEST_F(SessionTest, ASecondEventWhileOneRunsIsTurnedAway) {
    // The two promises make the overlap certain: started tells that the first handler is running,
    // and release keeps it there until the checks are done.
    std::promise<void> started, release;
    // A shared future can be copied, so the handler can hold one of its own.
    auto go = release.get_future().share();
    auto* form = page.CurrentSession().FindForm<test::DemoMainForm>();
    form->Find<ui::Button>("btnEcho")->OnClick = [&started, go] {
        started.set_value();
        go.wait();
    };
    // Both threads call the session itself, so the driver and the state it keeps are not used from
    // two threads at once.
    auto session = page.SessionHandle();
    std::thread first([&] {
        session->HandleEvent({{"form", 1}, {"component", "btnEcho"}, {"event", "click"}});
    });
    started.get_future().wait();
    // This call must return without waiting for the first event. The release comes later on this
    // same thread, so a call that queued would block for good.
    auto second = session->HandleEvent({{"form", 1}, {"component", "btnAsk"}, {"event", "click"}});
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body["code"], "busy");
    EXPECT_EQ(session->Begin().status, 409);
    release.set_value();
    first.join();
    EXPECT_EQ(page.Click("MainForm", "btnAsk").status, 200);
    EXPECT_TRUE(page.Dialog());
}

TEST_F(SessionTest, ReloadShowsTheFormsAndTheWaitingDialogAgain) {
    page.Click("MainForm", "btnAsk");
    // Only the page's view is built anew. The handler stays suspended in the session, and its
    // question can be answered as before.
    page.Reload();
    EXPECT_TRUE(page.HasForm("MainForm"));
    ASSERT_TRUE(page.Dialog());
    page.Answer("no");
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "no");
}

TEST_F(SessionTest, EndingASessionUnwindsAWaitingHandler) {
    // Its destructor runs only if the stack of the suspended handler is unwound; a stack that was
    // merely dropped would leave the flag false.
    struct Probe {
        bool* flag;
        ~Probe() { *flag = true; }
    };
    static bool unwound = false;
    // A static keeps its value when the test is repeated in the same process, so it is cleared
    // each time.
    unwound = false;
    auto* form = page.CurrentSession().FindForm<test::DemoMainForm>();
    form->Find<ui::Button>("btnEcho")->OnClick = [] {
        Probe p{&unwound};
        // Waits for an answer that never comes. Ending the session has to leave this call by
        // unwinding, so the line after it must not be reached.
        library::Sure("Wait", true);
        ADD_FAILURE() << "the handler went on after its session ended";
    };
    page.Click("MainForm", "btnEcho");
    ASSERT_TRUE(page.Dialog());
    // Keeps the session object alive after the manager has let go of it, so that it can still be
    // questioned below.
    auto handle = page.SessionHandle();
    sessions.End(handle->Id());
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(handle->Ended());
    EXPECT_EQ(handle->HandleEvent({{"dialog", 1}, {"button", 0}}).status, 401);
    EXPECT_EQ(sessions.Find(handle->Id()), nullptr);
}

TEST_F(SessionTest, IdleSessionsEndAndTheirCacheFolderGoes) {
    SessionOptions o = options();
    // With no idle time allowed, a session counts as idle as soon as the clock has moved on; the
    // pause of 5 ms further down makes sure that it has.
    o.idleTimeout = std::chrono::seconds(0);
    SessionManager quick(o, [](Session& s) { return std::make_unique<DemoApp>(s); });
    auto s = quick.Create("10.0.0.5");
    s->Begin();
    auto folder = s->CacheFolder();
    ASSERT_TRUE(std::filesystem::exists(folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(quick.EndIdle(), 1u);
    EXPECT_EQ(quick.Find(s->Id()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder));
    // The object is still held here, and an ended session refuses to begin again with 401.
    EXPECT_EQ(s->Begin().status, 401);
}

TEST_F(SessionTest, RestartGivesAFreshSession) {
    auto* form = page.CurrentSession().FindForm<test::DemoMainForm>();
    form->Find<ui::Button>("btnLanguage")->OnClick = [] { CurrentSession()->RestartSession(); };
    // Taken before the click, because the driver follows the restart and its handle then gives the
    // new session.
    auto old = page.SessionHandle();
    auto r = page.Click("MainForm", "btnLanguage");
    EXPECT_EQ(r.body["ops"][0]["op"], "restart");
    EXPECT_TRUE(old->Ended());
    EXPECT_NE(page.SessionHandle()->Id(), old->Id());
    EXPECT_NE(page.SessionHandle()->Token(), old->Token());
    EXPECT_EQ(page.Text("MainForm", "lblResult"), "Ready");
}

TEST_F(SessionTest, SessionIdsAndTokensAre128RandomBits) {
    auto a = RandomId(), b = RandomId();
    // 128 bits are 16 bytes, written as two hexadecimal digits each.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(SecureEquals(a, a));
    EXPECT_FALSE(SecureEquals(a, b));
    // Compares 32 characters with 31: texts of different length are unequal, even though the
    // shorter one is part of the longer.
    EXPECT_FALSE(SecureEquals(a, a.substr(1)));
}

}  // namespace
}  // namespace velmora::http
