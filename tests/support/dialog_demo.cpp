/*
 * Builds a row of four buttons, each opening one shared dialog, and writes every answer into the
 * label as a line of text. The dialogs answer through callbacks, and each callback ends in the
 * same show helper, which first checks that the form still exists. The look-up button also
 * prepares its own small database before it opens the search.
 */
#include "support/dialog_demo.h"

#include "core/AskFor.h"
#include "core/Calendar.h"
#include "core/GeneralSearch.h"
#include "core/MainModule.h"
#include "platform/ui/form.h"

namespace velmora::test {

void AddSharedDialogDemo(ui::Component& parent, ui::Label& result) {
    auto& row = parent.Add<ui::Panel>("pnlDialogs", ui::Layout::Row);
    // A dialog may answer after the form is gone, so the callbacks hold this handle and write
    // nothing once it is empty. The label is held by reference and must live as long as the form.
    ui::FormHandle<ui::Form> owner(*parent.OwnerForm());
    auto show = [owner, &result](const std::string& text) {
        if (owner) result.SetCaption(text);
    };
    auto pick = [show](bool hijri) {
        core::PickDate(
            [show](int r, core::TTUniFormCalendar& d) {
                show("date:" + std::to_string(r) + ":" + std::to_string(d.SelectedDate) +
                     (d.IsHijri ? ":H" : ":G"));
            },
            hijri);
    };
    row.Add<ui::Button>("btnPickDate", "Date").OnClick = [pick] { pick(false); };
    row.Add<ui::Button>("btnPickDateH", "Hijri date").OnClick = [pick] { pick(true); };
    row.Add<ui::Button>("btnLookUp", "Look up").OnClick = [show] {
        auto& m = core::UniMainModule();
        // On a module that is already connected this block is skipped, and the connection in use
        // must have the Look table.
        if (!m.Conn.Connected()) {
            // A small list in the program folder, made on first use.
            m.Conn.SetConnectionInfo({db::Engine::File, m.StartPath + "demo.db", ""});
            m.Conn.Open();
            m.Conn.CheckedExecute(
                "CREATE TABLE IF NOT EXISTS Look (Item_id INTEGER, Name_a VARCHAR(50), "
                "Name_e VARCHAR(50))");
            // Rows go in only while the table is empty, so a file kept from an earlier run gets no
            // duplicates.
            if (m.Conn.CheckedCount("Look", "") == 0) {
                const char* rows[][2] = {{"احمد", "Ahmed"},
                                         {"محمد", "O'Brien"},
                                         {"سارة", "100% Cotton"},
                                         {"علي", "a_b"},
                                         {"عبدالله", "Abdallah"}};
                int id = 0;
                for (auto& r : rows) {
                    // Values go as parameters, so the apostrophe in O'Brien needs no escaping. The
                    // increment comes first, so ids run from 1 to 5.
                    m.Conn.CheckedExecute("INSERT INTO Look VALUES (?, ?, ?)",
                                          {++id, std::string(r[0]), std::string(r[1])});
                }
            }
        }
        core::GeneralSearchEx(
            [show](int r, core::TGeneralSearch& d) {
                show("look:" + std::to_string(r) + ":" + std::to_string(d.SelectedKey) + ":" +
                     d.SelectedName);
            },
            "Select Item_id, Name_a, Name_e From Look Order By Item_id", "Item_id",
            m.RTL ? "Name_a" : "Name_e", "#", m.RTL ? "الاسم" : "Name");
    };
    row.Add<ui::Button>("btnAskInt", "Number").OnClick = [show] {
        core::AskForInteger(
            [show](int r, core::TUniFormAskFor& d) {
                show("ask:" + std::to_string(r) + ":" + d.F1.Text());
            },
            "Go to", "Contract #:", 0, 1, 9999);
    };
}

}  // namespace velmora::test
