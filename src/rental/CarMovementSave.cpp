/*
 * Saves one car movement, new or edited, and keeps the vehicle's status and kilometre reading in
 * step with it. Required fields are checked first; then one unit of work checks the plate, locks
 * an edited movement, claims and frees vehicles, fills the derived fields and calls the caller's
 * write. Refusals inside the unit travel as a private exception and come back as a message number,
 * with 0 for success. Each is thrown before the first field is set, so a refused save leaves the
 * dataset as the user filled it.
 */
#include "rental/CarMovementSave.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "core/Balances.h"
#include "core/Calendar.h"
#include "core/FieldValues.h"
#include "core/VehicleClaim.h"
#include "library/KeyAllocator.h"
#include "library/R27_Dates.h"
#include "platform/text/utf8.h"

namespace velmora::rental {

namespace {

using core::VehicleStatus;

// Leaves the unit so that its transaction is rolled back: a refusal writes nothing.
struct Refused {
    // Becomes the result of SaveCarMovement, so it has to be a number listed in
    // CarMovementMessages.
    int message;
};

// What the database holds for the movement, as opposed to the edited values in the dataset.
struct StoredMovement {
    std::string plate;
    bool checkedIn = false;
};

// Locks the movement row (an update that changes nothing), then reads it: whoever saved or
// checked it in before has committed. Nothing when it is not there.
std::optional<StoredMovement> LockMovement(db::Connection& c, std::int32_t branch,
                                           std::int64_t number) {
    const db::Params key{branch, static_cast<long long>(number)};
    if (c.execute("UPDATE Car_Movements_List SET Check_in = Check_in WHERE Branch_id = ? AND "
                  "Trans_id = ?",
                  key) == 0) {
        return std::nullopt;
    }
    const auto r = c.query(
        "SELECT Vehicle_id, Check_in FROM Car_Movements_List WHERE Branch_id = ? AND "
        "Trans_id = ?",
        key);
    if (r.empty()) return std::nullopt;
    StoredMovement s;
    // A null plate reads as empty, which SaveCarMovement takes as no vehicle held.
    s.plate = r.at(0, "Vehicle_id").isNull() ? std::string()
                                             : text::TrimCopy(r.at(0, "Vehicle_id").asText());
    s.checkedIn = r.at(0, "Check_in").asBool();
    return s;
}

std::string TextOf(const library::TField& f) {
    return f.IsNull() ? std::string() : text::TrimCopy(f.AsString());
}

// Midnight is a time like any other: only a missing or impossible one is not.
bool TimeSet(const library::TField& f) {
    if (f.IsNull()) return false;
    const auto hhmm = f.AsInteger();
    // 0 and 2359 pass; 2400 fails on the hour and 1260 on the minutes.
    return hhmm >= 0 && hhmm / 100 < 24 && hhmm % 100 < 60;
}

db::Value Int(std::int64_t v) {
    return db::Value(static_cast<long long>(v));
}

}  // namespace

const std::vector<library::MsgHolderItemRec>& CarMovementMessages() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<library::MsgHolderItemRec> messages{
        {kMovementMandatory, "من فضلك أدخل جميع البيانات الأساسية.",
         "Please enter all mandatory fields."},
        {kMovementBadVehicle, "بيانات السيارة غير صحيحة.", "Incorrect vehicle information."},
        {kMovementVehicleNotAvailable, "السيارة المحددة غير متاحة للتحركات حالياً.",
         "The specified vehicle is not available for Movement."},
        {kMovementBranchInactive, "التعامل مع الفرع الحالي غير متاح.",
         "Dealing with current branch is prohibited."},
        {kMovementSureCheckIn, "سيتم تسليم السيارة", "Car will be Checked  in"},
        {kMovementArrivalBelowOut, "عداد العودة أقل من عداد الخروج.",
         "Arrival kilometres are less than the kilometres out."},
        {kMovementNotOpen, "تم تسليم هذه الحركة أو حذفها، ولم يحفظ شيء.",
         "This movement has been checked in or deleted; nothing was saved."},
    };
    return messages;
}

// The dataset must be in insert or edit state, or this throws. Exceptions other than Refused, such
// as one from write, pass on to the caller.
int SaveCarMovement(library::Tr27AdoConnection& conn, std::int32_t branch, library::DataSet& ds,
                    const std::function<void()>& write) {
    auto f = [&ds](const char* name) -> library::TField& { return ds.FieldByName(name); };
    const bool inserting = ds.State() == library::dsInsert;
    if (!inserting && ds.State() != library::dsEdit) {
        throw std::logic_error("no movement being saved");
    }
    const std::string plate = TextOf(f("Vehicle_id"));
    const auto dateOut = static_cast<std::int32_t>(core::IntOrZero(f("Date_Out")));
    const std::int64_t outKm = core::IntOrZero(f("Out_km"));
    // Zero or negative kilometres count as missing. Since outKm is positive from here on, a
    // negative arrival reading is refused later as well.
    if (plate.empty() || !core::IsGregorianDay(dateOut) || !TimeSet(f("Out_Time")) || outKm <= 0) {
        return kMovementMandatory;
    }
    // The key as read, whatever the browser sent for it.
    const std::int64_t number = inserting ? 0 : core::IntOrZero(f("Trans_id").OldValue());

    try {
        library::RunWithNewKey(
            conn, library::KeyScope("Car_Movements_List", {branch}), [&](db::Connection& c) {
                // The plate has to belong to this branch, not merely exist.
                if (c.query("SELECT 1 FROM Vehicles WHERE Branch_id = ? AND Vehicle_id = ?",
                            {branch, plate})
                        .empty()) {
                    throw Refused{kMovementBadVehicle};
                }
                std::string held;
                if (!inserting) {
                    const auto stored = LockMovement(c, branch, number);
                    // Tested after the lock, so two saves of one movement cannot both find it open
                    // and check it in.
                    if (!stored || stored->checkedIn) throw Refused{kMovementNotOpen};
                    held = stored->plate;
                }
                // For a new movement held is empty, so its vehicle is always claimed; an edit that
                // keeps its plate claims nothing. On a change the new vehicle is claimed before
                // the old one is freed, and a refusal undoes the whole unit.
                if (plate != held) {
                    try {
                        core::ClaimVehicle(c, plate, VehicleStatus::Movement);
                    } catch (const core::VehicleClaimRefused&) {
                        throw Refused{kMovementVehicleNotAvailable};
                    }
                    if (!held.empty()) {
                        try {
                            core::FreeVehicle(c, held, VehicleStatus::Movement);
                        } catch (const core::VehicleClaimRefused&) {
                            // No longer out on this movement (the vehicle form changed it):
                            // its state is not ours to change.
                        }
                    }
                }

                // A missing reading is taken as no distance driven. With Out_km 1200, an arrival
                // of 0 becomes 1200, 1350 gives a Used_km of 150, and 1100 is refused.
                std::int64_t arrival = core::IntOrZero(f("Arrival_km"));
                if (arrival == 0) arrival = outKm;
                if (arrival < outKm) throw Refused{kMovementArrivalBelowOut};

                const bool checkingIn = !f("Check_in").IsNull() && f("Check_in").AsBoolean();
                if (checkingIn) {
                    const auto now = core::GetCurrentDateTime();
                    // A valid arrival date already entered is kept, and only a missing or
                    // impossible one becomes today. The time is tested separately, so an entered
                    // date can be joined with the current time.
                    if (!core::IsGregorianDay(
                            static_cast<std::int32_t>(core::IntOrZero(f("Date_In"))))) {
                        f("Date_In").SetValueAnyway(Int(now.Date));
                    }
                    if (!TimeSet(f("In_Time"))) f("In_Time").SetValueAnyway(Int(now.Time));
                    try {
                        core::FreeVehicle(c, plate, VehicleStatus::Movement);
                    } catch (const core::VehicleClaimRefused&) {
                        // As above: a state someone else set stays.
                    }
                    // The vehicle's reading moves only at check-in, and does so even when its
                    // status was left alone above.
                    c.execute(
                        "UPDATE Vehicles SET Current_km = ? WHERE Branch_id = ? AND "
                        "Vehicle_id = ?",
                        {Int(arrival), branch, plate});
                }

                f("Branch_id").SetValueAnyway(db::Value(branch));
                // A new key is taken inside the unit and counted within the branch. An edit puts
                // back the number it locked, so the row written is the row that was checked.
                f("Trans_id")
                    .SetValueAnyway(Int(inserting
                                            ? library::NextKey(c, "Car_Movements_List", "Trans_id",
                                                               "Branch_id = ?", {branch})
                                            : number));
                // Stores the trimmed plate, the same text that was looked up and claimed.
                f("Vehicle_id").SetValueAnyway(db::Value(plate));
                f("Date_OutH").SetValueAnyway(Int(library::ConvertIntDate(dateOut)));
                // Read here and not earlier, because check-in may just have filled Date_In.
                const auto dateIn = static_cast<std::int32_t>(core::IntOrZero(f("Date_In")));
                // Without a valid return date the Hijri twin is null, so no conversion is tried on
                // 0.
                f("Date_InH")
                    .SetValueAnyway(core::IsGregorianDay(dateIn)
                                        ? Int(library::ConvertIntDate(dateIn))
                                        : db::Value());
                f("Arrival_km").SetValueAnyway(Int(arrival));
                f("Used_km").SetValueAnyway(Int(arrival - outKm));
                if (f("Driver_id").IsNull()) f("Driver_id").SetValueAnyway(Int(0));
                f("Check_in").SetValueAnyway(db::Value(checkingIn));
                // Runs last so that it sees every field set above, and inside the unit so that its
                // failure also undoes the vehicle changes.
                write();
            });
    } catch (const Refused& r) {
        return r.message;
    }
    return 0;
}

}  // namespace velmora::rental
