/*
 * Covers the component tree behind a form and what it exchanges with the browser. Changes made by
 * the program are gathered as operations until cleared or collected, while a value the browser
 * sent is not echoed unless the control altered it. Values from the browser are checked against
 * the control's state, and a bad one raises EventRefused.
 */
#include "platform/ui/form.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(Form, FindsComponentsByNameIgnoringCaseInCreationOrder) {
    Form f("EditForm");
    auto& top = f.Add<Panel>("pnlTop");
    auto& later = f.Add<Panel>("pnlBottom");
    auto& first = later.Add<Edit>("edName");
    auto& second = top.Add<Edit>("EDNAME");  // created after, though earlier in the tree
    EXPECT_EQ(f.FindComponent("edname"), &first);
    // A component of that name exists but is a Panel, so the typed search gives null.
    EXPECT_EQ(f.Find<Edit>("PNLTOP"), nullptr);
    EXPECT_EQ(f.Find<Panel>("PNLTOP"), &top);
    EXPECT_EQ(f.FindComponent("missing"), nullptr);
    later.Remove(first);
    EXPECT_EQ(f.FindComponent("edName"), &second);
    // The form is not one of its own components.
    EXPECT_EQ(f.FindComponent("EditForm"), nullptr);
}

TEST(Form, SendsOnlyWhatChangedAndWholeSubtreesWhenChildrenChange) {
    Form f("EditForm");
    auto& panel = f.Add<Panel>("pnl");
    auto& label = panel.Add<Label>("lbl", "a");
    auto& edit = panel.Add<Edit>("ed");
    // Building the form counts as change too, so it is cleared here to give the later checks an
    // empty start.
    f.ClearChanges();
    EXPECT_TRUE(f.CollectFormChanges().empty());

    label.SetCaption("a");  // no change, nothing to send
    label.SetCaption("b");
    edit.ApplyValue("typed");  // the browser already shows it
    f.SetCaption("Title");
    auto ops = f.CollectFormChanges();
    // One operation for the form and one for the label. The edit sends none, and the label's two
    // calls make a single update.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]["op"], "formUpdate");
    EXPECT_EQ(ops[0]["props"], (Json{{"caption", "Title"}}));
    EXPECT_EQ(ops[1]["op"], "update");
    EXPECT_EQ(ops[1]["component"], "lbl");
    EXPECT_EQ(ops[1]["props"], (Json{{"caption", "b"}}));
    EXPECT_EQ(edit.Text(), "typed");

    panel.Add<Button>("btn", "Go");
    label.SetCaption("c");
    ops = f.CollectFormChanges();
    // Adding a child sends the whole panel again, and the label's new caption travels inside it
    // without an update of its own.
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]["op"], "replace");
    EXPECT_EQ(ops[0]["node"]["children"].size(), 3u);
    EXPECT_EQ(ops[0]["node"]["children"][0]["props"]["caption"], "c");
}

TEST(Controls, ValuesFromTheBrowserAreChecked) {
    ComboBox combo("cb");
    combo.SetItems({"1: Riyadh", "2: Jeddah"}, {"1", "2"});
    combo.ApplyValue(1);
    // The browser sends a zero-based index, so 1 picks the second item, whose key is "2".
    EXPECT_EQ(combo.SelectedKey(), "2");
    EXPECT_THROW(combo.ApplyValue(2), EventRefused);
    EXPECT_THROW(combo.ApplyValue("2: Jeddah"), EventRefused);

    Edit edit("ed");
    edit.SetMaxLength(3);
    EXPECT_THROW(edit.ApplyValue(std::string(13, 'x')), EventRefused);
    EXPECT_THROW(edit.ApplyValue(5), EventRefused);
    edit.SetReadOnly(true);
    EXPECT_THROW(edit.ApplyValue("x"), EventRefused);

    CheckBox check("chk");
    EXPECT_THROW(check.ApplyValue("true"), EventRefused);
    check.ApplyValue(true);
    EXPECT_TRUE(check.Checked());

    Grid grid("grd");
    grid.SetRows({{"a"}, {"b"}});
    EXPECT_THROW(grid.ApplyValue(2), EventRefused);
    // A window reaching past the end is shortened: of two rows, starting at index 1 leaves one.
    EXPECT_EQ(grid.RowWindow(1, 100000).size(), 1u);

    PdfView pdf("pdf");
    EXPECT_THROW(pdf.SetFile("../secret.pdf"), std::invalid_argument);
}

TEST(Controls, ADigitsOnlyEditKeepsTheDigitsAndSendsBackWhatItKept) {
    Form f("F");
    auto& edit = f.Add<Edit>("edYear");
    edit.SetMaxLength(4);
    edit.SetDigitsOnly(true);
    f.ClearChanges();
    edit.ApplyValue("2024");
    EXPECT_EQ(edit.Text(), "2024");
    EXPECT_TRUE(f.CollectFormChanges().empty());
    edit.ApplyValue("2a0-");
    // The letter and the dash are dropped from "2a0-". The browser still shows what was typed, so
    // the kept "20" has to be sent back, unlike "2024" above.
    EXPECT_EQ(edit.Text(), "20");
    auto ops = f.CollectFormChanges();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0]["props"], (Json{{"text", "20"}}));
    EXPECT_THROW(edit.ApplyValue("1234567890123456789"), EventRefused);
}

}  // namespace
}  // namespace velmora::ui
