/*
 * Exchanges the vehicle of an open contract: the current one comes back with an arrival reading,
 * another goes out, and the exchange is kept as a row of Change_rent. ChangeRent lets the user
 * pick the contract and opens the form, which needs SetParams before OpenData. What the form shows
 * of the contract is read without a lock and is provisional; on posting, PostUnit passes the row
 * to SaveChangeRent, which reads the contract again under a lock and does the whole exchange in
 * one transaction. A refusal comes back as a message number with nothing written. Saved changes
 * can be viewed but not edited.
 */
#include "rental/ChangeRent.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/Balances.h"
#include "core/FieldValues.h"
#include "core/MainModule.h"
#include "core/Messages.h"
#include "core/VehicleClaim.h"
#include "library/KeyAllocator.h"
#include "library/R27_Form_Msg.h"
#include "platform/abort.h"
#include "rental/ContractSelect.h"

namespace velmora::rental {

namespace {

using core::BiText;
using db::Money;

// Leaves the unit so that its transaction is rolled back: a refusal writes nothing.
struct Refused {
    // A number from ChangeRentMessages, which SaveChangeRent returns to its caller.
    int message;
};

// What a change reads of the contract, under its lock.
struct StoredContract {
    // True only for a contract neither deleted nor checked in.
    bool open = false;
    // Empty when the contract has no vehicle; then there is none to give back.
    std::string plate;
    // The reading at which the present vehicle went out. Null is read as 0, and then only a
    // negative arrival reading is too low.
    std::int64_t outKm = 0;
    // Needed at the end of the save, to bring the customer's totals up to date.
    std::int64_t customer = 0;
};

// Locks the contract row (an update that changes nothing), then reads it: a check-in,
// another change or a receipt that held it before has committed.
std::optional<StoredContract> LockContract(db::Connection& c, std::int32_t branch,
                                           std::int64_t contract) {
    const db::Params key{branch, static_cast<long long>(contract)};
    if (c.execute("UPDATE Contracts SET Check_in = Check_in WHERE Branch_id = ? AND "
                  "Contract_id = ?",
                  key) == 0) {
        // A contract that does not exist gives no value; the save refuses it with the same message
        // as a closed one.
        return std::nullopt;
    }
    const auto r = c.query(
        "SELECT Deleted, Check_in, Vehicle_id, Out_Km, Cust_id FROM Contracts WHERE "
        "Branch_id = ? AND Contract_id = ?",
        key);
    if (r.empty()) return std::nullopt;
    StoredContract s;
    s.open = !r.at(0, "Deleted").asBool() && !r.at(0, "Check_in").asBool();
    s.plate = r.at(0, "Vehicle_id").isNull() ? std::string() : r.at(0, "Vehicle_id").asText();
    s.outKm = core::IntOrZero(r.at(0, "Out_Km"));
    s.customer = core::IntOrZero(r.at(0, "Cust_id"));
    return s;
}

// Null becomes an empty text. Blanks are kept, so a plate is compared exactly as the field holds
// it.
std::string TextOf(const library::TField& f) {
    return f.IsNull() ? std::string() : f.AsString();
}

// The available vehicles of the branch, named "[plate] maker - model (year)"; the combo's
// items put the plate first, "plate: name".
const std::string& VehiclesSql() {
    // Built on first use and kept for the life of the program, so the reference handed out stays
    // valid.
    static const std::string sql = [] {
        // Joining a null with || makes the whole text null, so each part that may be missing is
        // replaced by an empty one. Plate 123 without a year still gives "[123] maker - model ()"
        // and not an empty entry.
        auto name = [](const std::string& lang) {
            return "'[' || Vehicles.Vehicle_id || '] ' || COALESCE(LMaker.Name_" + lang +
                   ", '') || ' - ' || COALESCE(Vehicle_models.Name_" + lang +
                   ", '') || ' (' || COALESCE(CAST(Vehicles.Year_id AS VARCHAR(10)), '') || ')'";
        };
        // The inner joins leave out a vehicle whose maker or model is not in its table. The order
        // follows the Arabic names in both languages, so the list keeps one sequence.
        return "SELECT Vehicles.Branch_id, Vehicles.Vehicle_id, " + name("a") + " AS VName_a, " +
               name("e") + " AS VName_e, Vehicles.Vehicle_id || ': ' || " + name("a") +
               " AS VItem_a, Vehicles.Vehicle_id || ': ' || " + name("e") +
               " AS VItem_e FROM Vehicles INNER JOIN LMaker ON Vehicles.Maker_id = LMaker.Item_id"
               " INNER JOIN Vehicle_models ON Vehicles.Maker_id = Vehicle_models.Maker_id"
               " AND Vehicles.Model_id = Vehicle_models.Model_id"
               " WHERE (Vehicles.Status_id = 0) AND (Vehicles.Branch_id = ?)"
               " ORDER BY LMaker.Name_a, Vehicle_models.Name_a";
    }();
    return sql;
}

// The cast is to a reference and throws std::bad_cast for a control of another type, so a control
// renamed or retyped in build() has to be changed at its callers too.
template <class T>
T& part(ui::Form& form, const char* name) {
    return dynamic_cast<T&>(*form.FindComponent(name));
}

}  // namespace

// SaveChangeRent gives back only numbers; the form finds the text in its holder, which build()
// fills from this table. A new refusal therefore needs a row here as well.
const std::vector<library::MsgHolderItemRec>& ChangeRentMessages() {
    static const std::vector<library::MsgHolderItemRec> messages{
        {kBadChangeArrivalKm, "عداد كيلومتر الوصول غير صحيح.", "Incorrect arrival km."},
        {kBadChangeOutKm, "عداد كيلومتر الخروج غير صحيح.", "Incorrect check-out km."},
        {kChangeContractNotOpen, "تم إنهاء هذا العقد أو حذفه، ولم يحفظ شيء.",
         "This contract has been checked in or deleted; nothing was saved."},
        {kChangeBadVehicle, "اختر سيارة جديدة من سيارات الفرع.",
         "Choose the new vehicle among the vehicles of the branch."},
        {kChangeSameVehicle, "السيارة الجديدة هي السيارة الحالية للعقد.",
         "The new vehicle is the contract's current vehicle."},
        {kChangeVehicleNotAvailable, "السيارة المحددة غير متاحة للتأجير حالياً، ولم يحفظ شيء.",
         "The specified vehicle is not available for rent; nothing was saved."},
        {kChangeBadFuel, "نسبة الوقود يجب أن تكون بين 0 و100.",
         "The fuel level must lie between 0 and 100 %."},
    };
    return messages;
}

// Works in a fixed order: lock the contract, check the input against it, claim the new vehicle,
// free the old one, write the change, then move the contract on. Returns 0 or the number of the
// refusal; a database failure passes through as an exception.
int SaveChangeRent(library::Tr27AdoConnection& conn, std::int32_t branch, std::int64_t contract,
                   library::DataSet& ds, const std::function<void()>& write) {
    auto f = [&ds](const char* name) -> library::TField& { return ds.FieldByName(name); };
    // A saved change stays as it was saved; the screen never starts an edit of one.
    if (ds.State() != library::dsInsert) throw std::logic_error("a saved change is not edited");
    // Surrounds the whole unit, because a refusal has to leave RunWithNewKey as an exception for
    // the transaction to be rolled back; only out here does it become a return value.
    try {
        library::RunWithNewKey(
            conn, library::KeyScope("Contracts", {branch}), [&](db::Connection& c) {
                // Comes before the checks because they compare with what it returns; values read
                // before the lock could be changed by another session in between.
                const auto stored = LockContract(c, branch, contract);
                if (!stored || !stored->open) throw Refused{kChangeContractNotOpen};

                // The vehicle given back is the contract's as it stands now, not as it
                // stood when the screen opened: another change may have come between.
                const std::int64_t arrival = core::IntOrZero(f("Arrival_km"));
                // With a stored reading of 15000 an arrival of 14999 is refused, while 15000
                // passes and means nothing was driven. An empty arrival counts as 0.
                if (arrival < stored->outKm) throw Refused{kBadChangeArrivalKm};
                // An empty reading counts as 0 and is refused too; 1 is the lowest accepted.
                if (core::IntOrZero(f("Out_Km_2")) < 1) throw Refused{kBadChangeOutKm};
                const std::int64_t fuel = core::IntOrZero(f("Fuel_out_2"));
                // Both ends are allowed, and an empty level passes as 0.
                if (fuel < 0 || fuel > 100) throw Refused{kChangeBadFuel};
                const std::string plate = TextOf(f("Vehicle_id_2"));
                // Tests only that the plate belongs to the branch. Whether the vehicle is
                // available is left to the claim below, since the list the user chose from may be
                // out of date.
                if (plate.empty() ||
                    c.query("SELECT 1 FROM Vehicles WHERE Branch_id = ? AND Vehicle_id = ?",
                            {branch, plate})
                        .empty()) {
                    throw Refused{kChangeBadVehicle};
                }
                // Tested before the claim, so that choosing the contract's own vehicle gets its
                // own message and not the one for a vehicle that is not available.
                if (plate == stored->plate) throw Refused{kChangeSameVehicle};
                try {
                    // The new vehicle is claimed before the old one is touched. The claim belongs
                    // to the transaction, so a failure in a later step gives it up again.
                    core::ClaimVehicle(c, plate);
                } catch (const core::VehicleClaimRefused&) {
                    throw Refused{kChangeVehicleNotAvailable};
                }
                if (!stored->plate.empty()) {
                    try {
                        core::FreeVehicle(c, stored->plate);
                    } catch (const core::VehicleClaimRefused&) {
                        // Not rented any more (sent to the workshop, say): its state is
                        // not ours to change.
                    }
                    // Stands outside the inner try on purpose: the vehicle was driven to this
                    // reading even when its state is no longer ours to change.
                    c.execute("UPDATE Vehicles SET Current_km = ? WHERE Vehicle_id = ?",
                              {static_cast<long long>(arrival), stored->plate});
                }

                // Numbers run within one contract. This one replaces the provisional number shown
                // on the form, which another session may have used since.
                const std::int64_t number = library::NextKey(
                    c, "Change_rent", "Trans_id", "Branch_id = ? AND Contract_id = ?",
                    {branch, static_cast<long long>(contract)});
                // From here to Used_km the row is filled from the parameters and the locked
                // contract, so whatever the form held in these fields is overwritten.
                f("Branch_id").SetValueAnyway(db::Value(branch));
                f("Contract_id").SetValueAnyway(db::Value(static_cast<long long>(contract)));
                f("Trans_id").SetValueAnyway(db::Value(static_cast<long long>(number)));
                f("Vehicle_id")
                    .SetValueAnyway(stored->plate.empty() ? db::Value() : db::Value(stored->plate));
                f("Out_km").SetValueAnyway(db::Value(static_cast<long long>(stored->outKm)));
                // Out at 15000 and back at 15320 stores 320. The arrival check above keeps this
                // from falling below 0.
                f("Used_km").SetValueAnyway(
                    db::Value(static_cast<long long>(arrival - stored->outKm)));
                // An empty cost is stored as zero, so a saved change has an amount.
                if (f("Change_cost").IsNull()) f("Change_cost").SetValueAnyway(db::Value(Money()));
                // Posts the row, so it has to come after the last field is set.
                write();

                // The contract now runs on the new vehicle and its reading. If that one went out
                // at 8000, the next change compares its arrival with 8000 and not with the old
                // vehicle's reading.
                c.execute(
                    "UPDATE Contracts SET Vehicle_id = ?, Out_Km = ?, Fuel_out = ? WHERE "
                    "Branch_id = ? AND Contract_id = ?",
                    {plate, static_cast<long long>(core::IntOrZero(f("Out_Km_2"))),
                     static_cast<long long>(fuel), branch, static_cast<long long>(contract)});
                // The totals come last, when the change is written and the contract updated, and
                // still within the transaction.
                core::UpdateContractTotals(c, branch, contract);
                core::UpdateCustomerTotals(c, branch, stored->customer);
            });
    } catch (const Refused& r) {
        // Only refusals end here; other exceptions go on to the caller.
        return r.message;
    }
    return 0;
}

// ---- the screen ----

TChangeRent::TChangeRent() : core::ScreenForm(kFormName), db1(NamedDataSet("db1")) {
    build();
}

// Only stores the keys, and has to run before OpenData uses them. The opener passes 0 as the
// change to ask for a new one.
void TChangeRent::SetParams(std::int32_t branch, std::int64_t contract, std::int64_t change) {
    branch_ = branch;
    contract_ = contract;
    change_ = change;
}

// Builds the controls without any data: the vehicle coming back on the left in P1, the one going
// out on the right in P2. showRecord finds both panels by these names.
void TChangeRent::build() {
    SetCaption(BiText("  تغيير سيارة", "  Change vehicle"));
    SetSize("lg");
    MessageHolder("Fx").ReadItems(ChangeRentMessages());

    // Returns the inner grid and not the bordered box, so that fields land inside the frame: "Old"
    // makes the box grpOld and the grid pnlOldFields.
    auto grid = [](ui::Panel& parent, const std::string& name, const std::string& ar,
                   const std::string& en) -> ui::Panel& {
        auto& box = parent.Add<ui::Panel>("grp" + name, ui::Layout::Column);
        box.SetCaption(BiText(ar, en));
        box.SetBorder(true);
        return box.Add<ui::Panel>("pnl" + name + "Fields", ui::Layout::Grid);
    };
    // A read-only edit shows a value the save decides. It is missing from the list in showRecord,
    // so it stays disabled during entry as well.
    auto edit = [](ui::Panel& g, const std::string& name, const char* field, const std::string& ar,
                   const std::string& en, bool readOnly) -> core::DbEdit& {
        auto& e = core::Labelled(g, name, ar, en).Add<core::DbEdit>(name, "db1");
        e.SetHint(field);
        // No fixed width: beside the longer Arabic captions it would overflow its group.
        if (readOnly) core::SetEditsEnabled({&e}, false);
        return e;
    };
    auto label = [](ui::Panel& g, const char* name, const std::string& ar,
                    const std::string& en) -> ui::Label& {
        return core::Labelled(g, name, ar, en).Add<ui::Label>(name);
    };

    auto& body = Add<ui::Panel>("pnlBody", ui::Layout::Row);
    auto& left = body.Add<ui::Panel>("P1", ui::Layout::Column);
    auto& right = body.Add<ui::Panel>("P2", ui::Layout::Column);
    left.SetGrow(1);
    right.SetGrow(1);

    auto& old = grid(left, "Old", "السيارة الحالية", "Current vehicle");
    label(old, "xContract_id", "رقم العقد", "Contract no.");
    edit(old, "xTrans_id", "Trans_id", "رقم التغيير", "Change no.", true);
    label(old, "XCustName", "العميل", "Customer");
    label(old, "XVehicles", "السيارة", "Vehicle");
    edit(old, "xOut_km", "Out_km", "عداد الخروج", "KM out", true);
    edit(old, "xArrival_km", "Arrival_km", "عداد الوصول", "KM back", false);
    edit(old, "xUsed_km", "Used_km", "الكيلومترات المقطوعة", "KM driven", true);

    auto& next = grid(right, "New", "السيارة الجديدة", "New vehicle");
    // Only placed here; fillVehicles gives it its field and its list later, because the branch is
    // not known before SetParams.
    core::Labelled(next, "cmdb_Vehicle_id_2", "السيارة الجديدة", "New vehicle")
        .Add<core::DbLookupCombo>("cmdb_Vehicle_id_2", "db1");
    label(next, "XVehicles2", "", "");
    edit(next, "xOut_Km_2", "Out_Km_2", "عداد الخروج", "KM out", false);
    // The platform has no track bar: the fuel level is a percentage in an edit.
    edit(next, "Bar2", "Fuel_out_2", "الوقود عند الخروج %", "Fuel out %", false);
    edit(next, "xChange_cost", "Change_cost", "تكلفة التغيير", "Change cost", false);

    auto& nav = Add<ui::Panel>("pnlNav", ui::Layout::Toolbar);
    core::AddNavButtons(*this, nav, "db1",
                        {{"btnSave_", "تخزين", "Save"}, {"btnCancel_", "إهمال", "Cancel"}});
    nav.Add<ui::Button>("btnClose", BiText("خروج", "Close")).OnClick = [this] {
        SetModalResult(ui::mrOk);
    };

    // Has to follow the last edit, since it finds the field of each through its hint.
    core::BindDBEditsFromHint(*this);
    core::PrepareForm(*this);
}

// Runs once, before the query is opened. The handlers read branch_ and contract_ when they fire,
// so they use what SetParams stored last.
void TChangeRent::makeDataSet() {
    db1 = std::make_unique<library::Tr58ADODataSet>();
    db1->DefineField("Vehicle_id_2").OnChange = [this](library::TField&) { showLabels(); };
    // What the save will store, shown as it is typed.
    db1->DefineField("Arrival_km").OnChange = [this](library::TField& arrival) {
        // Only a preview: Out_km 15000 with an arrival of 14900 shows -100 here, and the save then
        // refuses the row.
        auto& used = db1->FieldByName("Used_km");
        used.SetAsInteger(core::IntOrZero(arrival) - core::IntOrZero(db1->FieldByName("Out_km")));
    };
    db1->OnNewRecord = [this](library::DataSet& d) {
        auto& m = core::UniMainModule();
        d.FieldByName("Branch_id").SetAsInteger(branch_);
        d.FieldByName("Contract_id").SetAsInteger(contract_);
        // Provisional: the save takes the number, the vehicle and its reading again under
        // the contract's lock.
        try {
            // One connection serves both reads. The customer is remembered in customer_, so that
            // showLabels need not ask the contract for it while the change is new.
            m.Conn.WithConnection([&](db::Connection& c) {
                d.FieldByName("Trans_id")
                    .SetAsInteger(library::NextKey(c, "Change_rent", "Trans_id",
                                                   "Branch_id = ? AND Contract_id = ?",
                                                   {branch_, static_cast<long long>(contract_)}));
                const auto r = c.query(
                    "SELECT Vehicle_id, Out_Km, Cust_id FROM Contracts WHERE Branch_id = ? AND "
                    "Contract_id = ?",
                    {branch_, static_cast<long long>(contract_)});
                // Without the contract's row the vehicle, its reading and the customer stay unset;
                // a save would be refused, because the lock finds no contract either.
                if (r.empty()) return;
                d.FieldByName("Vehicle_id").SetValue(r.at(0, "Vehicle_id"));
                d.FieldByName("Out_km").SetAsInteger(core::IntOrZero(r.at(0, "Out_Km")));
                customer_ = core::IntOrZero(r.at(0, "Cust_id"));
            });
        } catch (const db::DbError& e) {
            // A failed read does not stop the form from opening, as the save reads all of this
            // again.
            core::LogDataFailure(kScreenKey, e.what(), "new change");
        }
        // Set outside the try, so that these two have their defaults even when the reads failed.
        d.FieldByName("Fuel_out_2").SetAsInteger(0);
        d.FieldByName("Change_cost").SetAsMoney(Money());
    };
    db1->PostUnit = [this](library::DataSet& ds, const std::function<void()>& write) {
        auto* conn = ds.Connection();
        // Without a connection there is no transaction for the exchange, so only the plain write
        // is done.
        if (!conn) return write();
        const int refused = SaveChangeRent(*conn, branch_, contract_, ds, write);
        if (refused == 0) return;
        // The vehicle was taken since the list was read: offer what is available now.
        if (refused == kChangeVehicleNotAvailable) fillVehicles();
        // Leaves by an abort and not by a normal return, so the refused row is not taken as posted
        // and stays in insert for another try.
        core::ShowMessageAbort(MessageHolder("Fx").GetItem(refused));
    };
    core::WireDataSetEvents(*this, *db1,
                            {.update = [this](library::DataSet&) { showRecord(); },
                             .changeKey = kScreenKey,
                             .rights = true});
    // Keeps the handler WireDataSetEvents installed, calls it first and then aborts in every case,
    // so a saved change does not enter edit. Inserts do not pass here. The wrapping must follow
    // that call, or it would be overwritten.
    db1->BeforeEdit = [guard = std::move(db1->BeforeEdit)](library::DataSet& ds) {
        if (guard) guard(ds);
        Abort();
    };
    db1->AfterPost = [this, posted = std::move(db1->AfterPost)](library::DataSet& ds) {
        if (posted) posted(ds);
        // From now on the row is a saved change, so showLabels has to read the customer from the
        // contract again. The refresh that follows also closes the entry fields.
        customer_ = 0;
        showRecord();
    };
    db1->AfterCancel = [this, cancelled = std::move(db1->AfterCancel)](library::DataSet& ds) {
        if (cancelled) cancelled(ds);
        // A cancelled new change leaves no row to show, so the form closes.
        if (ds.IsEmpty()) SetModalResult(ui::mrCancel);
    };
}

// Runs at opening and again when a chosen vehicle turns out to be taken; each run asks for the
// vehicles available at that moment.
void TChangeRent::fillVehicles() {
    core::SetupLookupCombo(*this, part<core::DbLookupCombo>(*this, "cmdb_Vehicle_id_2"), vehicles_,
                           {.dataSource = "db1",
                            .dataField = "Vehicle_id_2",
                            .sql = VehiclesSql(),
                            .params = {branch_},
                            .keyField = "Vehicle_id",
                            .listFieldA = "VItem_a",
                            .listFieldE = "VItem_e"});
}

// The dataset is made first because the combo is tied to one of its fields, and the list is filled
// before the row is shown.
void TChangeRent::OpenData() {
    if (!db1) makeDataSet();
    fillVehicles();
    core::OpenDataSet(
        *this, db1, kScreenKey,
        "Select * From Change_rent Where (Branch_id = ?) And (Contract_id = ?) And "
        "(Trans_id = ?)",
        false, {branch_, static_cast<long long>(contract_), static_cast<long long>(change_)});
    // Change 0 is expected to match no row and so starts an insert. The slot is tested again
    // because the opening may leave no active dataset.
    if (db1 && db1->Active() && db1->IsEmpty()) db1->Insert();
    showRecord();
}

// Entry is possible only during an insert. After the post, or on a change opened later, both sides
// are shown disabled.
void TChangeRent::showRecord() {
    core::UpdateNavButtons(*this);
    const bool entry = db1 && db1->Active() && db1->State() == library::dsInsert;
    for (const char* panel : {"P1", "P2"}) FindComponent(panel)->SetEnabled(entry);
    // The entry fields are switched one by one as well as through their panels. The read-only
    // edits are left out, since naming them here would open them for typing.
    core::SetEditsEnabled(
        {FindComponent("xArrival_km"), FindComponent("cmdb_Vehicle_id_2"),
         FindComponent("xOut_Km_2"), FindComponent("Bar2"), FindComponent("xChange_cost")},
        entry);
    showLabels();
}

// The texts start empty, so whatever cannot be found clears its label. After a failure the vehicle
// names read up to then are still shown.
void TChangeRent::showLabels() {
    const bool rtl = core::SessionRtl();
    std::string customer, vehicle, vehicle2;
    if (db1 && db1->Active() && (db1->State() == library::dsInsert || !db1->IsEmpty())) {
        auto& m = core::UniMainModule();
        try {
            auto names = [&](const char* field) {
                const std::string plate = TextOf(db1->FieldByName(field));
                if (plate.empty()) return std::string();
                const auto n = m.GetVehicleNames(plate);
                return rtl ? n.NameA : n.NameE;
            };
            vehicle = names("Vehicle_id");
            vehicle2 = names("Vehicle_id_2");
            // A saved change names the customer of its contract as it stands.
            std::int64_t cust = customer_;
            m.Conn.WithConnection([&](db::Connection& c) {
                // A new change normally brings its customer from OnNewRecord; otherwise customer_
                // is 0 and the contract is asked.
                if (cust <= 0) {
                    cust = core::IntOrZero(
                        c.query("SELECT Cust_id FROM Contracts WHERE Branch_id = ? AND "
                                "Contract_id = ?",
                                {branch_, static_cast<long long>(contract_)})
                            .scalar());
                }
                if (cust <= 0) return;
                const auto r =
                    c.query("SELECT Cust_name FROM Customers WHERE Branch_id = ? AND Cust_id = ?",
                            {branch_, static_cast<long long>(cust)});
                if (!r.empty() && !r.rows[0][0].isNull()) customer = r.rows[0][0].asText();
            });
        } catch (const std::exception& e) {
            core::LogDataFailure(kScreenKey, e.what(), "change labels");
        }
    }
    // Taken from the parameter and not from the row, so the number shows even when no row could be
    // opened.
    part<ui::Label>(*this, "xContract_id")
        .SetCaption(contract_ > 0 ? std::to_string(contract_) : "");
    part<ui::Label>(*this, "XCustName").SetCaption(customer);
    part<ui::Label>(*this, "XVehicles").SetCaption(vehicle);
    part<ui::Label>(*this, "XVehicles2").SetCaption(vehicle2);
}

// ---- opener ----

void ChangeRent() {
    const core::ScreenOpener opener{TChangeRent::kScreenKey, core::OpenerCheck::Message,
                                    core::OpenerCheck::Message};
    if (!core::MayOpenScreen(opener)) return;
    const auto branch = core::UniMainModule().BranchID;
    // The branch is read once and captured together with the opener by value, so that the picker
    // and the form work on the same branch even if the callback runs after this function has
    // returned.
    SelectContract(
        [opener, branch](TContractSelect& picker, int result) {
            // Closing the picker without a contract ends the whole action quietly.
            if (result != ui::mrOk || picker.SelectedContract <= 0) return;
            const std::int64_t contract = picker.SelectedContract;
            core::OpenModal<TChangeRent>(opener, [branch, contract](TChangeRent& form) {
                // The picker offers contracts not checked in, but one may be closed before the
                // save; SaveChangeRent therefore tests it again under the lock.
                form.SetParams(branch, contract, 0);
                form.OpenData();
            });
        },
        branch, ContractPick::NotCheckedIn, false);
}

}  // namespace velmora::rental
